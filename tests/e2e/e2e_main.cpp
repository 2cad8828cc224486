// GoogleTest main of the end-to-end tests. A run whose filter selects no test
// fails: a CTest test that names a suite which no longer exists (one renamed
// without its entry in tests/CMakeLists.txt) must not pass unnoticed.
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (result == 0 && !GTEST_FLAG_GET(list_tests) &&
      ::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::fprintf(stderr, "no test matches the filter %s\n", GTEST_FLAG_GET(filter).c_str());
    return 1;
  }
  return result;
}

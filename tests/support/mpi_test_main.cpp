// GoogleTest main for tests that run under mpirun: every process runs every
// test; only process 0 prints the results.
#include <gtest/gtest.h>

#include "grids/distribution.h"

int main(int argc, char** argv) {
  torva::par::Init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  if (torva::par::Rank() != 0) {
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
  }
  int result = RUN_ALL_TESTS();
  torva::par::Finalize();
  return result;
}

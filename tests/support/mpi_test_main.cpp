// GoogleTest main for tests that run under mpirun: every process runs every
// test; process 0 prints the results, the others only their failures.
#include <gtest/gtest.h>

#include <cstdio>

#include "grids/distribution.h"

namespace {

// Prints the failed assertions of one process, marked with its rank.
class FailurePrinter : public ::testing::EmptyTestEventListener {
 public:
  explicit FailurePrinter(int rank) : rank_(rank) {}
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.failed()) return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "[process %d] %s.%s\n%s:%d: Failure\n%s\n", rank_,
                 test != nullptr ? test->test_suite_name() : "?",
                 test != nullptr ? test->name() : "?",
                 result.file_name() != nullptr ? result.file_name() : "?", result.line_number(),
                 result.message());
  }

 private:
  int rank_;
};

}  // namespace

int main(int argc, char** argv) {
  torva::par::Init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  if (const int rank = torva::par::Rank(); rank != 0) {
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    listeners.Append(new FailurePrinter(rank));
  }
  int result = RUN_ALL_TESTS();
  torva::par::Finalize();
  return result;
}

// GoogleTest main for tests that run under mpirun: every process runs every
// test; process 0 prints the results, the others only their failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "grids/distribution.h"

namespace {

// Prints the failed assertions of one process, marked with its rank.
class FailurePrinter : public ::testing::EmptyTestEventListener {
 public:
  explicit FailurePrinter(int rank) : rank_(rank) {}
  // The test's name is taken at its start: asking for it while a result is
  // reported would wait on GoogleTest's own lock.
  void OnTestStart(const ::testing::TestInfo& test) override {
    name_ = std::string(test.test_suite_name()) + "." + test.name();
  }
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.failed()) return;
    std::fprintf(stderr, "[process %d] %s\n%s:%d: Failure\n%s\n", rank_, name_.c_str(),
                 result.file_name() != nullptr ? result.file_name() : "?", result.line_number(),
                 result.message());
  }

 private:
  int rank_;
  std::string name_;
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

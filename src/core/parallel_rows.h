// The one OpenMP loop over grid rows and its failure rule. Every row runs
// once, in the runtime schedule (OMP_SCHEDULE). An exception cannot leave an
// OpenMP loop, so a row that throws (a FatalError after its "FATAL: " entry)
// records the failure; the rows not begun yet are skipped, and once every
// thread has left the loop the exception of the lowest failed row is thrown
// again. Diagnostics entries written from inside such a loop go through
// WriteFromLoop, so that entries of different threads never interleave.
#pragma once

#include <atomic>
#include <exception>
#include <optional>

namespace torva {

// The failures of the rows of one loop; the lowest failed row wins, so the
// exception thrown after the loop does not depend on the thread timing.
class RowFailure {
 public:
  bool failed() const { return failed_.load(std::memory_order_relaxed); }
  void Record(int row, std::exception_ptr error);
  // Throws the recorded exception, if any.
  void Rethrow() const;

 private:
  std::atomic<bool> failed_{false};
  int row_ = 0;
  std::exception_ptr error_;
};

// body(r) for r = first..last.
template <typename Body>
void ParallelRows(int first, int last, Body&& body) {
  RowFailure failure;
#pragma omp parallel for schedule(runtime)
  for (int r = first; r <= last; ++r) {
    if (failure.failed()) continue;
    try {
      body(r);
    } catch (...) {
      failure.Record(r, std::current_exception());
    }
  }
  failure.Rethrow();
}

// body(r, state) for r = first..last, where every thread makes its own state
// once with make() (scratch storage that the rows reuse instead of
// allocating). A failing make() counts as a failure before the first row.
template <typename Make, typename Body>
void ParallelRowsWithState(int first, int last, Make&& make, Body&& body) {
  RowFailure failure;
#pragma omp parallel
  {
    std::optional<decltype(make())> state;
    try {
      state.emplace(make());
    } catch (...) {
      failure.Record(first - 1, std::current_exception());
    }
#pragma omp for schedule(runtime)
    for (int r = first; r <= last; ++r) {
      if (failure.failed()) continue;
      try {
        body(r, *state);
      } catch (...) {
        failure.Record(r, std::current_exception());
      }
    }
  }
  failure.Rethrow();
}

// Runs write() in the critical section that every diagnostics entry written
// from inside a parallel loop shares (Fatal takes it too). write() must not
// throw and must not call Fatal.
template <typename Write>
void WriteFromLoop(Write&& write) {
#pragma omp critical(torva_diagnostics)
  write();
}

}  // namespace torva

// The one OpenMP loop over grid rows and its failure rule. Every row runs
// once, in the runtime schedule (OMP_SCHEDULE), or for the loops that ask for
// it in blocks of rows handed out as the threads come free (RowSchedule::
// kBlocks). An exception cannot leave an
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

// How the rows are shared among the threads. kRuntime: the runtime schedule
// (OMP_SCHEDULE). kBlocks: blocks of a few rows, each taken by the next free
// thread, so that a thread held up by other work on its core delays no one
// and the rows finish about in order; the block keeps neighbouring rows on
// one thread. Which thread runs a row never changes what the row computes.
enum class RowSchedule { kRuntime, kBlocks };

// Rows per block of RowSchedule::kBlocks for the threads of the next
// parallel region: about 16 blocks per thread, at most 8 rows.
int RowBlock(int rows);

namespace detail {

// The loop over the rows with one state per thread; make() returns a
// pointer-like state or a value.
template <RowSchedule schedule, typename Make, typename Body>
void RowLoop(int first, int last, Make&& make, Body&& body) {
  RowFailure failure;
  [[maybe_unused]] const int block =
      schedule == RowSchedule::kBlocks ? RowBlock(last - first + 1) : 1;
#pragma omp parallel
  {
    std::optional<decltype(make())> state;
    try {
      state.emplace(make());
    } catch (...) {
      failure.Record(first - 1, std::current_exception());
    }
    const auto run = [&](int r) {
      if (failure.failed()) return;
      try {
        body(r, *state);
      } catch (...) {
        failure.Record(r, std::current_exception());
      }
    };
    // The loop needs no barrier of its own: the end of the region waits
    // for every thread (one wait instead of two).
    if constexpr (schedule == RowSchedule::kBlocks) {
#pragma omp for schedule(dynamic, block) nowait
      for (int r = first; r <= last; ++r) run(r);
    } else {
#pragma omp for schedule(runtime) nowait
      for (int r = first; r <= last; ++r) run(r);
    }
  }
  failure.Rethrow();
}

}  // namespace detail

// body(r) for r = first..last.
template <RowSchedule schedule = RowSchedule::kRuntime, typename Body>
void ParallelRows(int first, int last, Body&& body) {
  detail::RowLoop<schedule>(
      first, last, [] { return 0; }, [&](int r, int) { body(r); });
}

// body(r, state) for r = first..last, where every thread makes its own state
// once with make() (scratch storage that the rows reuse instead of
// allocating). A failing make() counts as a failure before the first row.
template <RowSchedule schedule = RowSchedule::kRuntime, typename Make, typename Body>
void ParallelRowsWithState(int first, int last, Make&& make, Body&& body) {
  detail::RowLoop<schedule>(first, last, make, body);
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

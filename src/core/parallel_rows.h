// The one OpenMP loop over grid rows and its failure rule. Every row runs
// once, in the runtime schedule (OMP_SCHEDULE), or for the loops that ask for
// it in blocks of rows handed out as the threads come free (RowSchedule::
// kBlocks). Each loop of the program times itself and runs on the team of
// threads only while that is faster than one thread (RowLoopTiming). An
// exception cannot leave an
// OpenMP loop, so a row that throws (a FatalError after its "FATAL: " entry)
// records the failure; the rows not begun yet are skipped, and once every
// thread has left the loop the exception of the lowest failed row is thrown
// again. Diagnostics entries written from inside such a loop go through
// WriteFromLoop, so that entries of different threads never interleave.
#pragma once

#include <atomic>
#include <exception>
#include <optional>
#include <typeinfo>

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

// Whether a row loop runs on the team of threads or on the calling thread
// alone. Waking the team costs about 0.1 ms on an idle machine with
// sleeping threads, and on a machine busy with other work each loop waits
// until every thread of the team has had a core, often milliseconds: the
// many small loops of a small basin then run slower on several threads than
// on one. So each loop keeps its time per row both ways (a running mean of
// the last runs) and takes the faster; every so often it tries the other
// way again, less often each time that way loses, so that it follows a
// change of the machine's load. A run on the team also sums the time its
// threads spent in the rows: one thread alone cannot take less than about
// that sum, so while the team runs at least twice as fast as the sum, trying
// one thread alone (a run several times slower for a large loop) would only
// cost time and is left out. Which thread runs a row never changes what the
// row computes, so the choice changes the speed only.
class RowLoopTiming {
 public:
  // `site` names the loop in the report of TORVA_ROW_LOOPS (RowLoopTotals).
  explicit RowLoopTiming(const char* site = nullptr);
  // The way for the next run of the loop with `threads` threads available.
  bool UseTeam(int threads);
  // The time of a run of `rows` rows the way UseTeam chose; for a run on the
  // team, `work` is the sum of its threads' times in the rows (0: unknown).
  void Record(bool team, double seconds, int rows, double work = 0.0);
  bool reported() const { return totals_ != nullptr; }

 private:
  // Whether the team's last runs were clearly faster than one thread can be.
  bool TeamClearlyFaster() const;

  double alone_ = 0.0;  // seconds per row, 0: not measured yet
  double team_ = 0.0;
  double team_work_ = 0.0;  // the team threads' time in the rows, per row
  int runs_ = 0;
  int next_trial_ = 0;  // run at which the slower way is tried again
  int trial_gap_ = 0;
  bool trial_ = false;
  struct RowLoopTotals* totals_ = nullptr;  // null: no report asked for
};

// With TORVA_ROW_LOOPS set in the environment, each process writes to
// standard error at its end what its row loops took, the costliest first:
// runs and seconds on the team and alone, and the team threads' summed time
// in the rows (bench/README.md). A measuring aid; off, the loops keep no
// totals.
struct RowLoopTotals {
  const char* site = nullptr;
  long team_runs = 0;
  long alone_runs = 0;
  long rows = 0;
  double team_seconds = 0.0;
  double team_work = 0.0;
  double alone_seconds = 0.0;
};

// kAdaptive: the choice of RowLoopTiming; kTeam: always the team (tests that
// need several threads in a loop).
enum class RowTeams { kAdaptive, kTeam };
void SetRowTeams(RowTeams teams);
RowTeams GetRowTeams();

// Whether the calling thread runs inside an OpenMP parallel region.
bool InParallel();

namespace detail {

// Start and end of a timed loop: the choice and the clock.
struct RowLoopRun {
  bool timed = false;
  bool team = true;
  double start = 0.0;
};
RowLoopRun BeginRowLoop(RowLoopTiming& timing);
void EndRowLoop(RowLoopTiming& timing, const RowLoopRun& run, int rows, double work);
double LoopClock();

// The loop over the rows with one state per thread; make() returns a
// pointer-like state or a value. The timing is one per loop of the program
// (per type of body).
template <RowSchedule schedule, typename Make, typename Body>
void RowLoop(int first, int last, Make&& make, Body&& body) {
  static RowLoopTiming timing(typeid(Body).name());
  const RowLoopRun run = BeginRowLoop(timing);
  RowFailure failure;
  [[maybe_unused]] const int block =
      schedule == RowSchedule::kBlocks ? RowBlock(last - first + 1) : 1;
  double work = 0.0;  // the threads' time in the rows, summed
#pragma omp parallel if (run.team)
  {
    const double start = run.timed ? LoopClock() : 0.0;
    std::optional<decltype(make())> state;
    try {
      state.emplace(make());
    } catch (...) {
      failure.Record(first - 1, std::current_exception());
    }
    const auto row = [&](int r) {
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
      for (int r = first; r <= last; ++r) row(r);
    } else {
#pragma omp for schedule(runtime) nowait
      for (int r = first; r <= last; ++r) row(r);
    }
    if (run.timed) {
      const double seconds = LoopClock() - start;
#pragma omp atomic
      work += seconds;
    }
  }
  EndRowLoop(timing, run, last - first + 1, work);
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

#include "core/parallel_rows.h"

#include <cxxabi.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

namespace torva {

namespace {

// Runs between two trials of the slower way: the first gap, and the longest
// after trials that kept losing.
constexpr int kFirstTrialGap = 16;
constexpr int kLongestTrialGap = 1024;

std::atomic<RowTeams> g_teams{RowTeams::kAdaptive};

// The totals of every timed loop, written at the end of the process. The
// list owns them, so the loops' own timings may end first.
class RowLoopReport {
 public:
  static RowLoopReport& Get() {
    static RowLoopReport report;
    return report;
  }
  bool on() const { return on_; }
  RowLoopTotals* Add(const char* site) {
    std::lock_guard lock(mutex_);
    loops_.push_back({});
    loops_.back().site = site;
    return &loops_.back();
  }
  ~RowLoopReport() {
    if (!on_) return;
    std::vector<const RowLoopTotals*> loops;
    for (const RowLoopTotals& t : loops_) loops.push_back(&t);
    std::sort(loops.begin(), loops.end(), [](const RowLoopTotals* a, const RowLoopTotals* b) {
      return a->team_seconds + a->alone_seconds > b->team_seconds + b->alone_seconds;
    });
    for (const RowLoopTotals* t : loops) {
      int status = 0;
      char* name = abi::__cxa_demangle(t->site, nullptr, nullptr, &status);
      std::fprintf(stderr,
                   "row loop: team %ld runs %.4f s (threads in rows %.4f s), alone %ld runs "
                   "%.4f s, %.1f rows a run: %s\n",
                   t->team_runs, t->team_seconds, t->team_work, t->alone_runs, t->alone_seconds,
                   static_cast<double>(t->rows) /
                       static_cast<double>(std::max(1L, t->team_runs + t->alone_runs)),
                   status == 0 && name != nullptr ? name : t->site);
      std::free(name);
    }
  }

 private:
  bool on_ = std::getenv("TORVA_ROW_LOOPS") != nullptr;
  std::mutex mutex_;
  std::deque<RowLoopTotals> loops_;
};

}  // namespace

RowLoopTiming::RowLoopTiming(const char* site) {
  RowLoopReport& report = RowLoopReport::Get();
  if (report.on()) totals_ = report.Add(site != nullptr ? site : "?");
}

// A team whose threads together spent at least this many times its run
// time in the rows is faster than one thread could be.
constexpr double kClearSpeedUp = 2.0;

bool RowLoopTiming::TeamClearlyFaster() const {
  return team_ > 0.0 && team_work_ >= kClearSpeedUp * team_;
}

bool RowLoopTiming::UseTeam(int threads) {
  trial_ = false;
  if (threads <= 1) return false;
  ++runs_;
  if (team_ == 0.0) return true;
  if (TeamClearlyFaster() && (alone_ == 0.0 || team_ <= alone_)) return true;
  if (alone_ == 0.0) return false;
  const bool team_faster = team_ <= alone_;
  if (trial_gap_ == 0) {
    trial_gap_ = kFirstTrialGap;
    next_trial_ = runs_ + trial_gap_;
  }
  if (runs_ < next_trial_) return team_faster;
  trial_ = true;
  return !team_faster;
}

void RowLoopTiming::Record(bool team, double seconds, int rows, double work) {
  if (totals_ != nullptr) {
    (team ? totals_->team_runs : totals_->alone_runs) += 1;
    (team ? totals_->team_seconds : totals_->alone_seconds) += seconds;
    totals_->team_work += team ? work : 0.0;
    totals_->rows += rows;
  }
  const double per_row = seconds / std::max(rows, 1);
  // A trial's time replaces the old mean of its way, which may be long out
  // of date.
  const bool fresh = (team ? team_ : alone_) == 0.0 || trial_;
  const auto update = [&](double& mean, double value) {
    mean = fresh ? value : 0.5 * (mean + value);
  };
  if (team) update(team_work_, work / std::max(rows, 1));
  update(team ? team_ : alone_, per_row);
  if (!trial_) return;
  // A trial that wins makes its way the usual one, and the other way is
  // tried again soon; one that loses waits twice as long for the next.
  const bool won = team ? team_ <= alone_ : alone_ < team_;
  trial_gap_ = won ? kFirstTrialGap : std::min(2 * trial_gap_, kLongestTrialGap);
  next_trial_ = runs_ + trial_gap_;
  trial_ = false;
}

void SetRowTeams(RowTeams teams) { g_teams.store(teams, std::memory_order_relaxed); }
RowTeams GetRowTeams() { return g_teams.load(std::memory_order_relaxed); }

bool InParallel() { return omp_in_parallel() != 0; }

namespace detail {

RowLoopRun BeginRowLoop(RowLoopTiming& timing) {
  RowLoopRun run;
  // A loop inside another parallel region is left to the runtime and not
  // timed: its timing would be shared by several threads.
  if (omp_in_parallel() != 0) return run;
  const int threads = omp_get_max_threads();
  const bool adaptive = threads > 1 && GetRowTeams() == RowTeams::kAdaptive;
  if (!adaptive && !timing.reported()) return run;
  run.timed = true;
  run.team = adaptive ? timing.UseTeam(threads) : threads > 1;
  run.start = omp_get_wtime();
  return run;
}

void EndRowLoop(RowLoopTiming& timing, const RowLoopRun& run, int rows, double work) {
  if (run.timed) timing.Record(run.team, omp_get_wtime() - run.start, rows, work);
}

double LoopClock() { return omp_get_wtime(); }

}  // namespace detail

void RowFailure::Record(int row, std::exception_ptr error) {
#pragma omp critical(torva_row_failure)
  {
    if (!error_ || row < row_) {
      row_ = row;
      error_ = std::move(error);
    }
  }
  failed_.store(true, std::memory_order_relaxed);
}

int RowBlock(int rows) {
  const int threads = std::max(1, omp_get_max_threads());
  return std::clamp(rows / (16 * threads), 1, 8);
}

void RowFailure::Rethrow() const {
  if (error_) std::rethrow_exception(error_);
}

}  // namespace torva

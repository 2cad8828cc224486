#include "core/parallel_rows.h"

#include <omp.h>

#include <algorithm>
#include <atomic>

namespace torva {

namespace {

// Runs between two trials of the slower way: the first gap, and the longest
// after trials that kept losing.
constexpr int kFirstTrialGap = 16;
constexpr int kLongestTrialGap = 1024;

std::atomic<RowTeams> g_teams{RowTeams::kAdaptive};

}  // namespace

bool RowLoopTiming::UseTeam(int threads) {
  trial_ = false;
  if (threads <= 1) return false;
  ++runs_;
  if (team_ == 0.0) return true;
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

void RowLoopTiming::Record(bool team, double seconds, int rows) {
  const double per_row = seconds / std::max(rows, 1);
  // A trial's time replaces the old mean of its way, which may be long out
  // of date.
  double& mean = team ? team_ : alone_;
  mean = mean == 0.0 || trial_ ? per_row : 0.5 * (mean + per_row);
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

namespace detail {

RowLoopRun BeginRowLoop(RowLoopTiming& timing) {
  RowLoopRun run;
  // A loop inside another parallel region is left to the runtime and not
  // timed: its timing would be shared by several threads.
  if (omp_in_parallel() != 0) return run;
  const int threads = omp_get_max_threads();
  if (threads <= 1 || GetRowTeams() == RowTeams::kTeam) return run;
  run.timed = true;
  run.team = timing.UseTeam(threads);
  run.start = omp_get_wtime();
  return run;
}

void EndRowLoop(RowLoopTiming& timing, const RowLoopRun& run, int rows) {
  if (run.timed) timing.Record(run.team, omp_get_wtime() - run.start, rows);
}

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

// The parallel row loop: every row once, a failure thrown after the loop with
// its code, the lowest failed row winning, and diagnostics entries of
// several threads kept whole.
#include "core/parallel_rows.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "support/thread_team.h"

namespace torva {
namespace {

constexpr int kThreads = 4;

// Four threads in every loop (not only where they are faster) and rows
// handed out one at a time, so that the threads interleave; the previous
// settings come back at the end of the test.
class ParallelRowsTest : public ::testing::Test {
 private:
  test::ThreadTeam team_{kThreads};
};

TEST_F(ParallelRowsTest, EveryRowRunsOnceOnSeveralThreads) {
  struct Case {
    int first;
    int last;
  };
  for (const Case c : {Case{1, 500}, Case{-3, 4}, Case{7, 7}, Case{5, 4}}) {
    const int n = c.last >= c.first ? c.last - c.first + 1 : 0;
    std::vector<std::atomic<int>> visits(static_cast<std::size_t>(n));
    std::atomic<int> team{0};
    ParallelRows(c.first, c.last, [&](int r) {
      ++visits.at(static_cast<std::size_t>(r - c.first));
      team = omp_get_num_threads();
    });
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(visits[static_cast<std::size_t>(i)], 1) << "row " << c.first + i;
    if (n > 0) {
      EXPECT_EQ(team.load(), kThreads);
    }
  }
}

// Inside the rows of a team, not outside a loop nor in a region of one
// thread (whose caller still writes its progress entries).
TEST_F(ParallelRowsTest, InParallelHoldsInTheRowsOfATeamOnly) {
  EXPECT_FALSE(InParallel());
  std::atomic<int> inside{0};
  ParallelRows(1, 40, [&](int) { inside += InParallel() ? 1 : 0; });
  EXPECT_EQ(inside.load(), 40);
  bool alone = true;
#pragma omp parallel num_threads(1)
  alone = InParallel();
  EXPECT_FALSE(alone);
  EXPECT_FALSE(InParallel());
}

TEST_F(ParallelRowsTest, FatalInOneRowIsThrownAfterEveryThreadHasLeft) {
  std::ostringstream screen;
  DiagStream diag(screen);
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  int code = 0;
  try {
    ParallelRows(1, 400, [&](int r) {
      ++started;
      if (r == 37) {
        ++finished;
        Fatal(diag, kCodeLanduseCodeMissing, "no entry for row 37");
      }
      volatile double x = 0.0;
      for (int i = 0; i < 2000; ++i) x = x + i;
      ++finished;
    });
  } catch (const FatalError& e) {
    code = e.code;
    // No row is still running once the failure leaves the loop.
    EXPECT_EQ(started.load(), finished.load());
  }
  EXPECT_EQ(code, kCodeLanduseCodeMissing);
  EXPECT_EQ(screen.str(), "no entry for row 37\n");
}

TEST_F(ParallelRowsTest, OtherExceptionsAreThrownAfterTheLoopToo) {
  EXPECT_THROW(ParallelRows(1, 50,
                            [](int r) {
                              if (r == 20) throw std::runtime_error("row 20");
                            }),
               std::runtime_error);
}

// Which row failed first in time depends on the threads; the failure thrown
// is always that of the lowest failed row.
// Runs of one loop whose time per row is `team` seconds on the team and
// `alone` on one thread; the runs (from 1) that took the team.
// The runs (numbered from first_run) that UseTeam gave to the team, with the
// times per row of either way; a team run reports `team_work` per row as its
// threads' summed time in the rows (0: not reported).
std::vector<int> TeamRuns(RowLoopTiming& timing, double team, double alone, int runs,
                          int first_run = 1, double team_work = 0.0) {
  std::vector<int> chosen;
  for (int run = first_run; run < first_run + runs; ++run) {
    const bool use_team = timing.UseTeam(kThreads);
    if (use_team) chosen.push_back(run);
    timing.Record(use_team, 10 * (use_team ? team : alone), 10, use_team ? 10 * team_work : 0.0);
  }
  return chosen;
}

std::vector<int> AloneRuns(const std::vector<int>& team_runs, int first_run, int runs) {
  std::vector<int> alone;
  for (int run = first_run; run < first_run + runs; ++run)
    if (std::find(team_runs.begin(), team_runs.end(), run) == team_runs.end()) alone.push_back(run);
  return alone;
}

TEST(RowLoopTiming, TakesTheFasterWayAndTriesTheOtherLessOftenWhileItLoses) {
  // The team first, one thread second, then the faster: the slower way is
  // tried again 16 runs later, then after 32, 64, ...
  RowLoopTiming small;
  EXPECT_EQ(TeamRuns(small, 2e-6, 1e-6, 120), (std::vector<int>{1, 19, 51, 115}));
  RowLoopTiming large;
  std::vector<int> alone_runs;
  const std::vector<int> team = TeamRuns(large, 1e-4, 4e-4, 120);
  for (int run = 1, k = 0; run <= 120; ++run) {
    if (k < static_cast<int>(team.size()) && team[static_cast<std::size_t>(k)] == run)
      ++k;
    else
      alone_runs.push_back(run);
  }
  EXPECT_EQ(alone_runs, (std::vector<int>{2, 19, 51, 115}));
}

TEST(RowLoopTiming, FollowsTheLoadOfTheMachine) {
  // The team is faster until other work takes the cores: from the next run
  // on one thread is, the team being tried once (run 51); once the load has
  // gone, the team wins its next trial (run 115) and is kept.
  RowLoopTiming timing;
  TeamRuns(timing, 1e-4, 4e-4, 40);
  EXPECT_EQ(TeamRuns(timing, 2e-3, 5e-4, 40, 41), (std::vector<int>{41, 51}));
  const std::vector<int> idle = TeamRuns(timing, 1e-4, 4e-4, 200, 81);
  ASSERT_FALSE(idle.empty());
  EXPECT_EQ(idle.front(), 115);
  EXPECT_EQ(idle.back(), 280);
  EXPECT_GT(idle.size(), 160u);
}

TEST(RowLoopTiming, ATeamClearlyFasterThanItsThreadsWorkIsNeverTriedAlone) {
  // Team 5 times faster than the rows' work on one thread (a large loop on
  // an idle machine): no run alone, where each would cost 5 team runs.
  RowLoopTiming large;
  EXPECT_EQ(AloneRuns(TeamRuns(large, 1e-4, 5e-4, 120, 1, 5e-4), 1, 120), std::vector<int>{});
  // A team that gains less than twice over its threads' work is tried alone
  // as before: at its second run and 16, 32, ... runs after.
  RowLoopTiming small;
  EXPECT_EQ(AloneRuns(TeamRuns(small, 1e-4, 1.2e-4, 120, 1, 1.5e-4), 1, 120),
            (std::vector<int>{2, 19, 51, 115}));
  // Other work comes to the machine: the team's threads wait for cores and
  // its time per row grows past half its work; one thread is tried at the
  // next run and kept while it wins, the team tried again 16 runs later.
  RowLoopTiming loaded;
  TeamRuns(loaded, 1e-4, 5e-4, 40, 1, 5e-4);
  EXPECT_EQ(TeamRuns(loaded, 2e-3, 6e-4, 40, 41, 6e-4), (std::vector<int>{41, 59}));
}

TEST(RowLoopTiming, OneThreadNeverWakesATeam) {
  RowLoopTiming timing;
  for (int run = 0; run < 40; ++run) EXPECT_FALSE(timing.UseTeam(1));
}

TEST(RowFailure, TheLowestFailedRowWinsWhateverTheOrder) {
  const std::vector<std::vector<int>> orders = {{50, 10, 30}, {10, 50, 30}, {30, 50, 10}};
  for (const std::vector<int>& order : orders) {
    RowFailure failure;
    EXPECT_FALSE(failure.failed());
    EXPECT_NO_THROW(failure.Rethrow());
    for (int row : order) failure.Record(row, std::make_exception_ptr(FatalError{1000 + row}));
    EXPECT_TRUE(failure.failed());
    int code = 0;
    try {
      failure.Rethrow();
    } catch (const FatalError& e) {
      code = e.code;
    }
    EXPECT_EQ(code, 1010) << order[0] << " " << order[1] << " " << order[2];
  }
}

TEST_F(ParallelRowsTest, RowsFailingTogetherWriteWholeEntries) {
  std::ostringstream screen;
  DiagStream diag(screen);
  int code = 0;
  try {
    ParallelRows(1, 200, [&](int r) { Fatal(diag, 2000 + r, "row " + std::to_string(r)); });
  } catch (const FatalError& e) {
    code = e.code;
  }
  // At least the first row handed out failed; the thrown code is that of the
  // lowest row among those that ran, and every entry is one whole line.
  std::istringstream lines(screen.str());
  std::string line;
  int lowest = 1000;
  int count = 0;
  while (std::getline(lines, line)) {
    ASSERT_EQ(line.rfind("row ", 0), 0u) << line;
    const int row = std::stoi(line.substr(4));
    EXPECT_EQ(line, "row " + std::to_string(row));
    lowest = std::min(lowest, row);
    ++count;
  }
  EXPECT_GE(count, 1);
  EXPECT_LE(count, kThreads + 1);
  EXPECT_EQ(code, 2000 + lowest);
}

TEST_F(ParallelRowsTest, EntriesOfSeveralThreadsNeverInterleave) {
  std::ostringstream screen;
  DiagStream diag(screen);
  ParallelRows(1, 300, [&](int r) {
    WriteFromLoop([&] {
      diag << "WARNING: row " << r << ", "
           << "no station"
           << " within the radius"
           << "[end-entry]";
    });
  });
  std::istringstream lines(screen.str());
  std::string line;
  std::set<int> rows;
  while (std::getline(lines, line)) {
    const int row = std::stoi(line.substr(4));
    EXPECT_EQ(line, "row " + std::to_string(row) + ", no station within the radius");
    rows.insert(row);
  }
  EXPECT_EQ(rows.size(), 300u);
}

TEST_F(ParallelRowsTest, EveryThreadMakesItsStateOnceAndReusesIt) {
  std::atomic<int> made{0};
  std::vector<std::atomic<int>> visits(200);
  struct State {
    int thread = -1;
  };
  // The states each thread's rows saw.
  std::vector<std::set<const State*>> seen(kThreads);
  ParallelRowsWithState(
      1, 200,
      [&] {
        ++made;
        return State{omp_get_thread_num()};
      },
      [&](int r, State& state) {
        ++visits[static_cast<std::size_t>(r - 1)];
        const int t = omp_get_thread_num();
        EXPECT_EQ(state.thread, t);
#pragma omp critical
        seen.at(static_cast<std::size_t>(t)).insert(&state);
      });
  for (std::size_t i = 0; i < visits.size(); ++i) EXPECT_EQ(visits[i], 1) << "row " << i + 1;
  EXPECT_EQ(made.load(), kThreads);
  for (const std::set<const State*>& states : seen) EXPECT_LE(states.size(), 1u);
}

// Blocks of rows handed to the threads as they come free: every row once,
// each thread with its own state, a failure thrown after the loop as the
// runtime schedule's, and blocks of one to eight rows.
TEST_F(ParallelRowsTest, BlocksOfRowsRunEveryRowOnceAndFailTheSameWay) {
  for (const int rows : {1, 37, 500, 5000}) {
    std::vector<std::atomic<int>> visits(static_cast<std::size_t>(rows));
    std::atomic<int> made{0};
    ParallelRowsWithState<RowSchedule::kBlocks>(
        1, rows,
        [&] {
          ++made;
          return omp_get_thread_num();
        },
        [&](int r, int thread) {
          EXPECT_EQ(thread, omp_get_thread_num());
          ++visits[static_cast<std::size_t>(r - 1)];
        });
    for (int i = 0; i < rows; ++i)
      EXPECT_EQ(visits[static_cast<std::size_t>(i)], 1) << rows << ": row " << i + 1;
    EXPECT_EQ(made.load(), kThreads);
  }
  EXPECT_EQ(RowBlock(0), 1);
  EXPECT_EQ(RowBlock(100), 1);
  EXPECT_EQ(RowBlock(16 * kThreads * 3), 3);
  EXPECT_EQ(RowBlock(2000), 8);
  int code = 0;
  try {
    ParallelRows<RowSchedule::kBlocks>(1, 400, [&](int r) {
      if (r == 37) throw FatalError{1000 + r};
    });
  } catch (const FatalError& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 1037);
}

// A thread without its state runs no row; its failure counts before every
// row's.
TEST_F(ParallelRowsTest, AFailingStateIsThrownBeforeAnyRowFailure) {
  std::atomic<int> made{0};
  int code = 0;
  try {
    ParallelRowsWithState(
        1, 100,
        [&]() -> int {
          if (made++ == 0) throw FatalError{kCodeAlloc};
          return 0;
        },
        [&](int r, int&) { throw FatalError{3000 + r}; });
  } catch (const FatalError& e) {
    code = e.code;
  }
  EXPECT_EQ(code, kCodeAlloc);
}

}  // namespace
}  // namespace torva

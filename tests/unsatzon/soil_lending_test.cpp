// The lending plan of the soil loop: from the measured times of each
// process and its rows, which cells the most loaded processes lend to the
// least loaded, so that every process's expected soil time comes within the
// threshold of the mean.
#include "unsatzon/soil_lending.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace torva {
namespace {

constexpr int kCells = 100;

// A process whose rows (from `first_row`) cost the given seconds each, solved
// by two threads (the row seconds sum to twice the loop's), every cell
// lendable.
SoilProcessCost Process(int first_row, const std::vector<double>& row_seconds) {
  SoilProcessCost process;
  for (std::size_t i = 0; i < row_seconds.size(); ++i) {
    process.rows.push_back({first_row + static_cast<int>(i), 2.0 * row_seconds[i], kCells, kCells});
    process.loop_seconds += row_seconds[i];
  }
  return process;
}

// Processes of `rows` rows each, the rows of process p costing seconds[p].
std::vector<SoilProcessCost> Strips(const std::vector<double>& seconds, int rows = 10) {
  std::vector<SoilProcessCost> processes;
  for (std::size_t p = 0; p < seconds.size(); ++p) {
    processes.push_back(Process(static_cast<int>(p) * rows, std::vector<double>(rows, seconds[p])));
  }
  return processes;
}

double Mean(const std::vector<double>& seconds) {
  return std::accumulate(seconds.begin(), seconds.end(), 0.0) / seconds.size();
}

// Every loan lends lendable cells of a row of its lender's own, each cell
// once, to another process.
void ExpectValidLoans(const std::vector<SoilProcessCost>& processes,
                      const std::vector<SoilLoan>& loans) {
  std::map<int, std::vector<char>> lent;  // by row: which lendable cells
  for (const SoilLoan& loan : loans) {
    ASSERT_NE(loan.lender, loan.borrower);
    const auto& rows = processes.at(loan.lender).rows;
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const SoilRowCost& r) { return r.row == loan.row; });
    ASSERT_NE(row, rows.end()) << "row " << loan.row << " is not process " << loan.lender << "'s";
    ASSERT_GT(loan.count, 0);
    ASSERT_GE(loan.first, 0);
    ASSERT_LE(loan.first + loan.count, row->lendable) << "row " << loan.row;
    std::vector<char>& cells = lent[loan.row];
    cells.resize(row->lendable, 0);
    for (int c = loan.first; c < loan.first + loan.count; ++c) {
      EXPECT_EQ(cells[c], 0) << "cell " << c << " of row " << loan.row << " lent twice";
      cells[c] = 1;
    }
  }
}

TEST(SoilLending, BalancedOrNoisyTimesLendNothing) {
  struct Case {
    const char* name;
    std::vector<double> seconds;
  };
  const std::vector<Case> cases = {
      {"equal", {1.0, 1.0, 1.0, 1.0}},
      {"noise within 5 %", {1.04, 0.97, 1.0, 0.99}},
      {"one process", {3.0}},
      {"no soil time", {0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(PlanSoilLoans(Strips(c.seconds), {}).empty());
  }
}

TEST(SoilLending, GradientComesWithinTheThresholdOfTheMean) {
  // The lender's strip costs more down its rows, like a valley bottom.
  std::vector<SoilProcessCost> valley = Strips({1.0, 1.0});
  valley[1] = Process(10, {0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0});
  struct Case {
    const char* name;
    std::vector<SoilProcessCost> processes;
  };
  const std::vector<Case> cases = {
      {"2 processes, 3 to 1", Strips({3.0, 1.0})},
      {"2 processes, the lower rank lighter", Strips({1.0, 2.0})},
      {"4 processes, falling", Strips({4.0, 3.0, 2.0, 1.0})},
      {"4 processes, one slow", Strips({1.0, 1.0, 2.5, 1.0})},
      {"2 processes, a gradient within the strip", valley},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SoilLendingLimits limits{0.05, 0.0};
    const std::vector<SoilLoan> loans = PlanSoilLoans(c.processes, limits);
    ASSERT_FALSE(loans.empty());
    ExpectValidLoans(c.processes, loans);
    std::vector<double> before;
    for (const SoilProcessCost& p : c.processes) before.push_back(p.loop_seconds);
    const double mean = Mean(before);
    const std::vector<double> after = ExpectedSoilSeconds(c.processes, loans, 0.0);
    // Without a transfer cost the loans only move time.
    EXPECT_NEAR(Mean(after), mean, 1e-9 * mean);
    for (std::size_t p = 0; p < after.size(); ++p) {
      EXPECT_NEAR(after[p], mean, limits.threshold * mean) << "process " << p;
    }
    // Only processes above the mean lend, only those below borrow.
    for (const SoilLoan& loan : loans) {
      EXPECT_GT(before[loan.lender], mean);
      EXPECT_LT(before[loan.borrower], mean);
    }
  }
}

TEST(SoilLending, UnlendableCellsAreNeverLent) {
  std::vector<SoilProcessCost> processes = Strips({3.0, 1.0}, 4);
  processes[0].rows[0].lendable = 0;   // a row of river links
  processes[0].rows[1].lendable = 30;  // a row with the control point and a glacier
  processes[0].rows[1].seconds *= 2;   // the costliest row, lent first
  processes[0].loop_seconds += 3.0;
  const std::vector<SoilLoan> loans = PlanSoilLoans(processes, {});
  ASSERT_FALSE(loans.empty());
  ExpectValidLoans(processes, loans);
  for (const SoilLoan& loan : loans) EXPECT_NE(loan.row, 0);
  EXPECT_EQ(loans.front(), (SoilLoan{0, 1, 1, 0, 30}));

  // Nothing lendable: nothing lent, however unequal.
  for (SoilRowCost& row : processes[0].rows) row.lendable = 0;
  EXPECT_TRUE(PlanSoilLoans(processes, {}).empty());
}

TEST(SoilLending, TheSameInputGivesTheSamePlanWithTiesToTheLowerRank) {
  // Processes 0 and 1 equally loaded, 2 and 3 equally light.
  const std::vector<SoilProcessCost> processes = Strips({3.0, 3.0, 1.0, 1.0});
  const std::vector<SoilLoan> plan = PlanSoilLoans(processes, {});
  EXPECT_EQ(PlanSoilLoans(processes, {}), plan);
  ASSERT_FALSE(plan.empty());
  EXPECT_EQ(plan.front().lender, 0);
  EXPECT_EQ(plan.front().borrower, 2);
  // Rows of equal cost are lent from the top of the strip down.
  EXPECT_EQ(plan.front().row, 0);
  EXPECT_TRUE(std::is_sorted(plan.begin(), plan.end(), [](const SoilLoan& a, const SoilLoan& b) {
    return std::tie(a.lender, a.borrower, a.row, a.first) <
           std::tie(b.lender, b.borrower, b.row, b.first);
  }));
}

TEST(SoilLending, TheTransferCostLimitsWhatIsLent) {
  // A cell of process 0 costs 3 s / 100 = 0.03 s of its loop.
  const std::vector<SoilProcessCost> processes = Strips({3.0, 1.0});
  struct Case {
    double transfer;
    int cells;  // lent in all
  };
  // With no threshold, at no transfer cost both come to the mean: 10 s / 0.03 s a cell, rounded
  // down. At 0.01 s the borrower reaches the mean first: 10 s / 0.04 s. At
  // 0.03 s or more a lent cell saves its lender nothing.
  const std::vector<Case> cases = {
      {0.0, 333},
      {0.01, 250},
      {0.03, 0},  // no cell is worth its transfer
      {0.1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transfer);
    const std::vector<SoilLoan> loans = PlanSoilLoans(processes, {0.0, c.transfer});
    int cells = 0;
    for (const SoilLoan& loan : loans) cells += loan.count;
    EXPECT_EQ(cells, c.cells);
    const std::vector<double> after = ExpectedSoilSeconds(processes, loans, c.transfer);
    EXPECT_LE(*std::max_element(after.begin(), after.end()), 30.0);
  }
}

// A basin whose cells cost, process by process and row by row, the given
// thread-seconds; each process runs `threads[p]` threads. Measure gives the
// step the processes would measure under `plan`, each process's loop
// stretched by `noise[p]`.
struct Basin {
  std::vector<std::vector<double>> cell_seconds;  // [process][row of its strip]
  std::vector<int> threads;

  int Rows() const { return static_cast<int>(cell_seconds.front().size()); }

  std::vector<SoilStepMeasurement> Measure(const std::vector<SoilLoan>& plan,
                                           const std::vector<double>& noise = {}) const {
    std::vector<SoilStepMeasurement> step(cell_seconds.size());
    std::vector<double> solved(step.size(), 0.0);
    for (std::size_t p = 0; p < step.size(); ++p) {
      for (int i = 0; i < Rows(); ++i) {
        const int row = static_cast<int>(p) * Rows() + i;
        int lent = 0;
        for (const SoilLoan& loan : plan)
          if (loan.row == row) lent += loan.count;
        const double seconds = cell_seconds[p][i] * (kCells - lent);
        step[p].rows.push_back({row, seconds, kCells, kCells});
        solved[p] += seconds;
      }
    }
    for (const SoilLoan& loan : plan) {
      const double seconds =
          cell_seconds[loan.lender][loan.row - loan.lender * Rows()] * loan.count;
      step[loan.borrower].borrowed.push_back(seconds);
      solved[loan.borrower] += seconds;
    }
    for (std::size_t p = 0; p < step.size(); ++p) {
      step[p].loop_seconds = solved[p] / threads[p] * (noise.empty() ? 1.0 : noise[p]);
    }
    return step;
  }
};

// Rows of the same cost within each process's strip.
Basin Uniform(const std::vector<double>& cell_seconds, std::vector<int> threads, int rows = 10) {
  Basin basin{{}, std::move(threads)};
  for (double seconds : cell_seconds) basin.cell_seconds.emplace_back(rows, seconds);
  return basin;
}

// The largest and mean loop seconds of a step.
std::pair<double, double> SlowestAndMean(const std::vector<SoilStepMeasurement>& step) {
  std::vector<double> loops;
  for (const SoilStepMeasurement& m : step) loops.push_back(m.loop_seconds);
  return {*std::max_element(loops.begin(), loops.end()), Mean(loops)};
}

TEST(SoilLendingPlanner, ARowCostsTheSameWhereverItsCellsAreSolved) {
  // Process 0 of two threads has a costly valley in its last rows; process 1
  // runs four threads.
  Basin basin = Uniform({2e-3, 1e-3}, {2, 4});
  for (int i = 5; i < 10; ++i) basin.cell_seconds[0][i] = 6e-3;
  SoilLendingPlanner lending(2, {});
  EXPECT_FALSE(lending.AddStep(basin.Measure({})));
  EXPECT_TRUE(lending.AddStep(basin.Measure({})));
  const std::vector<SoilLoan> plan = lending.plan();
  ASSERT_FALSE(plan.empty());
  for (const SoilLoan& loan : plan) EXPECT_GE(loan.row, 5) << "the valley is lent first";

  // One step under the plan gives the costs of one step without it.
  SoilLendingPlanner unlent(2, {});
  unlent.AddStep(basin.Measure({}));
  lending.AddStep(basin.Measure(plan));
  const std::vector<SoilProcessCost> home = unlent.WindowCosts();
  const std::vector<SoilProcessCost> lent = lending.WindowCosts();
  ASSERT_EQ(lent.size(), 2u);
  for (std::size_t p = 0; p < lent.size(); ++p) {
    SCOPED_TRACE(p);
    EXPECT_NEAR(lent[p].loop_seconds, home[p].loop_seconds, 1e-12);
    ASSERT_EQ(lent[p].rows.size(), home[p].rows.size());
    for (std::size_t i = 0; i < lent[p].rows.size(); ++i) {
      EXPECT_EQ(lent[p].rows[i].row, home[p].rows[i].row);
      EXPECT_NEAR(lent[p].rows[i].seconds, home[p].rows[i].seconds, 1e-12);
    }
  }

  // Borrowed seconds that do not match the plan are refused.
  std::vector<SoilStepMeasurement> step = basin.Measure(plan);
  step[1].borrowed.pop_back();
  EXPECT_THROW(lending.AddStep(step), std::invalid_argument);
  // So is a step of another process count.
  EXPECT_THROW(lending.AddStep(std::span(step).first(1)), std::invalid_argument);
}

TEST(SoilLendingPlanner, NoiseKeepsThePlanAStormMovingSouthChangesIt) {
  // The north (process 0) wet, then the storm moves south; loops jitter by
  // up to 2 %, and process 1 is held up by 12 % in step 8 alone.
  const Basin north = Uniform({3e-3, 1e-3}, {2, 2});
  const Basin south = Uniform({1e-3, 3e-3}, {2, 2});
  const auto noise = [](int step) {
    return std::vector<double>{1.0 + 0.02 * std::sin(1.7 * step),
                               (step == 8 ? 1.12 : 1.0) + 0.02 * std::cos(2.3 * step)};
  };
  const auto run = [&](SoilLendingPlanner& planner) {
    std::vector<int> changed;  // steps after which the plan changed
    for (int step = 0; step < 30; ++step) {
      const Basin& basin = step < 15 ? north : south;
      const std::vector<SoilStepMeasurement> measured = basin.Measure(planner.plan(), noise(step));
      // Balanced from the step after each new plan.
      if (step >= 2 && step != 8 && step != 15 && step != 16) {
        const auto [slowest, mean] = SlowestAndMean(measured);
        EXPECT_LT(slowest - mean, 0.05 * mean) << "step " << step;
      }
      if (planner.AddStep(measured)) changed.push_back(step);
      if (step == 14) {
        EXPECT_FALSE(planner.plan().empty());
        for (const SoilLoan& loan : planner.plan()) EXPECT_EQ(loan.lender, 0);
      }
    }
    for (const SoilLoan& loan : planner.plan()) EXPECT_EQ(loan.lender, 1);
    return changed;
  };
  SoilLendingPlanner planner(2, {});
  const std::vector<int> changed = run(planner);
  // After the warm-up, and once the storm has moved: seen in its first step,
  // planned from it and the next.
  EXPECT_EQ(changed, (std::vector<int>{1, 16}));
  EXPECT_LT(planner.imbalance(), 0.05);
  SoilLendingPlanner again(2, {});
  EXPECT_EQ(run(again), changed);
  EXPECT_EQ(again.plan(), planner.plan());
}

TEST(SoilLendingPlanner, PlansAndStepsComeBackFromTheirFlatForms) {
  const std::vector<SoilLoan> plan = {{0, 2, 7, 0, 30}, {1, 2, 12, 5, 1}};
  const std::vector<int> loans = EncodeSoilLoans(plan);
  EXPECT_EQ(DecodeSoilLoans(loans), plan);
  EXPECT_EQ(DecodeSoilLoans(EncodeSoilLoans({})), std::vector<SoilLoan>{});
  const SoilStepMeasurement step{0.125, {{3, 0.5, 300, 298}, {4, 1e-7, 1, 0}}, {0.25, 0.0625}};
  const std::vector<double> values = EncodeSoilStep(step);
  EXPECT_EQ(DecodeSoilStep(values), step);
  EXPECT_EQ(DecodeSoilStep(EncodeSoilStep({})), SoilStepMeasurement{});

  // Forms cut short, too long, or with counts that are not counts.
  const auto cut = [](auto values, std::size_t size) {
    values.resize(size);
    return values;
  };
  const auto with = [](auto values, std::size_t at, auto value) {
    values[at] = value;
    return values;
  };
  for (const std::vector<int>& bad : {std::vector<int>{}, cut(loans, 10), cut(loans, 12),
                                      with(loans, 0, -1), with(loans, 5, 0)}) {
    EXPECT_FALSE(DecodeSoilLoans(bad)) << ::testing::PrintToString(bad);
  }
  for (const std::vector<double>& bad :
       {std::vector<double>{}, cut(values, 1), cut(values, values.size() - 1),
        cut(values, values.size() + 1), with(values, 1, 2.5), with(values, 1, 1e12),
        with(values, 2, std::nan("")), with(values, 10, 3.0)}) {
    EXPECT_FALSE(DecodeSoilStep(bad)) << ::testing::PrintToString(bad);
  }
}

}  // namespace
}  // namespace torva

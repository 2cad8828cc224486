// The lending plan of the soil loop: which cells an overloaded process lends
// to a less loaded one for a window of steps. The borrower solves the full
// record of a lent cell in its ghost row and sends it back, so the results do
// not depend on the plan; the plan only evens out the time the processes
// spend in the soil loop. A pure function of measured times: the same input
// gives the same plan on every process.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace torva {

// One row a process owns, as measured over a window of steps.
struct SoilRowCost {
  int row = 0;           // grid row
  double seconds = 0.0;  // soil seconds of its cells, summed over threads
  int cells = 0;         // cells solved in it
  int lendable = 0;      // of them, cells that may be lent (the caller
                         // leaves out river links, the control point and
                         // glacier cells)

  friend bool operator==(const SoilRowCost&, const SoilRowCost&) = default;
};

// One process: the wall seconds of its soil loop over the window and its own
// rows in order. Its rank is its position in the list.
struct SoilProcessCost {
  double loop_seconds = 0.0;
  std::vector<SoilRowCost> rows;
};

// A loan: `count` lendable cells of `row` of the lender, starting with its
// `first` lendable cell (lendable cells counted from 0 in column order).
struct SoilLoan {
  int lender = 0;
  int borrower = 0;
  int row = 0;
  int first = 0;
  int count = 0;

  friend bool operator==(const SoilLoan&, const SoilLoan&) = default;
};

struct SoilLendingLimits {
  // Nothing is lent while the most loaded process is within this fraction
  // of the mean soil time: small noise makes no loans.
  double threshold = 0.05;
  // Seconds one lent cell costs each side for its record to travel there
  // and back; cells cheaper than this are not worth lending.
  double transfer_seconds = 0.0;
};

// The loans that bring every process's expected soil time toward the mean:
// the most loaded process lends to the least loaded (ties to the lower
// rank), its most costly cells a cell first, whole rows or parts of rows, as
// far as neither passes the mean. Sorted by lender, borrower, row and first
// cell.
std::vector<SoilLoan> PlanSoilLoans(std::span<const SoilProcessCost> processes,
                                    const SoilLendingLimits& limits);

// The soil seconds each process is expected to spend with the loans: a lent
// cell takes its seconds from the lender to the borrower, and costs both the
// transfer seconds.
std::vector<double> ExpectedSoilSeconds(std::span<const SoilProcessCost> processes,
                                        std::span<const SoilLoan> loans, double transfer_seconds);

// What one process measured in one step, under the plan in force.
struct SoilStepMeasurement {
  // Wall seconds of its soil loop, the borrowed cells it solved included.
  double loop_seconds = 0.0;
  // Its own rows: `seconds` of the cells it solved at home (summed over
  // threads); `cells` and `lendable` count the row's cells whether lent or
  // not, so they do not change with the plan.
  std::vector<SoilRowCost> rows;
  // Seconds (summed over threads) it spent on each loan it borrowed, in the
  // order of those loans in the plan.
  std::vector<double> borrowed;

  friend bool operator==(const SoilStepMeasurement&, const SoilStepMeasurement&) = default;
};

struct SoilLendingSettings {
  int warmup = 2;  // steps measured before the first plan
  int window = 4;  // steps whose waits are judged
  // A new plan is made when waiting over the window costs the processes
  // more than this fraction of their mean soil time; a plan brings every
  // process within half of it of the mean.
  double threshold = 0.05;
  double transfer_seconds = 0.0;  // per lent cell, as SoilLendingLimits
};

// Process 0 keeps the plan: it is fed every step with the measurements of
// all processes and makes a new plan after the first `warmup` steps, and
// again when waiting over the last `window` steps (all under the plan in
// force) costs more than the threshold. A cost changed that far is taken from fresh
// steps only: after such a window the plan follows `warmup` steps later,
// from the newest step on. The costs are those each row would have at home:
// what its lent cells took at their borrower counts for the row, and what a
// process borrowed is no load of its own. The same steps give the same
// plans.
class SoilLendingPlanner {
 public:
  explicit SoilLendingPlanner(int processes, const SoilLendingSettings& settings = {});

  // One step, index = process, measured under plan(). True when plan()
  // changed; the new plan holds from the next step. A list of the wrong
  // size, or borrowed seconds that do not match the plan's loans, throw
  // std::invalid_argument.
  bool AddStep(std::span<const SoilStepMeasurement> step);

  const std::vector<SoilLoan>& plan() const { return plan_; }
  // What waiting cost over the last judged window: step by step the slowest
  // process's loop seconds beyond the mean, over the mean soil seconds; 0
  // before any window was judged.
  double imbalance() const { return imbalance_; }
  // Each process's own load over the steps kept, as PlanSoilLoans takes it.
  std::vector<SoilProcessCost> WindowCosts() const;

 private:
  // One process in one step, with every lent cell's seconds counted for the
  // lender's row.
  struct ProcessStep {
    double loop = 0.0;      // wall seconds of the loop
    double home = 0.0;      // seconds of own cells solved at home
    double borrowed = 0.0;  // seconds of borrowed cells
    double lent = 0.0;      // seconds of own cells solved elsewhere
    std::map<int, SoilRowCost> rows;
  };
  using Step = std::vector<ProcessStep>;

  Step Attribute(std::span<const SoilStepMeasurement> step) const;
  double Imbalance() const;

  int processes_;
  SoilLendingSettings settings_;
  std::vector<SoilLoan> plan_;
  std::deque<Step> window_;
  bool collecting_ = true;  // gathering steps for the next plan
  double imbalance_ = 0.0;
};

// Flat forms for the broadcasts and gathers of the distribution layer. A
// plan: its loan count, then five integers a loan. A step: loop seconds, row
// count, four numbers a row, borrowed count, the borrowed seconds. Decoding
// gives nothing for a list that is not such a form.
std::vector<int> EncodeSoilLoans(std::span<const SoilLoan> loans);
std::optional<std::vector<SoilLoan>> DecodeSoilLoans(std::span<const int> values);
std::vector<double> EncodeSoilStep(const SoilStepMeasurement& step);
std::optional<SoilStepMeasurement> DecodeSoilStep(std::span<const double> values);

}  // namespace torva

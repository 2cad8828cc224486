// The lending plan of the soil loop: which cells an overloaded process lends
// to a less loaded one for a window of steps. The borrower solves the full
// record of a lent cell in its ghost row and sends it back, so the results do
// not depend on the plan; the plan only evens out the time the processes
// spend in the soil loop. A pure function of measured times: the same input
// gives the same plan on every process.
#pragma once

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

}  // namespace torva

#include "unsatzon/soil_lending.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

namespace torva {

namespace {

// A measured time, or 0 for one that is negative or not finite.
double Seconds(double seconds) { return std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0; }

// Seconds of the soil loop one cell of each row takes: the row's share of the
// loop's wall seconds (the row seconds are summed over the threads) spread
// over its cells.
std::vector<double> CellSeconds(const SoilProcessCost& process) {
  std::vector<double> cell(process.rows.size(), 0.0);
  double summed = 0.0;
  for (const SoilRowCost& row : process.rows) summed += Seconds(row.seconds);
  const double loop = Seconds(process.loop_seconds);
  if (summed <= 0.0 || loop <= 0.0) return cell;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    const SoilRowCost& row = process.rows[i];
    if (row.cells > 0) cell[i] = Seconds(row.seconds) / summed * loop / row.cells;
  }
  return cell;
}

// What a process has still to lend: its rows, most costly cells first (ties
// to the lower row), and how many cells of each it has lent so far.
struct LenderRows {
  std::vector<double> cell_seconds;
  std::vector<std::size_t> order;
  std::size_t next = 0;
  std::vector<int> lent;
};

LenderRows Rows(const SoilProcessCost& process) {
  LenderRows rows{CellSeconds(process), std::vector<std::size_t>(process.rows.size()), 0,
                  std::vector<int>(process.rows.size(), 0)};
  std::iota(rows.order.begin(), rows.order.end(), std::size_t{0});
  std::stable_sort(rows.order.begin(), rows.order.end(), [&](std::size_t a, std::size_t b) {
    return rows.cell_seconds[a] > rows.cell_seconds[b];
  });
  return rows;
}

std::vector<double> LoopSeconds(std::span<const SoilProcessCost> processes) {
  std::vector<double> seconds;
  for (const SoilProcessCost& process : processes) seconds.push_back(Seconds(process.loop_seconds));
  return seconds;
}

}  // namespace

std::vector<SoilLoan> PlanSoilLoans(std::span<const SoilProcessCost> processes,
                                    const SoilLendingLimits& limits) {
  const int n = static_cast<int>(processes.size());
  std::vector<double> expected = LoopSeconds(processes);
  const double mean = std::accumulate(expected.begin(), expected.end(), 0.0) / std::max(n, 1);
  if (n < 2 || mean <= 0.0) return {};
  const double margin = std::max(limits.threshold, 0.0) * mean;
  const double transfer = Seconds(limits.transfer_seconds);

  std::vector<LenderRows> rows;
  for (const SoilProcessCost& process : processes) rows.push_back(Rows(process));
  // A process is spent once it has nothing left whose loan would help.
  std::vector<char> spent(n, 0);
  std::vector<SoilLoan> loans;
  for (;;) {
    int lender = -1;
    int borrower = 0;
    for (int p = 0; p < n; ++p) {
      if (!spent[p] && (lender < 0 || expected[p] > expected[lender])) lender = p;
      if (expected[p] < expected[borrower]) borrower = p;
    }
    if (lender < 0 || lender == borrower || expected[lender] - mean <= margin) break;

    LenderRows& own = rows[lender];
    const std::vector<SoilRowCost>& costs = processes[lender].rows;
    while (own.next < own.order.size() &&
           own.lent[own.order[own.next]] >= costs[own.order[own.next]].lendable) {
      ++own.next;
    }
    if (own.next == own.order.size()) {
      spent[lender] = 1;
      continue;
    }
    const std::size_t i = own.order[own.next];
    const double cell = own.cell_seconds[i];
    // The rows that follow are cheaper still: none is worth its transfer.
    if (cell <= transfer) {
      spent[lender] = 1;
      continue;
    }
    // As many cells as take neither the lender below the mean nor the
    // borrower above it.
    const double fit = std::min((expected[lender] - mean) / (cell - transfer),
                                (mean - expected[borrower]) / (cell + transfer));
    const int left = costs[i].lendable - own.lent[i];
    const int count = fit >= left ? left : static_cast<int>(std::floor(fit));
    if (count <= 0) {
      spent[lender] = 1;
      continue;
    }
    loans.push_back({lender, borrower, costs[i].row, own.lent[i], count});
    own.lent[i] += count;
    expected[lender] -= count * (cell - transfer);
    expected[borrower] += count * (cell + transfer);
  }
  std::sort(loans.begin(), loans.end(), [](const SoilLoan& a, const SoilLoan& b) {
    return std::tie(a.lender, a.borrower, a.row, a.first) <
           std::tie(b.lender, b.borrower, b.row, b.first);
  });
  return loans;
}

std::vector<double> ExpectedSoilSeconds(std::span<const SoilProcessCost> processes,
                                        std::span<const SoilLoan> loans, double transfer_seconds) {
  std::vector<double> expected = LoopSeconds(processes);
  const double transfer = Seconds(transfer_seconds);
  const int n = static_cast<int>(processes.size());
  for (const SoilLoan& loan : loans) {
    if (loan.lender < 0 || loan.lender >= n || loan.borrower < 0 || loan.borrower >= n) continue;
    const SoilProcessCost& lender = processes[loan.lender];
    const std::vector<double> cell = CellSeconds(lender);
    for (std::size_t i = 0; i < lender.rows.size(); ++i) {
      if (lender.rows[i].row != loan.row) continue;
      expected[loan.lender] -= loan.count * (cell[i] - transfer);
      expected[loan.borrower] += loan.count * (cell[i] + transfer);
    }
  }
  return expected;
}

}  // namespace torva

/*
 * Turns measured soil-loop times into loans that even out the load between processes, and packs
 * plans and measurements into flat number lists and back. AddStep drives the planner: Attribute
 * books a step with borrowed seconds returned to the lender's row, window_ keeps it, and once
 * enough steps are held WindowCosts feeds PlanSoilLoans. Attribute reads plan_, so each step
 * passed in must have been measured under that plan. The window is emptied at every planning,
 * which keeps steps of two plans from mixing.
 */
#include "unsatzon/soil_lending.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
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
  // Without measured time every cell stays at cost 0, and PlanSoilLoans lends no cell that costs
  // no more than its transfer.
  if (summed <= 0.0 || loop <= 0.0) return cell;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    const SoilRowCost& row = process.rows[i];
    // With rows of 6 s and 2 s and a loop of 4 s, the first row gets 6 / 8 * 4 = 3 s, or 1 s a
    // cell if it has three. A row without cells keeps 0 instead of dividing by zero.
    if (row.cells > 0) cell[i] = Seconds(row.seconds) / summed * loop / row.cells;
  }
  return cell;
}

// What a process has still to lend: its rows, most costly cells first (ties
// to the lower row), and how many cells of each it has lent so far.
struct LenderRows {
  std::vector<double> cell_seconds;
  // Positions in the process's row list, not grid row numbers.
  std::vector<std::size_t> order;
  // Index into `order`. It only moves forward, since lent cells are not given back during
  // planning.
  std::size_t next = 0;
  // By row position; also the first lendable cell of the row's next loan.
  std::vector<int> lent;
};

LenderRows Rows(const SoilProcessCost& process) {
  LenderRows rows{CellSeconds(process), std::vector<std::size_t>(process.rows.size()), 0,
                  std::vector<int>(process.rows.size(), 0)};
  // Ascending positions to start with are what make the stable sort leave equally costly rows in
  // their list order.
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

// Greedy: each round pairs the highest and lowest expected times, lends from one row and looks
// again. A round that does not end the loop either marks a process spent or lends at least one
// cell, so the loop must finish.
std::vector<SoilLoan> PlanSoilLoans(std::span<const SoilProcessCost> processes,
                                    const SoilLendingLimits& limits) {
  const int n = static_cast<int>(processes.size());
  std::vector<double> expected = LoopSeconds(processes);
  // The mean stays fixed for the whole planning, although every loan adds transfer time to both
  // sides. The max avoids a division by zero for an empty list.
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
      // The strict comparisons here and below leave ties to the lower rank. A spent process can no
      // longer lend but may still borrow.
      if (!spent[p] && (lender < 0 || expected[p] > expected[lender])) lender = p;
      if (expected[p] < expected[borrower]) borrower = p;
    }
    // Ends when all are spent, when the highest unspent process is also the lowest of all, or when
    // its excess is within the margin.
    if (lender < 0 || lender == borrower || expected[lender] - mean <= margin) break;

    LenderRows& own = rows[lender];
    const std::vector<SoilRowCost>& costs = processes[lender].rows;
    // Passes rows with no lendable cells left, including those that had none to begin with.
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
    // Comparing before converting matters: a quotient beyond the range of int must not reach the
    // cast.
    const int count = fit >= left ? left : static_cast<int>(std::floor(fit));
    // Not even one whole cell fits, so the lender is finished, its cheaper rows included.
    if (count <= 0) {
      spent[lender] = 1;
      continue;
    }
    // Starting at the count already lent keeps several loans from one row adjacent and without
    // overlap.
    loans.push_back({lender, borrower, costs[i].row, own.lent[i], count});
    own.lent[i] += count;
    expected[lender] -= count * (cell - transfer);
    expected[borrower] += count * (cell + transfer);
  }
  // One fixed order is needed because AddStep compares whole plans and Attribute matches borrowed
  // seconds to loans by their place in the plan.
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
    // Loans naming a rank outside the list are skipped before anything is indexed with it.
    if (loan.lender < 0 || loan.lender >= n || loan.borrower < 0 || loan.borrower >= n) continue;
    const SoilProcessCost& lender = processes[loan.lender];
    const std::vector<double> cell = CellSeconds(lender);
    for (std::size_t i = 0; i < lender.rows.size(); ++i) {
      // A loan holds the grid row number, so the row's position has to be searched for.
      if (lender.rows[i].row != loan.row) continue;
      expected[loan.lender] -= loan.count * (cell[i] - transfer);
      expected[loan.borrower] += loan.count * (cell[i] + transfer);
    }
  }
  return expected;
}

SoilLendingPlanner::SoilLendingPlanner(int processes, const SoilLendingSettings& settings)
    : processes_(std::max(processes, 1)), settings_(settings) {
  // At least 1 each: AddStep casts both to size_t, where a negative value would become a huge
  // count.
  settings_.warmup = std::max(settings_.warmup, 1);
  settings_.window = std::max(settings_.window, 1);
}

SoilLendingPlanner::Step SoilLendingPlanner::Attribute(
    std::span<const SoilStepMeasurement> step) const {
  if (static_cast<int>(step.size()) != processes_)
    throw std::invalid_argument("soil lending: measurements of " + std::to_string(step.size()) +
                                " processes, expected " + std::to_string(processes_));
  Step out(static_cast<std::size_t>(processes_));
  for (std::size_t p = 0; p < out.size(); ++p) {
    out[p].loop = Seconds(step[p].loop_seconds);
    for (const SoilRowCost& row : step[p].rows) {
      SoilRowCost& kept = out[p].rows[row.row];
      // A row listed twice adds up its seconds, while its cell counts come from the last listing.
      kept = {row.row, kept.seconds + Seconds(row.seconds), row.cells, row.lendable};
      out[p].home += Seconds(row.seconds);
    }
  }
  std::vector<std::size_t> borrowed(out.size(), 0);
  for (const SoilLoan& loan : plan_) ++borrowed[static_cast<std::size_t>(loan.borrower)];
  for (std::size_t p = 0; p < out.size(); ++p) {
    // The counts must agree before the loop below uses them up, or it would read past a borrower's
    // list.
    if (step[p].borrowed.size() != borrowed[p])
      throw std::invalid_argument("soil lending: process " + std::to_string(p) + " measured " +
                                  std::to_string(step[p].borrowed.size()) +
                                  " borrowed loans, the plan gives it " +
                                  std::to_string(borrowed[p]));
  }
  // A borrower's seconds of a loan belong to the lender's row.
  std::fill(borrowed.begin(), borrowed.end(), 0);
  for (const SoilLoan& loan : plan_) {
    const auto b = static_cast<std::size_t>(loan.borrower);
    // `borrowed` is now a read position for each borrower. If the plan holds 0 to 2 and then 1 to
    // 2, the first value of process 2 goes to process 0's row and the second to process 1's.
    const double seconds = Seconds(step[b].borrowed[borrowed[b]++]);
    out[b].borrowed += seconds;
    ProcessStep& lender = out[static_cast<std::size_t>(loan.lender)];
    lender.lent += seconds;
    SoilRowCost& row = lender.rows[loan.row];
    // The lookup may just have created the row, so its number is set here; its cell counts then
    // stay 0.
    row.row = loan.row;
    row.seconds += seconds;
  }
  return out;
}

std::vector<SoilProcessCost> SoilLendingPlanner::WindowCosts() const {
  std::vector<ProcessStep> sums(static_cast<std::size_t>(processes_));
  for (const Step& step : window_) {
    for (std::size_t p = 0; p < sums.size(); ++p) {
      sums[p].loop += step[p].loop;
      sums[p].home += step[p].home;
      sums[p].borrowed += step[p].borrowed;
      sums[p].lent += step[p].lent;
      for (const auto& [number, row] : step[p].rows) {
        SoilRowCost& sum = sums[p].rows[number];
        // Seconds add up over the window; the cell counts are those of the newest step that has
        // the row.
        sum = {number, sum.seconds + row.seconds, row.cells, row.lendable};
      }
    }
  }
  // Wall seconds a second of solving takes on each process (its threads
  // share the loop); a process that solved nothing takes the others' mean.
  std::vector<double> wall(sums.size(), -1.0);
  double known = 0.0;
  int counted = 0;
  for (std::size_t p = 0; p < sums.size(); ++p) {
    const double solved = sums[p].home + sums[p].borrowed;
    if (solved <= 0.0) continue;
    // A loop of 5 s that solved 16 s at home and 4 s borrowed gives 0.25 wall seconds for each
    // second solved.
    wall[p] = sums[p].loop / solved;
    known += wall[p];
    ++counted;
  }
  std::vector<SoilProcessCost> costs(sums.size());
  for (std::size_t p = 0; p < sums.size(); ++p) {
    const double ratio = wall[p] >= 0.0 ? wall[p] : counted > 0 ? known / counted : 0.0;
    // Lent seconds are converted at the lender's own ratio: with 0.25, 16 s at home and 8 s lent
    // make a load of 6 s. Borrowed seconds count in the ratio but not in the load.
    costs[p].loop_seconds = ratio * (sums[p].home + sums[p].lent);
    for (const auto& [number, row] : sums[p].rows) costs[p].rows.push_back(row);
  }
  return costs;
}

// What the slowest process of each step costs the processes on average:
// its loop seconds beyond the mean, over the mean soil seconds.
double SoilLendingPlanner::Imbalance() const {
  // Judged step by step because sums over the window could hide waiting: loops of 6 s and 2 s
  // followed by 2 s and 6 s have equal totals, yet give (2 + 2) / (4 + 4) = 0.5.
  double beyond = 0.0;
  double soil = 0.0;
  for (const Step& step : window_) {
    double slowest = 0.0;
    double sum = 0.0;
    for (const ProcessStep& process : step) {
      slowest = std::max(slowest, process.loop);
      sum += process.loop;
    }
    const double mean = sum / static_cast<double>(step.size());
    beyond += slowest - mean;
    soil += mean;
  }
  return soil > 0.0 ? beyond / soil : 0.0;
}

bool SoilLendingPlanner::AddStep(std::span<const SoilStepMeasurement> step) {
  // Attribute throws before the push, so a rejected step leaves the planner unchanged.
  window_.push_back(Attribute(step));
  if (!collecting_) {
    const auto window = static_cast<std::size_t>(settings_.window);
    while (window_.size() > window) window_.pop_front();
    if (window_.size() < window) return false;
    imbalance_ = Imbalance();
    if (imbalance_ <= settings_.threshold) return false;
    // The costs have moved: plan from the newest step on.
    window_.erase(window_.begin(), window_.end() - 1);
    // With a warm-up of 1 the step just kept is enough, and the plan is made in this same call.
    collecting_ = true;
  }
  if (window_.size() < static_cast<std::size_t>(settings_.warmup)) return false;
  // Within half the threshold, so that noise around the plan does not call
  // for the next one.
  std::vector<SoilLoan> plan =
      PlanSoilLoans(WindowCosts(), {0.5 * settings_.threshold, settings_.transfer_seconds});
  // Cleared even if the plan turns out the same, so judging starts over with a full new window.
  window_.clear();
  collecting_ = false;
  if (plan == plan_) return false;
  plan_ = std::move(plan);
  return true;
}

namespace {

// The encoders write their fields in the order the decoders read them, so a new field means
// changing both and the count.
constexpr int kLoanFields = 5;
constexpr int kRowFields = 4;

// `value` as an int when it is one exactly.
std::optional<int> WholeNumber(double value) {
  // Written as a negation so that NaN fails too. The range has to be checked before the cast,
  // which is undefined for values outside int.
  if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()))
    return std::nullopt;
  const int whole = static_cast<int>(value);
  if (whole != value) return std::nullopt;
  return whole;
}

}  // namespace

std::vector<int> EncodeSoilLoans(std::span<const SoilLoan> loans) {
  std::vector<int> values = {static_cast<int>(loans.size())};
  for (const SoilLoan& loan : loans)
    values.insert(values.end(), {loan.lender, loan.borrower, loan.row, loan.first, loan.count});
  return values;
}

std::optional<std::vector<SoilLoan>> DecodeSoilLoans(std::span<const int> values) {
  // Two loans need exactly 1 + 2 * 5 = 11 values; this equality keeps the reads below in range.
  if (values.empty() || values[0] < 0 ||
      values.size() != 1 + static_cast<std::size_t>(values[0]) * kLoanFields)
    return std::nullopt;
  std::vector<SoilLoan> loans;
  for (std::size_t i = 1; i < values.size(); i += kLoanFields) {
    const SoilLoan loan{values[i], values[i + 1], values[i + 2], values[i + 3], values[i + 4]};
    if (loan.lender < 0 || loan.borrower < 0 || loan.first < 0 || loan.count <= 0)
      return std::nullopt;
    loans.push_back(loan);
  }
  return loans;
}

std::vector<double> EncodeSoilStep(const SoilStepMeasurement& step) {
  std::vector<double> values = {step.loop_seconds, static_cast<double>(step.rows.size())};
  for (const SoilRowCost& row : step.rows) {
    values.insert(values.end(),
                  {static_cast<double>(row.row), row.seconds, static_cast<double>(row.cells),
                   static_cast<double>(row.lendable)});
  }
  values.push_back(static_cast<double>(step.borrowed.size()));
  values.insert(values.end(), step.borrowed.begin(), step.borrowed.end());
  return values;
}

std::optional<SoilStepMeasurement> DecodeSoilStep(std::span<const double> values) {
  // The count at `at`, when the values after it hold that many fields of `size`.
  const auto count = [&](std::size_t at, std::size_t size) -> std::optional<std::size_t> {
    if (at >= values.size()) return std::nullopt;
    const std::optional<int> n = WholeNumber(values[at]);
    // Dividing what remains avoids overflow from a large count: with 10 values and the count at
    // index 1, 8 / 4 allows at most two rows.
    if (!n || *n < 0 || static_cast<std::size_t>(*n) > (values.size() - at - 1) / size)
      return std::nullopt;
    return static_cast<std::size_t>(*n);
  };
  SoilStepMeasurement step;
  const std::optional<std::size_t> rows = count(1, kRowFields);
  if (!rows) return std::nullopt;
  // A valid count at index 1 implies that index 0 exists.
  step.loop_seconds = values[0];
  std::size_t at = 2;
  for (std::size_t r = 0; r < *rows; ++r, at += kRowFields) {
    const std::optional<int> row = WholeNumber(values[at]);
    const std::optional<int> cells = WholeNumber(values[at + 2]);
    const std::optional<int> lendable = WholeNumber(values[at + 3]);
    if (!row || !cells || !lendable) return std::nullopt;
    step.rows.push_back({*row, values[at + 1], *cells, *lendable});
  }
  const std::optional<std::size_t> borrowed = count(at, 1);
  // `at` now stands on the borrowed count, and the list must end exactly after those seconds.
  if (!borrowed || at + 1 + *borrowed != values.size()) return std::nullopt;
  step.borrowed.assign(values.begin() + static_cast<std::ptrdiff_t>(at + 1), values.end());
  return step;
}

}  // namespace torva

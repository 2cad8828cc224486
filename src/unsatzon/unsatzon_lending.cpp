// Soil cells lent between processes: a process lends the whole exchange
// record of some of its cells to another process (or to itself) for every
// sub-step; the borrower solves them in its ghost row, after the cells of its
// river-link chains, and sends them back before the sub-step's results are
// taken. A cell's solve reads and writes only its own record, so the results
// do not depend on who solves it: lending moves work, never water.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <string>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "grids/distribution_channel.h"
#include "grids/distribution_records.h"
#include "unsatzon/unsatzon.h"

namespace torva {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

// A lent cell's record travels led by its row and column.
constexpr std::size_t kCellHead = 2;

// The messages of the non-empty buffers, buffer i to or from process i.
std::vector<par::DoubleMessage> BufferMessages(std::vector<std::vector<double>>& buffers,
                                               const std::vector<std::size_t>& lengths) {
  std::vector<par::DoubleMessage> messages;
  for (std::size_t i = 0; i < buffers.size(); ++i)
    if (lengths[i] > 0)
      messages.push_back(
          {buffers[i].data(), static_cast<long long>(lengths[i]), static_cast<int>(i)});
  return messages;
}

}  // namespace

std::vector<int> unsatzonmodellklasse::LendableCells(int r) const {
  std::vector<int> columns;
  const UnsatzonSection& sec = section_values_;
  const std::vector<char>& chains = river_chains_.lending().chain_flags;
  const std::size_t stride = At(geometry().ncols + 1);
  const CellDomain::Row row = cells().row(r);
  for (int c = row.first; c <= row.last; ++c) {
    if (!row.Computed(c)) continue;
    if (!chains.empty() && chains[At(r) * stride + At(c)] != 0) continue;
    if (r == sec.control_row && c == sec.control_col) continue;
    // A cell wholly under a glacier takes its temperatures from a neighbour.
    if (links_.glacier != nullptr && (*links_.glacier)[r][c] >= 1.0) continue;
    // With re-infiltration along the links a river cell draws on its
    // subbasin's channel record, which only its chain may do.
    if (sec.reinfiltration > 1 && rivers_.links != nullptr && (*rivers_.links)[r][c] > 0.0)
      continue;
    columns.push_back(c);
  }
  return columns;
}

void unsatzonmodellklasse::PlanColumnLoans() {
  if (IsActive() == 0) return;
  ColumnLending& m = river_chains_.lending();
  ++m.step;
  if (!m.schedule_read) {
    m.schedule_read = true;
    m.chain_flags = river_chains_.exchange().solved_in_ghost_row;
    if (const char* text = std::getenv("TORVA_SOIL_LEND"); text != nullptr) {
      m.schedule = ParseSoilLendingSchedule(text);
      if (!m.schedule)
        Fatal(*diag_, kCodeUsage,
              std::string("TORVA_SOIL_LEND=\"") + text +
                  "\" is no lending schedule: expected \"off\" or entries "
                  "\"<step>:<lender>><borrower>:<row>[-<row>],...\" separated by ';', "
                  "steps rising from 1");
      for (const SoilLendingEntry& entry : m.schedule->entries)
        for (const ScheduledLoan& loan : entry.loans)
          if (std::max(loan.lender, loan.borrower) >= par::Size())
            Fatal(*diag_, kCodeUsage,
                  std::string("TORVA_SOIL_LEND=\"") + text + "\" names process " +
                      std::to_string(std::max(loan.lender, loan.borrower)) + " of a run of " +
                      std::to_string(par::Size()));
    }
  }
  // Dump files name the cells they dump, and the record carries no tracers.
  const bool allowed = !dump_.options.dump_mode && tracer_count() == 0;
  std::vector<SoilLoan> loans;
  bool on = false;
  if (m.schedule) {
    const SoilLendingEntry* entry =
        allowed && !m.schedule->off ? EntryInForce(*m.schedule, m.step) : nullptr;
    if (entry != nullptr) {
      const GridGeometry& g = geometry();
      for (const ScheduledLoan& s : entry->loans) {
        if (s.lender != rank()) continue;
        for (int r = std::max(s.first_row, g.first_row); r <= std::min(s.last_row, g.last_row); ++r)
          loans.push_back({s.lender, s.borrower, r, 0, INT_MAX});
      }
      on = !entry->loans.empty();
    }
  } else if (allowed && par::Size() > 1) {
    PlanFromMeasuredTimes();
    loans = m.plan;
    on = !loans.empty();
  }
  if (!on && !m.on) return;
  m.on = on;
  ResolveColumnLoans(std::move(loans));
}

// What this process measured in the step that ended: its loop, the cells its
// own rows solved at home, and the cells it borrowed by the loan they came
// under.
SoilStepMeasurement unsatzonmodellklasse::StepMeasurement() const {
  const ColumnLending& m = river_chains_.lending();
  const GridGeometry& g = geometry();
  SoilStepMeasurement step;
  step.loop_seconds = m.loop_seconds;
  for (int r = g.first_row; r <= g.last_row; ++r) {
    const CellDomain::Row row = cells().row(r);
    int computed = 0;
    for (int c = row.first; c <= row.last; ++c) computed += row.Computed(c) ? 1 : 0;
    const std::size_t i = At(r - g.first_row);
    step.rows.push_back({r, i < m.row_seconds.size() ? m.row_seconds[i] : 0.0, computed,
                         static_cast<int>(LendableCells(r).size())});
  }
  // The borrowed cells, lender by lender in their loans' order: each cell
  // counts for the first loan of its lender and row with cells left.
  std::vector<int> mine;
  for (std::size_t i = 0; i < m.plan.size(); ++i)
    if (m.plan[i].borrower == rank()) mine.push_back(static_cast<int>(i));
  step.borrowed.assign(mine.size(), 0.0);
  std::vector<int> left(mine.size());
  for (std::size_t j = 0; j < mine.size(); ++j) left[j] = m.plan[At(mine[j])].count;
  int k = 0;
  for (std::size_t l = 0; l < m.borrowed.size(); ++l) {
    for (int i = 0; i < m.borrowed[l]; ++i, ++k) {
      const int row = m.origin[At(k)].row;
      for (std::size_t j = 0; j < mine.size(); ++j) {
        const SoilLoan& loan = m.plan[At(mine[j])];
        if (loan.lender != static_cast<int>(l) || loan.row != row || left[j] == 0) continue;
        --left[j];
        if (At(k) < m.ghost_seconds.size()) step.borrowed[j] += m.ghost_seconds[At(k)];
        break;
      }
    }
  }
  return step;
}

// Every process's measurements of the step that ended go to process 0, whose
// planner may make a new plan; the plan in force comes back to every process
// (collective).
void unsatzonmodellklasse::PlanFromMeasuredTimes() {
  ColumnLending& m = river_chains_.lending();
  const int size = par::Size();
  if (!m.measuring) {
    // The first step is measured before anything is planned.
    m.measuring = true;
    LendingRecord();
    m.row_seconds.assign(At(geometry().last_row - geometry().first_row + 1), 0.0);
    return;
  }
  const std::vector<std::vector<double>> all =
      par::GatherDoublesToRoot(*diag_, EncodeSoilStep(StepMeasurement()));
  int changed = 0;
  std::vector<int> plan;
  if (rank() == 0) {
    std::vector<SoilStepMeasurement> steps;
    for (const std::vector<double>& values : all) {
      std::optional<SoilStepMeasurement> step = DecodeSoilStep(values);
      if (!step)
        Fatal(*diag_, kCodeUnexpected, "internal error: a soil step measurement cannot be read");
      steps.push_back(std::move(*step));
    }
    if (!m.planner) {
      // One cell's record there and back in each sub-step, at about 2 GB/s,
      // over the steps a plan is made from.
      SoilLendingSettings settings;
      settings.transfer_seconds =
          2.0 * 8.0 * static_cast<double>(m.record) * GetSubSteps() * settings.warmup / 2.0e9;
      m.planner.emplace(size, settings);
    }
    try {
      changed = m.planner->AddStep(steps) ? 1 : 0;
    } catch (const std::invalid_argument& error) {
      Fatal(*diag_, kCodeUnexpected,
            std::string("internal error: soil step measurements: ") + error.what());
    }
    if (changed != 0) plan = EncodeSoilLoans(m.planner->plan());
  }
  int length = changed != 0 ? static_cast<int>(plan.size()) : -1;
  par::Broadcast(&length, 1, 0);
  if (length >= 0) {
    plan.resize(At(length));
    par::Broadcast(*diag_, std::span<int>(plan));
    std::optional<std::vector<SoilLoan>> loans = DecodeSoilLoans(plan);
    if (!loans)
      Fatal(*diag_, kCodeUnexpected, "internal error: a soil lending plan cannot be read");
    m.plan = std::move(*loans);
  }
  m.loop_seconds = 0.0;
  std::fill(m.row_seconds.begin(), m.row_seconds.end(), 0.0);
}

// The doubles of a lent cell's record, collected at the first call
// (collective: every process must pack the same arrays).
long long unsatzonmodellklasse::LendingRecord() {
  ColumnLending& m = river_chains_.lending();
  if (m.record > 0) return m.record;
  m.record = river_chains_.exchange().record > 0 ? river_chains_.exchange().record
                                                 : CollectExchangeRecord();
  const int record = static_cast<int>(m.record);
  if (par::ReduceMaxInt(record) != record || par::ReduceMaxInt(-record) != -record)
    Fatal(*diag_, kCodeUnexpected,
          "internal error: the processes' soil cell records differ in length (" +
              std::to_string(record) + " doubles here)");
  return m.record;
}

// The cells each loan of this process names, the counts every process
// borrows (collective while lending is on), the ghost row and the buffers.
void unsatzonmodellklasse::ResolveColumnLoans(std::vector<SoilLoan> loans) {
  ColumnLending& m = river_chains_.lending();
  ReinfiltrationExchange& x = river_chains_.exchange();
  const GridGeometry& g = geometry();
  const int size = par::Size();
  LendingRecord();

  std::vector<char> flags = m.chain_flags;
  if (flags.empty()) flags.assign(At(g.nrows + 1) * At(g.ncols + 1), 0);
  m.lent.assign(At(size), {});
  for (const SoilLoan& loan : loans) {
    if (loan.lender != rank() || loan.borrower < 0 || loan.borrower >= size) continue;
    const std::vector<int> columns = LendableCells(loan.row);
    const long long end = std::min<long long>(static_cast<long long>(loan.first) + loan.count,
                                              static_cast<long long>(columns.size()));
    for (long long i = std::max(loan.first, 0); i < end; ++i) {
      const int c = columns[static_cast<std::size_t>(i)];
      char& flag = flags[At(loan.row) * At(g.ncols + 1) + At(c)];
      if (flag != 0) continue;  // lent already by an earlier loan
      flag = 1;
      m.lent[At(loan.borrower)].push_back({loan.row, c});
    }
  }

  // Who borrows how much from whom: row = lender, column = borrower.
  std::vector<long long> counts(At(size) * At(size), 0);
  if (m.on) {
    for (int b = 0; b < size; ++b)
      counts[At(rank()) * At(size) + At(b)] = static_cast<long long>(m.lent[At(b)].size());
    par::AllReduceSum(*diag_, counts);
  }
  m.borrowed.assign(At(size), 0);
  m.borrowed_total = 0;
  for (int l = 0; l < size; ++l) {
    m.borrowed[At(l)] = static_cast<int>(counts[At(l) * At(size) + At(rank())]);
    m.borrowed_total += m.borrowed[At(l)];
  }
  m.origin.assign(At(m.borrowed_total), {});
  m.ghost_seconds.assign(At(m.borrowed_total), 0.0);

  const std::size_t record = At(static_cast<int>(m.record));
  // Filled whole before each message; kept from step to step.
  m.send.resize(At(size));
  m.receive.resize(At(size));
  for (int p = 0; p < size; ++p) {
    m.send[At(p)].resize(m.lent[At(p)].size() * (kCellHead + record));
    m.receive[At(p)].resize(At(m.borrowed[At(p)]) * (kCellHead + record));
  }
  const bool any_lent =
      std::any_of(m.lent.begin(), m.lent.end(), [](const auto& l) { return !l.empty(); });
  if (any_lent)
    x.solved_in_ghost_row = std::move(flags);
  else
    x.solved_in_ghost_row = m.chain_flags;
  std::string note;
  for (int p = 0; p < size; ++p)
    if (!m.lent[At(p)].empty())
      note += " " + std::to_string(m.lent[At(p)].size()) + " to process " + std::to_string(p) + ";";
  for (int p = 0; p < size; ++p)
    if (m.borrowed[At(p)] > 0)
      note += " " + std::to_string(m.borrowed[At(p)]) + " from process " + std::to_string(p) + ";";
  if (note != m.note)
    *diag_ << "soil cells lent from step " << m.step << ":" << (note.empty() ? " none" : note)
           << "[end-entry]";
  m.note = std::move(note);
  if (x.chains + m.borrowed_total != x.count) {
    const int chains = x.chains;
    SizeGhostRow(chains + m.borrowed_total);
    x.chains = chains;
  }
}

void unsatzonmodellklasse::LendColumnsBefore() {
  ColumnLending& m = river_chains_.lending();
  if (!m.on) return;
  const ReinfiltrationExchange& x = river_chains_.exchange();
  const std::size_t size = m.lent.size();
  std::vector<std::size_t> sent(size, 0), received(size, 0);
  for (std::size_t b = 0; b < size; ++b) {
    double* buffer = m.send[b].data();
    std::size_t position = 0;
    for (const LentCell& cell : m.lent[b]) {
      buffer[position++] = cell.row;
      buffer[position++] = cell.col;
      position = PackExchangeCells(cell.row, cell.col, buffer, position);
    }
    sent[b] = position;
    received[b] = m.receive[b].size();
  }
  par::ExchangeMessages(*diag_, BufferMessages(m.send, sent), BufferMessages(m.receive, received));
  int k = x.chains;
  for (std::size_t l = 0; l < size; ++l) {
    const double* buffer = m.receive[l].data();
    std::size_t position = 0;
    for (int i = 0; i < m.borrowed[l]; ++i, ++k) {
      m.origin[At(k - x.chains)] = {static_cast<int>(buffer[position]),
                                    static_cast<int>(buffer[position + 1])};
      position = UnpackExchangeCells(0, k, buffer, position + kCellHead);
    }
  }
  MapGhostRow();
}

void unsatzonmodellklasse::LendColumnsAfter() {
  ColumnLending& m = river_chains_.lending();
  if (!m.on) return;
  const ReinfiltrationExchange& x = river_chains_.exchange();
  const std::size_t size = m.lent.size();
  const std::size_t record = At(static_cast<int>(m.record));
  std::vector<std::size_t> back(size, 0), returned(size, 0);
  int k = x.chains;
  for (std::size_t l = 0; l < size; ++l) {
    std::size_t position = 0;
    for (int i = 0; i < m.borrowed[l]; ++i)
      position = PackExchangeCells(0, k++, m.receive[l].data(), position);
    back[l] = position;
    returned[l] = m.lent[l].size() * record;
  }
  par::ExchangeMessages(*diag_, BufferMessages(m.receive, back), BufferMessages(m.send, returned));
  for (std::size_t b = 0; b < size; ++b) {
    std::size_t position = 0;
    for (const LentCell& cell : m.lent[b])
      position = UnpackExchangeCells(cell.row, cell.col, m.send[b].data(), position);
  }
  UnmapGhostRow();
}

}  // namespace torva

// Soil cells lent between processes: a process lends the whole exchange
// record of some of its cells to another process (or to itself) for every
// sub-step; the borrower solves them in its ghost row, after the cells of its
// river-link chains, and sends them back before the sub-step's results are
// taken. A cell's solve reads and writes only its own record, so the results
// do not depend on who solves it: lending moves work, never water.
#include <algorithm>
#include <climits>
#include <cstdlib>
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
  const std::vector<char>& chains = lending_.chain_flags;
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
  ColumnLending& m = lending_;
  ++m.step;
  if (!m.schedule_read) {
    m.schedule_read = true;
    if (const char* text = std::getenv("TORVA_SOIL_LEND"); text != nullptr) {
      m.schedule = ParseSoilLendingSchedule(text);
      if (!m.schedule)
        Fatal(*diag_, kCodeUsage,
              std::string("TORVA_SOIL_LEND=\"") + text +
                  "\" is no lending schedule: expected \"off\" or entries "
                  "\"<step>:<lender>><borrower>:<row>[-<row>],...\" separated by ';', "
                  "steps rising from 1");
    }
  }
  // Dump files name the cells they dump, and the record carries no tracers.
  const bool allowed = m.schedule && !m.schedule->off && !dump_.options.dump_mode &&
                       tracer_count() == 0;
  const SoilLendingEntry* entry = allowed ? EntryInForce(*m.schedule, m.step) : nullptr;
  std::vector<SoilLoan> loans;
  if (entry != nullptr) {
    const GridGeometry& g = geometry();
    for (const ScheduledLoan& s : entry->loans) {
      if (s.lender != rank()) continue;
      for (int r = std::max(s.first_row, g.first_row); r <= std::min(s.last_row, g.last_row); ++r)
        loans.push_back({s.lender, s.borrower, r, 0, INT_MAX});
    }
  }
  const bool on = entry != nullptr && !entry->loans.empty();
  if (!on && !m.on) return;
  m.on = on;
  ResolveColumnLoans(std::move(loans));
}

// The cells each loan of this process names, the counts every process
// borrows (collective while lending is on), the ghost row and the buffers.
void unsatzonmodellklasse::ResolveColumnLoans(std::vector<SoilLoan> loans) {
  ColumnLending& m = lending_;
  ReinfiltrationExchange& x = exchange_;
  const GridGeometry& g = geometry();
  const int size = par::Size();
  if (!m.chain_flags_taken) {
    m.chain_flags_taken = true;
    m.chain_flags = x.solved_in_ghost_row;
  }
  if (m.record == 0) {
    m.record = x.record > 0 ? x.record : CollectExchangeRecord();
    // Every process packs the same arrays, or the records would not match.
    const int record = static_cast<int>(m.record);
    if (par::ReduceMaxInt(record) != record || par::ReduceMaxInt(-record) != -record)
      Fatal(*diag_, kCodeUnexpected,
            "internal error: the processes' soil cell records differ in length (" +
                std::to_string(record) + " doubles here)");
  }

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

  const std::size_t record = At(static_cast<int>(m.record));
  m.send.assign(At(size), {});
  m.receive.assign(At(size), {});
  for (int p = 0; p < size; ++p) {
    m.send[At(p)].assign(m.lent[At(p)].size() * (kCellHead + record), 0.0);
    m.receive[At(p)].assign(At(m.borrowed[At(p)]) * (kCellHead + record), 0.0);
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
      note +=
          " " + std::to_string(m.borrowed[At(p)]) + " from process " + std::to_string(p) + ";";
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
  ColumnLending& m = lending_;
  if (!m.on) return;
  const ReinfiltrationExchange& x = exchange_;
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
  ColumnLending& m = lending_;
  if (!m.on) return;
  const ReinfiltrationExchange& x = exchange_;
  const std::size_t size = m.lent.size();
  const std::size_t record = At(static_cast<int>(m.record));
  std::vector<std::size_t> back(size, 0), returned(size, 0);
  int k = x.chains;
  for (std::size_t l = 0; l < size; ++l) {
    std::size_t position = 0;
    for (int i = 0; i < m.borrowed[l]; ++i) position = PackExchangeCells(0, k++, m.receive[l].data(), position);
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

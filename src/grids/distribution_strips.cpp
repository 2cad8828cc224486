/*
 * Moves grid and stack cells between process 0 and the workers, and between neighbouring
 * processes. For scatter and gather, each side derives its list of strips from its own strip table
 * through PlanStrips, RequireRows or CheckOwnerRows confirms that the needed rows are present, and
 * MoveStrips sends or receives one message per strip. No plan is exchanged, so the two sides fit
 * together only if their tables describe the same runs in the same order. The halo exchange uses
 * the ready-made send and receive lists instead, posts all messages without blocking and waits for
 * them together.
 */
#include "grids/distribution_strips.h"

#include <algorithm>
#include <climits>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "core/memory_handling.h"
#include "grids/cell_domain.h"
#include "grids/distribution.h"
#include "grids/distribution_comm.h"
#include "grids/grid_writer.h"

namespace torva {

namespace {

// A table value read by truncation; values outside the int range (and NaN)
// become INT_MIN, which no check accepts.
int Truncated(double value) {
  // The negated test also catches NaN, for which every comparison is false. The upper limit is
  // INT_MAX + 1 because a fraction above INT_MAX still truncates into range. So 2.9 gives 2 and
  // -0.5 gives 0.
  if (!(value > static_cast<double>(INT_MIN) && value < static_cast<double>(INT_MAX) + 1.0))
    return INT_MIN;
  return static_cast<int>(value);
}

[[noreturn]] void Overfull(DiagStream& diag, int row, StripReport report) {
  Fatal(diag, kCodePartition,
        report == StripReport::kGrid
            ? "MPI-Regions: to much strips to be stored in a grid row in row " + std::to_string(row)
            : "MPI-Regions: to much strips to be stored in a grid row (in row " +
                  std::to_string(row) + ")");
}

// The pair after the one at `pos` must end within the row.
void CheckNextPair(DiagStream& diag, const StripLayout& layout, int row, int pos,
                   StripReport report) {
  // The next pair occupies columns pos + 2 and pos + 3. With 6 columns the strips at positions 1
  // and 3 pass, while one at 5 fails (8 > 6). A row therefore always needs room for the pair that
  // ends it, here two strips plus the end pair.
  if (pos + 3 > layout.ncols) Overfull(diag, row, report);
}

void CheckStrip(DiagStream& diag, const StripLayout& layout, int row, int first, int length) {
  // The length is compared with the columns that remain rather than added to `first`, so huge
  // values cannot overflow. With 10 columns a strip from column 8 may have up to 3 cells. The test
  // of `first` against ncols must precede this subtraction.
  if (first >= 1 && length >= 1 && first <= layout.ncols && length <= layout.ncols - first + 1)
    return;
  Fatal(diag, kCodePartition,
        "MPI-Regions: strip of " + std::to_string(length) + " cells from column " +
            std::to_string(first) + " in row " + std::to_string(row) +
            " lies outside columns 1 to " + std::to_string(layout.ncols));
}

// Returns the row indexed by column number, so its first pair is at [1] and [2]. Checking the last
// column here lets the planners read up to ncols.
const double* TableRow(DiagStream& diag, const StripLayout& layout, int row) {
  if (!layout.strips->HasRow(row) || layout.strips->last_col() < layout.ncols)
    Fatal(diag, kCodePartition,
          "MPI-Helper: the strip table holds no row " + std::to_string(row) + " of " +
              std::to_string(layout.ncols) + " columns on this process");
  return (*layout.strips)[row];
}

// The table on process 0 gives no start columns; they follow from adding up the lengths. From
// first column 4, the pairs (2, 3), (0, 2), (1, 5) and a pair of length 0 plan columns 4 to 6 for
// process 2 and columns 9 to 13 for process 1. Columns 7 and 8 belong to process 0 and need no
// message.
void PlanRootRow(DiagStream& diag, const StripLayout& layout, int row, int first_col, int size,
                 StripReport report, std::vector<HaloItem>& plan) {
  const double* t = TableRow(diag, layout, row);
  // A row with fewer than two columns cannot hold even one pair, so this must come before the
  // first read.
  if (layout.ncols < 2) Overfull(diag, row, report);
  int col = first_col;
  for (int pos = 1;; pos += 2) {
    const int owner = Truncated(t[pos]);
    const int length = Truncated(t[pos + 1]);
    if (length < 1) return;
    CheckStrip(diag, layout, row, col, length);
    if (owner > 0) {
      if (owner >= size)
        Fatal(diag, kCodePartition,
              "MPI-Regions: owner " + std::to_string(owner) + " in row " + std::to_string(row) +
                  ", column " + std::to_string(col) + " is not one of the " + std::to_string(size) +
                  " processes");
      plan.push_back({row, col, length, owner});
    }
    // The column advances for runs that were not planned as well, otherwise every later strip of
    // the row would start too far left.
    col += length;
    CheckNextPair(diag, layout, row, pos, report);
  }
}

// A worker's table names the start column of each run, so gaps between runs need no entries. Pairs
// (4, 3) and (9, 5) followed by a first column of 0 give two strips with partner 0. Unlike on
// process 0, a length below 1 does not end the row but is fatal in CheckStrip.
void PlanWorkerRow(DiagStream& diag, const StripLayout& layout, int row, StripReport report,
                   std::vector<HaloItem>& plan) {
  const double* t = TableRow(diag, layout, row);
  if (layout.ncols < 2) Overfull(diag, row, report);
  for (int pos = 1;; pos += 2) {
    const int first = Truncated(t[pos]);
    const int length = Truncated(t[pos + 1]);
    if (first < 1) return;
    CheckStrip(diag, layout, row, first, length);
    plan.push_back({row, first, length, 0});
    CheckNextPair(diag, layout, row, pos, report);
  }
}

// Every planned strip must lie in a row that the matrix holds.
template <typename M>
void RequireRows(DiagStream& diag, const std::vector<HaloItem>& items, const M& m,
                 const StripLayout& layout) {
  // Callers run this before moving anything, so a missing row stops the process before it has sent
  // or received a strip.
  for (const HaloItem& s : items)
    if (!m.HasRow(s.row) || m.last_col() < layout.ncols)
      Fatal(diag, kCodePartition,
            "MPI-Regions: row " + std::to_string(s.row) + " of the exchanged grid is not held" +
                " on process " + std::to_string(par::Rank()));
}

// Scatter (process 0 sends, workers receive) or gather (the reverse) of the
// planned strips; `start(row, col)` is the first double of a cell and every
// cell carries `per_cell` doubles.
template <typename Start>
void MoveStrips(DiagStream& diag, const std::vector<HaloItem>& plan, bool scatter, int per_cell,
                Start start) {
  const bool root = par::Rank() == 0;
  for (const HaloItem& s : plan) {
    // A strip is sent straight from the matrix or received straight into it, so the cells of a row
    // must be adjacent in memory. A strip of 3 cells with levels 0 to 4 is one message of 15
    // doubles.
    double* p = start(s.row, s.first_col);
    const long long n = static_cast<long long>(s.count) * per_cell;
    const int partner = root ? s.partner : 0;
    // Process 0 sends when scattering and a worker sends when gathering; the two other
    // combinations receive. The tag is the row, so several strips of one row between the same two
    // processes are told apart only by their order, left to right on both sides.
    if (scatter == root)
      par::SendDoubles(diag, p, n, partner, s.row);
    else
      par::ReceiveDoubles(diag, p, n, partner, s.row);
  }
}

std::vector<HaloItem> Plan(DiagStream& diag, const StripLayout& layout, StripReport report) {
  return PlanStrips(diag, layout, par::Rank(), par::Size(), report);
}

// The gather copies call this first because OwnCellsOf owns nothing in a row the owner grid lacks.
// Without the check, process 0's cells in such a row would silently become no-data.
void CheckOwnerRows(DiagStream& diag, const StripLayout& layout) {
  for (int r = 1; r <= layout.nrows; ++r)
    if (!layout.owners->HasRow(r) || layout.owners->last_col() < layout.ncols)
      Fatal(diag, kCodePartition,
            "MPI-Regions: process 0 holds no row " + std::to_string(r) + " of the owner grid");
}

}  // namespace

// Rank and size are parameters, so nothing here depends on the running process. Rows are visited
// upwards and runs from left to right on either side, which gives process 0 and each worker the
// same message order.
std::vector<HaloItem> PlanStrips(DiagStream& diag, const StripLayout& layout, int rank, int size,
                                 StripReport report) {
  std::vector<HaloItem> plan;
  if (layout.strips == nullptr || layout.columns == nullptr) return plan;
  if (rank == 0) {
    const auto& columns = *layout.columns;
    // The ranges are indexed by row number from 1, with an entry for row 0, so nrows + 1 entries
    // are needed.
    if (columns.size() <= static_cast<std::size_t>(std::max(layout.nrows, 0)))
      Fatal(diag, kCodePartition,
            "MPI-Regions: the column ranges cover " + std::to_string(columns.size()) +
                " rows, expected " + std::to_string(layout.nrows + 1));
    for (int r = 1; r <= layout.nrows; ++r) {
      // A first column below 1 marks a row without a valid range, whose table row is not read at
      // all.
      const int first = columns[static_cast<std::size_t>(r)].first;
      if (first >= 1) PlanRootRow(diag, layout, r, first, size, report, plan);
    }
  } else {
    // Only own rows are planned, not the halo rows. The default layout, with rows 1 to 0, yields
    // an empty plan.
    const int first = std::max(layout.first_row, 1);
    const int last = std::min(layout.last_row, layout.nrows);
    for (int r = first; r <= last; ++r) PlanWorkerRow(diag, layout, r, report, plan);
  }
  return plan;
}

void CheckHaloPartner(DiagStream& diag, const HaloItem& item, int rank, int size) {
  if (item.partner >= 0 && item.partner < size && item.partner != rank) return;
  Fatal(diag, kCodePartition,
        "MPI-Halo: partner " + std::to_string(item.partner) + " of the halo cells in row " +
            std::to_string(item.row) + " is not another of the " + std::to_string(size) +
            " processes");
}

// Only the owner grid is handed to the domain; the other members of CellGrids keep their defaults.
CellDomain OwnCellsOf(const StripLayout& layout, int rank) {
  GridGeometry g;
  g.nrows = layout.nrows;
  g.ncols = layout.ncols;
  g.nodata = layout.nodata;
  g.first_row = layout.first_row;
  g.last_row = layout.last_row;
  CellGrids grids;
  grids.owners = layout.owners;
  return CellDomain(g, rank, grids);
}

// All processes must arrive at the same answer: one that returns early would leave its partners
// waiting for messages.
bool IsDistributed(const StripLayout& layout) {
  return par::IsParallelBuild() && par::Size() > 1 && layout.owners != nullptr &&
         layout.strips != nullptr && layout.columns != nullptr;
}

namespace par {

void ScatterGrid(DiagStream& diag, const StripLayout& layout, Matrix2& grid) {
  if (!IsDistributed(layout)) return;
  const std::vector<HaloItem> plan = Plan(diag, layout, StripReport::kGrid);
  RequireRows(diag, plan, grid, layout);
  // The callback gives the address of a single cell, and with one double per cell the strip
  // continues along the row.
  MoveStrips(diag, plan, true, 1, [&](int r, int c) { return &grid[r][c]; });
}

void GatherGrid(DiagStream& diag, const StripLayout& layout, Matrix2& grid) {
  if (!IsDistributed(layout)) return;
  const std::vector<HaloItem> plan = Plan(diag, layout, StripReport::kGrid);
  RequireRows(diag, plan, grid, layout);
  MoveStrips(diag, plan, false, 1, [&](int r, int c) { return &grid[r][c]; });
}

Matrix2 GatherGridCopy(DiagStream& diag, const StripLayout& layout, const Matrix2& grid) {
  if (!IsDistributed(layout)) return Matrix2();
  const std::vector<HaloItem> plan = Plan(diag, layout, StripReport::kGrid);
  if (Rank() != 0) {
    RequireRows(diag, plan, grid, layout);
    // The cast only satisfies the pointer type of MoveStrips. A worker in a gather always takes
    // the sending branch, so the caller's grid is read and not changed.
    MoveStrips(diag, plan, false, 1,
               [&](int r, int c) { return const_cast<double*>(&grid[r][c]); });
    return Matrix2();
  }
  CheckOwnerRows(diag, layout);
  memory_handling memory(diag);
  Matrix2 copy = memory.matrix(1, layout.nrows, 1, layout.ncols, layout.nrows);
  const CellDomain root = OwnCellsOf(layout, 0);
  // The copy is filled completely before any strip arrives, so cells that no worker sends keep
  // process 0's value or no-data. HasRow and the column test come before the read, because the
  // source need not cover the whole grid.
  for (int r = 1; r <= layout.nrows; ++r)
    for (int c = 1; c <= layout.ncols; ++c)
      copy[r][c] =
          root.Owned(r, c) && grid.HasRow(r) && c <= grid.last_col() ? grid[r][c] : layout.nodata;
  // This has to follow the fill, which would otherwise overwrite the received strips with no-data.
  MoveStrips(diag, plan, false, 1, [&](int r, int c) { return &copy[r][c]; });
  return copy;
}

void ScatterStack(DiagStream& diag, const StripLayout& layout, Matrix3& stack) {
  if (!IsDistributed(layout)) return;
  const std::vector<HaloItem> plan = Plan(diag, layout, StripReport::kGrid);
  RequireRows(diag, plan, stack, layout);
  // `stack[r][c]` is already a pointer to level 0 of the cell. Levels 0 to L make L + 1 doubles
  // per cell, so sender and receiver need the same number of levels for their message lengths to
  // match.
  MoveStrips(diag, plan, true, stack.levels() + 1, [&](int r, int c) { return stack[r][c]; });
}

void GatherStack(DiagStream& diag, const StripLayout& layout, Matrix3& stack) {
  if (!IsDistributed(layout)) return;
  const std::vector<HaloItem> plan = Plan(diag, layout, StripReport::kStackGather);
  RequireRows(diag, plan, stack, layout);
  MoveStrips(diag, plan, false, stack.levels() + 1, [&](int r, int c) { return stack[r][c]; });
}

Matrix3 GatherStackCopy(DiagStream& diag, const StripLayout& layout, const Matrix3& stack) {
  if (!IsDistributed(layout)) return Matrix3();
  const std::vector<HaloItem> plan = Plan(diag, layout, StripReport::kStackGather);
  const int levels = stack.levels();
  if (Rank() != 0) {
    RequireRows(diag, plan, stack, layout);
    // As in GatherGridCopy, the cast is for sending only.
    MoveStrips(diag, plan, false, levels + 1,
               [&](int r, int c) { return const_cast<double*>(stack[r][c]); });
    return Matrix3();
  }
  CheckOwnerRows(diag, layout);
  memory_handling memory(diag);
  Matrix3 copy = memory.matrix_3d(1, layout.nrows, 1, layout.ncols, levels, layout.nrows);
  const CellDomain root = OwnCellsOf(layout, 0);
  for (int r = 1; r <= layout.nrows; ++r)
    for (int c = 1; c <= layout.ncols; ++c) {
      // Ownership is settled once per cell, so all its levels come either from process 0's stack
      // or from no-data.
      const bool own = root.Owned(r, c) && stack.HasRow(r) && c <= stack.last_col();
      for (int l = 0; l <= levels; ++l) copy[r][c][l] = own ? stack[r][c][l] : layout.nodata;
    }
  MoveStrips(diag, plan, false, levels + 1, [&](int r, int c) { return copy[r][c]; });
  return copy;
}

namespace {

// Halo items must lie in rows the matrix holds, within the columns, and name
// another process.
template <typename M>
void CheckHaloItems(DiagStream& diag, const StripLayout& layout, const std::vector<HaloItem>& items,
                    const M& m) {
  // Strip and partner are checked item by item, then the rows. Both halo lists pass through here
  // before the first message is posted.
  for (const HaloItem& h : items) {
    CheckStrip(diag, layout, h.row, h.first_col, h.count);
    CheckHaloPartner(diag, h, Rank(), Size());
  }
  RequireRows(diag, items, m, layout);
}

// The halo exchange depends on the two lists alone; the owner grid and strip table that
// IsDistributed asks for are not needed.
bool HasHalo(const StripLayout& layout) {
  return IsParallelBuild() && Size() > 1 && layout.halo_send != nullptr &&
         layout.halo_receive != nullptr;
}

// Posts the receives and sends of the halo items (in the given order), then
// waits for all of them.
template <typename Start>
void ExchangeHalo(DiagStream& diag, const StripLayout& layout, bool sends_first, int per_cell,
                  bool tag_by_row, Start start) {
#ifdef TORVA_MPI
  // Nothing is buffered here: MPI reads and writes the matrix directly, so its cells must stay
  // untouched until MPI_Waitall returns. Non-blocking calls also let two neighbours send to each
  // other without either waiting for the other to receive.
  const std::vector<HaloItem>& sends = *layout.halo_send;
  const std::vector<HaloItem>& receives = *layout.halo_receive;
  std::vector<MPI_Request> requests;
  requests.reserve(sends.size() + receives.size());
  auto post = [&](const std::vector<HaloItem>& items, bool send) {
    for (const HaloItem& h : items) {
      const int code = send ? kCodeWriteError : kCodeReadError;
      const int n = MpiCount(diag, static_cast<long long>(h.count) * per_cell, code);
      // With tag 0, messages between two processes are matched purely by posting order, so the
      // send list for a partner must run in the same order as that partner's receive list. With
      // row tags this matters only among items of the same row.
      const int tag = tag_by_row ? h.row : 0;
      MPI_Request request;
      const int result = send ? MPI_Isend(start(h.row, h.first_col), n, MPI_DOUBLE, h.partner, tag,
                                          ExchangeComm(), &request)
                              : MPI_Irecv(start(h.row, h.first_col), n, MPI_DOUBLE, h.partner, tag,
                                          ExchangeComm(), &request);
      if (result != MPI_SUCCESS)
        FailMpi(diag, result, code,
                std::string(send ? "send" : "receive") + " of the halo cells in row " +
                    std::to_string(h.row) + (send ? " to" : " from") + " process " +
                    std::to_string(h.partner));
      requests.push_back(request);
    }
  };
  // With `sends_first` false this posts all receives and then all sends; with true, the reverse.
  // Both lists are posted either way.
  post(sends_first ? sends : receives, sends_first);
  post(sends_first ? receives : sends, !sends_first);
  // One wait covers sends and receives, and it returns at once when both lists are empty.
  CheckMpi(diag,
           MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE),
           kCodeReadError, "completion of the halo exchange");
#endif
}

}  // namespace

void ExchangeHaloGrid(DiagStream& diag, const StripLayout& layout, Matrix2& grid) {
  if (!HasHalo(layout)) return;
  CheckHaloItems(diag, layout, *layout.halo_receive, grid);
  CheckHaloItems(diag, layout, *layout.halo_send, grid);
  // Grids post their receives first and tag by row, with one double per cell.
  ExchangeHalo(diag, layout, false, 1, true, [&](int r, int c) { return &grid[r][c]; });
}

void ExchangeHaloStack(DiagStream& diag, const StripLayout& layout, Matrix3& stack) {
  if (!HasHalo(layout)) return;
  CheckHaloItems(diag, layout, *layout.halo_receive, stack);
  CheckHaloItems(diag, layout, *layout.halo_send, stack);
  // Stacks post their sends first and use tag 0, so they rely on the list order of both partners.
  ExchangeHalo(diag, layout, true, stack.levels() + 1, false,
               [&](int r, int c) { return stack[r][c]; });
}

}  // namespace par
}  // namespace torva

/*
 * Moves the values of masked cells between their owners and process 0 as bare lists of doubles
 * without cell indices. Sender and receiver walk the same cells in the same order through
 * ForMaskedCells, so the position in a list alone tells which cell a value belongs to. This holds
 * only while layout, mask, owner grid and counts agree on the processes, and the counts are
 * compared with the cells found on both sides to catch a difference. Gathering and scattering
 * mirror each other: workers handle one list, process 0 one list per worker.
 */
#include "grids/distribution_cells.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/matrix.h"
#include "grids/cell_domain.h"
#include "grids/distribution.h"
#include "grids/distribution_comm.h"
#include "grids/grid_writer.h"

namespace torva::par {

namespace {

// Calls f(row, col) for every masked cell in exchange order.
template <typename F>
void ForMaskedCells(const StripLayout& layout, const Matrix2& mask, F f) {
  if (layout.columns == nullptr) return;
  const std::vector<ColumnRange>& columns = *layout.columns;
  // The ranges are indexed by row from 0, so 11 entries cover rows up to 10 even when the grid has
  // 12.
  const int last_row = std::min(layout.nrows, static_cast<int>(columns.size()) - 1);
  for (int r = 1; r <= last_row; ++r) {
    if (!mask.HasRow(r)) continue;
    const ColumnRange range = columns[static_cast<std::size_t>(r)];
    // The mask's own width also bounds the range, as the loop reads the mask in every column it
    // visits.
    const int last = std::min({range.last, layout.ncols, mask.last_col()});
    for (int c = std::max(range.first, 1); c <= last; ++c)
      if (mask[r][c] > layout.nodata) f(r, c);
  }
}

// Owner of a cell by truncation; -1 when the owner grid lacks the row or the
// value is not a process number.
int Owner(const StripLayout& layout, int row, int col) {
  if (!layout.owners->HasRow(row) || layout.owners->last_col() < col) return -1;
  const double v = (*layout.owners)[row][col];
  // The bounds are tested before the cast because converting a double beyond the range of int is
  // undefined. A value of 2.7 gives process 2 and -3 gives -1; a NaN fails both comparisons and
  // gives -1 too.
  return v > -1.0 && v < static_cast<double>(INT_MAX) ? static_cast<int>(v) : -1;
}

// A matrix that must hold the masked cell's row on this process.
void RequireCell(DiagStream& diag, const Matrix2& m, int row, int col, const char* what, int code) {
  if (!m.HasRow(row) || m.last_col() < col)
    Fatal(diag, code,
          std::string("masked cells: the ") + what + " holds no cell (" + std::to_string(row) +
              ", " + std::to_string(col) + ") on process " + std::to_string(Rank()));
}

// Guards the later indexing of `counts` by process number; more entries than processes are
// accepted.
void CheckCounts(DiagStream& diag, std::span<const long> counts, int code) {
  if (counts.size() < static_cast<std::size_t>(Size()))
    Fatal(diag, code,
          "masked cells: " + std::to_string(counts.size()) + " cell counts for " +
              std::to_string(Size()) + " processes");
}

[[noreturn]] void CountMismatch(DiagStream& diag, int process, long found, long count, int code) {
  Fatal(diag, code,
        "masked cells: process " + std::to_string(process) + " owns " + std::to_string(found) +
            " masked cells, but its count is " + std::to_string(count));
}

// Once this holds, Owner() may dereference the owner grid and the cell loop has its column ranges.
bool MaskedExchangeActive(const StripLayout& layout) {
  return IsParallelBuild() && Size() > 1 && layout.owners != nullptr && layout.columns != nullptr;
}

// The values of the masked cells this worker owns, in exchange order.
std::vector<double> PackOwnCells(DiagStream& diag, const StripLayout& layout, const Matrix2& values,
                                 const Matrix2& mask) {
  // The order of the push_backs is the message format: process 0 takes the values out again by the
  // same walk.
  std::vector<double> packed;
  const CellDomain own = OwnCellsOf(layout, Rank());
  ForMaskedCells(layout, mask, [&](int r, int c) {
    if (!own.Owned(r, c)) return;
    RequireCell(diag, values, r, c, "value grid", kCodeWriteError);
    packed.push_back(values[r][c]);
  });
  return packed;
}

}  // namespace

void GatherMaskedCells(DiagStream& diag, const StripLayout& layout, Matrix2& values,
                       const Matrix2& mask, std::span<const long> counts, Matrix2* target) {
  if (!MaskedExchangeActive(layout)) {
    if (target == nullptr) return;
    ForMaskedCells(layout, mask, [&](int r, int c) {
      // Here a cell that either grid does not hold is passed over, unlike in the exchange, where
      // RequireCell ends the run.
      if (values.HasRow(r) && target->HasRow(r) && c <= values.last_col() &&
          c <= target->last_col())
        (*target)[r][c] = values[r][c];
    });
    return;
  }
  const int rank = Rank();
  const int size = Size();
  if (rank != 0) {
    CheckCounts(diag, counts, kCodeWriteError);
    const std::vector<double> packed = PackOwnCells(diag, layout, values, mask);
    const long count = counts[static_cast<std::size_t>(rank)];
    // Compared before the send, since process 0 sizes its receive buffer from the counts and not
    // from the message. A negative count fails here as well.
    if (static_cast<long>(packed.size()) != count)
      CountMismatch(diag, rank, static_cast<long>(packed.size()), count, kCodeWriteError);
    SendDoubles(diag, packed.data(), count, 0, rank);
    return;
  }
  CheckCounts(diag, counts, kCodeReadError);
  std::vector<std::vector<double>> received(static_cast<std::size_t>(size));
  // Every list is received in full before any cell is placed, because the walk below meets the
  // cells of different owners interleaved.
  for (int p = 1; p < size; ++p) {
    const long count = counts[static_cast<std::size_t>(p)];
    // A negative count would turn into a huge size in the resize below.
    if (count < 0) CountMismatch(diag, p, 0, count, kCodeReadError);
    received[static_cast<std::size_t>(p)].resize(static_cast<std::size_t>(count));
    ReceiveDoubles(diag, received[static_cast<std::size_t>(p)].data(), count, p, p);
  }
  // One read position per worker. If the walk meets cells of processes 1, 2 and 1, they take value
  // 0 of list 1, value 0 of list 2 and value 1 of list 1.
  std::vector<long> used(static_cast<std::size_t>(size), 0);
  ForMaskedCells(layout, mask, [&](int r, int c) {
    const int owner = Owner(layout, r, c);
    // A masked cell without a valid owner keeps what the receiving grid already holds.
    if (owner < 0 || owner >= size) return;
    Matrix2& into = target != nullptr ? *target : values;
    RequireCell(diag, into, r, c, target != nullptr ? "target grid" : "value grid", kCodeReadError);
    if (owner == 0) {
      // Without a target the value grid is itself the destination, so process 0's own cells are
      // already in place.
      if (target == nullptr) return;
      RequireCell(diag, values, r, c, "value grid", kCodeReadError);
      (*target)[r][c] = values[r][c];
      return;
    }
    long& next = used[static_cast<std::size_t>(owner)];
    const std::vector<double>& from = received[static_cast<std::size_t>(owner)];
    // The list is used up but the walk found another cell; next + 1 is the number of cells found
    // so far.
    if (next >= static_cast<long>(from.size()))
      CountMismatch(diag, owner, next + 1, static_cast<long>(from.size()), kCodeReadError);
    into[r][c] = from[static_cast<std::size_t>(next++)];
  });
  // The opposite case: values left over mean that the walk met fewer cells than the worker sent.
  for (int p = 1; p < size; ++p)
    if (used[static_cast<std::size_t>(p)] != counts[static_cast<std::size_t>(p)])
      CountMismatch(diag, p, used[static_cast<std::size_t>(p)], counts[static_cast<std::size_t>(p)],
                    kCodeReadError);
}

void ScatterMaskedCells(DiagStream& diag, const StripLayout& layout, Matrix2& values,
                        const Matrix2& mask, std::span<const long> counts) {
  if (!MaskedExchangeActive(layout)) return;
  const int rank = Rank();
  const int size = Size();
  if (rank != 0) {
    CheckCounts(diag, counts, kCodeReadError);
    const long count = counts[static_cast<std::size_t>(rank)];
    if (count < 0) CountMismatch(diag, rank, 0, count, kCodeReadError);
    std::vector<double> received(static_cast<std::size_t>(count));
    ReceiveDoubles(diag, received.data(), count, 0, rank);
    // Position in the received list, advanced only at this worker's own cells so that it keeps
    // step with the order in which process 0 packed them.
    long next = 0;
    const CellDomain own = OwnCellsOf(layout, rank);
    ForMaskedCells(layout, mask, [&](int r, int c) {
      if (!own.Owned(r, c)) return;
      RequireCell(diag, values, r, c, "value grid", kCodeReadError);
      if (next >= count) CountMismatch(diag, rank, next + 1, count, kCodeReadError);
      values[r][c] = received[static_cast<std::size_t>(next++)];
    });
    // Too many cells stop the walk above, so a difference here means that some received values
    // found no cell.
    if (next != count) CountMismatch(diag, rank, next, count, kCodeReadError);
    return;
  }
  CheckCounts(diag, counts, kCodeWriteError);
  std::vector<std::vector<double>> packed(static_cast<std::size_t>(size));
  ForMaskedCells(layout, mask, [&](int r, int c) {
    const int owner = Owner(layout, r, c);
    // Process 0's own cells are left out along with those without a valid owner, as its values
    // need no message.
    if (owner <= 0 || owner >= size) return;
    RequireCell(diag, values, r, c, "value grid", kCodeWriteError);
    packed[static_cast<std::size_t>(owner)].push_back(values[r][c]);
  });
  // A worker with no masked cells still takes part with a count of 0, matching the receive it
  // makes for that count.
  for (int p = 1; p < size; ++p) {
    const std::vector<double>& out = packed[static_cast<std::size_t>(p)];
    const long count = counts[static_cast<std::size_t>(p)];
    if (static_cast<long>(out.size()) != count)
      CountMismatch(diag, p, static_cast<long>(out.size()), count, kCodeWriteError);
    SendDoubles(diag, out.data(), count, p, p);
  }
}

}  // namespace torva::par

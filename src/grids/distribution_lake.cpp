/*
 * Counts the masked cells a process owns, then turns the processes' separate count vectors into a
 * common one by an in-place sum.
 */
#include "grids/distribution_lake.h"

#include <algorithm>

#include "core/matrix.h"
#include "grids/cell_domain.h"
#include "grids/distribution.h"
#include "grids/distribution_comm.h"
#include "grids/grid_geometry.h"

namespace torva::par {

long CountOwnMaskedCells(const StripLayout& layout, const Matrix2& mask) {
  if (layout.columns == nullptr) return 0;
  // When false, own stays a default domain that is not consulted: the test below stops at
  // !distributed and counts every masked cell.
  const bool distributed =
      IsParallelBuild() && Size() > 1 && layout.owners != nullptr && layout.columns != nullptr;
  const CellDomain own = distributed ? OwnCellsOf(layout, Rank()) : CellDomain{};
  const std::vector<ColumnRange>& columns = *layout.columns;
  // columns is indexed by row number and entry 0 is not read, so 101 entries reach row 100 at
  // most.
  const int last_row = std::min(layout.nrows, static_cast<int>(columns.size()) - 1);
  long count = 0;
  for (int r = 1; r <= last_row; ++r) {
    if (!mask.HasRow(r)) continue;
    const ColumnRange range = columns[static_cast<std::size_t>(r)];
    const int last = std::min({range.last, layout.ncols, mask.last_col()});
    for (int c = std::max(range.first, 1); c <= last; ++c)
      if (mask[r][c] > layout.nodata && (!distributed || own.Owned(r, c))) ++count;
  }
  return count;
}

// A process must leave the other processes' entries at 0 before the call: {5, 0} and {0, 7} give
// {5, 7} on both.
void SumCountsOverProcesses([[maybe_unused]] DiagStream& diag, std::vector<long>& counts) {
  if (!IsParallelBuild() || Size() < 2 || counts.empty()) return;
#ifdef TORVA_MPI
  const int n = MpiCount(diag, static_cast<long long>(counts.size()), kCodeReadError);
  // A sum onto process 0 and a broadcast in one: every process ends with
  // the same counts.
  CheckMpi(diag, MPI_Allreduce(MPI_IN_PLACE, counts.data(), n, MPI_LONG, MPI_SUM, ExchangeComm()),
           kCodeReadError, "sum of the lake cells per process");
#endif
}

}  // namespace torva::par

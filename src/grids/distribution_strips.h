// Row strips over processes: process 0 holds every grid whole, every other
// process (worker) its own rows and one halo row above and below. The owner
// grid "MPIRegions" gives the process of every domain cell; the strip table
// "MPIHelper" lists the runs of one owner per row. The operations below move
// grid and stack values along that partition: scatter from process 0, gather
// to it (in place or into a whole copy), and the halo exchange between
// neighbours. Every process calls them at the same point, in the same order,
// on the main thread outside OpenMP loops. In the serial build, with one
// process, or without owner grid and strip table they do nothing and the
// gather copies return an empty matrix.
#pragma once

#include <string_view>
#include <vector>

#include "core/error_codes.h"

namespace torva {

// Grid-table name of the strip table (the owner grid's is kOwnerGridId).
inline constexpr std::string_view kStripTableId = "MPIHelper";

class CellDomain;
class DiagStream;
class Matrix2;
class Matrix3;
struct ColumnRange;

// A run of cells of one row: row, first column, count of consecutive cells
// and the partner process. Halo lists are made of them; a planned strip is
// one too (partner: the owner on process 0, process 0 on a worker).
struct HaloItem {
  int row = 0;
  int first_col = 0;
  int count = 0;
  int partner = 0;
  friend bool operator==(const HaloItem&, const HaloItem&) = default;
};

// The partition of this process as the exchanges see it. The pointers are
// not owned; null owner grid or strip table means "not distributed".
struct StripLayout {
  int nrows = 0;
  int ncols = 0;
  double nodata = -9999.0;
  // First and last own row of this process.
  int first_row = 1;
  int last_row = 0;
  // "MPIRegions": owner of every domain cell (all rows on process 0, the own
  // and halo rows on a worker), no-data elsewhere.
  const Matrix2* owners = nullptr;
  // "MPIHelper": on process 0 pairs (owner, length) from the row's first
  // valid column on; on a worker pairs (first column, length) of its own
  // runs. Pairs start at column 1; a pair ends the row when its length
  // (process 0) or first column (worker) is below 1.
  const Matrix2* strips = nullptr;
  // Valid column range of rows 0..nrows (empty outside the own rows on a
  // worker).
  const std::vector<ColumnRange>* columns = nullptr;
  // Own cells that a neighbour needs, and halo cells that a neighbour owns.
  const std::vector<HaloItem>* halo_send = nullptr;
  const std::vector<HaloItem>* halo_receive = nullptr;
};

// How an overfull row is reported: the grid exchanges and the stack gathers
// word it slightly differently.
enum class StripReport { kGrid, kStackGather };

// The strips that process `rank` exchanges, in message order: on process 0
// the runs of owners above 0 (owner in `partner`), on a worker its own runs
// (partner 0). A row whose next pair would lie beyond the last column is
// overfull: FATAL 120 naming the row. A strip outside columns 1..ncols, or an
// owner that is not one of the `size` processes, is FATAL 120 as well.
std::vector<HaloItem> PlanStrips(DiagStream& diag, const StripLayout& layout, int rank, int size,
                                 StripReport report);

// FATAL 120 unless the item's partner is another of the `size` processes.
void CheckHaloPartner(DiagStream& diag, const HaloItem& item, int rank, int size);

// True when the exchanges act: MPI build, more than one process, owner grid,
// strip table and column ranges present.
bool IsDistributed(const StripLayout& layout);

// The cells that the layout's owner grid gives to process `rank` (never in a
// row or column the grid does not hold), as grids/cell_domain.h reads them.
CellDomain OwnCellsOf(const StripLayout& layout, int rank);

namespace par {

// Process 0 sends every worker its strips of `grid`; workers receive them
// into their rows.
void ScatterGrid(DiagStream& diag, const StripLayout& layout, Matrix2& grid);
// Workers send their strips; process 0 receives them into its whole grid.
void GatherGrid(DiagStream& diag, const StripLayout& layout, Matrix2& grid);
// On process 0 a new whole grid (rows 1..nrows) with process 0's own cells,
// the workers' strips and no-data elsewhere; empty elsewhere and when not
// distributed. Allocation failure: FATAL, code 1.
Matrix2 GatherGridCopy(DiagStream& diag, const StripLayout& layout, const Matrix2& grid);

// The same for stacks: each strip carries levels 0..L of its cells.
void ScatterStack(DiagStream& diag, const StripLayout& layout, Matrix3& stack);
void GatherStack(DiagStream& diag, const StripLayout& layout, Matrix3& stack);
Matrix3 GatherStackCopy(DiagStream& diag, const StripLayout& layout, const Matrix3& stack);

// Fills the halo cells of the receive list from their owners and sends the
// cells of the send list (grid: tag = row; stack: all levels, tag 0).
// Nothing without halo lists or with one process.
void ExchangeHaloGrid(DiagStream& diag, const StripLayout& layout, Matrix2& grid);
void ExchangeHaloStack(DiagStream& diag, const StripLayout& layout, Matrix3& stack);

}  // namespace par
}  // namespace torva

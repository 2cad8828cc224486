// The load balance: how the domain cells are divided over the processes.
// Process 0 decides alone: every process's share follows its speed, river
// links stay whole with one process, the cells go out in row-major order
// (the top of the grid to the last process, the bottom to process 0). The
// functions here are the computations of that partition, free of messages:
// speeds and weights, river cells and links, quotas, the owner grid, the
// strip table, the halo marks and lists and the cell counts, and the whole
// partition of a single process.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/error_codes.h"
#include "core/matrix.h"
#include "grids/distribution_strips.h"
#include "grids/grid_geometry.h"

namespace torva {

class DiagStream;

// The first number of the speed file "MpiSpeedFactor.dat": the process's
// time, larger meaning slower. Empty when the file cannot be opened; 0 when
// its first number cannot be read.
std::optional<double> ReadSpeedFactor(const std::string& path);

// Weights of the processes from their times: u = 1 / t for t > 0, else 1;
// w = u / (sum of u).
std::vector<double> PerformanceWeights(std::span<const double> times);

// The body of the speed benchmark over rows 1..n of three n x n matrices:
// A = cos(i + j), B = sin(i + j), C = atan(sin(i + j) cos(i + j)), rows
// shared among the threads.
void SpeedBenchmarkLoop(Matrix2& a, Matrix2& b, Matrix2& c);
// The process's time: 30 runs of the benchmark on 1000 x 1000 matrices.
double MeasureSpeed();

// One cell of a river link.
struct RiverCell {
  int row = 0;
  int col = 0;
  int link = 0;        // value of "river_links" in the cell, truncated
  int data_owner = 0;  // process that owns the cell in the owner grid
  int link_owner = 0;  // process that computes the cell's link
  double elevation = 0.0;
  int index = 0;  // position in the link, 0 for the highest cell
  friend bool operator==(const RiverCell&, const RiverCell&) = default;
};

// The cells of one link number, highest first.
class RiverLink {
 public:
  RiverLink() = default;
  explicit RiverLink(int number) : number(number) {}
  virtual ~RiverLink() = default;
  RiverLink(const RiverLink&) = default;
  RiverLink& operator=(const RiverLink&) = default;
  RiverLink(RiverLink&&) = default;
  RiverLink& operator=(RiverLink&&) = default;

  virtual void SetCells(std::vector<RiverCell> cells);
  virtual const std::vector<RiverCell>& GetCells() const { return cells_; }
  virtual std::vector<RiverCell>& GetCells() { return cells_; }
  // The last cell; the link must hold one.
  virtual const RiverCell& LastCell() const { return cells_.back(); }
  virtual void AddCell(const RiverCell& cell);

  int number = 0;
  int owner = 0;  // process that computes the link
  int cell_count = 0;

 private:
  std::vector<RiverCell> cells_;
};

// Domain cells (zone value above no-data) in row-major order: river cells
// where `river_links` (null: none are used) holds a value above 0, regular
// cells otherwise.
struct CellClasses {
  long regular = 0;
  std::vector<RiverCell> river;
  long total() const { return regular + static_cast<long>(river.size()); }
};
CellClasses ClassifyCells(const GridGeometry& geometry, const Matrix2& zone,
                          const Matrix2& elevation, const Matrix2* river_links);

// One link per link number with its cells by falling elevation (cells of
// equal elevation keep their order); the links by falling cell count, equal
// counts in ascending link number. Writes "MPI regular cells: ..." first.
std::vector<RiverLink> BuildRiverLinks(DiagStream& diag, const CellClasses& cells);

// The cells each process computes besides its links, and which process
// computes each link (set in the links and their cells). Writes the "MPI num
// cells" entries.
std::vector<long> ComputeQuotas(DiagStream& diag, long cells, std::span<const double> weights,
                                std::vector<RiverLink>& links);

// The owner grid of the whole model (rows 1..nrows, no-data outside the
// domain) and each process's first and last row.
struct CellAssignment {
  Matrix2 owners;
  std::vector<int> first_row;
  std::vector<int> last_row;
};
// Deals the domain cells out in row-major order, from the last process down
// to process 0, which takes what remains; river cells do not count against
// a quota. A regular cell counts 1, or with `row_weights` (rows 0..nrows)
// the weight of its row. Numbers the cells of every link and sets their data
// owners. A process left without a cell: FATAL 120 naming the numbers.
CellAssignment AssignCells(DiagStream& diag, const GridGeometry& geometry, const Matrix2& zone,
                           const Matrix2* river_links, std::span<const long> quotas,
                           std::vector<RiverLink>& links, std::span<const double> row_weights = {});

// The measured cost of rows, from the file "MpiRowCost.dat": one row number
// and its cost (the seconds its soil columns took, as TORVA_SOIL_BALANCE
// writes them) per line. Empty when the file cannot be opened; a line
// without a row of 1..nrows and a finite cost of 0 or more: FATAL 120
// naming the file and line.
std::vector<std::pair<int, double>> ReadRowCosts(DiagStream& diag, const std::string& path,
                                                 int nrows);

// The weight of a regular cell in each row 0..nrows: the row's cost per
// regular cell against the mean of the rows with a cost (at least a tenth
// of it, so that no row comes free), 1 in rows without a cost, all scaled
// so that the regular cells weigh their number together. Rows of equal cost
// per cell weigh 1.
std::vector<double> RowCellWeights(const GridGeometry& geometry, const Matrix2& zone,
                                   const Matrix2* river_links,
                                   std::span<const std::pair<int, double>> costs);

// The two grouping tables of the river cells for process `rank`: the cells
// whose data it holds, by the process that computes their link (groups 0 up
// to the highest such process), and the cells of the links it computes, by
// the process that holds their data (`size` groups).
struct RiverGroups {
  std::vector<std::vector<RiverCell>> by_link_owner;
  std::vector<std::vector<RiverCell>> by_data_owner;
};
RiverGroups GroupRiverCells(const std::vector<RiverLink>& links, int rank, int size);

// Fills the strip table (columns 0..ncols of the rows it holds). Process 0,
// every row: slot 0 the leading no-data cells, then (owner, length) per run
// of equal owner values. Another process, its own rows first..last: (first
// column, length) per run of its cells. With several processes a row must
// leave room for the pair after its last one, as the exchanges read it
// ((ncols - 2) / 2 pairs); with one process it must fit its ncols / 2
// pairs. A row with more runs: FATAL 120 naming the row.
void FillStripTable(DiagStream& diag, const GridGeometry& geometry, const Matrix2& owners, int rank,
                    int size, int first_row, int last_row, Matrix2& table);

// Marks in `halo` every cell next to (eight neighbours) a cell of `rank`
// whose owner differs and is not no-data, with that owner; process 0 looks
// at every row, another process at its own rows.
void MarkHalo(const GridGeometry& geometry, const Matrix2& owners, int rank, int first_row,
              int last_row, Matrix2& halo);

// Domain cells per owner (zone and owner value above no-data).
std::vector<long> CountCellsPerProcess(const GridGeometry& geometry, const Matrix2& zone,
                                       const Matrix2& owners, int size);

// The halo cells of the held rows as items (row, first column, count,
// owner): runs of one owner per row, joined across gaps in the same row.
std::vector<HaloItem> BuildReceiveList(const GridGeometry& geometry, const Matrix2& halo,
                                       const Matrix2& owners, int held_first, int held_last);

// The whole partition of a single process: the river links are used
// whenever the grid is given, the process computes everything, its rows are
// 1..nrows and both halo lists are empty.
struct Partition {
  Matrix2 owners;  // "MPIRegions"
  Matrix2 strips;  // "MPIHelper"
  Matrix2 halo;    // "MPIHalo"
  std::vector<long> cells_per_process;
  std::vector<HaloItem> halo_send;
  std::vector<HaloItem> halo_receive;
  int first_row = 0;
  int last_row = 0;
  std::vector<RiverLink> links;
  RiverGroups groups;
};
Partition PartitionOneProcess(DiagStream& diag, const GridGeometry& geometry, const Matrix2& zone,
                              const Matrix2& elevation, const Matrix2* river_links);

// This process's time: the first number of `speed_file`, or, without that
// file, the measured benchmark time, reported as "MPI wtime: <t>for
// instance: <rank>".
double ProcessTime(DiagStream& diag, const std::string& speed_file);

// The partition over all processes (collective). Process 0 passes the whole
// zone and elevation grids and the river-link grid when the links are used
// (else null); the others pass null grids. Every process passes its time.
// Process 0 decides; the links, rows, owner rows and cell counts reach the
// others, and the halo lists are agreed between neighbours. The grids of a
// worker hold its own rows and one more on each side. Process 0 may pass the
// weights of the regular cells per row (RowCellWeights): the quotas then
// count weights instead of cells.
Partition PartitionProcesses(DiagStream& diag, const GridGeometry& geometry, const Matrix2* zone,
                             const Matrix2* elevation, const Matrix2* river_links, double time,
                             std::span<const double> row_weights = {});

// The cells of the links packed for a broadcast, 32 bytes per cell: row,
// column, link, data owner, link owner and index as 4-byte ints, then the
// elevation as an 8-byte double.
std::vector<std::byte> PackRiverCells(const std::vector<RiverCell>& cells);
std::vector<RiverCell> UnpackRiverCells(std::span<const std::byte> bytes);

}  // namespace torva

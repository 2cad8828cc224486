// The division of the grid over the processes in the set-up: the load
// balance with its grids and lists, the base grids sent to their owners, and
// the small helpers with which the set-up hands rows that process 0 computed
// to the other processes.
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "control/defaultini.h"
#include "control/domain.h"
#include "control/partition.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "grids/distribution_partition.h"
#include "grids/distribution_records.h"
#include "grids/distribution_strips.h"
#include "grids/grid_names.h"
#include "grids/input_files.h"

namespace torva {

namespace {

constexpr std::string_view kHaloGridId = "MPIHalo";
constexpr const char* kSpeedFile = "MpiSpeedFactor.dat";
// Measured costs of rows (bench/README.md, "Partition balance").
constexpr const char* kRowCostFile = "MpiRowCost.dat";
constexpr const char* kReinfiltrationText =
    "looking for re-infiltration parameter in [unsatzon_model]";
// The switch value from which the soil model re-infiltrates along river links.
constexpr int kReinfiltrationAlongLinks = 2;

long CountDomainCells(const GridGeometry& g, const Matrix2& zone) {
  long cells = 0;
  for (int r = 1; r <= g.nrows; ++r)
    for (int c = 1; c <= g.ncols; ++c)
      if (zone[r][c] > g.nodata) ++cells;
  return cells;
}

// Process 0's weights of the regular cells per row from the measured row
// costs, when it finds them; none (every cell counts 1) without them.
std::vector<double> RowWeights(DiagStream& diag, const GridGeometry& g, const Matrix2& zone,
                               const Matrix2* links) {
  const std::vector<std::pair<int, double>> costs = ReadRowCosts(diag, kRowCostFile, g.nrows);
  if (costs.empty()) return {};
  diag << "MPI row costs: " << static_cast<long>(costs.size()) << " rows from " << kRowCostFile
       << "[end-entry]";
  return RowCellWeights(g, zone, links, costs);
}

// Without domain cells nobody gets a row; the zone ranking that follows
// reports the empty zone grid.
Partition EmptyPartition(const GridGeometry& g, int size) {
  Partition p;
  p.owners = Matrix2(1, g.nrows, g.ncols, g.nrows);
  p.owners.Fill(g.nodata);
  p.strips = Matrix2(1, g.nrows, g.ncols, g.nrows);
  p.halo = Matrix2(1, g.nrows, g.ncols, g.nrows);
  p.halo.Fill(g.nodata);
  p.cells_per_process.assign(static_cast<std::size_t>(size), 0);
  p.first_row = 1;
  p.last_row = g.nrows;
  return p;
}

// Whether every row of a single process's strip table fits its ncols / 2
// pairs: one pair per change between domain and no-data along the row,
// starting from no-data.
bool StripRowsFit(const GridGeometry& g, const Matrix2& zone) {
  for (int r = 1; r <= g.nrows; ++r) {
    int pairs = 0;
    bool previous = false;
    for (int c = 1; c <= g.ncols; ++c) {
      const bool domain = zone[r][c] > g.nodata;
      if (domain != previous) ++pairs;
      previous = domain;
    }
    if (pairs > g.ncols / 2) return false;
  }
  return true;
}

// A single process exchanges no rows, so nothing reads its strip table: a
// grid whose gaps give a row more runs than the table has room for leaves
// the table empty instead of stopping the run.
Partition SingleProcessPartition(DiagStream& diag, const GridGeometry& g, const Matrix2& zone,
                                 const Matrix2& elevation, const Matrix2* links) {
  if (StripRowsFit(g, zone)) return PartitionOneProcess(diag, g, zone, elevation, links);
  Partition p = EmptyPartition(g, 1);
  const CellClasses classes = ClassifyCells(g, zone, elevation, links);
  p.links = BuildRiverLinks(diag, classes);
  const double one = 1.0;
  const std::vector<long> quotas =
      ComputeQuotas(diag, classes.total(), std::span<const double>(&one, 1), p.links);
  p.owners = AssignCells(diag, g, zone, links, quotas, p.links).owners;
  p.cells_per_process = CountCellsPerProcess(g, zone, p.owners, 1);
  p.groups = GroupRiverCells(p.links, 0, 1);
  return p;
}

}  // namespace

double defaultini::ProcessTime() { return torva::ProcessTime(diag(), kSpeedFile); }

// The four values are the first of the lines after the section line; a
// switched-off model (flow control 0) may end its section after the time
// interval, and then re-infiltrates nothing.
int defaultini::ReadReinfiltrationSwitch() {
  SectionReader file(diag(), name_);
  file.OpenOrFatal(settings_.control_file, kCodeControlOpen);
  int reinfiltration = 0;
  if (file.FindSection("[unsatzon_model]", false)) {
    int flow_control = 0;
    int interval = 0;
    file.ReadValue(flow_control, kReinfiltrationText);
    file.ReadValue(interval, kReinfiltrationText);
    if (flow_control != 0) {
      int method = 0;
      file.ReadValue(method, kReinfiltrationText);
      file.ReadValue(reinfiltration, kReinfiltrationText);
    }
  }
  file.Close();
  return reinfiltration;
}

// Process 0 decides the partition (with several processes after learning
// every process's time); the results become grids of the table and lists of
// the settings on every process.
void defaultini::BalanceMpiLoad() {
  GridGeometry& g = settings_.geometry;
  const bool root = rank() == 0;
  std::vector<long> domain(1, 0);
  if (root) domain[0] = CountDomainCells(g, *ZoneGrid());
  par::Broadcast(diag(), std::span<long>(domain));
  if (domain[0] > 0 && domain[0] < size())
    Fatal(diag(), kCodePartition,
          "MPI-Regions: " + std::to_string(domain[0]) + " domain cells cannot be shared by " +
              std::to_string(size()) + " processes: every process needs at least one cell");

  const Matrix2* links = nullptr;
  if (root && domain[0] > 0) {
    const int index = grid_table().Search(kRiverLinksId);
    // Every switch from 2 on takes river water: the cells that share a
    // channel must then be computed chain by chain, by one process.
    if (ReadReinfiltrationSwitch() >= kReinfiltrationAlongLinks && index != 0)
      links = grid_table()[index].data;
  }
  // A single process (torvavcz, or torvavzo on one process) has nobody to
  // share with: it neither measures its speed nor sends anything.
  Partition p;
  if (domain[0] == 0)
    p = EmptyPartition(g, size());
  else if (size() > 1)
    p = PartitionProcesses(
        diag(), g, root ? ZoneGrid() : nullptr, root ? ElevationGrid() : nullptr, links,
        ProcessTime(), root ? RowWeights(diag(), g, *ZoneGrid(), links) : std::vector<double>());
  else
    p = SingleProcessPartition(diag(), g, *ZoneGrid(), *ElevationGrid(), links);

  g.first_row = p.first_row;
  g.last_row = p.last_row;
  settings_.cells_per_process = std::move(p.cells_per_process);
  settings_.halo_send = std::move(p.halo_send);
  settings_.halo_receive = std::move(p.halo_receive);
  river_links_ = std::move(p.links);
  river_groups_ = std::move(p.groups);

  // The three grids at the first free entries.
  const RowRange held = FullRowRange(g, rank());
  const auto make = [&](std::string_view id, Matrix2& data) {
    const int index = MakeDerivedGrid(
        id, "", id, held,
        "when trying to create MPI-Regions: no free grid found in memory (at position " +
            std::to_string(grid_table().FirstFreeIndex()) + ")");
    GridData(index) = std::move(data);
    return index;
  };
  make(kOwnerGridId, p.owners);
  make(kStripTableId, p.strips);
  make(kHaloGridId, p.halo);

  // Every process's rows; process 0 reads the others' off the owner grid.
  first_rows_.assign(static_cast<std::size_t>(size()), -1);
  last_rows_.assign(static_cast<std::size_t>(size()), -1);
  first_rows_[static_cast<std::size_t>(rank())] = g.first_row;
  last_rows_[static_cast<std::size_t>(rank())] = g.last_row;
  if (root && domain[0] > 0) {
    const Matrix2& owners = GridData(FindGrid(kOwnerGridId, true));
    for (int r = 1; r <= g.nrows; ++r)
      for (int c = 1; c <= g.ncols; ++c) {
        const int q = static_cast<int>(owners[r][c]);
        if (owners[r][c] == g.nodata || q < 1 || q >= size()) continue;
        const auto i = static_cast<std::size_t>(q);
        if (first_rows_[i] < 0) first_rows_[i] = r;
        last_rows_[i] = r;
      }
  }
}

// Written once the set-up knows it reads no file of that name, as the
// partition made it (the set-up goes on to change the owner grid).
void defaultini::WriteRegionGrid() {
  const int index = FindGrid(kOwnerGridId, true);
  if (index == 0) return;
  const std::string name = std::string(kOwnerGridId) + "_0";
  auto owners = std::make_shared<PackedGrid>(GridData(index));
  CreateOutputFile(diag(), GridOutputPath(name), "owner grid of the partition",
                   [this, name, owners] { WriteGrid(name, owners->Unpack(), output_format()); });
}

void defaultini::SendHeldRows(Matrix2& grid) {
  par::SendRowsToWorkers(diag(), geometry().nrows, geometry().ncols, first_rows_, last_rows_, grid);
}

void defaultini::ExchangeHalo(Matrix2& grid) {
  par::ExchangeHaloGrid(diag(), DistributionLayout(), grid);
}

void defaultini::ShareRows(Matrix2& grid) {
  SendHeldRows(grid);
  ExchangeHalo(grid);
}

// The other processes hold their own rows and one halo row on each side;
// whole rows go out, so that they see every cell as process 0 does, also
// the elevation around the domain.
void defaultini::DistributeBaseGrids() {
  const GridGeometry& g = geometry();
  const RowRange held = FullRowRange(g, rank());
  const int links = grid_table().Search(kRiverLinksId);
  std::vector<int> indices{kZoneGridIndex, kElevationGridIndex};
  if (links > kElevationGridIndex) indices.push_back(links);
  if (rank() != 0) {
    for (int index : indices) {
      GridTableEntry& e = grid_table()[index];
      const std::string file = e.file_name;
      const std::string identifier = e.identifier;
      const int write_code =
          index > kElevationGridIndex
              ? standard_write_codes_.at(static_cast<std::size_t>(index - kElevationGridIndex - 1))
              : 0;
      Matrix2& data = OwnedMatrix(held);
      data.Fill(g.nodata);
      RegisterGrid(index, GridSpec{.file = file,
                                   .data = &data,
                                   .identifier = identifier,
                                   .write_code = write_code,
                                   .rows = held});
    }
  }
  for (int index : indices) ShareRows(GridData(index));
}

}  // namespace torva

// The domain of the set-up: the zone-grid header, the base grids, the
// one-process partition, zone ranking, cell sizes, coordinates, the grid
// maximum, land-use layers, the TOPMODEL-type soil grids, slope and aspect,
// the ice and firn grid and the regression regions with their weights.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "control/defaultini.h"
#include "control/domain.h"
#include "control/domain_grids.h"
#include "control/domain_layers.h"
#include "control/zones_regions.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "grids/cell_check.h"
#include "grids/distribution.h"
#include "grids/grid_names.h"
#include "grids/input_files.h"
#include "grids/zones.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"

namespace torva {

namespace {

// Both openings stop just before the position, so the caller appends the number and its own ending
// to complete the message.
const std::string kNoFreeGrid = "no free grid found in memory (at position ";
const std::string kNoFreeGridTypo = "no free grid found in memeory (at position ";

}  // namespace

// The matrix lives on the heap behind a unique_ptr in owned_, so the returned reference and the
// pointers kept in the grid table stay valid when owned_ grows and moves its elements.
Matrix2& defaultini::OwnedMatrix(RowRange rows) {
  auto m = std::make_unique<Matrix2>();
  // An empty range such as {1, 0} leaves a default-constructed matrix. ReadBaseGrids asks for that
  // and lets ReadGrid fill it.
  if (rows.last >= rows.first)
    *m = matrix(rows.first, rows.last, 1, geometry().ncols, geometry().nrows);
  owned_.push_back(std::move(m));
  return *owned_.back();
}

// Takes the first free slot, names the grid after base_file, allocates rows and registers the
// result. The returned index is what callers keep; several of them use 0 as the mark for "no grid
// made", in line with FindGrid. The values still have to be filled in by the caller.
int defaultini::MakeDerivedGrid(std::string_view base_file, std::string_view suffix,
                                std::string_view identifier, RowRange rows,
                                const std::string& full_text) {
  const int index = grid_table().FirstFreeIndex();
  // The check stands before the allocation and the registration, so a full table ends the run
  // before anything is added to it. An index equal to kGridTableFullIndex is already refused.
  if (index >= kGridTableFullIndex) Fatal(diag(), kCodeGridTableFull, full_text);
  // With an empty suffix base_file is the complete name, as for the land-use layers, whose
  // identifier doubles as file name.
  const std::string file =
      suffix.empty() ? std::string(base_file) : DerivedGridFileName(base_file, suffix);
  Matrix2& data = OwnedMatrix(rows);
  RegisterGrid(index,
               GridSpec{.file = file, .data = &data, .identifier = identifier, .rows = rows});
  ++settings_.grid_count;
  return index;
}

// Written once the set-up knows it reads no file of that name, as it is
// now (the set-up may go on to change it). Every process takes part in the
// write. It is no state: a run continued in place makes it again.
void defaultini::WriteOnce(int index) {
  const GridTableEntry& made = grid_table()[index];
  // The values are packed at the moment of the call, so a caller must have filled the grid first.
  // The lambda shares ownership of the copy, which keeps it alive until the write runs.
  auto now = std::make_shared<PackedGrid>(*made.data);
  CreateOutputFile(diag(), GridOutputPath(made.output_name),
                   "grid " + made.identifier + " made at the set-up", [this, index, now] {
                     GridTableEntry& e = grid_table()[index];
                     Matrix2 values = now->Unpack();
                     // WriteGridOutputs takes an index and reaches the values through the table,
                     // so the entry is pointed at the unpacked copy for the length of the call.
                     // ones is set to 1 in the same way and put back afterwards.
                     Matrix2* const data = std::exchange(e.data, &values);
                     const int ones = std::exchange(e.ones, 1);
                     try {
                       WriteGridOutputs(index, 1, false, true);
                     } catch (...) {
                       // values dies with the lambda, so the old pointer must return to the entry
                       // on this path too; otherwise the table would point at a destroyed matrix.
                       e.data = data;
                       e.ones = ones;
                       throw;
                     }
                     e.data = data;
                     e.ones = ones;
                   });
}

// Copies the own rows, and in each row just the columns of its range; other cells of the target
// keep their values. ranges is indexed by the row number itself, so its slot 0 belongs to no row.
// A row that either matrix does not hold, or that has no range, is passed over.
void defaultini::CopyOwnCells(const Matrix2& from, Matrix2& to) const {
  const GridGeometry& g = geometry();
  const std::vector<ColumnRange>& ranges = zones_->columns;
  for (int r = g.first_row; r <= g.last_row; ++r) {
    if (!from.HasRow(r) || !to.HasRow(r) || static_cast<std::size_t>(r) >= ranges.size()) continue;
    for (int c = ranges[r].first; c <= ranges[r].last; ++c) to[r][c] = from[r][c];
  }
}

// The header comes from the same file as the zone grid read after it, with
// the input directory in front.
void defaultini::ReadDomainHeader() {
  const GridGeometry header = torva::ReadDomainHeader(
      PrependDirectory(settings_.input_directory, grid_table().zone_entry().file_name), diag());
  // The fields are copied one by one because the geometry also carries first_row and last_row,
  // which a plain assignment of the header would overwrite.
  GridGeometry& g = settings_.geometry;
  g.ncols = header.ncols;
  g.nrows = header.nrows;
  g.xllcorner = header.xllcorner;
  g.yllcorner = header.yllcorner;
  g.cellsize = header.cellsize;
  g.nodata = header.nodata;
}

// Process 0 holds the whole zone, elevation and river-links grids.
void defaultini::ReadBaseGrids() {
  const int nrows = geometry().nrows;
  const auto load = [&](int index, std::string_view identifier, int write_code, bool report) {
    GridTableEntry& e = grid_table()[index];
    // The name is copied because e refers to the very slot that RegisterGrid receives below; the
    // spec should not view text inside an entry that is being set.
    const std::string file = e.file_name;
    Matrix2& data = OwnedMatrix(RowRange{1, 0});
    ReadGrid(file, data,
             {.verbose = true,
              .default_value = e.default_value,
              .report = report,
              .keep_whole = true,
              .local = true,
              .halo = true});
    RegisterGrid(index, GridSpec{.file = file,
                                 .data = &data,
                                 .identifier = identifier,
                                 .write_code = write_code,
                                 .rows = RowRange{1, nrows}});
  };
  load(kZoneGridIndex, kZoneGridId, 0, false);
  load(kElevationGridIndex, kElevationGridId, 0, true);
  // Elevations are turned into whole days and layer indices later: one that
  // is not a number ends the run here, naming its cell. Process 0 reads the
  // base grids alone, all their rows (the own rows are not set yet), so the
  // look is its own.
  const GridGeometry& g = geometry();
  CheckGridCellsHere(
      diag(), *grid_table()[kElevationGridIndex].data, 1, nrows, g.ncols, g.nodata,
      [](double v) { return std::isfinite(v); }, grid_table()[kElevationGridIndex].file_name,
      "a finite elevation in m");
  const int links = grid_table().Search(kRiverLinksId);
  // The links are loaded here if they have a slot behind the elevation grid and no data yet. The
  // standard write codes start with the grid after the elevation, hence the subtraction: a slot
  // three places behind it takes element 3 - 1 = 2. An index past the end of the codes makes at()
  // throw.
  if (links > kElevationGridIndex && grid_table()[links].data == nullptr)
    load(links, kRiverLinksId,
         standard_write_codes_.at(static_cast<std::size_t>(links - kElevationGridIndex - 1)), true);
}

// Process 0 ranks the zones from its whole zone grid and the others receive the result, so ranks
// and codes agree everywhere. Needs ReadBaseGrids to have loaded the zone grid.
void defaultini::RankZones() {
  ZoneData& z = *zones_;
  if (rank() == 0)
    z = torva::RankZones(geometry(), *ZoneGrid(), nullptr, grid_table().zone_entry().file_name,
                         name_, diag());
  if (size() > 1) {
    // The two counts travel first, since the receivers must size their vectors before the contents
    // arrive. The sizes are one larger than the counts because codes, ranks and rows serve as
    // indices: a max_code of 7 needs 8 entries, 0 to 7.
    std::array<int, 2> counts{z.count, z.max_code};
    par::Broadcast(counts.data(), 2, 0);
    z.count = counts[0];
    z.max_code = counts[1];
    z.code_map.resize(static_cast<std::size_t>(z.max_code) + 1);
    z.zones.resize(static_cast<std::size_t>(z.count) + 1);
    z.columns.resize(static_cast<std::size_t>(geometry().nrows) + 1);
    par::Broadcast(z.code_map.data(), z.max_code + 1, 0);
    // Sends five consecutive values beginning at area, and for the column ranges two beginning at
    // first. The order of the fields in both records is therefore part of this exchange: a field
    // inserted among them would change what is sent.
    for (ZoneRecord& record : z.zones) par::Broadcast(&record.area, 5, 0);
    for (ColumnRange& range : z.columns) par::Broadcast(&range.first, 2, 0);
    // The narrowing has to follow the broadcast, which moves the ranges of all rows. Process 0
    // keeps them all, as it works on the whole grid in later steps.
    if (rank() != 0) KeepOwnColumnRanges(z.columns, OwnRowRange(geometry()));
  }
  SetColumnRanges(z.columns);
}

void defaultini::CheckCellSizes() {
  const GridGeometry& g = geometry();
  const RowRange full = FullRowRange(g, rank());
  const std::string& zone_file = grid_table().zone_entry().file_name;
  CellSizeGrids grids;
  std::vector<int> made;
  // Fills one slot of grids, either from a grid already in the table or from a newly made one.
  // With loaded false the table is not searched at all and a new grid is made.
  const auto take = [&](CellSizeGrid& grid, std::string_view id, std::string_view suffix,
                        bool loaded) {
    int index = loaded ? FindGrid(id, false) : 0;
    if (index != 0) {
      grid.loaded = true;
    } else {
      index = MakeDerivedGrid(zone_file, suffix, id, full,
                              kNoFreeGrid + std::to_string(kGridTableFullIndex) + ")");
      // Remembers which grids are new, because just these are written at the end.
      made.push_back(index);
    }
    grid.data = grid_table()[index].data;
    grid.file = grid_table()[index].file_name;
    return index;
  };
  take(grids.x, kCellSizeXId, kCellSizeXSuffix, true);
  take(grids.y, kCellSizeYId, kCellSizeYSuffix, true);
  // Cell weights that are already set are the sign that a relative cell area may be in the table.
  take(grids.area, kRelCellAreaId, kRelCellAreaSuffix, cell_weights_ != nullptr);
  // From here on the relative cell areas weight the grid outputs.
  cell_weights_ = grids.area.data;
  SetRelCellArea(cell_weights_);
  torva::CheckCellSizes(g, full, *ZoneGrid(), grids, diag());
  // Written in the order relative cell area, CellSizeX, CellSizeY.
  std::sort(made.begin(), made.end(), [&](int a, int b) {
    const auto order = [&](int i) {
      const std::string& id = grid_table()[i].identifier;
      return id == kRelCellAreaId ? 0 : id == kCellSizeXId ? 1 : 2;
    };
    return order(a) < order(b);
  });
  // Comes after the check and the sort, because WriteOnce packs the values as they are at this
  // point.
  for (int index : made) WriteOnce(index);
}

// The coordinates accumulate the cell sizes from the southern edge of the
// grid. Process 0, which holds every row of the cell sizes, computes them for
// the whole grid, as a single process does, and sends every other process
// its rows, so that they do not depend on the partition.
void defaultini::MakeCoordinateGrids() {
  const GridGeometry& g = geometry();
  const RowRange own = OwnRowRange(g);
  const std::string& zone_file = grid_table().zone_entry().file_name;
  const std::string full = kNoFreeGrid + std::to_string(kGridTableFullIndex) + ")";
  // The registered grids cover the own rows, while the working matrices below are wider: the whole
  // grid on process 0 and the held rows elsewhere.
  const int ix = MakeDerivedGrid(zone_file, kCoordXSuffix, kCoordXId, own, full);
  const int iy = MakeDerivedGrid(zone_file, kCoordYSuffix, kCoordYId, own, full);
  // Without cell weights the cell sizes are not looked up and MakeCoordinates gets null pointers.
  // After CheckCellSizes the weights are set and both size grids are in the table, read or made.
  const auto sizes = [&](std::string_view id) -> const Matrix2* {
    if (cell_weights_ == nullptr) return nullptr;
    const int index = FindGrid(id, false);
    return index != 0 ? grid_table()[index].data : nullptr;
  };
  // Rows 1..nrows on process 0; the held rows elsewhere, which receive them.
  const RowRange whole = rank() == 0 ? RowRange{1, g.nrows} : FullRowRange(g, rank());
  Matrix2 x = matrix(whole.first, whole.last, 1, g.ncols, g.nrows);
  Matrix2 y = matrix(whole.first, whole.last, 1, g.ncols, g.nrows);
  if (rank() == 0) {
    std::vector<double> edge;
    MakeCoordinates(g, whole, *ZoneGrid(), sizes(kCellSizeXId), sizes(kCellSizeYId), edge, x, y);
  }
  // Both calls stand outside the rank test since the other processes take part as receivers. They
  // must run in the same order, x before y, on each process.
  SendHeldRows(x);
  SendHeldRows(y);
  for (int r = own.first; r <= own.last; ++r)
    for (int c = 1; c <= g.ncols; ++c) {
      GridData(ix)[r][c] = x[r][c];
      GridData(iy)[r][c] = y[r][c];
    }
  WriteOnce(ix);
  WriteOnce(iy);
}

// Takes the largest value of the own rows inside the zone's column ranges and then combines the
// local results, so that 3.5 on one process and 7.25 on another give 7.25. Every process has to
// make the call, and the column ranges must have been set by RankZones.
double defaultini::GridMaximum(int index) {
  const double local =
      LocalGridMaximum(geometry(), OwnRowRange(geometry()), zones_->columns, GridData(index));
  return par::ReduceMax(local);
}

// Slot 0 is the land-use grid; slots 1..n its layers.
void defaultini::MakeLanduseLayerGrids() {
  const int landuse = FindGrid(kLanduseId, false);
  const std::vector<MultilayerLanduseEntry>& table = *multilayer_table_;
  // Entry 1 of the table decides the number of layer grids for the whole run. A table with no
  // entry beyond slot 0 gives no layers.
  const int layers = table.size() > 1 ? table[1].layerCount : 0;
  // Three layers give four slots. All start as null, and they stay null if there is no land-use
  // grid.
  landuse_layers_.assign(static_cast<std::size_t>(layers) + 1, nullptr);
  if (landuse == 0) return;
  landuse_layers_[0] = grid_table()[landuse].data;
  const RowRange rows = LanduseLayerRowRange(geometry(), rank());
  for (int j = 1; j <= layers; ++j) {
    const std::string id = LanduseLayerId(j);
    const int index = MakeDerivedGrid(id, "", id, rows,
                                      kNoFreeGrid + std::to_string(kGridTableFullIndex) + ")\n");
    landuse_layers_[static_cast<std::size_t>(j)] = grid_table()[index].data;
  }
  FillLanduseLayers();
}

// Fills the existing layer grids from the land-use codes and does nothing when the land-use grid,
// the owner grid or the table is absent. It allocates nothing, so MakeLanduseLayerGrids must have
// set landuse_layers_ before.
void defaultini::FillLanduseLayers() {
  const int landuse = FindGrid(kLanduseId, false);
  const int owners = FindGrid(kOwnerGridId, true);
  if (landuse == 0 || owners == 0 || !multilayer_table_) return;
  std::vector<std::vector<double>> entry_layers;
  for (const MultilayerLanduseEntry& e : *multilayer_table_) {
    std::vector<double> values;
    // Both limits hold: with a layerCount of 3 but layerCodes of size 3, j runs over 1 and 2. The
    // codes shift down by one place, layerCodes[1] becoming values[0], while the entries keep
    // their position in the table.
    for (int j = 1; j <= e.layerCount && j < static_cast<int>(e.layerCodes.size()); ++j)
      values.push_back(e.layerCodes[static_cast<std::size_t>(j)]);
    entry_layers.push_back(std::move(values));
  }
  const RowRange rows = LanduseLayerRowRange(geometry(), rank());
  for (std::size_t j = 1; j < landuse_layers_.size(); ++j)
    FillLanduseLayerGrid({geometry(), rows, rank(), *ZoneGrid(), GridData(owners)},
                         GridData(landuse), entry_layers, static_cast<int>(j), *landuse_layers_[j],
                         diag());
  // The neighbours' rows are exchanged after the layers are filled, layer by layer in the same
  // order on each process.
  for (std::size_t j = 1; j < landuse_layers_.size(); ++j) ExchangeHalo(*landuse_layers_[j]);
}

void defaultini::make_nFK_kWert_and_Na() {
  const int soil = FindGrid(kSoilTypesId, false);
  if (soil == 0) return;
  const GridGeometry& g = geometry();
  const RowRange all{1, g.nrows};
  const std::string& soil_file = grid_table()[soil].file_name;
  // Returns 0 when the grid is already in the table, so that a grid that was read in is neither
  // filled nor written below.
  const auto make = [&](std::string_view id, std::string_view suffix, const std::string& full,
                        const char* closing) -> int {
    if (FindGrid(id, false) != 0) return 0;
    return MakeDerivedGrid(soil_file, suffix, id, all,
                           full + std::to_string(grid_table().FirstFreeIndex()) + closing);
  };
  const int available =
      make(kAvailableSoilMoistureId, kAvailableSoilMoistureSuffix, kNoFreeGrid, "");
  const int conductivity =
      make(kHydraulicConductivityId, kHydraulicConductivitySuffix, kNoFreeGridTypo, ")");
  const int porosity = make(kFillablePorosityId, kFillablePorositySuffix, kNoFreeGridTypo, ")");
  // With all three grids read in there is nothing to derive, and neither the soil table nor the
  // root depth is needed.
  if (available == 0 && conductivity == 0 && porosity == 0) return;

  std::vector<TopmodelSoil> soils;
  for (const SoilEntry& e : *soil_table_)
    soils.push_back(TopmodelSoil{e.FCap, e.ksat_topmodel, e.mSB});
  const Matrix2* root_depth = nullptr;
  // The root depth is looked up just for the available soil moisture. A set-up that brings that
  // grid along can do without it. The identifier gets "1" appended to form the grid's full name.
  if (available != 0) root_depth = &GridData(GridIndex(std::string(kRootDepthId) + "1"));
  // Turns the index 0 into a null pointer, the mark for an output that is not to be made.
  const auto data = [&](int index) { return index != 0 ? &GridData(index) : nullptr; };
  FillTopmodelSoilGrids(g, *ZoneGrid(), GridData(soil), root_depth, soils,
                        {data(available), data(conductivity), data(porosity)}, diag());
  for (int index : {available, conductivity, porosity})
    if (index != 0) WriteOnce(index);
}

// Process 0 computes over all rows, so that the fill passes see the same
// neighbours whatever the partition, and sends the other processes their
// rows.
void defaultini::make_Slope_and_Aspect() {
  if (FindGrid(kElevationGridId, false) == 0) return;
  const int loaded_aspect = FindGrid(kAspectId, false);
  const int loaded_slope = FindGrid(kSlopeId, false);
  // With one of the two grids read in, the other is still derived; the one that was read stays as
  // it is.
  if (loaded_aspect != 0 && loaded_slope != 0) return;
  const GridGeometry& g = geometry();
  const RowRange full = FullRowRange(g, rank());
  const std::string& elevation_file = grid_table().elevation_entry().file_name;
  int slope = 0;
  int aspect = 0;
  if (loaded_slope == 0) {
    slope = MakeDerivedGrid(elevation_file, kSlopeSuffix, kSlopeId, full,
                            kNoFreeGridTypo + std::to_string(grid_table().FirstFreeIndex()) + ")");
  }
  if (loaded_aspect == 0) {
    aspect = MakeDerivedGrid(
        elevation_file, kAspectSuffix, kAspectId, full,
        "no free grid left (at position " + std::to_string(grid_table().FirstFreeIndex()) + ")\n");
  }
  if (rank() == 0)
    ComputeSlopeAspect(g, RowRange{1, g.nrows}, *ElevationGrid(),
                       slope != 0 ? &GridData(slope) : nullptr,
                       aspect != 0 ? &GridData(aspect) : nullptr, diag());
  // Outside process 0 the new grid holds no results until ShareRows has run, and WriteOnce packs
  // the values at once. Sharing must therefore come first, and both calls are made by every
  // process.
  if (aspect != 0) {
    ShareRows(GridData(aspect));
    WriteOnce(aspect);
  }
  if (slope != 0) {
    ShareRows(GridData(slope));
    WriteOnce(slope);
  }
}

// ice_firn_ points at the matrix of the grid table and is null when the check returns index 0.
void defaultini::check_ice_firn_grid() {
  const int index = CheckIceFirnGrid(grid_table(), diag());
  ice_firn_ = index != 0 ? grid_table()[index].data : nullptr;
}

void defaultini::MakeRegionWeightGrids() {
  *regions_ = RegionData{};
  const GridGeometry& g = geometry();
  const RowRange full = FullRowRange(g, rank());
  const std::string full_table = kNoFreeGrid + std::to_string(kGridTableFullIndex) + ")";
  int region = FindGrid(kRegionsId, false);
  // Without a region grid one is made from the zone grid, so the ranking and the weights below
  // work the same way in both cases.
  if (region == 0) {
    region = MakeDerivedGrid(grid_table().zone_entry().file_name, kRegionsSuffix, kRegionsId, full,
                             full_table + "\n");
    FillSingleRegionGrid(g, full, *ZoneGrid(), GridData(region));
  }

  SectionReader file(diag(), name_);
  file.OpenOrFatal(settings_.control_file, kCodeControlOpen);
  file.FindSection("[region_transition_distance]", true);
  file.ReadValue(transition_distance_, "transition distance (if or if not using a region grid) ");
  file.Close();

  // Ranked on process 0 and shared with every process.
  RegionData& d = *regions_;
  if (rank() == 0)
    d = torva::RankRegions(g, *ZoneGrid(), GridData(region), grid_table()[region].file_name, name_,
                           diag());
  if (size() > 1) {
    // As with the zones, the counts go first so that the receivers can size their vectors. They
    // also make every process create the same number of weight grids further down.
    std::array<int, 2> counts{d.count, d.max_code};
    par::Broadcast(counts.data(), 2, 0);
    d.count = counts[0];
    d.max_code = counts[1];
    d.code_map.resize(static_cast<std::size_t>(d.max_code) + 1);
    d.regions.resize(static_cast<std::size_t>(d.count) + 1);
    par::Broadcast(d.code_map.data(), d.max_code + 1, 0);
    for (RegionRecord& record : d.regions) {
      // The fields travel through two arrays, one per type, and the record is rebuilt from them. A
      // new field needs a place in an array, in the matching broadcast and in the rebuilt record.
      std::array<int, 2> ints{record.row, record.column};
      std::array<double, 3> means{record.mean_row, record.mean_column, record.cells};
      par::Broadcast(ints.data(), 2, 0);
      par::Broadcast(means.data(), 3, 0);
      record = RegionRecord{ints[0], ints[1], means[0], means[1], means[2]};
    }
  }

  const std::string& region_file = grid_table()[region].file_name;
  RegionWeightGrids out;
  std::vector<int> order;
  // order records the grids as they are made; the grouping in the last loop relies on that
  // sequence.
  const auto make = [&](std::string_view id, std::string_view suffix) {
    const int index = MakeDerivedGrid(region_file, suffix, id, full, full_table);
    order.push_back(index);
    return &GridData(index);
  };
  out.weights1 = make(kWeights1Id, kWeights1Suffix);
  // One region yields one grid, two yield three, and three or more yield five. Pointers that are
  // not set here remain as RegionWeightGrids initialises them.
  if (d.count >= 2) {
    out.regions2 = make(kRegions2Id, kRegions2Suffix);
    out.weights2 = make(kWeights2Id, kWeights2Suffix);
  }
  if (d.count >= 3) {
    out.regions3 = make(kRegions3Id, kRegions3Suffix);
    out.weights3 = make(kWeights3Id, kWeights3Suffix);
  }
  // The adjusted distance replaces the value read, so the member holds the one the weights are
  // computed with.
  transition_distance_ = UsableTransitionDistance(transition_distance_);
  if (rank() == 0)
    GenerateRegionWeights(g, *ZoneGrid(), GridData(region), zones_->columns, d.count,
                          transition_distance_, out, diag());
  // Weight grid 1 alone, then the pairs of region and weight grid: each
  // group's rows go to their owners before its grids are written.
  for (std::size_t first = 0; first < order.size(); first = first == 0 ? 1 : first + 2) {
    const std::size_t end = std::min(order.size(), first == 0 ? std::size_t{1} : first + 2);
    for (std::size_t i = first; i < end; ++i) ShareRows(GridData(order[i]));
    for (std::size_t i = first; i < end; ++i) WriteOnce(order[i]);
  }
}

}  // namespace torva

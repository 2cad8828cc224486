// The grids of the surface routing: the input grids it binds, the stacks and
// grids it creates (or takes over) with their halo rows, the Strickler
// coefficients of the land use and the plan curvature of the terrain.
#include <algorithm>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_names.h"
#include "grids/zones.h"
#include "lateral/surfrout.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"

namespace torva {

namespace {

// This is the highest level index and not a count: a stack has eleven levels.
constexpr int kStackLevels = 10;
// The conductance inside the zones until ComputeConductances sets the faces of the computed cells.
constexpr double kInitialConductance = 10.0;
constexpr double kInitialCriticalShear = 0.9;  // [N/m2]
// Strickler coefficient of a cell without land use [m^(1/3)/s].
constexpr double kDefaultStrickler = 10.0;

// CreateGrids picks the names by grid index, so the order here must follow the grid constants. The
// entries are plain pointers, which requires each id to end with a null character.
constexpr const char* kGridIds[] = {
    kSurfaceRoutingHeadId.data(), "SurfaceRoutingHeadOld",      "SurfaceRoutingRoughnessX",
    "SurfaceRoutingRoughnessY",   "SurfaceRoutingManningCoeff", "Plancurvature",
    kSurfaceRoutingQInId.data(),  kSurfaceRoutingQOutId.data(), "CriticalShearStress"};

}  // namespace

// Search returns 0 for an unknown name, which becomes a null pointer here. Callers have to test
// the result before they use it.
Matrix2* surfaceroutingclass::Optional(std::string_view id) const {
  const int index = grid_table().Search(id);
  return index != 0 ? grid_table()[index].data : nullptr;
}

// Goes through GridIndex and does not test the index itself, unlike Optional.
Matrix2* surfaceroutingclass::Required(std::string_view id) {
  return grid_table()[GridIndex(id)].data;
}

const Matrix2* surfaceroutingclass::grid(std::string_view id) const { return Optional(id); }

// Sets the pointers that the later steps use without testing them again, so it has to run before
// the Strickler, curvature and flow computations.
void surfaceroutingclass::BindInputGrids() {
  if (ZoneGrid() == nullptr)
    Fatal(*diag_, kCodeGridMissing, "the zone grid (first grid of the grid list) holds no data");
  elevation_ = ElevationGrid();
  if (elevation_ == nullptr)
    Fatal(*diag_, kCodeGridMissing,
          "the elevation model (second grid of the grid list) holds no data");
  const auto* multilayer = settings_.multilayer_table.get();
  // Entry 1 of the multilayer table gives the number of layers. A missing table, or one that holds
  // only entry 0, means one layer, and a layer count of 0 is raised to 1.
  layer_count_ = multilayer != nullptr && multilayer->size() > 1
                     ? std::max(1, (*multilayer)[1].layerCount)
                     : 1;
  // Slot 0 stays null, so that layer numbers index the vectors directly.
  landuse_layers_.assign(static_cast<std::size_t>(layer_count_) + 1, nullptr);
  vegetation_cover_.assign(static_cast<std::size_t>(layer_count_) + 1, nullptr);
  for (int j = 1; j <= layer_count_; ++j) {
    // The layer number is appended to the id, so with three layers the names end in 1, 2 and 3.
    landuse_layers_[std::size_t(j)] = Required(std::string(kLanduseId) + std::to_string(j));
    vegetation_cover_[std::size_t(j)] =
        Required(std::string(kVegetationCoverId) + std::to_string(j));
  }
  soil_types_ = Required(kSoilTypesId);
  surface_storage_ = Required(kSiltingUpStorageId);
}

void surfaceroutingclass::BindRunoffGrids() {
  directflow_ = Required(kDirectflowId);
  interflow_ = Required(kInterflowId);
  river_depth_ = Required(kRiverDepthId);
  river_width_ = Required(kRiverWidthId);
  river_links_ = Required(kRiverLinksId);
  // Flow times are optional: without the grid, both the pointer and the file name stay as they
  // were.
  if (const int index = grid_table().Search(kFlowTimesId); index != 0) {
    flow_times_ = grid_table()[index].data;
    flow_times_file_ = grid_table()[index].file_name;
  }
  rel_cell_area_ = Optional(kRelCellAreaId);
  // The relative cell area brings the two cell-size grids with it; both are then required. Without
  // it their pointers are not set here, and method 6 uses the uniform cell size wherever they are
  // null.
  if (rel_cell_area_ != nullptr) {
    cell_size_x_ = Required(kCellSizeXId);
    cell_size_y_ = Required(kCellSizeYId);
  }
}

// Creates the stacks before the flat grids, and exchanges halo rows only when everything exists.
// Grids taken over from the table keep their contents.
void surfaceroutingclass::CreateGrids() {
  const GridGeometry& g = geometry();
  const double nd = g.nodata;
  // One halo row is added on each side that has a neighbouring row. A process with rows 11 to 20
  // of 100 holds 10 to 21; one that starts at row 1 gets no row above it.
  halo_first_ = g.first_row > 1 ? g.first_row - 1 : g.first_row;
  halo_last_ = g.last_row < g.nrows ? g.last_row + 1 : g.last_row;
  if (grid_table().FirstFreeIndex() >= kGridTableFullIndex)
    Fatal(*diag_, kCodeGridTableFull,
          "no free grid anymore, allowed number of grids is " +
              std::to_string(kGridTableFullIndex + 1) + "!");
  const std::string full = "no free grid anymore, allowed number of grids is " +
                           std::to_string(kGridTableFullIndex + 1) + "!";
  // The stacks: levels 0..10 per cell. Cells of no process are no-data on
  // every level, the unused top one included, as the gathered stack of a
  // distributed run has them.
  const OwnGridDescription halo_stack{
      .rows = GridRowSet::kOwnAndHalo, .levels = kStackLevels, .filled_levels = 10};
  // Ties each stack to its flat grid, so that both are created and registered under one entry and
  // share the same output settings.
  struct Stacked {
    Matrix3& stack;
    Matrix2& grid;
    GridRegistration& entry;
    std::string_view name;
    const GridOutput& out;
  };
  for (const Stacked& s : {Stacked{velocity_stack_, velocity_grid_, velocity_entry_,
                                   "SurfaceRoutingVelocity", values_.velocity},
                           Stacked{fluxes_stack_, fluxes_grid_, fluxes_entry_,
                                   kSurfaceRoutingFluxesId, values_.fluxes}}) {
    s.stack = NewOwnStack(halo_stack);
    s.grid = NewOwnGrid({.rows = GridRowSet::kOwnAndHalo});
    s.entry = RegisterOwn(&s.grid,
                          {.name = s.name,
                           .file = s.out.file,
                           .write_code = s.out.write_code,
                           .levels = kStackLevels,
                           .full_table_text = full},
                          &s.stack);
  }
  // The weights have no flat grid, hence the null pointer in the registration, and they take no
  // part in the halo exchange below. Only the levels up to 8 are filled.
  weights_stack_ = NewOwnStack({.levels = kStackLevels, .filled_levels = 8});
  weights_entry_ = RegisterOwn(
      nullptr, {.name = "SurfaceRoutingWeights", .levels = kStackLevels, .full_table_text = full},
      &weights_stack_);

  for (int k = 0; k < kGridCount; ++k) {
    OwnedGrid& own = grids_[std::size_t(k)];
    // These four are taken over when the table holds them already.
    if (k == kCurvature || k == kQIn || k == kQOut || k == kCriticalShear) {
      if (Matrix2* there = Optional(kGridIds[k]); there != nullptr) {
        // The table's grid is used as it stands: the skip leaves out MakeOwnGrid, so none of the
        // starting values below are applied to it.
        own.data = there;
        continue;
      }
    }
    // The grids up to the curvature hold the halo rows; every entry covers
    // the process's rows.
    OwnGridDescription d{.name = kGridIds[k],
                         .rows = k <= kCurvature ? GridRowSet::kOwnAndHalo : GridRowSet::kOwn,
                         .entry_rows = GridRowSet::kOwn,
                         .full_table_text = full};
    // Sets only what differs from the defaults of the description; grids without a case keep them.
    switch (k) {
      case kRoughnessX:
      case kRoughnessY:
        d.inside = kInitialConductance;
        d.outside = 0.0;
        d.inside_cells = InsideCells::kZone;
        break;
      case kManning:
        d.outside = 0.0;
        break;
      case kCurvature:
        // No-data marks a curvature that has not been computed yet; ComputePlanCurvature uses the
        // same mark to find the cells it still has to fill.
        d.inside = nd;
        break;
      case kCriticalShear:
        d.inside = kInitialCriticalShear;
        d.inside_cells = InsideCells::kZone;
        break;
      default:
        break;
    }
    MakeOwnGrid(own, d);
  }

  // Brings the starting values of the neighbouring processes into the halo rows. The curvature is
  // left out, as ComputePlanCurvature does its own exchange.
  MPIExchangeHaloStack(0, &velocity_stack_);
  MPIExchangeHaloGrid(0, &velocity_grid_);
  MPIExchangeHaloStack(0, &fluxes_stack_);
  MPIExchangeHaloGrid(0, &fluxes_grid_);
  for (int k = kHead; k <= kManning; ++k) MPIExchangeHaloGrid(0, grids_[std::size_t(k)].data);
}

// Each own cell takes the Strickler coefficient of its top-most land-use
// layer that holds a value.
void surfaceroutingclass::FillStrickler() {
  Matrix2& k_st = *grids_[kManning].data;
  const CellDomain& domain = cells();
  const GridGeometry& g = geometry();
  const auto* landuse = settings_.landuse_table.get();
  for (int r = g.first_row; r <= g.last_row; ++r) {
    const CellDomain::Row row = domain.row(r);
    for (int c = row.first; c <= row.last; ++c) {
      if (!row.Own(c)) continue;
      // Stays in force when no layer holds a value at this cell.
      double value = kDefaultStrickler;
      for (int j = layer_count_; j >= 1; --j) {
        const double code = (*landuse_layers_[std::size_t(j)])[r][c];
        if (code == kNoData) continue;
        // Entry 0 is not accepted: a table of size 5 allows codes 1 to 4. The negated comparison
        // also catches a NaN code, which would pass a test written as code < 1 or code >= size.
        if (landuse == nullptr || !(code >= 1.0 && code < static_cast<double>(landuse->size())))
          Fatal(*diag_, kCodeLanduseCodeMissing,
                "the grid \"landuse" + std::to_string(j) +
                    "\" holds no entry of the land-use table at row " + std::to_string(r) +
                    ", column " + std::to_string(c) + " (surface routing)");
        value = (*landuse)[static_cast<std::size_t>(code)].GetSR_K_ST();
        break;
      }
      k_st[r][c] = value;
    }
  }
  // ComputeConductances reads the coefficient of the cell to the south, which can lie in a halo
  // row.
  MPIExchangeHaloGrid(0, &k_st);
}

// Combines the Strickler coefficient, the model settings and the land-use roughness of the cell.
// Without a usable land-use entry, the plant fields keep the defaults of ResistanceInputs. The
// values that depend on the date are added in DirectionalFluxes.
surface::ResistanceInputs surfaceroutingclass::ResistanceOf(int row, int col) const {
  surface::ResistanceInputs in;
  in.strickler = (*grids_[kManning].data)[row][col];
  in.crop_flow_depth = values_.crop_flow_depth;
  in.wake_tolerance = values_.wake_tolerance;
  in.wake_iterations = values_.wake_iterations;
  const auto* landuse = settings_.landuse_table.get();
  for (int j = layer_count_; j >= 1 && landuse != nullptr; --j) {
    const double code = (*landuse_layers_[std::size_t(j)])[row][col];
    if (code == kNoData) continue;
    // A code outside the table ends the search instead of moving on to a lower layer, and unlike
    // in FillStrickler it does not stop the run.
    if (!(code >= 1.0 && code < static_cast<double>(landuse->size()))) break;
    const LanduseEntry& e = (*landuse)[static_cast<std::size_t>(code)];
    in.cultivation = e.GetSR_cultivation();
    in.crop_distance_x = e.GetSR_CropDistX();
    in.crop_distance_y = e.GetSR_CropDistY();
    in.drag_above_10000 = e.GetSR_C_WR();
    e.GetSR_rough_coeff1(in.coeff1[0], in.coeff1[1], in.coeff1[2]);
    e.GetSR_rough_coeff2(in.coeff2[0], in.coeff2[1], in.coeff2[2]);
    break;
  }
  return in;
}

// Averages the neighbours that hold a curvature, up to eight. With 0.2 and 0.4 beside six no-data
// cells the result is 0.3; with none it is no-data, and the cell stays unfilled.
double surfaceroutingclass::FillFromNeighbours(const Matrix2& curvature, int row, int col) const {
  const GridGeometry& g = geometry();
  double sum = 0.0;
  int count = 0;
  for (int d = 1; d <= 8; ++d) {
    const int r = row + surface::kRowStep[d];
    const int c = col + surface::kColStep[d];
    if (r < 1 || r > g.nrows || c < 1 || c > g.ncols || !curvature.HasRow(r)) continue;
    if (curvature[r][c] == g.nodata) continue;
    sum += curvature[r][c];
    ++count;
  }
  return count > 0 ? sum / count : g.nodata;
}

// Works in two passes: first the curvature from full blocks of nine elevations, then a mean of the
// neighbours for own cells that have an elevation but no complete block.
void surfaceroutingclass::ComputePlanCurvature(Matrix2& curvature) {
  const GridGeometry& g = geometry();
  const double nd = g.nodata;
  const Matrix2& z = *elevation_;
  for (int r = g.first_row; r <= g.last_row; ++r)
    for (int c = 1; c <= g.ncols; ++c) {
      curvature[r][c] = nd;
      // Cells on the model border have no full block; the second pass can fill them.
      if (r == 1 || r == g.nrows || c == 1 || c == g.ncols) continue;
      if (!z.HasRow(r - 1) || !z.HasRow(r + 1)) continue;
      std::array<double, 9> block{};
      bool valid = true;
      for (int i = 0; i < 9 && valid; ++i) {
        // The block runs row by row from the north-west: i = 4 is the cell itself and i = 5 its
        // eastern neighbour, at row r and column c + 1. The loop ends at the first no-data
        // elevation.
        block[std::size_t(i)] = z[r - 1 + i / 3][c - 1 + i % 3];
        valid = block[std::size_t(i)] != nd;
      }
      if (valid) curvature[r][c] = surface::PlanCurvature(block, g.cellsize);
    }
  // The second pass reads curvatures one row beyond the own rows, so the halo must be current
  // before it starts.
  MPIExchangeHaloGrid(0, &curvature);
  const CellDomain& domain = cells();
  for (int r = g.first_row; r <= g.last_row; ++r) {
    const CellDomain::Row row = domain.row(r);
    for (int c = 1; c <= g.ncols; ++c)
      if (row.Own(c) && z[r][c] != nd && curvature[r][c] == nd)
        curvature[r][c] = FillFromNeighbours(curvature, r, c);
  }
  // Repeated because the second pass changed cells in the edge rows that neighbouring processes
  // hold as halo.
  MPIExchangeHaloGrid(0, &curvature);
}

}  // namespace torva

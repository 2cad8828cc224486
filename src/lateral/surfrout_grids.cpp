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

constexpr int kStackLevels = 10;
constexpr double kInitialConductance = 10.0;
constexpr double kInitialCriticalShear = 0.9;  // [N/m2]
// Strickler coefficient of a cell without land use [m^(1/3)/s].
constexpr double kDefaultStrickler = 10.0;

constexpr const char* kGridIds[] = {
    kSurfaceRoutingHeadId.data(), "SurfaceRoutingHeadOld",      "SurfaceRoutingRoughnessX",
    "SurfaceRoutingRoughnessY",   "SurfaceRoutingManningCoeff", "Plancurvature",
    kSurfaceRoutingQInId.data(),  kSurfaceRoutingQOutId.data(), "CriticalShearStress"};

}  // namespace

Matrix2* surfaceroutingclass::Optional(std::string_view id) const {
  const int index = grid_table().Search(id);
  return index != 0 ? grid_table()[index].data : nullptr;
}

Matrix2* surfaceroutingclass::Required(std::string_view id) {
  return grid_table()[GridIndex(id)].data;
}

const Matrix2* surfaceroutingclass::grid(std::string_view id) const { return Optional(id); }

void surfaceroutingclass::BindInputGrids() {
  if (ZoneGrid() == nullptr)
    Fatal(*diag_, kCodeGridMissing, "the zone grid (first grid of the grid list) holds no data");
  elevation_ = ElevationGrid();
  if (elevation_ == nullptr)
    Fatal(*diag_, kCodeGridMissing,
          "the elevation model (second grid of the grid list) holds no data");
  const auto* multilayer = settings_.multilayer_table.get();
  layer_count_ = multilayer != nullptr && multilayer->size() > 1
                     ? std::max(1, (*multilayer)[1].layerCount)
                     : 1;
  landuse_layers_.assign(static_cast<std::size_t>(layer_count_) + 1, nullptr);
  vegetation_cover_.assign(static_cast<std::size_t>(layer_count_) + 1, nullptr);
  for (int j = 1; j <= layer_count_; ++j) {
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
  if (const int index = grid_table().Search(kFlowTimesId); index != 0) {
    flow_times_ = grid_table()[index].data;
    flow_times_file_ = grid_table()[index].file_name;
  }
  rel_cell_area_ = Optional(kRelCellAreaId);
  if (rel_cell_area_ != nullptr) {
    cell_size_x_ = Required(kCellSizeXId);
    cell_size_y_ = Required(kCellSizeYId);
  }
}

Matrix2 surfaceroutingclass::NewGrid(double own, double other, bool halo) {
  const GridGeometry& g = geometry();
  const int first = halo ? halo_first_ : g.first_row;
  const int last = halo ? halo_last_ : g.last_row;
  Matrix2 m = matrix(first, last, 1, g.ncols, g.nrows);
  const CellDomain& domain = cells();
  for (int r = first; r <= last; ++r) {
    const CellDomain::Row row = domain.row(r);
    for (int c = 1; c <= g.ncols; ++c) m[r][c] = row.Own(c) ? own : other;
  }
  return m;
}

void surfaceroutingclass::CreateGrids() {
  const GridGeometry& g = geometry();
  const double nd = g.nodata;
  halo_first_ = g.first_row > 1 ? g.first_row - 1 : g.first_row;
  halo_last_ = g.last_row < g.nrows ? g.last_row + 1 : g.last_row;
  if (grid_table().FirstFreeIndex() >= kGridTableFullIndex)
    Fatal(*diag_, kCodeGridTableFull,
          "no free grid anymore, allowed number of grids is " +
              std::to_string(kGridTableFullIndex + 1) + "!");
  const std::string full = "no free grid anymore, allowed number of grids is " +
                           std::to_string(kGridTableFullIndex + 1) + "!";
  const CellDomain& domain = cells();
  const Matrix2* zone = ZoneGrid();
  const auto model_cell = [&](int r, int c) { return zone->HasRow(r) && (*zone)[r][c] != nd; };

  // The stacks: levels 0..10 per cell.
  const auto new_stack = [&](Matrix3& s, bool halo, int initialised_levels) {
    const int first = halo ? halo_first_ : g.first_row;
    const int last = halo ? halo_last_ : g.last_row;
    s = matrix_3d(first, last, 1, g.ncols, kStackLevels, g.nrows);
    for (int r = first; r <= last; ++r) {
      const CellDomain::Row row = domain.row(r);
      for (int c = 1; c <= g.ncols; ++c) {
        // Cells of no process are no-data on every level, the unused top
        // one included, as the gathered stack of a distributed run has them.
        if (!row.Own(c)) {
          for (int l = 0; l <= kStackLevels; ++l) s[r][c][l] = nd;
          continue;
        }
        for (int l = 0; l < initialised_levels; ++l) s[r][c][l] = 0.0;
      }
    }
  };
  new_stack(velocity_stack_, true, 10);
  velocity_grid_ = NewGrid(0.0, nd, true);
  velocity_entry_ = RegisterOwnGrid(GridSpec{.file = values_.velocity.file,
                                             .data = &velocity_grid_,
                                             .stack = &velocity_stack_,
                                             .levels = kStackLevels,
                                             .identifier = "SurfaceRoutingVelocity",
                                             .write_code = values_.velocity.write_code},
                                    full);
  new_stack(fluxes_stack_, true, 10);
  fluxes_grid_ = NewGrid(0.0, nd, true);
  fluxes_entry_ = RegisterOwnGrid(GridSpec{.file = values_.fluxes.file,
                                           .data = &fluxes_grid_,
                                           .stack = &fluxes_stack_,
                                           .levels = kStackLevels,
                                           .identifier = kSurfaceRoutingFluxesId,
                                           .write_code = values_.fluxes.write_code},
                                  full);
  new_stack(weights_stack_, false, 8);
  weights_entry_ = RegisterOwnGrid(
      GridSpec{
          .stack = &weights_stack_, .levels = kStackLevels, .identifier = "SurfaceRoutingWeights"},
      full);

  for (int k = 0; k < kGridCount; ++k) {
    OwnedGrid& own = grids_[std::size_t(k)];
    const bool halo = k <= kCurvature;
    // These four are taken over when the table holds them already.
    if (k == kCurvature || k == kQIn || k == kQOut || k == kCriticalShear) {
      if (Matrix2* there = Optional(kGridIds[k]); there != nullptr) {
        own.data = there;
        continue;
      }
    }
    switch (k) {
      case kRoughnessX:
      case kRoughnessY:
        own.own = matrix(halo_first_, halo_last_, 1, g.ncols, g.nrows);
        for (int r = halo_first_; r <= halo_last_; ++r)
          for (int c = 1; c <= g.ncols; ++c)
            own.own[r][c] = model_cell(r, c) ? kInitialConductance : 0.0;
        break;
      case kManning:
        own.own = NewGrid(0.0, 0.0, true);
        break;
      case kCurvature:
        own.own = NewGrid(nd, nd, true);
        break;
      case kCriticalShear:
        own.own = matrix(g.first_row, g.last_row, 1, g.ncols, g.nrows);
        for (int r = g.first_row; r <= g.last_row; ++r)
          for (int c = 1; c <= g.ncols; ++c)
            own.own[r][c] = model_cell(r, c) ? kInitialCriticalShear : nd;
        break;
      default:
        own.own = NewGrid(0.0, nd, halo);
    }
    own.entry = RegisterOwnGrid(GridSpec{.data = &own.own, .identifier = kGridIds[k]}, full);
    own.data = &own.own;
  }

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
      double value = kDefaultStrickler;
      for (int j = layer_count_; j >= 1; --j) {
        const double code = (*landuse_layers_[std::size_t(j)])[r][c];
        if (code == kNoData) continue;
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
  MPIExchangeHaloGrid(0, &k_st);
}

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

void surfaceroutingclass::ComputePlanCurvature(Matrix2& curvature) {
  const GridGeometry& g = geometry();
  const double nd = g.nodata;
  const Matrix2& z = *elevation_;
  for (int r = g.first_row; r <= g.last_row; ++r)
    for (int c = 1; c <= g.ncols; ++c) {
      curvature[r][c] = nd;
      if (r == 1 || r == g.nrows || c == 1 || c == g.ncols) continue;
      if (!z.HasRow(r - 1) || !z.HasRow(r + 1)) continue;
      std::array<double, 9> block{};
      bool valid = true;
      for (int i = 0; i < 9 && valid; ++i) {
        block[std::size_t(i)] = z[r - 1 + i / 3][c - 1 + i % 3];
        valid = block[std::size_t(i)] != nd;
      }
      if (valid) curvature[r][c] = surface::PlanCurvature(block, g.cellsize);
    }
  MPIExchangeHaloGrid(0, &curvature);
  const CellDomain& domain = cells();
  for (int r = g.first_row; r <= g.last_row; ++r) {
    const CellDomain::Row row = domain.row(r);
    for (int c = 1; c <= g.ncols; ++c)
      if (row.Own(c) && z[r][c] != nd && curvature[r][c] == nd)
        curvature[r][c] = FillFromNeighbours(curvature, r, c);
  }
  MPIExchangeHaloGrid(0, &curvature);
}

}  // namespace torva

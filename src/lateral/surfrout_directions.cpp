// The per-cell operations of the flow-path methods 1 to 5 on the model's
// grids: what a cell and its neighbours look like, its slope and aspect, its
// outflow weights, its flow resistance and its velocities and discharges.
// The computations themselves are the kernels of surface_flow_kernels.h.
#include <algorithm>
#include <string>
#include <vector>

#include "lateral/surfrout.h"
#include "tables/landuse_by_day.h"
#include "tables/landuse_table.h"

namespace torva {

namespace {
// Levels 1 to 8 of the velocity stack belong to the eight directions and level 0 to the main
// direction, so the elevation takes the slot above them.
constexpr int kVelocityLevel9 = 9;  // water-surface elevation
}  // namespace

// Neighbours outside the model, or in rows this process does not hold, are skipped and keep the
// defaults of CellSurface. The head is added to the ground only for the methods that route on the
// water surface; the others see bare terrain.
surface::CellSurface surfaceroutingclass::SurfaceOf(int row, int col) const {
  const GridGeometry& g = geometry();
  const Matrix2& z = *elevation_;
  const Matrix2& head = *grids_[kHead].data;
  const Matrix2* zone = ZoneGrid();
  const bool water = surface::OnWaterSurface(values_.flow_path);
  surface::CellSurface cell;
  cell.cellsize = g.cellsize;
  cell.ground = z[row][col];
  cell.surface = cell.ground + (water ? head[row][col] : 0.0);
  cell.river = IsRiver(row, col);
  cell.on_border = row == 1 || row == g.nrows || col == 1 || col == g.ncols;
  for (int d = 1; d <= 8; ++d) {
    const int r = row + surface::kRowStep[std::size_t(d)];
    const int c = col + surface::kColStep[std::size_t(d)];
    if (r < 1 || r > g.nrows || c < 1 || c > g.ncols || !zone->HasRow(r) || !z.HasRow(r)) continue;
    const double code = (*zone)[r][c];
    // The two flags differ for a zone code that is neither positive nor no-data: with a no-data
    // value of -9999, a code of 0 gives a neighbour that is present but not valid.
    cell.valid[std::size_t(d)] = code > 0.0;
    cell.present[std::size_t(d)] = code != g.nodata;
    // A neighbour without a head counts as dry, so its surface falls back to its ground and the
    // no-data number never enters a slope.
    const double h = water && head.HasRow(r) && head[r][c] != g.nodata ? head[r][c] : 0.0;
    cell.neighbour[std::size_t(d)] = z[r][c] + h;
  }
  return cell;
}

surface::SlopeAspect surfaceroutingclass::SlopeAndAspect(int row, int col) const {
  return surface::SlopeAndAspect(SurfaceOf(row, col));
}

surface::FlowWeightResult surfaceroutingclass::FlowWeights(int row, int col,
                                                           const surface::SlopeAspect& sa,
                                                           int substep) {
  return FlowWeights(row, col, SurfaceOf(row, col), sa, substep);
}

// Hands the weights of the last call to the kernel together with the sub-step, then replaces them
// in the stack. DirectionalFluxes later reads the weights from there, not from the returned
// result.
surface::FlowWeightResult surfaceroutingclass::FlowWeights(int row, int col,
                                                           const surface::CellSurface& cell,
                                                           const surface::SlopeAspect& sa,
                                                           int substep) {
  double* w = weights_stack_[row][col];
  surface::DirectionValues previous{};
  // The copy has to be taken before the stack is overwritten below, since the stack is the only
  // place where the former weights are kept.
  for (int d = 1; d <= 8; ++d) previous[std::size_t(d)] = w[d];
  const surface::FlowWeightResult result = surface::FlowWeights(
      cell, sa, values_.flow_path, (*grids_[kCurvature].data)[row][col], substep, previous);
  // A river cell leaves here, so its weights, main direction and level 9 stay as they were.
  if (sa.kind == surface::CellKind::kRiver) return result;
  for (int d = 1; d <= 8; ++d) w[d] = result.weights[std::size_t(d)];
  // Level 0 carries the unchanged flag as a double; DirectionalFluxes casts it back to an integer.
  w[0] = result.unchanged;
  velocity_stack_[row][col][0] = result.main_direction;
  velocity_grid_[row][col] = result.main_direction;
  // The storage is divided by 1000 before it is added to the elevation: a storage of 5 raises the
  // level by 0.005.
  velocity_stack_[row][col][kVelocityLevel9] =
      (*elevation_)[row][col] + (*surface_storage_)[row][col] / 1000.0;
  return result;
}

double surfaceroutingclass::FlowResistance(int row, int col, double v, double h, double s) const {
  return surface::FlowResistance(ResistanceOf(row, col), v, h, s);
}

void surfaceroutingclass::DirectionalFluxes(int row, int col, int substep, int refresh,
                                            surface::CellKind kind, int main_direction) {
  DirectionalFluxes(row, col, SurfaceOf(row, col), substep, refresh, kind, main_direction);
}

// Gathers the stored weights, the settings and the resistance of one cell, runs the kernel, and
// writes velocities and discharges back to the stacks. The weights of the cell must already be in
// the stack.
void surfaceroutingclass::DirectionalFluxes(int row, int col,
                                            const surface::CellSurface& surface_of_cell,
                                            int substep, int refresh, surface::CellKind kind,
                                            int main_direction) {
  surface::FluxCell cell;
  // Only the address is kept, so the surface must live until the kernel returns. The temporary
  // passed by the shorter overload does, as it lasts to the end of that call.
  cell.surface = &surface_of_cell;
  cell.kind = kind;
  cell.main_direction = main_direction;
  cell.depth = (*grids_[kHead].data)[row][col];
  cell.critical_shear = (*grids_[kCriticalShear].data)[row][col];
  const double* w = weights_stack_[row][col];
  cell.unchanged = static_cast<int>(w[0]);
  for (int d = 1; d <= 8; ++d) cell.weights[std::size_t(d)] = w[d];

  surface::FluxSettings settings;
  settings.method = values_.flow_path;
  settings.cellsize = geometry().cellsize;
  settings.shortest_substep = values_.shortest_substep;
  settings.longest_substep = values_.longest_substep;
  settings.velocity_tolerance = values_.velocity_tolerance;
  settings.velocity_iterations = values_.velocity_iterations;
  settings.concentration = values_.concentration;

  surface::ResistanceInputs resistance = ResistanceOf(row, col);
  // Only these two cultivation codes need plant values that change with the date. ResistanceOf
  // took the code from the same top-most filled layer after checking its range, so the table index
  // below stays within bounds.
  if (resistance.cultivation == 1 || resistance.cultivation == 2) {
    const auto* landuse = settings_.landuse_table.get();
    for (int j = layer_count_; j >= 1 && landuse != nullptr; --j) {
      const double code = (*landuse_layers_[std::size_t(j)])[row][col];
      if (code == kNoData) continue;
      const LanduseEntry& e = (*landuse)[static_cast<std::size_t>(code)];
      const ModelDate& d = current_date_;
      const LanduseCell where{j, row, col, (*elevation_)[row][col]};
      resistance.residue_cover = ResidCovrgAtDay(*diag_, e, d, where);
      resistance.stem_diameter = StemDiameterAtDay(*diag_, e, d, where);
      // The first layer from the top that holds a code decides; lower layers are not consulted.
      break;
    }
  }

  // The former velocities and discharges go to the kernel as a copy, because the same stack levels
  // receive the new ones afterwards.
  surface::Fluxes previous;
  const double* v = velocity_stack_[row][col];
  double* q = fluxes_stack_[row][col];
  for (int d = 1; d <= 8; ++d) {
    previous.velocity[std::size_t(d)] = v[d];
    previous.discharge[std::size_t(d)] = q[d];
  }
  previous.level0 = q[0];
  const surface::Fluxes out =
      surface::DirectionalFluxes(cell, settings, resistance, previous, substep, refresh);
  double* v_out = velocity_stack_[row][col];
  for (int d = 1; d <= 8; ++d) {
    v_out[d] = out.velocity[std::size_t(d)];
    q[d] = out.discharge[std::size_t(d)];
  }
  // The flag is shared by all threads: it is written only when an
  // exception was flagged (a report with the flag down would only clear it).
  if (fpe_flag() != 0)
    for (int d = 1; d <= 8; ++d)
      ReportFPE({{row, col, 99, d},
                 {cell.weights[std::size_t(d)], out.velocity[std::size_t(d)],
                  out.discharge[std::size_t(d)], 0.0, 0.0}});
  // The stack level and the flat grid hold the same value and must be written together.
  q[0] = out.level0;
  fluxes_grid_[row][col] = out.level0;
}

// Returns the smallest stable sub-step among the row's own cells. A row without such cells returns
// kNoStableStep, the start value of the minimum.
double surfaceroutingclass::StableSubStepOfRow(int r) const {
  const CellDomain::Row row = cells().row(r);
  const double L = geometry().cellsize;
  const bool heads = values_.flow_path == surface::FlowPath::kDiffusionWave;
  // Method 6 marks its cells in the take-over.
  const unsigned char* kind = heads && !cell_kinds_.empty() ? CellKinds(r) : nullptr;
  double stable = surface::kNoStableStep;
  for (int c = row.first; c <= row.last; ++c) {
    // Method 6 picks its cells by the kind flags when these exist; otherwise the row's own test
    // decides.
    if (kind != nullptr ? (kind[c] & kOwnCell) == 0 : !row.Own(c)) continue;
    surface::DirectionValues w{}, v{};
    const double* velocity = velocity_stack_[r][c];
    for (int d = 1; d <= 8; ++d) v[std::size_t(d)] = velocity[d];
    // The diffusion wave needs no weights.
    if (!heads) {
      const double* weights = weights_stack_[r][c];
      for (int d = 1; d <= 8; ++d) w[std::size_t(d)] = weights[d];
    }
    stable = std::min(stable, surface::StableSubStep(L, w, v, values_.flow_path));
  }
  return stable;
}

// Slot 0 is unused, so that rows index the vector directly from 1 to nrows. Rows of other
// processes keep the start value.
void surfaceroutingclass::ClearRowStable() const {
  row_stable_.assign(static_cast<std::size_t>(geometry().nrows) + 1, surface::kNoStableStep);
}

// The vector must have been filled by ClearRowStable first, as an empty one has no smallest
// element to read.
double surfaceroutingclass::SmallestRowStable() const {
  return *std::min_element(row_stable_.begin(), row_stable_.end());
}

double surfaceroutingclass::StableSubStep() const {
  // The smallest of each row, then of the rows.
  ClearRowStable();
  // Each row writes only its own slot, so the threads need no lock. The result covers the rows of
  // this process.
  ForEachOwnRow<RowSchedule::kBlocks>(
      cells(), [&](int r) { row_stable_[std::size_t(r)] = StableSubStepOfRow(r); });
  return SmallestRowStable();
}

}  // namespace torva

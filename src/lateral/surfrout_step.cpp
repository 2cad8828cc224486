// The sub-step loop of one soil sub-step: the take-over of the soil model's
// direct runoff, the routing sub-steps of the flow-path methods 1 to 5 (by
// directions and discharges) and 6 (by heads, surfrout_heads.cpp), the water
// delivered to the river cells, and the filling of the travel-time cascades.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "grids/distribution_records.h"
#include "grids/grid_names.h"
#include "grids/zones.h"
#include "lateral/surface_step_kernels.h"
#include "lateral/surfrout.h"

namespace torva {

namespace {
constexpr double kMillimetres = 1000.0;  // mm per m
constexpr std::size_t kStorageStatistic = 4;
// Per tracer row of a cascade record: QD n, sx, RelCellSum; QI n, sx,
// RelCellSum.
constexpr int kCascadeRowFields = 6;
}  // namespace

double surfaceroutingclass::CellArea(int row, int col) const {
  if (cell_size_x_ != nullptr && cell_size_y_ != nullptr)
    return (*cell_size_x_)[row][col] * (*cell_size_y_)[row][col];
  const double L = geometry().cellsize;
  return L * L;
}

double surfaceroutingclass::CellWeight(int row, int col) const {
  return rel_cell_area_ != nullptr ? (*rel_cell_area_)[row][col] : 1.0;
}

void surfaceroutingclass::ExchangeHalos() {
  MPIExchangeHaloGrid(0, grids_[kHead].data);
  MPIExchangeHaloGrid(0, grids_[kHeadOld].data);
  MPIExchangeHaloStack(0, &fluxes_stack_);
  MPIExchangeHaloGrid(0, &fluxes_grid_);
}

void surfaceroutingclass::step(const ModelDate& date) {
  if (IsActive() == 0) return;
  teilmodellklasse::step(date);
  const SurfaceRoutingSection& v = values_;
  const bool tracers = tracer_count() > 0;
  const double T = time_interval() / GetSubSteps() * 60.0;  // [s]
  const bool heads = v.flow_path == surface::FlowPath::kDiffusionWave;

  TakeOver();  // method 6: with the sums before the first sub-step
  if (heads) ReduceSubStepSums(true);
  double dt = v.shortest_substep;
  double previous_dt = v.shortest_substep;
  double elapsed = 0.0;
  int i = 0;
  int refresh = 0;
  int count = 0;
  bool cascades_added = false;  // by the last delivery of method 6
  const CellDomain& domain = cells();
  while (elapsed < T - 0.5 * v.shortest_substep) {
    if (heads) {
      // The conductances read the neighbours' heads: those of other
      // processes as the take-over left them.
      if (i == 0) ExchangeHalos();
      ComputeConductances();
      MPIExchangeHaloGrid(0, grids_[kRoughnessX].data);
      MPIExchangeHaloGrid(0, grids_[kRoughnessY].data);
      for (int j = 1;; ++j) {
        MPIExchangeHaloGrid(0, grids_[kHead].data);
        MPIExchangeHaloGrid(0, grids_[kHeadOld].data);
        const double change = par::ReduceMax(IterateHeads(j, dt));
        if (j >= v.velocity_iterations || change <= v.velocity_tolerance) break;
      }
      ExchangeHalos();
      FluxesFromHeads();
      if (tracers) {
        SnapshotTracers();
        ResetTracerSums();
      }
      // One pass completes the river cells' faces, adds the sums after the
      // move, moves the tracers and, in the first sub-step, finds the stable
      // sub-step: each reads only the row's own cells once their faces are
      // complete (the tracers read the neighbours' start values).
      ResetSubStepSums();
      if (i == 0) ClearRowStable();
      ForEachOwnRow<RowSchedule::kBlocks>(domain, [&](int r) {
        RiverFacesOfRow(r);
        AddRowSums(r, false, previous_dt);
        if (tracers) MoveTracersOfRow(r, previous_dt);
        if (i == 0) row_stable_[std::size_t(r)] = StableSubStepOfRow(r);
      });
    } else {
      ExchangeHalos();
      ForEachOwnRow<RowSchedule::kBlocks>(domain, [&](int r) {
        const CellDomain::Row row = domain.row(r);
        for (int c = row.first; c <= row.last; ++c) {
          if (!row.Computed(c)) continue;
          // The surface of a cell does not change within the three calls.
          const surface::CellSurface surface = SurfaceOf(r, c);
          const surface::SlopeAspect sa = surface::SlopeAndAspect(surface);
          const surface::FlowWeightResult w = FlowWeights(r, c, surface, sa, i);
          DirectionalFluxes(r, c, surface, i, refresh, w.kind, w.main_direction);
        }
      });
      ExchangeHalos();
    }
    if (i == 0) {
      // The stable sub-step of all processes: the smallest.
      stable_dt_ = -par::ReduceMax(-(heads ? SmallestRowStable() : StableSubStep()));
      const surface::SubStepPlan plan =
          surface::PlanSubSteps(T, stable_dt_, v.shortest_substep, v.longest_substep);
      dt = plan.dt;
      count = plan.count;
    }
    if (i == refresh) refresh = surface::NextRefresh(refresh, count, T, v.longest_substep);
    const double next_elapsed = elapsed + dt;
    if (heads) {
      ReduceSubStepSums(false);
      if (tracers) ReduceTracerSums();
      // The delivery sets the heads the next sub-step starts from: its pass
      // adds their sums too, or after the last sub-step the rows of the
      // cascades (without tracers, whose concentrations in the runoff are
      // complete only after the sub-steps).
      const bool more = next_elapsed < T - 0.5 * v.shortest_substep;
      if (more) ResetSubStepSums();
      const bool cascades = !more && !tracers && BeginCascades();
      ForEachOwnRow<RowSchedule::kBlocks>(domain, [&](int r) {
        DeliverRow(r, previous_dt);
        if (more) AddRowSums(r, true, 0.0);
        if (cascades) AddCascadeRow(r);
      });
      if (more) ReduceSubStepSums(true);
      cascades_added = cascades_added || cascades;
    } else {
      MoveByDirections(dt);
    }
    ExchangeHalos();
    elapsed = next_elapsed;
    previous_dt = dt;
    ++i;
  }
  substeps_done_ = i;
  last_dt_ = dt;
  TracerConcentrationsOfRunoff();
  if (cascades_added)
    EndCascades();
  else
    FillCascades();
  CheckFiniteState(
      {{kSiltingUpStorageId, surface_storage_}, {"head", heads ? grids_[kHead].data : nullptr}});
}

// The soil model's direct runoff of this sub-step becomes the water on the
// surface; "directflow" then collects what reaches the rivers.
void surfaceroutingclass::TakeOver() {
  const bool heads = values_.flow_path == surface::FlowPath::kDiffusionWave;
  Matrix2& head = *grids_[kHead].data;
  Matrix2& head_old = *grids_[kHeadOld].data;
  Matrix2& storage = *surface_storage_;
  Matrix2& df = *directflow_;
  const Matrix2& z = *elevation_;
  const CellDomain& domain = cells();
  if (heads) {
    const GridGeometry& g = geometry();
    kind_width_ = static_cast<std::size_t>(g.ncols) + 1;
    const int rows = std::max(0, halo_last_ - halo_first_ + 1);
    // Each step marks every row anew (the zones of the same cells): the
    // marks are sized once, the cells never marked stay 0.
    const std::size_t marks = static_cast<std::size_t>(rows) * kind_width_;
    if (cell_kinds_.size() != marks) {
      cell_kinds_.assign(marks, 0);
      cell_zones_.assign(marks, 0);
    }
    if (halo_first_ < domain.first_row()) MarkCellKinds(halo_first_);
    if (halo_last_ > domain.last_row()) MarkCellKinds(halo_last_);
    ResetSubStepSums();
  }
  ForEachOwnRow<RowSchedule::kBlocks>(domain, [&](int r) {
    if (heads) MarkCellKinds(r);
    const CellDomain::Row row = domain.row(r);
    for (int c = row.first; c <= row.last; ++c) {
      if (!row.Computed(c)) continue;
      storage[r][c] = df[r][c];
      head[r][c] = df[r][c] / kMillimetres;
      if (heads) {
        head[r][c] += z[r][c];
        head_old[r][c] = head[r][c];
      }
      df[r][c] = 0.0;
    }
    if (heads) AddRowSums(r, true, 0.0);
  });
  // The water on the surface has the concentration of the direct runoff. A
  // storage grid of this model's own is not decayed by the sealing model:
  // a radioactive tracer decays here over the soil sub-step.
  const int T = tracer_count();
  for (int k = 1; k <= T; ++k) {
    const TracerGridRecord& t = tracer(k);
    const bool own = !tracer_storage_[std::size_t(k)].own.empty();
    // The record's factor is that of a model step (1 without decay).
    const double factor =
        own ? std::pow(t.decay_factor, 1.0 / static_cast<double>(GetSubSteps())) : 1.0;
    Matrix2& stored = *tracer_storage_[std::size_t(k)].data;
    Matrix2& conc = *conc_qd_[std::size_t(k)];
    ForEachOwnCell(domain, [&](int r, int c) {
      if (!domain.row(r).Computed(c)) return;
      stored[r][c] = conc[r][c] * factor;
      conc[r][c] = 0.0;
    });
  }
}

void surfaceroutingclass::MarkCellKinds(int r) {
  const std::size_t at = static_cast<std::size_t>(r - halo_first_) * kind_width_;
  unsigned char* kind = &cell_kinds_[at];
  const int ncols = geometry().ncols;
  const double* depth = (*river_depth_)[r];
  const double* width = (*river_width_)[r];
  for (int c = 1; c <= ncols; ++c) kind[c] = IsRiverCell(depth[c], width[c]) ? kRiverCell : 0;
  if (r < cells().first_row() || r > cells().last_row()) return;
  const CellDomain::Row row = cells().row(r);
  int* zone = &cell_zones_[at];
  for (int c = row.first; c <= row.last; ++c) {
    if (row.Own(c)) kind[c] |= kOwnCell;
    if (row.Computed(c)) kind[c] |= kComputedCell;
    zone[c] = ZoneOf(r, c);
  }
}

// The storage concentrations as they stand at the start of a sub-step, with
// the neighbours' rows: what flows in carries these.
void surfaceroutingclass::SnapshotTracers() {
  const int T = tracer_count();
  if (T == 0) return;
  if (tracer_start_.size() != std::size_t(T) + 1) {
    tracer_start_.clear();
    tracer_start_.resize(std::size_t(T) + 1);
    for (int k = 1; k <= T; ++k)
      tracer_start_[std::size_t(k)] = NewOwnGrid({.rows = GridRowSet::kOwnAndHalo, .outside = 0.0});
  }
  const CellDomain& domain = cells();
  for (int k = 1; k <= T; ++k) {
    const Matrix2& stored = *tracer_storage_[std::size_t(k)].data;
    Matrix2& start = tracer_start_[std::size_t(k)];
    ForEachOwnCell(domain, [&](int r, int c) { start[r][c] = stored[r][c]; });
    MPIExchangeHaloGrid(0, &start);
  }
}

// After the sub-steps a river cell's direct-runoff concentration grid holds
// the tracer mass it received: it becomes the concentration of "directflow".
void surfaceroutingclass::TracerConcentrationsOfRunoff() {
  const Matrix2& df = *directflow_;
  const CellDomain& domain = cells();
  for (int k = 1; k <= tracer_count(); ++k) {
    Matrix2& conc = *conc_qd_[std::size_t(k)];
    ForEachOwnCell(domain, [&](int r, int c) {
      if (!domain.row(r).Computed(c) || !IsRiver(r, c)) return;
      conc[r][c] = df[r][c] > 0.0 ? conc[r][c] / df[r][c] : 0.0;
    });
  }
}

template <typename F>
void surfaceroutingclass::ForEachInflow(int row, int col, F&& f) const {
  const GridGeometry& g = geometry();
  const Matrix2* zone = ZoneGrid();
  for (int d = 1; d <= 8; ++d) {
    const int r = row + surface::kRowStep[std::size_t(d)];
    const int c = col + surface::kColStep[std::size_t(d)];
    if (r < 1 || r > g.nrows || c < 1 || c > g.ncols || !zone->HasRow(r) ||
        !fluxes_stack_.HasRow(r) || (*zone)[r][c] == g.nodata)
      continue;
    const double q = fluxes_stack_[r][c][surface::Opposite(d)];
    if (q > 0.0) f(q, r, c);
  }
}

double surfaceroutingclass::InflowMass(int row, int col, double dt,
                                       const Matrix2& concentration) const {
  double mass = 0.0;
  ForEachInflow(row, col, [&](double q, int r, int c) { mass += concentration[r][c] * q * dt; });
  return mass;
}

surfaceroutingclass::Volumes surfaceroutingclass::ExchangeVolumes(int row, int col,
                                                                  double dt) const {
  Volumes out;
  ForEachInflow(row, col, [&](double q, int, int) { out.in += q * dt; });
  const double* own = fluxes_stack_[row][col];
  for (int d = 1; d <= 8; ++d)
    if (own[d] > 0.0) out.out += own[d] * dt;
  return out;
}

// A cell cannot give more than it holds: its discharges shrink to its
// storage before any neighbour takes them in.
void surfaceroutingclass::ScaleOutflows(double dt) {
  const CellDomain& domain = cells();
  const double L2 = geometry().cellsize * geometry().cellsize;
  const Matrix2& storage = *surface_storage_;
  ForEachOwnRow<RowSchedule::kBlocks>(domain, [&](int r) {
    const CellDomain::Row row = domain.row(r);
    for (int c = row.first; c <= row.last; ++c) {
      if (!row.Computed(c)) continue;
      double* q = fluxes_stack_[r][c];
      double out = 0.0;
      for (int d = 1; d <= 8; ++d)
        if (q[d] > 0.0) out += q[d] * dt;
      const double f = surface::OutflowScale(out, storage[r][c] / kMillimetres * L2);
      if (f >= 1.0) continue;
      for (int d = 0; d <= 8; ++d)
        if (q[d] > 0.0) q[d] *= f;
      fluxes_grid_[r][c] = q[0];
    }
  });
  MPIExchangeHaloStack(0, &fluxes_stack_);
  MPIExchangeHaloGrid(0, &fluxes_grid_);
}

void surfaceroutingclass::MoveByDirections(double dt) {
  ScaleOutflows(dt);
  SnapshotTracers();
  const int T = tracer_count();
  const CellDomain& domain = cells();
  const double to_mm = kMillimetres / (geometry().cellsize * geometry().cellsize);
  Matrix2& storage = *surface_storage_;
  Matrix2& head = *grids_[kHead].data;
  Matrix2& df = *directflow_;
  ForEachOwnRow<RowSchedule::kBlocks>(domain, [&](int r) {
    const CellDomain::Row row = domain.row(r);
    for (int c = row.first; c <= row.last; ++c) {
      if (!row.Computed(c)) continue;
      const Volumes vol = ExchangeVolumes(r, c, dt);
      const surface::StorageBalance b =
          surface::BalanceStorage(storage[r][c], vol.in * to_mm, vol.out * to_mm);
      // Tracer mass [mm × concentration]: what flows in, less what flows
      // out and plus what stood there, both at the start concentration.
      for (int k = 1; k <= T; ++k) {
        const Matrix2& start = tracer_start_[std::size_t(k)];
        const double own = start[r][c];
        const double mass =
            InflowMass(r, c, dt, start) * to_mm - b.outflow * own + own * storage[r][c];
        if (IsRiver(r, c)) {
          (*conc_qd_[std::size_t(k)])[r][c] += mass;
          (*tracer_storage_[std::size_t(k)].data)[r][c] = 0.0;
        } else {
          (*conc_qd_[std::size_t(k)])[r][c] = 0.0;
          (*tracer_storage_[std::size_t(k)].data)[r][c] = b.storage > 0.0 ? mass / b.storage : 0.0;
        }
      }
      if (IsRiver(r, c)) {
        df[r][c] += b.storage;
        storage[r][c] = 0.0;
        head[r][c] = 0.0;
      } else {
        df[r][c] = 0.0;
        storage[r][c] = b.storage;
        head[r][c] = b.storage / kMillimetres;
      }
    }
  });
}

std::size_t surfaceroutingclass::SumSlots() const {
  const ZoneData* zones = settings_.zones.get();
  return static_cast<std::size_t>(zones != nullptr ? zones->count : 0) + 1;
}

void surfaceroutingclass::ResetSubStepSums() {
  const std::size_t size = SumSlots();
  const auto threads = static_cast<std::size_t>(omp_get_max_threads());
  if (substep_sums_.size() != size * (threads + 1))
    substep_sums_.assign(size * (threads + 1), SubStepSums{});
  else
    std::fill(substep_sums_.begin(), substep_sums_.end(), SubStepSums{});
}

// U (before the move) or V and R (after it) of the computed cells of row r,
// into the sums of the calling thread. The cells of a subbasin come in runs
// along the row: each run is summed apart and added once.
void surfaceroutingclass::AddRowSums(int r, bool before, double previous_dt) {
  const std::size_t size = SumSlots();
  SubStepSums* sums = &substep_sums_[size * static_cast<std::size_t>(omp_get_thread_num() + 1)];
  const double* head = (*grids_[kHead].data)[r];
  const double* z = (*elevation_)[r];
  const CellDomain::Row row = cells().row(r);
  const unsigned char* kind = CellKinds(r);
  const int* zone = CellZones(r);
  SubStepSums* run = nullptr;
  double run_cells = 0.0, run_rivers = 0.0;
  ExactSum depths, inflows;
  const auto add_run = [&] {
    if (run == nullptr) return;
    if (before) {
      run->u_count.Add(run_cells);
      run->u.Add(depths);
    } else {
      run->v_count.Add(run_cells);
      run->v.Add(depths);
      run->r_count.Add(run_rivers);
      run->r.Add(inflows);
    }
    run_cells = run_rivers = 0.0;
    depths.Clear();
    inflows.Clear();
  };
  for (int c = row.first; c <= row.last; ++c) {
    if ((kind[c] & kComputedCell) == 0) continue;
    SubStepSums& s = sums[zone[c]];
    if (&s != run) {
      add_run();
      run = &s;
    }
    run_cells += 1.0;
    const double depth = head[c] - z[c];
    if (before) {
      depths.Add(depth);
      continue;
    }
    depths.Add(std::max(0.0, depth));
    if ((kind[c] & kRiverCell) != 0) {
      run_rivers += 1.0;
      inflows.Add(fluxes_stack_[r][c][0] * kMillimetres * previous_dt / CellArea(r, c));
    }
  }
  add_run();
}

// The sums of all threads and processes of every subbasin, exact, and what
// follows from them: U, or the storage loss the river cells receive.
void surfaceroutingclass::ReduceSubStepSums(bool before) {
  const std::size_t size = SumSlots();
  const int threads = static_cast<int>(substep_sums_.size() / size) - 1;
  // Thread parts into slot 0, then the processes' sums.
  constexpr int kSums = 6;
  reduce_words_.assign(size * kSums * ExactSum::kWords, 0);
  for (std::size_t zz = 0; zz < size; ++zz) {
    SubStepSums& total = substep_sums_[zz];
    for (int t = 1; t <= threads; ++t) {
      const SubStepSums& part = substep_sums_[size * static_cast<std::size_t>(t) + zz];
      ExactSum* to[] = {&total.u_count, &total.u,       &total.v_count,
                        &total.v,       &total.r_count, &total.r};
      const ExactSum* from[] = {&part.u_count, &part.u,       &part.v_count,
                                &part.v,       &part.r_count, &part.r};
      for (int k = 0; k < kSums; ++k) to[k]->Add(*from[k]);
    }
    const ExactSum* all[] = {&total.u_count, &total.u,       &total.v_count,
                             &total.v,       &total.r_count, &total.r};
    for (int k = 0; k < kSums; ++k)
      all[k]->Store(std::span<long long, ExactSum::kWords>(
          &reduce_words_[(zz * kSums + std::size_t(k)) * ExactSum::kWords], ExactSum::kWords));
  }
  par::AllReduceSum(*diag_, reduce_words_);
  for (std::size_t zz = 0; zz < size; ++zz) {
    SubStepSums& total = substep_sums_[zz];
    ExactSum* all[] = {&total.u_count, &total.u,       &total.v_count,
                       &total.v,       &total.r_count, &total.r};
    for (int k = 0; k < kSums; ++k)
      all[k]->Load(std::span<const long long, ExactSum::kWords>(
          &reduce_words_[(zz * kSums + std::size_t(k)) * ExactSum::kWords], ExactSum::kWords));
  }
  if (before) {
    u_total_.assign(size, 0.0);
    for (std::size_t zz = 0; zz < size; ++zz) u_total_[zz] = substep_sums_[zz].u.Value();
    return;
  }
  std::vector<double> change(size);
  for (std::size_t zz = 0; zz < size; ++zz)
    change[zz] = (u_total_[zz] - substep_sums_[zz].v.Value()) * kMillimetres;
  ShareOverRivers(change, storage_loss_, river_share_, river_even_);
}

// The storage loss of each subbasin goes to its river cells in proportion
// to what flows into them; without such inflow, evenly. `change`: how much
// the store (water, or a tracer's mass) on the surface of each subbasin
// fell in the sub-step.
void surfaceroutingclass::ShareOverRivers(const std::vector<double>& change,
                                          std::vector<double>& loss, std::vector<double>& share,
                                          std::vector<double>& even) const {
  const std::size_t size = change.size();
  loss.assign(size, 0.0);
  share.assign(size, 0.0);
  even.assign(size, 0.0);
  double net_loss = 0.0;
  double losses = 0.0;  // of the subbasins with river cells
  double inflow = 0.0, rivers = 0.0;
  for (std::size_t zz = 0; zz < size; ++zz) {
    const SubStepSums& s = substep_sums_[zz];
    net_loss += change[zz];
    inflow += s.r.Value();
    rivers += s.r_count.Value();
    if (s.r_count.Value() > 0.0) {
      loss[zz] = std::max(0.0, change[zz]);
      losses += loss[zz];
    }
  }
  // Water leaves the surface only at the river cells: together they
  // receive what the whole surface lost, no more and no less. The losses
  // of the subbasins with rivers are scaled to it: down where subbasins
  // gained (water passed into them from a neighbour, or the rest of the
  // iteration), up where subbasins without river cells lost water, which
  // went over their borders to the rivers of others. If no subbasin with
  // rivers lost water, the rivers share the loss by their inflow.
  const double delivered = std::max(0.0, net_loss);
  if (losses > 0.0 && delivered != losses) {
    const double f = delivered / losses;
    for (double& l : loss) l *= f;
  } else if (losses == 0.0 && delivered > 0.0) {
    for (std::size_t zz = 0; zz < size; ++zz) {
      const SubStepSums& s = substep_sums_[zz];
      loss[zz] = inflow > 0.0   ? delivered * (s.r.Value() / inflow)
                 : rivers > 0.0 ? delivered * (s.r_count.Value() / rivers)
                                : 0.0;
    }
  }
  for (std::size_t zz = 0; zz < size; ++zz) {
    const SubStepSums& s = substep_sums_[zz];
    const double R = s.r.Value();
    const double count = s.r_count.Value();
    if (R > 0.0)
      share[zz] = loss[zz] / R;
    else if (count > 0.0)
      even[zz] = loss[zz] / count;
  }
}

// Method 6: the river cells of row r receive the storage loss of their
// subbasin, the heads stay at least at the ground and the storage follows
// them.
void surfaceroutingclass::DeliverRow(int r, double previous_dt) {
  const CellDomain::Row row = cells().row(r);
  const unsigned char* kind = CellKinds(r);
  const int* zone_of = CellZones(r);
  double* storage = (*surface_storage_)[r];
  double* head = (*grids_[kHead].data)[r];
  double* head_old = (*grids_[kHeadOld].data)[r];
  double* df = (*directflow_)[r];
  const double* z = (*elevation_)[r];
  for (int c = row.first; c <= row.last; ++c) {
    if ((kind[c] & kComputedCell) == 0) continue;
    if ((kind[c] & kRiverCell) != 0) {
      const auto zone = static_cast<std::size_t>(zone_of[c]);
      const double inflow =
          std::fabs(fluxes_stack_[r][c][0]) * kMillimetres * previous_dt / CellArea(r, c);
      df[c] += river_share_[zone] * inflow + river_even_[zone];
      // The tracer mass [mm x concentration] goes with the water.
      for (std::size_t k = 1; k < tracer_share_.size(); ++k)
        (*conc_qd_[k])[r][c] += tracer_share_[k][zone] * inflow + tracer_even_[k][zone];
    } else {
      df[c] = 0.0;
    }
    if (head[c] < z[c]) head[c] = z[c];
    storage[c] = std::max(0.0, (head[c] - z[c]) * kMillimetres);
    head_old[c] = head[c];
  }
}

// Method 6: the tracers of the computed cells of row r move with the face
// discharges of the sub-step, each cell's own: what flows in carries the
// upwind cell's start concentration and mixes with what stays, so that a
// uniform concentration stays uniform. River cells keep nothing (their
// water goes to "directflow"). The tracer mass on the surface of each
// subbasin before and after the move goes into the calling thread's sums:
// what it lost the rivers receive, as the water's loss.
void surfaceroutingclass::MoveTracersOfRow(int r, double dt) {
  const int T = tracer_count();
  const std::size_t part = SumSlots() * std::size_t(T) * 2;
  ExactSum* sums = &tracer_sums_[part * static_cast<std::size_t>(omp_get_thread_num() + 1)];
  const CellDomain::Row row = cells().row(r);
  const unsigned char* kind = CellKinds(r);
  const int* zone = CellZones(r);
  const double* storage = (*surface_storage_)[r];
  const double* head = (*grids_[kHead].data)[r];
  const double* z = (*elevation_)[r];
  for (int c = row.first; c <= row.last; ++c) {
    if ((kind[c] & kComputedCell) == 0) continue;
    const bool river = (kind[c] & kRiverCell) != 0;
    const double after = river ? 0.0 : std::max(0.0, (head[c] - z[c]) * kMillimetres);
    // Inflows by face [mm] and where from; the outflow [mm].
    struct Inflow {
      int r, c;
      double mm;
    } in[4];
    int inflows = 0;
    double out = 0.0;
    if (!river) {
      const double to_mm = kMillimetres * dt / CellArea(r, c);
      const double* q = fluxes_stack_[r][c];
      // North and south faces flow towards the south, east and west faces
      // towards the east.
      const struct {
        int level, dr, dc;
        double into;  // the sign of a discharge into the cell
      } faces[4] = {{1, -1, 0, 1.0}, {3, 0, 1, -1.0}, {5, 1, 0, -1.0}, {7, 0, -1, 1.0}};
      for (const auto& f : faces) {
        const double mm = f.into * q[f.level] * to_mm;
        if (mm > 0.0)
          in[inflows++] = {r + f.dr, c + f.dc, mm};
        else
          out -= mm;
      }
    }
    ExactSum* s = sums + std::size_t(zone[c]) * std::size_t(T) * 2;
    for (int k = 1; k <= T; ++k) {
      const Matrix2& start = tracer_start_[std::size_t(k)];
      const double own = start[r][c];
      double value = 0.0;
      if (!river) {
        const double kept = std::max(0.0, storage[c] - out);
        double mass = own * kept, water = kept;
        for (int i = 0; i < inflows; ++i) {
          mass += start[in[i].r][in[i].c] * in[i].mm;
          water += in[i].mm;
        }
        value = water > 0.0 ? mass / water : own;
      }
      (*tracer_storage_[std::size_t(k)].data)[r][c] = value;
      s[2 * (k - 1)].Add(own * storage[c]);
      s[2 * (k - 1) + 1].Add(value * after);
    }
  }
}

// The parts 1..threads of `sums` (each `part` long) added into part 0, and
// part 0 summed over all processes into reduce_words_.
void surfaceroutingclass::ReduceThreadParts(std::vector<ExactSum>& sums, std::size_t part,
                                            std::size_t threads) {
  for (std::size_t t = 1; t <= threads; ++t)
    for (std::size_t i = 0; i < part; ++i) sums[i].Add(sums[t * part + i]);
  reduce_words_.assign(part * ExactSum::kWords, 0);
  for (std::size_t i = 0; i < part; ++i)
    sums[i].Store(std::span<long long, ExactSum::kWords>(&reduce_words_[i * ExactSum::kWords],
                                                         ExactSum::kWords));
  par::AllReduceSum(*diag_, reduce_words_);
}

void surfaceroutingclass::ResetTracerSums() {
  const std::size_t part = SumSlots() * std::size_t(tracer_count()) * 2;
  const auto threads = static_cast<std::size_t>(omp_get_max_threads());
  if (tracer_sums_.size() != part * (threads + 1)) tracer_sums_.assign(part * (threads + 1), {});
  for (ExactSum& sum : tracer_sums_) sum.Clear();
}

// The tracer sums of all threads and processes, and what the river cells of
// each subbasin receive of the mass the subbasin's surface lost.
void surfaceroutingclass::ReduceTracerSums() {
  const int T = tracer_count();
  const std::size_t size = SumSlots();
  const std::size_t part = size * std::size_t(T) * 2;
  ReduceThreadParts(tracer_sums_, part, tracer_sums_.size() / part - 1);
  tracer_share_.resize(std::size_t(T) + 1);
  tracer_even_.resize(std::size_t(T) + 1);
  std::vector<double> change(size), loss;
  for (int k = 1; k <= T; ++k) {
    for (std::size_t zz = 0; zz < size; ++zz) {
      double mass[2];
      for (std::size_t f = 0; f < 2; ++f) {
        ExactSum sum;
        sum.Load(std::span<const long long, ExactSum::kWords>(
            &reduce_words_[((zz * std::size_t(T) + std::size_t(k - 1)) * 2 + f) * ExactSum::kWords],
            ExactSum::kWords));
        mass[f] = sum.Value();
      }
      change[zz] = mass[0] - mass[1];
    }
    ShareOverRivers(change, loss, tracer_share_[std::size_t(k)], tracer_even_[std::size_t(k)]);
  }
}

// After the sub-steps: the storage statistics and the cascades. Each cell
// adds to the record of its travel-time zone; the sums are exact, so the
// cascades are the same on every process and for any partition.
void surfaceroutingclass::FillCascades() {
  if (!BeginCascades()) return;
  ForEachOwnRow<RowSchedule::kBlocks>(cells(), [&](int r) { AddCascadeRow(r); });
  EndCascades();
}

bool surfaceroutingclass::BeginCascades() {
  const ZoneData* zones = settings_.zones.get();
  const int Z = zones != nullptr ? zones->count : 0;
  if (cascade_qd_.empty()) return false;
  CascadePass& p = cascade_pass_;
  // Offsets of the records of each subbasin in the flat sums.
  p.offset.assign(static_cast<std::size_t>(Z) + 2, 0);
  for (int z = 1; z <= Z; ++z)
    p.offset[std::size_t(z) + 1] =
        p.offset[std::size_t(z)] + static_cast<std::size_t>(cascade_qd_.zones(z)) + 1;
  p.fields = kCascadeRowFields * (tracer_count() + 1);
  p.part = p.offset[std::size_t(Z) + 1] * std::size_t(p.fields);
  const auto threads = static_cast<std::size_t>(omp_get_max_threads());
  p.threads = threads;
  if (cascade_sums_.size() != p.part * (threads + 1))
    cascade_sums_.assign(p.part * (threads + 1), {});
  for (ExactSum& sum : cascade_sums_) sum.Clear();
  // The storage statistic takes every own cell, in runs of one zone.
  zonalstatistic* storage_table = statistics_[kStorageStatistic].statistic.get();
  p.zone_sums = storage_table != nullptr ? storage_table->zone_sum_count() : 0;
  storage_sums_.assign(p.zone_sums * threads, {});
  storage_runs_.resize(threads);
  return true;
}

// Each thread adds into its own part; the parts add up exactly. A table
// without zones yet has no sums: its parts are empty spans.
void surfaceroutingclass::AddCascadeRow(int r) {
  const CascadePass& p = cascade_pass_;
  const int T = tracer_count();
  const double K = GetSubSteps();
  zonalstatistic* storage_table = statistics_[kStorageStatistic].statistic.get();
  const auto thread = static_cast<std::size_t>(omp_get_thread_num());
  ExactSum* mine = &cascade_sums_[p.part * (thread + 1)];
  std::vector<zonalstatistic::ZoneRun>& runs = storage_runs_[thread];
  runs.clear();
  const CellDomain::Row row = cells().row(r);
  // Method 6 has marked its river cells and their zones.
  const unsigned char* kind = cell_kinds_.empty() ? nullptr : CellKinds(r);
  const int* zones = cell_kinds_.empty() ? nullptr : CellZones(r);
  const double* df = (*directflow_)[r];
  const double* interflow = (*interflow_)[r];
  // The cells of a record come in runs along the row: each run is summed
  // apart and added once (its weights to both runoffs).
  ExactSum* run = nullptr;
  double run_cells = 0.0;
  ExactSum run_qd, run_w, run_qi;
  const auto add_run = [&] {
    if (run == nullptr) return;
    run[0].Add(run_cells);
    run[1].Add(run_qd);
    run[2].Add(run_w);
    run[3].Add(run_cells);
    run[4].Add(run_qi);
    run[5].Add(run_w);
    run_cells = 0.0;
    run_qd.Clear();
    run_w.Clear();
    run_qi.Clear();
  };
  for (int c = row.first; c <= row.last; ++c) {
    if (!row.Own(c)) continue;
    const int z = zones != nullptr ? zones[c] : ZoneOf(r, c);
    if (storage_table != nullptr) {
      if (!runs.empty() && runs.back().last == c - 1 && runs.back().zone == z)
        runs.back().last = c;
      else
        runs.push_back({c, c, z});
    }
    if (!row.Computed(c) || z < 1) continue;
    const int c_z = cascade_qd_.zones(z);
    if (c_z < 1) continue;
    const int k =
        flow_times_ != nullptr ? std::min(surface::TravelZoneOf((*flow_times_)[r][c]), c_z) : 1;
    const double w = CellWeight(r, c);
    ExactSum* s = &mine[(p.offset[std::size_t(z)] + std::size_t(k)) * std::size_t(p.fields)];
    const bool river = kind != nullptr ? (kind[c] & kRiverCell) != 0 : IsRiver(r, c);
    const double qd = df[c];
    const double qi = interflow[c];
    if (s != run) {
      add_run();
      run = s;
    }
    run_cells += 1.0;
    if (river) run_qd.Add(K * qd * w);
    run_w.Add(w);
    run_qi.Add(K * qi * w);
    // Tracer rows: the flow-weighted concentrations of both runoffs.
    for (int i = 1; i <= T; ++i) {
      ExactSum* t = s + kCascadeRowFields * i;
      if (river) {
        t[0].Add(qd);
        t[1].Add(w * (*conc_qd_[std::size_t(i)])[r][c] * qd);
        t[2].Add(w * qd);
      }
      t[3].Add(qi);
      t[4].Add(w * (*conc_qi_[std::size_t(i)])[r][c] * qi);
      t[5].Add(w * qi);
    }
  }
  add_run();
  if (storage_table != nullptr)
    storage_table->AddRowRunsTo({storage_sums_.data() + p.zone_sums * thread, p.zone_sums}, r,
                                runs.data(), runs.size(), (*surface_storage_)[r]);
}

void surfaceroutingclass::EndCascades() {
  const ZoneData* zones = settings_.zones.get();
  const int Z = zones != nullptr ? zones->count : 0;
  const CascadePass& p = cascade_pass_;
  const std::size_t part = p.part;
  const std::vector<std::size_t>& offset = p.offset;
  const int T = tracer_count();
  const std::size_t threads = p.threads;
  const std::size_t zone_sums = p.zone_sums;
  zonalstatistic* storage_table = statistics_[kStorageStatistic].statistic.get();
  if (storage_table != nullptr)
    for (std::size_t t = 0; t < threads; ++t)
      storage_table->AddExactSums({storage_sums_.data() + zone_sums * t, zone_sums});
  ReduceThreadParts(cascade_sums_, part, threads);
  for (int z = 1; z <= Z; ++z)
    for (int i = 0; i <= T; ++i) {
      auto qd = cascade_qd_.records(i, z);
      auto qi = cascade_qi_.records(i, z);
      for (std::size_t k = 1; k < qd.size(); ++k) {
        const std::size_t at = (offset[std::size_t(z)] + k) * std::size_t(p.fields) +
                               std::size_t(kCascadeRowFields * i);
        double value[kCascadeRowFields];
        for (int f = 0; f < kCascadeRowFields; ++f) {
          ExactSum s;
          s.Load(std::span<const long long, ExactSum::kWords>(
              &reduce_words_[(at + std::size_t(f)) * ExactSum::kWords], ExactSum::kWords));
          value[f] = s.Value();
        }
        qd[k].n += value[0];
        qd[k].sx += value[1];
        qd[k].RelCellSum += value[2];
        qi[k].n += value[3];
        qi[k].sx += value[4];
        qi[k].RelCellSum += value[5];
      }
    }
}

}  // namespace torva

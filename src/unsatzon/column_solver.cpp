#include "unsatzon/column_solver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "unsatzon/richards_column.h"
#include "unsatzon/river_exchange.h"
#include "unsatzon/soil_column.h"

namespace torva {
namespace {

// Suction of the water content to which drainage lowers a layer [m].
constexpr double kDrainableSuction = 3.45;
// A layer above this share of its saturated content counts as saturated.
constexpr double kSaturatedShare = 0.9995;
// Snow on the ground above which a share of the melt runs off [mm].
constexpr double kSnowForRunoff = 10.0;
// From this pass on the iteration accepts five times the error.
constexpr int kRelaxedPass = 21;
constexpr double kRelaxedFactor = 5.0;
constexpr int kBalancePasses = 10;
// Share of the time the top layer takes to fill under water input above its
// conductivity that one solver step may last.
constexpr double kFillShare = 0.5;
// The shortest such step when the section sets no least step (fixed steps
// read none) [s].
constexpr double kShortestFillStep = 300.0;

// Values of one solver step shared by its parts.
struct Step {
  double dt = 0.0;  // [s]
  double f = 0.0;   // 1000 dt: m/s to mm per step
  int n_w = 1;
  // Surface water.
  double w = 0.0;                   // water input [mm]
  double p_e = 0.0;                 // potential soil evaporation [mm]
  double s = 0.0;                   // silting-up water [mm]
  double r_s = 0.0;                 // snowmelt share that runs off [mm]
  double q_in = 0.0;                // [m/s]
  double q_rs = 0.0;                // [m/s]
  double macropore = 0.0;           // M [mm]
  double pond_evaporation = 0.0;    // [mm]
  double soil_evaporation = 0.0;    // [mm]
  double evapotranspiration = 0.0;  // u_0 [mm]
  double root_depth = 0.0;          // largest of the step [m]
  int et_layer = 1;
  bool ponding = false;
  // Groundwater.
  double baseflow_flux = 0.0;  // drained (negative: risen) [m/s]
  int old_layer = 1;
  double old_table = 0.0;  // [m]
  double table = 0.0;      // [m]
  // Iteration.
  int surface_top = 0;  // the column's top index in the iteration
  int passes = 0;
  double error = 0.0;
  double suction = 0.0;     // left by the last head computation [m]
  LayerFluxTotals flows;    // the drain flux and the river exchange [m/s]
  SurfaceWaterView tracer;  // what the tracers need of the step
};

// The vegetation layers of the cell: 1..V (element 0 unused).
int VegetationLayers(const CellInputs& in) { return static_cast<int>(in.vegetation.size()) - 1; }

// The step's share of the inputs and of the transpiration the vegetation
// layers may use (e; none used yet, u), and the layer fluxes of the last
// step cleared.
void StartSolverStep(const CellInputs& in, ColumnVectors& v, std::vector<double>& e,
                     std::vector<double>& u, Step& st) {
  const int veg = VegetationLayers(in);
  for (int i = 1; i <= veg; ++i) {
    e[static_cast<std::size_t>(i)] =
        in.vegetation[static_cast<std::size_t>(i)].pot_transpiration / st.n_w;
    u[static_cast<std::size_t>(i)] = 0.0;
  }
  st.w = in.water_input / st.n_w;
  st.p_e = in.pot_evaporation / st.n_w;
  st.s = in.silting_mode == SiltingUp::kNone ? 0.0 : in.silting_up / st.n_w;
  const int n = v.L;
  for (int j = v.top; j <= n; ++j) {
    v.evaporation_layer[j] = 0.0;
    v.transpiration_layer[j] = 0.0;
    v.interflow_layer[j] = 0.0;
    v.gw_rise_layer[j] = 0.0;
    v.gw_drain_layer[j] = 0.0;
    v.macropore_layer[j] = 0.0;
    v.q_down[j] = 0.0;
    v.river_inflow_layer[j] = 0.0;
    v.river_outflow_layer[j] = 0.0;
    v.theta_old[j] = v.theta[j];
    v.theta_iter[j] = v.theta[j];
  }
  st.flows.river_inflow = 0.0;
  st.flows.river_outflow = 0.0;
  st.flows.drainage = 0.0;
}

// Water at the surface evaporates first against the transpiration the
// vegetation layers have left.
void EvaporateSurface(const CellInputs& in, double& water, std::vector<double>& e,
                      std::vector<double>& u) {
  const int veg = VegetationLayers(in);
  for (int i = 1; i <= veg; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (!in.vegetation[k].present) continue;
    const double x = std::min(water, e[k]);
    water -= x;
    e[k] -= x;
    u[k] += x;
  }
}

// The water at the surface: the snowmelt share that runs off, the
// silting-up water and, with ponding, the pond, less what evaporates of the
// water that stays; gives the input flux q_in and the runoff flux q_rs.
void SurfaceWater(const CellInputs& in, CellState& state, std::vector<double>& e,
                  std::vector<double>& u, Step& st) {
  st.r_s = 0.0;
  if (in.has_snow_solid && in.snow_solid > kSnowForRunoff && st.w > 0.0) {
    st.r_s = in.snow_runoff_share * st.w;
    st.w -= st.r_s;
  }
  st.ponding = in.pond_capacity > 0.0;
  st.pond_evaporation = 0.0;
  st.tracer.ponding = st.ponding;
  st.tracer.pond_before = state.pond;
  st.tracer.water =
      st.w + st.r_s + (st.ponding || in.silting_mode == SiltingUp::kSurfaceStorage ? st.s : 0.0);
  if (!st.ponding) {
    if (in.silting_mode == SiltingUp::kSurfaceStorage) {
      EvaporateSurface(in, st.s, e, u);
      st.w += st.s;
      st.s = 0.0;
    }
  } else {
    double pond = state.pond + st.s + st.r_s;
    const double before = pond;
    EvaporateSurface(in, pond, e, u);
    st.pond_evaporation = before - pond;
    st.w += pond;
    st.r_s = 0.0;
    st.s = 0.0;
    state.pond = st.w;
  }
  st.q_rs = st.r_s / st.f;
  st.q_in = st.w / st.f;
}

// The macropore infiltration M of the step [mm], taken from the input flux
// q_in. Snow layers in use close the macropores, and so does a pond of 1 mm
// or more on a lake cell of lake method 1.
double Macropores(const CellInputs& in, const ColumnSoil& soil, const CellState& state,
                  ColumnVectors& v, Step& st) {
  const double pond_grid = st.ponding ? state.pond : in.pond_grid;
  if (in.macropores && v.top == 0 && !(in.macropores_below_pond && pond_grid >= 1.0))
    return MacroporeInfiltration(st.q_in, *soil.soil, st.f, v);
  return 0.0;
}

// Takes the evaporation and transpiration that DistributeEvapotranspiration
// asked of each layer for one vegetation layer, as far as the layer holds
// water above its residual content; what it could not take is booked in
// et_accumulated. The transpiration taken is added to `used` [mm].
void TakeEvapotranspiration(ColumnVectors& v, double& used, Step& st) {
  const int n = v.L;
  for (int j = 1; j <= n; ++j) {
    const double evap = v.evaporation_layer[j];
    const double trans = v.transpiration_layer[j];
    if (evap <= 0.0 && trans <= 0.0) continue;
    const double dz = v.layer_thickness[j];
    const double room = std::max(0.0, (v.theta[j] - v.theta_res[j]) * dz / st.dt);
    const double take_e = std::clamp(evap, 0.0, room);
    const double take_t = std::clamp(trans, 0.0, room - take_e);
    v.theta[j] -= (take_e + take_t) * st.dt / dz;
    v.et_accumulated[0] += take_e - evap;
    v.et_accumulated[j] += take_t - trans;
    v.evaporation_layer[j] = take_e;
    v.transpiration_layer[j] = take_t;
    st.soil_evaporation += take_e * st.f;
    used += take_t * st.f;
    if (take_e > 0.0) st.et_layer = std::max(st.et_layer, j);
  }
}

// Evapotranspiration of each vegetation layer, taken from the layers at
// once; no layer falls below its residual content. The soil evaporation
// goes with the last layer present.
void Evapotranspiration(const CellInputs& in, const ColumnSoil& soil, const CellState& state,
                        ColumnVectors& v, const std::vector<double>& e, std::vector<double>& u,
                        Step& st) {
  const int n = v.L;
  const int veg = VegetationLayers(in);
  st.soil_evaporation = 0.0;
  st.root_depth = 0.0;
  st.et_layer = 1;
  double root_depth = 0.0;
  double transpired = 0.0;
  for (int i = 1; i <= veg; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const VegetationInput& layer = in.vegetation[k];
    if (!layer.present) {
      u[k] = 0.0;
      continue;
    }
    root_depth = std::max(root_depth, layer.root_depth);
    const bool last = i == veg || !in.vegetation[k + 1].present;
    EtDemand demand;
    demand.evaporation = last ? st.p_e / st.f : 0.0;
    demand.transpiration = e[k] / st.f;
    demand.coverage = layer.coverage;
    demand.dt = st.dt;
    const EtResult r = DistributeEvapotranspiration(*soil.soil, layer.root, demand, root_depth,
                                                    static_cast<int>(state.groundwater_level), v);
    st.et_layer = std::max(st.et_layer, r.root_layers);
    TakeEvapotranspiration(v, u[k], st);
    transpired += u[k];
  }
  st.root_depth = root_depth;
  u[0] = transpired + st.soil_evaporation;
  st.evapotranspiration = u[0];
  for (int j = 1; j <= n; ++j) v.theta_old[j] = v.theta_iter[j] = v.theta[j];
}

// 8.123 steps 1-10: the surface water and the evapotranspiration.
void SurfaceBeforeIteration(const SubStepInputs& sub, const CellColumn& column,
                            std::vector<double>& e, std::vector<double>& u, Step& st) {
  const CellInputs& in = sub.in;
  CellState& state = column.state;
  ColumnVectors& v = column.v;
  StartSolverStep(in, v, e, u, st);
  SurfaceWater(in, state, e, u, st);
  st.macropore = Macropores(in, sub.soil, state, v, st);
  Evapotranspiration(in, sub.soil, state, v, e, u, st);
}

// 8.124 steps 1-4: the baseflow out of the layers at and below the
// groundwater surface, or the rise of the groundwater into them.
void GroundwaterBeforeIteration(const SubStepInputs& sub, const CellColumn& column, Step& st) {
  const BaseflowSource& source = sub.baseflow;
  const ColumnSoil& soil = sub.soil;
  ColumnCell& cell = column.cell;
  CellState& state = column.state;
  ColumnVectors& v = column.v;
  const int n = v.L;
  double b = state.baseflow_flux;
  if (!source.from_groundwater) {
    b = source.max_baseflow * std::exp(state.groundwater_distance * source.recession) /
        (sub.control.sub_steps * st.f * st.n_w);
  }
  b += source.pumping;
  const auto saturated = [&](int j) { return v.theta[j] > kSaturatedShare * v.theta_sat[j]; };
  if (b < 0.0) {
    double rest = -b;
    int j = n;
    while (j >= 1 && saturated(j)) --j;
    if (j < 1) {
      v.gw_rise_layer[0] = rest;
    } else {
      for (; j >= 1 && rest > 0.0; --j) {
        const double dz = v.layer_thickness[j];
        const double room = (v.theta_sat[j] - v.theta[j]) * dz / st.dt;
        if (room <= rest) {
          v.gw_rise_layer[j] = room;
          rest -= room;
          v.theta[j] = v.theta_sat[j];
          if (j == 1 && rest > 0.0) v.gw_rise_layer[0] = rest;
        } else {
          v.gw_rise_layer[j] = rest;
          v.theta[j] += rest * st.dt / dz;
          rest = 0.0;
        }
      }
    }
  }
  int g = n;
  while (g >= 1 && saturated(g)) --g;
  if (g < 1) g = 1;
  double theta_g = v.theta[g];
  if (b >= 0.0) {
    double left = b;
    int j = g;
    while (j <= n) {
      const double dz = v.layer_thickness[j];
      const double fc = DrainableLimit(soil, j);
      const double next = j < n ? v.theta[j + 1] : v.theta[j];
      if (fc >= v.theta[j]) {
        theta_g = next;
        ++g;
      } else if (v.theta[j] - left * st.dt / dz < fc) {
        v.gw_drain_layer[j] = (v.theta[j] - fc) * dz / st.dt;
        left -= v.gw_drain_layer[j];
        v.theta[j] = fc;
        theta_g = next;
        ++g;
      } else {
        v.theta[j] -= left * st.dt / dz;
        theta_g = v.theta[j];
        v.gw_drain_layer[j] = left;
        left = 0.0;
        break;
      }
      ++j;
    }
    b -= left;
    g = std::min(g, n);
  }
  st.baseflow_flux = b;
  state.baseflow_flux = b - source.pumping;
  state.groundwater_level = g;
  state.theta_in_gwlevel = theta_g;
  cell.groundwater_layer = g;
  cell.baseflow = b;
}

// The Picard iteration of the Richards equation.
void RichardsIteration(const SubStepInputs& sub, const ColumnCell& cell, ColumnVectors& v,
                       Step& st) {
  const SolverControl& control = sub.control;
  const ColumnSoil& soil = sub.soil;
  const ColumnSettings& settings = sub.settings;
  const int top = v.top;
  for (int j = top; j <= v.L; ++j) v.theta_third[j] = v.theta[j];
  double tolerance = control.max_error;
  int pass = 0;
  int counter = 0;
  const bool copied = v.L < kCopiedBalanceLayers && v.S == 0;
  while (true) {
    st.suction = HydraulicHeads(top, pass, st.et_layer, soil, cell, v);
    LayerFluxInputs fin;
    fin.surface_flux = st.q_in;
    fin.dt = st.dt;
    fin.et_layer = st.et_layer;
    fin.top = top;
    st.flows.drainage = 0.0;
    LayerFluxes(fin, soil, settings, cell, v, st.flows);
    BalanceInputs bin;
    bin.top = top;
    bin.max_passes = kBalancePasses;
    bin.et_layer = st.et_layer;
    bin.dt = st.dt;
    if (copied) {
      CorrectLayerBalanceCopied(bin, soil, settings, cell, v, st.flows.river_inflow,
                                st.flows.river_outflow);
    } else {
      CorrectLayerBalance(bin, soil, settings, cell, v, st.flows.river_inflow,
                          st.flows.river_outflow);
    }
    ++pass;
    if (pass == kRelaxedPass) tolerance = kRelaxedFactor * control.max_error;
    st.error = IterationError(top, pass, st.et_layer, st.dt, cell, v, counter);
    if (st.error <= tolerance || !(control.max_iterations > pass)) break;
  }
  st.passes = pass;
  // The balance may have cut the drain's layer outflow: the drain gives
  // no more than left the layer.
  if (cell.drainage && cell.drainage_level >= 1 && cell.drainage_level <= v.L) {
    st.flows.drainage = std::clamp(st.flows.drainage, 0.0, v.interflow_layer[cell.drainage_level]);
  }
}

// 8.124 steps 6-8: the new groundwater surface and the recharge.
void GroundwaterAfterIteration(const SubStepInputs& sub, const CellColumn& column, CellOutputs& out,
                               Step& st) {
  const ColumnSoil& soil = sub.soil;
  const ColumnSettings& settings = sub.settings;
  ColumnCell& cell = column.cell;
  CellState& state = column.state;
  const ColumnVectors& v = column.v;
  const int g = cell.groundwater_layer;
  const double dz = v.layer_thickness[g];
  const double fc = DrainableLimit(soil, g);
  double net = v.q_down[g - 1] + v.transpiration_layer[g] + v.evaporation_layer[g] +
               v.interflow_layer[g] - v.river_inflow_layer[g];
  if (settings.groundwater) net += v.river_outflow_layer[g];
  double theta_g = state.theta_in_gwlevel;
  if (net > 0.0) theta_g = std::max(theta_g - net * st.dt / dz, fc);
  state.theta_in_gwlevel = theta_g;

  soil_column::LayerOfTable layer;
  layer.g = g;
  layer.theta_g = theta_g;
  layer.theta_sat = v.theta_sat[g];
  layer.drainable = fc;
  layer.top = v.geodetic_heads[g - 1];
  layer.bottom = v.geodetic_heads[g];
  layer.thickness = dz;
  layer.surface = v.geodetic_heads[0];
  layer.top_saturated = v.theta[1] > kSaturatedShare * v.theta_sat[1];
  const double h = soil_column::GroundwaterTable(layer);
  st.table = h;
  state.groundwater_distance = h - v.geodetic_heads[0];

  RechargeInputs rin;
  rin.old_layer = st.old_layer;
  rin.new_layer = g;
  rin.old_table = st.old_table;
  rin.new_table = h;
  rin.dt = st.dt;
  rin.river_inflow_total = st.flows.river_inflow;
  rin.river_outflow_total = st.flows.river_outflow;
  const double r = GroundwaterRecharge(rin, soil, settings, cell, v);
  out.groundwater_recharge += r;
  if (r >= 0.0) {
    out.percolation += r;
  } else {
    out.capillary_uprise += r;
  }
}

// What ran off at the surface in a solver step.
struct SurfaceRunoff {
  double q_sr = 0.0;    // direct runoff [m/s]
  double excess = 0.0;  // infiltration excess [mm]
};

// What did not infiltrate, the silting-up water that runs off directly, and
// the pond with its overflow.
SurfaceRunoff RunoffAndPond(const CellInputs& in, const ColumnVectors& v, CellState& state,
                            Step& st) {
  const double f = st.f;
  // The flux across the top of the column the iteration computed: into the
  // snow layers when they were in use.
  const double q0 = v.q_down[st.surface_top];
  // What leaves the snow layers sideways runs off at the surface, or with
  // ponding stays in the pond.
  double lateral = 0.0;
  for (int j = st.surface_top + 1; j <= 0; ++j) lateral += v.interflow_layer[j];
  const double q_rs = st.ponding ? st.q_rs : st.q_rs + lateral;
  // Water the soil gives up at its surface runs off with what did not enter.
  double excess = (st.q_in + q0 + q_rs) * f;
  if (st.ponding) excess -= state.pond - st.macropore;
  excess = std::max(0.0, excess);
  double q_sr = excess / f + v.gw_rise_layer[0];
  st.tracer.infiltration_excess_flux = q_sr;
  st.tracer.silting_runoff = in.silting_mode == SiltingUp::kDirectRunoff ? st.s : 0.0;
  st.tracer.overflow = false;
  if (in.silting_mode == SiltingUp::kDirectRunoff) q_sr += st.s / f;
  if (st.ponding) {
    const double content = (v.gw_rise_layer[0] + st.q_in + q0 + lateral) * f;
    st.tracer.pond_content = content;
    st.tracer.overflow = content > in.pond_capacity && !in.lake_pond;
    if (content > in.pond_capacity && !in.lake_pond) {
      q_sr = (content - in.pond_capacity) / f;
      state.pond = in.pond_capacity;
      excess = 0.0;
    } else {
      state.pond = content;
      q_sr = 0.0;
    }
  }
  return {q_sr, excess};
}

// The outputs of the root zone of depth r [m]: sb1, its mean water content
// (the top layer's without roots); mean_theta_root, from its mean
// saturation; sb2, the water of the whole column [mm]; and the depth [mm].
void RootZoneOutputs(const ColumnSoil& soil, const ColumnSettings& settings, const ColumnVectors& v,
                     double r, CellOutputs& out) {
  const int n = v.L;
  const SoilEntry& entry = *soil.soil;
  out.sb1 = r > 0.0 ? LayerShareBetweenDepths(entry, v.layer_thickness, v.theta, n, 1, 0.0, r,
                                              settings.nodata) /
                          r
                    : v.theta[1];
  out.mean_theta_root = entry.SuctionFromWaterContent(
      1, LayerShareBetweenDepths(entry, v.layer_thickness, v.theta, n, 0, 0.0, r, settings.nodata));
  out.sb2 = LayerShareBetweenDepths(entry, v.layer_thickness, v.theta, n, 1, 0.0, 9999.0,
                                    settings.nodata) *
            1000.0;
  out.root = r * 1000.0;
}

// 8.123 steps 12-17: what did not infiltrate, the pond and the outputs.
void SurfaceAfterIteration(const SubStepInputs& sub, const CellColumn& column,
                           const std::vector<double>& u, CellOutputs& out, SolverStepReport& report,
                           Step& st) {
  const ColumnSettings& settings = sub.settings;
  const CellState& state = column.state;
  const ColumnVectors& v = column.v;
  const double f = st.f;
  const SurfaceRunoff runoff = RunoffAndPond(sub.in, v, column.state, st);
  const double q_sr = runoff.q_sr;
  // The soil's own surface flux gives the infiltration.
  const double q_soil = v.q_down[0];
  const double infiltration = q_soil < 0.0 ? -q_soil * f : 0.0;
  RootZoneOutputs(sub.soil, settings, v, st.root_depth, out);

  double interflow = 0.0;
  for (int j = 1; j <= column.cell.groundwater_layer - 1; ++j) interflow += v.interflow_layer[j];
  st.tracer.surface_runoff = q_sr;
  st.tracer.interflow = interflow;
  out.directflow += q_sr * f;
  out.interflow += interflow * f;
  out.drainage += st.flows.drainage * f;
  if (settings.groundwater) {
    out.river_infiltration += st.flows.river_inflow * f;
    out.river_exfiltration += st.flows.river_outflow * f;
  }
  out.macropore += st.macropore;
  out.pond_evaporation += st.pond_evaporation;
  for (std::size_t i = 0; i < u.size(); ++i) out.real_transpiration[i] += u[i];
  out.real_evaporation += st.soil_evaporation;
  out.infiltration_excess += runoff.excess;
  out.total_infiltration += infiltration;
  out.last_infiltration = -q_soil * f;

  report.evapotranspiration = st.evapotranspiration;
  report.directflow = q_sr * f;
  report.interflow = interflow * f;
  report.baseflow = st.baseflow_flux * f;
  report.pond = st.ponding ? state.pond : 0.0;
}

SolverStepView View(const Step& st, int k, const CellState& state, const CellOutputs& out) {
  SolverStepView view;
  view.step = k;
  view.solver_steps = st.n_w;
  view.dt = st.dt;
  view.et_layer = st.et_layer;
  view.suction = st.suction;
  view.input_flux = st.q_in;
  view.baseflow = state.baseflow_flux;
  view.outputs = &out;
  return view;
}

// The start of a sub-step: the outputs cleared, the work values per
// vegetation layer sized, and the number and length of its solver steps.
Step StartSubStep(const SubStepInputs& sub, const CellColumn& column, CellOutputs& out,
                  SolverStepObserver* observer, std::vector<double>& e, std::vector<double>& u) {
  const std::size_t veg = sub.in.vegetation.empty() ? 1 : sub.in.vegetation.size();
  ColumnVectors& v = column.v;
  out = CellOutputs{};
  out.real_transpiration.assign(veg, 0.0);
  for (int j = 0; j <= v.L; ++j) v.et_accumulated[j] = 0.0;
  e.assign(veg, 0.0);
  u.assign(veg, 0.0);

  Step st;
  st.n_w =
      SolverStepCount(sub.control, sub.in.water_input, column.state.groundwater_level, sub.soil, v);
  if (observer != nullptr) st.n_w = observer->MatchSolverSteps(st.n_w);
  st.dt = sub.control.sub_step_seconds / st.n_w;
  st.f = 1000.0 * st.dt;
  out.solver_steps = st.n_w;
  out.f = st.f;
  st.tracer.dt = st.dt;
  st.tracer.f = st.f;
  st.tracer.solver_steps = st.n_w;
  st.tracer.pumping = sub.baseflow.pumping;
  return st;
}

}  // namespace

double DrainableLimit(const ColumnSoil& soil, int j) {
  // The suction is a row of the retention table: the water content of that
  // row is what the table's lookup interpolates there.
  constexpr int kRow = 22;
  static_assert(kTableSuctions[kRow] == kDrainableSuction);
  return soil.Entry(j).hydraulicTables[static_cast<std::size_t>(soil.Row(j))].water[kRow];
}

int SolverStepCount(const SolverControl& control, double water_input, double groundwater_level,
                    const ColumnSoil& soil, const ColumnVectors& v) {
  double bound = control.sub_step_seconds;
  // From the uppermost layer of the column: a snow layer when they are in use.
  const int first = v.top + 1;
  for (int i = first; control.dynamic_step && i <= v.L && (i == first || i < groundwater_level);
       ++i) {
    const double k = soil.Entry(i).GetKsat()[static_cast<std::size_t>(soil.Row(i))];
    if (water_input == 0.0) {
      // Frozen water slows the flow, to half at most.
      const double c = v.heat ? std::max(0.5, v.liquid_share[i]) : 1.0;
      const double relk = soil.RelK(i, v.theta[i], c);
      if (relk > 0.0) bound = std::min(bound, v.layer_thickness[i] / (relk * k));
    } else {
      bound = std::min(bound, v.layer_thickness[i] / k);
    }
  }
  // Water arriving faster than the top layer conducts fills it: the steps
  // are kept short enough that it cannot fill within one, or the implicit
  // step takes in less than a saturated top layer conducts. Once the layer
  // is full the steps are the shortest allowed, for the front below it.
  const double q_in = water_input / (1000.0 * control.sub_step_seconds);  // [m/s]
  const double k_top = soil.Entry(first).GetKsat()[static_cast<std::size_t>(soil.Row(first))];
  const double room = (v.theta_sat[first] - v.theta[first]) * v.layer_thickness[first];  // [m]
  if (q_in > k_top) {
    const double fill = kFillShare * room / (q_in - k_top);
    const double shortest = control.min_step > 0.0 ? control.min_step : kShortestFillStep;
    bound = std::min(bound, std::max(fill, shortest));
  }
  if (!control.dynamic_step && bound >= control.sub_step_seconds) return 1;
  return static_cast<int>(std::ceil(control.sub_step_seconds / std::max(control.min_step, bound)));
}

void SolveCellSubStep(const SubStepInputs& sub, const CellColumn& column, CellOutputs& out,
                      SolverStepObserver* observer, ColumnTracerHook* tracers) {
  const CellInputs& in = sub.in;
  const BaseflowSource& baseflow = sub.baseflow;
  ColumnCell& cell = column.cell;
  CellState& state = column.state;
  ColumnVectors& v = column.v;
  // Work values per vegetation layer: transpiration still available and used.
  thread_local std::vector<double> e;
  thread_local std::vector<double> u;
  Step st = StartSubStep(sub, column, out, observer, e, u);

  bool fell = false;
  for (int k = 1; k <= st.n_w; ++k) {
    SolverStepReport report;
    report.step = k;
    st.old_layer = std::max(1, static_cast<int>(state.groundwater_level));
    st.old_table = v.geodetic_heads[0] + state.groundwater_distance;

    if (observer != nullptr) observer->AtSolverStepStart(View(st, k, state, out), v);
    SurfaceBeforeIteration(sub, column, e, u, st);
    st.tracer.groundwater_layer = std::max(1, static_cast<int>(state.groundwater_level));
    if (tracers != nullptr) tracers->AtSurface(st.tracer, v);
    report.input = in.water_input / st.n_w +
                   (in.silting_mode == SiltingUp::kNone ? 0.0 : in.silting_up / st.n_w);
    GroundwaterBeforeIteration(sub, column, st);
    if (observer != nullptr) observer->BeforeIteration(v);
    for (int j = v.top; j <= v.L; ++j) v.theta_old[j] = v.theta_iter[j] = v.theta[j];
    st.surface_top = v.top;
    RichardsIteration(sub, cell, v, st);
    if (observer != nullptr) {
      observer->AfterIteration(View(st, k, state, out), v, st.baseflow_flux);
      cell.baseflow = st.baseflow_flux;
      state.baseflow_flux = st.baseflow_flux - baseflow.pumping;
    }
    if (cell.channel != nullptr)
      BookRiverInflow(*cell.channel, st.flows.river_inflow, sub.settings.cell_size, 1.0 / st.n_w,
                      v);
    report.passes = st.passes;
    report.error = st.error;
    GroundwaterAfterIteration(sub, column, out, st);
    SurfaceAfterIteration(sub, column, u, out, report, st);
    st.tracer.groundwater_layer = std::max(1, static_cast<int>(state.groundwater_level));
    st.tracer.baseflow = st.baseflow_flux - baseflow.pumping;
    if (tracers != nullptr) tracers->AfterStep(st.tracer, v);
    out.baseflow += (st.baseflow_flux - baseflow.pumping) * st.f;
    out.pumped += baseflow.pumping * st.f;
    fell = st.old_table > st.table;
    if (observer != nullptr) observer->AfterSolverStep(report, v);
  }
  const int g = std::clamp(static_cast<int>(state.groundwater_level), 1, v.L);
  const double sat = sub.soil.soil->theta_sat[static_cast<std::size_t>(g)];
  out.storage_coefficient = std::max(0.01, sat - (fell ? DrainableLimit(sub.soil, g) : v.theta[g]));
}

}  // namespace torva

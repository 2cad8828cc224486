/*
 * Steps the temperatures of one cell's column in time with the water solver. Initialise derives a
 * heat-step count from a trial step, MatchSolverSteps fits it to the solver's count, and the
 * iteration callbacks then run that share of heat steps before or after the water iteration. Each
 * heat step refreshes the thermal properties and the surface temperature from the current column,
 * then solves explicitly or implicitly. Finish reads the final temperatures for thaw depth and
 * frozen soil.
 */
#include "unsatzon/cell_heat.h"

#include <cmath>
#include <cstddef>

#include "unsatzon/soil_heat.h"

namespace torva {

// Runs at the start of each heat step because the values depend on temperature. FrozenShares goes
// first: the liquid shares and slopes it works on are handed to HeatCapacities afterwards.
void CellHeat::Properties(ColumnVectors& v) const {
  const HeatTransferSettings& h = *in_.heat;
  const SoilEntry& soil = *in_.soil.soil;
  // Snow layer k of the snow type sits at raw index k, soil layer k at S + k.
  const SoilEntry* snow = v.top < 0 ? in_.soil.snow : nullptr;
  soil.FrozenShares(v.S, v.liquid_share.raw(), v.liquid_share_slope.raw(), v.temperature.raw(),
                    v.theta.raw());
  if (snow != nullptr)
    snow->FrozenShares(0, v.liquid_share.raw(), v.liquid_share_slope.raw(), v.temperature.raw(),
                       v.theta.raw());
  ThermalConductivity(v.top, in_.soil, h.lam_water, h.lam_ice, v);
  LatentHeatCapacity(v.top, h.latent_heat, h.rho_water, v);
  const WaterIceHeat constants{h.rho_water, h.c_water, h.c_ice_0, h.c_ice_20};
  soil.HeatCapacities(v.S, v.temperature.raw(), v.heat_capacity.raw(), v.liquid_share.raw(),
                      v.liquid_share_slope.raw(), constants, v.theta.raw());
  if (snow != nullptr)
    snow->HeatCapacities(0, v.temperature.raw(), v.heat_capacity.raw(), v.liquid_share.raw(),
                         v.liquid_share_slope.raw(), constants, v.theta.raw());
}

SurfaceTemperature CellHeat::Surface(const ColumnVectors& v) const {
  SnowSurface snow = in_.snow;
  snow.energy_balance = in_.energy_balance != nullptr && v.top < 0;
  snow.snow_layers = -v.top;
  if (snow.energy_balance) snow.energy = *in_.energy_balance;
  snow.surface_kelvin = in_.surface_kelvin;
  const SurfaceTemperature s = SurfaceTemperatureOf(in_.air, in_.n_factor, snow, v.top, v);
  // Writes a lowered energy balance back through the pointer, even though the method is const, so
  // later heat steps start from the limited value.
  if (snow.energy_balance && s.energy < snow.energy) *in_.energy_balance = s.energy;
  return s;
}

void CellHeat::Initialise(ColumnVectors& v) {
  const HeatTransferSettings& h = *in_.heat;
  Properties(v);
  const SurfaceTemperature surface = Surface(v);
  // A trial explicit step over the whole model step measures how fast the
  // top layer moves.
  const int top = v.top;
  for (int j = top + 1; j <= v.L; ++j) v.temperature_new[j] = v.temperature[j];
  const HeatBoundary b{in_.lower, in_.air, surface.n_factor, kNoHeatValue};
  HeatFluxes(top, b, v);
  // The trial covers the whole model step in whole seconds, not the sub-step.
  const double delta = std::trunc(in_.model_step_seconds);
  TemperatureChange(top, delta, v);
  UpdateTemperatures(top, HeatBoundary{in_.lower, in_.air, surface.n_factor, surface.temperature},
                     false, v);
  counts_.heat = HeatStepCount(v.temperature_change[top + 1], in_.air, v.temperature[top + 1],
                               delta, h.shortest_step, h.longest_step);
  // Drops the trial's result, so the first real step starts from the loaded temperatures.
  for (int j = top; j <= v.L; ++j) v.temperature_new[j] = v.temperature[j];
}

int CellHeat::MatchSolverSteps(int solver_steps) {
  // Replaces the count from Initialise as a whole; HeatSteps and DumpValues read the matched
  // values from here on.
  counts_ = MatchStepCounts(counts_.heat, solver_steps, in_.dynamic_step);
  return counts_.solver;
}

void CellHeat::HeatStep(ColumnVectors& v, double seconds) const {
  const HeatTransferSettings& h = *in_.heat;
  Properties(v);
  const SurfaceTemperature surface = Surface(v);
  const int top = v.top;
  if (!h.implicit()) {
    const HeatBoundary b{in_.lower, in_.air, surface.n_factor, surface.temperature};
    HeatFluxes(top, b, v);
    TemperatureChange(top, seconds, v);
    UpdateTemperatures(top, b, true, v);
  } else {
    ImplicitHeatInputs im;
    im.dt = seconds;
    im.n_factor = surface.n_factor;
    im.surface = surface.temperature;
    im.lower = in_.lower;
    im.flux_lower = in_.flux_lower;
    im.lower_flux = in_.lower_flux;
    im.advection = Advection();
    // Water entering while solid snow lies on the cell is taken at the melting point, otherwise at
    // air temperature.
    im.advection_temperature = in_.snow_solid > 0.0 ? 0.0 : in_.air;
    SolveHeatImplicit(top, im, v);
  }
  // Comes last because the next step's Properties reads these temperatures. The entry at top
  // itself is not copied.
  for (int j = top + 1; j <= v.L; ++j) v.temperature[j] = v.temperature_new[j];
}

DumpHeat CellHeat::DumpValues() const {
  DumpHeat d;
  d.heat_steps = counts_.heat;
  d.per_solver_step = counts_.heat_per_solver;
  d.step_seconds = counts_.heat > 0 ? in_.sub_step_seconds / counts_.heat : 0.0;
  d.air = in_.air;
  // Without layered snow the surface is the air.
  d.surface = in_.air;
  d.n_factor = in_.n_factor;
  return d;
}

bool CellHeat::Advection() const { return in_.heat->advection(); }

void CellHeat::HeatSteps(ColumnVectors& v) const {
  // A sub-step of 3600 s with 12 heat steps gives 300 s each; at 3 per solver step, one call
  // advances 900 s. Initialise and MatchSolverSteps must have run before.
  const double seconds = in_.sub_step_seconds / counts_.heat;
  for (int i = 0; i < counts_.heat_per_solver; ++i) HeatStep(v, seconds);
}

void CellHeat::BeforeIteration(ColumnVectors& v) {
  if (!Advection()) HeatSteps(v);
}

void CellHeat::AfterIteration(const SolverStepView& view, ColumnVectors& v, double& baseflow) {
  // The heat steps precede the next observer, which therefore sees the updated temperatures.
  if (Advection()) HeatSteps(v);
  if (next_ != nullptr) next_->AfterIteration(view, v, baseflow);
}

CellHeat::End CellHeat::Finish(const ColumnVectors& v, double groundwater_level) const {
  const SoilEntry& soil = *in_.soil.soil;
  std::vector<double> freezing(static_cast<std::size_t>(v.L) + 1, 0.0);
  for (int j = 1; j <= v.L; ++j)
    freezing[static_cast<std::size_t>(j)] = FreezingTemperature(
        soil.freezingTables.at(static_cast<std::size_t>(j)), in_.heat->se_for_stat);
  // The tables are read from layer 1 on, so the surface entry borrows that layer's freezing point;
  // the column needs at least one layer.
  freezing[0] = freezing[1];
  End end;
  end.thaw_depth = ThawDepth(v, freezing, in_.lower);
  end.frozen_in_groundwater =
      FrozenSoilInGroundwater(v, freezing, end.thaw_depth, groundwater_level);
  // A bottom layer exactly at its freezing point counts as frozen.
  end.bottom_frozen = v.temperature[v.L] <= freezing[static_cast<std::size_t>(v.L)];
  return end;
}

}  // namespace torva

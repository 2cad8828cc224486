#include "unsatzon/cell_heat.h"

#include <cmath>
#include <cstddef>

#include "unsatzon/soil_heat.h"

namespace torva {

void CellHeat::Properties(ColumnVectors& v) const {
  const HeatTransferSettings& h = *in_.heat;
  const SoilEntry& soil = *in_.soil.soil;
  soil.FrozenShares(v.S, v.liquid_share.raw(), v.liquid_share_slope.raw(), v.temperature.raw(),
                    v.theta.raw());
  ThermalConductivity(0, in_.soil, h.lam_water, h.lam_ice, v);
  LatentHeatCapacity(0, h.latent_heat, h.rho_water, v);
  const WaterIceHeat constants{h.rho_water, h.c_water, h.c_ice_0, h.c_ice_20};
  soil.HeatCapacities(v.S, v.temperature.raw(), v.heat_capacity.raw(), v.liquid_share.raw(),
                      v.liquid_share_slope.raw(), constants, v.theta.raw());
}

void CellHeat::Initialise(ColumnVectors& v) {
  const HeatTransferSettings& h = *in_.heat;
  Properties(v);
  // A trial explicit step over the whole model step measures how fast the
  // top layer moves.
  for (int j = 1; j <= v.L; ++j) v.temperature_new[j] = v.temperature[j];
  const HeatBoundary b{in_.lower, in_.air, in_.n_factor, kNoHeatValue};
  HeatFluxes(0, b, v);
  const double delta = std::trunc(in_.model_step_seconds);
  TemperatureChange(0, delta, v);
  UpdateTemperatures(0, HeatBoundary{in_.lower, in_.air, in_.n_factor, in_.air}, false, v);
  counts_.heat = HeatStepCount(v.temperature_change[1], in_.air, v.temperature[1], delta,
                               h.shortest_step, h.longest_step);
  for (int j = 0; j <= v.L; ++j) v.temperature_new[j] = v.temperature[j];
}

int CellHeat::MatchSolverSteps(int solver_steps) {
  counts_ = MatchStepCounts(counts_.heat, solver_steps, in_.dynamic_step);
  return counts_.solver;
}

void CellHeat::HeatStep(ColumnVectors& v, double seconds) const {
  const HeatTransferSettings& h = *in_.heat;
  Properties(v);
  const double surface = in_.air;
  if (h.method <= 10) {
    const HeatBoundary b{in_.lower, in_.air, in_.n_factor, surface};
    HeatFluxes(0, b, v);
    TemperatureChange(0, seconds, v);
    UpdateTemperatures(0, b, true, v);
  } else {
    ImplicitHeatInputs im;
    im.dt = seconds;
    im.n_factor = in_.n_factor;
    im.surface = surface;
    im.lower = in_.lower;
    im.flux_lower = in_.flux_lower;
    im.lower_flux = in_.lower_flux;
    im.advection = h.method >= 12;
    im.advection_temperature = in_.snow_solid > 0.0 ? 0.0 : in_.air;
    SolveHeatImplicit(0, im, v);
  }
  for (int j = 1; j <= v.L; ++j) v.temperature[j] = v.temperature_new[j];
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

void CellHeat::BeforeIteration(ColumnVectors& v) {
  const double seconds = in_.sub_step_seconds / counts_.heat;
  for (int i = 0; i < counts_.heat_per_solver; ++i) HeatStep(v, seconds);
}

CellHeat::End CellHeat::Finish(const ColumnVectors& v, double groundwater_level) const {
  const SoilEntry& soil = *in_.soil.soil;
  std::vector<double> freezing(static_cast<std::size_t>(v.L) + 1, 0.0);
  for (int j = 1; j <= v.L; ++j)
    freezing[static_cast<std::size_t>(j)] = FreezingTemperature(
        soil.freezingTables.at(static_cast<std::size_t>(j)), in_.heat->se_for_stat);
  freezing[0] = freezing[1];
  End end;
  end.thaw_depth = ThawDepth(v, freezing, in_.lower);
  end.frozen_in_groundwater =
      FrozenSoilInGroundwater(v, freezing, end.thaw_depth, groundwater_level);
  end.bottom_frozen = v.temperature[v.L] <= freezing[static_cast<std::size_t>(v.L)];
  return end;
}

}  // namespace torva

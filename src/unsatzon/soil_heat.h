// The heat step of the soil column of a cell (and of the snow layers above
// it): thermal conductivity, latent heat capacity, and either an explicit
// step (fluxes, change, limited update) or an implicit step, optionally with
// the heat the water carries. The functions work on the column vectors from
// index top + 1 down to the bottom soil layer L and keep no state. Heat
// fluxes are positive upward [W/m2], temperatures in degC, capacities in
// J/(m3 K), conductivities in W/(m K).
#pragma once

#include "unsatzon/column_context.h"
#include "unsatzon/column_vectors.h"

namespace torva {

inline constexpr double kAirConductivity = 0.0262;                // [W/(m K)]
inline constexpr double kWaterHeatCapacityAdvection = 4187000.0;  // [J/(m3 K)]
// Marks a value that is not there (a surface temperature, an empty layer).
inline constexpr double kNoHeatValue = -9999.0;

// Conductivity of layers top + 1..L from their dry conductivity, porosity,
// water content and liquid share; indices 1 - S..top get -9999.
void ThermalConductivity(int top, const ColumnSoil& soil, double lam_water, double lam_ice,
                         ColumnVectors& v);

// Turns the slope of the liquid share of layers top + 1..L into the latent
// heat capacity L_f rho_w (theta - theta_res) slope (0 at or below the
// residual water content).
void LatentHeatCapacity(int top, double latent_heat, double rho_water, ColumnVectors& v);

// The temperatures at the boundaries of the column.
struct HeatBoundary {
  double lower = 0.0;             // T_b
  double air = 0.0;               // T_a
  double n_factor = 1.0;          // f_n
  double surface = kNoHeatValue;  // T_s; -9999: f_n T_a is the surface
};

// Conductive fluxes across the boundaries top..L (the upper boundary of the
// top layer uses its conductivity alone, as do the inner boundaries).
void HeatFluxes(int top, const HeatBoundary& b, ColumnVectors& v);

// The change of layers top + 1..L over `seconds` (whole seconds count).
void TemperatureChange(int top, double seconds, ColumnVectors& v);

// Adds the change to the new temperatures, from L up to top + 1. With the
// limiter a layer overshoots neither neighbour (old temperatures; the
// uppermost computed layer's upper neighbour is the surface temperature, or
// the air when there is none).
void UpdateTemperatures(int top, const HeatBoundary& b, bool limiter, ColumnVectors& v);

// What the implicit step needs besides the vectors.
struct ImplicitHeatInputs {
  double dt = 0.0;  // heat step [s]
  double n_factor = 1.0;
  double surface = 0.0;                // T_s
  double lower = 0.0;                  // T_Lower_Boundary_Condition
  bool flux_lower = false;             // a heat-flux lower boundary
  double lower_flux = 0.0;             // HeatFlux_Lower_Boundary_Condition [W/m2]
  bool advection = false;              // method 12 and above
  double advection_temperature = 0.0;  // T_m of the macropore water
};

// Backward-Euler step of the conduction (with advection by q_down and the
// macropore water when asked) from v.temperature into v.temperature_new;
// heat_solver[0..3] hold the sub-, main and super-diagonal and the right
// side.
void SolveHeatImplicit(int top, const ImplicitHeatInputs& in, ColumnVectors& v);

}  // namespace torva

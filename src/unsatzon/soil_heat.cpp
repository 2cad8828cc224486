/*
 * Advances the temperatures of layers top + 1..L by one heat step, working in place on the column
 * vectors. ThermalConductivity comes first, as both schemes read its result, and the heat
 * capacities must be filled by then. The explicit scheme runs HeatFluxes, TemperatureChange and
 * UpdateTemperatures in that order, each reading what the one before stored. SolveHeatImplicit
 * replaces those three with one tridiagonal solve. Both read the old temperatures from one vector
 * and leave the new ones in another.
 */
#include "unsatzon/soil_heat.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace torva {

namespace {

double DryConductivity(const ColumnSoil& soil, int j) {
  return soil.Entry(j).DryThermalConduct.at(static_cast<std::size_t>(soil.Row(j)));
}

// Geometric mean of the conductivities of solid, water and ice, weighted by volume, with air added
// as a separate parallel share. For porosity 0.4 and water content 0.3, g is 0.9, the exponents
// are 0.6 / 0.9 and 0.3 / 0.9, and air adds 0.1 times its conductivity.
double LayerConductivity(double lam_s, double porosity, double theta, double liquid,
                         double lam_water, double lam_ice) {
  const double solid = 1.0 - porosity;
  const double g = std::min(1.0, solid + theta);
  // Keeps the divisions by g below away from zero.
  if (g < 0.00001) return lam_s;
  // With pores this close to full the air term is dropped; a content above porosity also ends up
  // here, so air never turns negative.
  if (porosity - theta < 0.01) {
    if (liquid < 0.99)
      return std::pow(lam_s, 1.0 - porosity) * std::pow(lam_water, liquid * theta) *
             std::pow(lam_ice, (1.0 - liquid) * theta);
    return std::pow(lam_s, 1.0 - porosity) * std::pow(lam_water, porosity);
  }
  const double air = (porosity - theta) * kAirConductivity;
  if (liquid < 0.99)
    return g * std::pow(lam_s, solid / g) * std::pow(lam_water, liquid * theta / g) *
               std::pow(lam_ice, (1.0 - liquid) * theta / g) +
           air;
  return g * std::pow(lam_s, solid / g) * std::pow(lam_water, theta / g) + air;
}

}  // namespace

void ThermalConductivity(int top, const ColumnSoil& soil, double lam_water, double lam_ice,
                         ColumnVectors& v) {
  for (int j = 1 - v.S; j <= top; ++j) v.thermal_conductivity[j] = kNoHeatValue;
  for (int j = top + 1; j <= v.L; ++j)
    v.thermal_conductivity[j] =
        LayerConductivity(DryConductivity(soil, j), v.theta_sat[j], v.theta[j], v.liquid_share[j],
                          lam_water, lam_ice);
}

// The slope is overwritten by the capacity, so it must be set afresh before each call; a second
// call would multiply it again.
void LatentHeatCapacity(int top, double latent_heat, double rho_water, ColumnVectors& v) {
  for (int j = top + 1; j <= v.L; ++j) {
    const double free_water = v.theta[j] - v.theta_res[j];
    v.liquid_share_slope[j] =
        free_water > 0.0 ? latent_heat * rho_water * free_water * v.liquid_share_slope[j] : 0.0;
  }
}

// heat_flux[j] belongs to the bottom of layer j, and heat_flux[top] to the upper boundary of the
// column.
void HeatFluxes(int top, const HeatBoundary& b, ColumnVectors& v) {
  const int n = v.L;
  const ColumnVector& lam = v.thermal_conductivity;
  const ColumnVector& dz = v.layer_thickness;
  const ColumnVector& t = v.temperature;
  const double surface = b.surface > kNoHeatValue ? b.surface : b.n_factor * b.air;
  // The factor 2 stands for the half layer between boundary and layer middle. With conductivity 1,
  // thickness 0.2 m, surface 5 and layer 3 degC the flux is -20 W/m2, so heat flows down.
  v.heat_flux[top] = -2.0 * lam[top + 1] / dz[top + 1] * (surface - t[top + 1]);
  for (int j = top + 1; j < n; ++j)
    v.heat_flux[j] = lam[j] * (t[j] - t[j + 1]) / (-(dz[j] + dz[j + 1]) / 2.0);
  v.heat_flux[n] = -2.0 * lam[n] / dz[n] * (t[n] - b.lower);
}

void TemperatureChange(int top, double seconds, ColumnVectors& v) {
  // Fractions of a second are dropped, so a step below one second changes nothing.
  const double dt = std::trunc(seconds);
  // Heat entering through the bottom less heat leaving through the top. Fluxes of 0 below and -20
  // W/m2 above warm 0.2 m of capacity 2e6 by 0.18 K in 3600 s.
  for (int j = top + 1; j <= v.L; ++j)
    v.temperature_change[j] =
        dt * (v.heat_flux[j] - v.heat_flux[j - 1]) / (v.heat_capacity[j] * v.layer_thickness[j]);
}

void UpdateTemperatures(int top, const HeatBoundary& b, bool limiter, ColumnVectors& v) {
  const ColumnVector& old = v.temperature;
  const double surface = b.surface > kNoHeatValue ? b.surface : b.air;
  for (int j = v.L; j >= top + 1; --j) {
    // The change is added to what is already there, so temperature_new must hold the starting
    // temperatures on entry.
    double& t = v.temperature_new[j];
    t += v.temperature_change[j];
    if (!limiter) continue;
    const double below = j == v.L ? b.lower : old[j + 1];
    const double above = j == top + 1 ? surface : old[j - 1];
    const bool up_top = v.heat_flux[j - 1] >= 0.0;
    const bool up_bottom = v.heat_flux[j] >= 0.0;
    // The flux directions pick the bound. Heat passing through may not lift the layer above the
    // neighbour it comes from; a layer losing heat both ways stays at or above the colder
    // neighbour, and one gaining both ways at or below the warmer.
    if (up_top && up_bottom)
      t = std::min(t, below);
    else if (up_top)
      t = std::max(t, std::min(below, above));
    else if (!up_bottom)
      t = std::min(t, above);
    else
      t = std::min(t, std::max(below, above));
  }
}

void SolveHeatImplicit(int top, const ImplicitHeatInputs& in, ColumnVectors& v) {
  const int i0 = top + 1;
  const int n = v.L;
  const ColumnVector& lam = v.thermal_conductivity;
  const ColumnVector& cap = v.heat_capacity;
  const ColumnVector& dz = v.layer_thickness;
  const ColumnVector& told = v.temperature;
  const ColumnVector& q = v.q_down;
  const ColumnVector& m = v.macropore_layer;
  ColumnVector& a = v.heat_solver[0];
  ColumnVector& b = v.heat_solver[1];
  ColumnVector& c = v.heat_solver[2];
  ColumnVector& d = v.heat_solver[3];
  const double w2 = 2.0 * in.dt;
  // Turns a water flux into the share of the layer's heat capacity that this water carries in one
  // step.
  auto kappa = [&](int j) { return kWaterHeatCapacityAdvection * in.dt / (dz[j] * cap[j]); };
  const double tm = in.advection_temperature;

  for (int j = i0 + 1; j < n; ++j) {
    // With conductivity 1, 0.1 m layers, capacity 2e6 and a step of 3600 s, a and c are -0.18 and
    // b is 1.36. The row then sums to 1, so a uniform temperature stays unchanged.
    a[j] = -lam[j - 1] * w2 / (dz[j] * (dz[j - 1] + dz[j]) * cap[j]);
    c[j] = -lam[j] * w2 / (dz[j] * (dz[j + 1] + dz[j]) * cap[j]);
    d[j] = told[j];
    if (in.advection) {
      // Water that enters brings the temperature of the layer it comes
      // from (upwind): from above when q_down[j - 1] < 0, from below when
      // q_down[j] > 0, and the macropore water its own temperature.
      if (q[j - 1] < 0.0) a[j] += q[j - 1] * kappa(j);
      if (q[j] > 0.0) c[j] -= q[j] * kappa(j);
      b[j] = 1.0 - a[j] - c[j] + m[j] * kappa(j);
      d[j] = told[j] + m[j] * kappa(j) * tm;
    } else {
      b[j] = 1.0 - a[j] - c[j];
    }
  }

  // The lower boundary: a fixed temperature, or the temperature that the
  // given flux needs across the lower half of the bottom layer.
  const double boundary =
      in.flux_lower ? in.lower_flux * dz[n] / (2.0 * lam[n]) + told[n] : in.lower;
  // A one-layer column couples its only layer to both boundaries.
  if (i0 == n) {
    // Both boundaries lie half a layer away. The off-diagonals stay unset, as the sweeps below
    // have no row that reads them here.
    double w = lam[i0] * w2 / (dz[i0] * dz[i0] * cap[i0]);
    double e = w;
    b[i0] = 1.0 + w + e;
    d[i0] = told[i0] + w * in.n_factor * in.surface + e * boundary;
  } else {
    // The surface is a known temperature, so its coupling w goes to the diagonal and the right
    // side instead of to a.
    double w = lam[i0] * w2 / (dz[i0] * dz[i0] * cap[i0]);
    a[i0] = 0.0;
    c[i0] = -lam[i0] * w2 / ((dz[i0 + 1] + dz[i0]) * dz[i0] * cap[i0]);
    if (in.advection) {
      // Water entering at the top carries the surface temperature, so it strengthens the same
      // coupling.
      if (q[top] < 0.0) w -= q[top] * kappa(i0);
      if (q[i0] > 0.0) c[i0] -= q[i0] * kappa(i0);
      b[i0] = 1.0 - c[i0] + w + m[i0] * kappa(i0);
      d[i0] = told[i0] + m[i0] * kappa(i0) * tm + w * in.n_factor * in.surface;
    } else {
      b[i0] = 1.0 - c[i0] + w;
      d[i0] = told[i0] + w * in.n_factor * in.surface;
    }

    double e = w2 * lam[n] / (dz[n] * dz[n] * cap[n]);
    a[n] = -lam[n - 1] * w2 / ((dz[n - 1] + dz[n]) * dz[n] * cap[n]);
    c[n] = 0.0;
    if (in.advection) {
      // Upward flow through the bottom brings in water at the boundary temperature.
      if (q[n] > 0.0) e += q[n] * kappa(n);
      if (q[n - 1] < 0.0) a[n] += q[n - 1] * kappa(n);
      b[n] = 1.0 - a[n] + e + m[n] * kappa(n);
      d[n] = told[n] + e * boundary + m[n] * kappa(n) * tm;
    } else {
      b[n] = 1.0 - a[n] + e;
      d[n] = told[n] + e * boundary;
    }
  }

  // Forward elimination, which overwrites b and d; heat_solver no longer holds the original matrix
  // afterwards.
  for (int j = i0 + 1; j <= n; ++j) {
    const double f = a[j] / b[j - 1];
    b[j] -= f * c[j - 1];
    d[j] -= f * d[j - 1];
  }
  ColumnVector& t = v.temperature_new;
  t[n] = d[n] / b[n];
  // Runs upward because each layer needs the finished temperature of the one below it.
  for (int j = n - 1; j >= i0; --j) t[j] = (d[j] - c[j] * t[j + 1]) / b[j];
}

}  // namespace torva

/*
 * Derives the thermal boundary values and step counts of one soil column from its arguments alone;
 * the functions keep no state between calls and leave the column unchanged. A chosen n-factor
 * passes through the surface temperature step, which replaces it when snow layers carry an energy
 * balance. The heat step count is a trial number that can then be matched to the solver's.
 * Freezing temperatures per layer locate the thaw front, and that front limits which frozen layers
 * count as lying in the groundwater.
 */
#include "unsatzon/column_heat.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace torva {

double ChooseNFactor(double at_day, double landuse_freezing, double landuse_thawing,
                     double default_freezing, double default_thawing, double air) {
  if (at_day >= kNoNFactor) return at_day;
  // Air at exactly 0 counts as thawing.
  const bool freezing = air < 0.0;
  const double landuse = freezing ? landuse_freezing : landuse_thawing;
  if (landuse >= kNoNFactor) return landuse;
  return freezing ? default_freezing : default_thawing;
}

SurfaceTemperature SurfaceTemperatureOf(double air, double n_factor, const SnowSurface& snow,
                                        int top, const ColumnVectors& v) {
  SurfaceTemperature s{air, n_factor, snow.energy};
  if (!snow.energy_balance) return s;
  const int k = top + 1;
  // Ice and liquid water of layer i [kg/m2].
  const auto masses = [&](int i) {
    const double m = v.layer_thickness[i] * 1000.0 * v.theta[i];
    const double liquid = m * v.liquid_share[i];
    return std::pair{m - liquid, liquid};
  };
  const auto [ice, liquid] = masses(k);
  // The snow surface may be at most 13 degrees colder than the air: 253.16 K with air at -5 gives
  // max(-20, -18) = -18.
  if (snow.energy == 0.0 && snow.surface_kelvin < 273.16) {
    s.temperature = std::max(snow.surface_kelvin - 273.16, air - 13.0);
    s.n_factor = snow.default_freezing;
    return s;
  }
  // Zero energy with a surface at 273.16 K or above also ends here.
  if (snow.energy <= 0.0) {
    s.temperature = v.temperature[k];
    s.n_factor = 1.0;
    return s;
  }
  double mixed = v.temperature[k];
  double depth = v.layer_thickness[k];
  if (snow.snow_layers >= 2) {
    const auto [ice2, liquid2] = masses(k + 1);
    // Weighted by heat capacity, so the heavier layer dominates whatever its thickness.
    mixed = ((ice2 * snow.c_ice + liquid2 * snow.c_water) * v.temperature[k + 1] +
             (ice * snow.c_ice + liquid * snow.c_water) * v.temperature[k]) /
            ((ice + ice2) * snow.c_ice + (liquid + liquid2) * snow.c_water);
    depth += v.layer_thickness[k + 1];
  } else {
    // At most what warms the layer to 0 degC and melts its ice: the ice
    // with the latent heat and the heat capacity of ice, the liquid water
    // with that of water.
    const double most = (ice * 337500.0 - (ice * 2100.0 + liquid * 4187.0) * v.temperature[k]) /
                        snow.interval_seconds;
    // A layer below 0 raises the limit: 10 kg/m2 of ice at -2, no liquid and 3600 s allow (3375000
    // + 42000) / 3600, about 949 W/m2.
    s.energy = std::min(s.energy, most);
  }
  const double t = mixed + depth * s.energy / (2.0 * v.thermal_conductivity[k]);
  // The upper bound is applied last, so with air below -13 the result stays below 0.
  s.temperature = std::min(std::max(t, 0.0), air + 13.0);
  s.n_factor = snow.default_thawing;
  return s;
}

int HeatStepCount(double top_change, double air, double top_temperature, double delta,
                  double shortest, double longest) {
  // One-second steps end the search: a longer search finds nothing else.
  const int most = std::max(1, static_cast<int>(std::ceil(delta)));
  // The smallest fitting n wins: a change of 2 against a difference of 4 needs 2 <= 1 * n, hence n
  // = 2, if that step is not too long.
  for (int n = 1; n < most; ++n) {
    const double step = delta / n;
    const bool small =
        std::fabs(top_change) <= 0.25 * std::fabs(air - top_temperature) * n || step <= shortest;
    if (small && step <= longest) return n;
  }
  return most;
}

StepCounts MatchStepCounts(int heat, int solver, bool dynamic_step) {
  StepCounts s{heat, solver, 1};
  if ((dynamic_step && heat <= 2 * solver) || (!dynamic_step && heat <= 2)) {
    s.heat = s.solver = std::max(heat, solver);
    return s;
  }
  // Goes to the next higher multiple even from an exact one: with 3 solver steps, 7 heat steps
  // become 9 and 9 become 12. The solver count must not be 0.
  s.heat = (heat / solver + 1) * solver;
  s.heat_per_solver = s.heat / solver;
  return s;
}

double FreezingTemperature(const FreezingTables& tables, double threshold) {
  const int n = kFreezingSteps;
  int k = n;
  for (int i = 1; i <= n; ++i) {
    if (tables.liquid_share[static_cast<std::size_t>(i)] <= threshold) {
      k = i;
      break;
    }
  }
  // Table entries lie 10 / n degrees apart; when none qualifies, k stays n and the result is -10.
  return -k / (n / 10.0);
}

double ThawDepth(const ColumnVectors& v, const std::vector<double>& freezing, double lower) {
  const ColumnVector& z = v.geodetic_heads;
  const ColumnVector& t = v.temperature;
  const auto tf = [&](int j) { return freezing[static_cast<std::size_t>(j)]; };
  double depth = 0.0;
  for (int j = 1; j < v.L; ++j) {
    // Warm above and frozen below; the strict side also keeps the slope from being 0. Later
    // matches overwrite earlier ones, so the deepest front remains.
    if (!(t[j + 1] <= tf(j) && tf(j) < t[j])) continue;
    const double centre = (z[j - 1] + z[j]) / 2.0;
    const double slope = (t[j + 1] - t[j]) / ((z[j] + z[j + 1]) / 2.0 - centre);
    // Interpolates between layer centres. Boundaries 0, -0.1, -0.2 with temperatures 2 and -2 and
    // freezing at 0 give slope 40 and depth -0.1.
    depth = (tf(j) - (t[j] - centre * slope)) / slope - z[0];
  }
  if (t[v.L] > tf(v.L) && lower <= tf(v.L)) depth = z[v.L] - z[0];
  return depth;
}

double FrozenSoilInGroundwater(const ColumnVectors& v, const std::vector<double>& freezing,
                               double thaw_depth, double groundwater_level) {
  double frozen = 0.0;
  for (int j = 1; j <= v.L; ++j) {
    // The thaw depth is a boundary difference from the surface, hence the sign change. A layer
    // counts whole, and only if its top lies beyond the front.
    const bool below = -thaw_depth < v.geodetic_heads[0] - v.geodetic_heads[j - 1];
    if (below && v.temperature[j] <= freezing[static_cast<std::size_t>(j)] &&
        groundwater_level <= j)
      frozen += v.layer_thickness[j];
  }
  return frozen;
}

double InitialLayerTemperature(const std::vector<double>& heights, int k, double lower,
                               double air) {
  const auto h = [&](int i) { return heights[static_cast<std::size_t>(i)]; };
  const int n = static_cast<int>(heights.size()) - 1;
  const double centre = (h(k - 1) + h(k)) / 2.0;
  // Boundaries 0, -1, -2 give layer 1 a share of 0.25. The first and last boundary must differ.
  const double f = (h(0) - centre) / (h(0) - h(n));
  return f * lower + (1.0 - f) * air;
}

std::optional<std::pair<int, int>> FindGlacierDonor(
    int row, int col, std::pair<int, int> rows, int ncols, const std::function<bool(int, int)>& met,
    const std::function<bool(int, int)>& candidate) {
  bool any_met = false;
  for (int h = 1;; ++h) {
    std::vector<std::pair<int, int>> ring;
    // The five runs visit each cell of the square's edge once; for h = 1 they add 2 + 2 + 2 + 2 +
    // 0 = 8 cells.
    for (int c = col; c <= col + h; ++c) ring.emplace_back(row - h, c);
    for (int r = row - h + 1; r <= row + h; ++r) ring.emplace_back(r, col + h);
    for (int c = col + h - 1; c >= col - h; --c) ring.emplace_back(row + h, c);
    for (int r = row + h - 1; r >= row - h; --r) ring.emplace_back(r, col - h);
    for (int c = col - h + 1; c < col; ++c) ring.emplace_back(row - h, c);
    for (const auto& [r, c] : ring) {
      if (r < rows.first || r > rows.second || c < 1 || c > ncols || !met(r, c)) continue;
      any_met = true;
      if (candidate(r, c)) return std::pair{r, c};
    }
    const bool covers =
        row - h <= rows.first && row + h >= rows.second && col - h <= 1 && col + h >= ncols;
    // The flag outlives the ring, so after one met cell, empty rings no longer stop the search and
    // only full coverage ends it.
    if (!any_met || covers) return std::nullopt;
  }
}

}  // namespace torva

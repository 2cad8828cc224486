#include "tables/soil_hydraulics.h"

#include <cmath>
#include <cstddef>

namespace torva {
namespace {

constexpr int kRows = kHydraulicTableRows;

// Largest row h in 1..30 with column[h] > w for a column that falls with the
// row. The caller has ruled out w >= column[1] and w <= column[30], so h lies
// in 1..29.
int LastRowAbove(const TableColumn& column, double w) {
  int lo = 1;
  int hi = kRows;
  int mid = (kRows - 1) / 2 + 1;
  while (lo <= hi) {
    if (w >= column[mid]) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
    mid = lo + (hi - lo) / 2;
  }
  return hi;
}

// Interpolates `values` at water content w between the rows that enclose w in
// the falling water column.
double InterpolateByWater(const TableColumn& water, const TableColumn& values, double w) {
  const int h = LastRowAbove(water, w);
  const double f = (w - water[h + 1]) / (water[h] - water[h + 1]);
  return (1.0 - f) * values[h + 1] + f * values[h];
}

}  // namespace

HydraulicTables BuildTables(const SoilLayerParams& layer) {
  HydraulicTables t;
  t.suction = kTableSuctions;
  t.water[0] = layer.theta_sat;
  t.conductivity_water[0] = layer.theta_sat;
  t.conductivity_water[1] = layer.theta_sat;
  t.water[kRows] = layer.theta_res;
  t.conductivity_water[kRows] = layer.theta_res;
  for (int i = 1; i < kRows; ++i) {
    const double se =
        std::pow(1.0 / (1.0 + std::pow(layer.alpha * t.suction[i], layer.n)), layer.m);
    t.water[i] = layer.theta_res + (layer.theta_sat - layer.theta_res) * se;
    t.conductivity_water[i] = t.water[i];
    const double inner = 1.0 - std::pow(1.0 - std::pow(se, 1.0 / layer.m), layer.m);
    t.relative_conductivity[i] = std::pow(se, layer.tau) * inner * inner;
  }
  t.relative_conductivity[kRows] = 0.0;
  return t;
}

double SuctionFromWaterContent(const HydraulicTables& tables, double w) {
  // Written as "not wetter than theta_res" so that a NaN never reaches the
  // table search.
  if (!(w > tables.water[kRows])) return tables.suction[kRows];
  if (w >= tables.water[1]) return 0.0;
  return InterpolateByWater(tables.water, tables.suction, w);
}

double RelativeConductivity(const HydraulicTables& tables, double a, double b) {
  const double x = b < a ? b : a;
  if (!(x >= tables.conductivity_water[kRows])) return tables.relative_conductivity[kRows];
  if (x >= tables.conductivity_water[1]) return 1.0;
  return InterpolateByWater(tables.conductivity_water, tables.relative_conductivity, x);
}

double SaturationFromSuction(const HydraulicTables& tables, double s) {
  const TableColumn& S = tables.suction;
  const TableColumn& W = tables.water;
  if (!(s < S[kRows])) return W[kRows];
  if (s <= S[1]) return W[0];
  // Largest row j in 1..29 with S[j] < s.
  int lo = 1;
  int hi = kRows;
  int mid = (kRows - 1) / 2 + 1;
  while (lo <= hi) {
    if (S[mid] >= s) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
    mid = lo + (hi - lo) / 2;
  }
  const int j = hi;
  const double d = S[j + 1] - S[j];
  // The two finest steps near saturation are not interpolated.
  if (d < 0.001) return W[j];
  const double f = (s - S[j]) / d;
  return (1.0 - f) * W[j] + f * W[j + 1];
}

void BuildRetentionTable(const SoilLayerParams& layer, double scale, FreezingTables& tables) {
  constexpr int N = kFreezingSteps;
  constexpr double step = kFreezingLowerTemperature / N;
  FreezingColumn& A = tables.liquid_share;
  FreezingColumn& B = tables.liquid_share_slope;
  FreezingColumn& C = tables.temperature_shift;
  const double alpha = layer.alpha;
  const double n = layer.n;
  const double m = layer.m;

  A[0] = 1.0;
  B[0] = 0.0;
  double b_max = 0.0;
  double t_peak = 0.0;  // temperature of the steepest freezing [degC]
  for (int i = 1; i <= N; ++i) {
    const double t = i * step;
    const double h = std::fabs(t * scale);
    A[i] = std::pow(1.0 / (1.0 + std::pow(alpha * h, n)), m);
    const double u = std::fabs(t * scale * alpha);
    B[i] = n * m * alpha * scale * std::pow(u, n - 1.0) * std::pow(std::pow(u, n) + 1.0, -m - 1.0);
    if (B[i] > b_max) {
      b_max = B[i];
      t_peak = t;
    }
  }

  // The two rules for the shift meet at a temperature of b * t_peak; a and b
  // are kept as computed so the break sits where it always has.
  const double a = 1.15;
  const double b = a + 0.15;
  for (int r = 0; r <= N; ++r) {
    const double g = r * (1.0 / N) * b_max;
    // Temperature on the cold side of the peak where the slope falls to g.
    double te = 0.0;
    if (B[N] >= g) {
      te = step * N;
    } else {
      int j = N - 1;
      while (j >= 1 && !(B[j] >= g)) --j;
      if (j >= 1) {
        const double f = (g - B[j + 1]) / (B[j] - B[j + 1]);
        te = f * j * step + (1.0 - f) * (j + 1) * step;
      } else {
        const double f = (g - B[1]) / (B[0] - B[1]);
        te = (1.0 - f) * step;
      }
    }
    if (te >= t_peak) {
      C[r] = 0.0;
    } else if (te < b * t_peak) {
      C[r] = te - a * t_peak;
    } else {
      C[r] = te - ((te - t_peak) * (b - a) / ((b - 1.0) * t_peak) + 1.0) * t_peak;
    }
  }
}

LiquidShare FrozenShare(const SoilLayerParams& layer, const FreezingTables& tables, double t,
                        double w) {
  constexpr int N = kFreezingSteps;
  constexpr double t_min = kFreezingLowerTemperature;
  if (t > 0.0) return {1.0, 0.0};
  // "Not warmer than t_min" also catches a NaN temperature.
  if (!(t > t_min)) return {0.0, 0.0};

  const FreezingColumn& C = tables.temperature_shift;
  const double p = (w - layer.theta_res) / (layer.theta_sat - layer.theta_res) * N;
  const double whole = std::trunc(p);
  double shift = 0.0;
  if (whole < 0.0) {
    shift = std::fabs(C[0]);
  } else if (!(whole < N)) {  // also a NaN or infinite position
    shift = std::fabs(C[N]);
  } else {
    const int i = static_cast<int>(whole);
    const double f = p - whole;
    shift = std::fabs(f * C[i + 1] + (1.0 - f) * C[i]);
  }
  const double te = t + shift;
  if (te >= 0.0) return {1.0, 0.0};

  // t > t_min and shift >= 0 keep q inside 0..N.
  const double q = te * N / t_min;
  const int i = static_cast<int>(q);
  const double f = q - i;
  const int next = i < N ? i + 1 : N;
  return {f * tables.liquid_share[next] + (1.0 - f) * tables.liquid_share[i],
          f * tables.liquid_share_slope[next] + (1.0 - f) * tables.liquid_share_slope[i]};
}

double HeatCapacity(const SoilLayerParams& layer, const WaterIceHeat& constants, double t, double f,
                    double w, double additional) {
  double ice = 0.0;
  if (t < -20.0) {
    ice = constants.ice_heat_capacity_20;
  } else if (t >= 0.0) {
    ice = constants.ice_heat_capacity_0;
  } else {
    ice = (1.0 + t / 20.0) * constants.ice_heat_capacity_0 +
          (t / -20.0) * constants.ice_heat_capacity_20;
  }
  return ((1.0 - f) * ice + f * constants.water_heat_capacity) * (w * constants.water_density) +
         layer.dry_density * layer.dry_heat_capacity + additional;
}

void FrozenShares(std::span<const SoilLayerParams> layers, std::span<const FreezingTables> freezing,
                  int offset, std::span<double> liquid_share, std::span<double> slope,
                  std::span<const double> temperature, std::span<const double> water) {
  if (temperature.empty() || layers.size() < 2) return;
  const int count = static_cast<int>(layers.size()) - 1;
  for (int k = 1; k <= count; ++k) {
    const auto at = static_cast<std::size_t>(offset + k);
    const LiquidShare s = FrozenShare(layers[k], freezing[k], temperature[at], water[at]);
    liquid_share[at] = s.share;
    slope[at] = s.slope;
  }
}

void HeatCapacities(std::span<const SoilLayerParams> layers, int offset,
                    std::span<const double> temperature, std::span<double> heat_capacity,
                    std::span<const double> liquid_share, std::span<const double> additional,
                    const WaterIceHeat& constants, std::span<const double> water) {
  const int count = static_cast<int>(layers.size()) - 1;
  for (int k = 1; k <= count; ++k) {
    const auto at = static_cast<std::size_t>(offset + k);
    heat_capacity[at] = HeatCapacity(layers[k], constants, temperature[at], liquid_share[at],
                                     water[at], additional[at]);
  }
}

}  // namespace torva

#include "unsatzon/richards_column.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "unsatzon/river_exchange.h"

namespace torva {
namespace {

// Suction at which the water a layer can drain laterally is measured [m].
constexpr double kDrainableSuction = 3.45;
constexpr int kDrainableRow = 22;
static_assert(kTableSuctions[kDrainableRow] == kDrainableSuction);
// Heads that differ by less are taken as equal in the flux limiter [m].
constexpr double kHeadTolerance = 0.001;
constexpr int kLimiterTrials = 51;

struct ScanLimits {
  int start_above_g;  // start value = g + this
  int limit_below_n;  // scan limit = n - this
  int margin;         // layers added below the scan
  int cap_below_n;    // last layer at most n - this
};

ScanLimits Limits(ActiveRange range) {
  switch (range) {
    case ActiveRange::kHeads:
      return {0, 0, 2, 1};
    case ActiveRange::kFluxes:
      return {1, 1, 0, 1};
    case ActiveRange::kBalance:
      return {3, 0, 2, 0};
    case ActiveRange::kError:
      return {0, 0, 2, 0};
  }
  return {0, 0, 0, 0};
}

// The lookups of the soil table (SuctionFromWaterContent,
// RelativeConductivity) started from a remembered row: the row is tried
// first, the search runs only when w has left it. The values are those of
// the table's own lookups, bit for bit.
int RowAbove(const TableColumn& water, double w) {
  // The last row in 1..29 whose water content is above w (the column falls
  // with the row); the caller has ruled out w at or outside the table's ends.
  int lo = 1;
  int hi = kHydraulicTableRows;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    if (w >= water[static_cast<std::size_t>(mid)]) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return hi;
}

double InterpolateFromRow(const TableColumn& water, const TableColumn& values, double w, int& row) {
  auto at = [](const TableColumn& c, int i) { return c[static_cast<std::size_t>(i)]; };
  if (!(at(water, row) > w && !(at(water, row + 1) > w))) row = RowAbove(water, w);
  const double f = (w - at(water, row + 1)) / (at(water, row) - at(water, row + 1));
  return (1.0 - f) * at(values, row + 1) + f * at(values, row);
}

double SuctionFromRow(const HydraulicTables& t, double w, int& row) {
  constexpr auto kLast = static_cast<std::size_t>(kHydraulicTableRows);
  if (!(w > t.water[kLast])) return t.suction[kLast];
  if (w >= t.water[1]) return 0.0;
  return InterpolateFromRow(t.water, t.suction, w, row);
}

double RelKFromRow(const HydraulicTables& t, double a, double b, int& row) {
  constexpr auto kLast = static_cast<std::size_t>(kHydraulicTableRows);
  const double x = b < a ? b : a;
  if (!(x >= t.conductivity_water[kLast])) return t.relative_conductivity[kLast];
  if (x >= t.conductivity_water[1]) return 1.0;
  return InterpolateFromRow(t.conductivity_water, t.relative_conductivity, x, row);
}

const HydraulicTables& TablesOf(const ColumnSoil& soil, int j) {
  return soil.Entry(j).hydraulicTables[static_cast<std::size_t>(soil.Row(j))];
}

}  // namespace

double DarcyFlux(double k, double h_upper, double h_lower, double dz_upper, double dz_lower) {
  return -k * (h_upper - h_lower) / ((dz_upper + dz_lower) / 2.0);
}

int ActiveLast(ActiveRange range, const ColumnVectors& v, int g, int et_layer) {
  const ScanLimits s = Limits(range);
  const int n = v.L;
  const int limit = n - s.limit_below_n;
  int i = std::max(g + s.start_above_g, et_layer);
  while (i < limit && (v.river_inflow_layer[i + 1] > 0.0 || v.river_outflow_layer[i + 1] > 0.0)) {
    ++i;
  }
  return std::min(i + s.margin, n - s.cap_below_n);
}

double HydraulicHeads(int top, int iteration, int et_layer, const ColumnSoil& soil,
                      const ColumnCell& cell, ColumnVectors& v) {
  double suction = 0.0;
  const int g = cell.groundwater_layer;
  const int last = ActiveLast(ActiveRange::kHeads, v, g, et_layer);
  const double water_table = v.geodetic_heads[0] + cell.groundwater_distance;
  for (int j = top + 1; j <= last; ++j) {
    const double c = v.LiquidFactor(j, soil.Effectiveness(j));
    const HydraulicTables& tables = TablesOf(soil, j);
    int& row = v.TableRow(j, ColumnVectors::kSuction);
    if (iteration == 0) v.suction_old[j] = SuctionFromRow(tables, c * v.theta_old[j], row);
    const double psi = (SuctionFromRow(tables, c * v.theta_iter[j], row) + v.suction_old[j]) / 2.0;
    suction = psi;
    const double zc = (v.geodetic_heads[j - 1] + v.geodetic_heads[j]) / 2.0;
    double h = zc - psi;
    if (j == g) {
      if (v.geodetic_heads[j - 1] >= water_table && water_table >= v.geodetic_heads[j]) {
        h = water_table;
      }
    } else if (j > g) {
      // Hydrostatic below the water table.
      if (v.hydraulic_heads[g] > zc) h = v.hydraulic_heads[g];
    }
    v.hydraulic_heads[j] = h;
  }
  return suction;
}

namespace {

// Saturated conductivities of the column, with the permafrost reduction;
// returns the surface flux, limited when the top layer lies in the
// permafrost.
double FillConductivities(double q_s, const ColumnSoil& soil, const ColumnSettings& settings,
                          const ColumnCell& cell, ColumnVectors& v) {
  const int n = v.L;
  const auto ksat = soil.soil->GetKsat();
  for (int j = 0; j <= n; ++j) v.ksat[j] = ksat[static_cast<std::size_t>(j)];
  if (soil.snow != nullptr) {
    const auto snow = soil.snow->GetKsat();
    for (int j = -soil.snow_layers; j <= 0; ++j) {
      v.ksat[j] = snow[static_cast<std::size_t>(soil.snow_layers + j)];
    }
  }
  if (cell.has_thaw_depth && cell.thaw_depth > settings.nodata) {
    double depth = 0.0;
    for (int j = 1; j <= n; ++j) {
      depth += v.layer_thickness[j];
      if (depth > cell.thaw_depth) {
        v.ksat[j] = settings.reduced_ksat;
        if (j == 1 && std::fabs(q_s) > settings.reduced_ksat) {
          q_s = std::copysign(settings.reduced_ksat, q_s);
        }
      }
    }
  }
  return q_s;
}

// The relative conductivity of a layer at its time-centred water content,
// which the boundaries above and below it both read: the boundary below
// takes the value the boundary above computed.
struct CentredRelK {
  int layer = -1;  // layer the value belongs to; -1 none
  double value = 0.0;
};

// Conductivity across boundary j between layers j and j + 1 [m/s].
double BoundaryConductivity(int j, const ColumnSoil& soil, const ColumnSettings& settings,
                            const ColumnCell& cell, ColumnVectors& v, CentredRelK& centred) {
  const int g = cell.groundwater_layer;
  const double cj = v.LiquidFactor(j, soil.Effectiveness(j));
  const double cj1 = v.LiquidFactor(j + 1, soil.Effectiveness(j + 1));
  const double mean_j = (v.theta_old[j] + v.theta_iter[j]) / 2.0;
  const double mean_j1 = (v.theta_old[j + 1] + v.theta_iter[j + 1]) / 2.0;
  if (cell.clay_layer == j || cell.clay_layer == j + 1) {
    const double mean_clay = cell.clay_layer == j ? mean_j : mean_j1;
    return settings.ksat_clay * soil.RelK(j, mean_clay, cj);
  }
  if (g < j) return v.ksat[j];
  double k1 = centred.layer == j ? centred.value
                                 : RelKFromRow(TablesOf(soil, j), mean_j, cj,
                                               v.TableRow(j, ColumnVectors::kConductivityMean));
  double k2 = RelKFromRow(TablesOf(soil, j + 1), mean_j1, cj1,
                          v.TableRow(j + 1, ColumnVectors::kConductivityMean));
  centred = {j + 1, k2};
  double r = soil.Entry(j).maxratio;
  if (j == 0) r = std::max(soil.snow->maxratio, soil.soil->maxratio);
  // A ratio limit of 0 or below sets no limit (dividing by it would give an
  // infinite conductivity).
  if (r > 0.0) {
    if (k1 > r * k2) {
      k2 = k1 / r;
    } else if (k2 > r * k1) {
      k1 = k2 / r;
    }
  }
  if (k1 == 0.0) {
    k1 = k2;
  } else if (k2 == 0.0) {
    k2 = k1;
  }
  const double big_k1 = k1 * v.ksat[j];
  const double big_k2 = k2 * v.ksat[j + 1];
  if (j < g - 1) return std::max(big_k1, big_k2);
  if (big_k1 == 0.0 && big_k2 == 0.0) return 0.0;
  const double dz1 = v.layer_thickness[j];
  const double dz2 = v.layer_thickness[j + 1];
  return (dz1 + dz2) * big_k1 * big_k2 / (big_k1 * dz2 + big_k2 * dz1);
}

// Interflow and tile drainage of layer j above the groundwater layer.
void LateralOutflow(int j, double dt, const ColumnSoil& soil, const ColumnSettings& settings,
                    const ColumnCell& cell, ColumnVectors& v, double& drainage) {
  v.interflow_layer[j] = 0.0;
  if (!(j < cell.groundwater_layer &&
        v.geodetic_heads[j] - v.hydraulic_heads[j] < kDrainableSuction)) {
    return;
  }
  const double dz = v.layer_thickness[j];
  const double c = v.LiquidFactor(j, soil.Effectiveness(j));
  // The drainable suction is a row of the table: its water content there.
  const double theta_fc =
      soil.Entry(j).hydraulicTables[static_cast<std::size_t>(soil.Row(j))].water[kDrainableRow];
  const double drainable = std::max(0.0, (v.theta_iter[j] - theta_fc) * dz / dt);
  const double relk = RelKFromRow(TablesOf(soil, j), v.theta_iter[j], c,
                                  v.TableRow(j, ColumnVectors::kConductivityIter));
  if (v.ksat[j] > v.ksat[j + 1]) {
    if (j >= 1) {
      double q = relk * v.ksat[j] * dz * cell.channel_density;
      if (cell.tangens_beta <= 1.0) q *= cell.tangens_beta;
      v.interflow_layer[j] = q;
    } else {
      v.interflow_layer[j] = relk * v.ksat[j] * dz * settings.drainage_density_snow;
    }
  }
  if (cell.drainage && j == cell.drainage_level) {
    const double d = cell.drainage_depth;
    const double q = std::min(drainable, 2.0 * relk * v.ksat[j] * dz / d * settings.cell_size / d);
    drainage = q;
    v.interflow_layer[j] += q;
  }
  v.interflow_layer[j] = std::min(v.interflow_layer[j], drainable);
}

}  // namespace

void LayerFluxes(int top, const LayerFluxInputs& in, const ColumnSoil& soil,
                 const ColumnSettings& settings, const ColumnCell& cell, ColumnVectors& v,
                 double& drainage, double& river_inflow_total, double& river_outflow_total) {
  const int n = v.L;
  const double q_s = FillConductivities(in.surface_flux, soil, settings, cell, v);
  v.q_down[top] = -q_s;
  if (settings.groundwater) {
    RiverExchange(cell.groundwater_layer, in.dt, soil, settings, cell, v, river_inflow_total,
                  river_outflow_total);
    v.q_down[top] = -q_s;
  }
  const int last = ActiveLast(ActiveRange::kFluxes, v, cell.groundwater_layer, in.et_layer);
  CentredRelK centred;
  for (int j = top + 1; j <= last && j < n; ++j) {
    const double k = BoundaryConductivity(j, soil, settings, cell, v, centred);
    v.q_down[j] = DarcyFlux(k, v.hydraulic_heads[j], v.hydraulic_heads[j + 1], v.layer_thickness[j],
                            v.layer_thickness[j + 1]);
    // The soil gives no water up into the snow pack.
    if (j == 0 && v.q_down[j] > 0.0) v.q_down[j] = 0.0;
    LateralOutflow(j, in.dt, soil, settings, cell, v, drainage);
  }
  for (int j = top + 1; j <= last && j < n; ++j) {
    if (j != 0) v.q_down[j] = LimitLayerFlux(j, in.dt, soil, v);
  }
}

namespace {

struct Trial {
  double theta_j;
  double theta_j1;
};

}  // namespace

double LimitLayerFlux(int j, double dt, const ColumnSoil& soil, ColumnVectors& v, int* trials) {
  if (trials != nullptr) *trials = 0;
  // The values the trials read, held in registers: the trials write only
  // the layer's interflow, which is stored once at the end.
  const double dz_j = v.geodetic_heads[j - 1] - v.geodetic_heads[j];
  const double dz_j1 = v.geodetic_heads[j] - v.geodetic_heads[j + 1];
  const double q_above = v.q_down[j - 1];
  const double q_below = v.q_down[j + 1];
  const double interflow_below = v.interflow_layer[j + 1];
  const double old_j = v.theta_old[j];
  const double old_j1 = v.theta_old[j + 1];
  double interflow = v.interflow_layer[j];
  // Water contents of both layers after the step with flux d.
  auto predict = [&](double d) {
    return Trial{(d - interflow - q_above) * dt / dz_j + old_j,
                 (q_below - interflow_below - d) * dt / dz_j1 + old_j1};
  };
  double d = v.q_down[j];
  Trial t = predict(d);

  const double theta_s = soil.ThetaSat(j);
  if (t.theta_j > theta_s && d > 0.0) {
    const double f = std::fabs((theta_s - old_j) * dz_j / dt) / d;
    d = f < 1.0 ? f * d : 0.0;
    t = predict(d);
  }

  const double h_j = v.hydraulic_heads[j];
  const double h_j1 = v.hydraulic_heads[j + 1];
  // Heads that stand level are never reversed: the flux stays.
  if (!(h_j > h_j1) && !(h_j1 > h_j)) return d;

  const double cj = v.LiquidFactor(j, soil.Effectiveness(j));
  const double cj1 = v.LiquidFactor(j + 1, soil.Effectiveness(j + 1));
  const double zc_j = (v.geodetic_heads[j - 1] + v.geodetic_heads[j]) / 2.0;
  const double zc_j1 = (v.geodetic_heads[j] + v.geodetic_heads[j + 1]) / 2.0;
  const HydraulicTables& tables_j = TablesOf(soil, j);
  const HydraulicTables& tables_j1 = TablesOf(soil, j + 1);
  // The trials close in on one water content per layer, near the one of
  // the iteration: their lookups start from its row.
  int row_j = v.TableRow(j, ColumnVectors::kSuction);
  int row_j1 = v.TableRow(j + 1, ColumnVectors::kSuction);
  auto trial_heads = [&](const Trial& x, double& a, double& b) {
    a = zc_j - SuctionFromRow(tables_j, cj * x.theta_j, row_j);
    b = zc_j1 - SuctionFromRow(tables_j1, cj1 * x.theta_j1, row_j1);
  };
  auto reversed = [&](double a, double b) {
    return (h_j > h_j1 && b > a + kHeadTolerance) || (h_j1 > h_j && b < a - kHeadTolerance);
  };

  double ha = 0.0;
  double hb = 0.0;
  trial_heads(t, ha, hb);
  if (!reversed(ha, hb)) return d;

  // Bisection on a common factor of the flux and the layer's interflow.
  const double d0 = d;
  const double i0 = interflow;
  // While the flux and the flux less the interflow have one sign, a smaller
  // factor moves both layers' water contents, and so their trial heads, one
  // way only (the suction falls with the water content), and the head
  // difference with them. The heads then stay reversed at every factor
  // between 1 and the bisection's smallest, 2^-51, when they are at both:
  // every trial goes down, and the result is that of the last trial.
  if (d0 * (d0 - i0) >= 0.0) {
    const double smallest = std::ldexp(1.0, -kLimiterTrials);
    interflow = smallest * i0;
    trial_heads(predict(smallest * d0), ha, hb);
    if (reversed(ha, hb)) {
      if (trials != nullptr) *trials = kLimiterTrials;
      v.interflow_layer[j] = interflow;
      return smallest * d0;
    }
  }
  double f = 1.0;
  double s = 0.5;
  bool down = true;
  for (int k = 1; k <= kLimiterTrials; ++k) {
    if (trials != nullptr) *trials = k;
    f = down ? f - s : f + s;
    d = f * d0;
    interflow = f * i0;
    t = predict(d);
    trial_heads(t, ha, hb);
    if (reversed(ha, hb)) {
      down = true;
    } else {
      if (std::fabs(hb - ha) <= kHeadTolerance) break;
      down = false;
    }
    s /= 2.0;
  }
  v.interflow_layer[j] = interflow;
  return d;
}

namespace {

// The vectors CorrectLayerBalance reads and writes, by layer index.
template <class V>
struct BalanceView {
  V& q_down;
  V& interflow;
  V& river_in;
  V& river_out;
  const V& theta_old;
  const V& theta_sat;
  const V& theta_res;
  const V& thickness;
  const V* liquid_share;  // null without heat transfer
};

// The deficit taken from the interflow, then from the river outflow, when an
// outflow d has turned positive. `zero_when_neither`: d = 0 when neither can
// give.
void TakeFromOutflows(double& d, double& interflow, double& s_out, double& out_total, bool cut_out,
                      bool zero_when_neither) {
  if (interflow > 0.0) {
    if (interflow < d) {
      d -= interflow;
      interflow = 0.0;
    } else {
      interflow -= d;
      d = 0.0;
    }
  } else if (cut_out) {
    if (s_out < d) {
      d -= s_out;
      out_total -= s_out;
      s_out = 0.0;
    } else {
      s_out -= d;
      out_total -= d;
      d = 0.0;
    }
  } else if (zero_when_neither) {
    d = 0.0;
  }
}

template <class V>
bool BalanceWalk(const BalanceView<V>& b, int top, int last, double dt, const ColumnSoil& soil,
                 const ColumnSettings& settings, double& in_total, double& out_total) {
  bool changed = false;
  for (int j = last; j >= top + 1; --j) {
    double& u = b.q_down[j - 1];
    double& d = b.q_down[j];
    double& interflow = b.interflow[j];
    double& s_in = b.river_in[j];
    double& s_out = b.river_out[j];
    const double dz = b.thickness[j];
    const double old = b.theta_old[j];
    auto cut_in = [&] {
      return settings.reinfiltration >= 2 && settings.groundwater && s_in > 0.0;
    };
    auto cut_out = [&] {
      return settings.reinfiltration >= 1 && settings.groundwater && s_out > 0.0;
    };
    const double theta_t = (d - u - interflow - s_out + s_in) * dt / dz + old;
    double theta_min = b.theta_res[j];
    if (b.liquid_share != nullptr) {
      theta_min += (1.0 - (*b.liquid_share)[j]) * soil.Effectiveness(j) * (old - b.theta_res[j]);
    }
    const bool excess = theta_t > b.theta_sat[j];
    if (excess) {
      changed = true;
      const double excess = dz * (theta_t - b.theta_sat[j]) / dt;
      if (u <= 0.0 && d <= 0.0) {
        u += excess;
        if (u > 0.0 && cut_in()) {
          if (s_in < u) {
            u -= s_in;
            in_total -= s_in;
            s_in = 0.0;
          } else {
            s_in -= u;
            in_total -= u;
            u = 0.0;
          }
        }
      } else if (u <= 0.0 && d > 0.0) {
        u += excess;
        if (u > 0.0) {
          d -= u;
          u = 0.0;
          if (d < 0.0 && cut_in()) {
            s_in += d;
            in_total += d;
            d = 0.0;
          }
        }
      } else if (u > 0.0 && d < 0.0) {
        if (cut_in()) {
          if (s_in < excess) {
            in_total -= s_in;
            s_in = 0.0;
          } else {
            s_in -= excess;
            in_total -= excess;
          }
        }
      } else {
        d -= excess;
        if (d < 0.0 && cut_in()) {
          s_in += d;
          in_total += d;
          d = 0.0;
        }
      }
    } else if (theta_t < theta_min) {
      changed = true;
      double rate = 0.0;
      if (theta_min < old) {
        rate = dz * (theta_min - theta_t) / dt;
      } else if (old - theta_t > 0.0) {
        rate = dz * (old - theta_t) / dt;
      } else {
        rate = -d;
      }
      if (u <= 0.0 && d <= 0.0) {
        d += rate;
        if (d > 0.0) TakeFromOutflows(d, interflow, s_out, out_total, cut_out(), true);
      } else if (u <= 0.0 && d > 0.0) {
        if (interflow > 0.0) {
          interflow -= rate;
          if (interflow <= 0.0) interflow = 0.0;
        } else if (cut_out()) {
          if (rate <= s_out) {
            s_out -= rate;
            out_total -= rate;
          } else {
            out_total -= s_out;
            s_out = 0.0;
          }
        }
      } else if (u > 0.0 && d > 0.0) {
        u -= rate;
        if (u < 0.0) {
          if (interflow > 0.0) {
            interflow += u;
            if (interflow < 0.0) {
              u = interflow;
              interflow = 0.0;
            } else {
              u = 0.0;
            }
          } else if (cut_out()) {
            if (s_out + u <= 0.0) {
              u += s_out;
              out_total -= s_out;
              s_out = 0.0;
            } else {
              s_out += u;
              out_total += u;
              u = 0.0;
            }
          }
        }
      } else {
        u -= rate;
        if (u < 0.0) {
          d -= u;
          u = 0.0;
          if (d > 0.0) TakeFromOutflows(d, interflow, s_out, out_total, cut_out(), false);
        }
      }
    }
    if (!excess && interflow < 0.0) interflow = 0.0;
  }
  return changed;
}

template <class V>
int BalancePasses(const BalanceView<V>& b, const BalanceInputs& in, int last,
                  const ColumnSoil& soil, const ColumnSettings& settings, double& in_total,
                  double& out_total) {
  int passes = 0;
  bool changed = true;
  while (changed && passes < in.max_passes) {
    changed = BalanceWalk(b, in.top, last, in.dt, soil, settings, in_total, out_total);
    ++passes;
  }
  return passes;
}

// Fixed-size copy of the part of a column the balance touches; only the
// copied indices are read, so the arrays are left uninitialised.
struct LocalColumn {
  std::array<double, kCopiedBalanceLayers> values;
  double& operator[](int i) { return values[static_cast<std::size_t>(i)]; }
  double operator[](int i) const { return values[static_cast<std::size_t>(i)]; }
};

}  // namespace

int CorrectLayerBalance(const BalanceInputs& in, const ColumnSoil& soil,
                        const ColumnSettings& settings, const ColumnCell& cell, ColumnVectors& v,
                        double& river_inflow_total, double& river_outflow_total) {
  const int last = ActiveLast(ActiveRange::kBalance, v, cell.groundwater_layer, in.et_layer);
  const BalanceView<ColumnVector> b{v.q_down,
                                    v.interflow_layer,
                                    v.river_inflow_layer,
                                    v.river_outflow_layer,
                                    v.theta_old,
                                    v.theta_sat,
                                    v.theta_res,
                                    v.layer_thickness,
                                    v.heat ? &v.liquid_share : nullptr};
  return BalancePasses(b, in, last, soil, settings, river_inflow_total, river_outflow_total);
}

int CorrectLayerBalanceCopied(const BalanceInputs& in, const ColumnSoil& soil,
                              const ColumnSettings& settings, const ColumnCell& cell,
                              ColumnVectors& v, double& river_inflow_total,
                              double& river_outflow_total) {
  const int last = ActiveLast(ActiveRange::kBalance, v, cell.groundwater_layer, in.et_layer);
  // Columns the local arrays cannot hold take the direct form.
  if (in.top < 0 || last >= kCopiedBalanceLayers) {
    return CorrectLayerBalance(in, soil, settings, cell, v, river_inflow_total,
                               river_outflow_total);
  }
  LocalColumn q, interflow, s_in, s_out, old, sat, res, dz, share;
  const int first = std::max(in.top, 0);
  for (int j = first; j <= last; ++j) {
    q[j] = v.q_down[j];
    interflow[j] = v.interflow_layer[j];
    s_in[j] = v.river_inflow_layer[j];
    s_out[j] = v.river_outflow_layer[j];
    old[j] = v.theta_old[j];
    sat[j] = v.theta_sat[j];
    res[j] = v.theta_res[j];
    dz[j] = v.layer_thickness[j];
    if (v.heat) share[j] = v.liquid_share[j];
  }
  const BalanceView<LocalColumn> b{
      q, interflow, s_in, s_out, old, sat, res, dz, v.heat ? &share : nullptr};
  const int passes =
      BalancePasses(b, in, last, soil, settings, river_inflow_total, river_outflow_total);
  for (int j = first; j <= last; ++j) {
    v.q_down[j] = q[j];
    v.interflow_layer[j] = interflow[j];
    v.river_inflow_layer[j] = s_in[j];
    v.river_outflow_layer[j] = s_out[j];
  }
  return passes;
}

double IterationError(int top, int iteration, int et_layer, double dt, const ColumnCell& cell,
                      ColumnVectors& v, int& counter) {
  if (iteration > 3) counter = iteration - 3;
  const int last = ActiveLast(ActiveRange::kError, v, cell.groundwater_layer, et_layer);
  double largest = 0.0;
  for (int j = top + 1; j <= last; ++j) {
    const double before = v.theta[j];
    double now = (v.q_down[j] - v.q_down[j - 1] - v.interflow_layer[j] - v.river_outflow_layer[j] +
                  v.river_inflow_layer[j]) *
                     dt / v.layer_thickness[j] +
                 v.theta_old[j];
    now = std::clamp(now, 0.0, 1.0);
    v.theta[j] = now;
    if (iteration <= 3) {
      v.theta_iter[j] = (before + now) / 2.0;
    } else {
      const double m = counter;
      v.theta_iter[j] = (m * v.theta_iter[j] + now) / (m + 1.0);
    }
    largest = std::max(largest, std::fabs(before - now));
  }
  return largest;
}

}  // namespace torva

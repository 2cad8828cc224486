#include "unsatzon/richards_column.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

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

// The column's vectors and tables as plain addresses of index 0, taken once
// per operation: the loops then index them directly.
struct ColumnData {
  ColumnData(const ColumnSoil& soil, ColumnVectors& v)
      : q(v.q_down.at0()),
        interflow(v.interflow_layer.at0()),
        heads(v.hydraulic_heads.at0()),
        geodetic(v.geodetic_heads.at0()),
        thickness(v.layer_thickness.at0()),
        old(v.theta_old.at0()),
        iter(v.theta_iter.at0()),
        ksat(v.ksat.at0()),
        river_in(v.river_inflow_layer.at0()),
        river_out(v.river_outflow_layer.at0()),
        share(v.heat ? v.liquid_share.at0() : nullptr),
        rows(v.rows0()),
        soil_tables(soil.soil->hydraulicTables.data()),
        soil_sat(soil.soil->theta_sat.data()),
        effectiveness_soil(soil.se_effectiveness_soil),
        effectiveness_snow(soil.se_effectiveness) {
    if (soil.snow != nullptr) {
      snow_tables = soil.snow->hydraulicTables.data() + soil.snow_layers;
      snow_sat = soil.snow->theta_sat.data() + soil.snow_layers;
    }
  }
  double* q;
  double* interflow;
  double* heads;
  const double* geodetic;
  const double* thickness;
  const double* old;
  const double* iter;
  const double* ksat;
  const double* river_in;
  const double* river_out;
  const double* share;  // null without heat transfer
  int* rows;
  const HydraulicTables* soil_tables;
  const double* soil_sat;
  const HydraulicTables* snow_tables = nullptr;
  const double* snow_sat = nullptr;
  double effectiveness_soil;
  double effectiveness_snow;

  const HydraulicTables& Tables(int j) const { return j >= 1 ? soil_tables[j] : snow_tables[j]; }
  double ThetaSat(int j) const { return j >= 1 ? soil_sat[j] : snow_sat[j]; }
  // ColumnVectors::LiquidFactor with the layer's effectiveness.
  double Liquid(int j) const {
    return share != nullptr
               ? 1.0 - (1.0 - share[j]) * (j >= 1 ? effectiveness_soil : effectiveness_snow)
               : 1.0;
  }
  int& Row(int j, ColumnVectors::LookupKind kind) const {
    return rows[j * ColumnVectors::kLookupKinds + kind];
  }
};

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
  const ColumnData c(soil, v);
  double* suction_old = v.suction_old.at0();
  const double water_table = c.geodetic[0] + cell.groundwater_distance;
  for (int j = top + 1; j <= last; ++j) {
    const double lf = c.Liquid(j);
    const HydraulicTables& tables = c.Tables(j);
    int& row = c.Row(j, ColumnVectors::kSuction);
    if (iteration == 0) suction_old[j] = SuctionFromRow(tables, lf * c.old[j], row);
    const double psi = (SuctionFromRow(tables, lf * c.iter[j], row) + suction_old[j]) / 2.0;
    suction = psi;
    const double zc = (c.geodetic[j - 1] + c.geodetic[j]) / 2.0;
    double h = zc - psi;
    if (j == g) {
      if (c.geodetic[j - 1] >= water_table && water_table >= c.geodetic[j]) h = water_table;
    } else if (j > g) {
      // Hydrostatic below the water table.
      if (c.heads[g] > zc) h = c.heads[g];
    }
    c.heads[j] = h;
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
                            const ColumnCell& cell, const ColumnData& c, CentredRelK& centred) {
  const int g = cell.groundwater_layer;
  const double cj = c.Liquid(j);
  const double cj1 = c.Liquid(j + 1);
  const double mean_j = (c.old[j] + c.iter[j]) / 2.0;
  const double mean_j1 = (c.old[j + 1] + c.iter[j + 1]) / 2.0;
  if (cell.clay_layer == j || cell.clay_layer == j + 1) {
    const double mean_clay = cell.clay_layer == j ? mean_j : mean_j1;
    return settings.ksat_clay * soil.RelK(j, mean_clay, cj);
  }
  if (g < j) return c.ksat[j];
  double k1 = centred.layer == j ? centred.value
                                 : RelKFromRow(c.Tables(j), mean_j, cj,
                                               c.Row(j, ColumnVectors::kConductivityMean));
  double k2 =
      RelKFromRow(c.Tables(j + 1), mean_j1, cj1, c.Row(j + 1, ColumnVectors::kConductivityMean));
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
  const double big_k1 = k1 * c.ksat[j];
  const double big_k2 = k2 * c.ksat[j + 1];
  if (j < g - 1) return std::max(big_k1, big_k2);
  if (big_k1 == 0.0 && big_k2 == 0.0) return 0.0;
  const double dz1 = c.thickness[j];
  const double dz2 = c.thickness[j + 1];
  return (dz1 + dz2) * big_k1 * big_k2 / (big_k1 * dz2 + big_k2 * dz1);
}

// Interflow and tile drainage of layer j above the groundwater layer.
void LateralOutflow(int j, double dt, const ColumnSettings& settings, const ColumnCell& cell,
                    const ColumnData& c, double& drainage) {
  c.interflow[j] = 0.0;
  if (!(j < cell.groundwater_layer && c.geodetic[j] - c.heads[j] < kDrainableSuction)) return;
  const double dz = c.thickness[j];
  const HydraulicTables& tables = c.Tables(j);
  // The drainable suction is a row of the table: its water content there.
  const double theta_fc = tables.water[kDrainableRow];
  const double drainable = std::max(0.0, (c.iter[j] - theta_fc) * dz / dt);
  const double relk =
      RelKFromRow(tables, c.iter[j], c.Liquid(j), c.Row(j, ColumnVectors::kConductivityIter));
  double q = 0.0;
  if (c.ksat[j] > c.ksat[j + 1]) {
    if (j >= 1) {
      q = relk * c.ksat[j] * dz * cell.channel_density;
      if (cell.tangens_beta <= 1.0) q *= cell.tangens_beta;
    } else {
      q = relk * c.ksat[j] * dz * settings.drainage_density_snow;
    }
  }
  if (cell.drainage && j == cell.drainage_level) {
    const double d = cell.drainage_depth;
    const double dr = std::min(drainable, 2.0 * relk * c.ksat[j] * dz / d * settings.cell_size / d);
    drainage = dr;
    q += dr;
  }
  c.interflow[j] = std::min(q, drainable);
}

// The trial head of layer j + 1 at the flux the limiter of boundary j
// chose: the head of the same layer at the same contents that the next
// boundary's first trial needs.
struct CarriedHead {
  bool valid = false;
  double head = 0.0;
};

double Limit(int j, double dt, const ColumnData& c, int* trials, CarriedHead* carry);

}  // namespace

void LayerFluxes(const LayerFluxInputs& in, const ColumnSoil& soil, const ColumnSettings& settings,
                 const ColumnCell& cell, ColumnVectors& v, LayerFluxTotals& totals) {
  const int n = v.L;
  const int top = in.top;
  const double q_s = FillConductivities(in.surface_flux, soil, settings, cell, v);
  v.q_down[top] = -q_s;
  if (settings.groundwater) {
    RiverExchange(cell.groundwater_layer, in.dt, soil, settings, cell, v, totals.river_inflow,
                  totals.river_outflow);
    v.q_down[top] = -q_s;
  }
  const int last = ActiveLast(ActiveRange::kFluxes, v, cell.groundwater_layer, in.et_layer);
  const ColumnData c(soil, v);
  CentredRelK centred;
  for (int j = top + 1; j <= last && j < n; ++j) {
    const double k = BoundaryConductivity(j, soil, settings, cell, c, centred);
    double q = DarcyFlux(k, c.heads[j], c.heads[j + 1], c.thickness[j], c.thickness[j + 1]);
    // The soil gives no water up into the snow pack.
    if (j == 0 && q > 0.0) q = 0.0;
    c.q[j] = q;
    LateralOutflow(j, in.dt, settings, cell, c, totals.drainage);
  }
  CarriedHead carry;
  for (int j = top + 1; j <= last && j < n; ++j) {
    if (j != 0) {
      c.q[j] = Limit(j, in.dt, c, nullptr, &carry);
    } else {
      carry.valid = false;
    }
  }
}

namespace {

// The trials of the limiter at boundary j: the water contents both layers
// would reach with flux d, and the heads they would stand at. The values
// the trials read are held here (in registers once inlined); a trial writes
// nothing, the chosen interflow is stored once at the end.
class LimiterTrials {
 public:
  LimiterTrials(int j, double dt, const ColumnData& c)
      : dt_(dt),
        dz_j_(c.geodetic[j - 1] - c.geodetic[j]),
        dz_j1_(c.geodetic[j] - c.geodetic[j + 1]),
        q_above_(c.q[j - 1]),
        q_below_(c.q[j + 1]),
        interflow_below_(c.interflow[j + 1]),
        old_j_(c.old[j]),
        old_j1_(c.old[j + 1]),
        h_j_(c.heads[j]),
        h_j1_(c.heads[j + 1]),
        cj_(c.Liquid(j)),
        cj1_(c.Liquid(j + 1)),
        zc_j_((c.geodetic[j - 1] + c.geodetic[j]) / 2.0),
        zc_j1_((c.geodetic[j] + c.geodetic[j + 1]) / 2.0),
        tables_j_(c.Tables(j)),
        tables_j1_(c.Tables(j + 1)),
        // The trials close in on one water content per layer, near the one
        // of the iteration: their lookups start from its row.
        row_j_(c.Row(j, ColumnVectors::kSuction)),
        row_j1_(c.Row(j + 1, ColumnVectors::kSuction)) {}

  double Dz() const { return dz_j_; }
  double OldJ() const { return old_j_; }
  // Heads that stand level are never reversed.
  bool Level() const { return !(h_j_ > h_j1_) && !(h_j1_ > h_j_); }
  // The water content of layer j after the step with flux d and interflow i.
  double ThetaJ(double d, double i) const { return (d - i - q_above_) * dt_ / dz_j_ + old_j_; }
  // Sets the trial heads of flux d and interflow i.
  void Heads(double d, double i) {
    a_ = zc_j_ - SuctionFromRow(tables_j_, cj_ * ThetaJ(d, i), row_j_);
    LowerHead(d);
  }
  // The same with the head of layer j known: the limiter of the boundary
  // above left it at the flux it chose, at the contents this trial gives
  // (the same terms in the same order: its flux below, then this flux).
  void Heads(double d, double i, const CarriedHead& carried) {
    if (carried.valid) {
      a_ = carried.head;
      LowerHead(d);
    } else {
      Heads(d, i);
    }
  }
  double LowerHeadValue() const { return b_; }
  // The trial heads have crossed the current ones by more than the tolerance.
  bool Reversed() const {
    return (h_j_ > h_j1_ && b_ > a_ + kHeadTolerance) || (h_j1_ > h_j_ && b_ < a_ - kHeadTolerance);
  }
  // Not crossed, and level within the tolerance.
  bool Agree() const { return !Reversed() && std::fabs(b_ - a_) <= kHeadTolerance; }
  // The head difference measured toward crossing: above 0 where reversed,
  // below 0 where not reversed nor level.
  double Crossing() const { return h_j_ > h_j1_ ? b_ - a_ : a_ - b_; }

 private:
  double dt_, dz_j_, dz_j1_, q_above_, q_below_, interflow_below_, old_j_, old_j1_;
  double h_j_, h_j1_, cj_, cj1_, zc_j_, zc_j1_;
  const HydraulicTables& tables_j_;
  const HydraulicTables& tables_j1_;
  int row_j_, row_j1_;
  double a_ = 0.0;
  double b_ = 0.0;

  void LowerHead(double d) {
    const double theta_j1 = (q_below_ - interflow_below_ - d) * dt_ / dz_j1_ + old_j1_;
    b_ = zc_j1_ - SuctionFromRow(tables_j1_, cj1_ * theta_j1, row_j1_);
  }
};

// The factor of the plain bisection: halving steps down where the heads
// are reversed, up where they are apart, from 1 until they agree or after
// the last trial.
double Bisection(LimiterTrials& t, double d0, double i0, int* trials) {
  double f = 1.0;
  double s = 0.5;
  bool down = true;
  for (int k = 1; k <= kLimiterTrials; ++k) {
    if (trials != nullptr) *trials = k;
    f = down ? f - s : f + s;
    t.Heads(f * d0, f * i0);
    if (t.Reversed()) {
      down = true;
    } else {
      if (t.Agree()) break;
      down = false;
    }
    s /= 2.0;
  }
  return f;
}

}  // namespace

double LimitLayerFlux(int j, double dt, const ColumnSoil& soil, ColumnVectors& v, int* trials) {
  return Limit(j, dt, ColumnData(soil, v), trials, nullptr);
}

namespace {

double Limit(int j, double dt, const ColumnData& c, int* trials, CarriedHead* carry) {
  if (trials != nullptr) *trials = 0;
  CarriedHead carried;
  if (carry != nullptr) std::swap(carried, *carry);  // *carry is invalid until set below
  LimiterTrials t(j, dt, c);
  double interflow = c.interflow[j];
  double d = c.q[j];
  const double theta_s = c.ThetaSat(j);
  if (t.ThetaJ(d, interflow) > theta_s && d > 0.0) {
    const double f = std::fabs((theta_s - t.OldJ()) * t.Dz() / dt) / d;
    d = f < 1.0 ? f * d : 0.0;
    carried.valid = false;  // the flux the boundary above saw has changed
  }
  if (t.Level()) return d;
  // Every path on from here ends at the flux of the last trial heads.
  struct Carry {
    CarriedHead* to;
    const LimiterTrials& t;
    ~Carry() {
      if (to != nullptr) *to = {true, t.LowerHeadValue()};
    }
  } at_end{carry, t};
  t.Heads(d, interflow, carried);
  if (!t.Reversed()) return d;

  // The heads cross: the flux and the layer's interflow are cut by a common
  // factor. While the flux and the flux less the interflow have one sign, a
  // smaller factor moves both layers' water contents, and so their trial
  // heads, one way only (the suction falls with the water content), and
  // the head difference with them. The heads then stay reversed at every
  // factor between 1 and the bisection's smallest, 2^-51, when they are at
  // both: every trial goes down, and the result is that of the last trial.
  const double d0 = d;
  const double i0 = interflow;
  double f = std::ldexp(1.0, -kLimiterTrials);
  bool searched = true;
  if (d0 * (d0 - i0) >= 0.0) {
    t.Heads(f * d0, f * i0);
    if (t.Reversed()) {
      if (trials != nullptr) *trials = kLimiterTrials;
      searched = false;
    }
  }
  if (searched) f = Bisection(t, d0, i0, trials);
  c.interflow[j] = f * i0;
  return f * d0;
}

}  // namespace

double IterationError(int top, int iteration, int et_layer, double dt, const ColumnCell& cell,
                      ColumnVectors& v, int& counter) {
  if (iteration > 3) counter = iteration - 3;
  const int last = ActiveLast(ActiveRange::kError, v, cell.groundwater_layer, et_layer);
  const double* q = v.q_down.at0();
  const double* interflow = v.interflow_layer.at0();
  const double* river_in = v.river_inflow_layer.at0();
  const double* river_out = v.river_outflow_layer.at0();
  const double* thickness = v.layer_thickness.at0();
  const double* old = v.theta_old.at0();
  double* theta = v.theta.at0();
  double* iter = v.theta_iter.at0();
  const double m = counter;
  double largest = 0.0;
  for (int j = top + 1; j <= last; ++j) {
    const double before = theta[j];
    double now =
        (q[j] - q[j - 1] - interflow[j] - river_out[j] + river_in[j]) * dt / thickness[j] + old[j];
    now = std::clamp(now, 0.0, 1.0);
    theta[j] = now;
    if (iteration <= 3) {
      iter[j] = (before + now) / 2.0;
    } else {
      iter[j] = (m * iter[j] + now) / (m + 1.0);
    }
    largest = std::max(largest, std::fabs(before - now));
  }
  return largest;
}

}  // namespace torva

// The balance correction of a Picard pass: fluxes rewritten so that every
// active layer stays between its residual and saturated water content.
#include <algorithm>
#include <array>
#include <cstddef>

#include "unsatzon/richards_column.h"

namespace torva {
namespace {

// The vectors CorrectLayerBalance reads and writes (V) and only reads (R),
// by layer index.
template <class V, class R>
struct BalanceView {
  V& q_down;
  V& interflow;
  V& river_in;
  V& river_out;
  const R& theta_old;
  const R& theta_sat;
  const R& theta_res;
  const R& thickness;
  const R* liquid_share;  // null without heat transfer
};

// A column vector addressed from its index 0, to write and to read.
struct InPlace {
  double* at0;
  double& operator[](int i) const { return at0[i]; }
};
struct ReadOnly {
  const double* at0;
  double operator[](int i) const { return at0[i]; }
};

// `demand` taken from `store` as far as the store holds; `total` books what
// was taken.
void TakeFromStore(double& demand, double& store, double& total) {
  if (store < demand) {
    demand -= store;
    total -= store;
    store = 0.0;
  } else {
    store -= demand;
    total -= demand;
    demand = 0.0;
  }
}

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
    TakeFromStore(d, s_out, out_total);
  } else if (zero_when_neither) {
    d = 0.0;
  }
}

// What every walk of a pass reads besides the vectors: the layers
// top + 1..last, the step, the soil (for the frozen share of a layer) and
// whether the balance may cut the river inflow (re-infiltration) and the
// river outflow (exfiltration) when groundwater flow runs.
struct Walk {
  int top = 0;
  int last = 0;
  double dt = 0.0;
  const ColumnSoil& soil;
  bool cut_in = false;
  bool cut_out = false;
};

// The fluxes of one layer as a walk rewrites them [m/s]: u across its top
// and d across its bottom (positive upward), its interflow and its river
// inflow and outflow, with the cell's river totals.
struct LayerFlows {
  double& u;
  double& d;
  double& interflow;
  double& s_in;
  double& s_out;
  double& in_total;
  double& out_total;
  bool may_cut_in;
  bool may_cut_out;
  bool CutIn() const { return may_cut_in && s_in > 0.0; }
  bool CutOut() const { return may_cut_out && s_out > 0.0; }
};

// A layer that would rise above saturation: the excess rate is pushed back
// across the boundaries that bring water in, and the river inflow is cut
// for what cannot go back. (RemoveExcess and MakeUpDeficit are always
// inlined, at -O2 too: folded into both forms of the walk, the hot loop of
// the balance, they cost what they did when written out there.)
[[gnu::always_inline]] inline void RemoveExcess(LayerFlows& f, double excess) {
  double& u = f.u;
  double& d = f.d;
  if (u <= 0.0 && d <= 0.0) {
    u += excess;
    if (u > 0.0 && f.CutIn()) TakeFromStore(u, f.s_in, f.in_total);
  } else if (u <= 0.0 && d > 0.0) {
    u += excess;
    if (u > 0.0) {
      d -= u;
      u = 0.0;
      if (d < 0.0 && f.CutIn()) {
        f.s_in += d;
        f.in_total += d;
        d = 0.0;
      }
    }
  } else if (u > 0.0 && d < 0.0) {
    if (f.CutIn()) {
      double taken = excess;
      TakeFromStore(taken, f.s_in, f.in_total);
    }
  } else {
    d -= excess;
    if (d < 0.0 && f.CutIn()) {
      f.s_in += d;
      f.in_total += d;
      d = 0.0;
    }
  }
}

// The rate [m/s] that a layer of thickness dz falling from `old` to
// theta_t, below its least content theta_min, lacks: down to theta_min when
// it started above it, else down to its start, else all the flux d across
// its bottom.
double DeficitRate(double theta_t, double theta_min, double old, double dz, double dt, double d) {
  if (theta_min < old) return dz * (theta_min - theta_t) / dt;
  if (old - theta_t > 0.0) return dz * (old - theta_t) / dt;
  return -d;
}

// A layer that would fall below its least content: `rate` is made up from
// the outflows, the interflow first, then the river outflow.
[[gnu::always_inline]] inline void MakeUpDeficit(LayerFlows& f, double rate) {
  double& u = f.u;
  double& d = f.d;
  double& interflow = f.interflow;
  if (u <= 0.0 && d <= 0.0) {
    d += rate;
    if (d > 0.0) TakeFromOutflows(d, interflow, f.s_out, f.out_total, f.CutOut(), true);
  } else if (u <= 0.0 && d > 0.0) {
    if (interflow > 0.0) {
      interflow -= rate;
      if (interflow <= 0.0) interflow = 0.0;
    } else if (f.CutOut()) {
      TakeFromStore(rate, f.s_out, f.out_total);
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
      } else if (f.CutOut()) {
        if (f.s_out + u <= 0.0) {
          u += f.s_out;
          f.out_total -= f.s_out;
          f.s_out = 0.0;
        } else {
          f.s_out += u;
          f.out_total += u;
          u = 0.0;
        }
      }
    }
  } else {
    u -= rate;
    if (u < 0.0) {
      d -= u;
      u = 0.0;
      if (d > 0.0) TakeFromOutflows(d, interflow, f.s_out, f.out_total, f.CutOut(), false);
    }
  }
}

// One walk up the active layers; returns whether it changed a flux.
template <class V, class R>
bool BalanceWalk(const BalanceView<V, R>& b, const Walk& w, double& in_total, double& out_total) {
  const double dt = w.dt;
  bool changed = false;
  for (int j = w.last; j >= w.top + 1; --j) {
    double& u = b.q_down[j - 1];
    double& d = b.q_down[j];
    double& interflow = b.interflow[j];
    double& s_in = b.river_in[j];
    double& s_out = b.river_out[j];
    const double dz = b.thickness[j];
    const double old = b.theta_old[j];
    const double theta_t = (d - u - interflow - s_out + s_in) * dt / dz + old;
    double theta_min = b.theta_res[j];
    if (b.liquid_share != nullptr) {
      theta_min += (1.0 - (*b.liquid_share)[j]) * w.soil.Effectiveness(j) * (old - b.theta_res[j]);
    }
    const bool excess = theta_t > b.theta_sat[j];
    if (excess) {
      changed = true;
      LayerFlows f{u, d, interflow, s_in, s_out, in_total, out_total, w.cut_in, w.cut_out};
      RemoveExcess(f, dz * (theta_t - b.theta_sat[j]) / dt);
    } else if (theta_t < theta_min) {
      changed = true;
      LayerFlows f{u, d, interflow, s_in, s_out, in_total, out_total, w.cut_in, w.cut_out};
      MakeUpDeficit(f, DeficitRate(theta_t, theta_min, old, dz, dt, d));
    }
    if (!excess && interflow < 0.0) interflow = 0.0;
  }
  return changed;
}

template <class V, class R>
int BalancePasses(const BalanceView<V, R>& b, const Walk& w, int max_passes, double& in_total,
                  double& out_total) {
  int passes = 0;
  bool changed = true;
  while (changed && passes < max_passes) {
    changed = BalanceWalk(b, w, in_total, out_total);
    ++passes;
  }
  return passes;
}

// The four flux vectors the walks rewrite.
template <class V>
struct FluxVectors {
  V& q_down;
  V& interflow;
  V& river_in;
  V& river_out;
};

// The walks over the four flux vectors given, the properties read in place.
template <class V>
int BalanceOver(const FluxVectors<V>& flux, const ColumnVectors& v, const Walk& w, int max_passes,
                double& in_total, double& out_total) {
  const ReadOnly old{v.theta_old.at0()};
  const ReadOnly sat{v.theta_sat.at0()};
  const ReadOnly res{v.theta_res.at0()};
  const ReadOnly dz{v.layer_thickness.at0()};
  const ReadOnly share{v.heat ? v.liquid_share.at0() : nullptr};
  const BalanceView<V, ReadOnly> b{
      flux.q_down, flux.interflow,           flux.river_in, flux.river_out, old, sat, res,
      dz,          v.heat ? &share : nullptr};
  return BalancePasses(b, w, max_passes, in_total, out_total);
}

// The walks' settings of a pass.
Walk WalkOf(const BalanceInputs& in, int last, const ColumnSoil& soil,
            const ColumnSettings& settings) {
  return Walk{in.top,
              last,
              in.dt,
              soil,
              settings.reinfiltration >= 2 && settings.groundwater,
              settings.reinfiltration >= 1 && settings.groundwater};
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
  InPlace q{v.q_down.at0()};
  InPlace interflow{v.interflow_layer.at0()};
  InPlace s_in{v.river_inflow_layer.at0()};
  InPlace s_out{v.river_outflow_layer.at0()};
  return BalanceOver(FluxVectors<InPlace>{q, interflow, s_in, s_out}, v,
                     WalkOf(in, last, soil, settings), in.max_passes, river_inflow_total,
                     river_outflow_total);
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
  // The walks rewrite the fluxes: those are copied; the properties they
  // only read are read in place.
  LocalColumn q, interflow, s_in, s_out;
  const int first = std::max(in.top, 0);
  double* q_down = v.q_down.at0();
  double* lateral = v.interflow_layer.at0();
  double* river_in = v.river_inflow_layer.at0();
  double* river_out = v.river_outflow_layer.at0();
  for (int j = first; j <= last; ++j) {
    q[j] = q_down[j];
    interflow[j] = lateral[j];
    s_in[j] = river_in[j];
    s_out[j] = river_out[j];
  }
  const int passes = BalanceOver(FluxVectors<LocalColumn>{q, interflow, s_in, s_out}, v,
                                 WalkOf(in, last, soil, settings), in.max_passes,
                                 river_inflow_total, river_outflow_total);
  for (int j = first; j <= last; ++j) {
    q_down[j] = q[j];
    lateral[j] = interflow[j];
    river_in[j] = s_in[j];
    river_out[j] = s_out[j];
  }
  return passes;
}

}  // namespace torva

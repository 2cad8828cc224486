#include "unsatzon/soil_tracers.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace torva {

namespace {

// 1 / ln 2 as the half-life conversion has it.
constexpr double kHalfLifeFactor = 1.442695041111;
constexpr double kMinutesPerDay = 1440.0;
// A layer that feeds less than this share of its outflows from its own
// water passes water of the layer above through.
constexpr double kLimitedShare = 0.99999;
// Below this water content a layer's own water carries no amount.
constexpr double kDryLayer = 0.001;

std::size_t At(int i) { return static_cast<std::size_t>(i); }

// The state of one tracer's pass down the column.
struct Pass {
  const TracerKind& kind;
  const TracerStep& step;
  const ColumnVectors& v;
  TracerWork& w;
  std::span<double> m;  // updated values
  int n;

  double cap(double flux) const { return flux * kind.max_conc * step.f; }
  // Amount that flux F >= 0 carries from layer k's own water.
  double own(int k, double flux) const {
    const double theta_old = v.theta_old[k];
    return theta_old > kDryLayer ? step.dt * flux / v.layer_thickness[k] * w.old[At(k)] / theta_old
                                 : 0.0;
  }
  // Amount that flux difference d >= 0 carries through layer i from above.
  double through(int i, double d) const {
    if (i == 1) {
      const double water = step.surface_runoff - v.q_down[0];
      return water > 0.0 ? d / water * m[0] : 0.0;
    }
    const double theta = v.theta[i - 1];
    return theta > 0.0 ? step.dt * d / v.layer_thickness[i - 1] * m[At(i - 1)] / theta : 0.0;
  }
  bool limited(int i) const { return w.s[At(i)] <= kLimitedShare; }
  // A sideways outflow `flux` of layer i with its own-water part `own_part`.
  double Outflow(int i, double flux, double own_part) const {
    if (kind.evaporating) {
      const double c = w.old[At(i)];
      return limited(i) ? (flux - own_part) * m[At(i - 1)] * step.f + c * own_part * step.f
                        : c * flux * step.f;
    }
    if (!limited(i)) return std::min(own(i, flux), cap(flux));
    const double above = v.theta_old[i - 1] > kDryLayer ? through(i, flux - own_part) : 0.0;
    return std::min(own(i, own_part) + above, cap(flux));
  }
  // Tracer across the lower boundary of layer i, downward positive.
  double Down(int i) const {
    const double q = v.q_down[i];
    if (i == n) return 0.0;
    if (kind.evaporating) {
      if (q > 0.0) return -w.old[At(i + 1)] * q * step.f;
      if (limited(i)) {
        const double own_q = w.q[At(i)];
        return -m[At(i - 1)] * (q - own_q) * step.f - w.old[At(i)] * own_q * step.f;
      }
      return -w.old[At(i)] * q * step.f;
    }
    if (q > 0.0) return -std::min(own(i + 1, q), cap(q));
    if (limited(i)) {
      const double own_q = w.q[At(i)];
      return std::min(own(i, -own_q) + through(i, own_q - q), cap(-q));
    }
    return std::min(own(i, -q), cap(-q));
  }
  // Tracer through the soil surface, downward positive.
  double Surface() const {
    const double q0 = v.q_down[0];
    if (kind.evaporating) return q0 < 0.0 ? m[0] * -q0 * step.f : -q0 * w.old[1] * step.f;
    if (q0 < 0.0) {
      const double water = step.surface_runoff - q0;
      return std::min(water > 0.0 ? -q0 / water * w.old[0] : 0.0, cap(-q0));
    }
    return -std::min(own(1, q0), cap(q0));
  }
};

}  // namespace

void TracerWork::Resize(int layers) {
  for (std::vector<double>* x : {&old, &A, &s, &I, &R, &q}) x->assign(At(layers) + 1, 0.0);
}

double TracerDecayPerSubStep(double interval_minutes, int sub_steps, double half_time) {
  return std::exp(-(interval_minutes / sub_steps / kMinutesPerDay) / (kHalfLifeFactor * half_time));
}

double TracerDecayPerSolverStep(double sub_step_factor, int solver_steps) {
  return std::pow(sub_step_factor, 1.0 / solver_steps);
}

int LastActiveLayer(const ColumnVectors& v, int groundwater_layer) {
  const int n = v.L;
  int u = groundwater_layer + 1;
  while (u < n && v.gw_rise_layer[u + 1] > 0.0) ++u;
  if (u >= n) return n;
  int l = u;
  while (l < n && (v.river_inflow_layer[l + 1] > 0.0 || v.river_outflow_layer[l + 1] > 0.0)) ++l;
  return l;
}

double TransportTracer(const TracerKind& kind, const TracerStep& step, const ColumnVectors& v,
                       double river, double& aquifer, std::span<double> values, TracerWork& work) {
  const int n = v.L;
  // The water that rising groundwater moved into a layer, and the water
  // that drained from it to the base flow, moved before the step's start
  // water (theta_old) was taken: their tracer moves with them here, so
  // that the layer's own water gives its outflows the tracer they carry.
  double drained = 0.0;
  // The pumped irrigation water drained with the base flow's, the same
  // share of every layer's drainage; what the layers could not give of it
  // the base flow lacks (the water balance books it so as well).
  const double pumped_water = step.pumping * step.f;  // [l/m2]
  const double pumped = step.pumped_conc * pumped_water;
  double drain_sum = 0.0;
  for (int i = 1; i <= n; ++i) drain_sum += v.gw_drain_layer[i] * step.f;
  const double pump_share = drain_sum > 0.0 ? std::min(1.0, pumped_water / drain_sum) : 0.0;
  const bool crossing = step.groundwater && step.watertable_exchange && !kind.evaporating;
  double kept = 0.0;  // tracer of drained water that stays in the saturated zone
  // Risen water takes the tracer that crossed with it into the layers it
  // fills (the surface value for what found no room); otherwise the
  // saturated zone takes it, or gives what the aquifer took.
  double risen = 0.0;  // [l/m2]
  if (crossing)
    for (int i = 0; i <= n; ++i) risen += v.gw_rise_layer[i] * step.f;
  if (crossing && risen > 0.0)
    for (int i = 0; i <= n; ++i)
      values[At(i)] += step.watertable * v.gw_rise_layer[i] * step.f / risen;
  const double to_saturated_zone = crossing && !(risen > 0.0) ? step.watertable : 0.0;
  for (int i = 1; i <= n; ++i) {
    const std::size_t k = At(i);
    const double water = v.theta_old[i] * v.layer_thickness[i] * 1000.0;  // [l/m2]
    const double rise = step.groundwater && !crossing ? v.gw_rise_layer[i] * step.f : 0.0;
    if (rise > 0.0) {
      drained -= aquifer * rise;
      if (!kind.evaporating)
        values[k] += aquifer * rise;
      else if (water > 0.0)
        values[k] = (values[k] * (water - rise) + aquifer * rise) / water;
    }
    const double drain = v.gw_drain_layer[i] * step.f;
    if (drain > 0.0) {
      const double before = water + drain;
      const double pump = drain * pump_share;
      const double base = drain - pump;
      double out = 0.0;
      if (kind.evaporating) {
        out = values[k] * base + step.pumped_conc * pump;
      } else {
        const double base_out = std::min(values[k] * base / before, base * kind.max_conc);
        out = base_out + std::min(step.pumped_conc * pump, values[k] - base_out);
        values[k] -= out;
        // The aquifer moved the tracer of that water already: the layer's
        // share of it stays in the saturated zone, which gives what the
        // aquifer took below.
        if (crossing) {
          kept += base_out;
          out -= base_out;
        }
      }
      drained += out;
    }
  }
  drained -= pumped;
  if (crossing) drained -= step.watertable;
  work.old.assign(values.begin(), values.end());
  const int last = LastActiveLayer(v, step.groundwater_layer);
  for (int i = 1; i <= last; ++i) {
    const std::size_t k = At(i);
    work.A[k] = v.theta_old[i] > 0.0 ? v.theta_old[i] * v.layer_thickness[i] / step.dt : 0.0;
    const double out = v.interflow_layer[i] + v.river_outflow_layer[i] - v.q_down[i];
    work.s[k] = out > work.A[k] && work.A[k] > 0.0 ? work.A[k] / out : 1.0;
    work.I[k] = work.s[k] * v.interflow_layer[i];
    work.R[k] = work.s[k] * v.river_outflow_layer[i];
    work.q[k] = work.s[k] * v.q_down[i];
  }

  Pass p{kind, step, v, work, values, n};
  work.drained = drained;
  work.pumped = pumped;
  work.to_river = 0.0;
  double interflow = 0.0;
  double down = 0.0;
  for (int i = 1; i <= last; ++i) {
    const std::size_t k = At(i);
    const double in = i == 1 ? p.Surface() : down;
    down = p.Down(i);
    const double m_i = p.Outflow(i, v.interflow_layer[i], work.I[k]);
    const double m_r = p.Outflow(i, v.river_outflow_layer[i], work.R[k]);
    const double river_in =
        v.river_inflow_layer[i] > 0.0 ? v.river_inflow_layer[i] * river * step.f : 0.0;
    const double balance = in - down - m_i - m_r + river_in;
    work.to_river += m_r - river_in;
    if (kind.evaporating) {
      interflow += m_i / step.f;
      const double water = v.theta[i] * v.layer_thickness[i] * 1000.0;
      values[k] =
          water > 0.0
              ? (v.layer_thickness[i] * v.theta_old[i] * 1000.0 * work.old[k] + balance) / water
              : 0.0;
    } else {
      interflow += m_i;
      values[k] = work.old[k] + balance;
      if (i == 1) values[0] -= in;
    }
  }
  // What crosses the lower boundary of the last layer computed reaches the
  // saturated zone below it.
  if (!kind.evaporating && last < n) values[At(last + 1)] += down;
  if (kind.evaporating) interflow = step.interflow > 0.0 ? interflow / step.interflow : 0.0;

  // The saturated zone g..n (and the aquifer below) mixes.
  const int g = std::clamp(step.groundwater_layer, 1, n);
  double water = 0.0;
  double tracer = 0.0;
  for (int j = g; j <= n; ++j) {
    const double w = v.theta[j] * v.layer_thickness[j];
    water += w;
    tracer += kind.evaporating ? values[At(j)] * w : values[At(j)];
  }
  if (kind.evaporating) {
    if (step.groundwater) {
      water += v.theta_sat[n] * step.aquifer_depth;
      tracer += aquifer * v.theta_sat[n] * step.aquifer_depth;
    }
    const double mixed = water > 0.0 ? tracer / water : 0.0;
    for (int j = g; j <= n; ++j) values[At(j)] = mixed;
    if (step.groundwater) aquifer = mixed;
  } else {
    if (step.groundwater) {
      water += v.theta_sat[g] * step.aquifer_depth;
      tracer += aquifer * v.theta_sat[g] * 1000.0 * step.aquifer_depth;
    }
    if (crossing) tracer += kept + to_saturated_zone;
    for (int j = g; j <= n; ++j)
      values[At(j)] = water > 0.0 ? v.layer_thickness[j] * v.theta[j] * tracer / water : 0.0;
    if (step.groundwater) aquifer = water > 0.0 ? tracer / water / 1000.0 : 0.0;
  }
  return interflow;
}

void DecayTracer(const TracerKind& kind, std::span<double> values) {
  if (!kind.radioactive) return;
  for (double& x : values) x *= kind.decay;
}

}  // namespace torva

/*
 * Spreads evaporation, transpiration and macropore water over the layers of a soil column, and
 * averages layer values between two depths. The evapotranspiration routine builds root weights
 * that sum to one, cuts them by the stress factor from the top down, and adds the transpiration no
 * layer could take to the soil evaporation demand. It reads theta without changing it and reports
 * rates per layer. The macropore routine raises theta itself, so a stress calculation that runs
 * after it sees the wetter layers.
 */
#include "unsatzon/root_zone.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace torva {
namespace {

// Keeps the root bottom strictly inside a layer [m].
constexpr double kRootOffset = 0.00001;
// Tolerance of the depth comparisons [m].
constexpr double kDepthTolerance = 0.00000001;

// Water-stress factor of a root layer: 1 without stress, below 1 where the
// layer is too wet or too dry to give its share.
double StressFactor(const SoilEntry& soil, const RootParameters& root, int j,
                    const ColumnVectors& v, bool& stressed) {
  const double sat = v.theta_sat[j];
  const double res = v.theta_res[j];
  const double theta = v.theta[j];
  double dry = soil.SaturationFromSuction(j, root.h_redu_dry);
  // A dry limit at or below the residual content would make the division below fail, so it moves a
  // third of the way up to saturation: sat 0.45 and res 0.06 give 0.19.
  if (dry <= res) dry = (sat + 2.0 * res) / 3.0;
  const double wet = root.t_redu_wet * sat;
  stressed = true;
  if (theta > wet) {
    if (sat == wet) return 1.0;
    const double x = std::min(theta, sat);
    return 1.0 + (root.limit_redu_wet - 1.0) * (x - wet) / (sat - wet);
  }
  if (theta < dry) return theta > res ? (theta - res) / (dry - res) : 0.0;
  stressed = false;
  return 1.0;
}

}  // namespace

EtResult DistributeEvapotranspiration(const SoilEntry& soil, const RootParameters& root,
                                      const EtDemand& demand, double& root_depth, int g,
                                      ColumnVectors& v) {
  const int n = v.L;
  const double surface = v.geodetic_heads[0];
  root_depth = std::max(root_depth, v.layer_thickness[1]);
  const double r = root_depth;
  // The offset puts z_r just below the root bottom. Roots that end exactly on a layer boundary
  // thus count that layer as whole, and the next one becomes the last root layer with a thickness
  // of about 0.
  const double z_r = surface - r - kRootOffset;

  for (int j = 1; j <= n; ++j) {
    v.root_weights[j] = 0.0;
    v.thickness_share[j] = 0.0;
    v.transpiration_layer[j] = 0.0;
  }
  // Root layers: whole layers above the root bottom, then the one holding it.
  int j = 1;
  double sum = 0.0;
  while (true) {
    double t = 0.0;
    double z = 0.0;
    const bool whole = v.geodetic_heads[j] > z_r && j < n;
    if (whole) {
      t = v.layer_thickness[j];
      z = surface - v.geodetic_heads[j] - t / 2.0;
    } else {
      // The offset is taken out again, so the part reaches down to the true root bottom.
      t = v.geodetic_heads[j - 1] - z_r - kRootOffset;
      z = r - t / 2.0;
    }
    const double share = t / r;
    v.thickness_share[j] = share;
    // The weight falls to 0 at the root bottom. With root_dist 0, r = 0.2 and two layers of 0.1,
    // the raw weights are 0.375 and 0.125, normalised below to 0.75 and 0.25.
    v.root_weights[j] = (1.0 + root.root_dist * z / r) * (1.0 - z / r) * share;
    sum += v.root_weights[j];
    if (!whole) break;
    ++j;
  }
  const int nr = j;
  for (int k = 1; k <= nr; ++k) v.root_weights[k] = sum != 0.0 ? v.root_weights[k] / sum : 0.0;

  // Water stress: what a layer cannot use moves one layer down, which takes
  // at most twice its own weight more; the rest is left to evaporation.
  double to_evaporation = 0.0;
  // The order matters: a layer's weight already includes what came from above when its own stress
  // is applied. With 0.3 unused and a next weight of 0.1, the next layer rises to 0.3 and 0.1 goes
  // to evaporation. From layer g or the last root layer nothing moves down.
  for (int k = 1; k <= nr; ++k) {
    bool stressed = false;
    const double factor = StressFactor(soil, root, k, v, stressed);
    if (!stressed || !(factor < 1.0)) continue;
    const double unused = (1.0 - factor) * v.root_weights[k];
    v.root_weights[k] -= unused;
    if (k < std::min(g, nr)) {
      double& next = v.root_weights[k + 1];
      if (unused > 2.0 * next) {
        to_evaporation += unused - 2.0 * next;
        next *= 3.0;
      } else {
        next += unused;
      }
    } else {
      to_evaporation += unused;
    }
  }

  const double vt = demand.coverage * demand.transpiration;
  for (int k = 1; k <= nr; ++k) {
    v.transpiration_layer[k] = vt * v.root_weights[k];
    // The accumulated values are not cleared here, so they add up over calls, while
    // transpiration_layer holds this call only.
    v.et_accumulated[k] += v.transpiration_layer[k];
  }

  // Soil evaporation from the top down to EvapMaxDepth.
  for (int k = 1; k <= n; ++k) v.evaporation_layer[k] = 0.0;
  double left = to_evaporation * vt + demand.evaporation;
  for (int k = 1; k <= n; ++k) {
    const double thickness = v.layer_thickness[k];
    const double dryness = (v.theta_sat[k] - v.theta[k]) / v.theta_sat[k];
    // A saturated layer may give the whole remaining demand, a half-saturated one 0.75 of it. If
    // its water cannot cover that rate over dt, the limit becomes the uncovered share of its
    // content.
    double limit = (1.0 - dryness * dryness) * left;
    if (!(v.theta[k] >
          (demand.coverage * v.transpiration_layer[k] + limit) * demand.dt / thickness)) {
      limit = (1.0 - demand.coverage) * v.theta[k] * thickness / demand.dt;
    }
    const double e = std::min(left, limit);
    v.evaporation_layer[k] = e;
    v.et_accumulated[0] += e;
    left -= e;
    if (!(k + 1 <= n && surface - v.geodetic_heads[k] < soil.EvapMaxDepth)) break;
  }
  return {nr, left};
}

double MacroporeInfiltration(double& q_in, const SoilEntry& soil, double f, ColumnVectors& v) {
  const int n = v.L;
  for (int j = 1; j <= n; ++j) v.macropore_layer[j] = 0.0;
  if (!(q_in > soil.PMacroThresh)) return 0.0;
  int m = 0;
  // A layer counts as reached when the macropores end below its centre: with layers of 0.1, a
  // MacroDepth of 0.24 gives m = 2 and 0.26 gives m = 3.
  if (soil.MacroDepth - v.layer_thickness[1] / 2.0 > 0.0) {
    double depth = 0.0;
    for (int j = 1; j <= n; ++j) {
      depth += v.layer_thickness[j];
      m = j;
      if (!(j < n && depth < soil.MacroDepth - v.layer_thickness[j + 1] / 2.0)) break;
    }
  }
  double supply = std::min(soil.MacroCapacity, q_in - soil.PMacroThresh);
  double amount = 0.0;
  if (supply > 0.0) {
    double bottom = 0.0;
    for (int j = 1; j <= m; ++j) bottom += v.layer_thickness[j];
    // Filling starts at the deepest reached layer and works upwards with what is left.
    for (int j = m; j >= 1 && supply > 0.0; --j) {
      // The capacity of a layer falls with the depth of its centre.
      const double thickness = v.layer_thickness[j];
      const double capacity =
          soil.MacroCapacity * std::pow(soil.CapacityRedu, bottom - thickness / 2.0);
      bottom -= thickness;
      const double room = (v.theta_sat[j] - v.theta[j]) * thickness * 1000.0;  // [mm]
      if (!(room > 0.0)) continue;
      // No branch can pass saturation: the layer is filled and the rest moves up, or the whole
      // supply fits, or the layer takes its capacity, which is then no more than its room.
      if (f * supply > room && room < f * capacity) {
        v.theta[j] = v.theta_sat[j];
        v.macropore_layer[j] = room / f;
        supply -= room / f;
        amount += room;
      } else if (supply <= capacity) {
        v.theta[j] += f * supply / (1000.0 * thickness);
        v.macropore_layer[j] = supply;
        amount += f * supply;
        break;
      } else {
        v.theta[j] += f * capacity / (1000.0 * thickness);
        v.macropore_layer[j] = capacity;
        supply -= capacity;
        amount += f * capacity;
      }
    }
  }
  q_in -= amount / f;
  return amount;
}

double LayerShareBetweenDepths(const SoilEntry& soil, const ColumnVector& thickness,
                               const ColumnVector& values, int layers, int mode, double b, double c,
                               double nodata) {
  if (c <= 0.0 || b < -0.0001) return nodata;
  // Starting slightly below 0 keeps the profile bottom just inside the last layer despite
  // rounding.
  double profile = -kDepthTolerance;
  for (int j = 1; j <= layers; ++j) profile += thickness[j];
  const double lower = (c == 9999.0 || c > profile) ? profile : c;
  if (lower - b <= kDepthTolerance) return 1.0;
  double sum = 0.0;
  double top = 0.0;
  for (int j = 1; j <= layers; ++j) {
    const double bottom = top + thickness[j];
    // Overlap of the layer with the interval; it is negative for layers outside. Layers of 0.1 and
    // 0.2 between depths 0.05 and 0.2 give 0.05 and 0.1.
    const double part = std::min(bottom, lower) - std::max(top, b);
    if (part > kDepthTolerance) {
      if (mode == 1) {
        sum += values[j] * part;
      } else {
        sum += values[j] / soil.theta_sat[static_cast<std::size_t>(j)] * part;
      }
    }
    top = bottom;
  }
  return mode == 1 ? sum : sum / (lower - b);
}

}  // namespace torva

#include "unsatzon/snow_percolation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace torva {

namespace {

class SnowLayers {
 public:
  SnowLayers(SnowLayerState& s, ColumnVectors& v) : s_(s), v_(v) {}

  int count() const { return v_.S; }
  int Col(int i) const { return i - v_.S; }
  double& solid(int i) { return s_.solid[Index(i)]; }
  double& liquid(int i) { return s_.liquid[Index(i)]; }
  double& density(int i) { return s_.density[Index(i)]; }
  double& theta(int i) { return v_.theta[Col(i)]; }
  double& theta_sat(int i) { return v_.theta_sat[Col(i)]; }
  double& thickness(int i) { return v_.layer_thickness[Col(i)]; }
  double& liquid_share(int i) { return v_.liquid_share[Col(i)]; }
  bool has_temperature() const { return !v_.temperature.empty(); }
  double& temperature(int i) { return v_.temperature[Col(i)]; }

  void MarkEmpty(int i) {
    density(i) = thickness(i) = theta(i) = kEmptySnow;
    if (has_temperature()) temperature(i) = kEmptySnow;
    solid(i) = liquid(i) = 0.0;
  }
  // Layer `to` takes every value of layer `from`.
  void Copy(int to, int from) {
    solid(to) = solid(from);
    liquid(to) = liquid(from);
    density(to) = density(from);
    theta(to) = theta(from);
    theta_sat(to) = theta_sat(from);
    thickness(to) = thickness(from);
    if (!v_.liquid_share.empty()) liquid_share(to) = liquid_share(from);
    if (has_temperature()) temperature(to) = temperature(from);
  }
  // Layers 1..last - 1 move down by one.
  void MoveDown(int last) {
    for (int j = last; j >= 2; --j) Copy(j, j - 1);
  }
  void Recompute(int i) { theta(i) = (solid(i) + liquid(i)) / (thickness(i) * 1000.0); }

 private:
  static std::size_t Index(int i) { return static_cast<std::size_t>(i); }
  SnowLayerState& s_;
  ColumnVectors& v_;
};

double Nominal(const std::vector<double>& values, int i) {
  return values.at(static_cast<std::size_t>(i));
}

// The top layer after a layer below it went: layer 1 takes the part of
// layer 2's water that its thickness beyond the nominal one gives it, or
// becomes empty when layer 2 is not thicker than that.
void ReformTop(const SoilEntry& type, SnowLayers& l) {
  if (l.count() < 2) return;
  const double z0 = Nominal(type.thickness, 1);
  const double dz2 = l.thickness(2);
  const double dz1 = l.thickness(1) - z0;
  // Nothing left above the nominal thickness: no top layer (a thickness of
  // 0 would give it a water content of 0 / 0).
  if (z0 >= dz2 || dz1 <= 0.0) {
    l.MarkEmpty(1);
    return;
  }
  l.thickness(1) = dz1;
  const double f = dz1 / (dz2 + dz1);
  l.solid(1) = f * l.solid(2);
  l.liquid(1) = f * l.liquid(2);
  l.solid(2) -= l.solid(1);
  l.liquid(2) -= l.liquid(1);
  l.Recompute(1);
  l.Recompute(2);
  l.density(1) = l.theta(1);
  l.density(2) = l.theta(2);
}

// Liquid water above the holding capacity leaves; the temperature follows
// the new liquid share. Returns the outflow [mm].
double HoldingCapacity(const SoilEntry& type, const SnowPercolationParams& p, int i, double ice,
                       double& liquid, SnowLayers& l) {
  if (liquid <= p.holding_capacity * ice) return 0.0;
  const double out = liquid - p.holding_capacity * ice;
  const double before = liquid;
  liquid = p.holding_capacity * ice;
  const double w = ice + liquid > 0.0 ? liquid / (ice + liquid) : 1.0;
  l.liquid_share(i) = w;
  if (l.has_temperature()) {
    if (w > 0.0 && w < 1.0) {
      const double mn = Nominal(type.Par_m, i) * Nominal(type.Par_n, i);
      l.temperature(i) =
          -std::pow((1.0 - w) / w, 1.0 / mn) / (p.retention_factor * Nominal(type.alpha, i));
    } else {
      l.temperature(i) -= 2.0;
    }
  }
  l.thickness(i) *= (liquid + ice) / (ice + before);
  return out;
}

// Light layers are compacted to their nominal density; one that then is
// thinner than a quarter of its nominal thickness merges with the layer
// above it.
void Merge(const SoilEntry& type, const SnowPercolationParams& p, SnowLayers& l) {
  for (int L = l.count(); L >= 2 && l.theta(L - 1) >= 0.0; --L) {
    const double rho0 = Nominal(type.DryDensity, L) / 1000.0;
    if (!(l.density(L) < 0.8 * rho0 && l.theta(L - 1) > 0.0)) continue;
    l.density(L) = rho0;
    l.thickness(L) = (l.solid(L) + l.liquid(L)) / rho0 / 1000.0;
    // The water content follows the new thickness, so that the layer
    // holds the same water.
    l.Recompute(L);
    if (l.thickness(L) >= 0.25 * Nominal(type.thickness, L)) continue;
    const int u = L - 1;
    if (l.has_temperature()) {
      const double hu = p.c_ice * l.solid(u) + p.c_water * l.liquid(u);
      const double hl = p.c_ice * l.solid(L) + p.c_water * l.liquid(L);
      const double c = hu + hl;
      if (c > 0.0) l.temperature(L) = (hu * l.temperature(u) + hl * l.temperature(L)) / c;
    }
    l.thickness(L) += l.thickness(u);
    l.solid(L) += l.solid(u);
    l.liquid(L) += l.liquid(u);
    l.Recompute(L);
    l.theta(L) = std::min(1.0, l.theta(L));
    l.density(L) = l.theta(L);
    l.MoveDown(u);
    ReformTop(type, l);
  }
}

}  // namespace

double LayeredSnowPercolation(const SoilEntry& type, const SnowPercolationParams& p,
                              SnowLayerState& s, ColumnVectors& v) {
  if (v.S <= 0) return 0.0;
  SnowLayers l(s, v);
  double out = 0.0;
  for (int i = 1; i <= l.count(); ++i) {
    // Any layer without water content is empty; the pack holds nothing
    // there to split.
    if (l.theta(i) < 0.0) {
      l.MarkEmpty(i);
      continue;
    }
    const double mass = l.theta(i) * 1000.0 * l.thickness(i);
    const double old_ice = l.solid(i);
    double liquid = l.liquid_share(i) * mass;
    const double ice = (1.0 - l.liquid_share(i)) * mass;
    if (ice > kMinSnowIce) {
      if (old_ice > ice && l.theta(i) >= l.theta_sat(i)) l.thickness(i) *= ice / old_ice;
      out += HoldingCapacity(type, p, i, ice, liquid, l);
      const double pores = std::max(0.0, l.theta_sat(i) * l.thickness(i) * 1000.0 - ice);
      if (liquid > pores) {
        out += liquid - pores;
        liquid = pores;
      }
      l.solid(i) = ice;
      l.liquid(i) = liquid;
      l.theta(i) = std::min(1.0, (ice + liquid) / (l.thickness(i) * 1000.0));
      l.density(i) = std::min(1.0, (ice + liquid) / l.thickness(i) / 1000.0);
      continue;
    }
    // The layer melts out: its liquid water and the last bit of ice leave
    // the pack together.
    out += liquid + std::max(0.0, ice);
    l.MarkEmpty(i);
    if (i > 1) {
      l.MoveDown(i);
      ReformTop(type, l);
    }
  }
  if (l.count() > 1) Merge(type, p, l);
  return out;
}

double PlaceSnowOutflow(double outflow, ColumnVectors& v) {
  double rest = outflow;
  for (int j = 1; j <= std::min(2, v.L) && rest > 0.0; ++j) {
    const double room =
        std::max(0.0, (v.theta_sat[j] - v.theta[j]) * v.layer_thickness[j] * 1000.0);
    const double take = std::min(room, rest);
    v.theta[j] += take / (v.layer_thickness[j] * 1000.0);
    rest -= take;
  }
  return rest;
}

int UpperSnowLevel(const SnowLayerState& s, int snow_layers) {
  const auto ice = [&](int i) { return s.solid[static_cast<std::size_t>(i)] > 0.0; };
  if (snow_layers < 1 || !ice(snow_layers)) return snow_layers + 1;
  int k = snow_layers;
  while (k > 1 && ice(k - 1)) --k;
  return k;
}

double SnowLayerWater(const SnowLayerState& s) {
  double sum = 0.0;
  for (std::size_t i = 1; i < s.solid.size(); ++i) sum += s.solid[i] + s.liquid[i];
  return sum;
}

}  // namespace torva

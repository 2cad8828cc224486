// The start-of-run soil column of one cell.
#include "unsatzon/soil_column.h"

#include <algorithm>
#include <cmath>

namespace torva::soil_column {

namespace {

std::size_t At(int l) { return static_cast<std::size_t>(l); }

// Share of a saturated content above which a layer counts as saturated.
constexpr double kSaturatedShare = 0.9995;
// A drain lies this much below the bottom of the layer that it drains [m].
constexpr double kDrainOffset = 0.01;

}  // namespace

int TableLayer(const SoilEntry& soil, int l) {
  return std::clamp(l, 1, std::max(1, soil.layerCount));
}

double Thickness(const SoilEntry& soil, int l) {
  return soil.thickness.at(At(TableLayer(soil, l)));
}

double SaturatedContent(const SoilEntry& soil, int l) {
  return soil.theta_sat.at(At(TableLayer(soil, l)));
}

std::vector<double> LayerElevations(const SoilEntry& soil, int layers, double surface) {
  std::vector<double> h(At(layers) + 1);
  h[0] = surface;
  for (int l = 1; l <= layers; ++l) h[At(l)] = h[At(l - 1)] - Thickness(soil, l);
  return h;
}

int UnsaturatedLayersFromDivisor(int layers, double divisor) {
  return static_cast<int>(std::floor((layers - 1) / divisor) + 1.4999);
}

LayersAboveSurface UnsaturatedLayersFromDistance(const std::vector<double>& elevations,
                                                 double distance) {
  const int layers = static_cast<int>(elevations.size()) - 1;
  const double depth = -distance;
  LayersAboveSurface r;
  // Depth of the bottom of each layer below the surface.
  while (r.k < layers && elevations[0] - elevations[At(r.k + 1)] < depth) ++r.k;
  if (depth >= elevations[0] - elevations[At(layers)]) {
    r.k = layers - 1;
    r.below_profile = true;
  }
  return r;
}

std::vector<double> HydraulicHeads(const SoilEntry& soil, const std::vector<double>& elevations,
                                   const std::vector<double>& theta) {
  const int layers = static_cast<int>(elevations.size()) - 1;
  std::vector<double> heads(elevations.size());
  heads[0] = elevations[0];
  for (int l = 1; l <= layers; ++l) {
    const double middle = (elevations[At(l - 1)] + elevations[At(l)]) / 2.0;
    heads[At(l)] = middle - soil.SuctionFromWaterContent(TableLayer(soil, l), theta[At(l)]);
  }
  return heads;
}

ColumnProfile HydrostaticProfile(const SoilEntry& soil, const std::vector<double>& elevations,
                                 int k) {
  const int layers = static_cast<int>(elevations.size()) - 1;
  ColumnProfile p;
  p.theta.assign(elevations.size(), 0.0);
  p.theta[0] = SaturatedContent(soil, 1);
  // The groundwater surface lies in the middle of layer k + 1.
  const double water_table = elevations[At(k + 1)] + Thickness(soil, k + 1) / 2.0;
  for (int l = 1; l <= layers; ++l) {
    if (l <= k) {
      const double suction = elevations[At(l)] + Thickness(soil, l) / 2.0 - water_table;
      p.theta[At(l)] = soil.SaturationFromSuction(TableLayer(soil, l), suction);
    } else {
      p.theta[At(l)] = SaturatedContent(soil, l);
    }
  }
  p.heads = HydraulicHeads(soil, elevations, p.theta);
  return p;
}

GroundwaterSurface FindGroundwaterSurface(const SoilEntry& soil,
                                          const std::vector<double>& elevations,
                                          const std::vector<double>& theta) {
  const int layers = static_cast<int>(elevations.size()) - 1;
  GroundwaterSurface g;
  g.theta_above = theta[1];
  g.distance = elevations[At(layers)] - elevations[0];
  // 0 before the saturated layers, 1 within them, 2 once they have ended.
  int state = 0;
  for (int i = layers - 1; i >= 1; --i) {
    const double saturated = SaturatedContent(soil, i);
    if (theta[At(i)] > kSaturatedShare * saturated && state != 2) {
      g.distance = elevations[At(i - 1)] - elevations[0];
      g.level = i;
      g.theta_above = theta[At(i - 1)];
      state = 1;
    } else if (state == 1 || saturated != theta[At(layers)]) {
      state = 2;
    }
  }
  return g;
}

DrainLayer DrainageLevel(const std::vector<double>& elevations, double depth) {
  const int layers = static_cast<int>(elevations.size()) - 1;
  const double q = depth - kDrainOffset;
  DrainLayer d;
  if (q <= 0.0) return d;
  for (int l = 1; l <= layers; ++l) {
    if (elevations[0] - elevations[At(l)] >= q) {
      d.level = l;
      return d;
    }
  }
  d.below_profile = true;
  return d;
}

double RootZoneMeanContent(const std::vector<double>& elevations, const std::vector<double>& theta,
                           double root_depth) {
  if (root_depth <= 0.0) return theta[1];
  const int layers = static_cast<int>(elevations.size()) - 1;
  double water = 0.0;
  double top = 0.0;
  for (int l = 1; l <= layers && top < root_depth; ++l) {
    const double bottom = std::min(elevations[0] - elevations[At(l)], root_depth);
    water += theta[At(l)] * (bottom - top);
    top = bottom;
  }
  // Roots below the profile: the mean over the whole profile.
  return water / top;
}

}  // namespace torva::soil_column

// The start-of-run soil column of one cell.
#include "unsatzon/soil_column.h"

#include <algorithm>
#include <cmath>

namespace torva::soil_column {

namespace {

std::size_t At(int l) { return static_cast<std::size_t>(l); }

// Share of a saturated content above which a layer counts as saturated.
constexpr double kSaturatedShare = 0.9995;
// Suction of the water content to which drainage lowers a layer [m].
constexpr double kDrainableSuction = 3.45;
// A groundwater layer this close to saturation is full.
constexpr double kFullLayer = 0.0001;
// A drain lies this much below the bottom of the layer that it drains [m].
constexpr double kDrainOffset = 0.01;

}  // namespace

int TableLayer(const SoilEntry& soil, int l) {
  // The inner max keeps the clamp bounds in order for an entry without layers. With 5 table
  // layers, column layer 8 uses layer 5.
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
  LayerElevations(soil, layers, surface, h.data());
  return h;
}

// The caller's array must have room for layers + 1 values.
void LayerElevations(const SoilEntry& soil, int layers, double surface, double* h) {
  h[0] = surface;
  for (int l = 1; l <= layers; ++l) h[l] = h[l - 1] - Thickness(soil, l);
}

int UnsaturatedLayersFromDivisor(int layers, double divisor) {
  // The cast cuts off the fraction, so adding 1.4999 to the whole number from floor adds exactly
  // 1: 30 layers and a divisor of 3 give 9 + 1 = 10.
  return static_cast<int>(std::floor((layers - 1) / divisor) + 1.4999);
}

LayersAboveSurface UnsaturatedLayersFromDistance(const std::vector<double>& elevations,
                                                 double distance) {
  const int layers = static_cast<int>(elevations.size()) - 1;
  const double depth = -distance;
  // The comparison is strict, so a surface exactly on a layer's bottom belongs to that layer. With
  // layers of 0.1 m and a distance of -0.25 m, the bottoms at 0.1 and 0.2 m lie above the surface
  // and k is 2.
  LayersAboveSurface r;
  // Depth of the bottom of each layer below the surface.
  while (r.k < layers && elevations[0] - elevations[At(r.k + 1)] < depth) ++r.k;
  // For a deeper surface the loop has counted all layers; one less keeps k + 1 a valid layer,
  // which HydrostaticProfile needs.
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
      // In equilibrium the suction equals the height of the layer's middle above the water table.
      // With layers of 0.1 m and k = 2 the table lies 0.25 m deep, so layer 1, with its middle at
      // 0.05 m, gets a suction of 0.2 m.
      const double suction = elevations[At(l)] + Thickness(soil, l) / 2.0 - water_table;
      p.theta[At(l)] = soil.SaturationFromSuction(TableLayer(soil, l), suction);
    } else {
      p.theta[At(l)] = SaturatedContent(soil, l);
    }
  }
  // The heads are derived back from the water contents, so they follow the same retention relation
  // as those of any other profile.
  p.heads = HydraulicHeads(soil, elevations, p.theta);
  return p;
}

double GroundwaterTable(const LayerOfTable& l) {
  if (l.g == 1 && l.top_saturated) return l.surface;
  // Leaving here for a nearly full layer also keeps the divisor below positive: past this line
  // theta_sat exceeds theta_g by more than kFullLayer, and the share is only formed when theta_g
  // exceeds drainable.
  if (l.theta_sat - l.theta_g <= kFullLayer) return l.top;
  // A layer at or below its drainable content has the table at its bottom. Otherwise the table
  // rises linearly: with the bottom at 9.0 m, a thickness of 0.2 m and contents of 0.2 drainable,
  // 0.3 actual and 0.4 saturated, it lies at 9.1 m.
  double h = l.bottom;
  if (l.theta_g > l.drainable)
    h = l.bottom + l.thickness * (l.theta_g - l.drainable) / (l.theta_sat - l.drainable);
  return l.g > 1 ? std::min(h, l.top) : h;
}

GroundwaterSurface FindGroundwaterSurface(const SoilEntry& soil,
                                          const std::vector<double>& elevations,
                                          const std::vector<double>& theta) {
  const int layers = static_cast<int>(elevations.size()) - 1;
  const auto saturated = [&](int j) {
    return theta[At(j)] > kSaturatedShare * SaturatedContent(soil, j);
  };
  // The search runs upward from the bottom, so saturated layers resting on an unsaturated one do
  // not count as groundwater.
  int g = layers;
  while (g >= 1 && saturated(g)) --g;
  // When every layer is saturated the loop ends at 0. Layer 1 is then taken, and GroundwaterTable
  // returns the soil surface because top_saturated is set, giving a distance of 0.
  g = std::max(g, 1);
  LayerOfTable l;
  l.g = g;
  l.theta_g = theta[At(g)];
  l.theta_sat = SaturatedContent(soil, g);
  l.drainable = soil.SaturationFromSuction(TableLayer(soil, g), kDrainableSuction);
  l.top = elevations[At(g - 1)];
  l.bottom = elevations[At(g)];
  l.thickness = Thickness(soil, g);
  l.surface = elevations[0];
  l.top_saturated = saturated(1);
  GroundwaterSurface s;
  s.level = g;
  s.theta_above = l.theta_g;
  s.distance = GroundwaterTable(l) - elevations[0];
  return s;
}

DrainLayer DrainageLevel(const std::vector<double>& elevations, double depth) {
  const int layers = static_cast<int>(elevations.size()) - 1;
  const double q = depth - kDrainOffset;
  DrainLayer d;
  if (q <= 0.0) return d;
  for (int l = 1; l <= layers; ++l) {
    // Takes the first layer whose bottom is at or below q. With layers of 0.2 m and a drain at
    // 0.75 m, q is 0.74 m and layer 4, with its bottom at 0.8 m, is chosen.
    if (elevations[0] - elevations[At(l)] >= q) {
      d.level = l;
      return d;
    }
  }
  // The level stays 0 here as it does without a drain, so callers need below_profile to tell the
  // two apart.
  d.below_profile = true;
  return d;
}

double RootZoneMeanContent(const std::vector<double>& elevations, const std::vector<double>& theta,
                           double root_depth) {
  // Also avoids dividing by a zero depth at the end.
  if (root_depth <= 0.0) return theta[1];
  const int layers = static_cast<int>(elevations.size()) - 1;
  double water = 0.0;
  double top = 0.0;
  for (int l = 1; l <= layers && top < root_depth; ++l) {
    // Cuts the last layer at the root depth, so each content is weighted by its rooted thickness.
    // Layers of 0.2 m with contents 0.3 and 0.2 and roots to 0.3 m give (0.06 + 0.02) / 0.3, about
    // 0.267.
    const double bottom = std::min(elevations[0] - elevations[At(l)], root_depth);
    water += theta[At(l)] * (bottom - top);
    top = bottom;
  }
  // Roots below the profile: the mean over the whole profile.
  return water / top;
}

}  // namespace torva::soil_column

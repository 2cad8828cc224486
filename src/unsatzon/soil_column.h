// The soil column of one cell at the start of a run: the layer elevations,
// the hydrostatic water-content profile above a groundwater surface, the
// layer that holds the groundwater surface, the layer of a tile drain and
// the mean water content of the root zone. Pure functions of a soil entry
// and the column; the model applies them per cell.
//
// Columns hold levels 0..L: level 0 is the soil surface (elevations) or the
// value the model keeps there; level l is layer l, counted from the top.
// Elevations and depths in m, water contents in m3/m3.
#pragma once

#include <vector>

#include "tables/soil_table.h"

namespace torva::soil_column {

// Thickness of layer l (1..L) of the entry; a layer below the entry's own
// layers repeats its bottom layer.
double Thickness(const SoilEntry& soil, int l);
double SaturatedContent(const SoilEntry& soil, int l);
// The retention-table layer that layer l uses (the bottom layer of the entry
// for layers below it).
int TableLayer(const SoilEntry& soil, int l);

// h_0 = surface, h_l = h_(l-1) - d_l: the elevation of the bottom of every
// layer 1..L.
std::vector<double> LayerElevations(const SoilEntry& soil, int layers, double surface);
// The same into h[0..L].
void LayerElevations(const SoilEntry& soil, int layers, double surface, double* h);

// The number k of unsaturated layers from the divisor ini_gw_level:
// floor((L - 1) / divisor) + 1. Sound for a divisor above 1 and L >= 2.
int UnsaturatedLayersFromDivisor(int layers, double divisor);

struct LayersAboveSurface {
  int k = 0;
  // The groundwater surface lies at or below the profile bottom: k is then
  // L - 1, the surface taken in the bottom layer.
  bool below_profile = false;
};
// The number k of leading layers whose bottom lies above the groundwater
// surface at `distance` (m, negative below the soil surface): 0 when the
// surface lies in layer 1.
LayersAboveSurface UnsaturatedLayersFromDistance(const std::vector<double>& elevations,
                                                 double distance);

struct ColumnProfile {
  std::vector<double> theta;  // levels 0..L; level 0 holds theta_sat of layer 1
  std::vector<double> heads;  // hydraulic heads, levels 0..L; level 0 the surface
};
// Layers 1..k in hydrostatic equilibrium with a groundwater surface in the
// middle of layer k+1, layers k+1..L saturated; the hydraulic head of every
// layer is the elevation of its middle minus its suction.
ColumnProfile HydrostaticProfile(const SoilEntry& soil, const std::vector<double>& elevations,
                                 int k);
// Hydraulic heads of a given water-content profile (levels 0..L).
std::vector<double> HydraulicHeads(const SoilEntry& soil, const std::vector<double>& elevations,
                                   const std::vector<double>& theta);

// The groundwater surface within its layer g from the layer's water content
// theta_g, as the column step places it: at the soil surface when g is 1
// and saturated (`top_saturated`), at the layer's top when it is full,
// otherwise by the share of theta_g between the content at 3.45 m suction
// (`drainable`) and saturation above the layer's bottom. `top` and `bottom`
// are the layer's elevations, `thickness` its thickness [m].
struct LayerOfTable {
  int g = 1;
  double theta_g = 0.0;
  double theta_sat = 0.0;
  double drainable = 0.0;
  double top = 0.0;
  double bottom = 0.0;
  double thickness = 0.0;
  double surface = 0.0;
  bool top_saturated = false;
};
double GroundwaterTable(const LayerOfTable& layer);  // elevation [m]

struct GroundwaterSurface {
  int level = 0;             // the layer that holds the surface
  double distance = 0.0;     // relative to the soil surface, negative below [m]
  double theta_above = 0.0;  // water content of that layer
};
// The groundwater surface by the rule of the column step, so that a column
// at rest books no recharge in its first step: the layer is the first from
// the bottom that is not saturated (a layer counts as saturated above
// 0.9995 of its saturated content; layer 1 when all are), the surface lies
// within it by GroundwaterTable.
GroundwaterSurface FindGroundwaterSurface(const SoilEntry& soil,
                                          const std::vector<double>& elevations,
                                          const std::vector<double>& theta);

struct DrainLayer {
  int level = 0;               // 0: no drain
  bool below_profile = false;  // the drain lies deeper than the profile
};
// The first layer whose bottom lies at least 0.01 m above the drain depth
// `depth` (m below the surface) reaches it; 0 for a drain at most 0.01 m
// deep.
DrainLayer DrainageLevel(const std::vector<double>& elevations, double depth);

// Mean water content between the surface and the root depth (the whole
// profile for roots below it); the water content of layer 1 without roots.
double RootZoneMeanContent(const std::vector<double>& elevations, const std::vector<double>& theta,
                           double root_depth);

}  // namespace torva::soil_column

// The root zone and the macropores of a soil column: the withdrawal of
// transpiration and soil evaporation from the layers, the direct filling of
// layers through macropores, and the water amount or mean saturation between
// two depths. Layers 1..L from the top; rates in m/s, depths in m.
#pragma once

#include "tables/soil_table.h"
#include "unsatzon/column_vectors.h"

namespace torva {

// The land-use parameters of one vegetation layer.
struct RootParameters {
  double root_dist = 0.0;       // RootDist a: shape of the root profile [-]
  double h_redu_dry = 0.0;      // HReduDry: suction where dry stress begins [m]
  double t_redu_wet = 1.0;      // TReduWet: share of theta_sat where wet stress begins [-]
  double limit_redu_wet = 1.0;  // LimitReduWet: stress factor at saturation [-]
};

struct EtDemand {
  double evaporation = 0.0;    // E_p [m/s]
  double transpiration = 0.0;  // T_p [m/s]
  double coverage = 0.0;       // vegetation coverage v [-]
  double dt = 0.0;             // [s]
};

struct EtResult {
  int root_layers = 0;  // n_r
  double unmet = 0.0;   // evaporation demand left [m/s]
};

// Distributes the transpiration of one vegetation layer over its root layers
// (root weights after the water stress of each layer, moved deeper where a
// layer cannot give) and takes the soil evaporation from the top layers down
// to EvapMaxDepth. `root_depth` is raised to the top layer's thickness at
// least. Writes thickness_share, root_weights, transpiration_layer and
// evaporation_layer of layers 1..L and adds to et_accumulated (index 0: the
// evaporation).
EtResult DistributeEvapotranspiration(const SoilEntry& soil, const RootParameters& root,
                                      const EtDemand& demand, double& root_depth, int g,
                                      ColumnVectors& v);

// Fills layers through the macropores when the input rate q_in [m/s] exceeds
// PMacroThresh of the soil; returns the water added [mm] and lowers q_in by
// it / f (f = 1000 dt). Writes theta and macropore_layer.
double MacroporeInfiltration(double& q_in, const SoilEntry& soil, double f, ColumnVectors& v);

// Between depths b and c below the surface: mode 1 the amount sum(value *
// thickness) [m], else the thickness-weighted mean of value / theta_sat of
// the soil. No-data for c <= 0 or b < -0.0001, 1 for an empty interval; c =
// 9999 means the bottom of the profile.
double LayerShareBetweenDepths(const SoilEntry& soil, const ColumnVector& thickness,
                               const ColumnVector& values, int layers, int mode, double b, double c,
                               double nodata);

}  // namespace torva

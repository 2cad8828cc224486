// Per-cell geometry and hydraulics of the surface routing: slope and aspect
// of a cell, its outflow weights over the eight neighbours, the flow
// resistance of its cover, the velocity and discharge towards each
// neighbour, the stable sub-step, and the plan curvature of the terrain.
// Pure functions on the values of one cell and its 3 x 3 neighbourhood: the
// model gathers them from its grids and owns the loops.
//
// Directions are numbered 1 north (row - 1), 2 north-east, 3 east
// (column + 1), 4 south-east, 5 south, 6 south-west, 7 west, 8 north-west;
// aspect 0 deg is north and grows clockwise. Arrays indexed by direction use
// elements 1..8 (element 0 unused or the cell's own value, as noted).
#pragma once

#include <array>

namespace torva::surface {

// The flow-path methods of [SurfaceRoutingModel] (value 3).
enum class FlowPath {
  kSplitGround = 1,     // three-direction split by aspect on the ground
  kSingleGround = 2,    // single direction on the ground
  kSplitWater = 3,      // three-direction split on the water surface
  kSingleWater = 4,     // single direction on the water surface
  kFixedStrickler = 5,  // single direction, fixed Strickler coefficient
  kDiffusionWave = 6,   // two-dimensional implicit diffusion wave
};
// Whether a method spreads over three directions (1 and 3).
bool SplitsFlow(FlowPath method);
// Whether a method routes on the water surface (3, 4, 5; 6 too).
bool OnWaterSurface(FlowPath method);

using DirectionValues = std::array<double, 9>;  // directions 1..8

// Row and column offsets of the directions 1..8.
inline constexpr std::array<int, 9> kRowStep = {0, -1, -1, 0, 1, 1, 1, 0, -1};
inline constexpr std::array<int, 9> kColStep = {0, 0, 1, 1, 1, 0, -1, -1, -1};
// The direction opposite d (1 <-> 5, 2 <-> 6, ...).
inline int Opposite(int d) { return (d + 3) % 8 + 1; }
inline bool Diagonal(int d) { return d % 2 == 0; }

// Distance and flow width of direction d in the flux computation [m].
double FlowDistance(int d, double cellsize);

inline constexpr double kDegreesPerRadian = 57.29577951307855;
inline constexpr double kNoSlopeValue = -9999.0;

// Cell kinds of SlopeAndAspect.
enum class CellKind {
  kRiver = 1,     // river_depth and river_width both positive
  kInterior = 2,  // not on the grid border and all eight neighbours valid
  kOther = 3,
};

// What the direction and weight computations see of a cell.
struct CellSurface {
  double cellsize = 0.0;  // L [m]
  double ground = 0.0;    // z of the cell [m]
  double surface = 0.0;   // S of the cell: z + h on the water surface, else z [m]
  // S of the neighbours 1..8 [m]; element 0 unused.
  DirectionValues neighbour{};
  // Neighbour inside the grid with a positive zone value (slope and aspect).
  std::array<bool, 9> valid{};
  // Neighbour inside the grid with a zone value that is not no-data
  // (weights).
  std::array<bool, 9> present{};
  bool river = false;
  bool on_border = false;  // first or last row or column
};

// Interior when not on the border and every neighbour is valid.
CellKind KindOf(const CellSurface& cell);

struct SlopeAspect {
  double slope = 0.0;   // largest drop per distance [m/m]; degrees after a tie of a border cell
  double aspect = 0.0;  // [deg]
  CellKind kind = CellKind::kOther;
};
SlopeAspect SlopeAndAspect(const CellSurface& cell);

struct FlowWeightResult {
  DirectionValues weights{};  // w(1)..w(8)
  int main_direction = 0;     // 0: no outflow
  CellKind kind = CellKind::kOther;
  // Directions whose weight changed by at most 0.01 (0 in the first
  // sub-step).
  int unchanged = 0;
};
// The outflow weights of a non-river cell. `previous` are the weights of the
// previous sub-step; `substep` counts from 0.
FlowWeightResult FlowWeights(const CellSurface& cell, const SlopeAspect& sa, FlowPath method,
                             double plan_curvature, int substep, const DirectionValues& previous);

// What FlowResistance needs of a cell's land use and of the section.
struct ResistanceInputs {
  int cultivation = 3;             // SR_cultivation: 1 residue, 2 crops, other
  double strickler = 10.0;         // K_St [m^(1/3)/s]
  std::array<double, 3> coeff1{};  // (a, b, c) below Re 20000
  std::array<double, 3> coeff2{};  // (a, b, c) from Re 20000 on
  double residue_cover = 0.5;      // c_r [-]
  double stem_diameter = 0.0;      // d_p of the day [m]
  double crop_distance_x = 0.3;    // a_x [m]
  double crop_distance_y = 0.3;    // a_y [m]
  double drag_above_10000 = 1.5;   // SR_C_WR [-]
  double crop_flow_depth = 0.0;    // smallest depth at which stems count [m]
  double wake_tolerance = 0.0;     // [m]
  int wake_iterations = 0;
};
// Strickler-type coefficient k [m^(1/3)/s] with v = k h^(2/3) s, for a
// velocity v [m/s], a flow depth h [m] and the square root s of the
// gradient.
double FlowResistance(const ResistanceInputs& in, double v, double h, double s);

// The settings of the flux computation.
struct FluxSettings {
  FlowPath method = FlowPath::kSplitGround;
  double cellsize = 0.0;            // L [m]
  double shortest_substep = 0.0;    // t_min [s]
  double longest_substep = 0.0;     // t_max [s]
  double velocity_tolerance = 0.0;  // [m/s]
  int velocity_iterations = 0;
  double concentration = 1.0;  // F_c [-]
};

// A cell's state for DirectionalFluxes.
struct FluxCell {
  const CellSurface* surface = nullptr;
  CellKind kind = CellKind::kOther;
  DirectionValues weights{};
  int main_direction = 0;
  int unchanged = 0;
  double depth = 0.0;           // h [m]
  double critical_shear = 0.9;  // [N/m2]
};

// Velocities [m/s] and discharges [m3/s] towards the neighbours; level 0
// is the value the fluxes stack keeps in its level 0.
struct Fluxes {
  DirectionValues velocity{};
  DirectionValues discharge{};
  double level0 = 0.0;
  double total = 0.0;  // Q0, the sum of the discharges, before step 6
};
// `previous` holds the velocities and discharges of the previous sub-step
// (its velocities start the iteration). `substep` i and `refresh` r as in
// the sub-step loop.
Fluxes DirectionalFluxes(const FluxCell& cell, const FluxSettings& settings,
                         const ResistanceInputs& resistance, const Fluxes& previous, int substep,
                         int refresh);

// The largest stable sub-step of one cell [s]: the smallest L / v over its
// directions; 1e36 when none counts.
inline constexpr double kNoStableStep = 1e36;
double StableSubStep(double cellsize, const DirectionValues& weights,
                     const DirectionValues& velocity, FlowPath method);

// Plan curvature of the centre of a 3 x 3 block of elevations z[0..8], row
// by row from the north-west corner (z[4] the cell) [1/m].
double PlanCurvature(const std::array<double, 9>& z, double cellsize);

}  // namespace torva::surface

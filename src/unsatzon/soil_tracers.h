// Tracers in the soil column of a cell through one solver step: each tracer
// moves across the layer boundaries with the vertical fluxes, leaves with
// interflow, drainage to the base flow and outflow to the river, comes in
// from the surface, the river and rising groundwater; the saturated zone at
// the bottom is then mixed into one value (with the aquifer's, when the
// groundwater model runs), and radioactive tracers decay.
//
// A non-evaporating tracer is an amount per m2 (1000 theta d c) and closes
// its balance: the change of the store (surface value, layers and aquifer)
// equals what came in from the river and the groundwater minus what left
// sideways. An evaporating tracer is a concentration.
#pragma once

#include <span>
#include <vector>

#include "unsatzon/column_vectors.h"

namespace torva {

// What the transport needs of a tracer's description.
struct TracerKind {
  bool evaporating = false;
  bool radioactive = false;
  double max_conc = 0.0;  // c_max: no outflow carries more per litre
  double decay = 1.0;     // factor of one solver step
};

// The water of the solver step besides the column vectors.
struct TracerStep {
  int groundwater_layer = 1;    // g after the step
  double dt = 0.0;              // [s]
  double f = 0.0;               // 1000 dt
  double surface_runoff = 0.0;  // S: surface runoff flux of the step [m/s]
  double interflow = 0.0;       // Q_I: interflow flux above g [m/s]
  bool groundwater = false;     // the groundwater model runs
  double aquifer_depth = 0.0;   // h: aquifer below the profile [m]
  // Irrigation water pumped from the saturated layers [m/s], and the
  // concentration the irrigation gave it: its tracer leaves the layers at
  // that concentration, the one it reaches the surface with.
  double pumping = 0.0;
  double pumped_conc = 0.0;
  // With the groundwater model, for an amount: the aquifer moved the
  // tracer of the water that crosses the water table, and `watertable` of
  // it reaches the saturated zone in this step (negative: leaves it); the
  // water drained to or risen from the aquifer carries no tracer of its
  // own. False: that water carries the layer's or the aquifer's.
  bool watertable_exchange = false;
  double watertable = 0.0;  // [amount per m2]
};

// Work vectors of one thread, 0..L each.
struct TracerWork {
  std::vector<double> old, A, s, I, R, q;
  // Of the last transport: the amounts that left with the drainage to the
  // base flow (less what rising groundwater brought), with the pumped
  // irrigation water and to the river (less what came in from it).
  double drained = 0.0;
  double pumped = 0.0;
  double to_river = 0.0;
  void Resize(int layers);
};

// The decay factor of a sub-step for a half-life of `half_time` days, and
// of a solver step of the sub-step: the decay follows the half-life
// whatever the number of steps.
double TracerDecayPerSubStep(double interval_minutes, int sub_steps, double half_time);
double TracerDecayPerSolverStep(double sub_step_factor, int solver_steps);

// Moves one tracer (values 0..L: the surface value, then the layers)
// through the step. `river` is the concentration of infiltrating river
// water, `aquifer` the groundwater model's layer-1 value of the cell (read
// and set only with the groundwater model). Returns the cell's interflow
// value: the amount that left with interflow (non-evaporating) or the
// interflow's concentration (evaporating). No decay.
double TransportTracer(const TracerKind& kind, const TracerStep& step, const ColumnVectors& v,
                       double river, double& aquifer, std::span<double> values, TracerWork& work);

// The last layer the transport computes: the layers below it belong to the
// saturated zone and are only mixed.
int LastActiveLayer(const ColumnVectors& v, int groundwater_layer);

// Decay of a radioactive tracer: every value, the surface value as well.
void DecayTracer(const TracerKind& kind, std::span<double> values);

}  // namespace torva

// One sub-step of the soil column of a cell: the division into solver steps,
// and per solver step the surface water (input, silting-up water, snowmelt
// share, pond, macropores, evapotranspiration), the baseflow and the
// groundwater surface before the Richards iteration, the iteration itself,
// and after it the new groundwater surface, the recharge, the infiltration
// excess, the pond overflow and the outputs. The functions take the cell's
// values and its work vectors and touch no grid; the soil model loads and
// writes back the grids (unsatzon_solve.cpp).
//
// Every amount booked is water that moved: per solver step, input - ET -
// direct runoff - interflow (drainage included) - baseflow equals the change
// of soil water plus pond.
#pragma once

#include <vector>

#include "unsatzon/column_context.h"
#include "unsatzon/column_vectors.h"
#include "unsatzon/root_zone.h"

namespace torva {

// Where silting-up water of the soil-surface sealing goes.
enum class SiltingUp { kNone, kDirectRunoff, kSurfaceStorage };

// A vegetation layer of the multilayer land use at the cell.
struct VegetationInput {
  bool present = false;  // landuse<i> holds data
  RootParameters root;
  double coverage = 0.0;           // vegetation_coverage_degree<i> [-]
  double root_depth = 0.0;         // [m]
  double pot_transpiration = 0.0;  // of the sub-step [mm]
};

// The cell's inputs of one sub-step.
struct CellInputs {
  double water_input = 0.0;      // of the sub-step [mm]
  double pot_evaporation = 0.0;  // of the sub-step [mm]
  SiltingUp silting_mode = SiltingUp::kNone;
  double silting_up = 0.0;  // silting-up grid value (divided by the solver steps) [mm]
  bool has_snow_solid = false;
  double snow_solid = 0.0;         // snowstorage_solid [mm]
  double snow_runoff_share = 0.0;  // of the cell's subbasin [-]
  double pond_capacity = 0.0;      // max_ponding_storage [mm]; <= 0: no ponding
  bool macropores = true;          // the lake and snow switches allow them
  // A lake cell of lake method 1: no macropores while the pond holds 1 mm
  // or more (the pond grid's value: the surface water of the step with
  // ponding, else `pond_grid`).
  bool macropores_below_pond = false;
  double pond_grid = 0.0;  // [mm]
  // A lake cell: the lake owns the water above the rim, so the pond does
  // not overflow into direct runoff.
  bool lake_pond = false;
  std::vector<VegetationInput> vegetation;  // 1..V (element 0 unused)
};

// The baseflow of a cell: from the groundwater model (its flux) or, without
// one, from the subbasin's exponential function of the groundwater depth.
struct BaseflowSource {
  bool from_groundwater = false;  // groundwater flow or an external table
  double max_baseflow = 0.0;      // Q0 [mm per model step]
  double recession = 0.0;         // k: 1 / recession constant [1/m]
  // Irrigation water pumped from the saturated layers: it leaves them with
  // the baseflow [m/s].
  double pumping = 0.0;
};

// The column scheme of a cell and sub-step.
struct SolverControl {
  bool dynamic_step = false;      // method 3
  double sub_step_seconds = 0.0;  // interval * 60 / K
  double min_step = 0.0;          // dParameterMinStep [s]
  double max_error = 1e-05;
  double max_iterations = 100.0;
  int sub_steps = 1;  // K
};

// State of the cell carried between solver steps and written back.
struct CellState {
  double groundwater_level = 1.0;     // layer of the groundwater surface
  double groundwater_distance = 0.0;  // below the surface: negative [m]
  double theta_in_gwlevel = 0.0;
  double baseflow_flux = 0.0;  // from the groundwater model [m/s]
  double pond = 0.0;           // ponding_storage [mm]
};

// The amounts of one sub-step [mm] (accumulated over its solver steps) and
// the values that are overwritten.
struct CellOutputs {
  double directflow = 0.0, interflow = 0.0, drainage = 0.0, river_infiltration = 0.0,
         river_exfiltration = 0.0, macropore = 0.0, real_evaporation = 0.0,
         groundwater_recharge = 0.0, percolation = 0.0, capillary_uprise = 0.0,
         infiltration_excess = 0.0, total_infiltration = 0.0, baseflow = 0.0;
  // The pumping of the sub-step [mm]; `baseflow` is the drained water
  // besides it, lowered by what the layers could not give of the pumping.
  double pumped = 0.0;
  double pond_evaporation = 0.0;           // evaporated from the pond [mm]
  std::vector<double> real_transpiration;  // 0..V; 0: all layers and the soil evaporation
  double sb1 = 0.0, sb2 = 0.0, mean_theta_root = 0.0, root = 0.0;
  double storage_coefficient = 0.0;
  int solver_steps = 0;            // n_w
  double last_infiltration = 0.0;  // -q_down[0] f of the last solver step [mm]
  double f = 0.0;                  // 1000 dt of the solver steps
};

// What one solver step moved [mm], for the iteration log and the balance.
struct SolverStepReport {
  int step = 0;  // k, from 1
  int passes = 0;
  double error = 0.0;
  double input = 0.0;  // water input, silting-up water and snowmelt share
  double evapotranspiration = 0.0;
  double directflow = 0.0;
  double interflow = 0.0;  // drainage included
  double baseflow = 0.0;   // negative: water rose from the groundwater
  double pond = 0.0;       // content at the end of the step
};

// A solver step as the dump mode sees it: at its start (the values the
// previous step left) and after its iteration.
struct SolverStepView {
  int step = 0;             // k, from 1
  int solver_steps = 0;     // n_w
  double dt = 0.0;          // [s]
  int et_layer = 1;         // deepest evapotranspiration layer so far
  double suction = 0.0;     // left by the last head computation [m]
  double input_flux = 0.0;  // water input flux of the previous step [m/s]
  double baseflow = 0.0;    // the cell's baseflow value [m/s]
  int top = 0;              // t
  const CellOutputs* outputs = nullptr;
};

class SolverStepObserver {
 public:
  virtual ~SolverStepObserver() = default;
  virtual void AfterSolverStep(const SolverStepReport& report, const ColumnVectors& v) = 0;
  // The solver steps of the sub-step, given the solver's own count: the
  // heat steps may ask for more.
  virtual int MatchSolverSteps(int solver_steps) { return solver_steps; }
  // After the groundwater terms and before the iteration of every solver
  // step: the heat steps (after the iteration instead when they carry heat
  // with the water), then the water of the snow layers (which may move the
  // column's top index).
  virtual void BeforeIteration(ColumnVectors& /*v*/) {}
  // At the start of every solver step (dump mode), and right after its
  // iteration (the water of the snow layers once more, then the dump
  // checks) with the step's baseflow flux [m/s], which the dump may change.
  virtual void AtSolverStepStart(const SolverStepView& /*view*/, const ColumnVectors& /*v*/) {}
  virtual void AfterIteration(const SolverStepView& /*view*/, ColumnVectors& /*v*/,
                              double& /*baseflow*/) {}
};

// The surface water of a solver step as the tracers see it.
struct SurfaceWaterView {
  double dt = 0.0;  // [s]
  double f = 0.0;   // 1000 dt
  int solver_steps = 1;
  bool ponding = false;
  // Before the iteration: the water that reached the surface (input,
  // snowmelt share and the silting-up water that does not run off
  // directly) and the pond content before it [mm].
  double water = 0.0;
  double pond_before = 0.0;
  // After the iteration.
  int groundwater_layer = 1;
  double infiltration_excess_flux = 0.0;  // q_sr before silting-up water and pond [m/s]
  double silting_runoff = 0.0;            // silting-up water run off directly [mm]
  double surface_runoff = 0.0;            // q_sr at the end [m/s]
  double pond_content = 0.0;              // C before the overflow [mm]
  bool overflow = false;                  // the pond ran over
  double interflow = 0.0;                 // Q_I [m/s]
  double pumping = 0.0;                   // irrigation water pumped [m/s]
  double baseflow = 0.0;                  // drained to the aquifer (negative: risen from it) [m/s]
};

// What carries the tracers of a cell through its solver steps: once the
// surface water is known (before the iteration), once every flux is final.
class ColumnTracerHook {
 public:
  virtual ~ColumnTracerHook() = default;
  virtual void AtSurface(const SurfaceWaterView& view, const ColumnVectors& v) = 0;
  virtual void AfterStep(const SurfaceWaterView& view, const ColumnVectors& v) = 0;
};

// The number of solver steps of a sub-step: 1 for the fixed step; for the
// dynamic step the sub-step divided by the smallest travel time
// thickness / (k Ksat) of the layers from the column's uppermost (a snow
// layer when they are in use) down to the groundwater layer
// (k the relative conductivity when the input is 0, else 1), the step
// raised to `min_step`. For both, water input above the top layer's Ksat
// bounds the step to half the time that layer takes to fill, at least
// `min_step` (5 minutes when that is not set).
int SolverStepCount(const SolverControl& control, double water_input, double groundwater_level,
                    const ColumnSoil& soil, const ColumnVectors& v);

// The water content at 3.45 m suction of layer j: drainage to the
// groundwater goes no lower.
double DrainableLimit(const ColumnSoil& soil, int j);

// What the sub-step of a cell reads: its column scheme, its baseflow source,
// its inputs, its soil tables and the model settings.
struct SubStepInputs {
  const SolverControl& control;
  const BaseflowSource& baseflow;
  const CellInputs& in;
  const ColumnSoil& soil;
  const ColumnSettings& settings;
};

// The column of a cell as the sub-step changes it: the cell's values of the
// layer numerics (its groundwater layer follows the state), the state
// carried between solver steps and the work vectors (levels 0..L: the soil
// properties, theta, the heads and q_down).
struct CellColumn {
  ColumnCell& cell;
  CellState& state;
  ColumnVectors& v;
};

// Steps the column of a cell through one sub-step. Writes the new state into
// the column's state and vectors, the sub-step's amounts into `out`;
// `observer` (may be null) sees every solver step, `tracers` (may be null)
// moves the tracers with its water.
void SolveCellSubStep(const SubStepInputs& sub, const CellColumn& column, CellOutputs& out,
                      SolverStepObserver* observer, ColumnTracerHook* tracers = nullptr);

}  // namespace torva

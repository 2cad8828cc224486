// The tracers of one cell through the solver steps of a sub-step: at the
// surface the water of the step brings its tracer (an amount, or for an
// evaporating tracer a concentration, mixed with the pond's); once the
// fluxes are final the column transport runs, radioactive tracers decay
// by the factor of the solver step, and what is left at the surface runs
// off with the surface runoff or the pond's overflow. Amounts of direct
// runoff and interflow add up over the solver steps; concentrations are
// those of the last step.
#pragma once

#include <vector>

#include "unsatzon/column_solver.h"
#include "unsatzon/soil_tracers.h"

namespace torva {

class CellTracers : public ColumnTracerHook {
 public:
  struct Tracer {
    TracerKind kind;           // decay: the factor of the sub-step
    double* values = nullptr;  // levels 0..L
    double input = 0.0;        // concentration of the water reaching the ground
    double silting = 0.0;      // of the silting-up water
    bool has_silting = false;
    double* aquifer = nullptr;  // null without the groundwater model
    double* qd = nullptr;       // direct runoff's tracer
    double* qi = nullptr;       // interflow's tracer
    double river = 0.0;         // concentration of infiltrating river water
    double pumped = 0.0;        // of the irrigation water pumped from the cell
    // With the groundwater model, for an amount: the tracer the aquifer
    // moved with the water it asked the cell to take (negative: to give),
    // still to reach the saturated zone; the cell takes the share of the
    // water that crosses, the rest waits. Null: the crossing water carries
    // the layer's or the aquifer's tracer itself.
    double* watertable = nullptr;
    // Amounts of a non-evaporating tracer over the sub-step, for balances:
    // what entered at the surface, and what left with the drainage to the
    // base flow (risen groundwater's tracer counted negative, the pumped
    // irrigation water's not counted) and to the river, less what came in
    // from the river.
    double entered = 0.0;
    double drained = 0.0;
    double to_river = 0.0;
  };
  CellTracers(std::vector<Tracer> tracers, double aquifer_thickness)
      : tracers_(std::move(tracers)), aquifer_thickness_(aquifer_thickness) {}
  // The water the aquifer asked the cell to drain over the sub-step
  // (negative: to take) [l/m2], to which the tracer waiting at the water
  // table belongs.
  void SetAskedWater(double litres) { asked_ = litres; }

  void AtSurface(const SurfaceWaterView& s, const ColumnVectors& v) override;
  void AfterStep(const SurfaceWaterView& s, const ColumnVectors& v) override;
  const std::vector<Tracer>& tracers() const { return tracers_; }

 private:
  std::vector<Tracer> tracers_;
  double aquifer_thickness_ = 0.0;
  double asked_ = 0.0;  // of the asked water, what has not crossed yet [l/m2]
};

}  // namespace torva

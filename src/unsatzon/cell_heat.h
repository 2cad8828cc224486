// The heat of one cell through a sub-step: the initialisation that gives
// the number of heat steps, the heat steps of every solver step (the solver
// calls them through its step observer), and the values of the
// end of the cell (freezing temperatures, thaw depth, frozen soil in the
// groundwater). With snow layers in use the column starts at its top index
// and the surface temperature may come from the snow's energy balance.
#pragma once

#include <vector>

#include "unsatzon/column_dump.h"
#include "unsatzon/column_heat.h"
#include "unsatzon/column_solver.h"
#include "unsatzon/unsatzon_settings.h"

namespace torva {

struct CellHeatInputs {
  const HeatTransferSettings* heat = nullptr;
  ColumnSoil soil;
  double lower = 0.0;  // T_Lower_Boundary_Condition [degC]
  bool flux_lower = false;
  double lower_flux = 0.0;  // HeatFlux_Lower_Boundary_Condition [W/m2]
  double air = 0.0;         // [degC]
  double n_factor = 1.0;
  double snow_solid = 0.0;  // snowstorage_solid [mm]
  // The snow's energy balance when the snow model gives one (null
  // otherwise); one snow layer limits it to what the layer can take.
  double* energy_balance = nullptr;  // [W/m2]
  double surface_kelvin = 0.0;       // surftemp [K]
  SnowSurface snow;                  // its constants; the flag is set per step
  double model_step_seconds = 0.0;   // interval * 60
  double sub_step_seconds = 0.0;
  bool dynamic_step = false;
};

class CellHeat : public SolverStepObserver {
 public:
  // `next` (may be null) sees every solver step as well.
  CellHeat(const CellHeatInputs& in, SolverStepObserver* next) : in_(in), next_(next) {}

  // Liquid shares, conductivity and capacities of the loaded temperatures,
  // a trial step over the model step, and from it the heat-step count;
  // the new temperatures start as the old.
  void Initialise(ColumnVectors& v);
  int heat_steps() const { return counts_.heat; }
  int MatchSolverSteps(int solver_steps) override;
  // The heat steps of a solver step: before its iteration; with the heat
  // the water carries, after it, once its fluxes are known (before the
  // iteration the solver has set them to 0 for the step).
  void BeforeIteration(ColumnVectors& v) override;
  void AfterIteration(const SolverStepView& view, ColumnVectors& v, double& baseflow) override;
  void AfterSolverStep(const SolverStepReport& report, const ColumnVectors& v) override {
    if (next_ != nullptr) next_->AfterSolverStep(report, v);
  }
  // The heat values the dump mode copies and checks against.
  DumpHeat DumpValues() const;
  // One heat step of `seconds`.
  void HeatStep(ColumnVectors& v, double seconds) const;

  // The end of the cell.
  struct End {
    double thaw_depth = 0.0;
    double frozen_in_groundwater = 0.0;
    bool bottom_frozen = false;
  };
  End Finish(const ColumnVectors& v, double groundwater_level) const;

 private:
  void Properties(ColumnVectors& v) const;
  void HeatSteps(ColumnVectors& v) const;
  bool Advection() const;
  // T_s and n of the surface of the column as it stands.
  SurfaceTemperature Surface(const ColumnVectors& v) const;

  CellHeatInputs in_;
  SolverStepObserver* next_;
  StepCounts counts_;
};

}  // namespace torva

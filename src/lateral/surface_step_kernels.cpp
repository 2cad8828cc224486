/*
 * Cuts a routing step into sub-steps that respect the stability limit, caps what a cell can lose
 * in one, and mixes linear-storage outflow with its concentration. No state is kept; both storage
 * functions take their share from StoredShare, so water and substance stay consistent.
 */
#include "lateral/surface_step_kernels.h"

#include <cmath>

namespace torva::surface {

SubStepPlan PlanSubSteps(double step, double stable, double shortest, double longest) {
  SubStepPlan plan;
  // With step 3600 and stable 1000, floor(3.6) + 1 = 4 parts give 900 s, and count becomes 5.
  plan.dt = step / (std::floor(step / stable) + 1.0);
  if (plan.dt < shortest)
    plan.dt = shortest;
  else if (plan.dt > longest)
    plan.dt = longest;
  plan.count = static_cast<int>(step / plan.dt) + 1;
  return plan;
}

int NextRefresh(int refresh, int count, double step, double longest) {
  return static_cast<int>(refresh + count / (step / longest));
}

double OutflowScale(double outflow_volume, double storage_volume) {
  // Equal volumes, 0 and 0 included, return here before any division.
  if (!(outflow_volume > storage_volume)) return 1.0;
  return storage_volume > 0.0 ? storage_volume / outflow_volume : 0.0;
}

StorageBalance BalanceStorage(double storage, double inflow, double outflow) {
  StorageBalance out{storage + inflow - outflow, outflow};
  // Storage 5, inflow 1 and outflow 8 give -2, so the outflow is corrected to 6 and the storage to
  // 0.
  if (out.storage < 0.0) {
    out.outflow += out.storage;
    out.storage = 0.0;
  }
  return out;
}

namespace {
double StoredShare(double constant, double minutes) {
  return constant > 0.0 ? std::exp(-minutes / constant) : 0.0;
}
}  // namespace

double LinearStorage(double input, double previous, double constant, double minutes) {
  const double b = StoredShare(constant, minutes);
  return input * (1.0 - b) + b * previous;
}

double MixedOutflowConcentration(double input, double c_in, double previous, double c_previous,
                                 double constant, double minutes) {
  const double b = StoredShare(constant, minutes);
  const double out = input * (1.0 - b) + b * previous;
  return out > 0.0 ? (input * c_in * (1.0 - b) + previous * c_previous * b) / out : 0.0;
}

}  // namespace torva::surface

/*
 * Settles evaporation demands against limited water, so that no withdrawal exceeds what a store
 * holds. Snow and pond amounts are in mm, while the root zone is kept as a relative filling and
 * converted through its capacity.
 */
#include "evapo/real_et_physics.h"

#include <algorithm>

namespace torva::evapo {

namespace {
// Below this relative filling of the root zone transpiration is reduced [-].
constexpr double kUnlimitedFilling = 0.6;
}  // namespace

double TakeFromStore(double& store, double& demand) {
  if (demand <= 0.0) return 0.0;
  if (demand > store) {
    const double taken = store;
    demand -= store;
    store = 0.0;
    return taken;
  }
  const double taken = demand;
  store -= demand;
  demand = 0.0;
  return taken;
}

double SnowEvaporationOf(double& store, double* const demands[], int count) {
  double taken = 0.0;
  // Earlier demands have priority: a store of 3 against demands 2, 2, 1 gives 2, 1, 0 and leaves
  // 0, 1, 1 unmet.
  for (int k = 0; k < count; ++k) taken += TakeFromStore(store, *demands[k]);
  return taken;
}

GlacierWeights GlacierWeightsOf(double fraction) {
  const double v = std::clamp(fraction, 0.0, 1.0);
  return {v, 1.0 - v};
}

double RootZoneDemand(double etp, double filling) {
  return filling < kUnlimitedFilling ? etp * filling / kUnlimitedFilling : etp;
}

SoilWithdrawal WithdrawFromSoil(double filling, double capacity, double demand) {
  if (capacity <= 0.0) return {0.0, filling};
  // Filling 0.1, capacity 50 and demand 8 give -0.06; the amount becomes 8 - 3 = 5, exactly the
  // water held.
  const double left = filling - demand / capacity;
  // A storage that cannot give the whole demand gives what it held.
  if (left < 0.0) return {demand + left * capacity, 0.0};
  return {demand, left};
}

PondWithdrawal WithdrawFromPond(double pond, double demand) {
  if (demand >= pond) return {pond, demand - pond, 0.0};
  return {demand, 0.0, pond - demand};
}

}  // namespace torva::evapo

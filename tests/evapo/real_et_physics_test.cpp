// The cell formulas of the real evapotranspiration: demands met from a
// store in their order, the root-zone reduction, the withdrawal from the
// soil and from a pond, the glacier weights; every case keeps its water.
#include "evapo/real_et_physics.h"

#include <gtest/gtest.h>

#include <vector>

namespace torva::evapo {
namespace {

TEST(RealEtPhysics, DemandsAreMetFromTheStoreInTheirOrder) {
  struct Case {
    double store;
    std::vector<double> demands;
    double taken;
    double store_after;
    std::vector<double> demands_after;
  };
  const Case cases[] = {
      // One layer and the soil: the layer first, the soil gets the rest.
      {3.0, {2.0, 2.0}, 3.0, 0.0, {0.0, 1.0}},
      // No snow: nothing changes.
      {0.0, {2.0, 2.0}, 0.0, 0.0, {2.0, 2.0}},
      // Enough snow for every demand.
      {10.0, {2.0, 1.5, 1.0}, 4.5, 5.5, {0.0, 0.0, 0.0}},
      // The store runs out in the second of three layers.
      {2.5, {2.0, 1.5, 1.0}, 2.5, 0.0, {0.0, 1.0, 1.0}},
      // A demand of 0 or less takes nothing and the store does not grow.
      {1.0, {-0.5, 0.0, 0.4}, 0.4, 0.6, {-0.5, 0.0, 0.0}},
      // A demand equal to the store empties it.
      {1.0, {1.0, 1.0}, 1.0, 0.0, {0.0, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store);
    double store = c.store;
    std::vector<double> demands = c.demands;
    std::vector<double*> pointers;
    for (double& d : demands) pointers.push_back(&d);
    const double taken = SnowEvaporationOf(store, pointers.data(), int(pointers.size()));
    EXPECT_DOUBLE_EQ(taken, c.taken);
    EXPECT_DOUBLE_EQ(store, c.store_after);
    for (std::size_t k = 0; k < demands.size(); ++k)
      EXPECT_DOUBLE_EQ(demands[k], c.demands_after[k]) << k;
    // What the store lost is what was taken.
    EXPECT_DOUBLE_EQ(c.store - store, taken);
  }
}

TEST(RealEtPhysics, RootZoneAndSoilWithdrawal) {
  struct Case {
    double etp, filling, capacity;
    double amount, filling_after;
  };
  const Case cases[] = {
      // r = 0.3 < 0.6: demand 2 * 0.3 / 0.6 = 1.0; W_s = 0.3 - 1/100.
      {2.0, 0.3, 100.0, 1.0, 0.29},
      // r = 0.8: the whole ETP.
      {2.0, 0.8, 100.0, 2.0, 0.78},
      // W_s = 0.001 holds 0.1 mm: ETP 300 reduced by r/0.6 is a demand of
      // 0.5, of which the storage gives 0.1.
      {0.5 * 0.6 / 0.001, 0.001, 100.0, 0.1, 0.0},
      // No capacity: nothing is taken and the filling stays.
      {2.0, 0.4, 0.0, 0.0, 0.4},
      {2.0, 0.4, -5.0, 0.0, 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.etp);
    const double relative = c.capacity > 0.0 ? c.filling : 1.0;
    const SoilWithdrawal s =
        WithdrawFromSoil(c.filling, c.capacity, RootZoneDemand(c.etp, relative));
    EXPECT_NEAR(s.amount, c.amount, 1e-12);
    EXPECT_NEAR(s.filling, c.filling_after, 1e-12);
    // The storage lost what it gave.
    if (c.capacity > 0.0) {
      EXPECT_NEAR((c.filling - s.filling) * c.capacity, s.amount, 1e-12);
    }
  }
  // The demand of 0.5 on W_s = 0.001 of 100 mm without the root-zone factor.
  const SoilWithdrawal s = WithdrawFromSoil(0.001, 100.0, 0.5);
  EXPECT_NEAR(s.amount, 0.1, 1e-12);
  EXPECT_EQ(s.filling, 0.0);
}

TEST(RealEtPhysics, PondAndGlacierWeights) {
  struct PondCase {
    double pond, demand, amount, left, pond_after;
  };
  for (const PondCase& c : {PondCase{5.0, 2.0, 2.0, 0.0, 3.0}, PondCase{1.5, 2.0, 1.5, 0.5, 0.0},
                            PondCase{2.0, 2.0, 2.0, 0.0, 0.0}}) {
    const PondWithdrawal p = WithdrawFromPond(c.pond, c.demand);
    EXPECT_DOUBLE_EQ(p.amount, c.amount);
    EXPECT_DOUBLE_EQ(p.demand, c.left);
    EXPECT_DOUBLE_EQ(p.pond, c.pond_after);
    EXPECT_DOUBLE_EQ(p.amount + p.pond, c.pond);
  }
  struct WeightCase {
    double g, v, w;
  };
  for (const WeightCase& c : {WeightCase{0.25, 0.25, 0.75}, WeightCase{1.5, 1.0, 0.0},
                              WeightCase{-9999.0, 0.0, 1.0}, WeightCase{0.0, 0.0, 1.0}}) {
    const GlacierWeights g = GlacierWeightsOf(c.g);
    EXPECT_DOUBLE_EQ(g.glacier, c.v) << c.g;
    EXPECT_DOUBLE_EQ(g.rest, c.w) << c.g;
  }
}

}  // namespace
}  // namespace torva::evapo

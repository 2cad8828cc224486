// One layer at one cell: the capacity, the cover, the spill of a full
// storage and the evaporation against the demand.
#include "evapo/interception_physics.h"

#include <gtest/gtest.h>

namespace torva {
namespace {

using interception::LayerResult;

TEST(InterceptionPhysics, CapacityFromTheLanduseOrTheThickness) {
  EXPECT_EQ(interception::Capacity(0.5, 4.0, 0.2), 2.0);
  // A negative land-use value counts as none given, so the thickness takes its place: 0.2 * 4 =
  // 0.8. Zero is a value of its own and gives no capacity.
  EXPECT_EQ(interception::Capacity(-1.0, 4.0, 0.2), 0.8);
  EXPECT_EQ(interception::Capacity(0.0, 4.0, 0.2), 0.0);
}

TEST(InterceptionPhysics, LayerCases) {
  struct Case {
    const char* what;
    double storage, input, cover, capacity, demand;
    double throughfall, s, e, overflow;
  };
  // In "spills", 0.5 of the input misses the cover and 1.5 joins the 1.5 stored; the 1 above the
  // capacity of 2 joins the throughfall, and only then does the demand take 0.1, leaving 1.9. A
  // capacity of 0 or less empties the storage before anything evaporates.
  const Case cases[] = {
      {"empty, dry", 0, 0, 0.8, 2, 1, 0, 0, 0, 0},
      {"no cover", 1, 3, 0, 2, 0.4, 3, 0.6, 0.4, 0},
      {"fills without spilling", 0.5, 1, 0.5, 2, 0, 0.5, 1, 0, 0},
      {"spills", 1.5, 2, 0.75, 2, 0.1, 0.5 + 1, 1.9, 0.1, 1},
      {"capacity 0", 2, 1, 0.5, 0, 3, 3, 0, 0, 2.5},
      {"evaporates all", 0.3, 0, 1, 2, 1, 0, 0, 0.3, 0},
      {"negative demand", 1, 0, 1, 2, -0.5, 0, 1, 0, 0},
      {"negative capacity", 0.2, 1, 1, -1, 0, 1.2, 0, 0, 1.2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const LayerResult r =
        interception::InterceptLayer(k.storage, k.input, k.cover, k.capacity, k.demand);
    EXPECT_DOUBLE_EQ(r.throughfall, k.throughfall);
    EXPECT_DOUBLE_EQ(r.storage, k.s);
    EXPECT_DOUBLE_EQ(r.evaporation, k.e);
    EXPECT_DOUBLE_EQ(r.overflow, k.overflow);
    // Water balance of the step; the overflow is already part of the throughfall and must not be
    // added again.
    EXPECT_NEAR(k.input, r.throughfall + r.storage - k.storage + r.evaporation, 1e-15);
  }
  // Without a layer the old storage leaves with the input: 0.7 + 2.0 = 2.7.
  const LayerResult bare = interception::BareLayer(0.7, 2.0);
  EXPECT_DOUBLE_EQ(bare.throughfall, 2.7);
  EXPECT_EQ(bare.storage, 0.0);
  EXPECT_EQ(bare.evaporation, 0.0);
}

}  // namespace
}  // namespace torva

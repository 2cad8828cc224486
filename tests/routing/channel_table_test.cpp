/*
 * Checks the discharge table of a channel from its parameters to its use. The formatted text is
 * compared whole with reference texts; the other tests take single relations: the velocity
 * iteration, the rows, the lookup by flow in mm, the area factor and the mark for a channel
 * without velocity. Rows count from 1.
 */
#include "routing/channel_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace torva {
namespace {

// Expected texts evaluated independently by reference/wq_table.py.
#include "reference/wq_table_expected.inc"

struct TableCase {
  const char* name;
  ChannelParams params;
  double dt;
  int sub_intervals;
  double area_factor;
  const char* expected;
  double sub_channels;
};

TEST(ChannelTable, FileTextEqualsAnIndependentEvaluation) {
  const TableCase cases[] = {
      {"no spill",
       {2, 4, 20, 40, 5, 30, 20, 0.001, 5000, 50, 1, 1000, 10},
       60,
       4,
       1.0,
       kNoSpill,
       15},
      {"spill", {2, 4, 5, 40, 0.5, 30, 15, 0.002, 8000, 200, 5, 2000, 8}, 60, 4, 2.0, kSpill, 4},
      {"defaults", {0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 1, 100, 5}, 1440, 1, 1.0, kDefaults, 1},
      {"many sub-channels",
       {1, 1, 10, 30, 1, 25, 15, 0.0005, 60000, 100, 0.5, 500, 12},
       60,
       2,
       1.0,
       kManySubChannels,
       168},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ChannelTable table =
        BuildChannelTable(c.params, c.dt, c.sub_intervals, c.area_factor, true);
    // The heading must come out unchanged in front of the table text.
    EXPECT_EQ(FormatWQTable(table, "heading\n"), std::string("heading\n") + c.expected);
    EXPECT_EQ(table.sub_channels, c.sub_channels);
  }
}

TEST(ChannelTable, ManningVelocityIsAFixedPointOfTheSection) {
  double depth = 0.0, radius = 0.0;
  // Depth and radius are results too, handed back through the reference arguments.
  const double v =
      IterateManningVelocity(10.0, {5.0, 30.0, std::sqrt(0.001)}, depth, radius, 1.0, {1e-12, 200});
  // Continuity and Manning-Strickler hold for the returned values.
  EXPECT_NEAR(depth * 5.0 * v, 10.0, 1e-9);
  // Hydraulic radius of a rectangular section 5 wide: flow area over the wetted bed and two banks.
  EXPECT_NEAR(radius, depth * 5.0 / (2.0 * depth + 5.0), 1e-12);
  // The exponent has to be 0.66667 as written; 2/3 would shift v by about 3e-7, far beyond the
  // tolerance.
  EXPECT_NEAR(v, 30.0 * std::pow(radius, 0.66667) * std::sqrt(0.001), 1e-10);
}

TEST(ChannelTable, RowsWithoutSpillHaveNoFloodPlainFlow) {
  const ChannelTable t =
      BuildChannelTable({2, 4, 20, 40, 5, 30, 20, 0.001, 5000, 50, 1, 1000, 10}, 60, 4, 1.0, true);
  // Ten logarithmic steps from 1 to 1000 need eleven rows, both ends included.
  ASSERT_EQ(t.rows(), 11);
  EXPECT_NEAR(t.q[1], 1.0, 1e-12);
  EXPECT_NEAR(t.q[11], 1000.0, 1e-12);
  for (int i = 1; i <= t.rows(); ++i) {
    EXPECT_EQ(t.share_flood[std::size_t(i)], 0.0);
    EXPECT_EQ(t.v_flood[std::size_t(i)], 0.0);
    // Travel time in hours: 5000 m of channel over the velocity in m/s.
    EXPECT_NEAR(t.t[std::size_t(i)], 5000.0 / t.v[std::size_t(i)] / 3600.0, 1e-12);
  }
  EXPECT_NEAR(t.c_main, std::exp(-0.5), 1e-15);
  EXPECT_NEAR(t.c_flood, std::exp(-0.25), 1e-15);
}

TEST(ChannelTable, LookupFindsTheRowJustBelow) {
  // q 1 .. 1000 l/s/km2 in 10 log steps, dt = 60 min.
  const ChannelTable t =
      BuildChannelTable({2, 4, 20, 40, 5, 30, 20, 0.001, 5000, 50, 1, 1000, 10}, 60, 4, 1.0, true);
  // One l/s/km2 over 60 min is 3600 l per km2, or 0.0036 mm.
  const double to_mm = 60.0 / 16666.668;  // l/s/km2 -> mm per step
  const double step = std::log(1000.0) / 10.0;
  struct Case {
    double x_mm;
    int row;
  };
  // Neighbouring rows differ by a factor of about 1.995. The inputs at 0.999 and 1.001 of row 2
  // keep clear of rounding at the boundary; 4.5 steps lie between rows 5 and 6 and give 5. Flows
  // outside the table take the first or last row.
  const Case cases[] = {
      {0.0, 1},
      {1.0 * to_mm, 1},
      {std::exp(step) * 0.999 * to_mm, 1},
      {std::exp(step) * 1.001 * to_mm, 2},
      {std::exp(4.5 * step) * to_mm, 5},
      {1000.0 * 1.01 * to_mm, 11},
      {1e6 * to_mm, 11},
  };
  for (const Case& c : cases) EXPECT_EQ(WQTableIndex(t, c.x_mm), c.row) << c.x_mm;

  // Equal limits of 50 make the log step 0, so a lookup that divided by it would fail; row 1
  // serves every flow tried.
  const ChannelTable flat =
      BuildChannelTable({1, 1, 5, 5, 1, 30, 30, 0.001, 1000, 10, 50, 50, 4}, 60, 2, 1.0, true);
  EXPECT_EQ(flat.log_step, 0.0);
  for (double x : {0.0, 0.1, 10.0}) EXPECT_EQ(WQTableIndex(flat, x), 1);
}

TEST(ChannelTable, AreaFactorDividesTheDischargeOfTributaryChannels) {
  const ChannelParams p{2, 4, 20, 40, 5, 30, 20, 0.001, 5000, 50, 1, 1000, 10};
  const ChannelTable with = BuildChannelTable(p, 60, 4, 2.0, true);
  const ChannelTable without = BuildChannelTable(p, 60, 4, 2.0, false);
  // 1000 l/s/km2 from 50 km2 is 50 m3/s, and the factor 2 halves it only when the last argument is
  // true.
  EXPECT_NEAR(with.Q[11], 25.0, 1e-12);
  EXPECT_NEAR(without.Q[11], 50.0, 1e-12);
}

}  // namespace
}  // namespace torva

namespace torva {
namespace {

TEST(ChannelTable, AChannelWithoutVelocityIsMarkedStalled) {
  // All values at their defaults: 1e-6 km2 of catchment gives so little
  // discharge that the flood-plain exchange empties the main channel and
  // the velocity drops to 0.
  const ChannelTable t =
      BuildChannelTable({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 100, 5}, 1440, 1, 1.0, true);
  // 0 stands for no stalled row, as the sound channel below shows.
  EXPECT_GT(t.stalled_row, 0);
  EXPECT_EQ(t.sub_channels, 1.0);
  // The slope was given as 0, yet the text shows the default put in its place.
  EXPECT_NE(FormatWQTable(t, "").find("slope angle            [1/1]      :  0.0010\n"),
            std::string::npos);
  const ChannelTable ok =
      BuildChannelTable({2, 4, 20, 40, 5, 30, 20, 0.001, 5000, 50, 1, 1000, 10}, 60, 4, 1.0, true);
  EXPECT_EQ(ok.stalled_row, 0);
}

}  // namespace
}  // namespace torva

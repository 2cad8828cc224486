/*
 * Checks how channel inflow is prepared: a discharge record in m3/s becomes millimetres over an
 * area per time step, and several tributaries become one flow with its concentrations.
 */
#include "routing/channel_inflow.h"

#include <gtest/gtest.h>

#include <vector>

namespace torva {
namespace {

TEST(ChannelInflow, RecordsBecomeMillimetresOverTheChannelArea) {
  struct Case {
    double q, area, dt, mm;
  };
  // Both -9999 and -9998 give 0 while -9997 is converted like a real discharge, so the cutoff lies
  // between the last two.
  const Case cases[] = {
      {2.0, 12.0, 1440.0, 14.4},  // 172800 m3 over 12 km2
      {-9999.0, 12.0, 1440.0, 0.0},
      {-9998.0, 5.0, 60.0, 0.0},
      {-9997.0, 5.0, 60.0, -9997.0 * 3600.0 / 5e6 * 1e3},
      {1.0, 3.6, 60.0, 1.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(InflowRecordMm(c.q, c.area, c.dt), c.mm, 1e-9) << c.q;
}

TEST(ChannelInflow, TributariesMixByAreaAndConcentrationsByFlow) {
  const std::vector<double> c1 = {2.0, 10.0}, c2 = {4.0, 0.0}, c3 = {8.0, 1.0};
  // Weights 0.5, 1, 0.25; flows 2, 1, 0 mm.
  const std::vector<MixSource> sources = {{0.5, 2.0, c1}, {1.0, 1.0, c2}, {0.25, 0.0, c3}};
  // The third source is dry: its weight still enters the divisor 1.75, but its concentrations add
  // nothing.
  const MixResult r = MixTributaries(sources, 2);
  EXPECT_DOUBLE_EQ(r.weight_sum, 1.75);
  EXPECT_NEAR(r.flow, 2.0 / 1.75, 1e-15);  // P = 0.5*2 + 1*1 = 2
  EXPECT_NEAR(r.concentrations[0], (1.0 * 2.0 + 1.0 * 4.0) / 2.0, 1e-15);
  EXPECT_NEAR(r.concentrations[1], (1.0 * 10.0) / 2.0, 1e-15);

  const std::vector<MixSource> dry = {{0.5, 0.0, c1}, {1.0, 0.0, c2}};
  // With P = 0 a plain division would give NaN; exact zeros are required.
  const MixResult d = MixTributaries(dry, 2);
  EXPECT_EQ(d.flow, 0.0);
  EXPECT_EQ(d.concentrations[0], 0.0);
  EXPECT_EQ(d.concentrations[1], 0.0);
}

}  // namespace
}  // namespace torva

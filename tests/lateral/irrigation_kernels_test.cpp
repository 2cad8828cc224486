// The per-cell amounts of irrigation and the split of the zones' demand on
// reservoirs and rivers, against values worked out by hand.
#include "lateral/irrigation_kernels.h"

#include <gtest/gtest.h>

#include "app/base/channel_records.h"
#include "tables/irrigation_table.h"

namespace torva::irrigation {
namespace {

IrrigationEntry Schedule(int month, int day, double mm_per_day) {
  IrrigationEntry e;
  e.method = kIrrigationByEvents;
  e.origin = 2;
  e.tabcnt = 1;
  e.eventMonths = {0, month};
  e.eventDays = {0, day};
  e.eventAmounts = {0.0, mm_per_day};
  return e;
}

IrrigationEntry ByMethod(int method, double min_ratio = 0.0) {
  IrrigationEntry e;
  e.method = method;
  e.origin = 1;
  e.minEtrEtpRatio = min_ratio;
  return e;
}

ModelDate On(int day, int month) { return ModelDate{.day = day, .month = month}; }

SoilState Soil(double sb, double etr2etp = 1.0) {
  SoilState s;
  s.sb = sb;
  s.sb_low = 0.4;
  s.sb_high = 0.8;
  s.etr2etp = etr2etp;
  s.root_depth = 0.5;
  return s;
}

TEST(IrrigationAmount, ScheduleOf24MmOnFirstMayGivesOneMmEveryHourOfThatDayOnly) {
  const IrrigationEntry e = Schedule(5, 1, 24.0);
  for (int hour = 0; hour < 24; ++hour)
    EXPECT_DOUBLE_EQ(MethodAmount(e, Soil(0.5), On(1, 5), 60.0, 0.0), 1.0) << hour;
  EXPECT_EQ(MethodAmount(e, Soil(0.5), On(2, 5), 60.0, 1.0), 0.0);
  EXPECT_EQ(MethodAmount(e, Soil(0.5), On(1, 6), 60.0, 1.0), 0.0);
  EXPECT_DOUBLE_EQ(MethodAmount(e, Soil(0.5), On(1, 5), 1440.0, 0.0), 24.0);
}

TEST(IrrigationAmount, SoilMoistureRefillIsHeldHourlyUntilTheUpperThreshold) {
  const IrrigationEntry e = ByMethod(kIrrigationBySuction);
  // (0.8 - 0.3) * 0.5 m * 1000 * 60 / 1440
  const double refill = 0.5 * 0.5 * 1000.0 / 24.0;
  double amount = MethodAmount(e, Soil(0.3), On(1, 5), 60.0, 0.0);
  EXPECT_DOUBLE_EQ(amount, refill);
  // Wetter than SBLOW but below SBHIGH: the same volume again.
  for (const double sb : {0.35, 0.5, 0.79}) {
    amount = MethodAmount(e, Soil(sb), On(1, 5), 60.0, amount);
    EXPECT_DOUBLE_EQ(amount, refill) << sb;
  }
  EXPECT_EQ(MethodAmount(e, Soil(0.8), On(1, 5), 60.0, amount), 0.0);
  // Below SBLOW again with a refill running: it is kept, not recomputed.
  EXPECT_DOUBLE_EQ(MethodAmount(e, Soil(0.1), On(1, 5), 60.0, refill), refill);
}

TEST(IrrigationAmount, SoilMoistureRefillOfADailyStepLastsOneStep) {
  const IrrigationEntry e = ByMethod(kIrrigationBySuction);
  const double amount = MethodAmount(e, Soil(0.3), On(1, 5), 1440.0, 0.0);
  EXPECT_DOUBLE_EQ(amount, 0.5 * 0.5 * 1000.0);
  EXPECT_EQ(MethodAmount(e, Soil(0.5), On(2, 5), 1440.0, amount), 0.0);
}

TEST(IrrigationAmount, EvapotranspirationRatioStartsTheRefillBelowTheEntrysMinimum) {
  const IrrigationEntry e = ByMethod(kIrrigationByEtRatio, 0.6);
  const double refill = (0.8 - 0.5) * 0.5 * 1000.0 / 24.0;
  EXPECT_DOUBLE_EQ(MethodAmount(e, Soil(0.5, 0.5), On(1, 5), 60.0, 0.0), refill);
  // A running refill is held, whatever the ratio, until SB reaches SBHIGH.
  EXPECT_DOUBLE_EQ(MethodAmount(e, Soil(0.6, 0.5), On(1, 5), 60.0, 3.0), 3.0);
  EXPECT_DOUBLE_EQ(MethodAmount(e, Soil(0.6, 0.9), On(1, 5), 60.0, 3.0), 3.0);
  EXPECT_EQ(MethodAmount(e, Soil(0.85, 0.9), On(1, 5), 60.0, 3.0), 0.0);
  EXPECT_EQ(MethodAmount(e, Soil(0.6, 0.9), On(1, 5), 1440.0, 3.0), 0.0);
  EXPECT_EQ(MethodAmount(e, Soil(0.6, 0.9), On(1, 5), 60.0, 0.0), 0.0);
}

TEST(IrrigationAmount, UnknownMethodKeepsTheAmountAndGroundwaterIsCappedByMaxPumping) {
  EXPECT_EQ(MethodAmount(ByMethod(7), Soil(0.1), On(1, 5), 60.0, 2.5), 2.5);
  EXPECT_EQ(OriginLimited(1, 2.5, 0.0), 0.0);
  EXPECT_EQ(OriginLimited(1, 2.5, 1.0), 1.0);
  EXPECT_EQ(OriginLimited(1, 0.5, 1.0), 0.5);
  EXPECT_EQ(OriginLimited(2, 2.5, 0.0), 2.5);
}

// Zones 1 and 2 flow into zone 3: A = 10 km2, shares 0.2, 0.3, 0.5, hourly.
struct TwoTributaries {
  TwoTributaries() {
    b.demand = {0.0, 2.0, 1.0, 0.5};
    b.value_sum = {0.0, 1.0, 1.0, 1.0};
    b.reservoir = {0.0, 0.0, 0.0, 0.0};
    b.river = {0.0, 1.5, 3.0, 4.0};
    b.share = {10.0, 0.2, 0.3, 0.5};
    b.target = {0, 3, 3, 0};
    channels.records.resize(4);
    for (int z = 1; z <= 3; ++z) {
      SubbasinChannelRecord& r = channels.records[std::size_t(z)];
      r.element = z;
      r.area = 10.0 * b.share[std::size_t(z)];
      r.flowm3s = 5.0;
      r.flow_mm[0] = 60.0 * 0.06 * 5.0 / r.area;
    }
  }
  ZoneBudget b;
  SubbasinChannelTable channels;
};

TEST(IrrigationZones, WaterTakenByEachZoneIsMissingInEveryChannelOnItsWayDown) {
  TwoTributaries t;
  const ZoneSplit split = SplitZoneDemand(t.b, 60.0, &t.channels);
  // Taken: zone 1 min(1.5, 2) = 1.5 mm; zone 2 min(3, 1) = 1 mm; zone 3
  // min(4 - 0.2 * 1.5 / 0.5 - 0.3 * 1 / 0.5, 0.5) = 0.5 mm; as mm * km2
  // (1000 m3): 1.5 * 2 = 3, 1 * 3 = 3 and 0.5 * 5 = 2.5.
  const double taken[4] = {0.0, 3.0, 3.0, 3.0 + 3.0 + 2.5};
  for (int z = 1; z <= 3; ++z) {
    const SubbasinChannelRecord& r = t.channels.records[std::size_t(z)];
    // The lowering of the discharge over the hour [1000 m3].
    EXPECT_NEAR((5.0 - r.flowm3s) * 3600.0 / 1000.0, taken[z], 1e-12) << z;
    EXPECT_NEAR(r.flow_mm[0], 3.6 * r.flowm3s / r.area, 1e-12) << z;
  }
  // Zone 3 has 4 - 0.6 - 0.6 = 2.8 mm left, more than its 0.5; zone 1
  // gets 1.5 of the 2 mm it asked for.
  EXPECT_DOUBLE_EQ(t.b.river[1], 0.75);
  EXPECT_EQ(t.b.river[2], 1.0);
  EXPECT_EQ(t.b.river[3], 1.0);
  EXPECT_TRUE(split.short_step);
  for (int z = 1; z <= 3; ++z) EXPECT_EQ(split.reservoir_part[std::size_t(z)], 0.0);
}

TEST(IrrigationZones, WithoutChannelTableOnlyTheRiverWaterDownTheChainIsLowered) {
  TwoTributaries t;
  t.b.river = {0.0, 1.5, 3.0, 1.0};
  SplitZoneDemand(t.b, 60.0, nullptr);
  // Zone 3 keeps max(0, 1 - 0.6 - 0.6) = 0 of its river water.
  EXPECT_EQ(t.b.river[3], 0.0);
}

TEST(IrrigationZones, AChannelCannotGiveMoreThanItCarries) {
  TwoTributaries t;
  t.channels.records[3].flowm3s = 1.0;
  SplitZoneDemand(t.b, 60.0, &t.channels);
  EXPECT_EQ(t.channels.records[3].flowm3s, 0.0);
  EXPECT_EQ(t.channels.records[3].flow_mm[0], 0.0);
}

TEST(IrrigationZones, ReservoirsGiveFirstAndAStepWithinTheirSupplyIsNotShort) {
  TwoTributaries t;
  t.b.reservoir = {0.0, 5.0, 0.4, 1.0};
  t.b.demand = {0.0, 2.0, 0.4, 0.5};
  const ZoneSplit split = SplitZoneDemand(t.b, 60.0, &t.channels);
  EXPECT_EQ(split.reservoir_part[1], 2.0);
  EXPECT_EQ(split.reservoir_part[2], 0.4);
  EXPECT_EQ(split.reservoir_part[3], 0.5);
  EXPECT_FALSE(split.short_step);
  // Nothing is asked of the rivers: the channels keep their water.
  for (int z = 1; z <= 3; ++z) EXPECT_EQ(t.channels.records[std::size_t(z)].flowm3s, 5.0);
  for (int z = 1; z <= 3; ++z) EXPECT_EQ(t.b.river[std::size_t(z)], 1.0);
}

TEST(IrrigationZones, ShortStepAmountFollowsRiverFractionAndReservoirShare) {
  struct Case {
    double p, f, w, r, expected;
  };
  // f (1 - s) P + x s P with s = w / (w + f), x = min(1, R / w).
  const Case cases[] = {
      {2.0, 0.5, 0.0, 0.0, 1.0},   // no reservoir: f P
      {2.0, 1.0, 3.0, 1.5, 1.25},  // s = 0.75, x = 0.5: 0.25 P + 0.375 P
      {2.0, 0.0, 2.0, 4.0, 2.0},   // s = 1, x = 1
      {2.0, 0.0, 0.0, 0.0, 0.0},   // nothing on offer
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(ShortStepAmount(c.p, c.f, c.w, c.r), c.expected) << c.f << " " << c.w;
}

}  // namespace
}  // namespace torva::irrigation

// The arithmetic of the runoff concentration: flow-time zones of travel
// times, the queue shift, the warm start of the weights and the linear
// storage.
#include "unsatzon/runoff_concentration.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace torva {
namespace {

TEST(FlowTimeZone, TravelTimesInSecondsBecomeWholeStepsFromOne) {
  struct Case {
    double seconds;
    double step_minutes;
    int zone;
  };
  const Case cases[] = {{0.0, 60.0, 1},       {1.0, 60.0, 1},       {3600.0, 60.0, 1},
                        {3601.0, 60.0, 2},    {7200.0, 60.0, 2},    {7201.0, 60.0, 3},
                        {86400.0, 1440.0, 1}, {86401.0, 1440.0, 2}, {-1.0, 60.0, -1},
                        {-9999.0, 60.0, -1},  {NAN, 60.0, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(FlowTimeZone(c.seconds, c.step_minutes), c.zone)
        << c.seconds << " s at " << c.step_minutes << " min";
}

std::vector<FlowTimeRecord> Queue(const std::vector<double>& weights) {
  std::vector<FlowTimeRecord> q(weights.size());
  for (std::size_t k = 0; k < weights.size(); ++k)
    q[k] = {weights[k], 10.0 * weights[k], double(k), 0.1 * double(k), 2.0 * weights[k]};
  return q;
}

TEST(FlowTimeQueue, TheShiftMovesEveryRecordOneZoneOnAndEmptiesTheLast) {
  std::vector<FlowTimeRecord> q = Queue({7.0, 1.0, 2.0, 3.0});
  ShiftQueue(q);
  // Record 0 and the zone numbers and shares stay.
  EXPECT_EQ(q[0], (FlowTimeRecord{7.0, 70.0, 0.0, 0.0, 14.0}));
  EXPECT_EQ(q[1], (FlowTimeRecord{2.0, 20.0, 1.0, 0.1, 4.0}));
  EXPECT_EQ(q[2], (FlowTimeRecord{3.0, 30.0, 2.0, 0.2, 6.0}));
  EXPECT_EQ(q[3], (FlowTimeRecord{0.0, 0.0, 3.0, 0.30000000000000004, 0.0}));

  // One zone: the shift only empties record 1.
  std::vector<FlowTimeRecord> one = Queue({0.0, 5.0});
  ShiftQueue(one);
  EXPECT_EQ(one[1], (FlowTimeRecord{0.0, 0.0, 1.0, 0.1, 0.0}));
}

TEST(FlowTimeQueue, TheWarmStartGivesRecordKTheWeightsOfZonesKToN) {
  std::vector<FlowTimeRecord> q = Queue({0.0, 1.0, 2.0, 4.0});
  WarmStartWeights(q, 2.0);
  EXPECT_EQ(q[1][kQueueCells], 14.0);
  EXPECT_EQ(q[2][kQueueCells], 12.0);
  EXPECT_EQ(q[3][kQueueCells], 8.0);
  EXPECT_EQ(q[1][kQueueWeights], 28.0);
  EXPECT_EQ(q[3][kQueueWeights], 16.0);
  // The runoff sums are not warm-started.
  EXPECT_EQ(q[1][kQueueRunoff], 10.0);

  // After N - 1 shifts with the sub-steps adding each zone's weights (K
  // times) record 1 again holds the whole subbasin's weight.
  std::vector<FlowTimeRecord> w = Queue({0.0, 1.0, 2.0, 4.0});
  WarmStartWeights(w, 2.0);
  for (int step = 1; step <= 5; ++step) {
    ShiftQueue(w);
    for (std::size_t k = 1; k < w.size(); ++k)
      w[k][kQueueWeights] += 2.0 * 2.0 * double(1 << (k - 1));
    EXPECT_EQ(w[1][kQueueWeights], 2.0 * 2.0 * 7.0) << step;
    w[1][kQueueWeights] = 0.0;  // consumed
  }
}

TEST(LinearStorage, APulseLeavesWithOneMinusFThenRecedesByF) {
  const double f = StorageFactor(60.0, 60.0, false);
  EXPECT_DOUBLE_EQ(f, std::exp(-1.0));
  const double pulse = 10.0;
  double q = StorageOutflow(0.0, pulse, f);
  EXPECT_NEAR(q, 0.632 * pulse, 0.001 * pulse);
  for (int step = 1; step <= 4; ++step) {
    const double next = StorageOutflow(q, 0.0, f);
    EXPECT_NEAR(next / q, 0.368, 0.0005);
    q = next;
  }
  // Bypassed (surface routing) or without storage: the outflow is the inflow.
  EXPECT_EQ(StorageFactor(60.0, 60.0, true), 0.0);
  EXPECT_EQ(StorageFactor(60.0, 0.0, false), 0.0);
  EXPECT_EQ(StorageOutflow(5.0, 3.0, 0.0), 3.0);
}

// A subbasin of three flow-time zones (weights 1, 2 and 1) whose cells form
// runoff in two steps only: what entered, what left through the storage
// and what the store holds after each step add up, and in the end all has
// left.
TEST(RunoffConcentrationStore, EnteredWaterIsStoredOrHasLeft) {
  const double f = StorageFactor(60.0, 120.0, false);
  const std::array<double, 4> zone_weights = {0.0, 1.0, 2.0, 1.0};
  std::vector<FlowTimeRecord> queue(4, FlowTimeRecord{});
  // Warm start: every record ends with the whole subbasin's weight.
  for (std::size_t k = 1; k < 4; ++k) queue[k][kQueueWeights] = zone_weights[k];
  WarmStartWeights(queue, 1.0);
  double outflow = 0.0, entered = 0.0, left = 0.0;
  for (int step = 1; step <= 40; ++step) {
    ShiftQueue(queue);
    const double runoff = step <= 2 ? 3.0 * step : 0.0;  // [mm] on every cell
    for (std::size_t k = 1; k < 4; ++k) {
      queue[k][kQueueRunoff] += runoff * zone_weights[k];
      queue[k][kQueueWeights] += zone_weights[k];
    }
    entered += runoff;
    EXPECT_DOUBLE_EQ(queue[1][kQueueWeights], 4.0) << step;
    outflow = StorageOutflow(outflow, RecordMean(queue[1]), f);
    left += outflow;
    EXPECT_NEAR(RunoffConcentrationStore(queue, outflow, f) + left, entered, 1e-12) << step;
    queue[1] = {0.0, 0.0, 1.0, 0.25, 0.0};  // consumed
  }
  EXPECT_NEAR(RunoffConcentrationStore(queue, outflow, f), 0.0, 1e-4);
  // Bypassed: only the queue holds water.
  queue[2][kQueueRunoff] = 8.0;
  queue[1][kQueueWeights] = 4.0;
  EXPECT_EQ(RunoffConcentrationStore(queue, 5.0, 0.0), 2.0);
}

TEST(FlowTimeQueue, TheMeanOfARecordIsRunoffOverWeights) {
  EXPECT_EQ(RecordMean({1.0, 6.0, 1.0, 0.5, 3.0}), 2.0);
  EXPECT_EQ(RecordMean({1.0, 6.0, 1.0, 0.5, 0.0}), 0.0);
}

}  // namespace
}  // namespace torva

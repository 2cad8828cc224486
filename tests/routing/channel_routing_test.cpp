#include "routing/channel_routing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace torva {
namespace {

// A table of one row: delay `delta` sub-intervals, no flood plain, storage
// constant k [h].
ChannelTable OneRowTable(int k_sub, int delta, double k_hours, double dt) {
  ChannelTable t;
  t.c_main = std::exp(-1.0 / k_hours);
  t.c_flood = std::exp(-1.0 / 0.01);
  t.q_min = t.q_max = 10.0;
  t.intervals = 1.0;
  t.log_step = 0.0;
  t.dt = dt;
  t.sub_intervals = k_sub;
  t.q.assign(3, 10.0);
  t.share_flood.assign(3, 0.0);
  t.delta.assign(3, delta);
  t.sub_channels = 1.0;
  t.max_delta = delta;
  return t;
}

struct Reach {
  ChannelTable table;
  ChannelStorages storages;
  std::vector<std::vector<double>> lines;

  Reach(int k_sub, int delta, double k_hours, double base, int tracers = 1)
      : table(OneRowTable(k_sub, delta, k_hours, 60.0)),
        storages(InitChannelStorages(table, base)),
        lines(std::size_t(tracers),
              std::vector<double>(std::size_t(DelayLineLength(table) + 1), base)) {}

  // Routes one step of inflow per sub-interval; returns the outflow 1..K.
  std::vector<double> Step(const std::vector<double>& inflow) {
    std::vector<std::vector<double>> in(lines.size(), std::vector<double>(inflow.size() + 1));
    for (std::size_t j = 0; j < inflow.size(); ++j) in[0][j + 1] = inflow[j];
    for (std::size_t t = 1; t < lines.size(); ++t)
      for (std::size_t j = 1; j <= inflow.size(); ++j) in[t][j] = 0.5;
    const std::vector<double> no_decay(lines.size(), 0.0);
    RouteChannel(table, storages, lines, in, no_decay);
    for (std::size_t t = 1; t < lines.size(); ++t)
      for (std::size_t j = 1; j <= inflow.size(); ++j) EXPECT_EQ(in[t][j], 0.5);
    return {in[0].begin() + 1, in[0].end()};
  }
};

TEST(ChannelRouting, PulseOnABaseFollowsTheDelayedLinearStorage) {
  struct Case {
    int k_sub;
    int delta;
    double k_hours;
  };
  const Case cases[] = {{1, 0, 3.0}, {1, 2, 3.0}, {4, 0, 2.5}, {4, 3, 2.5}, {4, 6, 0.7}};
  const double base = 0.2, pulse = 1.7;
  const int steps = 400;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "K " << c.k_sub << " delta " << c.delta);
    Reach reach(c.k_sub, c.delta, c.k_hours, base);
    const double cf = std::exp(-1.0 / c.k_hours);
    // Inflow per sub-interval, flat over all steps: the pulse fills step 3.
    auto inflow = [&](long flat) {
      return flat >= 3L * c.k_sub && flat < 4L * c.k_sub ? base + pulse : base;
    };
    std::vector<double> previous(std::size_t(c.k_sub), base);
    double volume = 0.0;
    for (int n = 0; n < steps; ++n) {
      std::vector<double> in(std::size_t(c.k_sub));
      for (int j = 0; j < c.k_sub; ++j) in[std::size_t(j)] = inflow(long(n) * c.k_sub + j);
      const std::vector<double> out = reach.Step(in);
      double mean = 0.0;
      for (int j = 0; j < c.k_sub; ++j) {
        const double delayed = inflow(long(n) * c.k_sub + j - c.delta);
        const double expected = cf * previous[std::size_t(j)] + (1.0 - cf) * delayed;
        ASSERT_NEAR(out[std::size_t(j)], expected, 1e-12) << "step " << n << " j " << j;
        previous[std::size_t(j)] = expected;
        mean += out[std::size_t(j)] / c.k_sub;
      }
      volume += mean - base;
    }
    EXPECT_NEAR(volume, pulse, 1e-12);
  }
}

TEST(ChannelRouting, ShortStorageWithoutDelayPassesTheStepAtOnceAndWithDelayKOneStepLater) {
  for (int delta : {0, 4}) {
    SCOPED_TRACE(delta);
    Reach reach(4, delta, 0.01, 0.0);
    const std::vector<double> first = reach.Step({1.0, 2.0, 3.0, 4.0});
    const std::vector<double> second = reach.Step({0.0, 0.0, 0.0, 0.0});
    const std::vector<double> now = delta == 0 ? first : second;
    const std::vector<double> later = delta == 0 ? second : first;
    for (int j = 0; j < 4; ++j) {
      EXPECT_NEAR(now[std::size_t(j)], j + 1.0, 1e-12);
      EXPECT_NEAR(later[std::size_t(j)], 0.0, 1e-12);
    }
  }
}

// With a flood-plain share f that stays, a sub-channel is one linear store of
// recession factor c = c_m (1 - f) + c_f f: a pulse P entering an empty
// channel leaves delta sub-intervals later as (1 - c) c^n P in the n-th step
// after, and all of it leaves. For c_m = exp(-1/2), c_f = exp(-1/5),
// f = 0.25 and P = 1.7: c = 0.65958068305397, (1 - c) P = 0.57871283880825
// and three steps later 0.16606071428849 (worked out beside the model).
TEST(ChannelRouting, APulseThroughOneRowLeavesByTheMixedRecessionOfTheTable) {
  struct Case {
    int k_sub;
    int delta;
    double k_main, k_flood, share;
  };
  const Case cases[] = {{1, 0, 2.0, 5.0, 0.25},
                        {1, 2, 2.0, 5.0, 0.25},
                        {4, 3, 2.0, 5.0, 0.25},
                        {2, 0, 0.7, 3.0, 1.0},
                        {2, 5, 1.5, 1.5, 0.6}};
  const double pulse = 1.7;
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "K " << k.k_sub << " delta " << k.delta << " f " << k.share);
    Reach reach(k.k_sub, k.delta, k.k_main, 0.0);
    reach.table.c_flood = std::exp(-1.0 / k.k_flood);
    reach.table.share_flood.assign(3, k.share);
    const double c =
        std::exp(-1.0 / k.k_main) * (1.0 - k.share) + std::exp(-1.0 / k.k_flood) * k.share;
    // The pulse fills the sub-intervals of step 2.
    const long first = 2L * k.k_sub;
    double routed = 0.0;
    std::vector<double> leaving;
    for (int n = 0; n < 300; ++n) {
      std::vector<double> in(std::size_t(k.k_sub), n == 2 ? pulse : 0.0);
      const std::vector<double> out = reach.Step(in);
      for (int j = 0; j < k.k_sub; ++j) {
        // Sub-interval j holds the pulse from the sub-interval it entered,
        // delta earlier, on; each slot is its own store.
        const long entered = long(n) * k.k_sub + j - k.delta;
        double expected = 0.0;
        if (entered >= first) {
          const long slot_entry = first + ((entered - first) % k.k_sub);
          const long steps = (entered - slot_entry) / k.k_sub;
          if (slot_entry < first + k.k_sub)
            expected = (1.0 - c) * std::pow(c, double(steps)) * pulse;
        }
        ASSERT_NEAR(out[std::size_t(j)], expected, 1e-15 * pulse) << "step " << n << " j " << j;
        routed += out[std::size_t(j)] / k.k_sub;
      }
      if (k.k_sub == 1 && k.delta == 0) leaving.push_back(out[0]);
    }
    EXPECT_NEAR(routed, pulse, 1e-13);
    if (k.k_sub == 1 && k.delta == 0) {
      EXPECT_NEAR(c, 0.65958068305397, 1e-13);
      EXPECT_NEAR(leaving[2], 0.57871283880825, 1e-13);
      EXPECT_NEAR(leaving[5], 0.16606071428849, 1e-13);
    }
  }
}

// When the share changes between steps the store keeps the water it held,
// c' / (1 - c') of its last outflow at the last step's factor c', and drains
// it at the new factor c: out = (1 - c) (c' / (1 - c') Y + v). The main
// channel starts with the base flow 1 and no spill; from then on a quarter
// spills.
TEST(ChannelRouting, ANewFloodPlainShareKeepsTheWaterOfTheStore) {
  Reach reach(1, 0, 2.0, 1.0);
  reach.table.share_flood.assign(3, 0.25);
  reach.table.c_flood = std::exp(-1.0 / 5.0);
  const double cm = std::exp(-0.5), cf = std::exp(-0.2);
  const double c = 0.75 * cm + 0.25 * cf;
  double y = 1.0;
  double held = cm / (1.0 - cm);  // the base flow's store
  EXPECT_NEAR(StoredFlow(reach.table, reach.storages, reach.lines[0]), held, 1e-14);
  for (int n = 0; n < 4; ++n) {
    const double out = reach.Step({3.0})[0];
    y = n == 0 ? (1.0 - c) * (cm / (1.0 - cm) * 1.0 + 3.0) : c * y + (1.0 - c) * 3.0;
    EXPECT_NEAR(out, y, 1e-14) << n;
    // The water held grows by what came in and did not leave.
    const double after = StoredFlow(reach.table, reach.storages, reach.lines[0]);
    EXPECT_NEAR(after, c / (1.0 - c) * y, 1e-13) << n;
    EXPECT_NEAR(after - held, 3.0 - out, 1e-13) << n;
    held = after;
  }
}

TEST(ChannelRouting, RedistributingKeepsTheSumAndTheTracerAmounts) {
  const struct {
    std::vector<double> values;
    int count;
    std::vector<double> expected;
  } cases[] = {{{1.0, 2.0, 3.0}, 3, {1.0, 2.0, 3.0}},
               {{1.0, 2.0, 3.0}, 6, {0.5, 0.5, 1.0, 1.0, 1.5, 1.5}},
               {{1.0, 2.0, 3.0, 4.0}, 2, {3.0, 7.0}},
               {{3.0, 3.0}, 3, {2.0, 2.0, 2.0}}};
  for (const auto& c : cases) {
    std::vector<double> v = c.values;
    std::vector<std::vector<double>> conc = {std::vector<double>(v.size())};
    for (std::size_t i = 0; i < v.size(); ++i) conc[0][i] = 10.0 * double(i + 1);
    double mass = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) mass += v[i] * conc[0][i];
    Redistribute(v, conc, c.count);
    ASSERT_EQ(v.size(), c.expected.size());
    double moved = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
      EXPECT_NEAR(v[i], c.expected[i], 1e-14) << i;
      moved += v[i] * conc[0][i];
    }
    EXPECT_NEAR(moved, mass, 1e-12);
  }
}

// A table of two rows whose delay is 6 sub-intervals at small discharge and
// 2 at large, with a flood plain at large discharge: a storm changes the
// delay up and down, and every step the water held changes by the inflow
// less the outflow.
TEST(ChannelRouting, ADelayThatChangesWithTheDischargeNeitherLosesNorMakesWater) {
  ChannelTable t = OneRowTable(2, 6, 1.5, 60.0);
  t.q_min = 1.0;
  t.q_max = 10.0;
  t.log_step = std::log(10.0);
  t.delta = {0, 6, 2};
  t.share_flood = {0.0, 0.0, 0.3};
  t.c_flood = std::exp(-1.0 / 4.0);
  ChannelStorages st = InitChannelStorages(t, 0.01);
  std::vector<std::vector<double>> lines(
      2, std::vector<double>(std::size_t(DelayLineLength(t) + 1), 0.01));
  for (double& c : lines[1]) c = 1.0;
  double total_in = 0.0, total_out = 0.0;
  const double start = StoredFlow(t, st, lines[0]);
  for (int n = 0; n < 60; ++n) {
    const double q = n >= 5 && n < 8 ? 1.0 + 0.5 * n : 0.01;
    std::vector<std::vector<double>> in = {{0.0, q, q}, {0.0, 2.0, 2.0}};
    const double before = StoredFlow(t, st, lines[0]);
    RouteChannel(t, st, lines, in, {});
    const double out = (in[0][1] + in[0][2]) / 2.0;
    EXPECT_NEAR(StoredFlow(t, st, lines[0]) - before, q - out, 1e-12) << "step " << n;
    total_in += q;
    total_out += out;
  }
  EXPECT_NEAR(start + total_in - total_out, StoredFlow(t, st, lines[0]), 1e-11);
}

TEST(ChannelRouting, SubChannelsInSeriesDelayEachByTheirShare) {
  // Two sub-channels of one sub-interval delay each with short storages: the
  // water leaves two sub-intervals later, one step for K = 2.
  ChannelTable t = OneRowTable(2, 1, 0.01, 60.0);
  t.sub_channels = 2.0;
  ChannelStorages st = InitChannelStorages(t, 0.0);
  std::vector<std::vector<double>> lines(
      1, std::vector<double>(std::size_t(DelayLineLength(t) + 1), 0.0));
  std::vector<double> got;
  const std::vector<std::vector<double>> inputs = {{5.0, 7.0}, {0.0, 0.0}, {0.0, 0.0}};
  for (const auto& input : inputs) {
    std::vector<std::vector<double>> in(1, {0.0, input[0], input[1]});
    RouteChannel(t, st, lines, in, {});
    got.push_back(in[0][1]);
    got.push_back(in[0][2]);
  }
  const std::vector<double> expected = {0.0, 0.0, 5.0, 7.0, 0.0, 0.0};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-12) << i;
}

}  // namespace
}  // namespace torva

#include "tables/phenology.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "support/fatal_code.h"

namespace torva {
namespace {

TEST(PhenologyUnits, ForcingAndChilling) {
  // Sigmoid: 28.4 / (1 + exp(-0.185 (T - B - 18.4))); at 18.4 above the base
  // the exponent is 0 and the value 28.4 / 2. The value 10 above the base was
  // evaluated with /usr/bin/python3.
  struct Case {
    double t;
    double base;
    double sigmoid;
    double linear;
  };
  const Case cases[] = {{4.0, 4.0, 0.0, 0.0},
                        {3.0, 4.0, 0.0, 0.0},
                        {22.4, 4.0, 14.2, 18.4},
                        {10.0, 0.0, 4.956063964723093, 10.0},
                        {-1.0, -3.0, 28.4 / (1.0 + std::exp(0.185 * 16.4)), 2.0}};
  for (const Case& c : cases) {
    EXPECT_NEAR(SigmoidForcing(c.t, c.base), c.sigmoid, 1e-12) << c.t;
    EXPECT_NEAR(LinearForcing(c.t, c.base), c.linear, 1e-12) << c.t;
  }

  // Chilling with limits -3.4 and 12 and optimum 2, by hand.
  PhenologyParams p;
  p.dp2_chill_lower = -3.4;
  p.dp2_chill_optimum = 2.0;
  p.dp2_chill_upper = 12.0;
  const double chill[][2] = {{2.0, 1.0},  {7.0, 0.5},  {12.0, 0.0}, {-3.4, 0.0},
                             {-0.7, 0.5}, {-9.0, 0.0}, {20.0, 0.0}, {9.5, 0.25}};
  for (const auto& c : chill) EXPECT_NEAR(Dynamic2Chilling(p, c[0]), c[1], 1e-12) << c[0];
}

TEST(PhenologyUnits, MethodNumbers) {
  EXPECT_EQ(PhenologyMethodFromNumber(1), PhenologyMethod::kNone);
  EXPECT_EQ(PhenologyMethodFromNumber(2), PhenologyMethod::kNone);
  EXPECT_EQ(PhenologyMethodFromNumber(3), PhenologyMethod::kDynamic1);
  EXPECT_EQ(PhenologyMethodFromNumber(4), PhenologyMethod::kDynamic2);
  EXPECT_EQ(PhenologyMethodFromNumber(5), PhenologyMethod::kDynamic3);
  EXPECT_EQ(PhenologyMethodFromNumber(6), PhenologyMethod::kDynamic4);
}

PhenologyParams Dynamic1Params() {
  PhenologyParams p;
  p.method = PhenologyMethod::kDynamic1;
  p.dp1_first_forcing_day = 60;
  p.dp1_base_temperature = 0.0;
  p.f_star = 100.0;
  p.reset_day = 300;
  return p;
}

// One layer, one day, from a fresh state with the given forcing sum.
PhenologyLayerState OneDay(const PhenologyParams& p, const PhenologyDay& in, double sum) {
  PhenologyLayerState s;
  s.forcing_sum = sum;
  PhenologyCellState cell;
  const PhenologyLayer layer{&p, &s};
  PhenologyCell(in, cell, {&layer, 1});
  return s;
}

TEST(PhenologyCell, StressWeighting) {
  // A day 18.4 degC above the base gives 14.2 units; the stress factor is
  // (m - HReduDry)/(150 - HReduDry), its weight 0.5.
  PhenologyParams p = Dynamic1Params();
  p.stress_factor = 0.5;
  p.h_redu_dry = 50.0;
  struct Case {
    std::optional<double> theta;
    double units;
  };
  const Case cases[] = {{std::nullopt, 14.2},  // no soil moisture grid: no weighting
                        {150.0, 14.2 * 1.5},   // full stress
                        {100.0, 14.2 * 1.25},  // half stress
                        {50.0, 14.2},          // at the threshold: g = 0
                        {20.0, 14.2}};         // below the threshold
  for (const Case& c : cases) {
    PhenologyDay in;
    in.day = 70;
    in.temperature = 18.4;
    in.root_zone_theta = c.theta;
    EXPECT_NEAR(OneDay(p, in, 0.0).forcing_sum, c.units, 1e-12);
  }
  p.stress_factor = 0.0;
  PhenologyDay in;
  in.day = 70;
  in.temperature = 18.4;
  in.root_zone_theta = 150.0;
  EXPECT_NEAR(OneDay(p, in, 0.0).forcing_sum, 14.2, 1e-12);
}

TEST(PhenologyCell, ThresholdComparisons) {
  PhenologyDay in;
  in.day = 70;
  in.temperature = 18.4;  // 14.2 sigmoid units over base 0 (exactly 28.4 / 2)
  PhenologyParams p = Dynamic1Params();
  p.f_star = 14.2;
  // A sum equal to the threshold does not start the season; above it does.
  EXPECT_EQ(OneDay(p, in, 0.0).start_day, -1.0);
  EXPECT_EQ(OneDay(p, in, 0.5).start_day, 70.0);
  // Before the first forcing day nothing is summed.
  in.day = 59;
  EXPECT_EQ(OneDay(p, in, 0.0).forcing_sum, 0.0);

  // The fix-point method compares with "at least": 140 + 10 reaches 150.
  PhenologyParams p3;
  p3.method = PhenologyMethod::kDynamic3;
  p3.fix_point_count = 3;
  const std::vector<int> jd = {0, 1, 120, 366};
  const std::vector<double> ft = {0.0, -1.0, 150.0, -1.0};
  p3.jul_days = jd;
  p3.forcing_thresholds = ft;
  p3.dp1_base_temperature = 0.0;
  std::vector<double> e = {0.0, 1.0, -1.0, 366.0};
  PhenologyLayerState s;
  s.forcing_sum = 140.0;
  s.fix_days = e;
  PhenologyCellState cell;
  const PhenologyLayer layer{&p3, &s};
  in.day = 50;
  in.temperature = 10.0;
  PhenologyCell(in, cell, {&layer, 1});
  EXPECT_EQ(e, (std::vector<double>{150.0, 1.0, 50.0, 366.0}));
}

struct Dynamic4Setup {
  std::vector<int> jul_days;
  PhenologyParams p;
};

// Fix points: 1 = start of the season (dynamic), 2 = 30 days after it,
// 3 = leaf fall on day 280, 4 = day 330.
void SetDynamic4(Dynamic4Setup& s) {
  s.jul_days = {-36, -1, 30, 280, 330};
  PhenologyParams& p = s.p;
  p.method = PhenologyMethod::kDynamic4;
  p.fix_point_count = 4;
  p.jul_days = s.jul_days;
  p.reset_day = 330;
  p.dp4_dormancy_start = 280;
  p.dp4_dormancy_end = 60;
  p.dp4_chill_temperature = 1.0;
  p.dp4_base_temperature = 5.0;
  p.dp4_par_a = 300.0;
  p.dp4_par_b = -20.0;
  p.dp4_xylem_stop = 5.0;
  p.dp4_leaf_fall_day = 200;
  p.dp4_leaf_fall_fix_point = 3;
}

TEST(PhenologyCell, Dynamic4ThresholdWithoutChilling) {
  // Threshold a + b ln(chilling sum), a = 300 and b = -20; a sum of 0 gives a.
  Dynamic4Setup setup;
  SetDynamic4(setup);
  const PhenologyParams& p = setup.p;
  PhenologyDay in;
  in.day = 59;
  in.temperature = 10.0;  // no chilling day
  PhenologyLayerState s;
  s.forcing_threshold = 17.0;
  PhenologyCellState cell;
  const PhenologyLayer layer{&p, &s};
  PhenologyCell(in, cell, {&layer, 1});
  EXPECT_EQ(s.chilling_sum, 0.0);
  EXPECT_EQ(s.forcing_threshold, 300.0);
  // With chilling days: a + b ln(sum), here 300 - 20 ln 2.
  s.chilling_sum = 1.0;
  in.day = 61;
  in.temperature = 0.0;
  PhenologyCell(in, cell, {&layer, 1});
  EXPECT_NEAR(s.forcing_threshold, 300.0 - 20.0 * std::log(2.0), 1e-12);
}

TEST(PhenologyEntry, ForcingRuleEndsOnFirstDayOfDormancy) {
  struct Case {
    PhenologyMethod method;
    int day;
    bool active_after;
  };
  const Case cases[] = {
      {PhenologyMethod::kDynamic2, 280, false}, {PhenologyMethod::kDynamic2, 279, true},
      {PhenologyMethod::kDynamic2, 250, true},  // the kDynamic4 day
      {PhenologyMethod::kDynamic4, 250, false}, {PhenologyMethod::kDynamic4, 280, true},
      {PhenologyMethod::kDynamic1, 280, true}};
  for (const Case& c : cases) {
    PhenologyParams p;
    p.method = c.method;
    p.dp2_dormancy_start = 280;
    p.dp4_dormancy_start = 250;
    p.forcing_active = true;
    PhenologyEntryDay(p, c.day);
    EXPECT_EQ(p.forcing_active, c.active_after) << c.day;
  }
}

TEST(PhenologyEntry, NegativeLeafFallFixPointIsFatal) {
  std::ostringstream out;
  DiagStream diag(out);
  PhenologyParams p;
  p.method = PhenologyMethod::kDynamic4;
  p.dp4_leaf_fall_fix_point = -2;
  EXPECT_EQ(test::FatalCode([&] { CheckPhenologyParams(diag, p, "beech_forest"); }), 29);
  // One complete fatal entry (the console shows it without prefix and marker).
  std::size_t prefix = 0;
  EXPECT_EQ(diag.level(), DiagStream::PrefixLevel("FATAL: ", &prefix));
  EXPECT_TRUE(diag.entry_pending());
  const std::string text = out.str();
  EXPECT_NE(text.find("beech_forest"), std::string::npos) << text;
  EXPECT_NE(text.find("DP4_SPSLF"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n') << text;

  p.dp4_leaf_fall_fix_point = 0;
  EXPECT_NO_THROW(CheckPhenologyParams(diag, p, "beech_forest"));
  p.method = PhenologyMethod::kDynamic2;
  p.dp4_leaf_fall_fix_point = -2;
  EXPECT_NO_THROW(CheckPhenologyParams(diag, p, "meadow"));
}

// ---------------------------------------------------------------------------
// A one-cell driver over a year of synthetic daily mean temperatures:
//   days   1..90   0.0 degC
//   days  91..250 18.4 degC  (14.2 sigmoid units over base 0; 13.4 linear over 5)
//   days 251..365  2.0 degC
// The weekly mean is the mean of the last min(D, 7) days, today included. It
// first falls below 5 degC on day 256: (18.4 + 6 * 2) / 7 = 4.34, while day
// 255 still has (2 * 18.4 + 5 * 2) / 7 = 6.69.

double Temperature(int day) {
  if (day <= 90) return 0.0;
  if (day <= 250) return 18.4;
  return 2.0;
}

struct Trace {
  // Per day (index = day of year), at the end of the day: the start day of
  // layer 1, the leaf-fall day of the cell and the entry's forcing switch.
  std::vector<double> start = std::vector<double>(366, 0.0);
  std::vector<double> leaf_fall = std::vector<double>(366, 0.0);
  std::vector<bool> forcing_active = std::vector<bool>(366, false);

  int FirstDay(const std::vector<double>& values) const {
    for (int d = 1; d < static_cast<int>(values.size()); ++d) {
      if (values[d] > 0.0) return d;
    }
    return -1;
  }
  int FirstDayStarted() const { return FirstDay(start); }
};

// Advances one cell, all of whose layers share the land use p, over days
// first..last.
void RunDays(PhenologyParams& p, std::vector<PhenologyLayerState>& layers, PhenologyCellState& cell,
             int first, int last, Trace& trace) {
  std::vector<PhenologyLayer> view;
  for (PhenologyLayerState& s : layers) view.push_back({&p, &s});
  for (int d = first; d <= last; ++d) {
    PhenologyDay in;
    in.day = d;
    in.temperature = Temperature(d);
    double sum = 0.0;
    const int from = d >= 7 ? d - 6 : 1;
    for (int i = from; i <= d; ++i) sum += Temperature(i);
    in.temperature_mean7 = sum / (d - from + 1);
    PhenologyEntryDay(p, d);
    PhenologyCell(in, cell, view);
    trace.start[d] = layers[0].start_day;
    trace.leaf_fall[d] = cell.leaf_fall_start;
    trace.forcing_active[d] = p.forcing_active;
  }
}

Trace RunYear(PhenologyParams& p, std::vector<PhenologyLayerState>& layers,
              PhenologyCellState& cell) {
  Trace trace;
  RunDays(p, layers, cell, 1, 365, trace);
  return trace;
}

PhenologyParams Dynamic2Params() {
  PhenologyParams p = Dynamic1Params();
  p.method = PhenologyMethod::kDynamic2;
  p.dp2_dormancy_start = 280;
  p.dp2_dormancy_end = 60;
  p.dp2_base_temperature = 0.0;
  p.dp2_chill_optimum = 2.0;
  p.dp2_par_a = 200.0;
  p.dp2_par_b = -0.02;
  return p;
}

TEST(PhenologyDriver, SeasonStartWithoutFixPoints) {
  // Plain rule (F* 100): forcing from day 60, but days 60..90 at 0 degC give
  // nothing. From day 91 14.2 units a day: 7 days make 99.4, not above 100;
  // day 98 makes 113.6.
  // Chilling rule: days 1..59 (before the end of dormancy) chill at 0 degC,
  // (0 + 3.4)/5.4 a day, 37.148 in all; on day 59 the threshold becomes
  // 200 exp(-0.02 * 37.148) = 95.14 (python3). 6 days of 14.2 from day 91
  // make 85.2, the 7th (day 97) 99.4 > 95.14. Chilling restarts on day 279
  // and sums from 280: 86 days at 2 degC, 1 each.
  // With the plain rule still on (state grids supplied with -1, which the
  // set-up turns into 0 chilling and the threshold F* = 100), the entry starts
  // like the plain rule and switches on day 280; the threshold is not derived
  // again (that was due on day 59) and stays 100.
  // Every case resets on day 300; the 65 days at 2 degC after it add
  // 1.3039 units a day (python3), far below either threshold.
  PhenologyParams plain_first = Dynamic2Params();
  plain_first.forcing_active = true;
  struct Case {
    const char* name;
    PhenologyParams params;
    double initial_threshold;
    int start_day;
    double chilling_at_end;
    double threshold_at_end;
    bool plain_rule_on_279;
  };
  const Case cases[] = {
      {"plain", Dynamic1Params(), 0.0, 98, 0.0, 0.0, false},
      {"chilling", Dynamic2Params(), 0.0, 97, 86.0, 95.1404673840985, false},
      {"plain until dormancy", plain_first, 100.0, 98, 86.0, 100.0, true},
  };
  for (const Case& c : cases) {
    PhenologyParams p = c.params;
    std::vector<PhenologyLayerState> layers(1);
    layers[0].forcing_threshold = c.initial_threshold;
    PhenologyCellState cell;
    const Trace t = RunYear(p, layers, cell);
    EXPECT_EQ(t.FirstDayStarted(), c.start_day) << c.name;
    EXPECT_EQ(t.start[c.start_day - 1], -1.0) << c.name;
    EXPECT_EQ(t.start[299], c.start_day) << c.name;
    EXPECT_EQ(t.start[300], -1.0) << c.name;
    EXPECT_EQ(t.start[365], -1.0) << c.name;
    EXPECT_NEAR(layers[0].forcing_sum, 65 * 1.3039373621799757, 1e-9) << c.name;
    EXPECT_NEAR(layers[0].chilling_sum, c.chilling_at_end, 1e-9) << c.name;
    EXPECT_NEAR(layers[0].forcing_threshold, c.threshold_at_end, 1e-9) << c.name;
    EXPECT_EQ(t.forcing_active[279], c.plain_rule_on_279) << c.name;
    EXPECT_FALSE(t.forcing_active[280]) << c.name;
  }
}

TEST(PhenologyDriver, Dynamic3FixPoints) {
  // Fix points on days 1, 120, 200, 366; linear forcing over 5 degC: 13.4 a
  // day from day 91. Start state as set up for a run from 1 January: a fix
  // point with a threshold that lies ahead is -1.
  struct Case {
    double threshold2;
    double threshold3;
    std::vector<double> expected;  // levels 0..4 at the end of the year
  };
  const Case cases[] = {
      // 150 is reached after 12 days (160.8; 11 give 147.4): day 102. The sum
      // goes on: 500 after 38 days (509.2; 37 give 495.8): day 128.
      {150.0, 500.0, {500.0, 1.0, 102.0, 128.0, 366.0}},
      // A threshold never reached: the fix point falls on its calendar day.
      {150.0, 5000.0, {5000.0, 1.0, 102.0, 200.0, 366.0}},
      // A fix point without a threshold keeps its calendar day.
      {-1.0, 500.0, {500.0, 1.0, 120.0, 128.0, 366.0}},
  };
  for (const Case& c : cases) {
    PhenologyParams p;
    p.method = PhenologyMethod::kDynamic3;
    p.fix_point_count = 4;
    const std::vector<int> jd = {0, 1, 120, 200, 366};
    const std::vector<double> ft = {0.0, -1.0, c.threshold2, c.threshold3, -1.0};
    p.jul_days = jd;
    p.forcing_thresholds = ft;
    p.dp1_base_temperature = 5.0;
    // One level more than the fix points, as the stack of a table whose
    // largest count is 5.
    std::vector<double> e = {0.0, 1.0, c.threshold2 < 0 ? 120.0 : -1.0, -1.0, 366.0, -9999.0};
    std::vector<PhenologyLayerState> layers(1);
    layers[0].fix_days = e;
    PhenologyCellState cell;
    RunYear(p, layers, cell);
    EXPECT_EQ(std::vector<double>(e.begin(), e.begin() + 5), c.expected) << c.threshold3;
    EXPECT_EQ(e[5], -9999.0);
    EXPECT_EQ(layers[0].start_day, -1.0);  // not used by this method
  }
}

TEST(PhenologyDriver, Dynamic4StartAndLeafFall) {
  // Chilling days (<= 1 degC) while the season has not started: days 1..90,
  // so the threshold 300 - 20 ln(90) = 210.004 (python3) holds from day 90.
  // Forcing from day 60, 13.4 a day from day 91: 15 days make 201, day 106
  // makes 214.4. The start goes onto fix point 1, fix point 2 to 106 + 30.
  // Leaf fall from day 200: the weekly mean is below 5 degC from day 256 on,
  // the fifth such day (260) starts leaf fall, earlier than the calendar day
  // 280. Fix point 3 moves to 260, fix point 4 keeps its distance:
  // 330 + 260 - 280 = 310. The reset day 330 brings back the table days.
  struct Case {
    const char* name;
    double xylem_stop;
    int leaf_fall_fix_point;
    int days_after_start;  // JulDays of fix point 2
    int leaf_fall_day;
    std::vector<double> levels;  // levels 0..4 on day 329
  };
  const Case cases[] = {
      {"cold", 5.0, 3, 30, 260, {0.0, 106.0, 136.0, 260.0, 310.0}},
      // Never cold: the calendar day of fix point 3.
      {"calendar", -50.0, 3, 30, 280, {0.0, 106.0, 136.0, 280.0, 330.0}},
      // Leaf-fall fix point beyond the list: leaf fall on its first day, 200.
      {"beyond", -50.0, 5, 30, 200, {0.0, 106.0, 136.0, 280.0, 330.0}},
      // Fix point 2 (106 + 200 = 306) lies after the leaf fall: it becomes 259.
      {"earlier level", 5.0, 3, 200, 260, {0.0, 106.0, 259.0, 260.0, 310.0}},
  };
  for (const Case& c : cases) {
    Dynamic4Setup setup;
    SetDynamic4(setup);
    setup.jul_days[2] = c.days_after_start;
    setup.p.dp4_xylem_stop = c.xylem_stop;
    setup.p.dp4_leaf_fall_fix_point = c.leaf_fall_fix_point;
    const std::vector<double> table_days = {0.0, -1.0, static_cast<double>(c.days_after_start),
                                            280.0, 330.0};
    std::vector<double> e = table_days;
    std::vector<PhenologyLayerState> layers(1);
    layers[0].fix_days = e;
    PhenologyCellState cell;
    Trace t;
    RunDays(setup.p, layers, cell, 1, 329, t);
    EXPECT_EQ(t.FirstDayStarted(), 106) << c.name;
    EXPECT_EQ(t.FirstDay(t.leaf_fall), c.leaf_fall_day) << c.name;
    EXPECT_EQ(t.leaf_fall[329], c.leaf_fall_day) << c.name;
    EXPECT_EQ(e, c.levels) << c.name;
    // The threshold stays as it was on the day before the start.
    EXPECT_NEAR(layers[0].forcing_threshold, 210.0038065933947, 1e-9) << c.name;

    RunDays(setup.p, layers, cell, 330, 365, t);
    EXPECT_EQ(t.start[329], 106.0) << c.name;
    EXPECT_EQ(t.start[330], -1.0) << c.name;
    EXPECT_EQ(t.leaf_fall[330], 0.0) << c.name;
    EXPECT_EQ(e, table_days) << c.name;
    EXPECT_EQ(t.start[365], -1.0) << c.name;
  }
}

TEST(PhenologyDriver, Dynamic4UnderThePlainRulePlacesTheStart) {
  // Before its first day of dormancy (280) the entry follows the plain rule:
  // F* 100 from day 60 over base 0 starts the season on day 98 (as in
  // SeasonStartWithoutFixPoints); the start goes onto fix point 1 and fix
  // point 2 follows 30 days later. No leaf fall under the plain rule.
  Dynamic4Setup setup;
  SetDynamic4(setup);
  const PhenologyParams plain = Dynamic1Params();
  setup.p.forcing_active = true;
  setup.p.dp1_first_forcing_day = plain.dp1_first_forcing_day;
  setup.p.dp1_base_temperature = plain.dp1_base_temperature;
  setup.p.f_star = plain.f_star;
  std::vector<double> e = {0.0, -1.0, 30.0, 280.0, 330.0};
  std::vector<PhenologyLayerState> layers(1);
  layers[0].fix_days = e;
  PhenologyCellState cell;
  Trace t;
  RunDays(setup.p, layers, cell, 1, 279, t);
  EXPECT_EQ(t.FirstDayStarted(), 98);
  EXPECT_EQ(e, (std::vector<double>{0.0, 98.0, 128.0, 280.0, 330.0}));
  EXPECT_EQ(t.FirstDay(t.leaf_fall), -1);
  EXPECT_TRUE(setup.p.forcing_active);
}

TEST(PhenologyDriver, TwoLayersShareTheColdDayCount) {
  // Both layers started on day 100; each cold day (weekly mean below 5 degC)
  // counts once per layer, so the count reaches 5 on the third day, in
  // layer 1, and layer 2 no longer takes part once the cell's leaf fall began.
  Dynamic4Setup setup;
  SetDynamic4(setup);
  std::vector<double> e1 = {0.0, 100.0, 130.0, 280.0, 330.0};
  std::vector<double> e2 = e1;
  std::vector<PhenologyLayerState> layers(2);
  layers[0].fix_days = e1;
  layers[1].fix_days = e2;
  for (PhenologyLayerState& s : layers) s.start_day = 100.0;
  PhenologyCellState cell;
  std::vector<PhenologyLayer> view;
  for (PhenologyLayerState& s : layers) view.push_back({&setup.p, &s});
  const double expected_count[] = {2.0, 4.0, 5.0};
  const double expected_fall[] = {0.0, 0.0, 212.0};
  for (int i = 0; i < 3; ++i) {
    PhenologyDay in;
    in.day = 210 + i;
    in.temperature = 0.0;
    in.temperature_mean7 = 0.0;
    PhenologyCell(in, cell, view);
    EXPECT_EQ(cell.cold_days, expected_count[i]) << in.day;
    EXPECT_EQ(cell.leaf_fall_start, expected_fall[i]) << in.day;
  }
  // Layer 1 moved fix points 3 and 4 (330 + 212 - 280 = 262); layer 2 did not.
  EXPECT_EQ(e1, (std::vector<double>{0.0, 100.0, 130.0, 212.0, 262.0}));
  EXPECT_EQ(e2, (std::vector<double>{0.0, 100.0, 130.0, 280.0, 330.0}));
}

}  // namespace
}  // namespace torva

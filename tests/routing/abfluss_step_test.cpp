// The routing step of the routing model over the five test subbasins: the
// water balance of a chain of elements, the routed discharge in m3/s, the
// comparison with observed discharge over 21 time shifts, and the spin-up
// repetition that reads the inflow and observed records again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "routing/routing_model_fixture.h"

namespace torva {
namespace {

using test::BalanceSums;
using test::ExpectBalanceCloses;
using test::Has;
using test::kZone11;
using test::kZone23;
using test::kZone37;
using test::kZone42;
using test::kZone58;
using test::RoutingModelFixture;

// Per sub-interval and per table row: data of reference/observed_fit.py.
#include "reference/observed_fit_expected.inc"

// Channel values with one storage constant, a main channel deep enough that
// no water spills onto the flood plain, and catchment `area` [km2].
std::string Channel(const std::string& item, double area, double length = 900.0) {
  char values[160];
  std::snprintf(values, sizeof values,
                " (kh=1.5, kv=1.5, Bm=2, Bv=2, Tm=50, Mm=30, Mv=30, I=0.01, L=%g, AE=%g)\n", length,
                area);
  return " " + item + values;
}

// 58 and 42 into 37 through one SUMTRIB channel, 37 and 23 into 11 through
// two OL channels.
std::string ChainNetwork() {
  return "TG 58 (AE=0.03, f=1)\nTG 42 (AE=0.04, f=1)\nTG 37 (AE=0.11, f=1)\n" +
         Channel("SUMTRIB 58&42", 0.07) + "TG 23 (AE=0.03, f=1)\nTG 11 (AE=0.19, f=1)\n" +
         Channel("OL 37", 0.11) + Channel("OL 23", 0.03);
}

// The chain with main channels 0.5 m wide and 2 cm deep, whose wide flood
// plains hold the water longer (kv = 6 h against kh = 1.5 h): a storm spills.
std::string SpillingChainNetwork() {
  const std::string deep = "kv=1.5, Bm=2, Bv=2, Tm=50";
  std::string network = ChainNetwork();
  for (std::size_t at = 0; (at = network.find(deep, at)) != std::string::npos;)
    network.replace(at, deep.size(), "kv=6, Bm=0.5, Bv=20, Tm=0.02");
  return network;
}

// Cell counts of zones 1..5.
const double kCells[] = {5, 3, 4, 4, 3};

TEST(RoutingStep, ChainCarriesARunoffPulseToTheOutletWithoutLoss) {
  RoutingModelFixture f;
  RoutingModelFixture::Options o;
  // One table row per channel: one delay, no spill.
  o.line3 = "100 100 1 2";
  ASSERT_EQ(f.Build(f.Section(ChainNetwork(), o)), -1) << f.screen.str();
  ASSERT_EQ(f.Link(), -1) << f.screen.str();
  for (int e = 3; e <= 5; ++e)
    for (std::size_t c = 1; c < f.routing->element(e).channels().size(); ++c)
      ASSERT_EQ(f.routing->element(e).channels()[c].table.share_flood[1], 0.0);

  const std::vector<std::vector<double>> pulse = {
      {0.4, 1.2, 2.0, 0.7, 3.1}, {1.1, 0.0, 4.5, 2.2, 0.9}, {0.3, 0.8, 0.0, 1.6, 2.4}};
  double runoff_volume = 0.0;  // [mm km2]
  double outlet_volume = 0.0;
  double last = 0.0;
  double peak = 0.0;
  const int steps = 400;
  for (int n = 0; n < steps; ++n) {
    std::vector<double> r(5, 0.0);
    if (n >= 2 && n < 5) r = pulse[std::size_t(n - 2)];
    for (int z = 0; z < 5; ++z) runoff_volume += r[std::size_t(z)] * kCells[z] * 0.01;
    f.Step(n, r);
    last = f.routing->flows()[0][kZone11];
    peak = std::max(peak, last);
    outlet_volume += last * test::kBasinArea;
  }
  EXPECT_LT(last, 1e-14 * peak);  // drained
  EXPECT_NEAR(outlet_volume / runoff_volume, 1.0, 1e-9);
}

TEST(RoutingStep, ElementsRouteInTheOrderOfTheDescriptions) {
  RoutingModelFixture f;
  ASSERT_EQ(f.Build(f.Section(ChainNetwork(), {})), -1) << f.screen.str();
  ASSERT_EQ(f.Link(), -1) << f.screen.str();
  f.Step(0, {1.0, 1.0, 1.0, 1.0, 1.0});
  // A headwater element without channels passes its runoff on; the zone of
  // every element then holds the element's outflow, no longer its runoff.
  EXPECT_DOUBLE_EQ(f.routing->flows()[0][kZone58], 1.0);
  EXPECT_DOUBLE_EQ(f.routing->flows()[0][kZone42], 1.0);
  EXPECT_DOUBLE_EQ(f.routing->flows()[0][kZone23], 1.0);
  EXPECT_NE(f.routing->flows()[0][kZone37], 1.0);
}

TEST(RoutingStep, DischargeInCubicMetresPerSecond) {
  // Zone 42 has an element with area factor 2, the others none.
  RoutingModelFixture f;
  RoutingModelFixture::Options o;
  o.unit = 1;
  ASSERT_EQ(f.Build(f.Section("TG 42 (AE=0.04, f=2)\n", o)), -1) << f.screen.str();
  ASSERT_EQ(f.Link(), -1) << f.screen.str();
  // 0.5 mm over zone 42 leaves its element as 1 mm (the area factor).
  f.Step(0, {1.0, 1.0, 1.0, 0.5, 1.0});
  EXPECT_DOUBLE_EQ(f.routing->flows()[0][kZone42], 1.0);
  // 1 mm in an hour over A km2: 1e-3 m * A * 1e6 m2 / 3600 s.
  const auto m3s = [](double area_km2) { return 1e-3 * area_km2 * 1e6 / 3600.0; };
  EXPECT_NEAR(f.routing->RoutedDischarge(kZone11), m3s(0.05), 1e-8);
  EXPECT_NEAR(f.routing->RoutedDischarge(kZone37), m3s(0.04), 1e-8);
  // The same 1 mm over the same area, halved by the area factor.
  EXPECT_NEAR(f.routing->RoutedDischarge(kZone42), m3s(0.04) / 2.0, 1e-8);
  f.routing->FlushStatistics();
  const std::vector<std::string> lines = test::Lines(test::ReadFile(f.dir.file("Qstat.dat")));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "routed discharge [ m3 per sec ] _submodel:routing_model");
  EXPECT_EQ(lines[3], "2020\t 5\t 1\t 0\t0.01389\t0.00833\t0.01111\t0.00556\t0.00833");

  // In mm per subbasin the area factor does not divide.
  RoutingModelFixture mm;
  ASSERT_EQ(mm.Build(mm.Section("TG 42 (AE=0.04, f=2)\n", {})), -1) << mm.screen.str();
  ASSERT_EQ(mm.Link(), -1);
  mm.Step(0, {1.0, 1.0, 1.0, 0.5, 1.0});
  EXPECT_DOUBLE_EQ(mm.routing->RoutedDischarge(kZone42), 1.0);
}

// The observed file of reference/observed_fit.py: two records before the
// start date, then one per hour.
void WriteObservedFile(const RoutingModelFixture& f) {
  std::string text = "observed discharge of subbasins 42 and 11\nYY MM DD HH q42 q11\n";
  const int records = int(sizeof kObserved42 / sizeof kObserved42[0]);
  for (int r = 0; r < records; ++r) {
    const int n = r - kRecordsBeforeStart;
    const ModelDate d = n < 0 ? ModelDate{24 + n, 30, 4, 2020} : test::HourOfMay(n);
    char line[160];
    std::snprintf(line, sizeof line, "%d %d %d %d %.6f %.6f\n", d.year, d.month, d.day, d.hour,
                  kObserved42[r], kObserved11[r]);
    text += line;
  }
  test::WriteFile(f.dir.file("observed.txt"), text);
}

RoutingModelFixture::Options FitOptions() {
  RoutingModelFixture::Options o;
  o.observed = true;
  o.columns = "2\n42 1\n11 2\n";
  o.rsq_offset = kFitOffset;
  return o;
}

TEST(RoutingStep, ObservedComparisonOverTwentyOneShifts) {
  RoutingModelFixture f;
  WriteObservedFile(f);
  // Zone 42's element has no channel and zone 11 none: both pass their
  // runoff on unchanged.
  ASSERT_EQ(f.Build(f.Section("TG 42 (AE=0.04, f=1)\n", FitOptions())), -1) << f.screen.str();
  ASSERT_EQ(f.Link(), -1) << f.screen.str();
  const int entry = f.routing->observed_stat_index();
  ASSERT_GT(entry, 0);
  for (int s = 0; s < kFitSteps; ++s) {
    f.Step(s, {kRunoff11[s], 0.0, 0.0, kRunoff42[s], 0.0});
    // The observed entry holds the step's own record; 0 without column.
    const std::vector<double>& observed = f.statistics[entry].arrays->current;
    EXPECT_EQ(observed[kZone42], kObserved42[kRecordsBeforeStart + s]) << s;
    EXPECT_EQ(observed[kZone11], kObserved11[kRecordsBeforeStart + s]) << s;
    EXPECT_EQ(observed[kZone37], 0.0);
  }
  EXPECT_EQ(f.routing->step_counter(), kFitSteps);
  // The sums start after the offset: no pair before.
  EXPECT_EQ(f.routing->rsq_lin()[10][kZone42][0], double(kFitSteps - kFitOffset));
  // The last five records lie past the end of the file; the step after the
  // last record (step 35 on) meets the end every time.
  EXPECT_EQ(test::CountOf(f.screen.str(), "end of discharge file reached!"), 6u);
  EXPECT_EQ(f.routing->observed_end_count(), 6);

  f.routing->FlushStatistics();
  f.routing->DeleteModule();
  const std::vector<std::string> lines = test::Lines(test::ReadFile(f.dir.file("Qstat.dat")));
  const std::size_t block_lines = sizeof kFitBlockLines / sizeof kFitBlockLines[0];
  ASSERT_EQ(lines.size(), 3 + std::size_t(kFitSteps) + block_lines);
  for (std::size_t i = 0; i < block_lines; ++i)
    EXPECT_EQ(lines[3 + std::size_t(kFitSteps) + i], kFitBlockLines[i]) << i;
  // Observed = routed three steps late: a perfect fit at shift 3.
  EXPECT_EQ(lines[3 + std::size_t(kFitSteps) + 1 + 13],
            "lin. R-square\t3\t0.1204\t-9999.0000\t-9999.0000\t1.0000\t-9999.0000");
}

TEST(RoutingStep, TheEndOfTheObservedFileIsReported) {
  RoutingModelFixture f;
  test::WriteFile(f.dir.file("observed.txt"), "q\n2020 5 1 0 1.0\n2020 5 1 1 2.0\n");
  RoutingModelFixture::Options o;
  o.observed = true;
  o.columns = "1\n42 1\n";
  ASSERT_EQ(f.Build(f.Section("TG 42 (AE=0.04, f=1)\n", o)), -1) << f.screen.str();
  ASSERT_EQ(f.Link(), -1);
  // Rows 12 to 20 of the window lie past the end.
  EXPECT_EQ(f.routing->observed_end_count(), 9);
  f.Step(0, {1, 1, 1, 1, 1});
  EXPECT_TRUE(Has(f.screen.str(), "end of discharge file reached!\n"));
  EXPECT_EQ(f.routing->observed_end_count(), 10);
  EXPECT_EQ(f.routing->step_counter(), 1);
  f.Step(1, {1, 1, 1, 1, 1});
  EXPECT_TRUE(Has(f.screen.str(),
                  "observed runoff: actual date 1.5.2020 1h not found (end of discharge "
                  "file at 1.5.2020, 1h)\n"));
  // Nothing more is compared.
  EXPECT_EQ(f.routing->step_counter(), 1);
}

TEST(RoutingStep, ASpinUpRepetitionReadsTheFirstRecordsAgain) {
  RoutingModelFixture f;
  WriteObservedFile(f);
  test::WriteFile(f.dir.file("inflow.txt"),
                  "inflow [m3/s]\n2020 5 1 0 0.01\n2020 5 1 1 0.02\n2020 5 1 2 0.03\n");
  // The table by its name in the run directory (a path could hold item keywords).
  const test::InDirectory here(f.dir.path());
  const std::string network =
      "TG 42 (AE=0.04, f=1)\n" + Channel("ZL 1 = extern inflow.txt (r=1, c=5)", 0.02, 300.0);
  ASSERT_EQ(f.Build(f.Section(network, FitOptions())), -1) << f.screen.str();
  ASSERT_EQ(f.Link(), -1) << f.screen.str();
  const auto window = f.routing->observed_window();
  const auto run = [&] {
    std::vector<double> outflow;
    for (int s = 0; s < 3; ++s) {
      f.Step(s, {0.5, 0.5, 0.5, 0.5, 0.5});
      outflow.push_back(f.routing->flows()[0][kZone42]);
    }
    return outflow;
  };
  const std::vector<double> first = run();
  // The inflow table has ended, the window has moved on.
  EXPECT_NE(f.routing->observed_window(), window);
  f.routing->RewindInputs();
  EXPECT_EQ(f.routing->observed_window(), window);
  // A second repetition over the same dates reads the same records: the
  // dates match and the inflow adds what it added the first time, to an
  // element whose channel holds the water of the first repetition.
  const int code = test::FatalCode([&] { run(); });
  EXPECT_EQ(code, -1) << f.screen.str();
  EXPECT_EQ(f.routing->element(1).inflow_values(1)[0], 0.01);
  EXPECT_GT(first.back(), 0.0);
}

TEST(RoutingStep, TracerConcentrationsPerSubbasin) {
  RoutingModelFixture f;
  TracerDescription chloride;
  chloride.name = "cl_";
  chloride.statcode = 2001;
  chloride.statext = "sta";
  chloride.path = f.dir.path().string() + "/";
  chloride.half_time = -9999.0;
  f.tracers.push_back(chloride);
  f.tracer_count = 1;
  ASSERT_EQ(f.Build(f.Section("TG 42 (AE=0.04, f=1)\n", {})), -1) << f.screen.str();
  ASSERT_EQ(f.Link(), -1) << f.screen.str();
  for (int z = 1; z <= 5; ++z) f.runoff[1][z] = 10.0 * z;
  f.Step(0, {1.0, 1.0, 1.0, 1.0, 1.0});
  f.routing->FlushStatistics();
  const std::vector<std::string> lines = test::Lines(test::ReadFile(f.dir.file("cl_routi.sta")));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "tracer concentration for tracer 1 (cl_) _submodel:routing_model");
  // Zone 42's element passes its own water with its concentration; the
  // total is the subbasins' mean weighted by their areas (5, 3, 4, 4 and 3
  // of 19 cells): 540 / 19.
  EXPECT_EQ(lines[3], "2020\t 5\t 1\t 0\t10\t20\t30\t40\t50\t28.4211");
}

TEST(RoutingStep, RiverWaterForIrrigationDownTheTributaryChain) {
  // 58 (an element without channels) into 11.
  RoutingModelFixture f;
  ASSERT_EQ(f.Build(f.Section(
                "TG 58 (AE=0.03, f=1)\nTG 11 (AE=0.08, f=1)\n" + Channel("OL 58", 0.03), {})),
            -1)
      << f.screen.str();
  ASSERT_EQ(f.Link(), -1) << f.screen.str();
  // Withdrawal sums and weighting sums of the irrigation, area shares as
  // the zones have them; zone 42 has no weight.
  IrrigationWithdrawals w;
  w.zones.assign(6, ZoneSums{});
  for (int z = 1; z <= 5; ++z)
    w.zones[std::size_t(z)][kZoneShare] = f.zones.zones[std::size_t(z)].share;
  w.zones[kZone58][kZoneValueSum] = 0.9;
  w.zones[kZone58][kZoneWeightingSum] = 3.0;
  w.zones[kZone11][kZoneValueSum] = 1.0;
  w.zones[kZone11][kZoneWeightingSum] = 5.0;
  w.zones[kZone42][kZoneValueSum] = 4.0;
  f.routing->SetIrrigationLink(&w);

  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    f.Step(n, {1.0, 0.0, 0.0, 0.0, 2.0});
    // Means per zone, 0 without weight.
    const std::vector<ZoneSums>& means = f.routing->withdrawal_means().zones;
    EXPECT_DOUBLE_EQ(means[kZone58][kZoneValueSum], 0.3);
    EXPECT_DOUBLE_EQ(means[kZone11][kZoneValueSum], 0.2);
    EXPECT_EQ(means[kZone42][kZoneValueSum], 0.0);
    // The irrigation's own table stays as it is.
    EXPECT_EQ(w.zones[kZone58][kZoneValueSum], 0.9);

    const ZoneTracerTable& river = *f.routing->GetMaxIrrigation();
    const std::vector<double>& flows = f.routing->flows()[0];
    // 58 offers its outflow before its own withdrawal of 0.3 mm.
    EXPECT_DOUBLE_EQ(flows[kZone58], 1.7);
    EXPECT_DOUBLE_EQ(river[0][kZone58], 2.0);
    // 11 offers its outflow over its 5 of the element's 8 cells before its
    // withdrawal (5/8 of 0.2 mm over the element), and gets 58's withdrawal
    // over 58's 3 cells as its 5: 8/5 (q + 5/8 0.2) + 3/5 0.3; fresh every
    // step.
    EXPECT_NEAR(river[0][kZone11], 8.0 / 5.0 * flows[kZone11] + 0.2 + 0.6 * 0.3, 1e-12);
  }
}

}  // namespace
}  // namespace torva

namespace torva {
namespace {

// The figures at the end of a spin-up describe its last pass: a network
// that holds no water (an element without channels) routes both passes
// alike, and the sums after the second equal those of one pass.
TEST(RoutingStep, ASpinUpRepetitionComparesItsOwnPassOnly) {
  const auto pass = [](RoutingModelFixture& f) {
    for (int s = 0; s < kFitSteps; ++s) f.Step(s, {kRunoff11[s], 0.0, 0.0, kRunoff42[s], 0.0});
  };
  RoutingModelFixture once;
  RoutingModelFixture twice;
  for (RoutingModelFixture* f : {&once, &twice}) {
    WriteObservedFile(*f);
    ASSERT_EQ(f->Build(f->Section("TG 42 (AE=0.04, f=1)\n", FitOptions())), -1) << f->screen.str();
    ASSERT_EQ(f->Link(), -1) << f->screen.str();
    pass(*f);
  }
  twice.routing->RewindInputs();
  pass(twice);
  EXPECT_EQ(twice.routing->step_counter(), once.routing->step_counter());
  EXPECT_EQ(twice.routing->rsq_lin(), once.routing->rsq_lin());
  EXPECT_EQ(twice.routing->rsq_log(), once.routing->rsq_log());
}

// The balance table of a chain of elements whose channels have tables of 40
// rows: a storm moves the channels' discharge across many rows, so their
// delays change, and in shallow channels the share that spills onto the
// flood plain; every row closes and In equals the runoff of the
// subbasins.
TEST(RoutingStep, TheNetworkBalanceClosesEveryStepWhileTheDelaysAndSpillsChange) {
  for (const bool spilling : {false, true}) {
    SCOPED_TRACE(spilling);
    RoutingModelFixture f;
    RoutingModelFixture::Options o;
    o.line3 = "0.001 1000 40 2";
    ASSERT_EQ(f.Build(f.Section(spilling ? SpillingChainNetwork() : ChainNetwork(), o)), -1)
        << f.screen.str();
    ASSERT_EQ(f.Link(), -1) << f.screen.str();
    const std::vector<double> base = {0.01, 0.02, 0.005, 0.01, 0.03};
    const std::vector<double> storm = {6.0, 9.0, 4.0, 12.0, 7.0};
    double runoff = 0.0;  // [m3]
    const int steps = 200;
    std::vector<int> seen;
    std::set<double> shares;
    for (int n = 0; n < steps; ++n) {
      const std::vector<double>& r =
          n >= 3 && n < 6 ? storm : (n < 100 ? base : std::vector<double>(5, 0.0));
      for (int z = 0; z < 5; ++z) runoff += r[std::size_t(z)] * kCells[z] * 0.01 * 1000.0;
      f.Step(n, r);
      const ChannelStorages& st = f.routing->element(5).channels()[1].storages;
      seen.push_back(st.last[1]);
      shares.insert(st.qvzuq[1]);
    }
    // The delay of the channel into the outlet changed, and in the shallow
    // channels the share that spills, up and down.
    std::sort(seen.begin(), seen.end());
    EXPECT_GE(std::unique(seen.begin(), seen.end()) - seen.begin(), 2);
    if (spilling) {
      EXPECT_GE(shares.size(), 2u);
      EXPECT_EQ(*shares.begin(), 0.0);
      EXPECT_GT(*shares.rbegin(), 0.0);
    } else {
      EXPECT_EQ(shares, std::set<double>{0.0});
    }

    const BalanceSums sums = ExpectBalanceCloses(f, steps);
    // In is the subbasins' runoff; the network started empty, so what did not
    // leave is held at the end.
    EXPECT_EQ(sums.start, 0.0);
    EXPECT_NEAR(sums.in, runoff, 1e-9 * runoff);
    EXPECT_NEAR(sums.out + sums.end, runoff, 1e-9 * runoff);
    EXPECT_GT(sums.out, 0.3 * runoff);
  }
}

// An internal abstraction hands its water to an internal inflow: within the
// step when the abstracting element comes first, a step later when it comes
// after the receiving one, where the water waits in the network; either way
// the water moved inside the network is neither In nor Out.
TEST(RoutingStep, WaterHandedToAnInternalInflowStaysInTheBalance) {
  const std::string giver = "TG 42 (AE=0.04, f=1)\n AL 1 = intern 0.1 0.5 10 mm\n";
  const std::string taker = "TG 58 (AE=0.03, f=1)\n" + Channel("ZL 1 = intern", 0.02);
  for (const std::string& network : {giver + taker, taker + giver}) {
    SCOPED_TRACE(network);
    RoutingModelFixture f;
    ASSERT_EQ(f.Build(f.Section(network, {})), -1) << f.screen.str();
    ASSERT_EQ(f.Link(), -1) << f.screen.str();
    double runoff = 0.0;  // [m3] of the two subbasins with elements
    const int steps = 40;
    for (int n = 0; n < steps; ++n) {
      const double q = n < 10 ? 2.0 + n : 0.5;
      f.Step(n, {0.0, 0.0, 0.0, q, q});
      runoff += q * (kCells[3] + kCells[4]) * 0.01 * 1000.0;
    }
    const BalanceSums sums = ExpectBalanceCloses(f, steps);
    EXPECT_NEAR(sums.in, runoff, 1e-9 * runoff);
    EXPECT_NEAR(sums.start + sums.in - sums.out, sums.end, 1e-9 * runoff);
  }
}

}  // namespace
}  // namespace torva

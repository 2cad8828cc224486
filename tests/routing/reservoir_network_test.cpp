// Reservoirs and abstractions in the routing network: an internal
// abstraction feeding another element's inflow keeps the network's water,
// the pairing faults with real items, the area check, the irrigation's
// draw on a reservoir and the reservoirs' state in the storage-content file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "routing/routing_model_fixture.h"

namespace torva {
namespace {

using test::Has;
using test::kZone11;
using test::kZone58;
using test::RoutingModelFixture;

std::string Channel(const std::string& item, double area) {
  char values[160];
  std::snprintf(values, sizeof values,
                " (kh=1.5, kv=1.5, Bm=2, Bv=2, Tm=50, Mm=30, Mv=30, I=0.01, L=900, AE=%g)\n", area);
  return " " + item + values;
}

// A rule that releases nothing up to 1e9 m3.
std::string NoRelease(int sp) {
  return "[abstraction_rule_reservoir_" + std::to_string(sp) + "]\n2\n0 0\n1e9 0\n\n";
}

TEST(ReservoirNetwork, InternalAbstractionKeepsTheNetworksWater) {
  // 58 gives half its outflow through AL 1 to inflow ZL 1 of 11, the other
  // half through its OL channel; the outlet 11 collects both.
  RoutingModelFixture f;
  RoutingModelFixture::Options o;
  o.line3 = "100 100 1 2";
  const std::string network =
      "TG 58 (AE=0.03, f=1) AL 1 = intern 0 0.5 100 mm\n"
      "TG 11 (AE=0.08, f=1)\n" +
      Channel("OL 58", 0.03) + Channel("ZL 1 = intern", 0.03);
  ASSERT_EQ(f.Build(f.Section(network, o)), -1) << f.screen.str();
  ASSERT_EQ(f.Link(), -1) << f.screen.str();
  // The abstraction knows the element it feeds: zone 11, first OL 58.
  AL_class& al = f.routing->element(1).abstraction(1);
  EXPECT_EQ(al.receiving_index(), kZone11);
  EXPECT_EQ(al.reference_index(), kZone58);
  EXPECT_DOUBLE_EQ(al.reference_area(), 0.08);

  const double cells11 = 5, cells58 = 3;
  double runoff = 0.0;      // [mm km2]
  double outlet = 0.0;      // [mm km2]
  double abstracted = 0.0;  // [m3]
  for (int n = 0; n < 400; ++n) {
    std::vector<double> r(5, 0.0);
    if (n >= 2 && n < 6) r = {0.7 * n, 0.0, 0.0, 0.0, 3.0 - 0.4 * n};
    runoff += (r[0] * cells11 + r[4] * cells58) * 0.01;
    f.Step(n, r);
    outlet += f.routing->flows()[0][kZone11] * 0.08;
    // The inflow (source Z + 1) as mm over its channel's 0.03 km2.
    abstracted += f.routing->flows()[0][5 + 1] * 0.03 * 1000.0;
  }
  EXPECT_NEAR(outlet / runoff, 1.0, 1e-9);
  // Half of 58's runoff went through the inflow: (2.2 + 1.8 + 1.4 + 1.0) mm
  // over 0.03 km2, halved.
  EXPECT_NEAR(abstracted, 6.4 * 30.0 / 2.0, 1e-6);
}

TEST(ReservoirNetwork, PairingFaultsWithRealItems) {
  const std::string zl = Channel("ZL 1 = intern", 0.03);
  struct Case {
    const char* what;
    std::string network;
    int code;
  };
  const Case cases[] = {
      {"two abstractions feed one inflow",
       "TG 58 (AE=0.03, f=1) AL 1 = intern 0 1 1\nTG 42 (AE=0.04, f=1) AL 1 = intern 0 1 1\n"
       "TG 11 (AE=0.05, f=1)\n" +
           zl,
       300},
      {"abstraction and inflow in one element", "TG 58 (AE=0.03, f=1) AL 1 = intern 0 1 1\n" + zl,
       301},
      {"abstraction without inflow", "TG 58 (AE=0.03, f=1) AL 2 = intern 0 1 1\n", 303},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoutingModelFixture f;
    ASSERT_EQ(f.Build(f.Section(c.network, {})), -1) << f.screen.str();
    EXPECT_EQ(f.Link(), c.code);
  }
}

TEST(ReservoirNetwork, AreaOfTheZoneGridRescalesEveryAbstraction) {
  RoutingModelFixture f;
  // The zone grid gives 58 0.03 km2; its item says 0.06.
  const std::string network =
      "TG 58 (AE=0.06, f=1) AL 2 = extern a1.txt 1 0.5 2 m3/s AL 3 = extern a2.txt 0.5 0.2 4 mm"
      " AL 1 = intern 2 0.1 6 mm\nTG 11 (AE=0.05, f=1)\n" +
      Channel("ZL 1 = intern", 0.03);
  ASSERT_EQ(f.Build(f.Section(network, {})), -1) << f.screen.str();
  EXPECT_TRUE(Has(f.screen.str(), "Basin 58: area in contr.file: 0.06 <-> zone-grid 0.03"));
  routingclass& e = f.routing->element(1);
  // 1 m3/s over 0.06 km2 in an hour is 60 mm; all amounts per area double.
  EXPECT_NEAR(e.abstraction(1).residual_flow(), 120.0, 1e-6);
  EXPECT_NEAR(e.abstraction(1).max_abstraction(), 240.0, 1e-6);
  EXPECT_DOUBLE_EQ(e.abstraction(1).abstraction_factor(), 0.5);
  EXPECT_DOUBLE_EQ(e.abstraction(2).residual_flow(), 1.0);
  EXPECT_DOUBLE_EQ(e.abstraction(2).max_abstraction(), 8.0);
  EXPECT_DOUBLE_EQ(e.abstraction(3).residual_flow(), 4.0);
  EXPECT_DOUBLE_EQ(e.abstraction(3).max_abstraction(), 12.0);
  EXPECT_DOUBLE_EQ(e.abstraction(3).area(), 0.03);
}

TEST(ReservoirNetwork, IrrigationDrawsItsMillimetresOverTheZone) {
  RoutingModelFixture f;
  ASSERT_EQ(f.Build(f.Section("TG 58 (AE=0.03, f=1) SP 1 file = res1.txt V0 = 10000 C0 = 0 "
                              "dTmin = 3600\n",
                              {}) +
                    NoRelease(1)),
            -1)
      << f.screen.str();
  IrrigationWithdrawals withdrawals;
  withdrawals.zones.assign(6, ZoneSums{});
  ASSERT_EQ(test::FatalCode([&] {
              f.routing->SetRunoffSource(&f.runoff);
              f.routing->InitLakeModel(0);
              f.routing->CheckConnectionsAndInitRouting();
              f.routing->SetIrrigationLink(&withdrawals);
              f.routing->SetSubbasinChannelTable(nullptr);
              f.routing->ReadStorageContent("", StartState::Decode(0));
              f.routing->SetInitialized(1);
            }),
            -1)
      << f.screen.str();
  auto& offer = const_cast<ZoneTracerTable&>(*f.routing->GetMaxIrrigationFromReservoirs());
  // The irrigation step took 4 mm over zone 58 (0.03 km2): 120 m3.
  offer[0][kZone58] = 4.0;
  f.Step(0, {0, 0, 0, 0, 0});
  SP_class& sp = f.routing->element(1).reservoir(1);
  EXPECT_NEAR(sp.storage()[0], 10000.0 - 120.0, 1e-5);
  EXPECT_NEAR(sp.balance().irrigation, 120.0, 1e-5);
  // What the store offers next: 9880 m3 over 0.03 km2.
  EXPECT_NEAR(offer[0][kZone58], 9880.0 / 30.0, 1e-6);
}

TEST(ReservoirNetwork, ConnectedReservoirBypassesTheChannelItFeeds) {
  // Reservoir 1 of 58 (zone 5) is linked to reservoir 2 of 11, downstream.
  RoutingModelFixture f;
  const std::string network =
      "TG 58 (AE=0.03, f=1) SP 1 file = r1.txt V0 = 1000 C0 = 0 dTmin = 3600\n"
      "TG 11 (AE=0.08, f=1)\n" +
      Channel("OL 58", 0.03) + " SP 2 file = r2.txt V0 = 0 C0 = 0 dTmin = 3600\n";
  const std::string rules =
      "[abstraction_rule_reservoir_1]\n0\nHydraulicConnection { TargetReservoir = 2; "
      "ChannelWidth = 10; ChannelBottom = 100; ChannelLength = 1000; RoughnessCoeff = 30 }\n\n" +
      NoRelease(2);
  ASSERT_EQ(f.Build(f.Section(network, {}) + rules), -1) << f.screen.str();
  ASSERT_EQ(f.Link(), -1) << f.screen.str();
  SP_class& upper = f.routing->element(1).reservoir(1);
  SP_class& lower = f.routing->element(2).reservoir(1);
  upper.set_water_level(102.0);
  lower.set_water_level(101.0);
  f.Step(0, {0, 0, 0, 0, 0});
  // The channel flow (about 24 m3/s) empties the upper store within the
  // step, and its water reaches the lower one in the same step.
  EXPECT_NEAR(upper.release(), 1000.0 / 3600.0, 1e-12);
  EXPECT_NEAR(upper.storage()[0], 0.0, 1e-9);
  EXPECT_NEAR(lower.storage()[0], 1000.0, 1e-5);
}

// Runoff that varies from hour to hour [mm per step].
std::vector<double> Runoff(int n) { return {0.0, 0.0, 0.0, 0.0, 2.0 + 1.5 * std::sin(0.7 * n)}; }

struct TwoReservoirs : RoutingModelFixture {
  int Start(int start, int mode, const std::string& state = "state.ftz") {
    settings.start = test::HourOfMay(start);
    const std::string network =
        "TG 58 (AE=0.03, f=1) SP 1 file = res1.txt V0 = 5000 C0 = 0 dTmin = 600 "
        "UseRunningAvg = 3\n SP 2 file = res2.txt V0 = 2000 C0 = 0 dTmin = 900 "
        "UseRunningAvg = 4\n";
    const std::string rules =
        "[abstraction_rule_reservoir_1]\n3\n0 0\n10000 0.02\n20000 0.05\n\n"
        "[abstraction_rule_reservoir_2]\n3\n0 0\n5000 0.03\n20000 0.06\n\n";
    const int built = Build(Section(network, {}) + rules);
    if (built != -1) return built;
    const std::vector<double> r = Runoff(start);
    for (int z = 1; z <= 5; ++z) runoff[0][z] = r[std::size_t(z - 1)];
    return Link(state, mode);
  }
  std::vector<double> Run(int from, int to) {
    std::vector<double> out;
    for (int n = from; n < to; ++n) {
      Step(n, Runoff(n));
      out.push_back(routing->element(1).reservoir(2).release());
    }
    return out;
  }
};

TEST(ReservoirNetwork, RestartWithTwoRunningAveragesGoesOnAsTheWholeRun) {
  TwoReservoirs whole;
  ASSERT_EQ(whole.Start(0, 0), -1) << whole.screen.str();
  const std::vector<double> all = whole.Run(0, 20);

  TwoReservoirs first;
  ASSERT_EQ(first.Start(0, 0), -1) << first.screen.str();
  first.Run(0, 10);
  const std::deque<double> window1 = first.routing->element(1).reservoir(1).volume_window();
  const std::deque<double> window2 = first.routing->element(1).reservoir(2).volume_window();
  ASSERT_EQ(window1.size(), 3u);
  ASSERT_EQ(window2.size(), 4u);
  first.routing->DeleteModule();
  const std::string state = test::ReadFile(first.dir.file("state.ftz"));
  EXPECT_TRUE(Has(state, "2 (number of reservoirs)\n")) << state;
  EXPECT_TRUE(Has(state, " (reservoir 1)\n3 (useRunningAvg reservoir 1)\n")) << state;
  EXPECT_TRUE(Has(state, " (reservoir 2)\n4 (useRunningAvg reservoir 2)\n")) << state;

  TwoReservoirs second;
  std::filesystem::copy_file(first.dir.file("state.ftz"), second.dir.file("state.ftz"));
  ASSERT_EQ(second.Start(10, 1), -1) << second.screen.str();
  // The windows read replace those of the set-up.
  const std::deque<double>& read = second.routing->element(1).reservoir(2).volume_window();
  ASSERT_EQ(read.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(read[i] / window2[i], 1.0, 1e-5);
  const std::vector<double> rest = second.Run(10, 20);
  for (std::size_t i = 0; i < rest.size(); ++i)
    EXPECT_NEAR(rest[i] / all[10 + i], 1.0, 1e-5) << "hour " << 10 + i;
}

TEST(ReservoirNetwork, BlockWithoutRunningAverageLinesReads) {
  TwoReservoirs first;
  ASSERT_EQ(first.Start(0, 0), -1) << first.screen.str();
  first.Run(0, 5);
  const double volume1 = first.routing->element(1).reservoir(1).storage()[0];
  const double volume2 = first.routing->element(1).reservoir(2).storage()[0];
  first.routing->DeleteModule();
  // The block as an older writer left it: no running-average lines.
  std::string kept;
  for (const std::string& line : test::Lines(test::ReadFile(first.dir.file("state.ftz")))) {
    if (Has(line, "useRunningAvg")) continue;
    if (!line.empty() && line.back() == ' ') continue;  // a window's values
    kept += line + "\n";
  }
  ASSERT_FALSE(Has(kept, "useRunningAvg"));
  TwoReservoirs second;
  test::WriteFile(second.dir.file("state.ftz"), kept);
  ASSERT_EQ(second.Start(5, 1), -1) << second.screen.str();
  SP_class& r1 = second.routing->element(1).reservoir(1);
  SP_class& r2 = second.routing->element(1).reservoir(2);
  EXPECT_NEAR(r1.storage()[0] / volume1, 1.0, 1e-5);
  EXPECT_NEAR(r2.storage()[0] / volume2, 1.0, 1e-5);
  EXPECT_EQ(r1.running_average_hours(), 3);
  EXPECT_EQ(r2.running_average_hours(), 4);
}

// A reservoir's volume, contents or running-average volumes that cannot be
// a state, or its lines missing, end the start with FATAL 71 naming the file,
// the element and the line, instead of a restart from the initial volume.
TEST(ReservoirNetwork, ReservoirStateValuesThatCannotBeAreRefused) {
  TwoReservoirs first;
  ASSERT_EQ(first.Start(0, 0), -1) << first.screen.str();
  first.Run(0, 5);
  first.routing->DeleteModule();
  const std::vector<std::string> lines = test::Lines(test::ReadFile(first.dir.file("state.ftz")));
  const auto find = [&](const std::string& label) {
    std::size_t i = 0;
    while (i < lines.size() && !Has(lines[i], label)) ++i;
    return i;
  };
  const std::size_t count = find("(number of reservoirs)");
  const std::size_t volume = find(" (reservoir 1)");
  const std::size_t window = find("(useRunningAvg reservoir 2)") + 1;
  const std::size_t first_window = find("(useRunningAvg reservoir 1)");
  ASSERT_LT(window, lines.size());
  // The lines with line `line` changed: its first word `word` (empty: the
  // line left out); `from_here`: this line and all after it left out.
  const auto edited = [&](std::size_t line, const std::string& word, bool from_here = false) {
    std::string out;
    for (std::size_t i = 0; i < lines.size() && !(from_here && i == line); ++i) {
      if (i != line)
        out += lines[i] + "\n";
      else if (!word.empty())
        out += word + lines[i].substr(lines[i].find(' ')) + "\n";
    }
    return out;
  };
  const std::string in_element = " of the routing element of subbasin 58 in file ";
  const std::string positive = " is not a finite number of 0 or more";
  struct Case {
    std::string text;
    std::string entry;  // after "error reading "; the file name follows
    std::string rest;   // after the file name
  };
  const Case cases[] = {
      {edited(volume, "nan"), "the volume and contents of reservoir 1" + in_element,
       ", line " + std::to_string(volume + 1) + ": the value nan" + positive},
      {edited(volume, "-1e9"), "the volume and contents of reservoir 1" + in_element,
       ", line " + std::to_string(volume + 1) + ": the value -1e+09" + positive},
      {edited(volume, "full"), "the volume and contents of reservoir 1" + in_element,
       ", line " + std::to_string(volume + 1) + ": no number where it stands"},
      {edited(volume, "0 0"), "the volume and contents of reservoir 1" + in_element,
       ", line " + std::to_string(volume + 1) + ": a value more than the block holds"},
      {edited(volume, ""), "the volume and contents of reservoir 1" + in_element,
       ", line " + std::to_string(volume + 1) +
           ": its line, labelled \"(reservoir 1)\", is missing"},
      {edited(window, "inf"), "the running-average volumes of reservoir 2" + in_element,
       ", line " + std::to_string(window + 1) + ": the value inf" + positive},
      // The reservoir lines missing: the next element's block or the end.
      {edited(count, "", true), "reservoir code in file ", " (position 2)"},
      {edited(volume, "", true), "the volume and contents of reservoir 1" + in_element,
       ", line " + std::to_string(volume) + ": the file ends before its line"},
      {edited(first_window, "", true), "the volume and contents of reservoir 2" + in_element,
       ", line " + std::to_string(first_window) + ": the file ends before its line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry + c.rest);
    TwoReservoirs run;
    test::WriteFile(run.dir.file("state.ftz"), c.text);
    EXPECT_EQ(run.Start(5, 1), kCodeStorageContent);
    EXPECT_TRUE(
        Has(run.screen.str(), "error reading " + c.entry + run.dir.file("state.ftz") + c.rest))
        << run.screen.str();
  }
  // The boundary, 0, is a volume.
  TwoReservoirs empty;
  test::WriteFile(empty.dir.file("state.ftz"), edited(volume, "0"));
  ASSERT_EQ(empty.Start(5, 1), -1) << empty.screen.str();
  EXPECT_EQ(empty.routing->element(1).reservoir(1).storage()[0], 0.0);
}

TEST(ReservoirNetwork, ReservoirAndAbstractionTablesOfARun) {
  RoutingModelFixture f;
  ASSERT_EQ(f.Build(f.Section("TG 58 (AE=0.03, f=1) AL 1 = extern abs1.txt 0 0.25 100 mm "
                              "SP 1 file = res1.txt V0 = 1000 C0 = 0 dTmin = 3600\n",
                              {}) +
                    NoRelease(1)),
            -1)
      << f.screen.str();
  ASSERT_EQ(f.Link(), -1) << f.screen.str();
  f.Step(0, {0, 0, 0, 0, 2.0});
  f.Step(1, {0, 0, 0, 0, 2.0});
  f.routing->FlushStatistics();
  // 2 mm over 0.03 km2 flow in: 60 m3 a step. The abstraction takes a
  // quarter of the store (as mm over the element) before the inflow.
  const std::vector<std::string> res = test::Lines(test::ReadFile(f.dir.file("res1.txt")));
  ASSERT_EQ(res.size(), 5u);
  EXPECT_TRUE(Has(res[3], "2020\t 5\t 1\t 0\t0\t0\t810\t60\t0\t0.0166667\t0\t0\t0\t0\t0\t0\t"))
      << res[3];
  const std::vector<std::string> abs = test::Lines(test::ReadFile(f.dir.file("abs1.txt")));
  ASSERT_EQ(abs.size(), 5u);
  EXPECT_EQ(abs[1], "abstraction_1");
  EXPECT_EQ(abs[3], "2020\t 5\t 1\t 0\t0.0694444");
  EXPECT_EQ(abs[4], "2020\t 5\t 1\t 1\t0.05625");
}

}  // namespace
}  // namespace torva

// A reservoir alone: the SP item, the release of its rule table in
// sub-steps, the abstractions that draw from it by rule, its step with the
// water balance, and its table file.
#include "routing/reservoir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/tracer_settings.h"
#include "core/diag_stream.h"
#include "routing/abstraction.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::ConsoleRun;

constexpr double kDt = 60.0;  // [min]
// The same step in seconds. The expected volumes come from it: 0.5 m3/s over one step is 0.5 *
// 3600 = 1800 m3.
constexpr double kDtS = 3600.0;
constexpr int kZone = 1;

using test::TextLines;

RuleTable Rules(DiagStream& diag, const std::string& text, int owner = 1) {
  return ReadRuleTable(diag, TextLines(text), "[abstraction_rule_reservoir_1]", owner);
}

// One reservoir of element 42 (zone 1) with one tracer "tri" of a half time
// of 10 h, its table in a temporary directory.
struct Rig {
  // diag writes into console, so console has to be declared, and thus constructed, before it. sp
  // gets the addresses of diag and tracer_table, so a Rig must stay where it was built while sp is
  // in use.
  explicit Rig(const std::string& item, int tracers = 1) : diag(console) {
    // Tracers are counted from 1, so entry 0 keeps its defaults. flows and storage() number them
    // the same way; storage()[0] is the water volume.
    tracer_table.resize(2);
    tracer_table[1].name = "tri";
    tracer_table[1].radioactive = 1;
    // In days: 10 h are 10 / 24 = 0.4167 d. One step of 1 h then leaves 2^(-1/10) of the tracer,
    // about 0.933.
    tracer_table[1].half_time = 10.0 / 24.0;
    SP_class::Links links;
    links.diag = &diag;
    links.tracers = &tracer_table;
    links.tracer_count = tracers;
    links.element_code = 42;
    links.zone = kZone;
    links.output_directory = dir.path().string() + "/";
    // Has to come before the item is read, because the number of C0 values the item needs depends
    // on the tracer count given here.
    sp.Configure(links);
    // The number after "SP".
    sp.ReadParams(std::stoi(item.substr(3)), item, 0);
    flows.assign(std::size_t(tracers) + 1, std::vector<double>(2, 0.0));
  }
  // One step with inflow `q` [m3/s], irrigation and abstraction volumes.
  void Step(const ModelDate& date, double q, double irrigation = 0.0, double abstraction = 0.0,
            std::span<AL_class* const> rule = {}) {
    sp.ReservoirStep(kDt, irrigation, abstraction, nullptr, flows, {q, 0.0}, rule, date);
  }
  test::TempDir dir;
  std::ostringstream console;
  DiagStream diag;
  std::vector<TracerDescription> tracer_table;
  SP_class sp;
  FlowTable flows;
};

// Three rows of volume [m3] and release [m3/s], with linear interpolation in between: 5000 m3
// gives 0.5. Up to 10000 m3 the release is V / 10000.
const std::string kTableA = "3\n0 0\n10000 1\n20000 3\n";
const ModelDate kMonday{10, 4, 5, 2020};
const ModelDate kSaturday{10, 9, 5, 2020};

TEST(Reservoir, ReleaseAndVolumeOfAStepByHand) {
  struct Case {
    const char* what;
    std::string rules;
    std::string extra;  // after the C0 values
    double v0;
    double inflow;  // [m3/s]
    ModelDate date;
    double release;  // [m3/s]
    double volume;   // [m3] after the step
  };
  // In kTableA, 600 s of release take V / 10000 * 600 = 0.06 V, so 0.94 V remains after a
  // sub-step. The mean release follows from the volume lost: 5000 * (1 - geometric) / 3600, which
  // is 0.5 * (1 - geometric) / 0.36.
  const double geometric = std::pow(0.94, 6);  // six sub-steps releasing 6 % each
  // Columns starting on days 100 and 200 are blended linearly. At 5000 m3 they give 0.5 and 1, so
  // day 150 gives 0.75, and day 250 goes on along the same line to 0.5 + 1.5 * 0.5 = 1.25. In the
  // deficit case the rule wants 10 m3/s, or 6000 m3 in 600 s, but the release ends with the 5000
  // m3 held. With inflow, 19000 + 7200 = 26200 m3 exceed the table's 20000: the inflow of 2 m3/s
  // is passed on even on an inactive day, while TargetCap still limits it to 1.5.
  const Case cases[] = {
      {"one column", kTableA, "dTmin = 3600", 5000, 0, kMonday, 0.5, 3200},
      {"six sub-steps", kTableA, "dTmin = 600", 5000, 0, kMonday, 0.5 * (1 - geometric) / 0.36,
       5000 * geometric},
      {"blended columns, day 150",
       "3 100 200\n0 0 0\n10000 1 2\n20000 3 6\n",
       "dTmin = 3600",
       5000,
       0,
       {10, 30, 5, 2020},
       0.75,
       2300},
      {"past the last start day, day 250",
       "3 100 200\n0 0 0\n10000 1 2\n20000 3 6\n",
       "dTmin = 3600",
       5000,
       0,
       {10, 7, 9, 2020},
       1.25,
       500},
      {"week day in its hours", kTableA + "WeekDays = 12345\nstart_hour = 6\nstop_hour = 18\n",
       "dTmin = 3600", 5000, 0, kMonday, 0.5, 3200},
      {"Saturday", kTableA + "WeekDays = 12345\nstart_hour = 6\nstop_hour = 18\n", "dTmin = 3600",
       5000, 0, kSaturday, 0.0, 5000},
      {"TableIndex Flow", "3\n0 0\n2 10000\n3 20000\nTableIndex = Flow\n", "dTmin = 3600", 15000, 0,
       kMonday, 2.5, 6000},
      {"TargetCap", kTableA + "TargetCap = 0.3\n", "dTmin = 3600", 5000, 0, kMonday, 0.3, 3920},
      {"dTmin above the step", kTableA, "dTmin = 7200", 5000, 0, kMonday, 0.0, 5000},
      {"sub-step deficit", "3\n0 0\n10000 20\n20000 60\n", "dTmin = 600", 5000, 0, kMonday,
       5000.0 / 3600.0, 0},
      {"above the table on an inactive day",
       kTableA + "WeekDays = 6\nstart_hour = 0\n"
                 "stop_hour = 0\n",
       "dTmin = 3600", 19000, 2, kMonday, 2.0, 19000},
      {"above the table with TargetCap", kTableA + "TargetCap = 1.5\n", "dTmin = 3600", 19000, 2,
       kMonday, 1.5, 20800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Nine C0 values are given for one tracer: surplus values are accepted, while too few are a
    // fault.
    Rig rig("SP 1 file = res.txt V0 = " + std::to_string(c.v0) + " C0 = 0 0 0 0 0 0 0 0 0 " +
            c.extra);
    rig.sp.SetRules(Rules(rig.diag, c.rules));
    rig.Step(c.date, c.inflow);
    EXPECT_NEAR(rig.sp.release(), c.release, 1e-12);
    EXPECT_NEAR(rig.sp.storage()[0], c.volume, 1e-9);
  }
}

// A rule table whose release is negative at the volume (-0.5 m3/s at
// 5000 m3) releases nothing, keeps its volume and says so once per step.
TEST(Reservoir, ANegativeRuleReleaseIsZeroWithAWarning) {
  // With dTmin = 600 the step has six sub-steps that meet the same negative release, so the count
  // of 1 below shows that the message is not repeated per sub-step.
  Rig rig("SP 1 file = res.txt V0 = 5000 C0 = 0 0 0 0 0 0 0 0 0 dTmin = 600");
  rig.sp.SetRules(Rules(rig.diag, "3\n0 0\n10000 -1\n20000 3\n"));
  rig.Step(kMonday, 0.0);
  EXPECT_EQ(rig.sp.release(), 0.0);
  EXPECT_NEAR(rig.sp.storage()[0], 5000.0, 1e-9);
  EXPECT_EQ(test::CountOf(rig.console.str(),
                          "reservoir 1 of subbasin 42: its rule "
                          "[abstraction_rule_reservoir_1] gives a release of "
                          "-0.5 m3/s on 4.5.2020, 10 h; taken as 0"),
            1u)
      << rig.console.str();
}

// The rule is looked up at the mean of the volumes in the window, not at the current one: (5000 +
// 3200) / 2 = 4100 gives 0.41, which takes 1476 m3 and leaves 1724.
TEST(Reservoir, RunningAverageOverTwoHours) {
  Rig rig("SP 1 file = res.txt V0 = 5000 C0 = 0 dTmin = 3600 UseRunningAvg = 2");
  rig.sp.SetRules(Rules(rig.diag, kTableA));
  // Window [5000]: 0.5; [5000, 3200]: 0.41; [3200, 1724]: 0.2462.
  const double releases[] = {0.5, 0.41, 0.2462};
  const double volumes[] = {3200, 1724, 1724 - 0.2462 * 3600};
  for (int s = 0; s < 3; ++s) {
    rig.Step({10 + s, 4, 5, 2020}, 0.0);
    EXPECT_NEAR(rig.sp.release(), releases[s], 1e-12) << s;
    EXPECT_NEAR(rig.sp.storage()[0], volumes[s], 1e-9) << s;
  }
  EXPECT_EQ(rig.sp.volume_window().size(), 2u);
}

// A rule abstraction of 1 m3/s from the reservoir (mode 8).
std::unique_ptr<AL_class> RuleFromReservoir(DiagStream& diag) {
  auto al = std::make_unique<AL_class>();
  AL_class::Links links;
  links.diag = &diag;
  links.area = 2.0;
  links.dt = kDt;
  al->Configure(links);
  // 4 is the index just behind "AL 1", where the rest of the item starts.
  al->ReadModus(1, "AL 1 = intern_with_rule_from_reservoir", 4, ModelDate{});
  // The rule gives 1 m3/s at both ends of the table, so 3600 m3 are wanted per step whatever the
  // volume in these tests, and a smaller result comes from the limit alone.
  al->SetRules(Rules(diag, "2\n0 1\n1000000 1\n"));
  return al;
}

TEST(Reservoir, RuleAbstractionKeepsNinetyPercentOfItsVolume) {
  struct Case {
    const char* what;
    double v0;
    double dt_min;
    double taken;  // [m3]
  };
  // The limit applies to a sub-step, so dt_min changes the result: 10 % of 5000 m3 is 500 in one
  // sub-step, while 10 % of 5000, 4400, 3800, 3200, 2600 and 2000 m3 add up to 2100 in six.
  const Case cases[] = {
      // 3600 m3 would leave 1400 m3; 4500 must stay.
      {"one sub-step", 5000, 3600, 500},
      // Per sub-step 600 m3 lower the volume and the booking falls short by
      // 100, 160, 220, 280, 340 and 400 m3 of 90 % of the volume before.
      {"six sub-steps", 5000, 600, 500 + 440 + 380 + 320 + 260 + 200},
      {"a large store", 100000, 3600, 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig("SP 1 file = res.txt V0 = " + std::to_string(c.v0) +
            " C0 = 0 dTmin = " + std::to_string(c.dt_min));
    // The table releases nothing, so the abstraction is the only thing that can change the volume.
    rig.sp.SetRules(Rules(rig.diag, "2\n0 0\n1000000 0\n"));
    std::unique_ptr<AL_class> al = RuleFromReservoir(rig.diag);
    AL_class* list[] = {al.get()};
    rig.Step(kMonday, 0.0, 0.0, 0.0, list);
    EXPECT_NEAR(al->amount()[0], c.taken / kDtS, 1e-12);
    EXPECT_NEAR(rig.sp.storage()[0], c.v0 - c.taken, 1e-9);
    EXPECT_NEAR(rig.sp.balance().abstraction, c.taken, 1e-9);
  }
  // No rule abstraction in an initial routing, nor when dTmin exceeds the step.
  Rig rig("SP 1 file = res.txt V0 = 5000 C0 = 0 dTmin = 7200");
  rig.sp.SetRules(Rules(rig.diag, "2\n0 0\n1000000 0\n"));
  std::unique_ptr<AL_class> al = RuleFromReservoir(rig.diag);
  AL_class* list[] = {al.get()};
  rig.Step(kMonday, 0.0, 0.0, 0.0, list);
  EXPECT_EQ(al->amount()[0], 0.0);
  // Called directly with an empty date, which stands for the initial routing: the 1 m3/s of the
  // rule is not taken.
  EXPECT_EQ(al->RuleAbstraction(5000, nullptr, ModelDate{}), 0.0);
}

TEST(Reservoir, ConnectionReleasesTheChannelFlowBetweenTheLevels) {
  Rig rig("SP 1 file = res.txt V0 = 1e6 C0 = 0 dTmin = 3600");
  Rig other("SP 2 file = other.txt V0 = 0 C0 = 0");
  // A table of 0 rows leaves the release to the connection. Its target is found by number in the
  // registry that both reservoirs enter below, and levels set after that still count.
  rig.sp.SetRules(Rules(rig.diag,
                        "0\nHydraulicConnection { TargetReservoir = 2; ChannelWidth = 10;\n"
                        "ChannelBottom = 100; ChannelLength = 1000; RoughnessCoeff = 30 }\n"));
  ReservoirRegistry registry;
  rig.sp.RegisterLevel(registry);
  other.sp.RegisterLevel(registry);
  OutletRegistry outlets;
  rig.sp.RegisterConnection(outlets, kZone);
  EXPECT_EQ(outlets.at(kZone), 1);
  struct Case {
    double h1, h2, q;
  };
  // Manning's formula for the first case: the water stands 102 - 100 = 2 m deep in a channel 10 m
  // wide, so the area is 20 m2 and the wetted perimeter 10 + 2 * 2 = 14 m. The slope is the level
  // difference of 1 m over 1000 m.
  const double deep = 30.0 * 20.0 * std::pow(20.0 / 14.0, 2.0 / 3.0) * std::sqrt(0.001);
  // Water flowing back from the other reservoir (-deep) would be a negative
  // release, which would make water downstream: it is 0, with a WARNING.
  const Case cases[] = {{102, 101, deep}, {101, 102, 0.0}, {99, 99.5, 0.0}};
  // Both levels of the last case lie below the channel bottom of 100 m, so nothing flows and no
  // warning is written. As the cases share one console, the count of 1 after the loop belongs to
  // the reversed flow.
  for (const Case& c : cases) {
    rig.sp.set_water_level(c.h1);
    other.sp.set_water_level(c.h2);
    EXPECT_NEAR(rig.sp.ComputeRelease(0.0, kDt, nullptr, {}, kMonday), c.q, 1e-12);
  }
  EXPECT_EQ(test::CountOf(rig.console.str(), "reservoir 1 of subbasin "), 1u) << rig.console.str();
  EXPECT_TRUE(test::Has(rig.console.str(),
                        "its HydraulicConnection ([abstraction_rule_reservoir_1], TargetReservoir "
                        "2) gives a release of -"))
      << rig.console.str();
  // A connection to no reservoir of the network.
  Rig lonely("SP 3 file = lonely.txt V0 = 0 C0 = 0");
  ConsoleRun run;
  run.Capture([&](DiagStream& diag) {
    lonely.sp.SetRules(Rules(diag,
                             "0\nHydraulicConnection { TargetReservoir = 9; ChannelWidth = 1;\n"
                             "ChannelBottom = 0; ChannelLength = 1; RoughnessCoeff = 1 }\n"));
    // The registry holds reservoir 3 alone, so number 9 cannot be found. The message goes to the
    // stream the reservoir got in Configure, not to the one its table was read with, which is why
    // lonely.console is searched below.
    ReservoirRegistry own;
    lonely.sp.RegisterLevel(own);
    lonely.sp.ComputeRelease(0.0, kDt, nullptr, {}, kMonday);
  });
  EXPECT_EQ(run.code, 29);
  EXPECT_TRUE(test::Has(lonely.console.str(), "names TargetReservoir 9, which is no reservoir"))
      << lonely.console.str();
}

TEST(Reservoir, StepsCloseTheBalanceInMemoryAndInTheTable) {
  Rig rig("SP 1 file = res.txt V0 = 8000 C0 = 1 dTmin = 900");
  rig.sp.SetRules(Rules(rig.diag, kTableA));
  rig.sp.WriteOutputHeader();
  rig.flows[1][kZone] = 3.0;  // the inflow's concentration
  struct Step {
    double q, irrigation, abstraction;
  };
  const Step steps[] = {{0.0, 0, 0},        {2.5, 0, 0},   {1.0, 500, 200},
                        {0.0, 50000, 3000}, {4.0, 0, 100}, {0.3, 100, 0}};
  double before = rig.sp.storage()[0];
  for (int s = 0; s < 6; ++s) {
    SCOPED_TRACE(s);
    const Step& k = steps[s];
    rig.Step({s, 5, 5, 2020}, k.q, k.irrigation, k.abstraction);
    const ReservoirBalance& b = rig.sp.balance();
    const double after = rig.sp.storage()[0];
    EXPECT_GE(after, 0.0);
    EXPECT_NEAR(after - before, b.inflow - b.outflow - b.irrigation - b.abstraction,
                1e-12 * std::max(1.0, before));
    // balance() covers the last step alone. A running sum would fail here from the third step on:
    // 9000 + 3600 m3 instead of 3600.
    EXPECT_DOUBLE_EQ(b.inflow, k.q * kDtS);
    before = after;
    rig.sp.AddOutputRecord({s, 5, 5, 2020});
  }
  // Step 4 asks for more than the store holds: irrigation comes first and
  // takes it all, nothing more is booked.
  rig.sp.FlushOutput(1);
  const std::vector<std::string> lines = test::Lines(test::ReadFile(rig.dir.file("res.txt")));
  ASSERT_EQ(lines.size(), 9u);
  double previous = 8000.0;
  for (int r = 0; r < 6; ++r) {
    std::istringstream row(lines[std::size_t(3 + r)]);
    std::vector<double> v;
    for (double x = 0; row >> x;) v.push_back(x);
    // 4 date columns, W, A and V, nine quantities in three units each and one tracer: 4 + 3 + 27 +
    // 1 = 35. In a group of three the first is in m3 and the last in m3/s, so index 7 is the
    // inflow volume and index 9 its rate.
    ASSERT_EQ(v.size(), 35u);
    EXPECT_EQ(v[3], r);
    EXPECT_EQ(v[4], 0.0);  // no level of a reservoir
    const double volume = v[6];
    // V_t - V_(t-1) = Qin - Qout - Irrig - Abstr, as the six digits give it.
    EXPECT_NEAR(volume - previous, v[7] - v[10] - v[13] - v[28], 1e-5 * (previous + v[7]));
    EXPECT_EQ(v[9], steps[r].q);
    previous = volume;
  }
  std::istringstream clamp(lines[6]);
  std::vector<double> v;
  for (double x = 0; clamp >> x;) v.push_back(x);
  EXPECT_EQ(v[6], 0.0);
  EXPECT_GT(v[13], 0.0);
  EXPECT_LT(v[13], 50000.0);
  EXPECT_EQ(v[28], 0.0);
}

TEST(Reservoir, TableHeaderIsExact) {
  Rig rig("SP 1 file = res.txt V0 = 0 C0 = 0");
  rig.sp.WriteOutputHeader();
  const std::string line =
      "YY\tMM\tDD\tHH\tW[m]\tA[m2]\tV[m3]\tQin[m3]\tQin[mm]\tQin[m3s]\tQout[m3]\tQout[mm]\t"
      "Qout[m3s]\tIrrig[m3]\tIrrig[mm]\tIrrig[m3s]\tQGW[m3]\tQGW[mm]\tQGW[m3s]\tETR[m3]\t"
      "ETR[mm]\tETR[m3s]\tPREC[m3]\tPREC[mm]\tPREC[m3s]\tdV[m3]\tdV[mm]\tdV[m3s]\tAbstr[m3]\t"
      "Abstr[mm]\tAbstr[m3s]\tErr[m3]\tErr[mm]\tErr[m3s]\ttri";
  // The whole file is compared, so a changed name, tab or order shows here. The other tests count
  // on these three lines when they look for the first row at index 3.
  EXPECT_EQ(test::ReadFile(rig.dir.file("res.txt")), line + "\nreservoir_1\n" + line + "\n");
}

TEST(Reservoir, DecayWithoutInflowAndNoChangeInAnInitialRouting) {
  Rig rig("SP 1 file = res.txt V0 = 5000 C0 = 1.0 dTmin = 3600");
  rig.sp.SetRules(Rules(rig.diag, "2\n0 0\n1000000 0\n"));
  rig.flows[1][kZone] = 7.0;  // no water brings it
  rig.Step(kMonday, 0.0);
  EXPECT_NEAR(rig.sp.storage()[1], std::pow(2.0, -0.1), 1e-12);
  EXPECT_EQ(rig.sp.storage()[0], 5000.0);
  // An initial routing releases only what the store holds and keeps it.
  Rig init("SP 1 file = res.txt V0 = 1000 C0 = 1.0 dTmin = 3600");
  init.sp.SetRules(Rules(init.diag, "2\n0 0\n1000 10\n"));
  // The date of zeros marks an initial routing. The table asks for 10 m3/s, or 36000 m3, but the
  // store holds 1000, and the inflow of 5 m3/s does not raise that limit. The concentration stays
  // at exactly 1, so there is no decay either.
  init.Step({0, 0, 0, 0}, 5.0);
  EXPECT_EQ(init.sp.storage()[0], 1000.0);
  EXPECT_EQ(init.sp.storage()[1], 1.0);
  EXPECT_NEAR(init.sp.release(), 1000.0 / kDtS, 1e-12);
}

TEST(Reservoir, FullBufferIsWrittenBeforeTheNextRow) {
  Rig rig("SP 1 file = res.txt V0 = 0 C0 = 0", 0);
  rig.sp.WriteOutputHeader();
  // 2097152 / (35 * 8) rows without tracers.
  ASSERT_EQ(rig.sp.buffer_capacity(), 7489);
  // The last of the 7490 rows finds the buffer full: the 7489 rows before it go to disk, and it
  // becomes the only one buffered.
  for (int r = 0; r < 7490; ++r) rig.sp.AddOutputRecord({r % 24, 1, 5, 2020});
  EXPECT_EQ(rig.sp.buffered_rows(), 1);
  EXPECT_EQ(test::Lines(test::ReadFile(rig.dir.file("res.txt"))).size(), 3u + 7489u);
  EXPECT_TRUE(test::Has(rig.console.str(), "flushing to disk: " + rig.dir.file("res.txt") +
                                               " (2097152 buffersize)\n"));
  rig.sp.FlushOutput(1);
  const std::vector<std::string> lines = test::Lines(test::ReadFile(rig.dir.file("res.txt")));
  ASSERT_EQ(lines.size(), 3u + 7490u);
  // Day, month and hour are padded to two characters. The thirty zeros are W, A and V and the 27
  // values of the nine quantities, with no tracer column.
  std::string first = "2020\t 5\t 1\t 0";
  for (int i = 0; i < 30; ++i) first += "\t0";
  EXPECT_EQ(lines[3], first);
}

TEST(Reservoir, ItemFaultsAre35) {
  struct Case {
    const char* what;
    std::string item;
    std::string screen;
  };
  const Case cases[] = {
      {"no file", "SP 4 V0 = 1 C0 = 0", "for reservoir 4: no \"file =\" found!"},
      {"no V0", "SP 4 file = r.txt C0 = 0", "for reservoir 4: no \"V0 =\" found!"},
      {"no C0", "SP 4 file = r.txt V0 = 1", "for reservoir 4: no \"C0 =\" found!"},
      {"fewer C0 than tracers", "SP 4 file = r.txt V0 = 1 C0 = dTmin = 60",
       "for reservoir 4: \"C0 =\" gives 0 concentrations; expected one for each of the 1 "
       "tracers"},
      {"dTmin 0", "SP 4 file = r.txt V0 = 1 C0 = 0 dTmin = 0",
       "for reservoir 4: dTmin = 0.000000; expected a sub-step above 0 s"},
      {"V0 a word", "SP 4 file = r.txt V0 = full C0 = 0",
       "for reservoir 4: \"V0 =\" is followed by \"full\"; expected a number"},
  };
  // The constructor itself ends in the fault, so the console inside the Rig is gone and the code
  // alone can be checked. The second loop repeats the cases with a console of its own to see the
  // text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int code = test::FatalCode([&] { Rig rig(c.item); });
    EXPECT_EQ(code, 35);
  }
  for (const Case& c : cases) {
    std::ostringstream console;
    DiagStream diag(console);
    std::vector<TracerDescription> tracers(2);
    SP_class sp;
    SP_class::Links links;
    links.diag = &diag;
    links.tracers = &tracers;
    links.tracer_count = 1;
    sp.Configure(links);
    EXPECT_EQ(test::FatalCode([&] { sp.ReadParams(4, c.item, 4); }), 35);
    EXPECT_EQ(console.str(), c.screen + "\n") << c.what;
  }
}

TEST(Reservoir, TableThatCannotBeWrittenIs37AtSetUpAnd65AtAFlush) {
  Rig rig("SP 1 file = no/such/res.txt V0 = 0 C0 = 0");
  const std::string name = rig.dir.file("no/such/res.txt");
  EXPECT_EQ(test::FatalCode([&] { rig.sp.WriteOutputHeader(); }), 37);
  EXPECT_EQ(rig.console.str(),
            "error opening " + name + " for reservoir 1 (No such file or directory)\n");
  // Buffering a row needs no file, so this passes although the directory is missing; the flush is
  // what tries to open the file again.
  rig.sp.AddOutputRecord(kMonday);
  EXPECT_EQ(test::FatalCode([&] { rig.sp.FlushOutput(1); }), 65);
  EXPECT_TRUE(test::Has(rig.console.str(),
                        "error opening reservoir file " + name + " (No such file or directory)\n"));
}

TEST(Reservoir, FileNamesArePrefixedUnlessAbsolute) {
  SP_class sp;
  std::string name = "res.txt";
  sp.PrefixDirectory("out/", name);
  EXPECT_EQ(name, "out/res.txt");
  // A leading "/" or "~" keeps the name as it is. The name is changed in place, so it is set anew
  // in each round.
  for (const std::string kept : {"/tmp/r.txt", "~/r.txt"}) {
    name = kept;
    sp.PrefixDirectory("out/", name);
    EXPECT_EQ(name, kept);
  }
}

}  // namespace
}  // namespace torva

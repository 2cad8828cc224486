// The application of torvavzo on one or more processes: construction with
// every sub-model off, the sub-step loop, spin-up repetitions, requests
// shared over the processes, the temperature pre-spin-up and the order of
// the storage-file sections and of the teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/application_fixture.h"
#include "app/base/model_fixture.h"
#include "app/vzo/modapuzr.h"
#include "core/fatal.h"
#include "core/signals.h"
#include "grids/distribution.h"
#include "lateral/surfrout.h"
#include "support/test_support.h"
#include "unsatzon/unsatzon.h"

namespace torva {
namespace {

using test::CallLog;
using test::ControlText;
using test::DateText;
using test::Has;
using test::SharedDir;
using test::StationSection;

// No river-link chains: the soil model of these runs is a double.
const std::vector<RiverLink> kNoChains;
const RiverGroups kNoGroups;

class SoilDouble : public unsatzonmodellklasse {
 public:
  SoilDouble(const ModelSettings& settings, StatisticsList& statistics, int sub_steps, CallLog& log,
             bool active, std::string storage)
      : unsatzonmodellklasse(settings, statistics, kNoChains, kNoGroups, sub_steps),
        log_(&log),
        active_(active),
        storage_(std::move(storage)) {}
  int FlowControl() const override { return active_ ? 1 : 0; }
  void step(const ModelDate& /*date*/) override { log_->push_back("soil"); }
  void PreSpinUpStep(const ModelDate& date) override {
    log_->push_back("pre-spin-up " + DateText(date));
  }
  void FinishPreSpinUp() override { log_->push_back("finish pre-spin-up"); }
  void FinishModel(int routing_active) override {
    if (active_ && state() == 1)
      test::WriteStorageSection(storage_, "[unsatzon_model]", routing_active == 1);
    unsatzonmodellklasse::FinishModel(routing_active);
  }

 private:
  CallLog* log_;
  bool active_;
  std::string storage_;
};

class SurfaceDouble : public surfaceroutingclass {
 public:
  SurfaceDouble(const ModelSettings& settings, StatisticsList& statistics, int sub_steps,
                bool active, std::string storage)
      : surfaceroutingclass(settings, statistics, sub_steps),
        active_(active),
        storage_(std::move(storage)) {}
  int FlowControl() const override { return active_ ? 1 : 0; }
  void FinishModel(int append) override {
    if (active_ && state() == 1)
      test::WriteStorageSection(storage_, "[SurfaceRoutingModel]", append == 1);
    surfaceroutingclass::FinishModel(append);
  }

 private:
  bool active_;
  std::string storage_;
};

class VzoApp : public test::AppUnderTest<RichardsApplication> {
 public:
  using AppUnderTest::AppUnderTest;
  bool soil_active = false;
  bool surface_active = false;
  SpinUpSettings spin;

 protected:
  std::unique_ptr<unsatzonmodellklasse> MakeSoilModel(int sub_steps) override {
    return std::make_unique<SoilDouble>(*settings_, *statistics_, sub_steps, *log_, soil_active,
                                        storage);
  }
  std::unique_ptr<surfaceroutingclass> MakeSurfaceRouting(int sub_steps) override {
    return std::make_unique<SurfaceDouble>(*settings_, *statistics_, sub_steps, surface_active,
                                           storage);
  }
  // The switches given here, or those of [SpinUp] when spin_from_control
  // is set.
  SpinUpSettings ReadSpinUp() override {
    return spin_from_control ? RichardsApplication::ReadSpinUp() : spin;
  }

  // The menu, after `on_menu` ran (the test's interrupt while the menu waits).
  int AskUser() override {
    if (on_menu) on_menu();
    return RichardsApplication::AskUser();
  }

 public:
  bool spin_from_control = false;
  std::function<void()> on_menu;
};

class VzoAppTest : public testing::Test {
 protected:
  ~VzoAppTest() override { std::cin.rdbuf(saved_cin_); }

  int Construct(VzoApp& app, const std::string& text) {
    return test::Construct(app, dir_, text, "torvavzo");
  }
  // What standard input of process 0 answers to the menu.
  void Answer(const std::string& text) {
    input_.clear();
    input_.str(text);
    std::cin.rdbuf(input_.rdbuf());
    std::cin.clear();
  }
  static long Count(const CallLog& log, const std::string& entry) {
    return std::count(log.begin(), log.end(), entry);
  }

  SharedDir dir_;
  std::istringstream input_;
  std::streambuf* saved_cin_ = std::cin.rdbuf();
};

TEST_F(VzoAppTest, AllSwitchedOffRunsOneStepWithItsSubSteps) {
  test::AppCase<VzoApp> t;
  ASSERT_EQ(Construct(t.app, ControlText({}, "[soil_surface_groundwater_substeps]\n3\n")), -1)
      << t.screen.str();
  EXPECT_EQ(t.app.sub_steps(), 3);
  EXPECT_EQ(t.app.run(), 0);
  const std::string kDate = "-9999--9999--9999 -9999";
  EXPECT_EQ(t.log, (CallLog{"snow " + kDate, "interception " + kDate, "soil", "soil", "soil",
                            "snow end", "routing"}));
  t.app.ClearMemory();
  if (par::Rank() != 0) return;  // the console shows the entries of process 0
  EXPECT_TRUE(Has(t.screen.str(), "file modapuzr, compiled at "));
  EXPECT_TRUE(Has(t.screen.str(), "end of initialization reached..."));
  EXPECT_TRUE(Has(t.screen.str(), "reached end of simulation sucessfully"));
  EXPECT_TRUE(Has(t.screen.str(), "deleting modules..."));
  EXPECT_EQ(
      test::DeletedModules(t.screen.str()),
      (std::vector<std::string>{
          "routing_model", "unsatzon_model", "SiltingUpModel", "SurfaceRoutingModel",
          "interception_model", "irrigation", "snow_model", "evapotranspiration",
          "radiation_correction", "RegionalSuperposition", "precipitation_correction",
          "groundwater_flow", "tracer_ini", "special_output", "data_assimilation", "defaults"}));
}

TEST_F(VzoAppTest, InterceptionOfElevenAndAboveRunsBeforeSnow) {
  const std::string kDate = "-9999--9999--9999 -9999";
  struct Case {
    int method;
    CallLog log;
  };
  const std::vector<Case> cases = {
      {2, {"snow " + kDate, "interception " + kDate, "soil", "snow end", "routing"}},
      {11, {"interception " + kDate, "snow " + kDate, "soil", "snow end", "routing"}},
      {22, {"interception " + kDate, "snow " + kDate, "soil", "snow end", "routing"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    test::AppCase<VzoApp> t;
    t.app.interception_method = c.method;
    ASSERT_EQ(Construct(t.app, ControlText({}, "")), -1) << t.screen.str();
    t.app.run();
    EXPECT_EQ(t.log, c.log);
    t.app.ClearMemory();
  }
}

TEST_F(VzoAppTest, IrrigationAmountsGiveNoStationWarnings) {
  test::AppCase<VzoApp> t;
  ASSERT_EQ(Construct(t.app, ControlText({"temperature", "irrigation_amounts"},
                                         StationSection("temperature") +
                                             StationSection("irrigation_amounts"))),
            -1)
      << t.screen.str();
  EXPECT_EQ(t.app.interpolator(1).warning_flag(), 1);
  EXPECT_EQ(t.app.interpolator(2).warning_flag(), 0);
}

TEST_F(VzoAppTest, StorageFileSectionsInTheirOrder) {
  struct Case {
    bool routing;
    bool soil;
    bool surface;
    bool snow;
    std::string content;
  };
  const std::vector<Case> cases = {
      {false, true, true, true, "[unsatzon_model]\n[SurfaceRoutingModel]\n[snow_model]\n"},
      {true, true, true, true,
       "[routing_model]\n[unsatzon_model]\n[SurfaceRoutingModel]\n[snow_model]\n"},
      {false, false, true, false, "[SurfaceRoutingModel]\n"},
      {true, false, false, false, "[routing_model]\n"},
      {false, false, false, true, "old\n[snow_model]\n"},
      {false, false, false, false, "old\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    test::AppCase<VzoApp> t;
    t.app.routing_active = c.routing;
    t.app.soil_active = c.soil;
    t.app.surface_active = c.surface;
    t.app.snow_active = c.snow;
    t.app.storage = dir_.file("storage.ftz");
    dir_.Write("storage.ftz", "old\n");
    ASSERT_EQ(Construct(t.app, ControlText({}, "")), -1) << t.screen.str();
    t.app.run();
    t.app.ClearMemory();
    par::Barrier();
    if (par::Rank() == 0) {
      EXPECT_EQ(test::ReadFile(t.app.storage), c.content);
    }
  }
}

TEST_F(VzoAppTest, SpinUpRepeatsThePeriod) {
  struct Case {
    SpinUpSettings spin;
    long steps;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {{1, 0, 3},
       3,
       {"SpinUp reached end of defined time range for run #1, resetting inputs and starting "
        "again now (repetition 2 of 3)",
        "for run #2, resetting inputs and starting again now (repetition 3 of 3)"}},
      {{1, 0, 1}, 1, {}},
      {{2, 0, 3}, 1, {}},
      {{1, 0, 0}, 0, {}},
      {{2, 0, -1}, 0, {}},
      {{0, 0, 5}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.spin.spin_up) + " " + std::to_string(c.spin.repeat_count));
    test::AppCase<VzoApp> t;
    t.app.spin = c.spin;
    ASSERT_EQ(Construct(t.app, ControlText({}, "")), -1) << t.screen.str();
    EXPECT_EQ(t.app.run(), 0);
    EXPECT_EQ(Count(t.log, "routing"), c.steps);
    if (par::Rank() == 0) {
      for (const std::string& entry : c.entries) EXPECT_TRUE(Has(t.screen.str(), entry));
      EXPECT_EQ(Has(t.screen.str(), "SpinUp reached end"), !c.entries.empty());
    }
    t.app.ClearMemory();
  }
}

// Ctrl-C in the first step of a spin-up of three; answer 1 at the start of
// the second: that step is the last one, the period does not start again.
TEST_F(VzoAppTest, StopDuringSpinUpEndsAfterThatStep) {
  test::AppCase<VzoApp> t;
  t.app.spin = {1, 0, 3};
  ASSERT_EQ(Construct(t.app, ControlText({}, "")), -1) << t.screen.str();
  int steps = 0;
  t.app.snow->on_step = [&](const ModelDate&) {
    if (++steps == 1 && par::Rank() == par::Size() - 1) *t.app.command_state() = 1;
  };
  Answer("1\n");
  EXPECT_EQ(t.app.run(), kCodeStoppedAtStep);
  EXPECT_EQ(steps, 2);
  t.app.ClearMemory();
}

// Ctrl-C on the last process, before the first of three steps: process 0
// shows the menu and every process acts on its answer.
TEST_F(VzoAppTest, MenuAnswersReachEveryProcess) {
  struct Case {
    std::string answer;
    int result;
    long steps;
    bool flushed;
  };
  const std::vector<Case> cases = {
      {"1\n", 99, 1, false}, {"3\n", 0, 3, true},  {"0\n", 0, 3, false},
      {"7\n", 0, 3, false},  {"x\n", 0, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    test::AppCase<VzoApp> t;
    ASSERT_EQ(Construct(t.app, test::TemperatureControl()), -1) << t.screen.str();
    if (par::Rank() == par::Size() - 1) *t.app.command_state() = 1;
    Answer(c.answer);
    EXPECT_EQ(t.app.run(), c.result);
    EXPECT_EQ(Count(t.log, "routing"), c.steps);
    EXPECT_EQ(Count(t.log, "flush temperature") == 1, c.flushed);
    if (c.result == kCodeStoppedAtStep) {
      EXPECT_EQ(DateText(t.app.setup_write_date()), "2020-5-1 0");
    }
    if (par::Rank() == 0) {
      EXPECT_TRUE(Has(t.screen.str(),
                      "3 = flush buffers and go on\n\nchoose one of the above "
                      "options: "));
    }
    t.app.ClearMemory();
  }
}

// The interrupt signal on the last process in the first and the second of
// three steps: after the answer 7 the handler is installed again, so the
// second signal opens the menu once more; after the answer 0 it stays
// ignored.
TEST_F(VzoAppTest, OnlyAnAnswerAboveThreeArmsTheHandlerAgain) {
  struct Case {
    std::string answers;
    int result;
    std::size_t menus;
  };
  const std::vector<Case> cases = {{"7\n1\n", 99, 2}, {"0\n1\n", 0, 1}, {"x\n1\n", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    test::AppCase<VzoApp> t;
    ASSERT_EQ(Construct(t.app, test::TemperatureControl()), -1) << t.screen.str();
    {
      test::InterruptInSteps interrupt(t.app, 2, par::Rank() == par::Size() - 1);
      Answer(c.answers);
      EXPECT_EQ(t.app.run(), c.result);
      EXPECT_EQ(interrupt.steps, 3);
    }
    if (par::Rank() == 0) {
      EXPECT_EQ(test::CountOf(t.screen.str(), "choose one of the above options: "), c.menus);
    }
    t.app.ClearMemory();
  }
}

// An interrupt on the last process opens the menu at the start of a step;
// while process 0 waits for the answer 0 the interrupt signal arrives there.
// It is kept for the check of the next step, which shows the menu again
// (here answered 3: flush and go on); kept in the last of the three steps it
// was never shown, and the run returns 1 on process 0.
TEST_F(VzoAppTest, InterruptWhileTheMenuWaitsIsKeptForTheNextStep) {
  struct Case {
    int pending_in_step;  // 0: before the first step, else in that step's snow step
    std::string answers;
    int result;  // of process 0
    int menus;
    bool flushed;
  };
  const std::vector<Case> cases = {{0, "0\n3\n", 0, 2, true}, {2, "0\n3\n", 1, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pending_in_step);
    test::AppCase<VzoApp> t;
    ASSERT_EQ(Construct(t.app, test::TemperatureControl()), -1) << t.screen.str();
    const bool last = par::Rank() == par::Size() - 1;
    int steps = 0;
    t.app.snow->on_step = [&](const ModelDate&) {
      if (++steps == c.pending_in_step && last) *t.app.command_state() = 1;
    };
    if (c.pending_in_step == 0 && last) *t.app.command_state() = 1;
    int menus = 0;
    t.app.on_menu = [&] {
      if (++menus == 1) std::raise(SIGINT);
    };
    SetCurrentCommandState(t.app.command_state());
    ArmCtrlCHandler();
    Answer(c.answers);
    const int result = t.app.run();
    SetCurrentCommandState(nullptr);
    DefaultCtrlCHandler();
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(result, par::Rank() == 0 ? c.result : 0);
    if (par::Rank() == 0) {
      EXPECT_EQ(menus, c.menus);
    }
    EXPECT_EQ(Count(t.log, "flush temperature") == 1, c.flushed);
    t.app.ClearMemory();
  }
}

TEST_F(VzoAppTest, PreSpinUpNeedsTemperatureFirst) {
  struct Case {
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {{{}}, {{"temperature_x"}}, {{"wind_speed", "temperature"}}};
  for (const Case& c : cases) {
    std::string sections;
    for (const std::string& n : c.names) sections += StationSection(n);
    test::AppCase<VzoApp> t;
    t.app.spin = {1, 1, 1};
    ASSERT_EQ(Construct(t.app, ControlText(c.names, sections)), -1) << t.screen.str();
    EXPECT_EQ(test::FatalCode([&] { t.app.run(); }), kCodeNoTemperatureForPreSpinUp);
    if (par::Rank() == 0) {
      EXPECT_TRUE(Has(t.screen.str(),
                      "temperature interpolation not found. This is required for "
                      "pre-SpinUp!"));
    }
  }
}

// A day of hourly records whose hour stamps mark the start of the step:
// the pre-spin-up runs through it with the temperature alone, reports the
// day once, sets the soil temperatures and the main run starts at hour 0.
TEST_F(VzoAppTest, PreSpinUpRunsTheDayThenTheModel) {
  std::string text =
      ControlText({"temperature"}, StationSection("temperature"), "23\n1\n5\n2020\n");
  const std::string shift0 = "[output_interval]\n1\n1\n0\n0\n";
  text.replace(text.find(shift0), shift0.size(), "[output_interval]\n1\n1\n0\n60\n");
  test::AppCase<VzoApp> t;
  t.app.spin = {1, 1, 1};
  ASSERT_EQ(Construct(t.app, text), -1) << t.screen.str();
  EXPECT_EQ(t.app.run(), 0);
  CallLog expected;
  for (int hour = 0; hour < 24; ++hour) {
    const std::string date = "2020-5-1 " + std::to_string(hour);
    expected.push_back("interpolate temperature " + date);
    expected.push_back("write temperature");
    expected.push_back("pre-spin-up " + date);
  }
  expected.push_back("finish pre-spin-up");
  expected.push_back("interpolate temperature 2020-5-1 0");
  ASSERT_GT(t.log.size(), expected.size());
  EXPECT_EQ(CallLog(t.log.begin(), t.log.begin() + static_cast<long>(expected.size())), expected);
  EXPECT_EQ(Count(t.log, "routing"), 24);
  if (par::Rank() == 0) {
    EXPECT_EQ(test::CountOf(t.screen.str(), "temperature pre-SpinUp "), 1u);
    EXPECT_TRUE(Has(t.screen.str(), "temperature pre-SpinUp 1.5.2020 23. h"));
    EXPECT_TRUE(Has(t.screen.str(),
                    "pre-SpinUp reached end of defined time range. "
                    "Soil-temperatures are going to be set now."));
  }
  t.app.ClearMemory();
}

TEST_F(VzoAppTest, StopDuringPreSpinUpEndsTheRun) {
  test::AppCase<VzoApp> t;
  t.app.spin = {1, 1, 2};
  ASSERT_EQ(Construct(t.app, test::TemperatureControl()), -1) << t.screen.str();
  *t.app.command_state() = 1;
  Answer("1\n");
  EXPECT_EQ(t.app.run(), kCodeStoppedAtStep);
  EXPECT_EQ(t.log, (CallLog{"interpolate temperature 2020-5-1 0", "write temperature",
                            "pre-spin-up 2020-5-1 0"}));
  EXPECT_EQ(DateText(t.app.setup_write_date()), "2020-5-1 0");
  t.app.ClearMemory();
}

// Periodic grids and vegetation before the sub-models, the set-up's grid
// outputs and statistics after the routing; its flush after data
// assimilation at the end of the run.
TEST_F(VzoAppTest, SetUpOperationsInTheirPlaces) {
  test::AppCase<VzoApp> t;
  t.app.record_setup = true;
  ASSERT_EQ(Construct(t.app, ControlText({}, "")), -1) << t.screen.str();
  EXPECT_EQ(t.app.run(), 0);
  t.app.ClearMemory();
  const std::string kDate = "-9999--9999--9999 -9999";
  EXPECT_EQ(t.log,
            (CallLog{"periodic grids " + kDate, "vegetation " + kDate + " 1440", "snow " + kDate,
                     "interception " + kDate, "soil", "snow end", "routing",
                     "set-up outputs " + kDate, "flush snow", "flush routing", "flush set-up"}));
}

// Answer 3 flushes the set-up after the routing.
TEST_F(VzoAppTest, FlushAnswerFlushesTheSetUp) {
  test::AppCase<VzoApp> t;
  t.app.record_setup = true;
  ASSERT_EQ(Construct(t.app, ControlText({}, "")), -1) << t.screen.str();
  *t.app.command_state() = 1;
  Answer("3\n");
  EXPECT_EQ(t.app.run(), 0);
  ASSERT_GE(t.log.size(), 3u);
  EXPECT_EQ(CallLog(t.log.begin(), t.log.begin() + 3),
            (CallLog{"flush snow", "flush routing", "flush set-up"}));
  t.app.ClearMemory();
}

// [SpinUp] with the switch 1 and three runs: the period runs three times;
// the switch 0 runs it once whatever follows.
TEST_F(VzoAppTest, SpinUpSectionRepeatsThePeriod) {
  struct Case {
    std::string section;
    long steps;
  };
  const std::vector<Case> cases = {
      {"[SpinUp]\n1 switch\n0 pre\n3 runs\n1 class grid\nelevation_model 100 none\n", 3},
      {"[SpinUp]\n0 switch\n0 pre\n3 runs\n", 1},
      {"", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    test::AppCase<VzoApp> t;
    t.app.spin_from_control = true;
    t.app.output_directory = dir_.file("");
    ASSERT_EQ(Construct(t.app, ControlText({}, c.section)), -1) << t.screen.str();
    EXPECT_EQ(t.app.run(), 0);
    EXPECT_EQ(Count(t.log, "routing"), c.steps);
    if (par::Rank() == 0) {
      EXPECT_EQ(Has(t.screen.str(), "repetition 3 of 3"), c.steps == 3);
    }
    t.app.ClearMemory();
  }
}

// Irrigation switched on is built: it reads the rest of its section, here
// missing (its step and its links to the routing:
// tests/lateral/irrigate_test.cpp and tests/e2e/irrigation_run_test.cpp).
TEST_F(VzoAppTest, IrrigationSwitchedOnReadsItsSection) {
  std::string text = ControlText({}, "");
  const std::string from = "[irrigation]\n0";
  text.replace(text.find(from), from.size(), "[irrigation]\n1");
  test::AppCase<VzoApp> t;
  const int code = Construct(t.app, text);
  EXPECT_EQ(code, 17) << t.screen.str();
  if (par::Rank() == 0) {
    EXPECT_TRUE(Has(t.screen.str(), "Name des GWSTANDstatfiles fuer ; irrigationnot found!"))
        << t.screen.str();
    EXPECT_FALSE(Has(t.screen.str(), "not available")) << t.screen.str();
  }
}

// The surface routing switched on is built: it looks for its grids, and this
// control file lists none of them (its time step needs the soil model's,
// tests/lateral/surfrout_step_test.cpp).
TEST_F(VzoAppTest, SurfaceRoutingSwitchedOnNeedsItsGrids) {
  std::string text = ControlText({}, "");
  const std::string from = "[SurfaceRoutingModel]\n0";
  text.replace(text.find(from), from.size(), "[SurfaceRoutingModel]\n1");
  test::AppCase<VzoApp> t;
  EXPECT_EQ(Construct(t.app, text), kCodeGridMissing);
  if (par::Rank() == 0) {
    EXPECT_TRUE(Has(t.screen.str(),
                    "landuse1 not found in memory,\nThese data are needed within "
                    "SurfaceRoutingModel"))
        << t.screen.str();
  }
}

// The groundwater model is built when switched on; until the soil model
// registers its water table, the set-up misses that grid (tests/lateral build
// it on the grids a test registers and run its time step).
TEST_F(VzoAppTest, GroundwaterSwitchedOnLooksUpTheSoilModelsWaterTable) {
  std::string text = ControlText({}, "");
  const std::string off = "[groundwater_flow]\n0 method\n60 interval\n";
  text.replace(text.find(off), off.size(),
               "[groundwater_flow]\n1 method\n60 interval\n1\n10\n0.001\n1\n1\n0\n1 layer\n"
               "0 0\ncp.txt\nhead1.asc\n0\nqx1.asc\n0\nqy1.asc\n0\nbal1.asc\n0\n");
  test::AppCase<VzoApp> t;
  EXPECT_EQ(Construct(t.app, text), kCodeGridMissing);
  if (par::Rank() == 0) {
    EXPECT_TRUE(Has(t.screen.str(), "groundwater_distance")) << t.screen.str();
  }
}

}  // namespace
}  // namespace torva

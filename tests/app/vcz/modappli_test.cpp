// The application of torvavcz: construction with every sub-model off, the
// order of a step, the Ctrl-C menu and the end of run.
#include "app/vcz/modappli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/application_fixture.h"
#include "app/base/model_fixture.h"
#include "core/fatal.h"
#include "core/signals.h"

namespace torva {
namespace {

using test::CallLog;
using test::ControlText;
using test::FatalCode;
using test::SharedDir;
using test::StationSection;

using VczApp = test::AppUnderTest<TopmodelApplication>;

class VczAppTest : public testing::Test {
 protected:
  VczAppTest() { app_.storage = dir_.file("storage.ftz"); }
  ~VczAppTest() override { std::cin.rdbuf(saved_cin_); }

  int Construct(VczApp& app, const std::string& text) {
    return test::Construct(app, dir_, text, "torvavcz");
  }
  int Build(const std::string& text) { return Construct(app_, text); }
  // What standard input answers to the menu.
  void Answer(const std::string& text) {
    input_.clear();
    input_.str(text);
    std::cin.rdbuf(input_.rdbuf());
    std::cin.clear();
  }
  bool Shows(const std::string& text) const {
    return screen_.str().find(text) != std::string::npos;
  }

  SharedDir dir_;
  std::ostringstream screen_;
  DiagStream diag_{screen_};
  CallLog log_;
  VczApp app_{diag_, log_};
  std::istringstream input_;
  std::streambuf* saved_cin_ = std::cin.rdbuf();
};

TEST_F(VczAppTest, WithoutInterpolatorsOneStepRunsWithoutADate) {
  ASSERT_EQ(Build(ControlText({}, "")), -1) << screen_.str();
  EXPECT_EQ(app_.initialized(), 1);
  EXPECT_EQ(app_.run(), 0);
  EXPECT_EQ(log_, (CallLog{"snow -9999--9999--9999 -9999", "snow end",
                           "interception -9999--9999--9999 -9999", "routing"}));
  app_.ClearMemory();
  EXPECT_EQ(
      test::DeletedModules(screen_.str()),
      (std::vector<std::string>{"routing_model", "infiltration_model", "interception_model",
                                "snow_model", "evapotranspiration", "radiation_correction",
                                "RegionalSuperposition", "precipitation_correction", "tracer_ini",
                                "special_output", "data_assimilation", "defaults"}));
  EXPECT_TRUE(Shows("end of simulation reached successfully!"));
  EXPECT_TRUE(Shows("meteointerpolators are freed..."));
  EXPECT_TRUE(Shows("now removing modules...o.k.\n\nthe end."));
}

TEST_F(VczAppTest, StepsFollowTheFirstInterpolatorToTheEndDate) {
  // Model time 1.5.2020 0 h to 1 h: two hourly records.
  ASSERT_EQ(Build(ControlText({"temperature", "wind_speed"},
                              StationSection("temperature") + StationSection("wind_speed"),
                              "1\n1\n5\n2020\n")),
            -1)
      << screen_.str();
  EXPECT_EQ(app_.run(), 0);
  app_.ClearMemory();
  const CallLog step1{"interpolate temperature 2020-5-1 0",
                      "interpolate wind_speed 2020-5-1 0",
                      "write temperature",
                      "write wind_speed",
                      "snow 2020-5-1 0",
                      "snow end",
                      "interception 2020-5-1 0",
                      "routing"};
  const CallLog step2{"interpolate temperature 2020-5-1 1",
                      "interpolate wind_speed 2020-5-1 1",
                      "write temperature",
                      "write wind_speed",
                      "snow 2020-5-1 1",
                      "snow end",
                      "interception 2020-5-1 1",
                      "routing"};
  CallLog expected = step1;
  expected.insert(expected.end(), step2.begin(), step2.end());
  for (const char* flushed :
       {"flush temperature", "flush wind_speed", "flush snow", "flush routing"})
    expected.push_back(flushed);
  EXPECT_EQ(log_, expected);
  const std::vector<std::string> deleted = test::DeletedModules(screen_.str());
  ASSERT_GE(deleted.size(), 2u);
  // Interpolators go first, the last one first.
  EXPECT_EQ(deleted[0], "wind_speed");
  EXPECT_EQ(deleted[1], "temperature");
}

TEST_F(VczAppTest, InterceptionOfElevenAndAboveRunsBeforeSnow) {
  struct Case {
    int method;
    CallLog order;
  };
  const std::string kDate = "-9999--9999--9999 -9999";
  const std::vector<Case> cases = {
      {0, {"snow " + kDate, "snow end", "interception " + kDate}},
      {1, {"snow " + kDate, "snow end", "interception " + kDate}},
      {11, {"interception " + kDate, "snow " + kDate, "snow end"}},
      {32, {"interception " + kDate, "snow " + kDate, "snow end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    test::AppCase<VczApp> t;
    t.app.interception_method = c.method;
    ASSERT_EQ(Construct(t.app, ControlText({}, "")), -1) << t.screen.str();
    t.app.run();
    CallLog expected = c.order;
    expected.push_back("routing");
    EXPECT_EQ(t.log, expected);
  }
}

// Ctrl-C is pressed during the first of three steps; the menu comes before
// the second.
TEST_F(VczAppTest, MenuAnswers) {
  struct Case {
    std::string answer;
    int result;
    int steps;
    bool flushed;
  };
  const std::vector<Case> cases = {
      {"0\n", 0, 3, false}, {"1\n", 99, 2, false},  {"3\n", 0, 3, true},
      {"7\n", 0, 3, false}, {"abc\n", 0, 3, false}, {"", 0, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    test::AppCase<VczApp> t;
    ASSERT_EQ(Construct(t.app, test::TemperatureControl()), -1) << t.screen.str();
    int steps = 0;
    t.app.snow->on_step = [&](const ModelDate&) {
      if (++steps == 1) *t.app.command_state() = 1;
    };
    Answer(c.answer);
    EXPECT_EQ(t.app.run(), c.result);
    EXPECT_EQ(steps, c.steps);
    EXPECT_NE(t.screen.str().find("3 = flush buffers and go on with simulation"),
              std::string::npos);
    const bool flushed = std::find(t.log.begin(), t.log.end(), "flush temperature") != t.log.end();
    EXPECT_EQ(flushed, c.flushed);
    if (c.result == 99) {
      // Stopped at the second step: its date is the write date.
      EXPECT_EQ(test::DateText(t.app.setup_write_date()), "2020-5-1 1");
    }
  }
}

// The interrupt signal itself, raised in the first of three steps, with
// the handler of the program installed.
TEST_F(VczAppTest, InterruptSignalOpensTheMenu) {
  struct Case {
    std::string answer;
    int result;  // the code thrown for answer 2
    int steps;
    bool flushed;
  };
  const std::vector<Case> cases = {
      {"1\n", 99, 2, false}, {"2\n", kCodeStoppedNow, 1, false}, {"3\n", 0, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    test::AppCase<VczApp> t;
    ASSERT_EQ(Construct(t.app, test::TemperatureControl()), -1) << t.screen.str();
    {
      test::InterruptInSteps interrupt(t.app, 1, true);
      Answer(c.answer);
      int result = -1;
      const int thrown = FatalCode([&] { result = t.app.run(); });
      EXPECT_EQ(thrown == -1 ? result : thrown, c.result);
      EXPECT_EQ(interrupt.steps, c.steps);
    }
    EXPECT_EQ(std::count(t.log.begin(), t.log.end(), "flush temperature") == 1, c.flushed);
    EXPECT_NE(t.screen.str().find("choose one of the above options: "), std::string::npos);
  }
}

// torvavcz installs the handler again after every answer, 0 included: a
// second signal in the second step opens the menu again.
TEST_F(VczAppTest, EveryAnswerArmsTheHandlerAgain) {
  test::AppCase<VczApp> t;
  ASSERT_EQ(Construct(t.app, test::TemperatureControl()), -1) << t.screen.str();
  test::InterruptInSteps interrupt(t.app, 2, true);
  Answer("0\n1\n");
  EXPECT_EQ(t.app.run(), kCodeStoppedAtStep);
  EXPECT_EQ(interrupt.steps, 3);
  EXPECT_EQ(test::CountOf(t.screen.str(), "choose one of the above options: "), 2u);
}

TEST_F(VczAppTest, MenuAnswerTwoStopsAtOnce) {
  ASSERT_EQ(Build(ControlText({}, "")), -1) << screen_.str();
  *app_.command_state() = 1;
  Answer("2\n");
  EXPECT_EQ(FatalCode([&] { app_.run(); }), kCodeStoppedNow);
  EXPECT_TRUE(Shows("program manually killed by pressing Ctrl-C and selecting 2!"));
  EXPECT_TRUE(Shows("Exception in Modellapplication::run() caught!"));
  EXPECT_TRUE(log_.empty());
}

TEST_F(VczAppTest, InterruptInTheLastStepIsReturnedUnshown) {
  ASSERT_EQ(Build(ControlText({}, "")), -1) << screen_.str();
  app_.snow->on_step = [&](const ModelDate&) { *app_.command_state() = 1; };
  EXPECT_EQ(app_.run(), 1);
  EXPECT_FALSE(Shows("cancel the model?"));
}

TEST_F(VczAppTest, StorageFileSections) {
  struct Case {
    bool routing;
    bool snow;
    std::string content;
  };
  const std::vector<Case> cases = {
      {true, true, "[routing_model]\n[snow_model]\n"},
      {true, false, "[routing_model]\n"},
      {false, true, "old\n[snow_model]\n"},
      {false, false, "old\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    test::AppCase<VczApp> t;
    t.app.routing_active = c.routing;
    t.app.snow_active = c.snow;
    t.app.storage = dir_.file("storage.ftz");
    test::WriteFile(t.app.storage, "old\n");
    ASSERT_EQ(Construct(t.app, ControlText({}, "")), -1) << t.screen.str();
    t.app.run();
    t.app.ClearMemory();
    EXPECT_EQ(test::ReadFile(t.app.storage), c.content);
  }
}

TEST_F(VczAppTest, MissingRequiredSectionEndsWithSeventeen) {
  for (const char* section : {"[snow_model]", "[routing_model]", "[soil_model]",
                              "[precipitation_correction]", "[infiltration_model]"}) {
    SCOPED_TRACE(section);
    std::string text = ControlText({}, "");
    const std::size_t at = text.find(section);
    text.replace(at, std::string(section).size(), "[gone]");
    test::AppCase<VczApp> t;
    EXPECT_EQ(Construct(t.app, text), kCodeControlFile);
    EXPECT_NE(t.screen.str().find("exceptions in ModellApplication::init() caught!"),
              std::string::npos);
  }
}

TEST_F(VczAppTest, OptionalSectionsMaySwitchTheirModelOffByAbsence) {
  std::string text = ControlText({}, "");
  for (const std::string section : {"[special_output]", "[data_assimilation]"})
    text.replace(text.find(section), section.size(), "[gone]");
  ASSERT_EQ(Build(text), -1) << screen_.str();
  EXPECT_EQ(app_.run(), 0);
  app_.ClearMemory();
}

TEST_F(VczAppTest, ASubModelSwitchedOnIsNotAvailableYet) {
  struct Case {
    std::string from;
    std::string to;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      // The snow model is built when switched on; this basin lacks the zones
      // of the soil model that it ranks (its step runs once they exist,
      // tests/e2e/snow_run_test.cpp).
      {"[snow_model]\n0", "[snow_model]\n1", 33,
       "zonegrid_soilmodel not found in memory,\nThese data are needed within snow_model"},
      // Evapotranspiration switched on reads its section (the end of a run
      // built with it: tests/e2e/app_run_test.cpp).
      {"[evapotranspiration]\n0", "[evapotranspiration]\n2", 17,
       "error in control file, Methode fuer "},
      // The radiation correction switched on reads its values after the interval.
      {"[radiation_correction]\n0", "[radiation_correction]\n1", 17,
       "error in control file, methode of correction for ; radiation_correctionnot found!"},
      // Switched on without its entity count.
      {"[RegionalSuperposition]\n0", "[RegionalSuperposition]\n1", kCodeSuperpositionText,
       "could not read \"NumberOfEntities\" keyword in section [RegionalSuperposition]"},
      // Interception switched on reads its method after the interval.
      {"[interception_model]\n0", "[interception_model]\n11", 17,
       "error in control file,  method for ; interception_modelnot found!"},
      // The routing switched on reads the rest of its section.
      {"[routing_model]\n0", "[routing_model]\n1", 17,
       "values for min/max specific discharge and/or discharge and time interval splitting"},
      // The soil model sets itself up (its time step is not there yet, see
      // tests/e2e/topmodel_run_test.cpp): it reads the rest of its section.
      {"[soil_model]\n0", "[soil_model]\n1", 17, "Methode fuer ; soil_modelnot found!"},
      // Special output switched on without its file count: the section ends early.
      {"[special_output]\n0", "[special_output]\n1", 104, "file teilmod"},
      // Data assimilation switched on reads its rule count after the interval.
      {"[data_assimilation]\n0", "[data_assimilation]\n1", 17,
       "error in control file, number of data-assimilation rules ; data_assimilationnot found!"},
      // Switched on without any precipitation grid.
      {"[precipitation_correction]\n0", "[precipitation_correction]\n1", kCodeGridMissing,
       "precipitation not found in memory"},
      // Switch 2 without the soil model is accepted; nothing of it runs.
      {"[infiltration_model]\n0", "[infiltration_model]\n2", -1,
       "initialisieren infiltration_model"},
      // The infiltration model needs the soil model.
      {"[infiltration_model]\n0", "[infiltration_model]\n1", 47,
       "Das Infiltrationsmodell kann nur ausgefuehrt werden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string text = ControlText({}, "");
    text.replace(text.find(c.from), c.from.size(), c.to);
    test::AppCase<VczApp> t;
    EXPECT_EQ(Construct(t.app, text), c.code);
    EXPECT_NE(t.screen.str().find(c.message), std::string::npos) << t.screen.str();
  }
}

TEST_F(VczAppTest, InterpolatorsNeedAFreeGridEach) {
  struct Case {
    int free;
    std::vector<std::string> names;
    int code;
  };
  const std::vector<Case> cases = {
      {0, {"temperature"}, kCodeGridTableFull},
      {1, {"temperature"}, -1},
      {1, {"temperature", "wind_speed"}, kCodeGridTableFull},
      {0, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.free) + " free, " + std::to_string(c.names.size()));
    std::string sections;
    for (const std::string& n : c.names) sections += StationSection(n);
    test::AppCase<VczApp> t;
    t.app.free_after_setup = c.free;
    EXPECT_EQ(Construct(t.app, ControlText(c.names, sections)), c.code);
    EXPECT_EQ(
        t.screen.str().find("no more free grids in memeory, (max. 1000)!") != std::string::npos,
        c.code == kCodeGridTableFull);
  }
}

// torvavcz keeps the station warnings of every interpolator.
TEST_F(VczAppTest, StationWarningsOfEveryInterpolator) {
  ASSERT_EQ(
      Build(ControlText({"temperature", "irrigation_amounts"},
                        StationSection("temperature") + StationSection("irrigation_amounts"))),
      -1)
      << screen_.str();
  EXPECT_EQ(app_.interpolator(1).warning_flag(), 1);
  EXPECT_EQ(app_.interpolator(2).warning_flag(), 1);
}

// The set-up's periodic grids and vegetation update follow the
// meteorology; its grid outputs and statistics end the step; its statistics
// are flushed last.
TEST_F(VczAppTest, SetUpOperationsInTheirPlaces) {
  app_.record_setup = true;
  ASSERT_EQ(Build(ControlText({"temperature"}, StationSection("temperature"), "1\n1\n5\n2020\n")),
            -1)
      << screen_.str();
  EXPECT_EQ(app_.run(), 0);
  app_.ClearMemory();
  CallLog expected;
  for (const char* date : {"2020-5-1 0", "2020-5-1 1"}) {
    const std::string d = date;
    // Evapotranspiration is off: the vegetation update gets a day.
    for (const std::string& entry :
         {"interpolate temperature " + d, "periodic grids " + d, "vegetation " + d + " 1440",
          std::string("write temperature"), "snow " + d, std::string("snow end"),
          "interception " + d, std::string("routing"), "set-up outputs " + d})
      expected.push_back(entry);
  }
  for (const char* flushed : {"flush temperature", "flush snow", "flush routing", "flush set-up"})
    expected.push_back(flushed);
  EXPECT_EQ(log_, expected);
}

// Answer 3 flushes the set-up's statistics after the routing's.
TEST_F(VczAppTest, FlushAnswerFlushesTheSetUp) {
  app_.record_setup = true;
  ASSERT_EQ(Build(ControlText({}, "")), -1) << screen_.str();
  *app_.command_state() = 1;
  Answer("3\n");
  EXPECT_EQ(app_.run(), 0);
  ASSERT_GE(log_.size(), 3u);
  EXPECT_EQ(CallLog(log_.begin(), log_.begin() + 3),
            (CallLog{"flush snow", "flush routing", "flush set-up"}));
  app_.ClearMemory();
}

// A standard grid with the periodicity 1 H 2 is read anew from its dated
// file at the second hour of the run and keeps those values afterwards; the
// file of the first hour is never read.
TEST_F(VczAppTest, PeriodicGridReadAgainDuringTheRun) {
  const std::string header =
      "ncols 3\nnrows 4\nxllcorner 424000\nyllcorner 5149000\ncellsize 100\n"
      "NODATA_value -9999\n";
  const auto grid = [&](const char* v) {
    std::string text = header;
    for (int r = 0; r < 4; ++r) text += std::string(v) + " " + v + " " + v + "\n";
    return text;
  };
  dir_.Write("periodic.asc_2020050100", grid("5"));
  dir_.Write("periodic.asc_2020050101", grid("7"));
  app_.periodic_file = dir_.file("periodic.asc");
  app_.periodic_count = 1;
  app_.periodic_unit = "H";
  app_.periodic_target = 2;
  ASSERT_EQ(Build(ControlText({"temperature"}, StationSection("temperature"))), -1)
      << screen_.str();
  std::vector<double> seen;
  app_.snow->on_step = [&](const ModelDate&) {
    const GridTable& table = app_.grid_table();
    seen.push_back((*table[table.Search("periodic")].data)[2][3]);
  };
  EXPECT_EQ(app_.run(), 0) << screen_.str();
  EXPECT_EQ(seen, (std::vector<double>{1.0, 7.0, 7.0}));
  app_.ClearMemory();
}

}  // namespace
}  // namespace torva

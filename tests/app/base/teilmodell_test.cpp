/*
 * Drives the sub-model base class through control files written to a temporary directory and
 * checks what it stores, prints and refuses. A test adjusts the fixture's settings and writes the
 * control file first, because the constructor already reads the section, and only then builds the
 * model and steps or queries it. Refusals are observed through FatalCode, which turns a fatal
 * error into its number and gives -1 when none occurred. The fixture's screen stream collects all
 * messages of a test, so tests that compare the whole text empty it beforehand. Grid lookups are
 * checked by the identifier found at the returned index.
 */
#include "app/base/teilmodell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/signals.h"
#include "teilmodell_fixture.h"

namespace torva {
namespace {

using test::FatalCode;
using test::SubModelFixture;
using test::TestSubModel;

// One control file with the outcome of constructing a model from it. In rows with a code other
// than -1 the method and interval are fillers, since they are compared only after a successful
// construction.
struct HeaderCase {
  const char* name;
  const char* control;
  double min_to_int_end;  // [min]
  int code;               // -1: construction succeeds
  int method;
  double interval;
};

TEST(SubModelHeader, ReadsMethodAndIntervalAndChecksThem) {
  // The shift min_to_int_end may exceed the interval by a small tolerance: 60.0005 against 60
  // passes, 60.001 ends with 63. This check comes before the one for a positive interval, so -60
  // with shift 0 gives 63, and only a shift of -120, which lies below -60, lets the same interval
  // reach code 17. A switched-off model may have interval 0 but still has to pass the shift check.
  const HeaderCase cases[] = {
      {"hourly", "[snow_model]\n2 method\n60 interval\n", 0.0, -1, 2, 60.0},
      {"comments and fraction", "[snow_model] x\n 1\tflow control\n90.5 minutes\n", 0.0, -1, 1,
       90.5},
      {"shift equal to interval", "[snow_model]\n1\n60\n", 60.0, -1, 1, 60.0},
      {"shift within tolerance", "[snow_model]\n1\n60\n", 60.0005, -1, 1, 60.0},
      {"shift just beyond tolerance", "[snow_model]\n1\n60\n", 60.001, 63, 0, 0.0},
      {"daily shift on hourly model", "[snow_model]\n1\n60\n", 1440.0, 63, 0, 0.0},
      {"shift also checked when off", "[snow_model]\n0\n60\n", 1440.0, 63, 0, 0.0},
      {"section missing", "[snow]\n1\n60\n", 0.0, 17, 0, 0.0},
      {"method unreadable", "[snow_model]\nfast\n60\n", 0.0, 17, 0, 0.0},
      {"interval missing", "[snow_model]\n1\n", 0.0, 17, 0, 0.0},
      {"active with zero interval", "[snow_model]\n1\n0\n", 0.0, 17, 0, 0.0},
      {"negative interval is below the shift", "[snow_model]\n3\n-60\n", 0.0, 63, 0, 0.0},
      {"active with negative interval", "[snow_model]\n3\n-60\n", -120.0, 17, 0, 0.0},
      {"off with zero interval", "[snow_model]\n0\n0\n", 0.0, -1, 0, 0.0},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    SubModelFixture fx;
    fx.settings.min_to_int_end = c.min_to_int_end;
    fx.WriteControl(c.control);
    // Start values that no row expects, so a construction that passes without delivering its
    // values cannot look like a match.
    int method = -5;
    double interval = -5.0;
    // The model lives only inside the lambda, so its values are copied out before it is destroyed.
    // When the constructor fails, the two assignments are not reached.
    const int code = FatalCode([&] {
      TestSubModel m(fx.settings, "snow_model");
      method = m.IsActive();
      interval = m.time_interval();
    });
    EXPECT_EQ(code, c.code);
    if (c.code == -1) {
      EXPECT_EQ(method, c.method);
      EXPECT_EQ(interval, c.interval);
    }
  }
}

TEST(SubModelHeader, DerivedValuesOfTheInterval) {
  SubModelFixture fx;
  fx.WriteControl("[m]\n1\n90.5\n");
  TestSubModel m(fx.settings, "m");
  // The whole-minute getter drops the fraction of 90.5, while the steps per day are computed from
  // the full value: 1440 / 90.5 is about 15.9, where 1440 / 90 would give 16.
  EXPECT_EQ(m.GetTimeInterval(), 90);
  EXPECT_DOUBLE_EQ(m.steps_per_day(), 1440.0 / 90.5);
  EXPECT_EQ(m.GetSubSteps(), 1);
  m.SetSubSteps(4);
  EXPECT_EQ(m.GetSubSteps(), 4);
  EXPECT_EQ(m.name(), "m");
}

TEST(SubModelHeader, ActiveModelReadsOnAfterTheInterval) {
  SubModelFixture fx;
  // The section stands second in the file, so the constructor has to pass over another one first.
  // It leaves the file open just behind the interval, where a derived model goes on reading its
  // own values; here that is the 7.
  fx.WriteControl("[other]\n0\n1\n[m]\n5 method\n1440 interval\n7 next value\n");
  TestSubModel m(fx.settings, "m");
  ASSERT_TRUE(m.section().is_open());
  int next = 0;
  m.section().ReadValue(next, "next");
  EXPECT_EQ(next, 7);
  EXPECT_EQ(m.steps_per_day(), 1.0);
  m.section().Close();
  EXPECT_FALSE(m.section().is_open());
  EXPECT_NE(fx.screen.str().find("initializing module m\n"), std::string::npos);
}

TEST(SubModelHeader, SwitchedOffModelClosesTheFileAndStaysOff) {
  SubModelFixture fx;
  // Nothing after the interval is read, so the broken value does no harm.
  fx.WriteControl("[m]\n0 off\n60\nnot-a-number\n");
  TestSubModel m(fx.settings, "m");
  EXPECT_EQ(m.IsActive(), 0);
  EXPECT_FALSE(m.section().is_open());
  // The arguments are hour, day, month, year: 5 h on 2 March 2001. A switched-off model returns
  // without storing the date, so the year stays 0, and without writing a progress line.
  m.step(ModelDate{5, 2, 3, 2001});
  EXPECT_EQ(m.current_date().year, 0);
  EXPECT_EQ(fx.screen.str().find("2001"), std::string::npos);
}

TEST(SubModelHeader, MissingSectionOfAnOptionalModelSwitchesItOff) {
  SubModelFixture fx;
  fx.WriteControl("[snow_model]\n1\n60\n");
  // The same gap in the control file ends with code 17 for a required model. For an optional one
  // the message is still written, but construction succeeds with method 0.
  TestSubModel m(fx.settings, "data_assimilation", SectionUse::kOptional);
  EXPECT_EQ(m.IsActive(), 0);
  EXPECT_FALSE(m.section().is_open());
  EXPECT_NE(fx.screen.str().find("error in control file, [data_assimilation]; (EOF)not found!"),
            std::string::npos);
}

TEST(SubModelHeader, FailureEntries) {
  SubModelFixture fx;
  fx.settings.min_to_int_end = 1440.0;
  fx.WriteControl("[snow_model]\n1\n60\n");
  EXPECT_EQ(FatalCode([&] { TestSubModel m(fx.settings, "snow_model"); }), 63);
  // A copy of the text so far; the fixture is used again below for the second failure, whose
  // output is appended to the same stream.
  const std::string text = fx.screen.str();
  EXPECT_NE(text.find("\n-------- error --------\n\nthe time step 60 minutes as given in the "
                      "section for the module snow_model \nis shorter than the parameter "
                      "min_to_int_end with 1440 minutes\nfrom the [program_output]-section"),
            std::string::npos);
  EXPECT_NE(text.find("parameter set to 1440 or $time\n\n-------- error --------\n"),
            std::string::npos);

  // A control file that cannot be opened has a code of its own, 28, apart from the 17 for a
  // missing section or value. The entry carries the system's error text.
  fx.settings.control_file = fx.dir.file("absent.txt");
  EXPECT_EQ(FatalCode([&] { TestSubModel m(fx.settings, "snow_model"); }), 28);
  EXPECT_NE(fx.screen.str().find("error opening " + fx.dir.file("absent.txt") +
                                 " (No such file or directory)\n"),
            std::string::npos);
}

// Hours of the progress lines written for steps at hours 0..last.
std::vector<int> ProgressHours(int report_interval, double min_to_int_end, int last) {
  SubModelFixture fx;
  fx.settings.report_interval = report_interval;
  fx.settings.min_to_int_end = min_to_int_end;
  // A daily interval, because the constructor refuses a shift longer than the interval and the
  // cases go up to 1440 min. The steps below still advance by one hour, as the hour is taken from
  // the date passed in.
  fx.WriteSection("m", 1, 1440.0);
  TestSubModel m(fx.settings, "m");
  std::vector<int> hours;
  for (int h = 0; h <= last; ++h) {
    // The length is taken after construction and anew for each step, so the initialization message
    // is not mistaken for a progress line.
    const std::size_t before = fx.screen.str().size();
    m.step(ModelDate{h, 1, 1, 2000});
    if (fx.screen.str().size() != before) hours.push_back(h);
  }
  return hours;
}

TEST(SubModelStep, ProgressLinesAtTheHoursOfTheReportInterval) {
  struct Case {
    int every;
    double shift;  // [min]
    int last;
    std::vector<int> hours;
  };
  // A line is due when the hour plus the whole hours of the shift is a multiple of the report
  // interval. With interval 5 and 1440 min, hour 1 gives 1 + 24 = 25, then 6 gives 30 and 11 gives
  // 35. With 90 min only one hour is added, so interval 4 reports at 3, 7 and 11. An interval of
  // zero or less writes nothing.
  const Case cases[] = {
      {1, 0.0, 3, {0, 1, 2, 3}},
      {24, 0.0, 48, {0, 24, 48}},
      {24, 1440.0, 48, {0, 24, 48}},
      {5, 1440.0, 12, {1, 6, 11}},  // 24 h of shift first
      {4, 90.0, 12, {3, 7, 11}},    // only whole hours of the shift count
      {0, 0.0, 12, {}},
      {-3, 0.0, 12, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.every << " " << c.shift);
    EXPECT_EQ(ProgressHours(c.every, c.shift, c.last), c.hours);
  }
}

TEST(SubModelStep, StoresTheDateAndWritesTheProgressLine) {
  struct Case {
    const char* name;
    const char* line;
  };
  // The name is right-aligned in 20 characters, so the ten letters of snow_model get ten blanks in
  // front. A longer name is written in full and pushes the rest of the line to the right.
  const Case cases[] = {
      {"snow_model", "          snow_model 5.3.1999 7. h (time of meteo data)\n"},
      {"a_module_name_longer_than_20",
       "a_module_name_longer_than_20 5.3.1999 7. h (time of meteo data)\n"},
  };
  for (const Case& c : cases) {
    SubModelFixture fx;
    fx.settings.report_interval = 1;
    fx.WriteSection(c.name, 1, 60.0);
    TestSubModel m(fx.settings, c.name);
    // Removes the constructor's initialization message, since the comparison below is with the
    // entire text.
    fx.screen.str("");
    m.step(ModelDate{7, 5, 3, 1999});
    EXPECT_EQ(fx.screen.str(), c.line);
    EXPECT_EQ(m.current_date().hour, 7);
    EXPECT_EQ(m.current_date().day, 5);
    EXPECT_EQ(m.current_date().month, 3);
    EXPECT_EQ(m.current_date().year, 1999);
  }
}

// The flag goes from 0 to 1 when the signal arrives, to 2 when ReportFPE has written its entry,
// and back to 0 on the following call, which writes nothing. Further calls at 0 stay silent. Only
// a model that asked to be watched has its flag set.
TEST(SubModelFpe, ReportsOneExceptionOnceThenClearsTheFlag) {
  SubModelFixture fx;
  fx.WriteSection("m", 1, 60.0);
  TestSubModel watched(fx.settings, "m");
  TestSubModel unwatched(fx.settings, "m");
  watched.WatchFloatingPointExceptions();
  ArmFpeHandler();
  std::raise(SIGFPE);
  // Gives the signal back its default action, so a real floating-point exception in a later test
  // is not swallowed by the handler. The handler has already run, because std::raise returns only
  // after it.
  std::signal(SIGFPE, SIG_DFL);
  EXPECT_EQ(watched.fpe_flag(), 1);
  EXPECT_EQ(unwatched.fpe_flag(), 0);

  fx.screen.str("");
  watched.ReportFPE({{1, 2, -3, 4}, {0.5, -1.0, 2.25, 0.0, 1e20}});
  EXPECT_EQ(fx.screen.str(),
            "fpe in i1: 1, i2: 2, i3: -3, i4: 4\na1: 0.5 a2: -1 a3: 2.25 a4: 0 a5: 1e+20 \n");
  EXPECT_EQ(watched.fpe_flag(), 2);
  watched.ReportFPE({{1, 2, 3, 4}, {}});
  EXPECT_EQ(watched.fpe_flag(), 0);
  watched.ReportFPE({{1, 2, 3, 4}, {}});
  EXPECT_EQ(watched.fpe_flag(), 0);
  // The search starts at position 10 to pass over the first report, which itself begins with
  // "fpe".
  EXPECT_EQ(fx.screen.str().find("fpe", 10), std::string::npos);
}

TEST(SubModelTracerFormulas, MassMixingAndEnrichment) {
  struct Case {
    const char* name;
    double got;
    double expected;
  };
  // Mixing weights both concentrations by their water: (2 * 1 + 4 * 3) / (1 + 3) = 3.5. Enrichment
  // keeps the mass in the water that remains: 2 * 10 / (10 - 5) = 4, and a negative removal adds
  // water, 1.5 * 6 / 8 = 1.125. Where no water is left, the result is 0 instead of a division by
  // zero.
  const Case cases[] = {
      {"mass", teilmodellklasse::TracerMass(2.5, 4.0), 10.0},
      {"mix", teilmodellklasse::MixConcentration(2.0, 4.0, 1.0, 3.0), 3.5},
      {"mix into nothing", teilmodellklasse::MixConcentration(1.0, 9.0, 2.0, 0.0), 1.0},
      {"mix without water", teilmodellklasse::MixConcentration(5.0, 7.0, 0.0, 0.0), 0.0},
      {"enrich", teilmodellklasse::EnrichConcentration(2.0, 10.0, 5.0), 4.0},
      {"enrich removing all", teilmodellklasse::EnrichConcentration(3.0, 4.0, 4.0), 0.0},
      {"dilute by negative removal", teilmodellklasse::EnrichConcentration(1.5, 6.0, -2.0), 1.125},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.got, c.expected) << c.name;
}

// A sub-model whose own part of the section is unreadable.
class ReadsOnAndFails : public teilmodellklasse {
 public:
  // The base part is complete when the read in this body fails, so C++ destroys it while the
  // exception leaves the constructor. The open control file has to be closed on that path, as the
  // destructor of the derived class does not run.
  explicit ReadsOnAndFails(const ModelSettings& settings)
      : teilmodellklasse(settings, "m", 1, SectionUse::kRequired) {
    int value = 0;
    section().ReadValue(value, "own value of ");
  }
};

TEST(SubModelHeader, TheSectionIsClosedWhenTheDerivedConstructorFails) {
  SubModelFixture fx;
  fx.WriteControl("[m]\n1\n60\nnot-a-number\n");
  std::size_t before = 0;
  // Each entry of this directory is one open descriptor of the process. The iterator's own
  // descriptor is counted here and again in the second count, so it cancels out in the comparison.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
    ++before;
  EXPECT_EQ(FatalCode([&] { ReadsOnAndFails m(fx.settings); }), kCodeControlFile);
  EXPECT_NE(fx.screen.str().find("error in control file, own value of ; mnot found!"),
            std::string::npos)
      << fx.screen.str();
  std::size_t after = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
    ++after;
  EXPECT_EQ(after, before);
}

struct ThrowsPlain {
  explicit ThrowsPlain(int) { throw std::runtime_error("disk on fire"); }
};
struct ThrowsFatal {
  ThrowsFatal() { throw FatalError{17}; }
};

// An ordinary exception from a constructor becomes the code passed by the caller, with its text in
// the message. A FatalError keeps its own code, so 17 arrives and not 104. The arguments after the
// code go to the constructor of the built type.
TEST(SubModelConstruction, FailuresBecomeCodes) {
  SubModelFixture fx;
  EXPECT_EQ(FatalCode([&] { BuildSubModel<ThrowsPlain>(fx.diag, 103, 1); }), 103);
  EXPECT_NE(fx.screen.str().find("unexpected failure while building a sub-model: disk on fire"),
            std::string::npos);
  EXPECT_EQ(FatalCode([&] { BuildSubModel<ThrowsFatal>(fx.diag, 104); }), 17);
  fx.WriteSection("snow_model", 2, 60.0);
  const auto m = BuildSubModel<TestSubModel>(fx.diag, 103, fx.settings, "snow_model");
  EXPECT_EQ(m->IsActive(), 2);
}

TEST(SubModelStateCheck, TheFirstNonFiniteCellOfTheGridsEndsTheStep) {
  SubModelFixture fx;
  fx.WriteSection("m", 1, 60);
  TestSubModel m(fx.settings, "m");
  m.section().Close();
  // The error entry takes its date from the last step, so a step has to come before the check:
  // hour 14 on 3 July appears as "3.7.2021 14:00".
  m.step(ModelDate{14, 3, 7, 2021});
  Matrix2 storage(1, 4, 3, 0);
  Matrix3 theta(1, 4, 3, 2, 0);
  const Matrix2 empty;
  // Finite values, no-data and an empty or absent grid pass.
  storage[2][3] = -9999.0;
  EXPECT_EQ(FatalCode([&] {
              m.CheckFiniteState({{"storage", storage}, {"none", nullptr}, {"empty", empty}});
            }),
            -1);
  struct Case {
    const char* what;
    std::function<void()> spoil;
    std::string entry;
  };
  const std::string head = "m: the state grid ";
  const std::string date = " at the end of the step of 3.7.2021 14:00\n";
  // The damage accumulates from row to row. The NaN in row 3 is still there when row 2 gets an
  // infinity, and the cell in row 2 is named because the scan goes by rows. When theta is damaged
  // as well, storage is still named, as it stands earlier in the list passed in.
  const Case cases[] = {
      {"NaN", [&] { storage[3][2] = std::nan(""); },
       head + "storage holds a value that is not a finite number in row 3, column 2" + date},
      {"the first cell of the grid comes first", [&] { storage[2][3] = -HUGE_VAL; },
       head + "storage holds a value that is not a finite number in row 2, column 3" + date},
      {"an earlier grid comes first", [&] { theta[1][3][2] = HUGE_VAL; },
       head + "storage holds a value that is not a finite number in row 2, column 3" + date},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.spoil();
    fx.screen.str("");
    EXPECT_EQ(FatalCode([&] {
                m.CheckFiniteState({{"storage", storage}, {"theta", theta}});
              }),
              kCodeNonFiniteState);
    EXPECT_NE(fx.screen.str().find(c.entry), std::string::npos) << fx.screen.str();
  }
  fx.screen.str("");
  // Checked alone, theta shows its own damage from the last case. The cell [1][3][2] is reported
  // by row and column; the third index does not appear in the message.
  EXPECT_EQ(FatalCode([&] { m.CheckFiniteState({{"theta", theta}}); }), kCodeNonFiniteState);
  EXPECT_NE(fx.screen.str().find(head +
                                 "theta holds a value that is not a finite number in row "
                                 "1, column 3" +
                                 date),
            std::string::npos)
      << fx.screen.str();
}

// Which registered grid a sub-model takes as its water input, by who asks,
// the order of interception and snow, and which of the candidates exist.
struct WaterInputCase {
  WaterUser user;
  int interception_before_snow;
  std::vector<std::string> registered;
  const char* expected;  // nullptr: FATAL 33
};

TEST(SubModelWaterInput, TheFirstRegisteredCandidateOfTheUser) {
  using W = WaterUser;
  const std::vector<std::string> all = {"precipitation", "throughfall0", "snowcover_outflow"};
  // Each user has a fixed ranking of candidates and takes the highest one that exists. For the
  // ground the ranking follows the model order: with interception first, the snow outflow is
  // preferred to the throughfall, otherwise the reverse. Position in the list does not decide:
  // from the same three grids the ground takes the last one or the middle one. Interception that
  // runs first accepts precipitation only, and snow that runs first does likewise.
  const std::vector<WaterInputCase> cases = {
      {W::kInterception, 1, all, "precipitation"},
      {W::kInterception, 1, {"throughfall0", "snowcover_outflow"}, nullptr},
      {W::kInterception, 0, all, "snowcover_outflow"},
      {W::kInterception, 0, {"precipitation", "throughfall0"}, "precipitation"},
      {W::kInterception, 0, {"throughfall0"}, nullptr},
      {W::kSnow, 1, all, "throughfall0"},
      {W::kSnow, 1, {"precipitation", "snowcover_outflow"}, "precipitation"},
      {W::kSnow, 0, all, "precipitation"},
      {W::kSnow, 0, {"throughfall0", "snowcover_outflow"}, nullptr},
      {W::kGround, 1, all, "snowcover_outflow"},
      {W::kGround, 1, {"precipitation", "throughfall0"}, "throughfall0"},
      {W::kGround, 0, all, "throughfall0"},
      {W::kGround, 0, {"precipitation", "snowcover_outflow"}, "snowcover_outflow"},
      {W::kGround, 0, {"precipitation"}, "precipitation"},
      {W::kGround, 1, {}, nullptr},
      // The silting-up takes what reaches the ground; the ground then takes
      // the water the silting-up hands on.
      {W::kSealing,
       1,
       {"precipitation", "snowcover_outflow", "WaterInputSiltingUp"},
       "snowcover_outflow"},
      {W::kSealing, 0, {"precipitation", "WaterInputSiltingUp"}, "precipitation"},
      {W::kGround,
       1,
       {"precipitation", "snowcover_outflow", "WaterInputSiltingUp"},
       "WaterInputSiltingUp"},
      {W::kGround, 0, {"throughfall0", "WaterInputSiltingUp"}, "WaterInputSiltingUp"},
  };
  for (const WaterInputCase& t : cases) {
    SubModelFixture fx;
    fx.WriteSection("m", 1, 60);
    // All registered grids share this one matrix, because the lookup is judged by identifier and
    // not by cell values.
    Matrix2 data(1, 4, 3, 4);
    TestSubModel m(fx.settings, "m");
    // Every grid gets an index of its own, so the index returned by the lookup leads back to
    // exactly one identifier in the fixture's grid list.
    int index = 10;
    for (const std::string& id : t.registered)
      m.RegisterGrid(
          index++,
          GridSpec{.file = id + ".asc", .data = &data, .identifier = id, .rows = RowRange{1, 4}});
    const std::string label =
        std::to_string(static_cast<int>(t.user)) + "/" + std::to_string(t.interception_before_snow);
    if (t.expected == nullptr) {
      EXPECT_EQ(FatalCode([&] { m.WaterInputGridIndex(t.interception_before_snow, t.user); }),
                kCodeGridMissing)
          << label;
    } else {
      const int found = m.WaterInputGridIndex(t.interception_before_snow, t.user);
      EXPECT_EQ(fx.grids[found].identifier, t.expected) << label;
    }
  }
}

TEST(SubModelWaterInput, TracerFluxesOfTheModelsBefore) {
  using W = WaterUser;
  // The ranking runs backwards through the step: the model that ran last before the user, then
  // earlier ones, then irrigation, then the plain input. A model's own flux is not a candidate, so
  // interception with nothing but the interception_model flux ends in the missing-grid error.
  const std::vector<WaterInputCase> cases = {
      {W::kGround,
       0,
       {"input", "irrigation", "snow_model", "interception_model"},
       "interception_model"},
      {W::kGround, 0, {"input", "irrigation", "snow_model"}, "snow_model"},
      {W::kGround, 0, {"input", "irrigation"}, "irrigation"},
      {W::kGround, 0, {"input"}, "input"},
      {W::kInterception,
       0,
       {"input", "irrigation", "snow_model", "interception_model"},
       "snow_model"},
      {W::kInterception, 0, {"interception_model"}, nullptr},
      {W::kSnow, 0, {"input", "irrigation", "snow_model"}, "irrigation"},
      {W::kSnow, 0, {"input", "snow_model"}, "input"},
      {W::kSnow, 0, {"snow_model", "interception_model"}, nullptr},
      // Interception before the snow: each takes the flux of the one that
      // ran before it in the same step.
      {W::kInterception, 1, {"input", "irrigation", "snow_model"}, "irrigation"},
      {W::kInterception, 1, {"input", "snow_model"}, "input"},
      {W::kInterception, 1, {"snow_model", "interception_model"}, nullptr},
      {W::kSnow, 1, {"input", "irrigation", "interception_model"}, "interception_model"},
      {W::kSnow, 1, {"input", "snow_model"}, "input"},
      {W::kGround, 1, {"input", "irrigation", "snow_model", "interception_model"}, "snow_model"},
      {W::kGround, 1, {"input", "interception_model"}, "interception_model"},
      {W::kSealing, 1, {"input", "snow_model", "interception_model"}, "snow_model"},
  };
  for (const WaterInputCase& t : cases) {
    SubModelFixture fx;
    fx.WriteSection("m", 1, 60);
    Matrix2 data(1, 4, 3, 4);
    TestSubModel m(fx.settings, "m");
    int index = 10;
    // Fluxes of tracer 1 are decoys: tracer 12 is asked for.
    for (const std::string& source : t.registered) {
      // Tracer 1 is registered ahead of tracer 12 for each source, and its number is also the
      // beginning of "12". A lookup that ignored the number or compared only its start would
      // therefore meet the wrong grid first.
      for (const char* tracer : {"1", "12"}) {
        const std::string id = std::string("concflux_tracer_") + tracer + "_" + source;
        m.RegisterGrid(
            index++,
            GridSpec{.file = id + ".asc", .data = &data, .identifier = id, .rows = RowRange{1, 4}});
      }
    }
    const std::string label = std::to_string(static_cast<int>(t.user));
    if (t.expected == nullptr) {
      EXPECT_EQ(FatalCode([&] { m.TracerInputGridIndex(t.interception_before_snow, 12, t.user); }),
                kCodeGridMissing)
          << label;
    } else {
      EXPECT_EQ(fx.grids[m.TracerInputGridIndex(t.interception_before_snow, 12, t.user)].identifier,
                std::string("concflux_tracer_12_") + t.expected)
          << label;
    }
  }
}

}  // namespace
}  // namespace torva

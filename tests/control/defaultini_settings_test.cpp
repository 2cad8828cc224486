// The general sections read by the staged set-up: preprocessing and output
// settings at step 0, the model time at step 2, the sub-steps on request.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/base/model_fixture.h"
#include "control/defaultini.h"
#include "control/defaultini_fake.h"
#include "core/fatal.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::FatalCode;
using test::ModelFixture;
using test::RecordingSetUp;
using test::TempDir;
using test::WriteFile;

// The closing empty line ends the option lines, so reading options does not run on into the
// section appended next. The words behind each number are not part of the value.
const std::string kOutputInterval =
    "[output_interval]\n"
    "24     output control\n"
    "0      warnings\n"
    "1      discharge unit\n"
    "30     min_to_int_end\n"
    "\n";
// The count must match the codes that follow, and the codes must rise: 101 before 205 passes. With
// one code too few, the reader takes the next section header for a code and ends with 17.
const std::string kOutputList =
    "[output_list]\n"
    "2\n"
    "101    first\n"
    "205    second\n";
const std::string kCoordinates =
    "[coordinates]\n"
    "47.5   latitude\n"
    "8.25   longitude\n"
    "15     reference meridian\n"
    "-1.5   time shift\n";
// The count comes in its own section ahead of the names, and just the first word of a name line is
// the name. "temperature    first interpolator" is read as "temperature".
const std::string kMeteo =
    "[meteo_data_count]\n"
    "2\n"
    "[meteo_names]\n"
    "temperature    first interpolator\n"
    "precipitation  second\n";
const std::string kModelTime =
    "[model_time]\n"
    "1\n2\n3\n2001\n24\n31\n12\n2002\n";
const std::string kRadiation = "[radiation_correction]\n1\n";

// The sections step 0 needs for a run without faults. Callers append further sections behind
// [meteo_names], which the steps after step 0 or a direct reader call then find.
std::string General() { return kOutputInterval + kOutputList + kCoordinates + kMeteo; }

// Constructs the object on `text` and runs step 0.
struct StepZero {
  // Writes the control file and builds the object, but runs no step, so a test can look at the
  // state before step 0. Construction itself does not need the file: other tests here build an
  // object on a path that does not exist and fail only at the first read.
  StepZero(const std::string& text, const std::string& name = "run.ini") {
    file = dir.file(name);
    WriteFile(file, text);
    setup = std::make_unique<defaultini>(fx.diag, file, nullptr, 200, ProgramVariant::kRichards,
                                         fx.grids);
  }
  // Gives the code of a fatal end, or -1 when step 0 returns normally. Callers therefore assert -1
  // before they look at any settings.
  int Run() {
    return FatalCode([&] {
      // Starts as true so that the expectation below proves that step 0 itself sets it to false; a
      // start value of false would pass even if the step left it alone.
      bool done = true;
      setup->InitStep(done);
      EXPECT_FALSE(done);
    });
  }
  // The screen text of the last entry, without its line break.
  std::string LastEntry() const {
    std::string s = fx.screen.str();
    if (!s.empty() && s.back() == '\n') s.pop_back();
    // Takes what follows the last remaining line break: "a\nb\n" gives "b". With no break left,
    // the whole text is the entry. Of an entry that spans several lines, only the last line comes
    // back.
    return s.substr(s.rfind('\n') == std::string::npos ? 0 : s.rfind('\n') + 1);
  }
  TempDir dir;
  ModelFixture fx;
  std::string file;
  // Declared last and so destroyed first, before the fixture whose diagnostics and grids it was
  // given and before the temporary directory that holds its control file.
  std::unique_ptr<defaultini> setup;
};

TEST(DefaultSetUp, ConstructionNamesItsUnitAndSetsTheDefaults) {
  StepZero s(General());
  EXPECT_EQ(s.setup->name(), "defaults");
  // A search from the right limited to position 0 matches only at the very start, so this checks
  // that the screen text begins with the unit's line; the time of compilation after it is left
  // open.
  EXPECT_EQ(s.fx.screen.str().rfind("file defltuzr, compiled at ", 0), 0u);
  EXPECT_EQ(s.setup->variant(), ProgramVariant::kRichards);
  // Until a grid has been read, the maximum is -9999.
  EXPECT_EQ(s.setup->GetGridMaximum(), -9999.0);
  const ModelSettings m = s.setup->GetSettings();
  // Still the path as given. Step 0 replaces it with the path of the preprocessed copy, which ends
  // in ".intern".
  EXPECT_EQ(m.control_file, s.file);
  EXPECT_FALSE(m.write_ascii_grids || m.write_double_grids || m.write_netcdf_grids);
  EXPECT_TRUE(m.input_directory.empty());
  EXPECT_TRUE(m.output_directory.empty());
}

// Symbols and comments are resolved before the sections are read; the
// option lines end at the first empty line.
TEST(DefaultSetUp, StepZeroPreprocessesAndReadsTheGeneralSections) {
  // Each option line tests one reading rule: leading blanks or a tab are skipped, $OUT is replaced
  // by results/, and the words behind a directory are dropped. The line of three blanks counts as
  // empty and ends the options, so WriteAsciiGrids after it has no effect.
  const std::string text =
      "# output settings of the test run\n"
      "$set $OUT = results/\n"
      "[output_interval]\n"
      "24     # output control\n"
      "5      warnings on\n"
      "5      unit becomes 0\n"
      "-30    shift becomes 0\n"
      "  WriteDoubleGrids = 1\n"
      "\tWriteNetcdfGrids = 1\n"
      "DefaultOutputDirectory = $OUT then a comment\n"
      "InitialStateDirectory = init/\n"
      "   \n"
      "WriteAsciiGrids = 1\n" +
      kOutputList + kCoordinates + kMeteo;
  StepZero s(text);
  ASSERT_EQ(s.Run(), -1) << s.fx.screen.str();
  EXPECT_TRUE(std::filesystem::exists(s.file + ".intern"));

  const ModelSettings m = s.setup->GetSettings();
  // From here on the object reads the copy with symbols and comments resolved, so later steps and
  // direct reader calls do not see the original text.
  EXPECT_EQ(m.control_file, s.file + ".intern");
  EXPECT_EQ(m.report_interval, 24);
  EXPECT_EQ(m.station_warnings, 1);
  EXPECT_EQ(m.discharge_unit, 0);
  EXPECT_EQ(m.min_to_int_end, 0.0);
  EXPECT_FALSE(m.write_ascii_grids);
  EXPECT_TRUE(m.write_double_grids);
  EXPECT_TRUE(m.write_netcdf_grids);
  EXPECT_EQ(m.output_directory, "results/");
  EXPECT_EQ(m.input_directory, "init/");
  EXPECT_EQ(m.output_list, (std::vector<int>{101, 205}));
  EXPECT_EQ(m.latitude, 47.5);
  EXPECT_EQ(m.longitude, 8.25);
  EXPECT_EQ(m.reference_meridian, 15.0);
  EXPECT_EQ(m.time_shift, -1.5);
  EXPECT_EQ(m.meteo_names, (std::vector<std::string>{"temperature", "precipitation"}));
}

TEST(DefaultSetUp, OutputIntervalSwitchesAndShift) {
  struct Case {
    const char* values;  // values 2 to 4
    int warnings;
    int unit;
    double shift;  // [min]
  };
  // The three values are treated differently. Every non-zero warnings value here becomes 1, even
  // -2; the unit stays 1 only for 1, while 5 and -1 give 0; a negative shift such as -0.5 becomes
  // 0, and a positive one is kept.
  const std::vector<Case> cases = {
      {"0\n1\n30\n", 0, 1, 30.0},
      {"1\n0\n0\n", 1, 0, 0.0},
      {"-2\n-1\n-0.5\n", 1, 0, 0.0},
      {"5\n5\n90\n", 1, 0, 90.0},
      // Values that cannot be read keep their defaults.
      {"x\ny\nz\n", 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    // The extra line break after the values forms the empty line that ends the options; without it
    // the reader would go on through the sections that follow.
    StepZero s("[output_interval]\n3\n" + std::string(c.values) + "\n" + kOutputList +
               kCoordinates + kMeteo);
    ASSERT_EQ(s.Run(), -1) << c.values << s.fx.screen.str();
    const ModelSettings m = s.setup->GetSettings();
    EXPECT_EQ(m.station_warnings, c.warnings) << c.values;
    EXPECT_EQ(m.discharge_unit, c.unit) << c.values;
    EXPECT_EQ(m.min_to_int_end, c.shift) << c.values;
    // The shift is kept in minutes and handed out in hours: 30 gives 0.5 and 90 gives 1.5.
    EXPECT_EQ(s.setup->GetMinToIntEndHours(), c.shift / 60.0) << c.values;
    // Four values and an empty line: binary single-precision output.
    EXPECT_FALSE(m.write_ascii_grids || m.write_double_grids || m.write_netcdf_grids);
  }
}

// Without an empty line the option lines run on into the sections that
// follow, and a key found there still counts.
TEST(DefaultSetUp, OptionLinesRunOnUpToTheFirstEmptyLine) {
  // kOutputInterval is not used here because it brings its own empty line. The option search
  // passes over three complete sections to reach [other], yet these must still be read afterwards,
  // which the normal end of step 0 confirms. It stops before WriteDoubleGrids.
  StepZero s("[output_interval]\n3\n0\n0\n0\n" + kOutputList + kCoordinates + kMeteo +
             "[other]\nWriteAsciiGrids = 1\n\nWriteDoubleGrids = 1\n");
  ASSERT_EQ(s.Run(), -1) << s.fx.screen.str();
  const ModelSettings m = s.setup->GetSettings();
  EXPECT_TRUE(m.write_ascii_grids);
  EXPECT_FALSE(m.write_double_grids);
}

TEST(DefaultSetUp, OutputListCountsAndCodes) {
  struct Case {
    const char* section;
    std::vector<int> codes;
  };
  // A count of zero or below gives an empty list and no fault. The codes need only rise, not be
  // positive: -4, 0, 12 is accepted.
  const std::vector<Case> cases = {
      {"[output_list]\n0\n", {}},
      {"[output_list]\n-3\n", {}},
      {"[output_list]\n1\n42\n", {42}},
      // The first code is read right after the count.
      {"[output_list]\n2 7\n9\n", {7, 9}},
      {"[output_list]\n3\n-4\n0\n12\n", {-4, 0, 12}},
  };
  for (const Case& c : cases) {
    StepZero s(kOutputInterval + c.section + kCoordinates + kMeteo);
    ASSERT_EQ(s.Run(), -1) << c.section << s.fx.screen.str();
    EXPECT_EQ(s.setup->GetSettings().output_list, c.codes) << c.section;
  }
}

// With a count of 0 the [meteo_names] header is still required; the fault cases below show that
// leaving it out ends with 17.
TEST(DefaultSetUp, MeteoNamesMayBeNone) {
  StepZero s(kOutputInterval + kOutputList + kCoordinates +
             "[meteo_data_count]\n0\n[meteo_names]\n");
  ASSERT_EQ(s.Run(), -1) << s.fx.screen.str();
  EXPECT_TRUE(s.setup->GetSettings().meteo_names.empty());
}

TEST(DefaultSetUp, FaultsOfTheGeneralSections) {
  // One character over the limit of 200 for a name, as the line below is one over the limit of
  // 2399 for an option line. The entries quote only the first 80 characters, followed by "...".
  const std::string long_name(201, 'n');
  const std::string long_line(2400, 'x');
  struct Case {
    std::string text;
    int code;
    std::string entry;  // a line of the FATAL entry on the screen
  };
  // The sections are read in a fixed order and the first fault ends the step, so each text holds
  // valid sections up to the fault and may stop there. Code 97 stands for codes out of order, and
  // equal neighbours such as 3, 3 count as that too; the other faults here give 17.
  const std::vector<Case> cases = {
      {kOutputList + kCoordinates + kMeteo, 17,
       "error in control file, [output_interval]; (EOF)not found!"},
      {"[output_interval]\nevery\n", 17, "error in control file, output control; not found!"},
      {"[output_interval]\n0\n", 17,
       "error in control file, output control in [output_interval] must be greater than 0 "
       "(read: 0)"},
      {"[output_interval]\n-6\n", 17,
       "error in control file, output control in [output_interval] must be greater than 0 "
       "(read: -6)"},
      {"[output_interval]\n1\n0\n0\n0\n" + long_line + "\n", 17,
       "error in control file, an option line of [output_interval] is longer than 2399 "
       "characters: " +
           std::string(80, 'x') + "..."},
      {kOutputInterval + "[output_list]\n2\n3\n3\n", 97, ".look in [output_list]"},
      {kOutputInterval + "[output_list]\n3\n1\n8\n5\n", 97, ".look in [output_list]"},
      {kOutputInterval + "[output_list]\nsome\n", 17,
       "error in control file, number of subbasins in output list; not found!"},
      {kOutputInterval + "[output_list]\n3\n1\n2\n[coordinates]\n", 17,
       "error in control file, codes in output-list; not found!"},
      {kOutputInterval + kOutputList, 17, "error in control file, [coordinates]; (EOF)not found!"},
      {kOutputInterval + kOutputList + "[coordinates]\n47\n8\n15\n", 17,
       "error in control file, time shift of data time to lokal time; not found!"},
      {kOutputInterval + kOutputList + kCoordinates + "[meteo_data_count]\nn\n", 17,
       "error in control file, number of meteorological variables; not found!"},
      {kOutputInterval + kOutputList + kCoordinates + "[meteo_data_count]\n-1\n[meteo_names]\n", 17,
       "error in control file, the number of meteorological variables in [meteo_data_count] "
       "must not be negative (read: -1)"},
      {kOutputInterval + kOutputList + kCoordinates + "[meteo_data_count]\n0\n", 17,
       "error in control file, [meteo_names]; (EOF)not found!"},
      {kOutputInterval + kOutputList + kCoordinates + "[meteo_data_count]\n1\n[meteo_names]\n" +
           long_name + "\n",
       17,
       "error in control file, meteorological name 1 in [meteo_names] is longer than 200 "
       "characters: " +
           std::string(80, 'n') + "..."},
  };
  for (const Case& c : cases) {
    StepZero s(c.text);
    EXPECT_EQ(s.Run(), c.code) << c.entry << "\n" << s.fx.screen.str();
    // The added line break makes the expected text reach to the end of its line, so an entry with
    // further words behind it does not match. What comes before it on the screen is not checked.
    EXPECT_NE(s.fx.screen.str().find(c.entry + "\n"), std::string::npos) << s.fx.screen.str();
  }
}

TEST(DefaultSetUp, OutputListOutOfOrderEntry) {
  StepZero s(kOutputInterval + "[output_list]\n2\n3\n3\n" + kCoordinates + kMeteo);
  EXPECT_EQ(s.Run(), 97);
  // The whole entry, including the empty lines around it. It is compared with the end of the
  // screen text, because construction has already written its own line at the start.
  const std::string expected =
      "\nError in control file: order of subbasin codes in output_list!\n"
      "if output should be written for a specified set of subbasins,\n"
      "(specified by a statcode of 5 for averaging in time or 6 for summing in time)\n"
      "than the codes has to be arranged in ascendend order\n"
      ".look in [output_list]\n\n";
  const std::string screen = s.fx.screen.str();
  // Must stop the test here: with a shorter screen text the unsigned subtraction below would wrap
  // to a huge position and substr would throw.
  ASSERT_GE(screen.size(), expected.size());
  EXPECT_EQ(screen.substr(screen.size() - expected.size()), expected);
}

TEST(DefaultSetUp, UnreadableCopyAndMissingFile) {
  // Only its temporary directory is used, for a path where no file exists. The object under test
  // gets its own fixture, so its screen text stays separate.
  StepZero s(General());
  // Step 0 fails on a control file that is not there (the preprocessor).
  ModelFixture fx;
  const std::string absent = s.dir.file("absent.ini");
  defaultini missing(fx.diag, absent, nullptr, 200, ProgramVariant::kRichards, fx.grids);
  bool done = false;
  EXPECT_EQ(FatalCode([&] { missing.InitStep(done); }), 28);
  EXPECT_NE(fx.screen.str().find("error opening " + absent + " (No such file or directory)\n"),
            std::string::npos);
  // The reader itself opens the file it is given.
  EXPECT_EQ(FatalCode([&] { missing.ReadOutputSettings(); }), 28);
  EXPECT_NE(fx.screen.str().find("error opening " + absent + " (No such file or directory)\n"),
            std::string::npos);
}

// Steps 0 to 2 with the grid reading of step 1 left out.
struct ModelTimeRun {
  // Runs the steps inside the constructor and keeps the outcome in `code`, -1 for no fatal end, so
  // tests check that first. With the default of 3 the calls are steps 0, 1 and 2, the last of
  // which reads the model time. An empty `model_time` leaves the section out.
  explicit ModelTimeRun(const std::string& model_time, int steps = 3) {
    const std::string file = dir.file("time.ini");
    WriteFile(file, General() + model_time + kRadiation);
    setup = std::make_unique<RecordingSetUp>(fx, file, ProgramVariant::kRichards);
    code = FatalCode([&] {
      bool done = false;
      for (int i = 0; i < steps; ++i) setup->InitStep(done);
    });
  }
  TempDir dir;
  ModelFixture fx;
  int code = -1;
  std::unique_ptr<RecordingSetUp> setup;
};

void ExpectDate(const ModelDate& d, const ModelDate& expected, const char* what) {
  EXPECT_EQ(d.hour, expected.hour) << what;
  EXPECT_EQ(d.day, expected.day) << what;
  EXPECT_EQ(d.month, expected.month) << what;
  EXPECT_EQ(d.year, expected.year) << what;
}

TEST(DefaultSetUp, ModelTimeDatesAndFebruary) {
  struct Case {
    const char* values;
    ModelDate start;  // hour, day, month, year
    ModelDate end;
    int february;  // of the month table: the end year's
    const char* what;
  };
  // Short years count from 1900: 95 becomes 1995 and 19 becomes 1919. A day beyond the month's end
  // moves back to its last day, so 31 April becomes 30 April. 2000 is a leap year because 400
  // divides it, 1900 is not. Months 0 and 13 become 1 and 12, but hour -1 is kept.
  const std::vector<Case> cases = {
      {"1\n2\n3\n2001\n24\n31\n12\n2002\n", {1, 2, 3, 2001}, {24, 31, 12, 2002}, 28, "plain"},
      {"0\n1\n1\n95\n24\n31\n12\n19\n", {0, 1, 1, 1995}, {24, 31, 12, 1919}, 28, "short years"},
      {"0\n31\n4\n1000\n0\n29\n2\n2000\n",
       {0, 30, 4, 1000},
       {0, 29, 2, 2000},
       29,
       "30 April; 29 February 2000 stays"},
      {"0\n1\n1\n1899\n0\n29\n2\n1900\n",
       {0, 1, 1, 1899},
       {0, 28, 2, 1900},
       28,
       "no 29 February 1900"},
      // The start day is checked against its own year's February.
      {"0\n29\n2\n2001\n0\n1\n3\n2004\n",
       {0, 28, 2, 2001},
       {0, 1, 3, 2004},
       29,
       "start in a common year, end in a leap year"},
      {"0\n29\n2\n2004\n0\n1\n3\n2005\n",
       {0, 29, 2, 2004},
       {0, 1, 3, 2005},
       28,
       "start in a leap year, end in a common year"},
      {"7\n15\n0\n2001\n-1\n15\n13\n2001\n",
       {7, 15, 1, 2001},
       {-1, 15, 12, 2001},
       28,
       "months clamped, hours as read"},
  };
  for (const Case& c : cases) {
    ModelTimeRun r(std::string("[model_time]\n") + c.values);
    ASSERT_EQ(r.code, -1) << c.what << r.fx.screen.str();
    const ModelSettings m = r.setup->GetSettings();
    ExpectDate(m.start, c.start, c.what);
    ExpectDate(m.end, c.end, c.what);
    EXPECT_EQ(r.setup->MonthLength(2), c.february) << c.what;
    EXPECT_EQ(r.setup->MonthLength(1), 31) << c.what;
    // After step 2 the write date is the corrected end date, not the one read: for 29 February
    // 1900 it is the 28th.
    ExpectDate(r.setup->write_date(), c.end, c.what);
  }
}

TEST(DefaultSetUp, EndDateKey) {
  ModelTimeRun r("[model_time]\n1\n2\n3\n2001\n24\n31\n12\n1999\n");
  ASSERT_EQ(r.code, -1) << r.fx.screen.str();
  // 93000 * 1999 + 7750 * 12 + 250 * 31 + 24
  EXPECT_EQ(r.setup->write_key(), 186007774L);
}

TEST(DefaultSetUp, ModelTimeFaults) {
  struct Case {
    std::string section;
    std::string entry;
  };
  // A value that is no number counts as not found. In the case with seven values the reader meets
  // the header of the radiation section in place of the end year. 3000000000 is a number but
  // exceeds a 32-bit int (2147483647 at most), so it gets the out-of-range entry.
  const std::vector<Case> cases = {
      {"", "error in control file, [model_time]; (EOF)not found!"},
      {"[model_time]\nx\n", "error in control file, starting hour in ; defaultsnot found!"},
      {"[model_time]\n1\n2\n3\n2001\n24\n31\n12\n",
       "error in control file, end year in ; defaultsnot found!"},
      {"[model_time]\n1\n2\n3\n2001\n24\nlast\n12\n2002\n",
       "error in control file, and day in ; defaultsnot found!"},
      {"[model_time]\n1\n2\n3\n3000000000\n24\n31\n12\n2002\n",
       "error in control file, the start year in [model_time] is out of range: 3000000000"},
      {"[model_time]\n1\n2\n3\n2001\n-3000000000\n31\n12\n2002\n",
       "error in control file, the end hour in [model_time] is out of range: -3000000000"},
  };
  for (const Case& c : cases) {
    ModelTimeRun r(c.section);
    EXPECT_EQ(r.code, 17) << c.entry << r.fx.screen.str();
    const std::string screen = r.fx.screen.str();
    EXPECT_NE(screen.find(c.entry + "\n"), std::string::npos) << screen;
  }
}

TEST(DefaultSetUp, SubSteps) {
  struct Case {
    std::string section;
    int code;
    int substeps;
  };
  // A missing section is no fault and gives 1, whereas a section with an unreadable value ends
  // with 17. A negative count is passed on unchanged.
  const std::vector<Case> cases = {
      {"", -1, 1},
      {"[soil_surface_groundwater_substeps]\n4   sub-steps\n", -1, 4},
      {"[soil_surface_groundwater_substeps]\n-2\n", -1, -2},
      {"[soil_surface_groundwater_substeps]\nfour\n", 17, 1},
  };
  for (const Case& c : cases) {
    StepZero s(General() + c.section);
    ASSERT_EQ(s.Run(), -1);
    const std::string before = s.fx.screen.str();
    // Starts at 0, which no case expects, so a match shows that the reader returned the value.
    int substeps = 0;
    EXPECT_EQ(FatalCode([&] { substeps = s.setup->ReadSubsteps(); }), c.code) << c.section;
    if (c.code == -1) {
      EXPECT_EQ(substeps, c.substeps) << c.section;
      EXPECT_EQ(s.setup->substeps(), c.substeps) << c.section;
      // Reading writes no entry.
      EXPECT_EQ(s.fx.screen.str(), before) << c.section;
    } else {
      EXPECT_EQ(s.LastEntry(),
                "error in control file, sub step counter from "
                "[soil_surface_groundwater_substeps] not found; defaultsnot found!");
    }
  }
  ModelFixture fx;
  TempDir dir;
  // No step is run on this object, so the reader opens the path given at construction. A missing
  // file is fatal with 28, unlike a missing section, which falls back to 1.
  defaultini absent(fx.diag, dir.file("none.ini"), nullptr, 200, ProgramVariant::kTopmodel,
                    fx.grids);
  EXPECT_EQ(FatalCode([&] { absent.ReadSubsteps(); }), 28);
  EXPECT_NE(fx.screen.str().find("error opening " + dir.file("none.ini") +
                                 " (No such file or directory)\n"),
            std::string::npos);
}

}  // namespace
}  // namespace torva

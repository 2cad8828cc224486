/*
 * Builds an interpolator from a control-file section written to a temporary directory, then checks
 * the parsed settings, the step through the input records, one interpolated value and the codes
 * and messages of failed set-ups. The section starts from defaults that suit the idw method; a
 * test changes single parts of it, and the build step writes the text out and returns the failure
 * code, or 0. Grids for zones and cell areas are registered beforehand, because the set-up looks
 * them up. Messages are checked on the captured screen output. Where a test builds several times,
 * it calls DeleteModule after each success, so that the next interpolator finds the result index
 * free.
 */
#include "meteo/meteointerpol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/model_fixture.h"
#include "app/base/statistics_list.h"
#include "core/fatal.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::ModelFixture;
using test::NamedModelObject;

// Place of the result grid in the grid table: passed to the constructor, returned by FindGrid
// while the grid is registered, and checked to be free after a failed set-up.
constexpr int kResultIndex = 5;

// The lines of a section; a test replaces some of them.
struct SectionText {
  // Only the leading number counts; the words after it are a remark, as on most lines below.
  std::string method = "1      method";
  // One line per station file. The fixture supplies the single default entry, since the path is
  // known only at run time.
  std::vector<std::string> files;
  // With the default method the first word is still stored as a regression file name, although no
  // such file exists.
  std::string parameters = "regression.txt   unused here";
  // The order of these lines is fixed, as the values are told apart by position. The radius test
  // finds two of them by their exact text, blanks included, so a change of spacing here must be
  // made there too.
  std::string tail =
      "temperature_grid  result grid\n"
      "0                 write code\n"
      "1.0               scaling factor\n"
      "temperature.stat 1001\n"
      "9000              nodata\n"
      "2                 idw weight\n"
      "0.4               fraction of idw\n"
      "10000             maximum distance\n"
      "0                 anisotropy slope\n"
      "1                 anisotropy ratio\n"
      "-60               lower limit\n"
      "-61               lower replacement\n"
      "60                upper limit\n"
      "61                upper replacement\n";
  std::string scenarios = "0  SzenUse\n";
  // A following heading shows that reading stops within the section. With an empty scenario part,
  // this heading stands where SzenUse is expected.
  std::string next = "[next]\n";

  // The section comes second, after [other], so the heading has to be searched for and is not
  // simply the first line.
  std::string Text() const {
    std::string text = "[other]\n3\n[temperature]\n" + method + "\n";
    for (const std::string& f : files) text += f + "\n";
    return text + parameters + "\n" + tail + scenarios + next;
  }
};

class MeteointerpolTest : public testing::Test {
 protected:
  MeteointerpolTest() {
    fx_.settings.control_file = dir_.file("control.txt");
    fx_.settings.output_directory = dir_.path().string() + "/";
    // ModelDate lists hour, day, month, year: the run goes from 0 h on 1 May to 23 h on 2 May
    // 2020, which is 48 hourly steps.
    fx_.settings.start = ModelDate{0, 1, 5, 2020};
    fx_.settings.end = ModelDate{23, 2, 5, 2020};
    zones_ = Matrix2(1, 4, 3, 0);
    areas_ = Matrix2(1, 4, 3, 0);
    // The file name given here reappears in the method descriptions as "zones from zones.asc".
    registrar_.RegisterGrid(kZoneGridIndex, GridSpec{.file = "zones.asc",
                                                     .data = &zones_,
                                                     .levels = 0,
                                                     .identifier = "zones",
                                                     .rows = RowRange{1, 4}});
    // Needed by the set-up, which fails with code 74 without it; SetUpFailures releases index 3 to
    // show this.
    registrar_.RegisterGrid(3, GridSpec{.file = "RelCellArea",
                                        .data = &areas_,
                                        .levels = 0,
                                        .identifier = "RelCellArea",
                                        .rows = RowRange{1, 4}});
    text_.files = {temperature_ + "   station file, AdditionalColumns=0"};
  }

  // Builds the interpolator from the section; the code it fails with, or 0.
  int Build(const std::string& name = "temperature") {
    test::WriteFile(fx_.settings.control_file, text_.Text());
    return test::FatalCode(
        [&] {
          interpolator_ =
              std::make_unique<meteointerpol>(fx_.settings, statistics_, name, kResultIndex);
        },
        0);
  }
  // Looks for a part of the output, so a case can give just the telling piece, such as "(here:
  // 0)".
  bool Shows(const std::string& text) const {
    return fx_.screen.str().find(text) != std::string::npos;
  }

  // The order of the members matters: registrar_ is initialised from fx_, and interpolator_ comes
  // last so that it is destroyed first, while the settings and statistics it was built with still
  // exist.
  test::TempDir dir_;
  ModelFixture fx_;
  NamedModelObject registrar_{fx_.settings, "grids"};
  Matrix2 zones_;
  Matrix2 areas_;
  // Real example data; the expected temperatures 2.1, 8.3 and 7.0 and the 48 records depend on the
  // content of this file.
  const std::string temperature_ = test::SourceDir() + "/examples/valley/temperature.txt";
  SectionText text_;
  StatisticsList statistics_;
  std::unique_ptr<meteointerpol> interpolator_;
};

TEST_F(MeteointerpolTest, SectionOfTheExampleTemperature) {
  ASSERT_EQ(Build("temperature  # the name ends at the blank"), 0);
  meteointerpol& m = *interpolator_;
  EXPECT_EQ(m.name(), "temperature");
  EXPECT_EQ(m.method(), InterpolationMethod::kIdw);
  const MeteoSection& s = m.section();
  ASSERT_EQ(s.station_files.size(), 1u);
  EXPECT_EQ(s.station_files[0].file_name, temperature_);
  EXPECT_EQ(s.station_files[0].additional_columns, 0);
  // The full line is kept beside the parsed file name, remark included.
  EXPECT_EQ(s.station_file_lines[0], temperature_ + "   station file, AdditionalColumns=0");
  EXPECT_EQ(s.regression_files, std::vector<std::string>{"regression.txt"});
  EXPECT_EQ(s.result_grid_name, "temperature_grid");
  EXPECT_EQ(s.stat_file_name, "temperature.stat");
  EXPECT_EQ(s.stat_code, 1001);
  EXPECT_EQ(s.nodata_value, 9000);
  EXPECT_EQ(s.idw_fraction, 0.4);
  EXPECT_EQ(s.max_distance, 1e8);  // squared for weight 2
  EXPECT_EQ(s.lower_limit, -60);
  EXPECT_EQ(s.lower_replacement, -61);
  EXPECT_EQ(s.upper_limit, 60);
  EXPECT_EQ(s.upper_replacement, 61);
  EXPECT_EQ(s.szen_use, 0);
  // The description prints the radius as read, 10000, and not the squared 1e8 held in
  // max_distance.
  EXPECT_EQ(m.MethodDescription(),
            "temperature interpolated with idw from " + temperature_ +
                ", zones from zones.asc, weighting =  2.0,  maxentf =    10000, control file " +
                fx_.settings.control_file + ", additional columns: 0");

  // The result grid is registered under the interpolator's name, filled
  // with the no-data value.
  EXPECT_EQ(m.FindGrid("temperature", false), kResultIndex);
  // The fill value is -9999 and is independent of the section's own nodata value, 9000.
  EXPECT_EQ(m.result_grid()[4][3], -9999);

  // The input: the start record, one record per step, end, rewind.
  const ModelDate start = m.GetDataDate();
  EXPECT_EQ(start.year * 1000000 + start.month * 10000 + start.day * 100 + start.hour, 2020050100);
  // The set-up has already loaded the record of hour 0, so counting starts at 1; 47 further reads
  // succeed and the next one reports the end, giving 48.
  int records = 1;
  for (m.ReadNext(); !m.EndOfData(); m.ReadNext()) ++records;
  EXPECT_EQ(records, 48);
  // Rewind goes back to before the first record, so one ReadNext is needed to have hour 0 again,
  // unlike after a build.
  m.Rewind();
  m.ReadNext();
  EXPECT_TRUE(SameDate(m.data_date(), ModelDate{0, 1, 5, 2020}));
  EXPECT_EQ(m.input().station_file(0).value(3), 2.1);

  m.DeleteModule();
  // FindGrid answers 0 once DeleteModule has taken the grid out of the table.
  EXPECT_EQ(m.FindGrid("temperature", false), 0);
}

// Weights from 2 up to 2.001 weigh by 1 / d^2 and compare squared distances
// with the radius, which the section keeps squared for all of them; 2.001
// itself takes the general power and the plain radius. At (425050, 5149000)
// the example's stations lie 550 m, 1254.0 m, 2822.3 m and 3575.3 m away: a
// radius of 1500 m selects the first two (8.3 and 7.0 degrees in the first
// record) for every one of the three weights.
TEST_F(MeteointerpolTest, RadiusOfTheSquaredWeighting) {
  const double d1 = 550.0;
  // The second station is 100 m and 1250 m away along the two axes: its squared distance 1572500
  // is below 1500 * 1500 = 2250000, so it is selected.
  const double d2 = std::sqrt(100.0 * 100.0 + 1250.0 * 1250.0);
  struct Case {
    double weight, stored_radius, w1, w2;
  } cases[] = {
      {2.0, 1500.0 * 1500.0, 1 / (d1 * d1), 1 / (d2 * d2)},
      {2.0005, 1500.0 * 1500.0, 1 / (d1 * d1), 1 / (d2 * d2)},
      {2.001, 1500.0, std::pow(d1, -2.001), std::pow(d2, -2.001)},
  };
  for (const Case& c : cases) {
    std::ostringstream weight;
    // 17 significant digits bring a double through text unchanged, which matters for 2.001, the
    // value exactly at the limit.
    weight.precision(17);
    weight << c.weight;
    // Start from the default text in each pass: after a replacement the strings searched for below
    // are gone, and replace would throw on the npos that find returns.
    text_.tail = SectionText().tail;
    text_.tail.replace(text_.tail.find("2                 idw weight"), 1, weight.str());
    // The blank after 1500 keeps the replacement as long as the five characters it overwrites.
    text_.tail.replace(text_.tail.find("10000             maximum distance"), 5, "1500 ");
    ASSERT_EQ(Build(), 0) << c.weight;
    meteointerpol& m = *interpolator_;
    EXPECT_EQ(m.section().max_distance, c.stored_radius) << c.weight;
    EXPECT_EQ(m.section().max_distance_as_read, 1500.0) << c.weight;
    // For weight 2 the shares are about 0.839 and 0.161, which gives about 8.09 degrees.
    const double expected = (8.3 * c.w1 + 7.0 * c.w2) / (c.w1 + c.w2);
    EXPECT_NEAR(m.InterpolatePoint(425050.0, 5149000.0, 0.0), expected, 1e-12) << c.weight;
    m.DeleteModule();
    interpolator_.reset();
  }
}

// Method 12 takes either one number or three; two are an error. Without an inversion the heights
// and the upper lapse rate stay at -9999. A fourth word switches keep_zero_values on only if it is
// "P-type". Methods 10 and 11 need five numbers, and a sixth one becomes the lapse rate. The zeros
// in the failing rows are placeholders that are not compared.
TEST_F(MeteointerpolTest, ParameterLinesOfMethods10To12) {
  struct Case {
    int method;
    std::string line;
    int code;
    double lapse_rate, inversion_height, upper_lapse_rate;
    int keep_zero;
  };
  const std::vector<Case> cases = {
      {12, "-0.006", 0, -0.006, -9999, -9999, 0},
      {12, "-0.006 1200 -0.002", 0, -0.006, 1200, -0.002, 0},
      {12, "-0.006 1200 -0.002 P-type", 0, -0.006, 1200, -0.002, 1},
      {12, "-0.006 1200 -0.002 comment", 0, -0.006, 1200, -0.002, 0},
      {12, "-0.006 1200", 49, 0, 0, 0, 0},
      {12, "", 49, 0, 0, 0, 0},
      {10, "400 1500 0.5 2 300", 0, -9999, 1500, -9999, 0},
      {11, "400 1500 0.5 2 300 -0.0065", 0, -0.0065, 1500, -9999, 0},
      {10, "400 1500 0.5 2", 49, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    text_.method = std::to_string(c.method);
    text_.parameters = c.line;
    ASSERT_EQ(Build(), c.code) << fx_.screen.str();
    if (c.code != 0) {
      EXPECT_TRUE(Shows(c.method == 12 ? "error reading the required parameter \"lapse rate\""
                                       : "error reading the required 5 or 6 regression"));
      continue;
    }
    const MeteoSection& s = interpolator_->section();
    EXPECT_EQ(s.lapse_rate, c.lapse_rate);
    // A single lapse rate fills both fields, and the inversion height is likewise stored twice,
    // for methods 10 and 11 from the second number, 1500.
    EXPECT_EQ(s.lapse_rate_above_inversion, c.lapse_rate);
    EXPECT_EQ(s.inversion_height, c.inversion_height);
    EXPECT_EQ(s.upper_inversion, c.inversion_height);
    EXPECT_EQ(s.upper_lapse_rate, c.upper_lapse_rate);
    EXPECT_EQ(s.keep_zero_values, c.keep_zero);
    if (c.method != 12) {
      EXPECT_EQ(s.lower_inversion, 400);
      EXPECT_EQ(s.overlap, 2);
      EXPECT_EQ(s.cluster_range, 300);
    }
    // Here the parameter line holds numbers, so nothing of it may end up as a file name.
    EXPECT_TRUE(s.regression_files.empty());
    interpolator_->DeleteModule();
  }
}

TEST_F(MeteointerpolTest, MethodsOutsideTheRange) {
  struct Case {
    std::string method;
    int files;
    std::string parameters;
    std::string scenarios;
    int code;
    std::string message;
  };
  const std::string gif = "8.9e-5 0.077 127 6e-6 0.098";
  const std::vector<Case> cases = {
      {"13", 1, "r.txt", "0\n", 53,
       "error! interpolation method has to range from 1..12 (here: "
       "13)\n"},
      {"0", 1, "r.txt", "0\n", 53, "(here: 0)"},
      // Method 13 reads the whole section before it stops.
      {"13", 1, "r.txt", "", 17, "error in control file, SzenUse in ; temperaturenot found!"},
      {"9", 1, "8.9e-5 0.077 127 6e-6", "0\n", 49,
       "error reading the required 5 GIF-Mapping parameters"},
      {"x", 1, "r.txt", "0\n", 17, "error in control file, 1 [idw], 2 [regress]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.message);
    text_.method = c.method;
    text_.files.assign(static_cast<std::size_t>(c.files), temperature_);
    text_.parameters = c.parameters;
    // An empty text puts "[next]" in the place of SzenUse. Method 13 then fails with 17 instead of
    // 53, which proves that the range is checked after the section has been read.
    text_.scenarios = c.scenarios;
    EXPECT_EQ(Build(), c.code);
    EXPECT_TRUE(Shows(c.message)) << fx_.screen.str();
    // A failed set-up leaves no grid of its own in the table.
    EXPECT_FALSE(fx_.grids[kResultIndex].in_use);
  }
}

TEST_F(MeteointerpolTest, StationFileLines) {
  struct Case {
    std::string line;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", 49, "error reading station data file name nr. 0 for interpolation of temperature"},
      {"   \t ", 49, "nr. 0 for interpolation"},
      {"FILE AdditionalColumns=x", 49, "\"AdditionalColumns=\" must be followed by a number"},
      {"FILE AdditionalColumns=-1", 49, "must be followed by a number"},
      // Four additional columns leave no station in the file.
      {"FILE comment AdditionalColumns=4", 55,
       "line 2: no station altitude after 4 labels and 4 additional columns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    // FILE stands for the example path, which is not a constant; the blank lines have no such mark
    // and pass unchanged.
    if (auto at = line.find("FILE"); at != std::string::npos) line.replace(at, 4, temperature_);
    text_.files = {line};
    EXPECT_EQ(Build(), c.code);
    EXPECT_TRUE(Shows(c.message)) << fx_.screen.str();
  }
}

// The first file supplies the gradients and the second the residuals, each with its own count of
// additional columns. Using the same file twice is enough to check the order and the text.
TEST_F(MeteointerpolTest, TwoStationFilesOfMethod6) {
  text_.method = "6";
  text_.files = {temperature_, temperature_ + " AdditionalColumns=0 residuals"};
  ASSERT_EQ(Build(), 0) << fx_.screen.str();
  EXPECT_EQ(interpolator_->input().station_file_count(), 2);
  EXPECT_EQ(interpolator_->MethodDescription(),
            "temperature interpolated with bilinear interpolation of gradients (" + temperature_ +
                ", add. col.: 0) and residuals (" + temperature_ +
                ", add. col.: 0), linearly combined, zones from zones.asc, control file " +
                fx_.settings.control_file);
}

TEST_F(MeteointerpolTest, RegressionFileOfMethod2) {
  const std::string regression = dir_.file("regression.txt");
  // After a header line each record starts with year, month, day and hour; the next number, 10 or
  // 11, is the one read back as a[1].
  test::WriteFile(regression,
                  "jr mo temperature regression\n"
                  "2020 5 1 0 10 -0.006 800 8 -0.004 1500 6 -0.005 -9999 0 0\n"
                  "2020 5 1 1 11 -0.006 800 8 -0.004 1500 6 -0.005 -9999 0 0\n");
  text_.method = "2";
  text_.files = {"stations.txt  not read by this method"};
  text_.parameters = regression + "   regression file";
  ASSERT_EQ(Build(), 0) << fx_.screen.str();
  meteointerpol& m = *interpolator_;
  EXPECT_EQ(m.input().station_file_count(), 0);
  EXPECT_TRUE(SameDate(m.data_date(), ModelDate{0, 1, 5, 2020}));
  // The first record is available straight after the build. The regression file is addressed as
  // number 1, whereas station files count from 0.
  EXPECT_EQ(m.input().regression_file(1).parameters().a[1], 10);
  m.ReadNext();
  EXPECT_TRUE(SameDate(m.data_date(), ModelDate{1, 1, 5, 2020}));
  EXPECT_EQ(m.input().regression_file(1).parameters().a[1], 11);
  // The file has two records, so this read meets its end, long before the end date of the run.
  m.ReadNext();
  EXPECT_TRUE(m.EndOfData());
  // One blank after "from", one before every file name.
  EXPECT_EQ(m.MethodDescription(),
            "temperature interpolated with regression from  " + regression +
                ", zones from zones.asc, control file: " + fx_.settings.control_file);
}

TEST_F(MeteointerpolTest, ScenarioTables) {
  struct Case {
    std::string scenarios;
    int code;
    std::string message;
    std::vector<double> row2;  // columns 1..14 of row 2
  };
  // The number of rows, then 14 values per row; text after the fourteenth is ignored.
  const std::string rows =
      "2\n"
      "1 2 10 20 30 40 50 60 70 80 90 100 110 120   first row\n"
      "3 4 -10 0 10 20 30 40 50 60 70 80 90 100\n";
  // The texts begin with SzenUse and SzenMeth. With method 3 a percentage p becomes 1 + p / 100,
  // so -10 gives 0.9 and 100 gives 2, while the first two columns stay as they are. The failing
  // cases are one item short: 13 values in the second row, and 11 file names instead of 12.
  const std::vector<Case> cases = {
      {"1\n1\n" + rows, 0, "", {3, 4, -10, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
      // SzenMeth 3: percentages become factors.
      {"1\n3\n" + rows, 0, "", {3, 4, 0.9, 1, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2}},
      {"1\n1\n2\n1 2 3 4 5 6 7 8 9 10 11 12 13 14\n1 2 3 4 5 6 7 8 9 10 11 12 13\n",
       48,
       "error! scenario-data row 2, column 14 in temperature: read error!",
       {}},
      {"1\n5\njan\nfeb\nmar\napr\nmay\njun\njul\naug\nsep\noct\nnov\n",
       17,
       "error in control file: scenario grid for month 12 in temperature not found!\nThere have "
       "to be exactly 12 filenames",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenarios);
    text_.scenarios = c.scenarios;
    // The section ends the control file: nothing follows the scenario rows.
    text_.next = "";
    EXPECT_EQ(Build(), c.code);
    if (c.code != 0) {
      EXPECT_TRUE(Shows(c.message)) << fx_.screen.str();
      continue;
    }
    const MeteoSection& s = interpolator_->section();
    ASSERT_EQ(s.scenario_table.size(), 2u);
    // Rows of the table count from 0 but columns from 1, so index 1 is the second row, and row2 is
    // shifted by one.
    for (std::size_t column = 1; column <= 14; ++column)
      EXPECT_NEAR(s.scenario_table[1][column], c.row2[column - 1], 1e-12) << column;
    interpolator_->DeleteModule();
  }
}

TEST_F(MeteointerpolTest, SetUpFailures) {
  // No section of that name.
  EXPECT_EQ(Build("humidity"), 17);
  EXPECT_TRUE(Shows("error in control file, [humidity]; (EOF)not found!"));
  // Keep this last: with the grid released, the otherwise valid default section can no longer be
  // built.
  registrar_.ReleaseGrid(3);
  EXPECT_EQ(Build(), 74);
  EXPECT_TRUE(Shows("Torva-Vex no longer works without a RelCellArea-Grid."));
}

}  // namespace
}  // namespace torva

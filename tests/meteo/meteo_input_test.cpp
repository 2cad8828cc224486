/*
 * Checks how MeteoInput steps through dated input: station files, regression files and grid lists.
 * Small text files go to a temporary directory, a reader is opened for a period, and ReadNext
 * moves it on until EndOfData. Open already stands on the record of the start date, whereas Rewind
 * needs one ReadNext to get back there. A stop is caught by FatalCode as its error number, and its
 * message is looked up in the text collected in Fixture::screen.
 */
#include "meteo/meteo_input.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "meteo_input_fixture.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::Date;
using test::FatalCode;
using test::TempDir;
using test::WriteFile;

// A station file of two stations at the given altitudes with one record per
// hour of 1.1.2021; `hours` lists the hours of the records.
std::string Stations(const std::string& altitudes, const std::vector<int>& hours) {
  std::string text = "t\nalt a b c " + altitudes + "\nx a b c 1 2\ny a b c 3 4\nfree\n";
  // Station 1 has the hour as its value and station 2 has 0, so value(1) tells which record was
  // read.
  for (int h : hours) text += "2021 1 1 " + std::to_string(h) + " " + std::to_string(h) + " 0\n";
  return text;
}

// One heading line, then records of a date and eleven numbers. Only the last number changes,
// repeating the hour, so that the records differ.
std::string Regression(const std::vector<int>& hours) {
  std::string text = "jr mo\n";
  for (int h : hours)
    text += "2021 1 1 " + std::to_string(h) + " 1 2 3 4 5 6 7 8 9 10 " + std::to_string(h) + "\n";
  return text;
}

// Files, screen text and diagnostics of one test. `screen` has to stay ahead of `diag`, which is
// built from it, as members are made in the order of declaration.
struct Fixture {
  TempDir dir;
  std::ostringstream screen;
  DiagStream diag{screen};
  std::string Write(const std::string& name, const std::string& text) {
    WriteFile(dir.file(name), text);
    return dir.file(name);
  }
};

TEST(MeteoInput, ExampleTemperatureStepsThroughThePeriodAndRewinds) {
  Fixture f;
  MeteoInput in(f.diag, "temperature", InterpolationMethod::kIdw, 9000, Date(2020, 5, 1, 0),
                Date(2020, 5, 2, 23));
  EXPECT_EQ(in.GetDataDate().year, -9001);  // no record yet
  in.Open({{test::ExampleFile("temperature.txt"), 0}}, {});
  EXPECT_TRUE(SameDate(in.GetDataDate(), Date(2020, 5, 1, 0)));
  // Open has read the first record, so the count starts at 1. Two days give 48: 47 calls find a
  // record and the 48th passes the end.
  int records = 1;
  for (in.ReadNext(); !in.EndOfData(); in.ReadNext()) ++records;
  EXPECT_EQ(records, 48);
  EXPECT_TRUE(SameDate(in.GetDataDate(), Date(2020, 5, 2, 23)));

  in.Rewind();
  EXPECT_FALSE(in.EndOfData());
  // The first ReadNext after Rewind gives the start record, not the one after it.
  in.ReadNext();
  EXPECT_TRUE(SameDate(in.GetDataDate(), Date(2020, 5, 1, 0)));
  EXPECT_EQ(in.station_file(0).value(1), 8.3);
  in.ReadNext();
  EXPECT_EQ(in.station_file(0).value(4), -0.7);  // line 7 of the file

  // The period now ends at the current record.
  in.SetWriteDateToCurrent();
  // The period now closes at 1 h, so this step meets its end and the date stays at that record.
  in.ReadNext();
  EXPECT_TRUE(in.EndOfData());
  EXPECT_TRUE(SameDate(in.GetDataDate(), Date(2020, 5, 1, 1)));
}

TEST(MeteoInput, ModelDateMustEqualTheDataDate) {
  Fixture f;
  MeteoInput in(f.diag, "wind", InterpolationMethod::kThiessen, 9999, Date(2020, 5, 3, 4),
                Date(2020, 5, 4, 0));
  in.Open({{test::ExampleFile("wind_speed.txt"), 0}}, {});
  in.CheckDataDate(Date(2020, 5, 3, 4));
  EXPECT_EQ(FatalCode([&] { in.CheckDataDate(Date(2020, 5, 3, 5)); }), 52);
  const std::string rule(77, '-');
  EXPECT_NE(f.screen.str().find(rule +
                                "\nerror in date columns of wind\n\nfirst Meteo data set "
                                "(this is the set from which data is get:\n3.5.2020 5. "
                                "h\n\nbut in wind:\n3.5.2020 4. h\n\n" +
                                rule + "\n"),
            std::string::npos)
      << f.screen.str();
}

// Each case opens a good first file with a second one that disagrees. `at_open` tells where the
// stop comes: station count and altitude are compared in Open, while the dates here first differ
// on the next record. FIRST and SECOND stand for the paths, known only at run time.
TEST(MeteoInput, TwoStationFilesMustAgree) {
  struct Case {
    const char* name;
    std::string second;
    bool at_open;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"station count",
       "t\nalt a b c 1 2 3\nx a b c 1 2 3\ny a b c 3 4 5\nfree\n"
       "2021 1 1 0 1 1 1\n",
       true,
       "\n------- Error 73 in Interpolation input data ---------\nmeteorological station files "
       "SECOND \nand FIRST contain a different number of stations \n(3 and 2, resp.)\nthese "
       "data has to be identical in both files for interpolation method 6\n------- Program "
       "terminated due to input data error ---------\n\n"},
      {"altitude", Stations("100 250.5", {0, 1, 2}), true,
       "Altitude and/or coordinates of station 2 are different in\nmeteorological station "
       "files SECOND\nH: 250.5,\tX: 2\tY: 4\nand\nFIRST\nH: 200,\tX: 2\tY: 4\nThese data has "
       "to be identical in both files for interpolation method 6\n"},
      {"dates", Stations("100 200", {0, 2, 3}), false,
       "error reading date from stationfiles:\nfile FIRST: YYYY=2021, MM=1, DD=1, HH=1\nfile "
       "SECOND: YYYY=2021, MM=1, DD=1, HH=2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::string first = f.Write("first.txt", Stations("100 200", {0, 1, 2}));
    const std::string second = f.Write("second.txt", c.second);
    MeteoInput in(f.diag, "t", InterpolationMethod::kSplineGradients, 9999, Date(2021, 1, 1, 0),
                  Date(2021, 1, 1, 2));
    const int open_code = FatalCode([&] { in.Open({{first, 0}, {second, 0}}, {}); });
    // Both files start at 0 h, so the case of the dates opens without a stop, for which FatalCode
    // gives -1. The next step meets 1 h in the first file and 2 h in the second.
    EXPECT_EQ(open_code, c.at_open ? 73 : -1);
    if (!c.at_open) {
      EXPECT_EQ(FatalCode([&] { in.ReadNext(); }), 73);
    }
    std::string message = c.message;
    // Each search begins at the start of the text again, so a path must not contain the word it
    // replaces, or the loop would not end.
    for (auto [key, value] : {std::pair{"FIRST", first}, std::pair{"SECOND", second}})
      for (auto at = message.find(key); at != std::string::npos; at = message.find(key))
        message.replace(at, std::string(key).size(), value);
    EXPECT_NE(f.screen.str().find(message), std::string::npos) << f.screen.str();
  }
}

TEST(MeteoInput, TwoStationFilesStepTogether) {
  Fixture f;
  const std::string first = f.Write("first.txt", Stations("100 200", {0, 1, 2}));
  const std::string second = f.Write("second.txt", Stations("100 200", {0, 1, 2, 3}));
  MeteoInput in(f.diag, "t", InterpolationMethod::kBilinearGradients, 9999, Date(2021, 1, 1, 1),
                Date(2021, 1, 1, 5));
  in.Open({{first, 0}, {second, 0}}, {});
  ASSERT_EQ(in.station_file_count(), 2);
  in.ReadNext();
  EXPECT_EQ(in.GetDataDate().hour, 2);
  EXPECT_EQ(in.station_file(1).value(1), 2);
  in.ReadNext();  // the first file ends: no date check
  // The period runs to 5 h and the second file still has 3 h, yet the shorter file ends the data.
  EXPECT_TRUE(in.EndOfData());
}

TEST(MeteoInput, RegressionDatesMustAgreeWithTheStations) {
  // Method 3: the station file decides the date, the regression must follow.
  Fixture f;
  const std::string stations = f.Write("s.txt", Stations("100 200", {0, 1, 2, 3}));
  // The regression file has no 2 h. The first step reads 1 h from both files; the second reads 2 h
  // from the stations but 3 h here, and stops.
  const std::string regression = f.Write("r.txt", Regression({0, 1, 3}));
  MeteoInput in(f.diag, "rain", InterpolationMethod::kIdwRegression, 9999, Date(2021, 1, 1, 0),
                Date(2021, 1, 1, 3));
  in.Open({{stations, 0}}, {regression});
  ASSERT_EQ(in.region_count(), 1);
  in.ReadNext();
  EXPECT_EQ(in.GetDataDate().hour, 1);
  EXPECT_EQ(in.regression_file(1).parameters().cy, 1);
  EXPECT_EQ(FatalCode([&] { in.ReadNext(); }), 52);
  const std::string rule(77, '-');
  EXPECT_NE(f.screen.str().find(rule +
                                "\nerror in date column of rain for IDW*Regress \n\nDate "
                                "from station/regress file " +
                                stations + ":\n1.1.2021 2 h\n\nbut date from regres file " +
                                regression + ":\n1.1.2021 3 h\n\n" + rule + "\n"),
            std::string::npos)
      << f.screen.str();
}

TEST(MeteoInput, RegressionAloneEndsAtTheEndOfThePeriod) {
  Fixture f;
  const std::string regression = f.Write("r.txt", Regression({0, 1, 2, 3}));
  MeteoInput in(f.diag, "t", InterpolationMethod::kRegression, 9999, Date(2021, 1, 1, 1),
                Date(2021, 1, 1, 2));
  // With regression alone the station entry is passed over: unused.txt is never written, and the
  // count of station files stays 0.
  in.Open({{"unused.txt", 0}}, {regression});
  EXPECT_EQ(in.station_file_count(), 0);
  EXPECT_TRUE(SameDate(in.GetDataDate(), Date(2021, 1, 1, 1)));
  in.ReadNext();
  EXPECT_EQ(in.GetDataDate().hour, 2);
  in.ReadNext();
  EXPECT_TRUE(in.EndOfData());
  in.Rewind();
  in.ReadNext();
  EXPECT_TRUE(SameDate(in.GetDataDate(), Date(2021, 1, 1, 1)));
  EXPECT_EQ(in.regression_file(1).parameters().cy, 1);
}

TEST(MeteoInput, GridListGivesTheDataDate) {
  Fixture f;
  const std::string list =
      f.Write("l.txt",
              "t\nc a b c 100\nx a b c 50\ny a b c 60\nfree\n2021 1 1 0 a.asc\n2021 1 1 1 b.asc\n");
  MeteoInput in(f.diag, "t", InterpolationMethod::kReadGrid, 9999, Date(2021, 1, 1, 0),
                Date(2021, 1, 1, 6));
  in.Open({{list, 0}}, {});
  ASSERT_NE(in.grid_list(), nullptr);
  EXPECT_EQ(in.grid_list()->image_cellsize(), 100);
  in.ReadNext();
  EXPECT_EQ(in.GetDataDate().hour, 1);
  EXPECT_EQ(in.grid_list()->grid_name(), "b.asc");
  // The list ends at 1 h, well before the period does at 6 h, and that ends the data too.
  in.ReadNext();
  EXPECT_TRUE(in.EndOfData());
  in.Rewind();
  in.ReadNext();
  EXPECT_EQ(in.GetDataDate().hour, 0);
  EXPECT_EQ(in.grid_list()->grid_name(), "a.asc");
}

}  // namespace
}  // namespace torva

/*
 * Checks the basic services of a model object without any grid files: running statistics, date
 * keys, path joining, error exits, values taken from the settings and the log. Most tests build a
 * fixture, create a named object from its settings and compare return values or the text collected
 * in the fixture's screen stream. Settings are changed before the object is constructed, because
 * the tests look at what construction took from them. Fatal errors are caught through FatalCode,
 * which hands back the exit code so that the test can go on.
 */
#include "app/base/model_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "model_fixture.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::FatalCode;
using test::ModelFixture;
using test::NamedModelObject;

// The expected values stand in the order count, minimum, maximum, sum, mean, standard deviation,
// with -9999 where a figure cannot be given. The count is the sum of weights: 0.9 + 0.8 = 1.7 in
// the first case. A count of 2 still has no standard deviation, a count of 3 has one.
struct StatCase {
  const char* what;
  double threshold;
  std::vector<std::pair<double, double>> values;  // value, weight
  StatisticsSummary expected;
};

TEST(ModelObject, RunningStatistics) {
  const StatCase cases[] = {
      {"weights", 0.0, {{5, 0.9}, {3, 0.8}}, {1.7, 3, 5, 6.9, 6.9 / 1.7, -9999}},
      {"two values", -9999, {{1, 1}, {2, 1}}, {2, 1, 2, 3, 1.5, -9999}},
      {"equal values", -9999, {{2, 1}, {2, 1}, {2, 1}}, {3, 2, 2, 6, 2, 0}},
      // variance ((1 + 4 + 9) - 36 / 3) / 2 = 1
      {"spread", -9999, {{1, 1}, {2, 1}, {3, 1}}, {3, 1, 3, 6, 2, 1}},
      // variance ((4 + 36 + 16) * 2 - 24^2 / 6) / 5 = 3.2
      {"weight two", -9999, {{2, 2}, {6, 2}, {4, 2}}, {6, 2, 6, 24, 4, std::sqrt(3.2)}},
      {"nodata left out",
       -9999,
       {{-9999, 1}, {-9998, 1}, {-9997.5, 1}, {4, 1}},
       {2, -9997.5, 4, -9993.5, -4996.75, -9999}},
      // only values above threshold + 1 count
      {"threshold", 10, {{11, 1}, {11.5, 1}, {20, 1}}, {2, 11.5, 20, 31.5, 15.75, -9999}},
      {"none", 0, {}, {0, 0, 0, 0, -9999, -9999}},
      {"maximum after minimum", 0, {{5, 1}, {3, 1}, {7, 1}}, {3, 3, 7, 15, 5, 2}},
  };
  ModelFixture fx;
  NamedModelObject obj(fx.settings, "stats");
  for (const StatCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The 100 must vanish with the reset; otherwise it would show as the maximum of every case.
    obj.AddToStatistics(100.0, 1.0);  // left over from before the reset
    obj.ResetStatistics(c.threshold);
    for (const auto& [v, w] : c.values) obj.AddToStatistics(v, w);
    const StatisticsSummary s = obj.GetStatistics();
    EXPECT_DOUBLE_EQ(s.count, c.expected.count);
    EXPECT_DOUBLE_EQ(s.minimum, c.expected.minimum);
    EXPECT_DOUBLE_EQ(s.maximum, c.expected.maximum);
    EXPECT_DOUBLE_EQ(s.sum, c.expected.sum);
    EXPECT_DOUBLE_EQ(s.mean, c.expected.mean);
    EXPECT_NEAR(s.stddev, c.expected.stddev, 1e-12);
  }
}

TEST(ModelObject, TimeKeyGrowsWithTheDateAlsoAcrossHour24) {
  EXPECT_EQ(TimeKey({.hour = 0, .day = 1, .month = 1, .year = 2001}), 2001L * 93000 + 7750 + 250);
  // Each row holds two dates as year, month, day, hour. Hour 24 stays below hour 0 of the next day
  // because a day spans 250 key units: the first pair ends in 774 and 1000, a gap of 226. Keys
  // therefore order dates but do not measure hours.
  const int earlier_later[][8] = {
      {2000, 12, 31, 24, 2001, 1, 1, 0},
      {2000, 1, 31, 24, 2000, 2, 1, 0},
      {1999, 2, 28, 23, 1999, 2, 28, 24},
      {2004, 6, 30, 24, 2004, 7, 1, 1},
  };
  for (const auto& d : earlier_later)
    EXPECT_LT(TimeKey({.hour = d[3], .day = d[2], .month = d[1], .year = d[0]}),
              TimeKey({.hour = d[7], .day = d[6], .month = d[5], .year = d[4]}))
        << d[0] << d[1];

  ModelFixture fx;
  // The write date starts as the end date of the settings, until SetWriteDate replaces both the
  // date and its key.
  fx.settings.end = ModelDate{24, 31, 12, 2000};
  NamedModelObject obj(fx.settings, "dates");
  EXPECT_EQ(obj.write_key(), 186100774L);  // 2000 * 93000 + 12 * 7750 + 31 * 250 + 24
  obj.SetWriteDate({.hour = 0, .day = 1, .month = 1, .year = 2001});
  EXPECT_EQ(obj.write_key(), 186101000L);
  EXPECT_EQ(obj.write_date().year, 2001);
  EXPECT_EQ(obj.write_date().hour, 0);
}

// The directory is put in front as it is, without a separator, so it must bring its own slash.
// Names that begin with / or ~ are left alone, and an empty name gives the bare directory.
TEST(ModelObject, PrependDirectory) {
  const char* cases[][3] = {
      {"out/", "grids/a.asc", "out/grids/a.asc"},
      {"out/", "/tmp/a.asc", "/tmp/a.asc"},
      {"out/", "~/a.asc", "~/a.asc"},
      {"out", "a.asc", "outa.asc"},
      {"", "grids/a.asc", "grids/a.asc"},
      {"/data/in/", "", "/data/in/"},
  };
  ModelFixture fx;
  NamedModelObject obj(fx.settings, "paths");
  for (const auto& c : cases) EXPECT_EQ(obj.PrependDirectory(c[0], c[1]), c[2]) << c[1];
}

TEST(ModelObject, PrependDirectoryRefusesPathsOverTheLimit) {
  ModelFixture fx;
  NamedModelObject obj(fx.settings, "snow_model");
  const std::string dir(2000, 'd');
  // The limit is inclusive: 2000 + 400 = 2400 characters pass, one more is fatal. The message
  // quotes only the first 80 characters of the path.
  EXPECT_EQ(obj.PrependDirectory(dir, std::string(400, 'f')).size(), 2400u);
  EXPECT_EQ(FatalCode([&] { obj.PrependDirectory(dir, std::string(401, 'f')); }), kCodeControlFile);
  EXPECT_EQ(fx.screen.str(),
            "error in control file, path in snow_model is longer than 2400 characters: " +
                std::string(80, 'd') + "...\n");
}

TEST(ModelObject, InterpolateLinear) {
  // Each case is x1, y1, x2, y2, x and the result. Points outside the interval are extrapolated,
  // the two nodes may come in descending order, and equal x values give y1 instead of a division
  // by zero.
  const double cases[][6] = {
      {0, 10, 10, 20, 15, 25}, {0, 10, 10, 20, 5, 15}, {0, 10, 10, 20, -10, 0},
      {2, 1, 2, 9, 7, 1},      {4, 8, 2, 4, 3, 6},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(modelobject::InterpolateLinear(c[0], c[1], c[2], c[3], c[4]), c[5]) << c[4];
}

TEST(ModelObject, ErrorEntriesAndCodes) {
  ModelFixture fx;
  NamedModelObject obj(fx.settings, "grids");
  // Each kind of error has its own exit code. The numbers passed to WriteError and ReadError
  // appear only in the message and do not affect that code.
  EXPECT_EQ(FatalCode([&] { obj.ControlFileError("Method", "snow_model"); }), 17);
  EXPECT_EQ(FatalCode([&] { obj.WriteError("out/a.bin", 3); }), 18);
  EXPECT_EQ(FatalCode([&] { obj.ReadError("in/b.asc", -2); }), 19);
  EXPECT_EQ(fx.screen.str(),
            "error in control file, Method; snow_modelnot found!\n"
            "write error out/a.bin ! (3)\n"
            "read error in/b.asc ! (-2)\n");
}

TEST(ModelObject, ConstructionTakesTheSettings) {
  ModelFixture fx;
  // Given in minutes but returned in hours: 30 / 60 = 0.5.
  fx.settings.min_to_int_end = 30;
  fx.settings.report_interval = 24;
  NamedModelObject obj(fx.settings, "base");
  EXPECT_DOUBLE_EQ(obj.GetMinToIntEndHours(), 0.5);
  EXPECT_EQ(obj.GetReportInterval(), 24);
  obj.SetReportInterval(6);
  EXPECT_EQ(obj.GetReportInterval(), 6);
  const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Months count from 1, and February has 28 days.
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(obj.MonthLength(m), days[m - 1]) << m;
  EXPECT_EQ(obj.image_conversion().f1, 8.916787e-05);
  EXPECT_EQ(obj.image_conversion().x2, 0.0767528404);
  EXPECT_EQ(obj.image_conversion().threshold, 127);
  EXPECT_EQ(obj.rank(), 0);
  EXPECT_EQ(obj.size(), 1);
  EXPECT_EQ(obj.state(), 0);
  obj.SetInitialized(1);
  EXPECT_EQ(obj.state(), 1);
  obj.DeleteModule();
  EXPECT_EQ(fx.screen.str(), "deleting module base\n");
}

// Runs in a temporary working directory, where the log file goes.
TEST(ModelObject, WriteLogAppendsTimeStampedLines) {
  test::TempDir dir;
  {
    // The inner block ends the object's life before the log is read, so the check sees the file as
    // the object left it.
    const test::InDirectory here(dir.path());
    ModelFixture fx;
    NamedModelObject obj(fx.settings, "log");
    obj.WriteLog("first run");
    obj.WriteLog("second");
  }
  const std::string log = test::ReadFile(dir.file("modell_0.log"));
  // The time stamp takes a line of its own and the message follows on the next one after a colon.
  // A one-digit day may be padded with a blank. As regex_match has to cover the whole file,
  // exactly two entries are accepted.
  const std::string stamp = R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] \d{2}:\d{2}:\d{2} \d{4}\n)";
  EXPECT_TRUE(std::regex_match(log, std::regex(stamp + ": first run\n" + stamp + ": second\n")))
      << log;
}

}  // namespace
}  // namespace torva

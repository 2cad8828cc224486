// The radiation correction of the example basin, hour by hour on 1 May:
// every grid written at every step (the shadow at every sub-interval), and
// the corrected temperature against the interpolated one by the rule of the
// correction (no sunshine grid: F = 0.5, G = 2 K).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

constexpr double kNodata = -9999.0;

std::vector<double> Cells(const std::string& path) {
  std::vector<double> cells = ReadAsciiGrid(path);
  EXPECT_EQ(cells.size(), 40u * 50u) << path;
  return cells;
}

std::string Hourly(const std::string& stem, int hour) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "_20200501.%03d", hour);
  return "output/" + stem + suffix;
}

// The example's section with every grid written at every call (write code 2).
std::string HourlyControl() {
  std::string text = ValleyControl(1);
  const std::size_t from = text.find("[radiation_correction]");
  const std::size_t to = text.find("4   sub-intervals per step\n");
  EXPECT_NE(to, std::string::npos);
  text.replace(from, to - from,
               "[radiation_correction]\n1\n60\n2\ncorr_temperature_grid\n2\n2.0\n"
               "radiation_factor_grid\n2\nshadow_grid\n2\n1\n");
  return With(text, "temperature_grid   result grid, also its file name\n83",
              "temperature_grid   result grid, also its file name\n2");
}

TEST(RadiationCorrectionRun, FactorShadowAndCorrectedTemperatureHourByHour) {
  TempDir dir;
  PrepareValleyRun(dir.path(), HourlyControl(), "valley.ctl");
  const RunResult run =
      RunCommand("OMP_NUM_THREADS=2 timeout 600 " + Vzo("valley.ctl"), dir.path().string());
  ASSERT_EQ(run.status, 0) << run.output;
  int day_hours = 0;
  int shaded = 0;
  for (int hour = 0; hour <= 23; ++hour) {
    SCOPED_TRACE(hour);
    const std::vector<double> t = Cells(dir.file(Hourly("temperature_grid", hour)));
    const std::vector<double> r = Cells(dir.file(Hourly("radiation_factor_grid", hour)));
    const std::vector<double> corrected = Cells(dir.file(Hourly("corr_temperature_grid", hour)));
    bool day = false;
    for (double x : r) day = day || (x != kNodata && x > 0.0);
    day_hours += day;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] == kNodata) {
        EXPECT_EQ(r[i], kNodata);
        EXPECT_EQ(corrected[i], kNodata);
        continue;
      }
      double expected = t[i];
      if (r[i] > 0.2)
        expected += 2.0 * 0.5 * std::log(r[i]);
      else if (day)
        expected -= 1.6094 * 2.0 * 0.5;
      // The grids hold six significant digits.
      EXPECT_NEAR(corrected[i], expected, 2e-4 * (1.0 + std::fabs(expected))) << "cell " << i;
      EXPECT_GE(r[i], 0.0);
      EXPECT_LE(r[i], 5.0);
    }
    // Four sub-intervals: the shadow of each, the later ones numbered.
    for (const char* suffix : {"", "_001", "_002", "_003"}) {
      const std::vector<double> s = Cells(dir.file(Hourly("shadow_grid", hour) + suffix));
      for (std::size_t i = 0; i < s.size(); ++i) {
        if (t[i] == kNodata) continue;
        EXPECT_TRUE(s[i] == 0.0 || s[i] == 1.0) << s[i];
        if (!day) {
          EXPECT_EQ(s[i], 0.0);
        }
        shaded += s[i] == 1.0;
      }
    }
  }
  // Sunrise near 5 h, sunset near 20 h local time; the low sun shades parts
  // of the valley.
  EXPECT_GE(day_hours, 14);
  EXPECT_LE(day_hours, 16);
  EXPECT_GT(shaded, 0);
}

}  // namespace
}  // namespace torva::test

namespace torva::test {
namespace {

// The hourly grids and the shadow of every sub-interval are the same on 1, 2
// and 3 processes: the shadow is traced on process 0 and handed out.
TEST(RadiationCorrectionRun, ProcessCountsWriteIdenticalGrids) {
  std::map<int, std::unique_ptr<TempDir>> dirs;
  for (int np : {1, 2, 3}) {
    dirs[np] = std::make_unique<TempDir>();
    PrepareValleyRun(dirs[np]->path(), HourlyControl(), "valley.ctl");
    const RunResult r = RunCommand("OMP_NUM_THREADS=1 timeout 600 " + MpiVzo(np, "valley.ctl"),
                                   dirs[np]->path().string());
    ASSERT_EQ(r.status, 0) << r.output;
  }
  int compared = 0;
  for (const auto& e : std::filesystem::directory_iterator(dirs[1]->path() / "output")) {
    const std::string name = e.path().filename().string();
    if (name.find("radiation_factor") != 0 && name.find("shadow") != 0 &&
        name.find("corr_temperature") != 0)
      continue;
    ++compared;
    const std::string one = ReadFile(e.path().string());
    for (int np : {2, 3}) EXPECT_EQ(ReadFile(dirs[np]->file("output/" + name)), one) << name << np;
  }
  // 24 hours: factor and corrected temperature once, the shadow four times;
  // at the end each grid under its own name too.
  EXPECT_EQ(compared, 24 * 6 + 3);
}

}  // namespace
}  // namespace torva::test

// The set-up of the TOPMODEL-type soil model on the example basin: lambda of
// every subbasin is the mean topographic index of its cells as GDAL computes
// it from examples/valley/topographic_index.asc, and the initial runoff
// follows from it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/base/statistics_list.h"
#include "control/defaultini_run.h"
#include "support/fatal_code.h"
#include "support/test_files.h"
#include "support/test_support.h"
#include "topmodel/bodenmod.h"

namespace torva {
namespace {

namespace fs = std::filesystem;

using test::AsciiGridFile;
using test::LoadAsciiGrid;

// STATISTICS_MEAN of `gdalinfo -stats` for the cells of zone `code`.
double GdalZoneMean(const fs::path& dir, const AsciiGridFile& index, const AsciiGridFile& zones,
                    int code) {
  const std::string name = "zone" + std::to_string(code) + ".asc";
  AsciiGridFile zone = index;
  for (std::size_t k = 0; k < zone.v.size(); ++k)
    if (zones.v[k] != code) zone.v[k] = -9999.0;
  test::WriteAsciiGrid((dir / name).string(), zone);
  const test::RunResult r = test::RunCommand("gdalinfo -stats " + name, dir.string());
  std::smatch m;
  EXPECT_TRUE(std::regex_search(r.output, m, std::regex("STATISTICS_MEAN=([-0-9.eE+]+)")))
      << r.output;
  return m.empty() ? NAN : std::stod(m[1].str());
}

TEST(SoilModelValley, LambdaIsTheMeanTopographicIndexOfEachSubbasin) {
  if (!fs::exists(test::ExampleFile("valley_vcz.ctl"))) GTEST_SKIP() << "no valley_vcz.ctl";
  test::TempDir dir;
  for (const auto& e : fs::directory_iterator(test::SourceDir() + "/examples/valley"))
    fs::copy_file(e.path(), dir.path() / e.path().filename());
  fs::create_directories(dir.path() / "output");

  test::ModelFixture fx;
  test::TestSetUp setup(fx, dir.file("valley_vcz.ctl"), ProgramVariant::kTopmodel);
  StatisticsList statistics;
  std::unique_ptr<bodenmodellklasse> model;
  int code = -1;
  {
    const test::InDirectory here(dir.path());
    code = test::FatalCode([&] {
      setup.RunAll();
      model = std::make_unique<bodenmodellklasse>(setup.GetSettings(), statistics);
    });
  }
  ASSERT_EQ(code, -1) << fx.screen.str();

  const AsciiGridFile index = LoadAsciiGrid(test::ExampleFile("topographic_index.asc"));
  const AsciiGridFile zones = LoadAsciiGrid(test::ExampleFile("zones.asc"));
  ASSERT_EQ(index.v.size(), 2000u);
  ASSERT_EQ(model->subbasins(), 3);
  for (int j = 1; j <= 3; ++j) {
    SCOPED_TRACE(j);
    // GDAL reads the grid as 32-bit floats.
    EXPECT_NEAR(model->lambda()[j], GdalZoneMean(dir.path(), index, zones, j), 1e-5);
    // Tkorr 2e-8 in hourly steps: T0 = 6e7 * 60 * 2e-8 = 72 mm.
    EXPECT_NEAR(model->q0()[j], 72.0 * std::exp(-model->lambda()[j]), 1e-12);
    const double m = j == 3 ? 20.0 : 25.0;
    EXPECT_NEAR(model->qb()[j], model->q0()[j] * std::exp(-model->sd_mean()[j] / m), 1e-15);
  }
  // Every zone cell took its travel time zone: at most 3600 s is zone 1.
  const AsciiGridFile times = LoadAsciiGrid(test::ExampleFile("flow_times_seconds.asc"));
  std::vector<int> maxzeit(4, 0);
  for (std::size_t k = 0; k < times.v.size(); ++k) {
    if (zones.v[k] == -9999.0) continue;
    const int zone = times.v[k] <= 3600.0 ? 1 : int(std::ceil(times.v[k] / 3600.0));
    maxzeit[std::size_t(zones.v[k])] = std::max(maxzeit[std::size_t(zones.v[k])], zone);
  }
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(model->travel_times()[j].maxzeit, maxzeit[j]) << j;
}

}  // namespace
}  // namespace torva

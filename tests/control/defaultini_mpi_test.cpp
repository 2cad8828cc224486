// The staged set-up on several processes: process 0 alone writes the
// preprocessed copy, every process reads the general settings from it after
// the barrier, and the domain header read by process 0 reaches every process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/base/model_fixture.h"
#include "control/defaultini.h"
#include "control/defaultini_fake.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "support/shared_dir.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::FatalCode;
using test::ModelFixture;
using test::RecordingSetUp;
using test::SharedDir;
using test::WriteFile;

const std::string kControl =
    "$set $DIR = out/\n"
    "[output_interval]\n12\n1\n1\n15\nDefaultOutputDirectory = $DIR\n\n"
    "[output_list]\n2\n4\n9\n"
    "[coordinates]\n46.5\n7.5\n15\n1\n"
    "[meteo_data_count]\n1\n[meteo_names]\ntemperature\n"
    "[model_time]\n0\n1\n1\n2004\n24\n31\n12\n2004\n"
    "[radiation_correction]\n0\n";

TEST(DefaultSetUpMpi, EveryProcessReadsThePreprocessedCopy) {
  SharedDir dir;
  const std::string file = dir.file("run.ini");
  if (par::Rank() == 0) WriteFile(file, kControl);
  ModelFixture fx;
  RecordingSetUp setup(fx, file, ProgramVariant::kRichards);
  setup.header.ncols = 7;
  setup.header.nrows = 5;
  setup.header.xllcorner = 1000.0;
  setup.header.yllcorner = 2000.0;
  setup.header.cellsize = 250.0;
  setup.header.nodata = -1.0;
  if (par::Rank() != 0) setup.header = GridGeometry{};
  ASSERT_EQ(FatalCode([&] { setup.RunAll(); }), -1) << fx.screen.str();

  const ModelSettings m = setup.GetSettings();
  EXPECT_EQ(m.control_file, file + ".intern");
  EXPECT_EQ(m.report_interval, 12);
  EXPECT_EQ(m.station_warnings, 1);
  EXPECT_EQ(m.discharge_unit, 1);
  EXPECT_EQ(m.min_to_int_end, 15.0);
  EXPECT_EQ(m.output_directory, "out/");
  EXPECT_EQ(m.output_list, (std::vector<int>{4, 9}));
  EXPECT_EQ(m.meteo_names, std::vector<std::string>{"temperature"});
  EXPECT_EQ(m.end.day, 31);
  EXPECT_EQ(setup.MonthLength(2), 29);
  EXPECT_EQ(m.geometry.ncols, 7);
  EXPECT_EQ(m.geometry.nrows, 5);
  EXPECT_EQ(m.geometry.xllcorner, 1000.0);
  EXPECT_EQ(m.geometry.yllcorner, 2000.0);
  EXPECT_EQ(m.geometry.cellsize, 250.0);
  EXPECT_EQ(m.geometry.nodata, -1.0);

  // Only process 0 reads the header and the base grids and writes the
  // owner grid; every process distributes.
  const auto has = [&](const std::string& call) {
    return std::find(setup.calls.begin(), setup.calls.end(), call) != setup.calls.end();
  };
  EXPECT_EQ(has("ReadDomainHeader"), par::Rank() == 0);
  EXPECT_EQ(has("ReadBaseGrids"), par::Rank() == 0);
  EXPECT_EQ(has("WriteRegionGrid"), par::Rank() == 0);
  EXPECT_TRUE(has("DistributeBaseGrids"));
  EXPECT_TRUE(has("BalanceMpiLoad"));
}

}  // namespace
}  // namespace torva

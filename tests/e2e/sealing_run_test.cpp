// torvavzo on the example basin from 1 to 7 May 2020 three times, side by
// side: as valley.ctl (groundwater, surface routing and the soil-surface
// sealing on), without the groundwater model, and without the sealing. From
// 6 May on the groundwater wets the surface where the snow melts, and the
// surface routing leaves water on the surface, which the sealing adds to the
// water that reaches the ground. The snow model's tables and grids show what
// leaves the snow cover, the same in all three runs; the water the sealing
// adds is in its own table.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

struct SealingValleyRun {
  std::unique_ptr<TempDir> dir;
  RunResult result;
  std::string File(const std::string& name) const {
    return ReadFile((dir->path() / "output" / name).string());
  }
};

SealingValleyRun RunVzo(const std::string& control) {
  SealingValleyRun run;
  run.dir = std::make_unique<TempDir>();
  PrepareValleyRun(run.dir->path(), control, "run.ctl");
  run.result =
      RunCommand("OMP_NUM_THREADS=1 timeout 600 " + Vzo("run.ctl"), run.dir->path().string());
  return run;
}

std::string WithoutSealing(const std::string& control) {
  EXPECT_TRUE(Has(control, "[SiltingUpModel]\n1   on")) << "the sealing is off";
  return With(control, "[SiltingUpModel]\n1   on", "[SiltingUpModel]\n0   off");
}

// The sums of the zone columns and the basin column over the rows.
std::vector<double> ColumnSums(const std::string& table) {
  std::vector<double> sums;
  for (const auto& [date, row] : DatedRows(table)) {
    sums.resize(row.size(), 0.0);
    for (std::size_t k = 0; k < row.size(); ++k) sums[k] += row[k];
  }
  return sums;
}

TEST(SealingRun, TheSnowTablesShowTheSnowCoverWhateverTheSealingAdds) {
  // The irrigation gets all it asks for in every run (not so from a lake
  // that the routing of each run fills differently).
  const std::string control = WithFullLake(ValleyControl(7));
  std::map<std::string, std::future<SealingValleyRun>> started;
  started["valley"] = std::async(std::launch::async, [&] { return RunVzo(control); });
  started["no groundwater"] =
      std::async(std::launch::async, [&] { return RunVzo(WithoutGroundwater(control)); });
  started["no sealing"] =
      std::async(std::launch::async, [&] { return RunVzo(WithoutSealing(control)); });
  std::map<std::string, SealingValleyRun> runs;
  for (auto& [name, future] : started) runs[name] = future.get();
  for (const auto& [name, run] : runs) ASSERT_EQ(run.result.status, 0) << name << run.result.output;

  // The snow cover's outflow, as table and as grids, in every run as
  // without the sealing.
  const SealingValleyRun& alone = runs.at("no sealing");
  int compared = 0;
  for (const auto& e : fs::directory_iterator(alone.dir->path() / "output")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("snow_outflow", 0) != 0) continue;
    ++compared;
    for (const char* other : {"valley", "no groundwater"})
      EXPECT_EQ(runs.at(other).File(name), alone.File(name)) << other << ": " << name;
  }
  EXPECT_GE(compared, 2);
  EXPECT_EQ(DatedRows(alone.File("snow_outflow.stat")).size(), 7u * 24u);
  EXPECT_GT(ColumnSums(alone.File("snow_outflow.stat")).back(), 10.0);

  // The surface storage the sealing adds: a table beside that of its direct
  // runoff, with a row every hour, which the groundwater changes.
  std::map<std::string, double> added;
  for (const char* name : {"valley", "no groundwater"}) {
    SCOPED_TRACE(name);
    const std::string table = runs.at(name).File("qdsu_surface_storage.stat");
    const std::vector<std::string> lines = Lines(table);
    ASSERT_EQ(lines.size(), 3u + 7u * 24u);
    EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\t\"3\"\ttot_average");
    EXPECT_TRUE(Has(lines[1], "Surface_Storage_To_Water_Input_Silting_Up")) << lines[1];
    added[name] = ColumnSums(table).back();
    EXPECT_GT(added[name], 0.0);
  }
  EXPECT_NE(added["valley"], added["no groundwater"]);
  EXPECT_FALSE(fs::exists(alone.dir->path() / "output" / "qdsu_surface_storage.stat"));
}

}  // namespace
}  // namespace torva::test

// torvavzo on the example basin with the Richards soil model switched on, on
// 1, 2 and 3 processes: the model is built (its control-point detail files
// are created by the one process that owns the cell) and the run ends at
// its first step with FATAL 990, as its time step is not available yet.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "support/test_support.h"
#include "unsatzon/unsatzon_section_text.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

// The land-use grids that the soil model links, and its ponding capacity and
// clay depth, as filled variable grids; the evapotranspiration grids are the
// example's evapotranspiration model's.
std::string LinkedGrids() {
  const std::pair<const char*, const char*> grids[] = {
      {"landuse1", "1"},
      {"root_depth1", "0.3"},
      {"vegetation_coverage_degree1", "0.8"},
      {"leaf_area_index1", "2"},
      {"SurfaceCanopyResistance1", "60"},
      {"SurfaceIntercepResistance1", "20"},
      {"RoughnessLength1", "0.05"},
      {"SurfaceEvaporationResistance", "250"},
      {"slope_angle", "5"},
      {"max_ponding_storage", "0.01"},
      {"clay_depth", "0.5"},
  };
  std::string text;
  for (const auto& [name, value] : grids)
    text += std::string(name) + " " + name + " 0 " + value + "\n0\n2\n";
  return text;
}

// The basin's control file with the soil model on, its zones from the zone
// grid, and the control point at row 25, column 20 (zone 1).
std::string SoilModelControl() {
  // The example names the zone grid "zonegrid_soilmodel" too.
  std::string control = ValleyControl(1);
  control = With(control, "[variable_grids]\n2\n", "[variable_grids]\n13\n");
  control = With(control, "2   read code: filled, not read\n",
                 "2   read code: filled, not read\n" + LinkedGrids());
  UnsatzonBodyOptions o;
  o.method = 2;
  o.method3_lines = false;
  o.reinfiltration = 0;
  o.readgrid = 0;
  o.row = 25;
  o.col = 20;
  o.codes = "1 3";
  return With(control, "[unsatzon_model]\n0   method: off\n60   interval [min]\n",
              "[unsatzon_model]\n2 method\n60 interval\n" + UnsatzonBody(o) + "\n");
}

TEST(UnsatzonRun, BuiltThenEndsAtItsTimeStepOnEveryProcessCount) {
  const std::string layers = "[1]\t[2]\t[3]\t[4]\t[5]\t[6]\t[7]\t[8]\t[9]\t[10]\t\n";
  std::map<int, std::unique_ptr<TempDir>> dirs;
  for (int np : {1, 2, 3}) {
    SCOPED_TRACE(np);
    dirs[np] = std::make_unique<TempDir>();
    PrepareValleyRun(dirs[np]->path(), SoilModelControl(), "valley.ctl");
    const RunResult r =
        RunCommand("OMP_NUM_THREADS=1 timeout 600 " + MpiVzo(np, "valley.ctl"), dirs[np]->path());
    // 990 reaches the shell as 990 modulo 256.
    EXPECT_EQ(r.status, 990 % 256) << r.output;
    EXPECT_TRUE(Has(r.output,
                    "the time step of the Richards soil model (section "
                    "[unsatzon_model], method 2) is not available yet"))
        << r.output;
    EXPECT_TRUE(Has(r.output, "Program aborted with exit code 990")) << r.output;
    // The basin's soil types have 3 + 4 + 3 layers; one vegetation layer.
    const fs::path out = dirs[np]->path() / "output";
    EXPECT_EQ(ReadFile((out / "theta.txt").string()), "YY\tMM\tDD\tHH\ttheta[25][20]" + layers);
    EXPECT_EQ(ReadFile((out / "etr.txt").string()),
              "YY\tMM\tDD\tHH\tetr[25][20](etr[0] is evaporation from first layer)[0]\t" + layers);
    EXPECT_EQ(ReadFile((out / "other.txt").string()),
              "YY\tMM\tDD\tHH\totherdata[25][20]QD\tQI\tDELTAGW/QB\tQINF\tGWIN\tGWEX\tGWN\tUPRISE"
              "\tPERCOL\tMACR\tQDRAIN\tACT_POND\tINFEX\tGWST\tGWLEVEL\tROOT\tAlbedo\tRSE\tLAI_1\t"
              "VCF_1\tRSC_1\tRSI_1\tROOT_1\tZ0_1\n");
  }
  // The same files whatever the number of processes.
  for (const auto& e : fs::directory_iterator(dirs[1]->path() / "output")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("MPIRegions", 0) == 0) continue;
    for (int np : {2, 3})
      EXPECT_EQ(ReadFile(dirs[np]->file("output/" + name)), ReadFile(e.path().string()))
          << name << ", " << np;
  }
}

}  // namespace
}  // namespace torva::test

// torvavcz on the example basin with the TOPMODEL-type soil model switched on
// (examples/valley/valley_vcz.ctl, method 1): the set-up writes the shares of
// the flow travel time zones into modell.log, worked out here from the travel
// time and zone grids, and the statistics headers; the time step is not
// available yet and ends the run at the first step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

std::vector<double> Values(const std::string& name) {
  std::vector<std::string> lines = Lines(ReadFile(ExampleFile(name)));
  std::vector<double> values;
  for (std::size_t i = 6; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    for (double v; in >> v;) values.push_back(v);
  }
  return values;
}

TEST(TopmodelRun, SetUpWritesTheTravelTimeZonesAndTheSoilModelRuns) {
  if (!fs::exists(ExampleFile("valley_vcz.ctl"))) GTEST_SKIP() << "no valley_vcz.ctl";
  TempDir dir;
  PrepareValleyRun(dir.path(), With(ValleyVczControl(1), "[soil_model]\n0", "[soil_model]\n1"),
                   "run.ctl");
  const RunResult r = RunCommand("OMP_NUM_THREADS=2 " + Vcz("run.ctl"), dir.path().string());
  EXPECT_EQ(r.status, 0) << r.output;

  // Hourly steps: a cell's zone is its travel time in whole hours, at least 1.
  const std::vector<double> zones = Values("zones.asc");
  const std::vector<double> times = Values("flow_times_seconds.asc");
  ASSERT_EQ(zones.size(), times.size());
  std::vector<std::vector<double>> cells(4);
  for (std::size_t k = 0; k < zones.size(); ++k) {
    if (zones[k] == -9999.0) continue;
    const int zone = times[k] <= 3600.0 ? 1 : int(std::ceil(times[k] / 3600.0));
    std::vector<double>& z = cells[std::size_t(zones[k])];
    if (z.size() < std::size_t(zone) + 1) z.resize(std::size_t(zone) + 1, 0.0);
    z[std::size_t(zone)] += 1.0;
  }
  std::string expected = "Fliesszeitverteilung:\n";
  for (int j = 1; j <= 3; ++j) {
    const std::vector<double>& z = cells[std::size_t(j)];
    double total = 0.0;
    for (double n : z) total += n;
    char text[64];
    std::snprintf(text, sizeof text, "TG\t%4d\t(%3d\tZonen):", j, int(z.size()) - 1);
    expected += text;
    for (std::size_t k = 1; k < z.size(); ++k) {
      std::snprintf(text, sizeof text, "\t%5.3f", z[k] / total);
      expected += text;
    }
    expected += "\n";
  }
  EXPECT_EQ(ReadFile(dir.file("modell.log")), expected);

  // The statistics tables wrote their headers (method 1: no QBB table).
  for (const char* table : {"soil_qd.stat", "soil_qg.stat", "soil_sd.stat"})
    EXPECT_TRUE(fs::exists(dir.path() / "output" / table)) << table;
  EXPECT_FALSE(fs::exists(dir.path() / "output" / "soil_qbb.stat"));
}

}  // namespace
}  // namespace torva::test

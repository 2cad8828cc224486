// torvavzo on the example basin with a special-output table: the temperature
// and precipitation grids sampled at four cells of the basin, an ID that
// names no grid, and the groundwater model's "baseflow" at the left neighbour
// of its control point. Every row of the table holds the values GDAL reads
// from the dated grids of that step at the same points, and the baseflow
// rates of the step's sub-steps that the control-point file records, summed
// as mm; on one process and on three, and both tables are the same byte for
// byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

// Cell centres of the basin's grid (xll 423000, yll 5148000, 100 m, 50 rows):
// row 10 column 10, row 25 column 20, row 15 column 30, row 35 column 12, all
// inside the zones, the rows spread over the parts of three processes.
struct Point {
  double x, y;
};
const std::vector<Point> kPoints = {
    {423950.0, 5152050.0}, {424950.0, 5150550.0}, {425950.0, 5151550.0}, {424150.0, 5149550.0}};

std::string Coordinates(bool x) {
  std::string text;
  for (const Point& p : kPoints) {
    if (!text.empty()) text += ", ";
    std::ostringstream v;
    v.precision(12);
    v << (x ? p.x : p.y);
    text += v.str();
  }
  return text;
}

std::string Entity(const std::string& id, const std::string& symbol, const std::string& xs,
                   const std::string& ys) {
  return "  entity {\n    ID = " + id + ";\n    Symbol = " + symbol + ";\n    Xcoords = " + xs +
         ";\n    Ycoords = " + ys + ";\n  }\n";
}

// The example's control file for 2 and 3 May (dry, then rain) with the
// temperature and precipitation grids written under a dated name every step
// and one special-output table.
std::string Control() {
  std::string text = ValleyControl(3);
  const auto replace = [&](const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  };
  replace("0   start hour\n1   day", "0   start hour\n2   day");
  replace("temperature_grid   result grid, also its file name\n83",
          "temperature_grid   result grid, also its file name\n2");
  replace("precipitation_grid   result grid, also its file name\n43",
          "precipitation_grid   result grid, also its file name\n2");
  replace("[special_output]\n0   method: off\n60   interval [min]\n",
          "[special_output]\n1   method\n60   interval [min]\nnumfiles = 1;\nfile {\n"
          "  header = valley_points;\n  filename = points.txt;\n" +
              Entity("temperature", "T", Coordinates(true), Coordinates(false)) +
              Entity("precipitation", "P", Coordinates(true), Coordinates(false)) +
              Entity("no_such_grid", "N", "424950", "5150550") +
              Entity("baseflow", "B", "424850", "5150050") + "}\n");
  return text;
}

// Values of `grid` at kPoints as GDAL reads them.
std::vector<double> GdalValues(const std::string& grid) {
  std::string input;
  for (const Point& p : kPoints) {
    std::ostringstream line;
    line.precision(12);
    line << p.x << " " << p.y << "\n";
    input += line.str();
  }
  const RunResult r =
      RunCommand("gdallocationinfo -valonly -geoloc '" + grid + "' 2>/dev/null", ".", input);
  std::vector<double> values;
  std::istringstream in(r.output);
  for (double v; in >> v;) values.push_back(v);
  EXPECT_EQ(r.status, 0) << grid;
  EXPECT_EQ(values.size(), kPoints.size()) << grid << ": " << r.output;
  return values;
}

void ExpectNear(double table, double gdal, const std::string& what) {
  EXPECT_NEAR(table, gdal, 1e-4 * std::fabs(gdal) + 1e-6) << what;
}

// The groundwater control point (row 30, column 20) records, per sub-step,
// the "baseflow" rate of its left neighbour (row 30, column 19) as the last
// value of each layer. Per day and hour: the sum over the sub-steps of the
// rate times the sub-step length, in mm.
std::map<int, double> ControlPointBaseflow(const fs::path& dir) {
  std::istringstream in(ReadFile((dir / "output/gw_control_point.txt").string()));
  std::string line;
  std::getline(in, line);
  std::map<int, std::vector<double>> rates;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<double> v;
    for (double x; words >> x;) v.push_back(x);
    if (v.size() != 4 + 6 * 2) {
      ADD_FAILURE() << "malformed control-point record " << line;
      continue;
    }
    rates[static_cast<int>(v[2]) * 100 + static_cast<int>(v[3])].push_back(v[4 + 5]);
  }
  std::map<int, double> mm;
  for (const auto& [key, r] : rates) {
    const double seconds = 3600.0 / static_cast<double>(r.size());
    for (double rate : r) mm[key] += rate * seconds * 1000.0;
  }
  return mm;
}

// Checks every row of output/points.txt against the dated grids of its step
// and the control-point file and returns the number of rows.
int CheckTable(const fs::path& dir) {
  const std::map<int, double> baseflow = ControlPointBaseflow(dir);
  std::istringstream in(ReadFile((dir / "output/points.txt").string()));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line,
            "YY\tMM\tDD\tHH\tT/10/10\tT/20/25\tT/30/15\tT/12/35\tP/10/10\tP/20/25\tP/30/15\t"
            "P/12/35\tN/20/25\tB/19/30");
  std::getline(in, line);
  EXPECT_EQ(line, "valley_points");
  std::getline(in, line);
  EXPECT_EQ(line,
            "YY\tMM\tDD\tHH\tT/423950/5.15205e+06\tT/424950/5.15055e+06\tT/425950/5.15155e+06\t"
            "T/424150/5.14955e+06\tP/423950/5.15205e+06\tP/424950/5.15055e+06\t"
            "P/425950/5.15155e+06\tP/424150/5.14955e+06\tN/424950/5.15055e+06\t"
            "B/424850/5.15005e+06");
  int rows = 0, wet = 0, draining = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    int yy = 0, mm = 0, dd = 0, hh = 0;
    words >> yy >> mm >> dd >> hh;
    std::vector<double> v;
    for (double x; words >> x;) v.push_back(x);
    SCOPED_TRACE(line);
    // One row per hour from 2 May, hour 0.
    EXPECT_EQ(yy, 2020);
    EXPECT_EQ(mm, 5);
    EXPECT_EQ(dd, 2 + rows / 24);
    EXPECT_EQ(hh, rows % 24);
    if (!(yy == 2020 && mm == 5) || v.size() != 2 * kPoints.size() + 2) {
      ADD_FAILURE() << "malformed row";
      continue;
    }
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "_%04d%02d%02d.%03d", yy, mm, dd, hh);
    const std::vector<std::string> grids = {"temperature_grid", "precipitation_grid"};
    for (std::size_t g = 0; g < grids.size(); ++g) {
      const fs::path grid = dir / "output" / (grids[g] + stamp);
      if (!fs::exists(grid)) {
        ADD_FAILURE() << grid << " missing";
        continue;
      }
      const std::vector<double> gdal = GdalValues(grid.string());
      for (std::size_t i = 0; i < gdal.size(); ++i)
        ExpectNear(v[g * kPoints.size() + i], gdal[i], grid.filename().string());
    }
    EXPECT_EQ(v[2 * kPoints.size()], -9999.0);
    const auto recorded = baseflow.find(dd * 100 + hh);
    if (recorded == baseflow.end())
      ADD_FAILURE() << "no control-point record of the hour";
    else
      EXPECT_NEAR(v.back(), recorded->second, 1e-5 * std::fabs(recorded->second) + 1e-9);
    // As a sum of the rates themselves it would be a million times smaller.
    draining += std::fabs(v.back()) > 1e-3;
    ++rows;
    for (std::size_t i = 0; i < kPoints.size(); ++i) wet += v[kPoints.size() + i] > 0.0;
  }
  // The rain of 3 May reaches the points.
  EXPECT_GT(wet, 8);
  // The aquifer exchanges water with the soil at the point in most hours.
  EXPECT_GT(draining, 24);
  return rows;
}

TEST(SpecialOutputRun, TableHoldsTheDatedGridValuesOnOneAndThreeProcesses) {
  std::map<int, std::unique_ptr<TempDir>> dirs;
  for (int np : {1, 3}) {
    SCOPED_TRACE(np);
    dirs[np] = std::make_unique<TempDir>();
    const fs::path& dir = dirs[np]->path();
    PrepareValleyRun(dir, Control(), "valley.ctl");
    const RunResult r =
        RunCommand("OMP_NUM_THREADS=1 timeout 900 " + MpiVzo(np, "valley.ctl"), dir.string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "exitcode 0"));
    EXPECT_FALSE(Has(r.output, "FATAL"));
    const std::string file = "output/points.txt";
    const std::string warning =
        "special output file " + file + ": no grid named no_such_grid, its columns hold -9999";
    EXPECT_EQ(CountOf(r.output, warning), 1u) << r.output;
    // The diagnostics file records it as a warning (level 2).
    EXPECT_TRUE(Has(ReadFile((dir / "Torva_Diag_0.xml").string()),
                    "<line level=\"2\" description= \"" + warning + "\"/>"));
    // Hours 0 to 23 of 2 and 3 May.
    EXPECT_EQ(CheckTable(dir), 48);
  }
  EXPECT_EQ(ReadFile(dirs[3]->file("output/points.txt")),
            ReadFile(dirs[1]->file("output/points.txt")));
}

}  // namespace
}  // namespace torva::test

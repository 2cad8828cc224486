// The sub-steps of the soil model with its column solver: the detail files
// of the control point with their flushes, the soil water at the end of the
// run, and the copy of the master cells in a spin-up on response units.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/tracer_settings.h"
#include "grids/distribution.h"
#include "soil_model_fixture.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::FatalCode;
using test::Has;
using test::Lines;
using test::MethodTwo;
using test::SoilModelFixture;

// The tests run the soil model over whole time steps on a grid of four rows and three columns and
// check what it writes and what its cells hold. RunFixture deals the rows out to the processes,
// builds a model through Build() and drives it through Step(), so each test compares only where
// the process owns the row or skips on several processes. Expected values come from the model's
// own grids, read after the last step and compared with the detail files, the log or the zone
// tables. UnitFixture adds response units for the spin-up, where a master cell's state is copied
// to its unit.
const std::vector<TracerDescription> kNoTracers;

using test::InDirectory;

// Rows go round robin, so with three processes rows 1 and 4 belong to rank 0, row 2 to rank 1 and
// row 3 to rank 2. With a single process every row is its own.
int Owner(int row) { return (row - 1) % par::Size(); }

// Rows dealt out to the processes, rain of 3 mm times the column per step.
struct RunFixture : SoilModelFixture {
  RunFixture() {
    Matrix2& owners = AddGrid(5, "MPIRegions", 0.0);
    Matrix2& rain = AddGrid(6, "precipitation", 0.0);
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 3; ++c) {
        owners[r][c] = Owner(r);
        // The columns get 3, 6 and 9 mm. Cells of one row therefore develop differently unless
        // something makes them equal, which the spin-up test depends on.
        rain[r][c] = 3.0 * c;
      }
    Grid("potential_evaporation").Fill(0.1);
  }
  std::unique_ptr<unsatzonmodellklasse> Build(int sub_steps = 1) {
    test::UnsatzonBodyOptions o = MethodTwo();
    o.reinfiltration = 0;
    // The slash at the end makes the directory a plain prefix of the file names, so that theta.txt
    // lands where dir.file("theta.txt") looks for it.
    o.detail_directory = dir.path().string() + "/";
    Write(o);
    auto model = std::make_unique<unsatzonmodellklasse>(settings, statistics, test::kNoChains,
                                                        test::kNoGroups, sub_steps);
    model->SelectInputGrid(0);
    model->InitTracers(0, kNoTracers, statistics);
    model->SetInitialized(1);
    return model;
  }
  // Runs one complete time step: the sub-steps lie between BeginStep and EndOfStep, and the soil
  // storage is computed from the columns as the last sub-step left them. The sub-step count is
  // asked from the model, so the same helper serves any value given to Build().
  void Step(unsatzonmodellklasse& m, const ModelDate& date) {
    m.BeginStep(date);
    for (int k = 1; k <= m.GetSubSteps(); ++k) m.step(date);
    m.ComputeSoilStorage();
    m.EndOfStep(date);
  }
  // Counts the places where the text occurs in everything logged so far, so a test can compare the
  // count before and after a call.
  int Entries(const std::string& text) const {
    int n = 0;
    for (std::size_t at = screen.str().find(text); at != std::string::npos;
         at = screen.str().find(text, at + 1))
      ++n;
    return n;
  }
};

// A line with n tabs has n + 1 fields, hence the start at 1; an empty line counts as one field.
int Fields(const std::string& line) {
  int n = 1;
  for (char ch : line) n += ch == '\t';
  return n;
}

// Six significant digits, the format in which the theta file is expected to hold its values. A
// change of the output format has to be followed here.
std::string G(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

TEST(UnsatzonDetailFiles, AFlushAppendsEveryBufferedLineOnceAfterTheHeader) {
  RunFixture fx;
  InDirectory here(fx.dir.path().string());
  const auto m = fx.Build();
  const ModelDate dates[] = {{1, 3, 7, 2021}, {2, 3, 7, 2021}, {3, 3, 7, 2021}};
  for (const ModelDate& d : dates) fx.Step(*m, d);
  m->FlushStatistics();
  // The control point is row 2, column 3, so only the owner of row 2 has detail files to write.
  // The other processes must not log a single write.
  if (par::Rank() != Owner(2)) {
    EXPECT_EQ(fx.Entries("write "), 0);
    return;
  }
  const std::string text = fx.screen.str();
  for (const char* file : {"qbottom", "theta", "hhyd", "other", "etr", "interflow"}) {
    SCOPED_TRACE(file);
    const std::string path = fx.dir.file(std::string(file) + ".txt");
    const std::vector<std::string> lines = Lines(test::ReadFile(path));
    ASSERT_EQ(lines.size(), 4u);
    // Date columns, then L values (etr L + 1: layer 0 first; otherdata
    // 18 + 6 per vegetation layer).
    const int values = std::string(file) == "etr" ? 11 : std::string(file) == "other" ? 24 : 10;
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(lines[std::size_t(i)].rfind("2021\t7\t3\t" + std::to_string(i) + "\t", 0), 0u)
          << lines[std::size_t(i)];
      // Four date columns come before the values, which makes 14 fields for theta, 15 for etr and
      // 28 for other.
      EXPECT_EQ(Fields(lines[std::size_t(i)]), 4 + values) << lines[std::size_t(i)];
    }
    // The size expected in the log is (10 + 4) * 3 * 8 = 336 bytes for each of the six files, also
    // for etr and other with their longer lines.
    EXPECT_TRUE(Has(text, "write " + path + "(" + std::to_string((10 + 4) * 3 * 8) +
                              " of 2097152 buffer-bytes)"))
        << text;
  }
  // The last theta line holds the layers of the cell after the last step.
  std::string expected = "2021\t7\t3\t3";
  for (int k = 1; k <= 10; ++k) expected += "\t" + G(m->own_grids().theta[2][3][k]);
  EXPECT_EQ(Lines(test::ReadFile(fx.dir.file("theta.txt")))[3], expected);

  // A second flush writes nothing.
  const std::string before = test::ReadFile(fx.dir.file("theta.txt"));
  // The log keeps the entries of the first flush, so the count must stay the same rather than be
  // zero.
  const int entries = fx.Entries("write ");
  m->FlushStatistics();
  EXPECT_EQ(fx.Entries("write "), entries);
  EXPECT_EQ(test::ReadFile(fx.dir.file("theta.txt")), before);
}

TEST(UnsatzonEndOfRun, TheLogTakesTheSoilWaterOfTheFinalColumns) {
  if (par::Size() > 1) GTEST_SKIP() << "the sums are formed from the one process's columns";
  RunFixture fx;
  InDirectory here(fx.dir.path().string());
  const auto m = fx.Build();
  fx.Step(*m, {1, 3, 7, 2021});
  fx.Step(*m, {2, 3, 7, 2021});
  // Ten layers of 0.1 m; no glacier, no cell weights: C = D = 12 cells.
  double water = 0.0;
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 3; ++c)
      for (int k = 1; k <= 10; ++k) water += m->own_grids().theta[r][c][k] * 0.1;
  // A layer's content times its thickness of 0.1 m gives metres of water. The control point is
  // reported in mm, hence the factor 1000, while the means over the cells stay in metres.
  double point = 0.0;
  for (int k = 1; k <= 10; ++k) point += m->own_grids().theta[2][3][k] * 0.1 * 1000.0;
  // The sums above are taken before this call. The test does no flush of its own, so the three
  // theta lines expected below, a header and two steps, must be there without one.
  m->FinishModel(0);
  const std::string log = test::ReadFile(fx.dir.file("modell_0.log"));
  char line[512];
  std::snprintf(line, sizeof line,
                "(mpi_rank 0) soil water content (control point r=2 c=3) at model-end: %lf mm\n",
                point);
  EXPECT_TRUE(Has(log, line)) << log;
  std::snprintf(line, sizeof line,
                "mean soil water content for all cells at model-end: %lf m^3/m^2\n"
                "mean soil water content for unglacierized or only partly unglacierized cells at "
                "model-end: %lf m^3/m^2\n"
                "mean soil water content for partly or completely glacierized cells at model-end: "
                "%lf m^3/m^2\n",
                water / 12.0, water / 12.0, 0.0);
  EXPECT_TRUE(Has(log, line)) << log;
  // The detail files got their last lines at the end.
  EXPECT_EQ(Lines(test::ReadFile(fx.dir.file("theta.txt"))).size(), 3u);
}

// Statistics code 2001: a row per step with every zone's mean and the
// total. The zone means are the means of the cells' values weighted by
// "RelCellArea", the total the area-weighted mean.
TEST(UnsatzonStatistics, ZoneMeansAreTheWeightedMeansOfTheGrids) {
  if (par::Size() > 1) GTEST_SKIP() << "the expected means need every cell on one process";
  RunFixture fx;
  InDirectory here(fx.dir.path().string());
  Matrix2& area = fx.AddGrid(9, "RelCellArea", 1.0);
  // Zone 1 is rows 1 to 3 and weighs 7 * 1 + 2 + 0.5 = 9.5, zone 2 is row 4 and weighs 1 + 1 + 3 =
  // 5. Uneven weights make a plain mean over the cells differ from the weighted one.
  area[1][1] = 2.0;
  area[3][2] = 0.5;
  area[4][3] = 3.0;
  test::UnsatzonBodyOptions o = MethodTwo();
  o.reinfiltration = 0;
  o.statistics_code_base = 0;
  std::string body = "[unsatzon_model]\n2 method\n60 interval\n" + test::UnsatzonBody(o);
  // Every code from 0 to 15 behind a table's file name is replaced by 2001. The word after the
  // number is part of the search text, so code 1 cannot match the beginning of 15.
  for (int k = 15; k >= 0; --k)
    body = test::With(body, ".stat " + std::to_string(k) + " statistics", ".stat 2001 statistics");
  fx.WriteControl(body);
  // Built by hand because Build() would write its own control file over the one with the changed
  // codes.
  auto m = std::make_unique<unsatzonmodellklasse>(fx.settings, fx.statistics, test::kNoChains,
                                                  test::kNoGroups, 1);
  m->SelectInputGrid(0);
  m->InitTracers(0, kNoTracers, fx.statistics);
  fx.Step(*m, {5, 3, 7, 2021});
  m->FlushStatistics();
  const struct {
    const char* file;
    const char* grid;
  } tables[] = {{"sb1.stat", "SB_1_grid"},
                {"sb2.stat", "SB_2_grid"},
                {"gwstand.stat", "groundwater_distance"},
                {"infex.stat", "infiltration_excess"}};
  for (const auto& t : tables) {
    SCOPED_TRACE(t.file);
    const std::vector<std::string> lines = Lines(test::ReadFile(fx.dir.file(t.file)));
    ASSERT_EQ(lines.size(), 4u);
    std::istringstream row(lines[3]);
    double year = 0, month = 0, day = 0, hour = 0, z1 = 0, z2 = 0, total = 0;
    row >> year >> month >> day >> hour >> z1 >> z2 >> total;
    EXPECT_EQ(hour, 5.0);
    double sum[3] = {0, 0, 0}, weight[3] = {0, 0, 0};
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 3; ++c) {
        const int z = r <= 3 ? 1 : 2;
        sum[z] += fx.Grid(t.grid)[r][c] * area[r][c];
        weight[z] += area[r][c];
      }
    EXPECT_NEAR(z1, sum[1] / weight[1], 1e-5);
    EXPECT_NEAR(z2, sum[2] / weight[2], 1e-5);
    // The total divides both sums by the whole weight of 14.5. The mean of the two zone means
    // would give the zones equal weight and differ.
    EXPECT_NEAR(total, (sum[1] + sum[2]) / (weight[1] + weight[2]), 1e-5);
  }
}

// Units of one row each, the cell in column 1 their master.
struct UnitFixture : RunFixture {
  UnitFixture() {
    // Each unit is a whole row, and rows are dealt out whole, so a master and its cells lie on the
    // same process. The master grid holds the unit's number in column 1 and -9999 in the others.
    settings.spin_up = 1;
    Matrix2& units = AddGrid(7, "HydrologicResponseUnits", 0.0);
    Matrix2& masters = AddGrid(8, "MasterHydrologicResponseUnits", -9999.0);
    for (int r = 1; r <= 4; ++r) {
      for (int c = 1; c <= 3; ++c) units[r][c] = r;
      masters[r][1] = r;
    }
  }
};

TEST(UnsatzonSpinUp, EveryCellOfAUnitEqualsItsMasterAfterEachSubStep) {
  UnitFixture fx;
  InDirectory here(fx.dir.path().string());
  const auto m = fx.Build(2);
  const auto& o = m->own_grids();
  for (int hour = 1; hour <= 2; ++hour) {
    const ModelDate d{hour, 3, 7, 2021};
    m->BeginStep(d);
    for (int k = 1; k <= 2; ++k) {
      m->step(d);
      for (int r = 1; r <= 4; ++r) {
        // Only the owner of a row computes it; the other processes have no results there to
        // compare.
        if (Owner(r) != par::Rank()) continue;
        for (int c = 2; c <= 3; ++c) {
          SCOPED_TRACE(std::to_string(r) + " " + std::to_string(c));
          // Level 0 is compared as well as the ten layers. The comparison is exact because the
          // values are copied from the master, not computed again.
          for (int l = 0; l <= 10; ++l) {
            EXPECT_EQ(o.theta[r][c][l], o.theta[r][1][l]);
            EXPECT_EQ(o.hydraulic_heads[r][c][l], o.hydraulic_heads[r][1][l]);
            EXPECT_EQ(o.q_down[r][c][l], o.q_down[r][1][l]);
          }
          for (const char* g : {"directflow", "interflow", "baseflow", "total_infiltration",
                                "groundwater_distance", "SB_1_grid", "real_evaporation"})
            EXPECT_EQ(fx.Grid(g)[r][c], fx.Grid(g)[r][1]) << g;
        }
      }
    }
    m->EndOfStep(d);
  }
  // The master got rain of 3 mm, its cells would have got 6 and 9: the
  // copy is what makes them equal.
  for (int r = 1; r <= 4; ++r)
    if (Owner(r) == par::Rank()) {
      EXPECT_GT(fx.Grid("total_infiltration")[r][1], 0.0);
    }
}

TEST(UnsatzonSpinUp, AUnitWithoutItsMasterEndsTheStepOnEveryProcess) {
  UnitFixture fx;
  InDirectory here(fx.dir.path().string());
  // No cell is master of unit 99, so cell (4, 3) has nothing to copy from.
  fx.Grid("HydrologicResponseUnits")[4][3] = 99.0;
  const auto m = fx.Build();
  const ModelDate d{1, 3, 7, 2021};
  m->BeginStep(d);
  // The code is expected on all processes, though only the owner of row 4 has the cell and names
  // it in its log. With two processes that is rank 1, with three it is rank 0.
  EXPECT_EQ(FatalCode([&] { m->step(d); }), kCodeHruUnitUnknown);
  if (par::Rank() == Owner(4)) {
    EXPECT_TRUE(
        Has(fx.screen.str(), "cell (row 4, column 3) belongs to the hydrologic response unit 99"))
        << fx.screen.str();
  }
}

}  // namespace
}  // namespace torva

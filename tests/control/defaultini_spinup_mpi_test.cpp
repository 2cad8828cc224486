// Response units on 1, 2 and 3 processes: a small grid of six rows, which
// the processes share in strips, with units that cross the strips. Every
// process count numbers the units and chooses their masters over the whole
// grid as one process does, and every process holds the whole list.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "control/defaultini_run.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "support/shared_dir.h"
#include "support/test_files.h"

namespace torva {
namespace {

using test::AsciiGrid;
using test::FatalCode;
using test::GridRows;
using test::SharedDir;
using test::TestSetUp;

constexpr double N = -9999.0;

// Classes of width 10 (1 to 6); unit 1 (class 0001') lies in every row,
// so in every strip. (5, 5) has no class and is in no unit.
const GridRows kClasses = {{15, 15, 25, 25, 25}, {15, 25, 25, 35, 35}, {35, 35, 15, 15, 45},
                           {45, 45, 45, 15, 15}, {55, 15, 55, 55, N},  {15, 15, 15, 65, 65}};

struct UnitCase {
  const char* name;
  std::string standard;  // [standard_grids]
  std::string section;   // [SpinUp]
  GridRows units;
  GridRows masters;
  std::vector<std::string> classes;  // of unit 1, 2, ...
  std::string units_file;
  GridRows zones = {};  // every cell in the domain when empty
  GridRows codes = {};  // kClasses when empty
};

// `rows` with (2, 3) set to `hole`, and seven columns of `right` added so
// that the owner grid has room for the strips of a row around the hole.
GridRows WithHole(GridRows rows, double hole, double right) {
  rows[1][2] = hole;
  for (std::vector<double>& row : rows) row.insert(row.end(), 7, right);
  return rows;
}

std::vector<UnitCase> Cases() {
  return {
      // The class strings in the order they are first met, row by row from
      // the north: 0001' at (1, 1), 0002' at (1, 3), 0003' at (2, 4), 0004'
      // at (3, 5), 0005' at (5, 1), 0006' at (6, 4).
      {"class grid",
       "1\nclasses.asc classes 0\n",
       "[SpinUp]\n1\n0\n1\n1\nclasses 10 none\n",
       {{1, 1, 2, 2, 2},
        {1, 2, 2, 3, 3},
        {3, 3, 1, 1, 4},
        {4, 4, 4, 1, 1},
        {5, 1, 5, 5, N},
        {1, 1, 1, 6, 6}},
       {{1, N, 2, N, N},
        {N, N, N, 3, N},
        {N, N, N, N, 4},
        {N, N, N, N, N},
        {5, N, N, N, N},
        {N, N, N, 6, N}},
       {"0001'", "0002'", "0003'", "0004'", "0005'", "0006'"},
       "All_HydrologicResponseUnits"},
      // The same values as a given grid of codes: no-data at (5, 5) is a
      // unit of its own, met between 55 and 65.
      {"given grid",
       "1\nclasses.asc HydrologicResponseUnits 0\n",
       "[SpinUp]\n1\n0\n1\n0\n",
       {{1, 1, 2, 2, 2},
        {1, 2, 2, 3, 3},
        {3, 3, 1, 1, 4},
        {4, 4, 4, 1, 1},
        {5, 1, 5, 5, 6},
        {1, 1, 1, 7, 7}},
       {{1, N, 2, N, N},
        {N, N, N, 3, N},
        {N, N, N, N, 4},
        {N, N, N, N, N},
        {5, N, N, N, 6},
        {N, N, N, 7, N}},
       {"15", "25", "35", "45", "55", "-9999", "65"},
       "classes_hru.asc"},
      // A cell outside the domain within its row's columns is in no unit,
      // whatever its code, and no-data in the renumbered grid.
      {"given grid with a hole in the domain",
       "1\nclasses.asc HydrologicResponseUnits 0\n",
       "[SpinUp]\n1\n0\n1\n0\n",
       WithHole({{1, 1, 2, 2, 2},
                 {1, 2, 2, 3, 3},
                 {3, 3, 1, 1, 4},
                 {4, 4, 4, 1, 1},
                 {5, 1, 5, 5, 6},
                 {1, 1, 1, 7, 7}},
                N, N),
       WithHole({{1, N, 2, N, N},
                 {N, N, N, 3, N},
                 {N, N, N, N, 4},
                 {N, N, N, N, N},
                 {5, N, N, N, 6},
                 {N, N, N, 7, N}},
                N, N),
       {"15", "25", "35", "45", "55", "-9999", "65"},
       "classes_hru.asc",
       WithHole(GridRows(kClasses.size(), std::vector<double>(kClasses[0].size(), 1.0)), N, N),
       WithHole(kClasses, 99, 77)},
  };
}

TEST(SpinUpMpi, UnitsAndMastersAreThoseOfTheWholeGridOnEveryProcessCount) {
  const int rank = par::Rank();
  for (const UnitCase& u : Cases()) {
    SharedDir dir;
    const std::string d = dir.path() + "/";
    const GridRows zones =
        u.zones.empty() ? GridRows(kClasses.size(), std::vector<double>(kClasses[0].size(), 1.0))
                        : u.zones;
    if (rank == 0) {
      test::WriteFile(d + "zones.asc", AsciiGrid(zones));
      test::WriteFile(d + "elevation.asc", AsciiGrid(zones));
      test::WriteFile(d + "classes.asc", AsciiGrid(u.codes.empty() ? kClasses : u.codes));
      test::WriteFile(d + "run.ini", test::GeneralSections(d, d) +
                                         "[zone_grid]\nzones.asc\n[elevation_model]\n"
                                         "elevation.asc\n[standard_grids]\n" +
                                         u.standard + test::SmallRun::Defaults(u.section) +
                                         u.section);
    }
    par::Barrier();
    test::ModelFixture fx;
    TestSetUp s(fx, d + "run.ini", ProgramVariant::kRichards);
    ASSERT_EQ(FatalCode([&] { s.RunAll(); }), -1) << fx.screen.str();
    std::vector<HruRecord> units;
    ASSERT_EQ(FatalCode([&] { s.CreateHRUs(units); }), -1) << fx.screen.str();

    // The whole list on every process, with the master cells of the whole
    // grid.
    ASSERT_EQ(units.size(), u.classes.size() + 1) << u.name;
    for (std::size_t i = 1; i < units.size(); ++i) {
      EXPECT_EQ(units[i].number, static_cast<long long>(i)) << u.name << " unit " << i;
      EXPECT_EQ(units[i].classes, u.classes[i - 1]) << u.name << " unit " << i;
      const auto R = static_cast<std::size_t>(units[i].row - 1);
      const auto C = static_cast<std::size_t>(units[i].col - 1);
      ASSERT_TRUE(R < u.masters.size() && C < u.masters[R].size()) << u.name << " unit " << i;
      EXPECT_EQ(u.masters[R][C], static_cast<double>(i)) << u.name << " unit " << i;
    }
    // The own cells of every process hold the units and masters of the
    // whole grid.
    const Matrix2& owners = *s.Grid("MPIRegions");
    const Matrix2& grid = *s.Grid("HydrologicResponseUnits");
    const Matrix2& master = *s.Grid("MasterHydrologicResponseUnits");
    int own = 0;
    for (int r = 1; r <= static_cast<int>(kClasses.size()); ++r) {
      if (!owners.HasRow(r)) continue;
      for (int c = 1; c <= static_cast<int>(kClasses[0].size()); ++c) {
        if (owners[r][c] != rank) continue;
        ++own;
        const auto R = static_cast<std::size_t>(r - 1), C = static_cast<std::size_t>(c - 1);
        EXPECT_EQ(grid[r][c], u.units[R][C]) << u.name << " unit at " << r << "," << c;
        EXPECT_EQ(master[r][c], u.masters[R][C]) << u.name << " master at " << r << "," << c;
      }
    }
    EXPECT_GT(own, 0);
    par::Barrier();
    // Process 0 writes the whole grids, the same on every process count;
    // every process writes its part under its number.
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%03d", rank);
    EXPECT_TRUE(std::filesystem::exists(d + u.units_file + suffix)) << suffix;
    if (rank == 0) {
      EXPECT_EQ(test::ReadAsciiGridRows(d + u.units_file), u.units) << u.name;
      const std::string masters = std::string(u.units_file).starts_with("All_")
                                      ? "Master_HydrologicResponseUnits"
                                      : "MasterHydrologicResponseUnits";
      EXPECT_EQ(test::ReadAsciiGridRows(d + masters), u.masters) << u.name;
    }
    par::Barrier();
  }
}

}  // namespace
}  // namespace torva

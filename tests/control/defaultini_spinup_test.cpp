// Spin-up settings and response units: the settings of [SpinUp], units from
// class grids and from a given grid, their grids and the faults.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/defaultini_run.h"
#include "core/fatal.h"

namespace torva {
namespace {

using test::AsciiGrid;
using test::ExpectGrid;
using test::FatalCode;
using test::GridRows;
using test::SmallRun;
using test::WriteFile;

// No-data on both sides of the tests: in an input grid it is a cell without a value; in an
// expected grid it marks a cell that belongs to no unit or, in a master grid, one that is not the
// master of its unit.
constexpr double N = -9999.0;

// Domain cells of the small zone grid: all but (1, 3) and (3, 1).
struct Expected {
  GridRows units;
  // Carries a unit's number in its master cell alone. That is the first cell of the unit met row
  // by row from the north, the same walk that fixes the numbering.
  GridRows master;
  // Unit i stands at index i - 1 here, but at index i in the list from CreateHRUs, whose entry 0
  // is a placeholder.
  std::vector<std::string> classes;  // units 1, 2, ...
};

// One run with units made from class grids. The number of grids goes into both control sections,
// so `section` needs one line for each entry of `grids`.
struct ClassCase {
  const char* name;
  // Each line gives the grid identifier, the class width and the transformation applied before the
  // division by the width.
  std::string section;          // the class-grid lines
  std::vector<GridRows> grids;  // c1, c2, ... in that order
  Expected expected;
};

// Runs the set-up, creates the units and compares the settings, both grids and the unit list. A
// class is the value divided by the width and rounded down, written in four characters with a
// closing quote: 29 / 10 gives 0002', -0.5 / 1 gives -001'. With several grids the strings are
// joined, so 25 at width 10 and the root of 169 at width 1 make 0002'0013'.
TEST(SpinUp, UnitsFromClassGrids) {
  const std::vector<ClassCase> cases = {
      // Width 10: 25 and 29 share class 0002', 30 and 39 are 0003', 40 is
      // 0004'; a cell whose class grid is nodata is in no unit.
      {"one grid",
       "c1 10 none\n",
       {{{25, 29, 0}, {30, 25, 29}, {0, 30, N}, {29, 39, 40}}},
       {{{1, 1, N}, {2, 1, 1}, {N, 2, N}, {1, 2, 3}},
        {{1, N, N}, {2, N, N}, {N, N, N}, {N, N, 3}},
        {"0002'", "0003'", "0004'"}}},
      // The square root of |-16| is 4, of 169 is 13; where the second grid
      // is nodata the first grid's class alone makes the unit.
      {"two grids",
       "c1 10 none\nc2 1 sqrt\n",
       {{{25, 25, 25}, {25, 25, 25}, {25, 25, 25}, {25, 25, 25}},
        {{-16, 169, 0}, {N, 169, 169}, {0, 169, 169}, {169, 169, -16}}},
       {{{1, 2, N}, {3, 2, 2}, {N, 2, 2}, {2, 2, 1}},
        {{1, 2, N}, {3, N, N}, {N, N, N}, {N, N, N}},
        {"0002'0004'", "0002'0013'", "0002'"}}},
      // No transformation: -0.5 of width 1 is class -1; 9999 is the largest
      // class.
      {"negative and largest",
       "c1 1 none\n",
       {{{-0.5, 9999, 0}, {-0.5, -0.5, -0.5}, {0, -0.5, -0.5}, {-0.5, -0.5, -0.5}}},
       {{{1, 2, N}, {1, 1, 1}, {N, 1, 1}, {1, 1, 1}},
        {{1, 2, N}, {N, N, N}, {N, N, N}, {N, N, N}},
        {"-001'", "9999'"}}},
  };
  for (const ClassCase& c : cases) {
    std::string grids;
    for (std::size_t k = 0; k < c.grids.size(); ++k)
      grids += "c" + std::to_string(k + 1) + ".asc c" + std::to_string(k + 1) + " 0\n";
    // The three settings are read by position: switch 1, pre-spin-up 1, repeat count 3. The number
    // of class lines follows them.
    SmallRun run(std::to_string(c.grids.size()) + "\n" + grids,
                 "[SpinUp]\n1 switch\n1 pre-spin-up\n3 runs\n" + std::to_string(c.grids.size()) +
                     "\n" + c.section);
    // The files can be written only now, since the run object supplies their paths, but they have
    // to be there before the set-up steps start.
    for (std::size_t k = 0; k < c.grids.size(); ++k)
      WriteFile(run.file("c" + std::to_string(k + 1) + ".asc"), AsciiGrid(c.grids[k]));
    // FatalCode gives -1 when the call ends without a fatal error; the screen text tells the cause
    // otherwise.
    ASSERT_EQ(FatalCode([&] { run.setup->RunAll(); }), -1) << run.fx.screen.str();
    std::vector<HruRecord> units;
    SpinUpSettings s;
    ASSERT_EQ(FatalCode([&] { s = run.setup->CreateHRUs(units); }), -1) << run.fx.screen.str();
    EXPECT_EQ(s.spin_up, 1) << c.name;
    EXPECT_EQ(s.temperature_pre_spin_up, 1) << c.name;
    EXPECT_EQ(s.repeat_count, 3) << c.name;

    const Matrix2* grid = run.setup->Grid("HydrologicResponseUnits");
    const Matrix2* master = run.setup->Grid("MasterHydrologicResponseUnits");
    ASSERT_TRUE(grid && master) << c.name;
    ExpectGrid(*grid, c.expected.units, std::string(c.name) + " units");
    ExpectGrid(*master, c.expected.master, std::string(c.name) + " master");
    ASSERT_EQ(units.size(), c.expected.classes.size() + 1) << c.name;
    // Entry 0 stands for no unit, which lets a unit number from the grid index the list directly.
    EXPECT_EQ(units[0].number, 0);
    EXPECT_EQ(units[0].classes, "");
    for (std::size_t i = 1; i < units.size(); ++i) {
      EXPECT_EQ(units[i].number, static_cast<long long>(i)) << c.name;
      EXPECT_EQ(units[i].classes, c.expected.classes[i - 1]) << c.name << " unit " << i;
      // Row and column of a record count from 1, like the grid's own indices, so they are used
      // without an offset.
      EXPECT_EQ(master->operator[](units[i].row)[units[i].col], static_cast<double>(i))
          << c.name << " master cell of unit " << i;
    }
    EXPECT_EQ(run.fx.grids[run.fx.grids.Search("HydrologicResponseUnits")].file_name,
              "All_HydrologicResponseUnits");
    EXPECT_TRUE(std::filesystem::exists(run.file("All_HydrologicResponseUnits")));
    EXPECT_TRUE(std::filesystem::exists(run.file("Master_HydrologicResponseUnits")));
  }
}

// Spin-up is off both without the section and with a switch of 0, after which no further lines are
// needed.
TEST(SpinUp, SettingsOff) {
  for (const char* extra : {"", "[SpinUp]\n0\n"}) {
    SmallRun run("0\n", extra);
    ASSERT_EQ(FatalCode([&] { run.setup->RunAll(); }), -1) << run.fx.screen.str();
    // Three stale records and settings of 7 make sure that CreateHRUs resets what it is handed:
    // the list shrinks to the placeholder and the settings become 0.
    std::vector<HruRecord> units(3);
    SpinUpSettings s{7, 7, 7};
    ASSERT_EQ(FatalCode([&] { s = run.setup->CreateHRUs(units); }), -1);
    EXPECT_EQ(s.spin_up, 0);
    EXPECT_EQ(s.temperature_pre_spin_up, 0);
    EXPECT_EQ(s.repeat_count, 0);
    EXPECT_EQ(units.size(), 1u);
    EXPECT_EQ(run.fx.grids.Search("MasterHydrologicResponseUnits"), 0);
  }
}

// A given grid whose first row reads 7, 7, 3 is renumbered 1, 1, 2; nodata
// forms a unit of its own. Input and output directory coincide, so the
// renumbered grid goes to a file of its own and the input stays as it was.
TEST(SpinUp, UnitsFromAGivenGrid) {
  // The last 0 is the number of class grids and selects the given grid. The 2 by 3 zone grid is
  // all ones, so the no-data code at (2, 2) lies inside the domain.
  SmallRun run("1\nhru.asc HydrologicResponseUnits 0\n", "[SpinUp]\n1\n0\n2\n0\n",
               ProgramVariant::kRichards, GridRows{{1, 1, 1}, {1, 1, 1}});
  const std::string input = AsciiGrid({{7, 7, 3}, {3, N, 7}});
  WriteFile(run.file("hru.asc"), input);
  ASSERT_EQ(FatalCode([&] { run.setup->RunAll(); }), -1) << run.fx.screen.str();
  std::vector<HruRecord> units;
  SpinUpSettings s;
  ASSERT_EQ(FatalCode([&] { s = run.setup->CreateHRUs(units); }), -1) << run.fx.screen.str();
  EXPECT_EQ(s.spin_up, 1);
  EXPECT_EQ(s.repeat_count, 2);
  // Codes are numbered as first met: 7 becomes 1, 3 becomes 2 and -9999 becomes 3, so the second
  // row 3, -9999, 7 turns into 2, 3, 1.
  ExpectGrid(*run.setup->Grid("HydrologicResponseUnits"), {{1, 1, 2}, {2, 3, 1}}, "units");
  ExpectGrid(*run.setup->Grid("MasterHydrologicResponseUnits"), {{1, N, 2}, {N, 3, N}}, "master");
  ASSERT_EQ(units.size(), 4u);
  // For a given grid the record keeps the original code as text, which ties the new number to the
  // input.
  EXPECT_EQ(units[1].classes, "7");
  EXPECT_EQ(units[2].classes, "3");
  EXPECT_EQ(units[3].classes, "-9999");
  EXPECT_EQ(units[3].row, 2);
  EXPECT_EQ(units[3].col, 2);

  EXPECT_EQ(test::ReadFile(run.file("hru.asc")), input);
  EXPECT_TRUE(std::filesystem::exists(run.file("hru_hru.asc")));
  EXPECT_NE(run.fx.screen.str().find("the renumbered response-unit grid is written as "
                                     "hru_hru.asc"),
            std::string::npos)
      << run.fx.screen.str();
}

// The main set-up succeeds in every case here; the fault comes up only when CreateHRUs is called.
TEST(SpinUp, Faults) {
  struct Case {
    const char* name;
    std::string standard;
    std::string section;
    int code;
    // Part of the screen output, not the whole of it.
    const char* message;
  };
  // In the first case 10000 at width 1 gives class 10000, one more than the largest allowed. The
  // short class line names a grid and a width but no transformation.
  const std::vector<Case> cases = {
      {"class above 9999", "1\nc1.asc c1 0\n", "[SpinUp]\n1\n0\n1\n1\nc1 1 none\n", kCodeHruClass,
       "Creating HRUs resulted in a re-classify result of 10000 for grid c1 at row=2 and col=3."},
      {"no given grid", "0\n", "[SpinUp]\n1\n0\n1\n0\n", kCodeHruGridMissing,
       "standard grid with identifier HydrologicResponseUnits not found (Hydrologic Respond "
       "Units, HRU; used for SpinUp mode)"},
      {"unknown class grid", "0\n", "[SpinUp]\n1\n0\n1\n1\nnone 1 none\n", kCodeGridMissing, ""},
      {"short class line", "0\n", "[SpinUp]\n1\n0\n1\n1\nc1 1\n", kCodeControlFile,
       "error in control file,  error reading HRU defintions ; not found!"},
      {"no repeat count", "0\n", "[SpinUp]\n1\n0\n", kCodeControlFile,
       "error in control file, repeatCnt not found; not found!"},
  };
  for (const Case& c : cases) {
    SmallRun run(c.standard, c.section);
    // The 10000 sits at (2, 3), the cell that the first message names.
    WriteFile(run.file("c1.asc"), AsciiGrid({{1, 1, 1}, {1, 1, 10000}, {1, 1, 1}, {1, 1, 1}}));
    ASSERT_EQ(FatalCode([&] { run.setup->RunAll(); }), -1) << c.name << run.fx.screen.str();
    std::vector<HruRecord> units;
    EXPECT_EQ(FatalCode([&] { run.setup->CreateHRUs(units); }), c.code) << c.name;
    EXPECT_NE(run.fx.screen.str().find(c.message), std::string::npos) << c.name << "\n"
                                                                      << run.fx.screen.str();
  }
}

}  // namespace
}  // namespace torva

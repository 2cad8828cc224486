/*
 * Tests the checks that compare the codes in a soil, land-use or irrigation grid with the codes of
 * their table and then replace each code by its position in that table. The tests build a small
 * fixture, send a check through its Run method and compare the fatal code, the screen text and the
 * grid afterwards. The check reaches the fixture's grid through the grid table, so the results are
 * read back from the same matrix. The multilayer tests add lists of layer codes that are
 * translated in the same call.
 */
#include "tables/code_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "grids/grid_geometry.h"
#include "grids/grid_table.h"
#include "support/fatal_code.h"

namespace torva {
namespace {

// The index must not be 0, because the checks do nothing for a grid index of 0.
constexpr int kIndex = 5;
constexpr double X = kNoData;  // a cell outside the model area

const std::string kRule =
    "-----------------------------------------------------------------------\n";

// A model grid of 2 x 3 cells with a code grid at grid-table index 5.
struct CodeGridFixture {
  // Both lists hold six values in row order. The grid-table entry points at the grid member and
  // diag writes to the screen member, so a copied fixture would still refer to the old object; the
  // tests build each one in place.
  explicit CodeGridFixture(const std::vector<double>& zone_values,
                           const std::vector<double>& code_values,
                           const char* identifier = "soil_types")
      : zones(1, 2, 3, 0), grid(1, 2, 3, 0) {
    // The geometry must give the same 2 x 3 extent as the matrices, since a grid that does not
    // cover the model is fatal.
    geometry.nrows = 2;
    geometry.ncols = 3;
    geometry.last_row = 2;
    Set(zones, zone_values);
    Set(grid, code_values);
    GridTableEntry& entry = grids[kIndex];
    entry.in_use = true;
    entry.data = &grid;
    // File name and identifier come back in the messages, as in "grid in/codes.asc (soil_types)".
    entry.file_name = "in/codes.asc";
    entry.identifier = identifier;
  }
  static void Set(Matrix2& m, const std::vector<double>& values) {
    // Rows and columns count from 1 and the list from 0: row 2, column 1 takes element (2 - 1) * 3
    // + 1 - 1 = 3.
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 3; ++c) m[r][c] = values[static_cast<std::size_t>((r - 1) * 3 + c - 1)];
  }
  std::vector<double> Values() const {
    std::vector<double> v;
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 3; ++c) v.push_back(grid[r][c]);
    return v;
  }
  // Runs a check and returns the code of its fatal error, -1 without one.
  template <typename F>
  int Run(F check) {
    // The area is put together at the call, so a test may still exchange the grid or clear a table
    // entry before it.
    return test::FatalCode([&] { check(diag, grids, CodeCheckArea{geometry, zones}); });
  }

  GridGeometry geometry;
  Matrix2 zones;
  Matrix2 grid;
  GridTable grids;
  // Declared before diag, which is constructed on it; members are initialised in the order of
  // their declaration.
  std::ostringstream screen;
  DiagStream diag{screen};
};

const std::vector<double> kAllInside = {1, 1, 1, 1, 1, 1};

auto Soil(std::vector<int> codes) {
  // The codes are captured by value, so the returned check can be stored and run after the
  // argument is gone.
  return [codes](DiagStream& d, GridTable& g, const CodeCheckArea& a) {
    check_SOIL_Codes(d, g, kIndex, a, codes);
  };
}

TEST(CodeChecks, SoilCodesBecomePositions) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    std::vector<double> zones;
    std::vector<double> before;
    std::vector<double> after;
    // Stays empty where each code equals its position; otherwise one line per changed code, in
    // table order.
    std::string replaced;  // the replace entries
  };
  // Positions count from 1: with codes 10, 20, 30 a cell of 20 becomes 2. The swap case shows that
  // a replaced cell must not be matched again: with codes 2, 1 a plain pass per code over the same
  // grid would turn every 2 into 1 and then every 1 into 2, leaving only 2s. In the fractions case
  // 20.7 becomes 2, while 1.5 becomes 1 without a message because code and position are equal.
  const Case cases[] = {
      {"positions already", {1, 2, 3}, kAllInside, {1, 2, 3, 3, 2, 1}, {1, 2, 3, 3, 2, 1}, ""},
      {"tens",
       {10, 20, 30},
       kAllInside,
       {10, 20, 30, 30, 10, 20},
       {1, 2, 3, 3, 1, 2},
       "10 replaced by 1 ...\n20 replaced by 2 ...\n30 replaced by 3 ...\n"},
      {"swap",
       {2, 1},
       kAllInside,
       {1, 2, 2, 1, 1, 2},
       {2, 1, 1, 2, 2, 1},
       "2 replaced by 1 ...\n1 replaced by 2 ...\n"},
      // Outside the model area nothing is checked, but codes are replaced.
      {"outside",
       {10, 20},
       {1, X, X, 1, 1, -10000},
       {10, 20, 99, 20, 10, 10},
       {1, 2, 99, 2, 1, 1},
       "10 replaced by 1 ...\n20 replaced by 2 ...\n"},
      // A fraction is checked by its integer part and leaves no fraction.
      {"fractions",
       {1, 20},
       {1, 1, 1, X, 1, X},
       {1.5, 20.7, 1, 20.2, 20, -0.5},
       {1, 2, 1, 2, 2, -0.5},
       "20 replaced by 2 ...\n"},
  };
  for (const Case& c : cases) {
    CodeGridFixture fx(c.zones, c.before);
    EXPECT_EQ(fx.Run(Soil(c.codes)), -1) << c.name << fx.screen.str();
    EXPECT_EQ(fx.Values(), c.after) << c.name;
    // The two heading lines appear even if no code changes.
    EXPECT_EQ(fx.screen.str(),
              "1.: checking soil type codes\n2.:replacing soil type codes "
              "in/codes.asc\n" +
                  c.replaced)
        << c.name;
  }
}

TEST(CodeChecks, MissingCodesAreFatal) {
  struct Case {
    const char* name;
    std::vector<double> values;
    int expected;
    std::string body;  // between the rules
  };
  // Fixes the table to codes 10 and 20 and gives the check the signature that the loop below
  // calls.
  const auto landuse = [](DiagStream& d, GridTable& g, const CodeCheckArea& a) {
    check_Landuse_Codes(d, g, kIndex, a, std::vector<int>{10, 20});
  };
  const auto irrigation = [](DiagStream& d, GridTable& g, const CodeCheckArea& a) {
    check_irrig_Codes(d, g, kIndex, a, std::vector<int>{10, 20});
  };
  struct Check {
    const char* check_line;
    int code;
    const char* head;
    const char* tail;
    // The callables have different types; std::function lets one array hold them.
    std::function<void(DiagStream&, GridTable&, const CodeCheckArea&)> run;
  };
  // The three checks get the same table and the same grid, so they differ only in heading, wording
  // and fatal code: 32 for soil, 31 for land use and irrigation.
  const Check checks[] = {
      {"1.: checking soil type codes", 32, "soil type ", "is not present in the control file \n",
       Soil({10, 20})},
      {"1.: checking codes in land use grid", 31, "land use ",
       "is not present in the land use table in the control file \n", landuse},
      {"1.: checking codes in irrigation grid", 31, "irrigation type ",
       "is not present in the irrigation table in the control file \n", irrigation},
  };
  for (const Check& check : checks) {
    // The first missing code in row order stops the check: 30.5 in row 1.
    CodeGridFixture fx(kAllInside, {10, 20, 30.5, 40, 10, 20});
    EXPECT_EQ(fx.Run(check.run), check.code) << check.check_line;
    // The message shows the cell value as it stands in the grid, 30.5, although the lookup goes by
    // its integer part 30.
    EXPECT_EQ(fx.screen.str(), std::string(check.check_line) + "\n\n" + kRule + check.head +
                                   "30.5 in grid in/codes.asc (soil_types)\n" + check.tail + kRule +
                                   "\n\n")
        << check.check_line;
    // Nothing was replaced.
    EXPECT_EQ(fx.Values(), (std::vector<double>{10, 20, 30.5, 40, 10, 20}));
  }
  // An empty table fails at the first cell of the model area.
  CodeGridFixture empty({X, 1, 1, 1, 1, 1}, {7, 8, 9, 9, 9, 9});
  // Cell 1 lies outside the model area, so its 7 is passed over and the message names the 8 of
  // cell 2.
  EXPECT_EQ(empty.Run(Soil({})), 32);
  EXPECT_NE(empty.screen.str().find("soil type 8 in grid"), std::string::npos);
}

TEST(CodeChecks, IrrigationCellsWithoutIrrigationPass) {
  // 0, -3 and -0.5 are not in the table and still pass unchanged, while 10.25 is looked up as 10
  // and becomes 1.
  CodeGridFixture fx(kAllInside, {0, -3, 20, 10, -0.5, 10.25}, "irrigation_codes");
  EXPECT_EQ(fx.Run([](DiagStream& d, GridTable& g, const CodeCheckArea& a) {
    check_irrig_Codes(d, g, kIndex, a, std::vector<int>{10, 20});
  }),
            -1)
      << fx.screen.str();
  EXPECT_EQ(fx.Values(), (std::vector<double>{0, -3, 2, 1, -0.5, 1}));
  EXPECT_EQ(fx.screen.str(),
            "1.: checking codes in irrigation grid\n2.:replacing codes in irrigation grid "
            "in/codes.asc\n10 replaced by 1 ...\n20 replaced by 2 ...\n");
  // In the soil grid such cells must be codes.
  CodeGridFixture soil(kAllInside, {0, 10, 10, 10, 10, 10});
  EXPECT_EQ(soil.Run(Soil({10})), 32);
}

TEST(CodeChecks, GridIndexZeroDoesNothing) {
  // 99 is in none of the tables given below, so a check that looked at the grid would end with a
  // fatal error. Index 0 returns before even the heading is written.
  CodeGridFixture fx(kAllInside, {99, 99, 99, 99, 99, 99});
  EXPECT_EQ(fx.Run([](DiagStream& d, GridTable& g, const CodeCheckArea& a) {
    check_SOIL_Codes(d, g, 0, a, std::vector<int>{1});
    check_Landuse_Codes(d, g, 0, a, std::vector<int>{1});
    // The land-use check has two overloads, without and with a multilayer table; both have to
    // accept index 0.
    check_Landuse_Codes(d, g, 0, a, std::vector<int>{1}, {});
    check_irrig_Codes(d, g, 0, a, std::vector<int>{1});
  }),
            -1);
  EXPECT_EQ(fx.screen.str(), "");
  EXPECT_EQ(fx.Values(), std::vector<double>(6, 99));
}

TEST(CodeChecks, GridNotCoveringTheModelIsFatal) {
  CodeGridFixture fx(kAllInside, kAllInside);
  // The assignment changes the matrix in place, so the table entry still points at it. The cell
  // values are valid codes, which leaves the missing column as the cause of the failure.
  fx.grid = Matrix2(1, 2, 2, 0);  // one column short
  EXPECT_EQ(fx.Run(Soil({1})), kCodeGridMissing);
  CodeGridFixture no_data(kAllInside, kAllInside);
  no_data.grids[kIndex].data = nullptr;
  EXPECT_EQ(no_data.Run(Soil({1})), kCodeGridMissing);
}

// A multilayer table of two entries with three layers each.
struct Multilayer {
  // Each list starts with the number of its layers and continues with their codes. The entries get
  // the codes 100 and 200 and work on the lists held here, so the entries of a copy would still
  // refer to the lists of the first object.
  Multilayer(std::vector<int> first, std::vector<int> second)
      : working{first, second}, as_read{first, second} {
    for (std::size_t f = 0; f < 2; ++f)
      entries.push_back({static_cast<int>(100 * (f + 1)), working[f], as_read[f]});
  }
  // The check writes positions into these lists and leaves as_read with the original codes.
  std::vector<std::vector<int>> working;
  std::vector<std::vector<int>> as_read;
  std::vector<MultilayerLayerCodes> entries;
};

TEST(CodeChecks, MultilayerGridAndLayerCodes) {
  // Land-use codes 31, 32 and 5 stand at positions 1, 2 and 3.
  const std::vector<int> landuse = {31, 32, 5};
  // Element 0, the count 3, is no layer code and must come through unchanged.
  Multilayer ml({3, 32, 31, 5}, {3, 5, 31, -9999});
  // The grid holds multilayer codes, not land-use codes: 100 and 200 become the entry positions 1
  // and 2, and 100.5 counts as 100.
  CodeGridFixture fx(kAllInside, {100, 200, 200, 100, 100.5, 200}, "landuse");
  EXPECT_EQ(fx.Run([&](DiagStream& d, GridTable& g, const CodeCheckArea& a) {
    check_Landuse_Codes(d, g, kIndex, a, landuse, ml.entries);
  }),
            -1)
      << fx.screen.str();
  EXPECT_EQ(fx.Values(), (std::vector<double>{1, 2, 2, 1, 1, 2}));
  // A later layer at the no-data value stands for no layer and stays.
  EXPECT_EQ(ml.working[0], (std::vector<int>{3, 2, 1, 3}));
  EXPECT_EQ(ml.working[1], (std::vector<int>{3, 3, 1, -9999}));
  EXPECT_EQ(ml.as_read[0], (std::vector<int>{3, 32, 31, 5}));
  EXPECT_EQ(ml.as_read[1], (std::vector<int>{3, 5, 31, -9999}));
  // Layer replacements are reported by land-use position first and by entry second: code 31 in
  // both entries, then 32, then 5.
  EXPECT_EQ(fx.screen.str(),
            "1.: checking codes in land use grid\n"
            "2.:replacing codes in land use grid in/codes.asc\n"
            "100 replaced by 1 ...\n200 replaced by 2 ...\n"
            "Code replacement in MultiLayer-Landuse 1: changed Layer-Code #2 from 31 to 1\n"
            "Code replacement in MultiLayer-Landuse 2: changed Layer-Code #2 from 31 to 1\n"
            "Code replacement in MultiLayer-Landuse 1: changed Layer-Code #1 from 32 to 2\n"
            "Code replacement in MultiLayer-Landuse 1: changed Layer-Code #3 from 5 to 3\n"
            "Code replacement in MultiLayer-Landuse 2: changed Layer-Code #1 from 5 to 3\n");
}

TEST(CodeChecks, MultilayerFailures) {
  const std::vector<int> landuse = {31, 32};
  struct Case {
    const char* name;
    std::vector<double> grid;
    std::vector<int> first;
    std::vector<int> second;
    int expected;
    std::string fatal;
  };
  // 311 stands for a grid code that no multilayer entry has, here 300, and 312 for a fault in the
  // layer codes of an entry. Layer code 33 of entry 200 is not among 31 and 32, and -9999 is
  // accepted in a later layer but not in the first.
  const Case cases[] = {
      {"grid code",
       {100, 300, 100, 100, 100, 100},
       {2, 31, 32},
       {2, 31, -9999},
       311,
       "\n" + kRule +
           "land use 300 in grid in/codes.asc (landuse)\nis not present in the "
           "multilayer-landuse-table in the control file \n" +
           kRule + "\n\n"},
      {"layer code",
       {100, 200, 100, 100, 100, 100},
       {2, 31, 32},
       {2, 31, 33},
       312,
       "\n" + kRule +
           "Error: not all layer codes from landuse 200 from MultiLayer_Landuse-Table\nare "
           "present in the landuse-table in the control file: Here, code 33 is missing.\n" +
           kRule + "\n\n"},
      {"first layer",
       {100, 200, 100, 100, 100, 100},
       {2, 31, 32},
       {2, -9999, 31},
       312,
       "\n\n" + kRule +
           "Error: the first Layer code of each MultiLayer-Landuse Entry \nmust be a valid "
           "entry (not 9999 or larger):\nHere, line 2 contains -9999 as first layer code.\n" +
           kRule + "\n\n"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, because a check may change the lists in place.
    Multilayer ml(c.first, c.second);
    CodeGridFixture fx(kAllInside, c.grid, "landuse");
    EXPECT_EQ(fx.Run([&](DiagStream& d, GridTable& g, const CodeCheckArea& a) {
      check_Landuse_Codes(d, g, kIndex, a, landuse, ml.entries);
    }),
              c.expected)
        << c.name;
    const std::string screen = fx.screen.str();
    // Guards the subtraction below, which would wrap around on a shorter screen and make substr
    // throw.
    ASSERT_GE(screen.size(), c.fatal.size()) << c.name;
    // Only the end is compared, because the heading lines before the fatal text are not part of
    // the expected string.
    EXPECT_EQ(screen.substr(screen.size() - c.fatal.size()), c.fatal) << c.name << screen;
    // No layer code was replaced.
    EXPECT_EQ(ml.working[0], c.first) << c.name;
  }
  // A multilayer table without entries: every grid code is missing.
  CodeGridFixture empty(kAllInside, {100, 100, 100, 100, 100, 100}, "landuse");
  // The empty table ends with the same code as an unknown grid code, not with one of its own.
  EXPECT_EQ(empty.Run([&](DiagStream& d, GridTable& g, const CodeCheckArea& a) {
    check_Landuse_Codes(d, g, kIndex, a, landuse, {});
  }),
            311);
}

}  // namespace
}  // namespace torva

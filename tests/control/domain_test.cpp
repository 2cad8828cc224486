/*
 * Checks the helpers that set up the model domain, from file names and row ranges to grid headers,
 * the search for the ice grid and a switch of the control file. Most tests run a table of cases
 * through one function. The readers get real files in a temporary directory. Messages are caught
 * in a string stream so that their text can be compared, and fatal ends are checked by their code.
 */
#include "control/domain.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/model_fixture.h"
#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_table.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::FatalCode;

// The level that the diagnostic stream holds after the message about a missing ice grid.
constexpr int kInfoLevel = 3;

// Only the last dot after the last slash starts an extension: dhm.v1.grd keeps its .v1, and the
// dots of ../grids or in.dir are left alone. A name that ends in a dot does not get a second one.
TEST(DerivedGridFileName, CutsTheExtensionOfTheFileOnly) {
  struct Case {
    const char* base;
    const char* suffix;
    const char* expected;
  };
  const Case cases[] = {
      {"zones.asc", "intern.cx", "zones.intern.cx"},
      {"zones", "intern.cx", "zones.intern.cx"},
      {"data/dhm.v1.grd", "intern.sl", "data/dhm.v1.intern.sl"},
      {"../grids/zones", "intern.csx", "../grids/zones.intern.csx"},
      {"./in.dir/regions.asc", "intern.w1", "./in.dir/regions.intern.w1"},
      {"zones.", "intern.r1", "zones.intern.r1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DerivedGridFileName(c.base, c.suffix), c.expected) << c.base;
  EXPECT_EQ(LanduseLayerId(1), "landuse1");
  EXPECT_EQ(LanduseLayerId(12), "landuse12");
}

// The layer range is the own rows plus one halo row on each side, cut off at the grid's edge: own
// rows 5 to 7 give 4 to 8, and rows 8 to 10 give 7 to 10. The full range is the same except on
// process 0, which has the whole grid whatever its own rows are.
TEST(DomainRowRanges, FollowTheOwnRowsAndTheHalo) {
  struct Case {
    int rank, first, last;
    RowRange full, own, layer;
  };
  // A grid of 10 rows.
  const Case cases[] = {
      {0, 1, 10, {1, 10}, {1, 10}, {1, 10}},  // one process
      {0, 1, 4, {1, 10}, {1, 4}, {1, 5}},     // first strip
      {1, 5, 7, {4, 8}, {5, 7}, {4, 8}},      // middle strip
      {2, 8, 10, {7, 10}, {8, 10}, {7, 10}},  // last strip
  };
  for (const Case& c : cases) {
    GridGeometry g;
    g.nrows = 10;
    g.first_row = c.first;
    g.last_row = c.last;
    const RowRange full = FullRowRange(g, c.rank);
    const RowRange own = OwnRowRange(g);
    const RowRange layer = LanduseLayerRowRange(g, c.rank);
    EXPECT_EQ(full.first, c.full.first) << c.rank;
    EXPECT_EQ(full.last, c.full.last) << c.rank;
    EXPECT_EQ(own.first, c.own.first) << c.rank;
    EXPECT_EQ(own.last, c.own.last) << c.rank;
    EXPECT_EQ(layer.first, c.layer.first) << c.rank;
    EXPECT_EQ(layer.last, c.layer.last) << c.rank;
  }
}

// The raw bytes of the values in the machine's own byte order, as a binary grid file holds them. T
// must be a plain number type, since its memory is copied as it is.
template <typename T>
std::string Binary(const std::vector<T>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// The six header values are taken by their position, so in an ASCII file the misspelled keywords
// still work. Row and column counts are cut to whole numbers, not rounded: 3.7 columns become 3,
// and 3.9 rows become 3.
TEST(ReadDomainHeader, ReadsAsciiDoubleAndFloatHeaders) {
  struct Case {
    const char* what;
    std::string content;
    int ncols, nrows;
    double xll, yll, cs, nodata;
  };
  const std::vector<double> doubles{7.0, 3.9, 1000.5, 2000.25, 25.0, -9999.0, 0,
                                    0,   0,   0,      0,       0,    1.0,     2.0};
  // The corner values have exact float forms, so they can be compared as doubles without a
  // tolerance.
  const std::vector<float> floats{6.0f, 2.0f, 10.5f, 20.25f, 50.0f, -9999.0f, 0, 0, 0, 0, 0, 0};
  const Case cases[] = {
      {"ascii",
       "ncols 5\nnrows 4\nxllcorner 100.5\nyllcorner -20\ncellsize 12.5\nNODATA_value -1\n1 2\n", 5,
       4, 100.5, -20.0, 12.5, -1.0},
      {"misspelled keywords", "ncolumns 3.7\nrows 2\nx 1\ny 2\nsize 3\nnd -9999\n", 3, 2, 1.0, 2.0,
       3.0, -9999.0},
      {"double", Binary(doubles), 7, 3, 1000.5, 2000.25, 25.0, -9999.0},
      {"float", Binary(floats), 6, 2, 10.5, 20.25, 50.0, -9999.0},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string file = dir.file("zones.grd");
    test::WriteFile(file, c.content);
    std::ostringstream screen;
    DiagStream diag(screen);
    const GridGeometry g = ReadDomainHeader(file, diag);
    EXPECT_EQ(g.ncols, c.ncols) << c.what;
    EXPECT_EQ(g.nrows, c.nrows) << c.what;
    EXPECT_DOUBLE_EQ(g.xllcorner, c.xll) << c.what;
    EXPECT_DOUBLE_EQ(g.yllcorner, c.yll) << c.what;
    EXPECT_DOUBLE_EQ(g.cellsize, c.cs) << c.what;
    EXPECT_DOUBLE_EQ(g.nodata, c.nodata) << c.what;
  }
}

TEST(ReadDomainHeader, RefusesBadFiles) {
  struct Case {
    const char* what;
    std::string content;  // no file at all when it is "-"
    int code;
    std::string message;  // after "FATAL: ", before the file name
  };
  const std::vector<double> short_double{4, 4, 0, 0, 1, -9999, 0, 0};
  // Eight values, so the reader fails at the ninth. The message speaks of a double value for a
  // float file too.
  const std::vector<float> short_float{4, 4, 0, 0, 1, -9999, 0, 0};
  // Long enough for a float header, but the sixth value is -1. Without -9999 in that place the
  // file is not recognised as binary.
  const std::vector<float> unmarked{4, 4, 0, 0, 1, -1, 0, 0, 0, 0, 0, 0};
  const Case cases[] = {
      {"missing file", "-", 21, "error opening "},
      {"upper-case keyword",
       "NCOLS 4\nNROWS 4\nXLLCORNER 0\nYLLCORNER 0\nCELLSIZE 1\n"
       "NODATA_VALUE -9999\n",
       22, "could not recognise file format (ascii, float or double) for "},
      {"ascii value missing", "ncols 4\nnrows 4\nxllcorner 0\nyllcorner\n", 22, "error reading "},
      {"short double header", Binary(short_double), 22,
       "error reading double value from the header of "},
      {"short float header", Binary(short_float), 22,
       "error reading double value #9 from the header of "},
      {"no mark", Binary(unmarked), 22,
       "could not recognise file format (ascii, float or double) for "},
      {"zero cell size", "ncols 4\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 0\nnd -9999\n", 22,
       "invalid cellsize 0 in the header of "},
      {"no rows", "ncols 4\nnrows 0\nxllcorner 0\nyllcorner 0\ncellsize 1\nnd -9999\n", 22,
       "invalid nrows 0 in the header of "},
  };
  for (const Case& c : cases) {
    // A new directory for each case, so that the case without a file cannot find one left by
    // another.
    test::TempDir dir;
    const std::string file = dir.file("zones.grd");
    if (c.content != "-") test::WriteFile(file, c.content);
    std::ostringstream screen;
    DiagStream diag(screen);
    EXPECT_EQ(FatalCode([&] { ReadDomainHeader(file, diag); }), c.code) << c.what;
    // The file name must follow the message directly, which also checks that the full path is
    // shown.
    EXPECT_NE(screen.str().find(c.message + file), std::string::npos)
        << c.what << ": " << screen.str();
  }
}

// The result is the index of the matching entry, or 0 if there is none. The identifier must match
// as a whole, so ice_firn_old does not count. The message gives the position where the search
// stopped: after three filled entries that is 4.
TEST(CheckIceFirnGrid, SearchesUpToTheFirstEntryWithoutFile) {
  struct Case {
    std::vector<std::string> identifiers;  // entries 1, 2, ...; "" = no file name
    int expected;
    const char* info;
  };
  const Case cases[] = {
      {{"[zone_grid]", "[elevation_model]", "ice_firn"}, 3, ""},
      {{"[zone_grid]", "[elevation_model]", "landuse"},
       0,
       "ice-grid not found in memory (at position 4)\n"},
      // A grid after an entry without a file name is not seen.
      {{"[zone_grid]", "", "ice_firn"}, 0, "ice-grid not found in memory (at position 2)\n"},
      {{"[zone_grid]", "ice_firn_old"}, 0, "ice-grid not found in memory (at position 3)\n"},
  };
  for (const Case& c : cases) {
    GridTable grids;
    for (std::size_t i = 0; i < c.identifiers.size(); ++i) {
      GridTableEntry& e = grids[static_cast<int>(i) + 1];
      // Set for the entry without a file name as well, which shows that the empty file name ends
      // the search and not this flag.
      e.in_use = true;
      e.identifier = c.identifiers[i];
      e.file_name = c.identifiers[i].empty() ? "" : "grid" + std::to_string(i);
    }
    std::ostringstream screen;
    DiagStream diag(screen);
    EXPECT_EQ(CheckIceFirnGrid(grids, diag), c.expected);
    // The console shows the entry without its level prefix.
    EXPECT_EQ(screen.str(), c.info);
    if (c.expected == 0) {
      EXPECT_EQ(diag.level(), kInfoLevel);
    }
  }
}

// With a file name in each entry nothing stops the search early, so it has to end at the table's
// limit by itself and still report the grid as missing.
TEST(CheckIceFirnGrid, FullTableStopsAtTheEnd) {
  GridTable grids;
  for (int i = 1; i <= kLastGridIndex; ++i) {
    grids[i].in_use = true;
    grids[i].file_name = "g";
    grids[i].identifier = "g";
  }
  std::ostringstream screen;
  DiagStream diag(screen);
  EXPECT_EQ(CheckIceFirnGrid(grids, diag), 0);
  EXPECT_EQ(diag.level(), kInfoLevel);
  EXPECT_EQ(screen.str(), "ice-grid not found in memory (at position 1000)\n");
}

// Other sections are skipped and only the first value after the heading counts, so the 2 on the
// next line is not read. Text that is no number gives 0 without an error, but a missing section is
// fatal.
TEST(ReadRadiationCorrection, ReadsTheFirstValueOfTheSection) {
  struct Case {
    const char* content;
    int expected;  // -1: FATAL 17
  };
  const Case cases[] = {
      {"[other]\n5\n[radiation_correction]\n1   # switch\n2\n", 1},
      {"[radiation_correction]\n0\n", 0},
      {"[radiation_correction]\nyes\n", 0},
      {"[radiation]\n1\n", -1},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string path = dir.file("control.intern");
    test::WriteFile(path, c.content);
    test::ModelFixture f;
    const std::string owner = "defaults";
    SectionReader file(f.diag, owner);
    ASSERT_TRUE(file.Open(path));
    if (c.expected < 0)
      EXPECT_EQ(FatalCode([&] { ReadRadiationCorrection(file); }), 17) << c.content;
    else
      EXPECT_EQ(ReadRadiationCorrection(file), c.expected) << c.content;
  }
}

}  // namespace
}  // namespace torva

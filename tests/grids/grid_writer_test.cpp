/*
 * Tests WriteGrid and WriteGridMatrix by writing small grids and reading the bytes back. A binary
 * file holds twelve header values, six for the geometry and six statistics, and then the cells row
 * by row, all 4 or 8 bytes wide. A text file has six named header lines instead. WriteGridMatrix
 * also masks the caller's grid outside the column ranges. Further tests provoke fatal errors with
 * special device files and let gdalinfo read a text grid.
 */
#include "grids/grid_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/error_codes.h"
#include "grids/grid_fixtures.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::ExpectFatal;
using test::Geometry;
using test::MakeGrid;
using test::ValueAt;

// Header values are written with six decimals, unlike the cells, which keep six significant
// digits.
const std::string kAsciiHeader =
    "ncols\t3\nnrows\t2\nxllcorner\t100.500000\nyllcorner\t200.000000\ncellsize\t10.000000\n"
    "nodata_value\t-9999.000000\n";

TEST(WriteGrid, AsciiBytesExact) {
  test::TempDir dir;
  DiagStream diag;
  const GridGeometry g = Geometry(3, 2, 100.5, 200.0, 10.0);
  // The values reach both exponent forms: 1234567 loses its last digit and becomes 1.23457e+06,
  // and 1e-7 is written as 1e-07.
  const Matrix2 grid = MakeGrid({{1.5, -2.25, 1234567.0}, {0.001, 1e-7, -9999.0}});
  WriteGrid(diag, g, dir.file("a.asc"), grid, {.ascii = true}, {});
  EXPECT_EQ(test::ReadFile(dir.file("a.asc")),
            kAsciiHeader + "1.5\t-2.25\t1.23457e+06\n0.001\t1e-07\t-9999\n");
}

TEST(WriteGrid, AbsentRowsInAscii) {
  test::TempDir dir;
  DiagStream diag;
  GridGeometry g = Geometry(3, 2, 100.5, 200.0, 10.0);
  // A no-data value other than -9999 separates the two writers. For absent rows WriteGrid writes
  // -9999 regardless, while WriteGridMatrix writes the value from the geometry.
  g.nodata = -1.0;
  Matrix2 grid(2, 2, 3, 2);  // row 1 is held by another process
  grid[2][1] = 4;
  grid[2][2] = 5;
  grid[2][3] = 6;
  const std::string header =
      "ncols\t3\nnrows\t2\nxllcorner\t100.500000\nyllcorner\t200.000000\ncellsize\t10.000000\n"
      "nodata_value\t-1.000000\n";
  WriteGrid(diag, g, dir.file("a.asc"), grid, {.ascii = true}, {});
  EXPECT_EQ(test::ReadFile(dir.file("a.asc")), header + "-9999\t-9999\t-9999\n4\t5\t6\n");
  WriteGridMatrix(diag, g, dir.file("m.asc"), grid, {.ascii = true}, {});
  EXPECT_EQ(test::ReadFile(dir.file("m.asc")), header + "-1\t-1\t-1\n4\t5\t6\n");
}

TEST(WriteGrid, BinaryLayout) {
  test::TempDir dir;
  DiagStream diag;
  const GridGeometry g = Geometry(3, 2, 100.5, 200.0, 10.0);
  Matrix2 grid(2, 2, 3, 2);  // row 1 absent: written as no-data
  grid[2][1] = 0.5;
  grid[2][2] = 1.5;
  grid[2][3] = 2.5;
  for (int width : {4, 8}) {
    const std::string path = dir.file("b" + std::to_string(width));
    WriteGrid(diag, g, path, grid, {.dbl = width == 8}, {});
    const std::string bytes = test::ReadFile(path);
    // Twelve header values and six cells make 18 values, so 72 bytes at width 4 and 144 at width
    // 8.
    ASSERT_EQ(bytes.size(), width == 4 ? 72u : 144u);
    const double expected_header[] = {3, 2, 100.5, 200, 10, -9999};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ValueAt(bytes, i, width), expected_header[i]);
    const double expected_data[] = {-9999, -9999, -9999, 0.5, 1.5, 2.5};
    // The cells start at value 12, counted from 0, right after the header.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ValueAt(bytes, 12 + i, width), expected_data[i]);
  }
}

// One grid with the statistics expected for it. Entry 0 of ranges is a filler, because rows are
// numbered from 1.
struct StatsCase {
  const char* name;
  std::vector<std::vector<double>> rows;
  std::vector<ColumnRange> ranges;  // empty: none given
  std::vector<std::vector<double>> area;
  // Expected values 7..12, worked out by hand.
  double w, min, max, sum, mean, sd;
};

// With no counted cell the mean is no-data, and with two the deviation still is. From three on the
// deviation divides by the weight sum less 1.
TEST(WriteGrid, BinaryHeaderStatistics) {
  const double nd = -9999.0;
  // clang-format off
  const StatsCase cases[] = {
      {"all no-data", {{nd, nd, nd}, {nd, nd, nd}}, {}, {}, 0, 0, 0, 0, nd, nd},
      {"two counted", {{1, nd, nd}, {nd, 3, nd}}, {}, {}, 2, 1, 3, 4, 2, nd},
      // 1, 2, 4: S = 7, Q = 21, V = (21 - 49/3) / 2 = 7/3.
      {"three counted", {{1, 2, nd}, {4, nd, nd}}, {}, {}, 3, 1, 4, 7, 7.0 / 3, std::sqrt(7.0 / 3)},
      // Equal values: V = 0 is written as it is.
      {"no spread", {{2, 2, 2}, {nd, nd, nd}}, {}, {}, 3, 2, 2, 6, 2, 0},
      // -9998 is no-data + 1 and not counted; -9997.999999 is.
      {"threshold", {{-9998, -9997.999999, 5}, {nd, nd, nd}}, {}, {},
       2, -9997.999999, 5, 5 - 9997.999999, (5 - 9997.999999) / 2, nd},
      // Row 1 has the range 2..3 weighted 0.5 and 2; row 2 has no domain cell
      // and counts every column with weight 1: W = 5.5, S = 76,
      // Q = 0.5*400 + 2*900 + 1 + 4 + 9 = 2014.
      {"weighted", {{10, 20, 30}, {1, 2, 3}}, {{0, -1}, {2, 3}, {0, 0}},
       {{9, 0.5, 2}, {9, 9, 9}}, 5.5, 1, 30, 76, 76 / 5.5,
       std::sqrt((2014 - 76.0 * 76.0 / 5.5) / 4.5)},
  };
  // clang-format on
  test::TempDir dir;
  DiagStream diag;
  const GridGeometry g = Geometry(3, 2, 0, 0, 1);
  for (const StatsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Matrix2 grid = MakeGrid(c.rows);
    // Declared outside the if below, because the context keeps only a pointer to it and WriteGrid
    // reads it later.
    Matrix2 area;
    GridWriteContext context;
    if (!c.ranges.empty()) context.ranges = &c.ranges;
    if (!c.area.empty()) {
      area = MakeGrid(c.area);
      context.rel_cell_area = &area;
    }
    // The returned header is held in double precision at either width. Only the file is rounded to
    // float, so the narrow case is compared with the cast value.
    for (int width : {8, 4}) {
      const std::string path = dir.file("s.bin");
      GridHeader header;
      WriteGrid(diag, g, path, grid, {.dbl = width == 8}, context, &header);
      const std::string bytes = test::ReadFile(path);
      const double expected[] = {c.w, c.min, c.max, c.sum, c.mean, c.sd};
      for (int i = 0; i < 6; ++i) {
        // The returned header counts from 1 and the file from 0, so statistic i is header[7 + i]
        // but value 6 + i in the file. The 1 in the tolerance keeps it above zero when the
        // expected value is 0.
        EXPECT_NEAR(header[7 + i], expected[i], 1e-9 * (1 + std::fabs(expected[i]))) << i;
        const double stored = ValueAt(bytes, 6 + static_cast<std::size_t>(i), width);
        if (width == 8)
          EXPECT_NEAR(stored, expected[i], 1e-9 * (1 + std::fabs(expected[i]))) << i;
        else
          EXPECT_EQ(stored, static_cast<float>(header[7 + i])) << i;
      }
    }
  }
}

TEST(WriteGridMatrix, MasksCallersGridOutsideRanges) {
  test::TempDir dir;
  DiagStream diag;
  const GridGeometry g = Geometry(3, 2, 0, 0, 1);
  Matrix2 grid = MakeGrid({{1, 2, 3}, {4, 5, 6}});
  // Row 1 keeps only column 2, and the range 0..0 of row 2 keeps nothing. In the weighted case
  // above, WriteGrid counted the whole row for that same range.
  const std::vector<ColumnRange> ranges{{0, -1}, {2, 2}, {0, 0}};
  GridHeader header;
  WriteGridMatrix(diag, g, dir.file("m.bin"), grid, {.dbl = true}, {.ranges = &ranges}, &header);
  // The caller's matrix itself has changed, so its former values are lost after the call.
  EXPECT_EQ(test::Rows(grid, 2, 3),
            (std::vector<std::vector<double>>{{-9999, 2, -9999}, {-9999, -9999, -9999}}));
  EXPECT_EQ(header[7], 1);  // only the cell in row 1, column 2 is left
  EXPECT_EQ(header[10], 2);
}

TEST(WriteGrid, FailuresAreFatal) {
  const GridGeometry small = Geometry(3, 2, 0, 0, 1);
  const Matrix2 grid = MakeGrid({{1, 2, 3}, {4, 5, 6}});
  // The directory does not exist, so opening fails before anything is written. The message names
  // the mode, hence one call for text and one for binary.
  ExpectFatal(
      [&](DiagStream& d) { WriteGrid(d, small, "/nonexistent/x.asc", grid, {.ascii = true}, {}); },
      kCodeGridCreate, "error creating /nonexistent/x.asc for writing in text mode.");
  ExpectFatal([&](DiagStream& d) { WriteGrid(d, small, "/nonexistent/x.bin", grid, {}, {}); },
              kCodeGridCreate, "error creating /nonexistent/x.bin for writing in binary mode.");
  const Matrix2 narrow = MakeGrid({{1, 2}, {4, 5}});
  // /dev/null accepts all output, so the error can only come from the column check.
  ExpectFatal([&](DiagStream& d) { WriteGrid(d, small, "/dev/null", narrow, {}, {}); },
              kCodeWriteError,
              "cannot write grid /dev/null: its rows hold 2 columns, the model grid 3");
  // A small file fails when its buffer is flushed before the close.
  ExpectFatal([&](DiagStream& d) { WriteGrid(d, small, "/dev/full", grid, {.ascii = true}, {}); },
              kCodeWriteError, "error writing \"/dev/full\" (No space left on device)");
  // A large one fails in an output call.
  const GridGeometry big = Geometry(1000, 20, 0, 0, 1);
  // 20000 cells need 40000 bytes even as a single digit and a separator each. /dev/full refuses
  // each write with "no space left", and the three formats must all report it.
  Matrix2 large(1, 20, 1000, 0);
  for (OutputFormat f : {OutputFormat{.ascii = true}, OutputFormat{}, OutputFormat{.dbl = true}})
    ExpectFatal([&](DiagStream& d) { WriteGrid(d, big, "/dev/full", large, f, {}); },
                kCodeWriteError, "write error /dev/full ! (18)");
}

// Returns NaN for a missing key. NaN equals nothing, so the comparison in the test fails instead
// of passing by chance.
double Stat(const std::string& info, const std::string& key) {
  const std::size_t at = info.find(key + "=");
  if (at == std::string::npos) return NAN;
  return std::stod(info.substr(at + key.size() + 1));
}

TEST(WriteGrid, AsciiGridOpensInGdal) {
  test::TempDir dir;
  DiagStream diag;
  const GridGeometry g = Geometry(3, 2, 100, 200, 10);
  WriteGrid(diag, g, dir.file("g.asc"), MakeGrid({{1, 2, 3}, {4, -9999, 6}}), {.ascii = true}, {});
  // Runs inside the temporary directory, so the bare file name is found.
  const test::RunResult run = test::Run("gdalinfo -stats g.asc", dir.path().string());
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string& out = run.output;
  EXPECT_NE(out.find("Size is 3, 2"), std::string::npos) << out;
  // The origin is the upper-left corner: y = 200 + 2 * 10.
  EXPECT_NE(out.find("Origin = (100.000000000000000,220.000000000000000)"), std::string::npos);
  // The y size is negative because rows run from north to south.
  EXPECT_NE(out.find("Pixel Size = (10.000000000000000,-10.000000000000000)"), std::string::npos);
  EXPECT_NE(out.find("NoData Value=-9999"), std::string::npos);
  // Valid values 1, 2, 3, 4, 6: mean 3.2, population variance 66/5 - 3.2^2.
  EXPECT_EQ(Stat(out, "STATISTICS_MINIMUM"), 1);
  EXPECT_EQ(Stat(out, "STATISTICS_MAXIMUM"), 6);
  EXPECT_NEAR(Stat(out, "STATISTICS_MEAN"), 3.2, 1e-9);
  // GDAL divides by the number of cells, here 5, whereas the binary header above divides by the
  // weight sum less 1. The squares add up to 1 + 4 + 9 + 16 + 36 = 66.
  EXPECT_NEAR(Stat(out, "STATISTICS_STDDEV"), std::sqrt(66.0 / 5 - 3.2 * 3.2), 1e-9);
}

}  // namespace
}  // namespace torva

#include "grids/grid_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "grids/grid_fixtures.h"
#include "grids/grid_writer.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::ExpectFatal;
using test::Geometry;
using test::MakeGrid;
using test::Rows;

std::string Bytes(std::initializer_list<double> values, int width) {
  std::string out;
  for (double v : values) {
    if (width == 8) {
      out.append(reinterpret_cast<const char*>(&v), 8);
    } else {
      const float f = static_cast<float>(v);
      out.append(reinterpret_cast<const char*>(&f), 4);
    }
  }
  return out;
}

std::optional<GridFormat> Identify(const std::string& bytes) {
  return IdentifyGridFormat(std::span<const unsigned char>(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

TEST(IdentifyGridFormat, FirstBytesDecide) {
  const std::string nd8 = Bytes({3, 2, 0, 0, 1, -9999, 0, 0, 0, 0, 0, 0}, 8);
  const std::string nd4 = Bytes({3, 2, 0, 0, 1, -9999, 0, 0, 0, 0, 0, 0}, 4);
  const struct {
    std::string head;
    std::optional<GridFormat> expected;
  } cases[] = {
      {"ncols 3\n", GridFormat::kAscii},
      {"NCOLS 3\n", GridFormat::kAscii},
      {"Ncols 3\n", std::nullopt},
      {std::string("\x89HDF\r\n", 6), GridFormat::kNetcdf},
      {std::string("CDF\x01\0\0", 6), GridFormat::kNetcdf},
      {std::string("CD\0F", 4), std::nullopt},
      {"GIF89a..", GridFormat::kGif},
      {"GIF87a", GridFormat::kGif},
      {nd8, GridFormat::kBinaryDouble},
      {nd4, GridFormat::kBinarySingle},
      {Bytes({3, 2, 0, 0, 1, -9998, 0, 0, 0, 0, 0, 0}, 8), std::nullopt},
      {Bytes({3, 2, 0, 0, 1, -9998, 0, 0, 0, 0, 0, 0}, 4), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Identify(c.head), c.expected) << c.head;
  // A first byte 0 never makes netCDF, but the file may still be binary.
  std::string zero_first = nd4;
  zero_first[0] = '\0';
  EXPECT_EQ(Identify(zero_first), GridFormat::kBinarySingle);
}

TEST(IsRegularGrid, MeasuresCompared) {
  const GridGeometry g = Geometry(3, 2, 100.5, 200.25, 10);
  const struct {
    std::array<double, 6> header;
    bool regular;
  } cases[] = {
      {{3, 2, 100.5, 200.25, 10, -9999}, true},
      {{3.7, 2.2, 100.9, 200.0, 10, -9999}, true},  // only whole parts of corners and sizes count
      // The no-data value does not count, whether lower or higher.
      {{3, 2, 100.5, 200.25, 10, -99999}, true},
      {{3, 2, 100.5, 200.25, 10, -1}, true},
      {{3, 2, 100.5, 200.25, 10.0000001, -9999}, false},
      {{4, 2, 100.5, 200.25, 10, -9999}, false},
      {{3, 2, 99.9, 200.25, 10, -9999}, false},
      {{NAN, 2, 100.5, 200.25, 10, -9999}, false},
  };
  for (const auto& c : cases) {
    GridHeader h;
    for (int i = 0; i < 6; ++i) h[i + 1] = c.header[static_cast<std::size_t>(i)];
    EXPECT_EQ(IsRegularGrid(g, h), c.regular) << c.header[0] << " " << c.header[4];
  }
}

GridReadOptions Quiet() {
  GridReadOptions o;
  o.retry_wait_ms = 0;
  return o;
}

TEST(ReadGrid, RoundTripsInEveryFormat) {
  test::TempDir dir;
  DiagStream diag;
  const GridGeometry g = Geometry(3, 2, 100, 200, 10);
  const struct {
    OutputFormat format;
    std::vector<std::vector<double>> rows;
  } cases[] = {
      // %g keeps six significant digits: values with at most six round-trip.
      {{.ascii = true}, {{1.5, -2.25, 123456}, {0.001, 1e-07, -9999}}},
      // Values a float holds exactly.
      {{}, {{1.5, -2.25, 0.125}, {1048576.5, 1.0f / 3.0f, -9999}}},
      {{.dbl = true}, {{0.1, 1.0 / 3, -2e-300}, {1e300, M_PI, -9999}}},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("rt");
    WriteGrid(diag, g, path, MakeGrid(c.rows), c.format, {});
    Matrix2 read;
    GridReadState state;
    ReadGrid(diag, g, path, read, Quiet(), state);
    EXPECT_EQ(Rows(read, 2, 3), c.rows) << c.format.ascii << c.format.dbl;
    EXPECT_EQ(state.header[1], 3);
    EXPECT_EQ(state.header[5], 10);
  }
}

// The values of an ASCII grid as GDAL reads them in double precision (its
// AAIGrid driver, written out as raw doubles by gdal_translate): 17-digit
// values, short decimals, exponents and values of many magnitudes.
TEST(ReadGrid, AsciiValuesAgreeWithGdal) {
  if (test::RunCommand("command -v gdal_translate", ".").status != 0)
    GTEST_SKIP() << "gdal_translate not available";
  test::TempDir dir;
  DiagStream diag;
  const int ncols = 37;
  const int nrows = 29;
  const GridGeometry g = Geometry(ncols, nrows, 100, 200, 10);
  std::string text =
      "ncols 37\nnrows 29\nxllcorner 100\nyllcorner 200\ncellsize 10\n"
      "nodata_value -9999\n";
  unsigned long long state = 12345;
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      const double v = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
      char word[40];
      const int kind = (r + c) % 4;
      std::snprintf(word, sizeof word,
                    kind == 0   ? "%.17g"
                    : kind == 1 ? "%.1f"
                    : kind == 2 ? "%.6e"
                                : "%.3f",
                    kind == 2 ? v * 1e-7 : v * std::pow(10.0, (r * c) % 9));
      text += word;
      text += c < ncols ? " " : "\n";
    }
  }
  test::WriteFile(dir.file("g.asc"), text);
  const test::RunResult run =
      test::RunCommand("gdal_translate -q -oo DATATYPE=Float64 -of ENVI -ot Float64 g.asc g.bin",
                       dir.path().string());
  ASSERT_EQ(run.status, 0) << run.output;
  std::FILE* f = std::fopen(dir.file("g.bin").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<double> gdal(static_cast<std::size_t>(ncols * nrows));
  ASSERT_EQ(std::fread(gdal.data(), sizeof(double), gdal.size(), f), gdal.size());
  std::fclose(f);
  Matrix2 read;
  GridReadState read_state;
  ReadGrid(diag, g, dir.file("g.asc"), read, Quiet(), read_state);
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c)
      EXPECT_EQ(read[r][c], gdal[static_cast<std::size_t>((r - 1) * ncols + c - 1)])
          << r << " " << c;
}

TEST(ReadGrid, AsciiHeaderKeysAreNotCompared) {
  test::TempDir dir;
  DiagStream diag;
  const GridGeometry g = Geometry(2, 1, 100, 200, 10);
  test::WriteFile(dir.file("a"), "NCOLS 2 a 1 b 100.7 c 200 d 10 e -9999\n7 8");
  Matrix2 read;
  GridReadState state;
  ReadGrid(diag, g, dir.file("a"), read, Quiet(), state);
  EXPECT_EQ(Rows(read, 1, 2), (std::vector<std::vector<double>>{{7, 8}}));
  EXPECT_EQ(state.header[3], 100);  // floored
}

TEST(ReadGrid, NameWithVariablePartOpensTheFile) {
  test::TempDir dir;
  DiagStream diag;
  const GridGeometry g = Geometry(2, 1, 100, 200, 10);
  test::WriteFile(dir.file("p.asc"), "ncols 2 nrows 1 x 100 y 200 c 10 n -9999\n7 8");
  Matrix2 read;
  GridReadState state;
  ReadGrid(diag, g, dir.file("p.asc<precip>3"), read, Quiet(), state);
  EXPECT_EQ(read[1][2], 8);
}

// Model 3 x 2 with its corner at (5, 5) and cells of 10; the file 2 x 2 with
// its corner at (0, 0) and cells of 20, source centres at x = 10, 30 and
// y = 30 (row 1), 10 (row 2). Target points are lower-left cell corners:
// x = 5, 15, 25 and y = 15 (row 1), 5 (row 2).
TEST(ReadGrid, IrregularGridIsResampledBilinearly) {
  test::TempDir dir;
  DiagStream diag;
  const GridGeometry g = Geometry(3, 2, 5, 5, 10);
  const struct {
    const char* name;
    std::string file;
    std::vector<std::vector<double>> expected;
  } cases[] = {
      // Row 2: y = 5 lies below the lowest centre, so source row 2 only;
      // fx = 0.25 at x = 15 and 0.75 at x = 25; x = 5 takes column 1.
      // Row 1: y = 15 lies a quarter up from row 2 to row 1.
      {"ascii",
       "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 20\nnodata_value -9999\n1 2\n3 4\n",
       {{0.75 * 3 + 0.25 * 1, 0.75 * 3.25 + 0.25 * 1.25, 0.75 * 3.75 + 0.25 * 1.75},
        {3, 3.25, 3.75}}},
      // The file's own no-data value -1 (above the model's) marks a missing
      // value: the cells that would use it become -9999.
      {"own no-data",
       "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 20\nnodata_value -1\n1 -1\n3 4\n",
       {{0.75 * 3 + 0.25 * 1, -9999, -9999}, {3, 3.25, 3.75}}},
      {"binary",
       Bytes({2, 2, 0, 0, 20, -9999, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, 4),
       {{2.5, 2.75, 3.25}, {3, 3.25, 3.75}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(dir.file("irr"), c.file);
    Matrix2 read;
    GridReadState state;
    ReadGrid(diag, g, dir.file("irr"), read, Quiet(), state);
    const auto got = Rows(read, 2, 3);
    for (int r = 0; r < 2; ++r)
      for (int col = 0; col < 3; ++col)
        EXPECT_NEAR(got[r][col], c.expected[r][col], 1e-12) << r << "," << col;
  }
}

// A grid of the model's own geometry is read cell for cell whatever its
// no-data value, above or below the model's: its no-data cells become the
// model's no-data value and every other cell keeps its own value (a
// resampled read would give each cell the mean of the four values around
// its lower-left corner). The file written with -9999 is the reference.
TEST(ReadGrid, OwnGeometryIsReadCellForCellWhateverItsNoData) {
  test::TempDir dir;
  DiagStream diag;
  const GridGeometry g = Geometry(3, 2, 0, 0, 10);
  const auto file = [](const std::string& nodata) {
    return "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value " + nodata +
           "\n1524.5 " + nodata + " 0\n" + nodata + " 1401 -1.5\n";
  };
  const std::vector<std::vector<double>> reference = {{1524.5, -9999, 0}, {-9999, 1401, -1.5}};
  for (const char* nodata : {"-1", "-9999", "-32768"}) {
    SCOPED_TRACE(nodata);
    test::WriteFile(dir.file("a"), file(nodata));
    Matrix2 read;
    GridReadState state;
    ReadGrid(diag, g, dir.file("a"), read, Quiet(), state);
    EXPECT_EQ(Rows(read, 2, 3), reference);
    EXPECT_EQ(state.header[6], std::stod(nodata));  // the file's header as read
  }
  // A binary file says -9999; a model whose no-data value is -32768 reads
  // the file's -9999 cells as -32768.
  GridGeometry low = g;
  low.nodata = -32768;
  test::WriteFile(
      dir.file("b"),
      Bytes({3, 2, 0, 0, 10, -9999, 0, 0, 0, 0, 0, 0, 1524.5, -9999, 0, -9999, 1401, -1.5}, 4));
  Matrix2 read;
  GridReadState state;
  ReadGrid(diag, low, dir.file("b"), read, Quiet(), state);
  EXPECT_EQ(Rows(read, 2, 3),
            (std::vector<std::vector<double>>{{1524.5, -32768, 0}, {-32768, 1401, -1.5}}));
}

TEST(ReadGrid, OpenRetriesAreWarningsThenFatal) {
  test::TempDir dir;
  const std::string path = dir.file("missing.asc");
  const GridGeometry g = Geometry(2, 1, 0, 0, 1);
  std::ostringstream screen;
  DiagStream diag(screen);
  diag.open(dir.file("diag.xml"), 4);
  Matrix2 read;
  GridReadState state;
  EXPECT_EQ(test::FatalCode([&] { ReadGrid(diag, g, path, read, Quiet(), state); }), kCodeGridOpen);
  diag.close();
  const std::string xml = test::ReadFile(dir.file("diag.xml"));
  for (int left = 5; left >= 1; --left)
    EXPECT_NE(
        xml.find("<line level=\"2\" description= \"error opening " + path +
                 ". Will try again in 0 ms... (retriesleft = " + std::to_string(left) + ")\"/>"),
        std::string::npos)
        << xml;
  EXPECT_EQ(test::CountOf(xml, "level=\"2\""), 5u);
  EXPECT_NE(xml.find("<line level=\"0\" description= \"still error opening " + path +
                     " - no retry. (No such file or directory)\"/>"),
            std::string::npos)
      << xml;
}

// A directory opens like a file on Linux but cannot be read: it is a file
// that cannot be opened, after the same attempts.
TEST(ReadGrid, DirectoryCannotBeOpened) {
  test::TempDir dir;
  const std::string path = dir.path().string();
  ExpectFatal(
      [&](DiagStream& d) {
        Matrix2 read;
        GridReadState state;
        ReadGrid(d, Geometry(2, 1, 0, 0, 1), path, read, Quiet(), state);
      },
      kCodeGridOpen, "still error opening " + path + " - no retry. (Is a directory)");
}

TEST(ReadGrid, BadInputIsFatal) {
  test::TempDir dir;
  const std::string p = dir.file("bad");
  const GridGeometry g = Geometry(3, 2, 0, 0, 1);
  const std::string ascii_head = "ncols 3\nnrows 2\nxll 0\nyll 0\ncs 1\nnd -9999\n";
  const struct {
    const char* name;
    std::string content;
    int code;
    std::string text;
  } cases[] = {
      {"binary with no-data -1", Bytes({3, 2, 0, 0, 1, -1, 0, 0, 0, 0, 0, 0}, 8), kCodeGridRead,
       "could not recognise file format (neither ascii, nor single, double, or GIF) for " + p},
      {"text", "hello world", kCodeGridRead,
       "could not recognise file format (neither ascii, nor single, double, or GIF) for " + p},
      {"ascii header", "ncols 3\nnrows 2\nxll zero\n", kCodeGridRead,
       "error reading ascii value #3 from " + p},
      {"ascii value", ascii_head + "1 2 3\n4 x 6\n", kCodeGridRead,
       "error reading ascii grid " + p + " in ASCII-Format in row 2, col 2"},
      {"ascii short", ascii_head + "1 2 3\n4\n", kCodeGridRead,
       "error reading ascii grid " + p + " in ASCII-Format in row 2, col 2"},
      {"double header short", Bytes({3, 2, 0, 0, 1, -9999, 0}, 8), kCodeGridRead,
       "error reading double value from the header of " + p},
      {"single header short", Bytes({3, 2, 0, 0, 1, -9999, 0}, 4), kCodeGridRead,
       "error reading double value #8 from the header of " + p},
      {"double rows short", Bytes({3, 2, 0, 0, 1, -9999, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5}, 8),
       kCodeGridRead, "error reading double grid " + p},
      {"single rows short", Bytes({3, 2, 0, 0, 1, -9999, 0, 0, 0, 0, 0, 0, 1, 2, 3}, 4),
       kCodeGridRead, "error reading double grid " + p},
      // A header that promises far more values than the file holds is refused
      // before anything is allocated.
      {"irregular binary huge", Bytes({1e9, 1e9, 0, 0, 1, -9999, 0, 0, 0, 0, 0, 0, 1}, 4),
       kCodeGridRead, "error reading (irregular) float  grid " + p},
      {"irregular binary short", Bytes({2, 2, 0, 0, 2, -9999, 0, 0, 0, 0, 0, 0, 1, 2, 3}, 8),
       kCodeGridRead, "error reading (irregular) float  grid " + p},
      {"irregular ascii huge", "ncols 100000\nnrows 100000\nx 0\ny 0\nc 1\nn -9999\n1 2 3",
       kCodeGridRead,
       "error reading ascii grid " + p +
           ": its header's 100000 rows of 100000 values do not fit in the file"},
      {"irregular zero cell size", "ncols 2\nnrows 2\nx 0\ny 0\nc 0\nn -9999\n1 2 3 4",
       kCodeGridRead,
       "invalid header of " + p + ": ncols 2, nrows 2, xllcorner 0, yllcorner 0, cellsize 0"},
      {"irregular negative rows", "ncols 2\nnrows -2\nx 0\ny 0\nc 1\nn -9999\n1 2 3 4",
       kCodeGridRead,
       "invalid header of " + p + ": ncols 2, nrows -2, xllcorner 0, yllcorner 0, cellsize 1"},
      {"netCDF without a variable", std::string("\x89HDF\r\n\x1a\n", 8), 50,
       "Give netcdf input files as filename<varname>timestep."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(p, c.content);
    test::ExpectReadGridFatal(g, p, c.code, c.text);
  }
}

TEST(ReadGrid, DestinationMustBeGivenWithoutAllocation) {
  test::TempDir dir;
  const std::string p = dir.file("a.asc");
  const GridGeometry g = Geometry(2, 1, 0, 0, 1);
  test::WriteFile(p, "ncols 2 nrows 1 x 0 y 0 c 1 n -9999\n7 8");
  GridReadOptions o = Quiet();
  o.allocate = false;
  ExpectFatal(
      [&](DiagStream& d) {
        Matrix2 none;
        GridReadState state;
        ReadGrid(d, g, p, none, o, state);
      },
      kCodeGridRead,
      "error reading grid " + p + " no memory allocated (pointer given to function is NULL)");
  DiagStream diag;
  Matrix2 given(1, 1, 2, 0);
  GridReadState state;
  ReadGrid(diag, g, p, given, o, state);
  EXPECT_EQ(given[1][1], 7);
}

TEST(ReadGrid, VerboseEntryAndHoleFilling) {
  test::TempDir dir;
  const std::string p = dir.file("h.asc");
  const GridGeometry g = Geometry(3, 1, 0, 0, 1);
  test::WriteFile(p, "ncols 3 nrows 1 x 0 y 0 c 1 n -9999\n5 -9999 7");
  const Matrix2 zone = MakeGrid({{1, 1, 1}});
  GridReadOptions o = Quiet();
  o.verbose = true;
  o.module_name = "snow";
  o.fill_code = 1;
  o.zone_grid = &zone;
  o.log_file = dir.file("modell_0.log");
  std::ostringstream screen;
  DiagStream diag(screen);
  Matrix2 read;
  GridReadState state;
  ReadGrid(diag, g, p, read, o, state);
  // The search window of the hole at (1, 2) reaches (1, 1) first.
  EXPECT_EQ(Rows(read, 1, 3), (std::vector<std::vector<double>>{{5, 5, 7}}));
  EXPECT_NE(screen.str().find("reading " + p + " for snow...\n"), std::string::npos);
  EXPECT_NE(screen.str().find("... " + p + " checking nodata values and replace\n"),
            std::string::npos);
}

}  // namespace
}  // namespace torva

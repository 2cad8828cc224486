/*
 * Checks the files that WriteStack produces and ReadStack takes in, down to byte offsets, printed
 * text, error codes and messages. Stacks come from MakeStack, whose values name their own cell and
 * level, or are filled in by hand; faulty files are assembled as text or as raw binary values. The
 * layout behind the expected numbers is 12 header values, then the cells row by row, with levels 0
 * to L of one cell side by side. The last test damages good files byte by byte and by truncation,
 * and accepts only a clean read or a known error code.
 */
#include "grids/stack_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/error_codes.h"
#include "grids/grid_fixtures.h"
#include "grids/grid_writer.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::ExpectFatal;
using test::Geometry;
using test::ValueAt;

// Cell (r, c) level l holds 100 r + 10 c + l (+ a fraction for precision).
Matrix3 MakeStack(int nrows, int ncols, int levels, double fraction) {
  // Rows and columns count from 1 but levels from 0, and level `levels` is included, so a cell
  // holds levels + 1 values: MakeStack(2, 3, 4, 0) has 2 * 3 * 5 = 30.
  Matrix3 s(1, nrows, ncols, levels, 0);
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c)
      for (int l = 0; l <= levels; ++l) s[r][c][l] = 100 * r + 10 * c + l + fraction;
  return s;
}

TEST(WriteStack, DoubleLayoutSizeAndOffsets) {
  test::TempDir dir;
  DiagStream diag;
  const GridGeometry g = Geometry(3, 2, 100.5, 200, 10);
  WriteStack(diag, g, dir.file("s.bin"), MakeStack(2, 3, 4, 0), 4, {.dbl = true});
  const std::string bytes = test::ReadFile(dir.file("s.bin"));
  ASSERT_EQ(bytes.size(), 336u);  // (6 * 5 + 12) * 8
  // The file order is columns, rows, xll, yll, cell size, no-data, five statistics left at 0, and
  // last the highest level number, which is 4 here although each cell holds 5 values.
  const double header[] = {3, 2, 100.5, 200, 10, -9999, 0, 0, 0, 0, 0, 4};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(ValueAt(bytes, i, 8), header[i]) << i;
  // Level 2 of cell (2, 1) at byte (12 + 3 * 5 + 2) * 8 = 232.
  EXPECT_EQ(ValueAt(bytes, 232 / 8, 8), 212);
  EXPECT_EQ(ValueAt(bytes, 12, 8), 110);  // level 0 of cell (1, 1) follows the header
  EXPECT_EQ(ValueAt(bytes, 41, 8), 234);  // the last value: level 4 of cell (2, 3)

  // With neither ascii nor dbl set the values are 4-byte floats in the same order, so the size
  // halves to 42 * 4 = 168 and level 2 of cell (2, 1) keeps index 12 + 15 + 2 = 29.
  WriteStack(diag, g, dir.file("s4.bin"), MakeStack(2, 3, 4, 0), 4, {});
  const std::string single = test::ReadFile(dir.file("s4.bin"));
  ASSERT_EQ(single.size(), 168u);
  EXPECT_EQ(ValueAt(single, 29, 4), 212);
}

TEST(WriteStack, AsciiText) {
  test::TempDir dir;
  DiagStream diag;
  const GridGeometry g = Geometry(1, 2, 100.5, 200, 10);
  Matrix3 s(2, 2, 1, 1, 2);  // row 1 absent: no-data
  s[2][1][0] = 0.5;
  s[2][1][1] = 1234567;
  WriteStack(diag, g, dir.file("s.txt"), s, 1, {.ascii = true});
  // Header values have six decimals, while cell values follow "%g" with six significant digits, so
  // 1234567 becomes 1.23457e+06. The absent row 1 still takes its two lines, one for each level,
  // both holding the no-data value; otherwise the values of row 2 would move up.
  EXPECT_EQ(test::ReadFile(dir.file("s.txt")),
            "stack_ncols\t1.000000\nnrows\t2.000000\nxll\t100.500000\nyll\t200.000000\n"
            "cs\t10.000000\nnodata\t-9999.000000\ncnt\t0.000000\nmin\t0.000000\nmax\t0.000000\n"
            "sum\t0.000000\naverage\t0.000000\nnumlevels\t1.000000\n"
            "-9999\n-9999\n0.5\n1.23457e+06\n");
  // The 2 x 3 stack with L = 4 has 12 header lines and 30 value lines.
  WriteStack(diag, Geometry(3, 2, 0, 0, 1), dir.file("t.txt"), MakeStack(2, 3, 4, 0), 4,
             {.ascii = true});
  EXPECT_EQ(test::CountOf(test::ReadFile(dir.file("t.txt")), "\n"), 42u);
}

// A stack large enough to be formatted by the threads, with values of every
// kind "%g" treats apart, and absent rows: every line is what printf writes.
// With 30 levels a row holds 4,960 values, and the 150 rows are written in
// blocks of 26 rows (the last one partial) instead of 64.
TEST(WriteStack, AsciiValuesAreThoseOfPrintfInOrder) {
  const int nrows = 150;
  const int ncols = 160;
  for (const int levels : {4, 30}) {
    SCOPED_TRACE(levels);
    Matrix3 s(11, nrows - 10, ncols, levels, nrows);  // rows 1-10 and 141-150 absent
    const double specials[] = {-0.0, 1e-300, 0.1, -2.5e-5, 999999.5, 1e6, -1234567.0, 3e21};
    std::string expected;
    char buffer[64];
    for (int r = 1; r <= nrows; ++r) {
      const bool absent = !s.HasRow(r);
      for (int c = 1; c <= ncols; ++c)
        for (int l = 0; l <= levels; ++l) {
          // Numbers each value of the whole grid differently, absent rows included, so a line
          // written out of order shows up as a mismatch. At levels = 4, cell (11, 2) level 1 gives
          // (11 * 160 + 2) * 5 + 1 = 8811.
          const int i = (r * ncols + c) * (levels + 1) + l;
          // Every eleventh index takes a special value; 11 and 8 share no factor, so all eight get
          // their turn. 8811 is 801 * 11 and leaves 3 when divided by 8, which picks -2.5e-5.
          // Index 8805 is no multiple of 11 and gives 3 * 0.001 * 8805 + 1/3, printed as 26.7483.
          const double v = i % 11 == 0 ? specials[i % 8] : (i % 7 - 3) * 0.001 * i + 1.0 / (l + 3);
          // Only rows the stack holds may be assigned; for the others the expected text gets -9999
          // instead of v.
          if (!absent) s[r][c][l] = v;
          std::snprintf(buffer, sizeof buffer, "%g\n", absent ? -9999.0 : v);
          expected += buffer;
        }
    }
    test::TempDir dir;
    DiagStream diag;
    WriteStack(diag, Geometry(ncols, nrows, 0, 0, 1), dir.file("s.txt"), s, levels,
               {.ascii = true});
    const std::string text = test::ReadFile(dir.file("s.txt"));
    const std::string last_header = "numlevels\t" + std::to_string(levels) + ".000000\n";
    // The values start right after the numlevels line, the last of the header, so everything
    // behind it must equal the expected text.
    const std::size_t header = text.find(last_header);
    ASSERT_NE(header, std::string::npos);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both texts, which run to 744,000
    // lines each at 30 levels.
    EXPECT_TRUE(text.substr(header + last_header.size()) == expected);
  }
}

TEST(ReadStack, RoundTripsInEveryFormat) {
  test::TempDir dir;
  DiagStream diag;
  const GridGeometry g = Geometry(3, 2, 100.5, 200, 10);
  // Each fraction suits its format: 234.5 fits into the six digits of "%g", 0.25 is exact in a
  // float, and 0.1 comes back unchanged only from a double.
  const struct {
    OutputFormat format;
    double fraction;  // kept exactly by the format
  } cases[] = {{{.ascii = true}, 0.5}, {{}, 0.25}, {{.dbl = true}, 0.1}};
  for (int levels : {0, 4}) {
    for (const auto& c : cases) {
      const Matrix3 written = MakeStack(2, 3, levels, c.fraction);
      WriteStack(diag, g, dir.file("rt"), written, levels, c.format);
      Matrix3 read;
      GridHeader header;
      // ReadStack is not told the format and has to recognise it from the content. It returns the
      // highest level number, so 0 is a valid result and means one value per cell.
      EXPECT_EQ(ReadStack(diag, g, dir.file("rt"), read, {}, header), levels);
      // GridHeader is indexed from 1 here: entry 12 is the value at index 11 of the binary file.
      EXPECT_EQ(header[12], levels);
      for (int r = 1; r <= 2; ++r)
        for (int col = 1; col <= 3; ++col)
          for (int l = 0; l <= levels; ++l)
            EXPECT_EQ(read[r][col][l], written[r][col][l])
                << c.format.ascii << c.format.dbl << " " << r << col << l;
    }
  }
}

// Packs the values as raw 8-byte doubles in the byte order of the machine, which is the form of a
// binary double stack, header and cells alike.
std::string Doubles(std::initializer_list<double> values) {
  std::string out;
  for (double v : values) out.append(reinterpret_cast<const char*>(&v), 8);
  return out;
}

TEST(ReadStack, BadInputIsFatal) {
  test::TempDir dir;
  const GridGeometry g = Geometry(3, 2, 100.5, 200, 10);
  const std::string p = dir.file("s");
  // The text must end in "1\n": the "ascii too short" case cuts off these two characters and puts
  // 100000 in their place.
  const std::string ascii_head =
      "stack_ncols 3\nnrows 2\nxll 100\nyll 200\ncs 10\nnodata -9999\ncnt 0\nmin 0\nmax 0\nsum 0\n"
      "average 0\nnumlevels 1\n";
  // The named positions follow from the layout. In "double row short" L is 0, so a row has 3
  // values and the fourth one leaves row 2 incomplete. In "ascii value" L is 1, so 1 2 and 3 4
  // fill two cells and x falls on column 3, level 0. The files say xll 100 where the geometry says
  // 100.5, yet the read error is the one expected.
  const struct {
    const char* name;
    std::string content;
    int code;
    std::string text;
  } cases[] = {
      {"short header", Doubles({3, 2, 100, 200, 10}), kCodeGridRead, "error reading from " + p},
      {"unrecognised", Doubles({3, 2, 100, 200, 10, -1, 0, 0, 0, 0, 0, 1}), kCodeGridRead,
       "could not recognise file format (ascii, single float or double float) for stack " + p},
      {"double row short", Doubles({3, 2, 100, 200, 10, -9999, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}),
       kCodeGridRead, "error reading double stack " + p + "at row 2"},
      {"ascii ends", ascii_head + "1\n", kCodeGridRead,
       "error reading ascii stack " + p + "at row 1, column 1, level 1"},
      {"ascii too short", ascii_head.substr(0, ascii_head.size() - 2) + "100000\n1\n",
       kCodeGridRead, "stack " + p + " is too short for 100000 levels above level 0 in every cell"},
      {"ascii value", ascii_head + "1\n2\n3\n4\nx\n", kCodeGridRead,
       "error reading ascii stack " + p + "at row 1, column 3, level 0"},
      {"ascii header", "stack_ncols 3\nnrows two\n", kCodeGridRead,
       "error reading ascii value #2 from " + p},
      {"levels", Doubles({3, 2, 100, 200, 10, -9999, 0, 0, 0, 0, 0, 1e12}), kCodeGridRead,
       "invalid number of levels 1e+12 in the header of stack " + p},
      {"negative levels", Doubles({3, 2, 100, 200, 10, -9999, 0, 0, 0, 0, 0, -1}), kCodeGridRead,
       "invalid number of levels -1 in the header of stack " + p},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one path because the expected texts were built with p before the loop; each
    // write replaces the file of the previous case.
    test::WriteFile(p, c.content);
    test::ExpectReadStackFatal(g, p, {}, c.code, c.text);
  }
  test::ExpectReadStackFatal(g, dir.file("none"), {}, kCodeGridOpen,
                             "error opening " + dir.file("none") + " (No such file or directory)");
}

TEST(ReadStack, ShortRowsNameTheRow) {
  test::TempDir dir;
  const GridGeometry g = Geometry(2, 3, 0, 0, 1);
  const std::string p = dir.file("s");
  // L = 1: rows of 4 values. 10 values after the header: rows 1 and 2 are
  // whole, row 3 is short.
  std::string file = Doubles({2, 3, 0, 0, 1, -9999, 0, 0, 0, 0, 0, 1});
  file += Doubles({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  std::string single;
  // The same 12 header values as floats, followed by 8 cell values: rows 1 and 2 are whole and row
  // 3 has nothing at all, whereas in the double file it has 2 of its 4 values.
  for (double v : {2, 3, 0, 0, 1, -9999, 0, 0, 0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8}) {
    const float f = static_cast<float>(v);
    single.append(reinterpret_cast<const char*>(&f), 4);
  }
  const struct {
    std::string content, text;
  } cases[] = {{file, "error reading double stack " + p + "at row 3"},
               {single, "error reading float stack " + p + "at row 3"}};
  for (const auto& c : cases) {
    test::WriteFile(p, c.content);
    test::ExpectReadStackFatal(g, p, {}, kCodeGridRead, c.text);
  }
}

TEST(ReadStack, OtherMeasuresAreNamed) {
  test::TempDir dir;
  DiagStream diag;
  const std::string name = std::string(31, 's') + ".stk";  // 35 characters
  const std::string p = dir.file(name);
  // Only the cell size differs, 10.5 in the file against 10 in the request. The message still
  // lists all six measures, the requested one first and that of the file second.
  WriteStack(diag, Geometry(3, 2, 100.5, 200, 10.5), p, MakeStack(2, 3, 1, 0), 1, {.dbl = true});
  StackReadOptions o;
  o.module_name = "snow";
  // The message shows this name without its directories; what remains is 35 characters long, like
  // the stack name.
  o.zone_grid_file = "/a/long/path/0123456789012345678901234567890123A";
  test::ExpectReadStackFatal(Geometry(3, 2, 100.5, 200, 10), p, o, kCodeStackGeometry,
                             p +
                                 " has not the specified grid measures (in snow)\n"
                                 "0123456789012345678901234567890123A " +
                                 name +
                                 "\n3 3\n2 2\n100.5 100.5\n200 200\n"
                                 "10 10.5\n-9999 -9999");
}

TEST(WriteStack, FailuresAreFatal) {
  const GridGeometry small = Geometry(3, 2, 0, 0, 1);
  const Matrix3 s = MakeStack(2, 3, 1, 0);
  // A missing directory fails on opening. /dev/full can be opened but refuses the data with "No
  // space left on device", which exercises the write errors.
  ExpectFatal([&](DiagStream& d) { WriteStack(d, small, "/nonexistent/s", s, 1, {.ascii = true}); },
              kCodeGridCreate, "error opening /nonexistent/s (No such file or directory)");
  ExpectFatal([&](DiagStream& d) { WriteStack(d, small, "/nonexistent/s", s, 1, {}); },
              kCodeGridCreate, "error opening /nonexistent/s (No such file or directory)");
  ExpectFatal([&](DiagStream& d) { WriteStack(d, small, "/dev/full", s, 1, {.ascii = true}); },
              kCodeWriteError, "error writing \"/dev/full\" (No space left on device)");
  const GridGeometry big = Geometry(1000, 10, 0, 0, 1);
  // 10 * 1000 * 2 = 20,000 values against the 12 of the small stack. The error code stays the
  // same, but for this size the expected message is another one, and it is the same in all three
  // formats.
  const Matrix3 large(1, 10, 1000, 1, 0);
  for (OutputFormat f : {OutputFormat{.ascii = true}, OutputFormat{}, OutputFormat{.dbl = true}})
    ExpectFatal([&](DiagStream& d) { WriteStack(d, big, "/dev/full", large, 1, f); },
                kCodeWriteError, "write error /dev/full ! (18)");
  // /dev/null accepts whatever is written, so this error can only come from comparing the
  // requested 2 levels with the 1 the stack holds.
  ExpectFatal([&](DiagStream& d) { WriteStack(d, small, "/dev/null", s, 2, {}); }, kCodeWriteError,
              "cannot write stack /dev/null with 2 levels above level 0: the stack holds 1");
}

}  // namespace
}  // namespace torva

namespace torva {
namespace {

// Damaged binary and ASCII grid and stack files end in the read error (or,
// for stacks, the measures error) and never in anything else.
TEST(DamagedFiles, EndInReadErrors) {
  test::TempDir dir;
  DiagStream quiet_writer;
  // These measures are also the ones used for reading, so a measures error can only stem from the
  // damage.
  const GridGeometry g = Geometry(3, 2, 100, 200, 10);
  const Matrix2 grid = test::MakeGrid({{1, 2, 3}, {4, 5, 6}});
  const Matrix3 stack = MakeStack(2, 3, 2, 0);
  std::vector<std::pair<bool, std::string>> originals;  // (is stack, content)
  for (OutputFormat f : {OutputFormat{.ascii = true}, OutputFormat{}, OutputFormat{.dbl = true}}) {
    WriteGrid(quiet_writer, g, dir.file("g"), grid, f, {});
    originals.emplace_back(false, test::ReadFile(dir.file("g")));
    WriteStack(quiet_writer, g, dir.file("s"), stack, 2, f);
    originals.emplace_back(true, test::ReadFile(dir.file("s")));
  }
  int k = 0;
  for (const auto& [is_stack, good] : originals) {
    // Every header byte (the first 100 bytes) damaged, and every truncation.
    std::vector<std::string> variants;
    // In a double stack the header takes 96 bytes, so the damage also reaches the first 4 bytes of
    // the first cell value; in a float stack it takes 48, and 13 cell values are hit as well.
    for (std::size_t i = 0; i < std::min<std::size_t>(good.size(), 100); ++i) {
      for (int v : {0x00, 0xFF, 0x7F, 0x39}) {
        std::string bad = good;
        bad[i] = static_cast<char>(v);
        variants.push_back(bad);
      }
    }
    // Steps of 3 bytes cut inside 4-byte and 8-byte values as well as between them. Length 0 gives
    // the empty file; the full length is left out.
    for (std::size_t n = 0; n < good.size(); n += 3) variants.push_back(good.substr(0, n));
    for (const std::string& content : variants) {
      const std::string p = dir.file("d" + std::to_string(k++));
      test::WriteFile(p, content);
      test::ConsoleRun run;
      run.Capture([&](DiagStream& diag) {
        if (is_stack) {
          Matrix3 read;
          GridHeader h;
          ReadStack(diag, g, p, read, {}, h);
        } else {
          Matrix2 read;
          GridReadState state;
          ReadGrid(diag, g, p, read, {}, state);
        }
      });
      // Code -1 has to pass too, because some variants are still good files: 0x00 written over a
      // byte that is already zero changes nothing. ADD_FAILURE lets the loop go on, so one run
      // reports every variant that ends in another code.
      if (run.code != -1 && run.code != kCodeGridRead && run.code != kCodeStackGeometry)
        ADD_FAILURE() << run.code << " " << run.screen;
    }
  }
}

}  // namespace
}  // namespace torva

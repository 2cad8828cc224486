// Grid and stack files through a model object, and output by write code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/matrix.h"
#include "grids/zones.h"
#include "model_fixture.h"
#include "support/test_files.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::DatedModelObject;
using test::ModelFixture;

using Grid = std::vector<std::vector<double>>;

// Copies a zero-based nested vector into a matrix whose rows and columns start at 1, so rows[0][2]
// becomes m[1][3]. The column count comes from the first row alone: the input needs at least one
// row, and no later row may be longer than the first.
Matrix2 Make(const Grid& rows) {
  Matrix2 m(1, static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), 0);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      m[static_cast<int>(r) + 1][static_cast<int>(c) + 1] = rows[r][c];
  return m;
}

// The values of an ASCII grid file, top row first.
Grid ReadAscii(const std::string& path, int nrows, int ncols) {
  // A wrong size is only recorded as a failed expectation and the rows are returned anyway, so the
  // caller's comparison still runs and the path in the message tells which file was meant.
  const test::AsciiGridFile g = test::LoadAsciiGrid(path);
  EXPECT_EQ(g.nrows, nrows) << path;
  EXPECT_EQ(g.ncols, ncols) << path;
  return g.Rows();
}

// Collects regular files at any depth under dir, named relative to it. Directories themselves are
// skipped, so an empty one goes unnoticed. The set makes a comparison independent of the order in
// which the file system lists its entries, and comparing whole sets catches surplus files as well
// as absent ones.
std::set<std::string> FilesIn(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) names.insert(std::filesystem::relative(e.path(), dir).string());
  return names;
}

// Model settings for a domain of 2 rows and 3 columns, with input and output in one temporary
// directory so that what a test writes can be read back by the same name. dir is declared before
// model, so it is constructed first and destroyed last.
struct GridIoFixture {
  explicit GridIoFixture(bool ascii = false) : model(2, 3) {
    // Matters for the tests that write by code, where no OutputFormat is passed with the call;
    // those that read their results with ReadAscii construct the fixture with true.
    model.settings.write_ascii_grids = ascii;
    model.settings.geometry.xllcorner = 500;
    model.settings.geometry.yllcorner = 700;
    // The trailing slash is needed because PrependDirectory joins directory and file name without
    // adding a separator.
    model.settings.output_directory = dir.path().string() + "/";
    model.settings.input_directory = dir.path().string() + "/";
  }
  test::TempDir dir;
  ModelFixture model;
};

TEST(ModelObjectGridIo, RoundTripsThroughTheDirectories) {
  GridIoFixture f;
  DatedModelObject obj(f.model.settings, "clocked");
  // Entry 0 is a filler, since rows count from 1. Row 1 covers columns 1 to 2, and the pair 0, -1
  // gives row 2 an empty range.
  obj.SetColumnRanges({{0, -1}, {1, 2}, {0, -1}});
  // Only the weights at (1,1) and (1,2) reach the statistics, which makes the count 0.5 + 2 + 1 +
  // 1 = 4.5. The 9s are there to show up as a far larger count if a weight were taken from outside
  // the column ranges.
  const Matrix2 area = Make({{0.5, 2, 9}, {9, 9, 9}});
  obj.SetRelCellArea(&area);
  const Matrix2 grid = Make({{4, 1, 100}, {2, -9999, 3}});
  obj.WriteGrid("g.bin", grid, OutputFormat{.dbl = true});
  // Counted: 4 (0.5), 1 (2); then 2, 3 with weight 1 (-9999 is not counted).
  const StatisticsSummary s = obj.GetStatistics();
  EXPECT_DOUBLE_EQ(s.count, 4.5);
  EXPECT_DOUBLE_EQ(s.sum, 2 + 2 + 2 + 3);
  EXPECT_EQ(s.minimum, 1);
  // The 100 at (1,3) lies past the range of row 1 and must not become the maximum, whereas row 2
  // with its empty range still contributes its 2 and 3.
  EXPECT_EQ(s.maximum, 4);
  EXPECT_DOUBLE_EQ(s.mean, 9 / 4.5);
  // Sum of squares 8 + 2 + 4 + 9 = 23: variance (23 - 81 / 4.5) / 3.5.
  EXPECT_DOUBLE_EQ(s.stddev, std::sqrt((23 - 81 / 4.5) / 3.5));
  // Writing a grid also puts its statistics into the object's header: the weighted count and the
  // sum are found there after WriteGrid.
  EXPECT_DOUBLE_EQ(obj.header()[7], 4.5);
  EXPECT_DOUBLE_EQ(obj.header()[10], 9);
  // Twelve header values and six cells, each stored as an 8-byte double: 18 * 8 = 144 bytes.
  EXPECT_EQ(std::filesystem::file_size(f.dir.file("g.bin")), (12 + 6) * 8u);

  Matrix2 read;
  obj.ReadGrid("g.bin", read, {});
  // WriteGrid stores the grid as given. The column ranges limit its statistics but not its cells,
  // so the 100 comes back unchanged.
  EXPECT_EQ(read[1][3], 100);
  EXPECT_EQ(read[2][2], -9999);
  // After reading, the header holds the 3 columns of the grid and the yllcorner of 700 from the
  // fixture's settings.
  EXPECT_EQ(obj.header()[1], 3);
  EXPECT_EQ(obj.header()[4], 700);

  // WriteGridMatrix masks the grid by the column ranges first.
  Matrix2 masked = Make({{4, 1, 100}, {2, -9999, 3}});
  // Here the ranges do change the output: column 3 of row 1 and the whole of row 2, whose range is
  // empty, turn into -9999.
  obj.WriteGridMatrix("m.asc", masked, OutputFormat{.ascii = true});
  EXPECT_EQ(ReadAscii(f.dir.file("m.asc"), 2, 3), (Grid{{4, 1, -9999}, {-9999, -9999, -9999}}));

  // Every cell value spells its own indices, so swapped dimensions or a shifted layer would show:
  // row 2, column 3, layer 1 gives 200 + 30 + 1 = 231. Layers count from 0, unlike rows and
  // columns.
  Matrix3 stack(1, 2, 3, 2, 0);
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c)
      for (int l = 0; l <= 2; ++l) stack[r][c][l] = 100 * r + 10 * c + l;
  obj.WriteStack("s.stk", stack, 2, OutputFormat{.ascii = true});
  Matrix3 back;
  // ReadStack returns the 2 that was handed to WriteStack, which is the highest layer index here
  // and not the number of layers filled, 3.
  EXPECT_EQ(obj.ReadStack("s.stk", back, false), 2);
  EXPECT_EQ(back[2][3][1], 231);
}

TEST(ModelObjectGridIo, NetcdfOutputAppendsWithinTheObject) {
  GridIoFixture f;
  DatedModelObject obj(f.model.settings, "clocked");
  // Both writes go through the same object and name, and the second must add a field instead of
  // replacing the first. Only cell (1,1) differs between them, 1 and then 2.
  for (int step = 0; step < 2; ++step) {
    const Matrix2 grid = Make({{1.0 + step, 2, 3}, {4, 5, 6}});
    obj.WriteGrid("out.grd", grid, OutputFormat{.netcdf = true});
  }
  Matrix2 read;
  // The name to read is the output name with .nc added, then the variable in angle brackets and
  // the field counted from 0. Field 1 is therefore the second write, whose (1,1) is 1.0 + 1 = 2.
  obj.ReadGrid("out.grd.nc<out>1", read, {});
  EXPECT_EQ(read[1][1], 2);
  EXPECT_EQ(read[2][3], 6);
}

// Write code 1 in netCDF: one file, one field per step along t.
TEST(ModelObjectGridIo, WriteCodeOneInNetcdfAppends) {
  GridIoFixture f;
  f.model.settings.write_netcdf_grids = true;
  DatedModelObject obj(f.model.settings, "clocked");
  Matrix2 data = Make({{1, 2, 3}, {4, 5, 6}});
  // The table is given the address of data, so the loop below can change a cell in place and the
  // next WriteGridOutputs call writes the new value.
  obj.RegisterGrid(2, GridSpec{.file = "w.grd",
                               .data = &data,
                               .identifier = "w",
                               .write_code = 1,
                               .rows = RowRange{1, 2}});
  for (int hour = 1; hour <= 3; ++hour) {
    obj.SetDate({.hour = hour, .day = 1, .month = 1, .year = 2019});
    data[1][1] = hour;
    obj.WriteGridOutputs(2, 1, false);
  }
  // The ncdump program has to be installed for this check. It prints the file's structure together
  // with the values of t, which shows that the time dimension is unlimited and has grown to three
  // entries.
  const test::RunResult dump = test::RunCommand("ncdump -v t w.grd.nc", f.dir.path().string());
  EXPECT_NE(dump.output.find("t = UNLIMITED ; // (3 currently)"), std::string::npos) << dump.output;
  // The entries of t are 0, 1, 2 although the model hours were 1, 2, 3.
  EXPECT_NE(dump.output.find("t = 0, 1, 2 ;"), std::string::npos) << dump.output;
  Matrix2 third;
  // Field 2 is the third step, written when hour and therefore cell (1,1) were 3.
  obj.ReadGrid("w.grd.nc<w>2", third, {});
  EXPECT_EQ(third[1][1], 3);
  EXPECT_EQ(third[2][3], 6);
}

// The grid table of a write-code run: the zone grid (one cell outside the
// domain) and a grid computed every step.
struct WriteCodeFixture : GridIoFixture {
  WriteCodeFixture() : GridIoFixture(true), obj(model.settings, "clocked") {
    // Row 1 covers columns 1 to 3 and row 2 columns 1 to 2. This has to agree with zone, where
    // (2,3) is -9999, because the tests expect that one cell to be without data.
    obj.SetColumnRanges({{0, -1}, {1, 3}, {1, 2}});
    obj.RegisterGrid(kZoneGridIndex, GridSpec{.file = "zone.asc",
                                              .data = &zone,
                                              .identifier = "[zone_grid]",
                                              .rows = RowRange{1, 2}});
  }
  DatedModelObject obj;
  Matrix2 zone = Make({{1, 1, 2}, {2, 2, -9999}});
  // Tests register the address of this member. Assigning a new matrix to it between calls changes
  // what the registered grids write, without registering them again.
  Matrix2 data = Make({{0, 0, 0}, {0, 0, 0}});
};

// A read names the object, fills holes with the object's zone grid and
// logs to the object's log file, whatever the options given say of them.
TEST(ModelObjectGridIo, ReadGridTakesTheObjectsNameZoneGridAndLog) {
  WriteCodeFixture f;
  // Two holes with different fates: (1,2) lies inside the zone grid, (2,3) outside it.
  f.obj.WriteGrid("holes.asc", Make({{1, -9999, 3}, {4, 5, -9999}}), OutputFormat{.ascii = true});
  const std::string elsewhere = f.dir.file("elsewhere.log");
  Matrix2 read;
  // The read must end without a fatal error, for which FatalCode gives -1. Otherwise the screen
  // text is shown and the test stops here, as the cells checked below would mean nothing.
  ASSERT_EQ(test::FatalCode([&] {
              // Module name, zone grid and log file are deliberately set to values that differ
              // from the object's own. Had the null zone grid been used, the fill could not tell
              // the two holes apart.
              f.obj.ReadGrid("holes.asc", read,
                             {.fill_code = 2,
                              .verbose = true,
                              .default_value = 7,
                              .module_name = "someone_else",
                              .zone_grid = nullptr,
                              .log_file = elsewhere});
            }),
            -1)
      << f.model.screen.str();
  // The hole inside the zone grid takes the default value; the cell outside
  // it stays without data.
  EXPECT_EQ(read[1][2], 7);
  EXPECT_EQ(read[2][3], -9999);
  EXPECT_EQ(read[2][2], 5);
  // The progress message carries the object's name, clocked, and the name passed in the options
  // must not turn up anywhere on the screen.
  EXPECT_NE(f.model.screen.str().find("holes.asc for clocked..."), std::string::npos)
      << f.model.screen.str();
  EXPECT_EQ(f.model.screen.str().find("someone_else"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(elsewhere));
}

// Write code 2 builds the name from the path without its extension, the date and a three-digit
// hour. Three writes at hour 14 give .014, .014_001 and .014_002, and a new hour starts again
// without a suffix.
TEST(WriteGridOutputs, DatedNamesCountRepeats) {
  WriteCodeFixture f;
  f.obj.RegisterGrid(2, GridSpec{.file = "out/tempr.grd",
                                 .data = &f.data,
                                 .identifier = "tempr",
                                 .write_code = 2,
                                 .rows = RowRange{1, 2}});
  // The same stem in another directory: its first write at hour 14 gets no suffix, so repeats are
  // counted by full path and not by stem.
  f.obj.RegisterGrid(3, GridSpec{.file = "x/tempr",
                                 .data = &f.data,
                                 .identifier = "plain",
                                 .write_code = 2,
                                 .rows = RowRange{1, 2}});
  f.obj.SetWriteDate({.hour = 24, .day = 31, .month = 12, .year = 2019});
  std::filesystem::create_directories(f.dir.path() / "out");
  std::filesystem::create_directories(f.dir.path() / "x");
  f.obj.SetDate({.hour = 14, .day = 5, .month = 7, .year = 2019});
  for (int k = 0; k < 3; ++k) f.obj.WriteGridOutputs(2, 1, false);
  f.obj.WriteGridOutputs(3, 1, false);
  f.obj.SetDate({.hour = 15, .day = 5, .month = 7, .year = 2019});
  f.obj.WriteGridOutputs(2, 1, false);
  // Nothing for indices outside the table or a write code of 0.
  f.obj.WriteGridOutputs(0, 1, false);
  // An index beyond the end of the table is ignored in the same way as index 0, without ending the
  // run.
  f.obj.WriteGridOutputs(1001, 1, false);
  f.obj.WriteGridOutputs(1, 1, false);
  EXPECT_EQ(FilesIn(f.dir.path()),
            (std::set<std::string>{"out/tempr_20190705.014", "out/tempr_20190705.014_001",
                                   "out/tempr_20190705.014_002", "out/tempr_20190705.015",
                                   "x/tempr_20190705.014"}));
}

// With 8 in the ones digit, RegisterGrid itself writes the grid, with .filled added to the
// complete file name. Neither SetDate nor WriteGridOutputs is called here, so the file can only
// come from the registration.
TEST(WriteGridOutputs, OnesDigitEightWritesAtRegistration) {
  WriteCodeFixture f;
  f.obj.SetWriteDate({.hour = 24, .day = 31, .month = 12, .year = 2019});
  // The data must be in place before RegisterGrid, because that call already writes it. The 6 at
  // (2,3) is there to be masked.
  f.data = Make({{1, 2, 3}, {4, 5, 6}});
  f.obj.RegisterGrid(2, GridSpec{.file = "h.asc",
                                 .data = &f.data,
                                 .identifier = "h",
                                 .write_code = 8,
                                 .rows = RowRange{1, 2}});
  EXPECT_EQ(FilesIn(f.dir.path()), (std::set<std::string>{"h.asc.filled"}));
  // The cell outside the zone grid's domain is no-data, as a grid gathered
  // from several processes has it.
  EXPECT_EQ(ReadAscii(f.dir.file("h.asc.filled"), 2, 3), (Grid{{1, 2, 3}, {4, 5, -9999}}));
}

// An object that was given no column ranges of its own (every sub-model and
// interpolator) masks its outputs by the valid columns of the zones in its
// settings: the daily sum keeps its domain cells.
TEST(WriteGridOutputs, ObjectWithoutOwnRangesTakesTheZonesColumns) {
  // The base fixture is used because WriteCodeFixture would call SetColumnRanges and so hide the
  // case under test.
  GridIoFixture f(true);
  auto zones = std::make_shared<ZoneData>();
  zones->columns = {{0, -1}, {1, 3}, {1, 2}};
  f.model.settings.zones = zones;
  DatedModelObject obj(f.model.settings, "clocked");
  Matrix2 zone = Make({{1, 1, 2}, {2, 2, -9999}});
  obj.RegisterGrid(
      kZoneGridIndex,
      GridSpec{
          .file = "zone.asc", .data = &zone, .identifier = "[zone_grid]", .rows = RowRange{1, 2}});
  Matrix2 data = Make({{1, 2, 3}, {4, 5, 6}});
  // Write code 40 sums over a day and writes at hour 24. Two steps with unchanged data double each
  // cell, so (2,2) becomes 5 + 5 = 10. The name is stem, two-digit year and month, a dot, the day
  // and an s: p_1907.05s.
  obj.RegisterGrid(2, GridSpec{.file = "p.grd",
                               .data = &data,
                               .identifier = "p",
                               .write_code = 40,
                               .rows = RowRange{1, 2}});
  obj.SetWriteDate({.hour = 24, .day = 31, .month = 12, .year = 2019});
  for (int hour = 23; hour <= 24; ++hour) {
    obj.SetDate({.hour = hour, .day = 5, .month = 7, .year = 2019});
    obj.WriteGridOutputs(2, 1, false);
  }
  EXPECT_EQ(ReadAscii(f.dir.file("p_1907.05s"), 2, 3), (Grid{{2, 4, 6}, {8, 10, -9999}}));
}

// Write code 2000: the vegetation-period mean over the layer's grids; a cell
// whose period lasts 0 days has no mean.
TEST(WriteGridOutputs, VegetationPeriodMean) {
  WriteCodeFixture f;
  // The three helper grids are looked up in the table by identifier, and the 2 that ends each
  // identifier matches the _Layer_2 in the output's file name. Both limits are inclusive: start 0
  // at (1,2) and stop 0 at (1,1) count as inside the period.
  Matrix2 start = Make({{1, 0, 1}, {-1, 1, 1}});
  Matrix2 stop = Make({{0, -1, 0}, {0, 1, 0}});
  Matrix2 duration = Make({{2, 4, 0}, {1, 1, 1}});
  f.obj.RegisterGrid(
      3,
      GridSpec{
          .file = "v", .data = &start, .identifier = "VegetationStart2", .rows = RowRange{1, 2}});
  f.obj.RegisterGrid(
      4, GridSpec{
             .file = "v", .data = &stop, .identifier = "VegetationStop2", .rows = RowRange{1, 2}});
  f.obj.RegisterGrid(5, GridSpec{.file = "v",
                                 .data = &duration,
                                 .identifier = "VegetationDuration2",
                                 .rows = RowRange{1, 2}});
  // Code 2000 adds up the cells that are in the period at each call and divides by the duration
  // grid, not by the number of calls. Two calls with 5 and 3 at (1,2) therefore give 8 / 4 = 2.
  f.obj.RegisterGrid(6, GridSpec{.file = "etr_Layer_2.grd",
                                 .data = &f.data,
                                 .identifier = "etr",
                                 .write_code = 2000,
                                 .rows = RowRange{1, 2}});
  f.obj.SetWriteDate({.hour = 24, .day = 31, .month = 12, .year = 2019});
  f.obj.SetDate({.hour = 1, .day = 1, .month = 9, .year = 2019});
  f.data = Make({{3, 5, 7}, {1, 1, -9999}});
  f.obj.WriteGridOutputs(6, 1, false);
  f.data = Make({{1, 3, 7}, {1, 1, -9999}});
  // Setting the flag makes the next call write the mean after adding its own values. The call
  // before it only added to the sums.
  f.obj.grid_table()[6].vegetation_write = 1;
  f.obj.WriteGridOutputs(6, 1, false);
  // In the period: start >= 0 and stop <= 0. (1,1): (3 + 1) / 2; (1,2):
  // 8 / 4; (1,3): duration 0; (2,1): start -1, never summed; (2,2): stop 1.
  EXPECT_EQ(ReadAscii(f.dir.file("etr_Layer_2_0019_vegper.mit"), 2, 3),
            (Grid{{2, 2, -9999}, {0, 0, -9999}}));
  // Without "_Layer_" the grids of layer 1 are needed: missing, code 33.
  f.obj.RegisterGrid(7, GridSpec{.file = "etr.grd",
                                 .data = &f.data,
                                 .identifier = "etr1",
                                 .write_code = 1000,
                                 .rows = RowRange{1, 2}});
  // The failure is fatal with code 33, and the message names the identifier that was looked up,
  // here with layer 1 since the file name states no layer.
  EXPECT_EQ(test::FatalCode([&] { f.obj.WriteGridOutputs(7, 1, false); }), 33);
  EXPECT_NE(f.model.screen.str().find("VegetationStart1 not found in memory"), std::string::npos);
  // A stack under that name is no grid to sum with.
  Matrix3 stack(1, 2, 3, 1, 0);
  // This entry has the right identifier but sets stack and leaves data unset. The lookup now
  // succeeds, so the same code 33 must come with a different message that names the entry, the
  // object and the output.
  f.obj.RegisterGrid(
      8,
      GridSpec{
          .file = "v", .stack = &stack, .identifier = "VegetationStart1", .rows = RowRange{1, 2}});
  EXPECT_EQ(test::FatalCode([&] { f.obj.WriteGridOutputs(7, 1, false); }), 33);
  EXPECT_NE(f.model.screen.str().find("VegetationStart1 holds no grid data (a stack?), but "
                                      "clocked needs it as a grid for etr1"),
            std::string::npos);
}

// A synthetic run of two months of hourly steps with a table of write codes.
TEST(WriteGridOutputs, TwoMonthHourlyRun) {
  WriteCodeFixture f;
  struct Code {
    int code;
    const char* file;
  };
  // Each digit of a write code asks for its own kind of output, and every entry uses a single
  // nonzero digit so that a file can be traced to one code. The file names have different stems,
  // which keeps the outputs apart.
  const Code codes[] = {{1, "g1.asc"},  {3, "g3"},      {4, "g4"},      {5, "g5.grd"},
                        {6, "g6.x"},    {7, "g7"},      {8, "g8"},      {10, "s1.grd"},
                        {20, "s2.grd"}, {30, "s3.grd"}, {40, "s4.grd"}, {50, "m5.grd"},
                        {70, "m7.grd"}, {80, "m8.grd"}, {90, "n9.grd"}, {300, "mm.grd"},
                        {100, "lo.grd"}};
  int index = 2;
  std::vector<int> indices;
  for (const Code& c : codes) {
    // For code 8 this call already writes g8.filled, while the fixture's data is still all zeros.
    // Because every entry shares f.data, one assignment per step serves all codes.
    f.obj.RegisterGrid(index, GridSpec{.file = c.file,
                                       .data = &f.data,
                                       .identifier = c.file,
                                       .write_code = c.code,
                                       .rows = RowRange{1, 2}});
    indices.push_back(index++);
  }
  // The write date is the last step of the loop, so the outputs that cover the whole run fall due
  // within it.
  f.obj.SetWriteDate({.hour = 24, .day = 31, .month = 7, .year = 2019});
  // Runs through -2.5 to 7.5 in steps of 1; for example k = 0, r = 1, c = 1 gives 4 % 11 - 2.5 =
  // 1.5. Halves are exact in binary, so the sums carry no rounding and can be compared closely.
  // Since 7 and 11 share no factor, each cell meets all 11 values within 11 steps.
  const auto value = [](int k, int r, int c) { return ((k * 7 + r * 3 + c) % 11) - 2.5; };
  // Hand bookkeeping of the cells in scope: sums per run, month and day.
  std::map<std::string, Grid> sums;
  // Both start far outside the range of value, so the first step replaces them.
  Grid lo(2, std::vector<double>(3, 1e9));
  Grid hi(2, std::vector<double>(3, -1e9));
  // The first use of a key creates a grid of zeros and later uses add to it. Rows and columns
  // arrive counted from 1 and are shifted to the vectors' zero-based indices.
  const auto add = [&](const std::string& key, int r, int c, double v) {
    auto& g = sums.try_emplace(key, Grid(2, std::vector<double>(3, 0.0))).first->second;
    g[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] += v;
  };
  int k = 0;
  for (int month = 6; month <= 7; ++month) {
    const int days = month == 6 ? 30 : 31;
    for (int day = 1; day <= days; ++day)
      for (int hour = 1; hour <= 24; ++hour, ++k) {
        f.obj.SetDate({.hour = hour, .day = day, .month = month, .year = 2019});
        for (int r = 1; r <= 2; ++r)
          for (int c = 1; c <= 3; ++c) {
            const double v = value(k, r, c);
            f.data[r][c] = v;
            add("run", r, c, v);
            add("m" + std::to_string(month), r, c, v);
            char dayname[16];
            std::snprintf(dayname, sizeof dayname, "19%02d.%02d", month, day);
            add(dayname, r, c, v);
            lo[r - 1][c - 1] = std::min(lo[r - 1][c - 1], v);
            hi[r - 1][c - 1] = std::max(hi[r - 1][c - 1], v);
          }
        // The calls come after the date is set and all six cells are filled, since each one may
        // take the current data into a sum, mean, minimum or maximum.
        for (int i : indices) f.obj.WriteGridOutputs(i, 1, false);
      }
  }
  ASSERT_EQ(k, 61 * 24);

  // Codes 7, 20 and 90 leave no file in this run, and the set comparison would reveal one. Code 6
  // adds a dated file at the end of each month, codes 30 and 70 give one file per month, and code
  // 300 gives both a minimum and a maximum where 100 gives the minimum alone.
  std::set<std::string> expected{"g1.asc",
                                 "g3",
                                 "g4",
                                 "g5.grd",
                                 "g6.x",
                                 "g8.filled",
                                 "g8",
                                 "s1.sum",
                                 "m5.mit",
                                 "mm.min",
                                 "mm.max",
                                 "lo.min",
                                 "s3_201906.sum",
                                 "s3_201907.sum",
                                 "m7_201906.mit",
                                 "m7_201907.mit",
                                 "g6_20190630.024",
                                 "g6_20190731.024"};
  // Three files for each of the 61 days: the dated grid of code 5 at hour 24, the daily sum of
  // code 40 and the daily mean of code 80. With the 18 names above this makes 201 files.
  for (int month = 6; month <= 7; ++month)
    for (int day = 1; day <= (month == 6 ? 30 : 31); ++day) {
      char name[32];
      std::snprintf(name, sizeof name, "g5_2019%02d%02d.024", month, day);
      expected.insert(name);
      std::snprintf(name, sizeof name, "s4_19%02d.%02ds", month, day);
      expected.insert(name);
      std::snprintf(name, sizeof name, "m8_19%02d.%02dm", month, day);
      expected.insert(name);
    }
  EXPECT_EQ(FilesIn(f.dir.path()), expected);

  const auto file = [&](const std::string& name) { return ReadAscii(f.dir.file(name), 2, 3); };
  // In scope: row 1 columns 1..3, row 2 columns 1..2 (cell (2, 3) is
  // outside the range and the zone grid).
  const auto in_scope = [](int r, int c) { return r == 1 || c <= 2; };
  const Grid run = file("s1.sum");
  const Grid june = file("s3_201906.sum");
  const Grid july = file("s3_201907.sum");
  const Grid mean = file("m5.mit");
  const Grid mean_june = file("m7_201906.mit");
  const Grid min = file("mm.min");
  const Grid max = file("mm.max");
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) {
      SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
      const auto at = [&](const Grid& g) { return g[r - 1][c - 1]; };
      if (!in_scope(r, c)) {
        for (const Grid* g : {&run, &june, &mean, &min, &max}) EXPECT_EQ(at(*g), -9999);
        continue;
      }
      EXPECT_DOUBLE_EQ(at(run), at(sums["run"]));
      EXPECT_DOUBLE_EQ(at(june), at(sums["m6"]));
      // The monthly sums must restart at the month's end: July may contain nothing of June, or the
      // two would add up to more than the run.
      EXPECT_DOUBLE_EQ(at(june) + at(july), at(run));
      double daily = 0;
      for (int day = 1; day <= 30; ++day) {
        char name[32];
        std::snprintf(name, sizeof name, "s4_1906.%02ds", day);
        const double d = at(file(name));
        std::snprintf(name, sizeof name, "m8_1906.%02dm", day);
        // A mean of at most 7.5 kept to six significant digits is off by no more than 5e-6.
        // Multiplied by 24 that is 1.2e-4, well inside the tolerance.
        EXPECT_NEAR(at(file(name)) * 24, d, 1e-3);
        daily += d;
      }
      EXPECT_DOUBLE_EQ(daily, at(june));
      // ASCII keeps six significant digits of a mean.
      EXPECT_NEAR(at(mean) * 61 * 24, at(run), 61 * 24 * 5e-5);
      EXPECT_NEAR(at(mean_june) * 30 * 24, at(june), 30 * 24 * 5e-5);
      EXPECT_EQ(at(min), at(lo));
      EXPECT_EQ(at(max), at(hi));
      EXPECT_LE(at(min), at(mean));
      EXPECT_LE(at(mean), at(max));
    }
  // The last value of the run under the own names.
  const double last = value(k - 1, 1, 2);
  // These files are rewritten during the run and must end up with its last value. g8.filled is
  // left out because it keeps the zeros from registration.
  for (const char* name : {"g1.asc", "g3", "g4", "g5.grd", "g6.x", "g8"})
    EXPECT_EQ(file(name)[0][1], last) << name;
}

TEST(WriteGridOutputs, MoreCallsFollowServesOnlyTheOnesDigit) {
  WriteCodeFixture f;
  // Code 311 combines three requests: 1 for the grid itself, 10 for the run sum and 300 for
  // minimum and maximum.
  f.obj.RegisterGrid(2, GridSpec{.file = "r.grd",
                                 .data = &f.data,
                                 .identifier = "r",
                                 .write_code = 311,
                                 .rows = RowRange{1, 2}});
  // The write date equals the model date, so the run outputs are due at both calls and only the
  // last argument can hold them back.
  f.obj.SetWriteDate({.hour = 1, .day = 1, .month = 1, .year = 2019});
  f.obj.SetDate({.hour = 1, .day = 1, .month = 1, .year = 2019});
  f.data = Make({{1, 2, 3}, {4, 5, 6}});
  // With more calls to follow, only r.grd appears, but the values still enter the sum and the
  // extremes. The second call then gives 1 + 3 = 4 at (1,1) in r.sum, and the 3 at (1,3) in r.max
  // stems from this first call.
  f.obj.WriteGridOutputs(2, 1, true);
  EXPECT_EQ(FilesIn(f.dir.path()), (std::set<std::string>{"r.grd"}));
  f.data = Make({{3, 2, 1}, {4, 5, 6}});
  f.obj.WriteGridOutputs(2, 1, false);
  EXPECT_EQ(FilesIn(f.dir.path()), (std::set<std::string>{"r.grd", "r.sum", "r.min", "r.max"}));
  EXPECT_EQ(ReadAscii(f.dir.file("r.sum"), 2, 3), (Grid{{4, 4, 4}, {8, 10, -9999}}));
  EXPECT_EQ(ReadAscii(f.dir.file("r.max"), 2, 3), (Grid{{3, 2, 3}, {4, 5, -9999}}));
}

// Code 2 shortens both snowstack and snowcover to snow in the dated name, so two stacks claim the
// same file. Unlike the dated grids, they get no counting suffix, and the object reports the clash
// on the screen.
TEST(WriteStackByCode, NamesByOnesDigitAndCollidingStems) {
  WriteCodeFixture f;
  Matrix3 a(1, 2, 3, 1, 0);
  Matrix3 b(1, 2, 3, 1, 0);
  struct Case {
    int code;
    const char* file;
  };
  const Case cases[] = {{1, "one.stk"},   {2, "snowstack.stk"}, {5, "abc"},
                        {3, "three.stk"}, {4, "four.stk"},      {6, "six.stk"},
                        {10, "ten.stk"},  {2, "snowcover.stk"}};
  int index = 2;
  for (const Case& c : cases) {
    f.obj.RegisterGrid(index, GridSpec{.file = c.file,
                                       .stack = index % 2 != 0 ? &a : &b,
                                       .identifier = c.file,
                                       .write_code = c.code,
                                       .rows = RowRange{1, 2}});
    ++index;
  }
  // Hour 24 is both the end of the day and the write date, while hour 23 is neither. That is why
  // code 5 yields a dated file for 024 only, whereas code 2 yields one for each hour.
  f.obj.SetWriteDate({.hour = 24, .day = 5, .month = 7, .year = 2019});
  for (int hour : {23, 24}) {
    f.obj.SetDate({.hour = hour, .day = 5, .month = 7, .year = 2019});
    // After the registration loop index is one past the last entry, so this covers all eight
    // stacks. Codes 6 and 10 are expected to leave no file.
    for (int i = 2; i < index; ++i) f.obj.WriteStackByCode(i);
  }
  EXPECT_EQ(
      FilesIn(f.dir.path()),
      (std::set<std::string>{"one.stk", "snow_20190705.023", "snow_20190705.024", "snowstack.stk",
                             "snowcover.stk", "abc_20190705.024", "abc", "three.stk", "four.stk"}));
  const std::string screen = f.model.screen.str();
  // The clash exists at both hours but must be reported just once.
  EXPECT_EQ(test::CountOf(screen, "give the same dated output names"), 1u) << screen;
  EXPECT_NE(screen.find("the stacks snowstack.stk (snowstack.stk) and snowcover.stk "
                        "(snowcover.stk) give the same dated output names snow_YYYYMMDD.HHH"),
            std::string::npos)
      << screen;
}

}  // namespace
}  // namespace torva

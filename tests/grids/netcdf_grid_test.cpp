/*
 * Exercises netCDF output and input of grids end to end. Grids go out through WriteGrid or
 * WriteStack with a NetcdfGridWriter that remembers a run's files, and the results are checked
 * with ncdump, python's netCDF4, GDAL and the grid reader itself. For input, python scripts or
 * hand-assembled header bytes make the files, which NetcdfGridReader then opens under names of the
 * form file<variable>timestep. Failures are caught as a fatal code plus console text, so the tests
 * pin both the numbers and the wording. Except for a few paths that must not exist, files live in
 * a TempDir that the external tools use as their working directory.
 */
#include "grids/netcdf_grid.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/matrix.h"
#include "grid_fixtures.h"
#include "grids/grid_reader.h"
#include "grids/grid_writer.h"
#include "grids/stack_file.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using namespace std::string_literals;

using test::ExpectFatal;
using test::Geometry;
using test::MakeGrid;
using test::Rows;

// Runs a python3 script (netCDF4 and numpy at hand) in `dir`; returns stdout.
std::string Python(const test::TempDir& dir, const std::string& script) {
  // A second call in the same directory overwrites the previous script; the data files it made
  // stay.
  test::WriteFile(dir.file("script.py"), script);
  // Running inside the directory lets a script use bare names such as 'a.nc', which the C++ side
  // reaches as dir.file("a.nc").
  const test::RunResult r = test::RunCommand("/usr/bin/python3 script.py", dir.path().string());
  // A failing script is reported with its output but does not stop the test, so later checks may
  // fail as a consequence; look at this message first.
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

// A file `name` of one cell with the float variable v = [[value]] at t = 0.
std::string OneCellFile(const std::string& name, double value) {
  // The returned script text needs netCDF4 imported before it and leaves d open, so a caller can
  // add more variables and must append d.close() itself. Both x and y have length 1, and t is
  // unlimited.
  return "d = netCDF4.Dataset('" + name +
         "', 'w')\n"
         "d.createDimension('x', 1); d.createDimension('y', 1); d.createDimension('t', None)\n"
         "d.createVariable('v', 'f4', ('t', 'x', 'y'))[0] = [[" +
         std::to_string(value) + "]]\n";
}

// Goes through ReadGrid as a model run would, instead of calling the reader directly. The read
// state is new on each call, so a reader passed in is the only thing that carries open files from
// one call to the next.
Matrix2 ReadNc(DiagStream& diag, const GridGeometry& g, const std::string& name,
               NetcdfGridReader* reader = nullptr) {
  Matrix2 read;
  GridReadState state;
  state.netcdf = reader;
  GridReadOptions options;
  // No pause between attempts, so that a read that fails does not slow the tests down.
  options.retry_wait_ms = 0;
  ReadGrid(diag, g, name, read, options, state);
  return read;
}

// The variable name is taken from the last path component, with either slash as separator, cut at
// its first dot and stripped of '_' and '-': "a\b\c_d.x.y" gives "c_d" and then "cd". A dot in a
// directory, as in "dir.v1/name", cuts nothing. The file name keeps the whole output name and
// gains ".nc".
TEST(NetcdfNames, FileAndVariable) {
  struct Case {
    const char* output;
    const char* variable;
  };
  const Case cases[] = {
      {"out/snow_cover-1.grd", "snowcover1"},
      {"out/tempr_20190705.014", "tempr20190705"},
      {"a\\b\\c_d.x.y", "cd"},
      {"plain", "plain"},
      {"dir.v1/name", "name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NetcdfVariableName(c.output), c.variable) << c.output;
    EXPECT_EQ(NetcdfFileName(c.output), std::string(c.output) + ".nc");
  }
}

// Three writes of the same grid name append along t; the layout shows the
// dimensions, the missing value, deflation without shuffle; the values read
// back through python's netCDF4 and through the grid reader.
TEST(NetcdfWriter, AppendsAlongTimeAndReadsBack) {
  test::TempDir dir;
  std::ostringstream screen;
  DiagStream diag(screen);
  const GridGeometry g = Geometry(3, 2, 1000, 2000, 50);
  // One writer must serve all three steps: it is what makes the second and third write append
  // rather than start the file again.
  NetcdfGridWriter writer(diag);
  const std::string path = dir.file("tempr_1.grd");
  GridWriteContext context;
  context.netcdf = &writer;
  for (int step = 0; step < 3; ++step) {
    // Cells (1, 1) and (2, 3) change with the step, so a layer at the wrong time index shows up.
    // The values are exact in single precision, which matters because the variable is stored as
    // float.
    const Matrix2 grid = MakeGrid({{1.5 + step, 2, 3}, {4, -9999, 6.0 * step}});
    WriteGrid(diag, g, path, grid, {.netcdf = true}, context);
  }
  const std::string nc = path + ".nc";
  // The writer is still alive here, so this and the python check also require that a finished
  // write can be read by another process before the writer is destroyed. The -s option prints the
  // storage properties, such as _DeflateLevel, that a plain header dump omits.
  const test::RunResult dump = test::RunCommand("ncdump -hs " + nc, dir.path().string());
  ASSERT_EQ(dump.status, 0) << dump.output;
  const std::string& h = dump.output;
  for (const char* part :
       {"x = 3 ;", "y = 2 ;", "t = UNLIMITED ; // (3 currently)", "float tempr1(t, x, y) ;",
        "tempr1:missing_value = -9999. ;", "tempr1:_DeflateLevel = 9 ;", "double x(x) ;",
        "x:units = \"m East of reference point\" ;", "double y(y) ;",
        "y:units = \"m North of reference point\" ;", "double t(t) ;", ":_Format = \"netCDF-4\""})
    EXPECT_NE(h.find(part), std::string::npos) << part << "\n" << h;
  EXPECT_EQ(h.find("_Shuffle"), std::string::npos) << h;
  // The context carries no latitude grid, so no such variable may appear.
  EXPECT_EQ(h.find("lat("), std::string::npos);

  // x: lower-left corners of the columns; y: of the rows, top row first.
  const std::string values = Python(dir, R"(
import netCDF4, numpy
d = netCDF4.Dataset('tempr_1.grd.nc')
print(list(d['t'][:]), list(d['x'][:]), list(d['y'][:]))
v = d['tempr1']
v.set_auto_mask(False)
for k in range(3):
    print(numpy.asarray(v[k]).T.tolist())
)");
  // Column corners are 1000 + 50 * (c - 1); the top row of two starts at 2000 + 50 = 2050. The
  // script transposes each layer because the file stores (t, x, y), while the expected text lists
  // rows.
  EXPECT_EQ(values,
            "[0.0, 1.0, 2.0] [1000.0, 1050.0, 1100.0] [2050.0, 2000.0]\n"
            "[[1.5, 2.0, 3.0], [4.0, -9999.0, 0.0]]\n"
            "[[2.5, 2.0, 3.0], [4.0, -9999.0, 6.0]]\n"
            "[[3.5, 2.0, 3.0], [4.0, -9999.0, 12.0]]\n");

  NetcdfGridReader reader(diag);
  const Matrix2 second = ReadNc(diag, g, path + ".nc<tempr1>1", &reader);
  // The number after '>' counts from 0, so 1 selects the second write, whose first cell is 1.5 + 1
  // = 2.5.
  EXPECT_EQ(Rows(second, 2, 3), (std::vector<std::vector<double>>{{2.5, 2, 3}, {4, -9999, 6}}));
  // Nothing after '>' reads the first field.
  const Matrix2 first = ReadNc(diag, g, path + ".nc<tempr1>", &reader);
  EXPECT_EQ(first[1][1], 1.5);
  // Both reads name the same file, so it is held open once: the count is of files, not of reads or
  // variables.
  EXPECT_EQ(reader.open_files(), 1u);
}

// Covers the double type and the optional coordinate grids. The context has a latitude but no
// longitude and no writer, so a single write must work without one, and lat must appear without
// lon.
TEST(NetcdfWriter, DoubleGridWithCoordinatesReadByGdal) {
  test::TempDir dir;
  std::ostringstream screen;
  DiagStream diag(screen);
  const GridGeometry g = Geometry(2, 2, 0, 0, 10);
  // Values such as 0.1 are not exact in single precision, so the equality at the end would fail if
  // the data passed through a float.
  const Matrix2 grid = MakeGrid({{0.1, 0.2}, {0.3, 1e-7}});
  const Matrix2 lat = MakeGrid({{47.5, 47.5}, {47.4, 47.4}});
  GridWriteContext context;
  context.latitude = &lat;
  WriteGrid(diag, g, dir.file("p"), grid, {.dbl = true, .netcdf = true}, context);
  const test::RunResult dump = test::RunCommand("ncdump -h p.nc", dir.path().string());
  EXPECT_NE(dump.output.find("double p(t, x, y) ;"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("double lat(x, y) ;"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("lat:units = \"degrees north\" ;"), std::string::npos);
  EXPECT_EQ(dump.output.find("lon("), std::string::npos);
  // GDAL reads the same four values (its own orientation aside).
  std::vector<double> seen;
  for (const char* pixel : {"0 0", "0 1", "1 0", "1 1"}) {
    const test::RunResult info = test::RunCommand(
        std::string("gdallocationinfo -valonly NETCDF:\"p.nc\":p ") + pixel, dir.path().string());
    ASSERT_EQ(info.status, 0) << info.output;
    seen.push_back(std::stod(info.output));
  }
  // GDAL may address the cells in another orientation, so the values are compared as a sorted set.
  // This proves that the numbers survive, not where they lie.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<double>{1e-7, 0.1, 0.2, 0.3}));
}

// Two runs of two writes each leave 2 time steps, not 4: the first write of a new writer discards
// the file of the earlier run, and the second write of the same writer appends.
TEST(NetcdfWriter, FirstWriteReplacesAnOldFile) {
  test::TempDir dir;
  std::ostringstream screen;
  DiagStream diag(screen);
  const GridGeometry g = Geometry(1, 1, 0, 0, 1);
  const Matrix2 grid = MakeGrid({{7}});
  for (int run = 0; run < 2; ++run) {
    NetcdfGridWriter writer(diag);  // a new run
    GridWriteContext context;
    context.netcdf = &writer;
    WriteGrid(diag, g, dir.file("a"), grid, {.netcdf = true}, context);
    WriteGrid(diag, g, dir.file("a"), grid, {.netcdf = true}, context);
  }
  const test::RunResult dump = test::RunCommand("ncdump -h a.nc", dir.path().string());
  EXPECT_NE(dump.output.find("t = UNLIMITED ; // (2 currently)"), std::string::npos) << dump.output;
}

TEST(NetcdfWriter, StackLevelsFollowAlongTime) {
  test::TempDir dir;
  std::ostringstream screen;
  DiagStream diag(screen);
  const GridGeometry g = Geometry(2, 1, 0, 0, 1);
  Matrix3 stack(1, 1, 2, 3, 0);
  // The value encodes its place: column 2, level 3 holds 23, so a swap of columns and levels
  // cannot go unnoticed.
  for (int c = 1; c <= 2; ++c)
    for (int l = 0; l <= 3; ++l) stack[1][c][l] = 10 * c + l;
  NetcdfGridWriter writer(diag);
  GridWriteContext context;
  context.netcdf = &writer;
  WriteStack(diag, g, dir.file("snow.stk"), stack, 3, {.netcdf = true}, &context);
  WriteStack(diag, g, dir.file("snow.stk"), stack, 3, {.netcdf = true}, &context);
  const std::string out = Python(dir, R"(
import netCDF4
d = netCDF4.Dataset('snow.stk.nc')
print(list(d['t'][:]))
print([[float(x) for x in d['snow'][k, :, 0]] for k in (0, 3, 5)])
)");
  // Four levels (0 to 3) in two writes give eight time indices. Index k holds level k % 4, so 0, 3
  // and 5 show levels 0, 3 and, from the second write, 1.
  EXPECT_EQ(out,
            "[0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0]\n"
            "[[10.0, 20.0], [13.0, 23.0], [11.0, 21.0]]\n");
}

// The directory does not exist, so the file cannot be created at all. That has its own code, 26,
// different from a write that fails later in a file that was made.
TEST(NetcdfWriter, UnwritableFileIsFatal) {
  const GridGeometry g = Geometry(1, 1, 0, 0, 1);
  const Matrix2 grid = MakeGrid({{7}});
  test::ConsoleRun run;
  run.Capture([&](DiagStream& diag) {
    WriteGrid(diag, g, "/nonexistent/dir/a", grid, {.netcdf = true}, {});
  });
  EXPECT_EQ(run.code, 26);
  EXPECT_NE(run.screen.find("error creating /nonexistent/dir/a.nc for writing in netCDF: "),
            std::string::npos)
      << run.screen;
}

// What `action` ends with in a child process whose files may grow to at most
// `limit` bytes (RLIMIT_FSIZE, its signal ignored, so that writes fail as on
// a full file system): the code and what it wrote to its console.
test::ConsoleRun RunWithFileSizeLimit(rlim_t limit,
                                      const std::function<void(DiagStream&)>& action) {
  // The pipe carries the child's report. It is not a regular file, so the size limit does not
  // apply to it, and even a limit of 0 lets the report through.
  int channel[2];
  EXPECT_EQ(pipe(channel), 0);
  // The limit is set in a child because it holds for the whole process and, with the hard limit
  // lowered too, an ordinary process cannot raise it again.
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const rlimit size{limit, limit};
    // By default this signal ends the process. Ignored, it leaves the write call to fail with an
    // error that the code under test can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // The argument is the code reported when the action ends without a fatal error.
    test::ConsoleRun run(0);
    // If the limit cannot be set, the action is not run and code 0 goes back, which does not match
    // the write error the caller expects, so the test fails instead of passing without a limit.
    if (setrlimit(RLIMIT_FSIZE, &size) == 0) run.Capture(action);
    const std::string report = std::to_string(run.code) + "\n" + run.screen;
    // A write to a pipe may accept fewer bytes than asked, so the loop continues from where the
    // last one stopped.
    for (std::size_t at = 0; at < report.size();) {
      const ssize_t n = write(channel[1], report.data() + at, report.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    // Leaves at once, without running exit handlers or the destructors of objects copied from the
    // parent, such as the caller's temporary directory, and without going on into the remaining
    // tests.
    _exit(0);
  }
  // The parent must give up its own write end, or the read loop below would never see the end of
  // the data.
  close(channel[1]);
  std::string report;
  char buffer[4096];
  // The pipe is drained before waiting for the child. In the other order, a report larger than the
  // pipe's buffer would block the child in write and the parent in waitpid.
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  test::ConsoleRun run;
  // The first line is the code and the rest is the console text, which may itself contain line
  // breaks. A child that died before reporting leaves no line break, and the default result is
  // returned.
  const std::size_t end = report.find('\n');
  if (end == std::string::npos) return run;
  run.code = std::stoi(report.substr(0, end));
  run.screen = report.substr(end + 1);
  return run;
}

// A netCDF output that cannot grow (a full file system at several sizes, from
// nothing to most of the whole file) ends the run with FATAL 18 naming the
// file, as every other output; only a file that cannot be made is 26.
TEST(NetcdfWriter, AFullFileSystemIsAWriteErrorNamingTheFile) {
  test::TempDir dir;
  const GridGeometry g = Geometry(60, 60, 0, 0, 1);
  Matrix2 grid(1, 60, 60, 0);
  // Values that do not compress, so that the file grows with every step.
  unsigned state = 12345;
  // A fixed generator makes the same grid in every run, so the file size measured below is
  // repeatable. The unsigned arithmetic wraps around by definition and does not overflow.
  for (int r = 1; r <= 60; ++r)
    for (int c = 1; c <= 60; ++c) grid[r][c] = (state = state * 1103515245u + 12345u) % 100003;
  // The writer is local to the action, so each run starts a new file, and the file is finished
  // before its size is taken.
  const auto steps = [&](DiagStream& diag) {
    NetcdfGridWriter writer(diag);
    GridWriteContext context;
    context.netcdf = &writer;
    for (int step = 0; step < 8; ++step)
      WriteGrid(diag, g, dir.file("q"), grid, {.dbl = true, .netcdf = true}, context);
  };
  test::ConsoleRun whole;
  whole.Capture(steps);
  // -1 means that no fatal error occurred. The test stops here otherwise, since the limits below
  // are derived from the size of a complete file.
  ASSERT_EQ(whole.code, -1) << whole.screen;
  const auto size = static_cast<rlim_t>(std::filesystem::file_size(dir.file("q.nc")));
  // The limits run from no byte at all to one byte short of the complete file, so failures are
  // provoked at different stages: at the start, while growing and at the very end.
  for (const rlim_t limit : {rlim_t{0}, rlim_t{512}, rlim_t{4096}, size / 2, size - 1}) {
    SCOPED_TRACE(std::to_string(limit) + " bytes of " + std::to_string(size));
    // The file of the previous round would otherwise be present at the start. Removing one that
    // was never made is no error.
    std::filesystem::remove(dir.file("q.nc"));
    const test::ConsoleRun run = RunWithFileSizeLimit(limit, steps);
    EXPECT_EQ(run.code, kCodeWriteError) << run.screen;
    EXPECT_NE(run.screen.find("write error " + dir.file("q.nc") + " in netCDF: "),
              std::string::npos)
        << run.screen;
  }
}

// Inputs made by python: orientation, transposition, scaling and types.
TEST(NetcdfReader, OrientationScaleAndLayout) {
  test::TempDir dir;
  // Each file gets two records, the second 100 higher, so that a wrong time index is visible.
  // Automatic scaling is switched off, so the integers are stored exactly as written and any
  // scaling in the result is the reader's own.
  Python(dir, R"(
import netCDF4, numpy
def make(name, dims, y, data, dtype='f8', atts={}):
    d = netCDF4.Dataset(name, 'w')
    sizes = {'x': 3, 'y': 2, 't': None, 'lon': 3, 'lat': 2}
    for k in dims:
        d.createDimension(k, sizes[k])
    if y is not None:
        d.createVariable('y', 'f8', ('y',))[:] = y
    v = d.createVariable('v', dtype, dims)
    v.set_auto_maskandscale(False)
    for k, a in atts.items():
        v.setncattr(k, a)
    v[0] = data
    v[1] = numpy.asarray(data) + 100
    d.close()
# rows in file order: south row [1 2 3], north row [4 5 6]
south_first = [[1, 2, 3], [4, 5, 6]]
make('tyx_up.nc', ('t', 'y', 'x'), [0, 10], south_first)
make('tyx_down.nc', ('t', 'y', 'x'), [10, 0], south_first)
make('tyx_fine.nc', ('t', 'y', 'x'), [0.75, 0.25], south_first)
make('tyx_noy.nc', ('t', 'y', 'x'), None, south_first)
make('txy_up.nc', ('t', 'x', 'y'), [0, 10], numpy.asarray(south_first).T)
make('txy_down.nc', ('t', 'x', 'y'), [10, 0], numpy.asarray(south_first).T)
make('other.nc', ('t', 'lat', 'lon'), None, south_first)
make('scaled.nc', ('t', 'y', 'x'), [10, 0], [[100, 200, 300], [0, -100, 1]], 'i2',
     {'scale_factor': numpy.float32(0.01), 'add_offset': 273.15})
)");
  std::ostringstream screen;
  DiagStream diag(screen);
  const GridGeometry g = Geometry(3, 2, 0, 0, 1);
  using Grid = std::vector<std::vector<double>>;
  // Grids in memory have the northern row first. Where y rises, the first stored row is the
  // southern one and the rows must be reversed.
  const Grid north_first{{4, 5, 6}, {1, 2, 3}};
  const Grid as_stored{{1, 2, 3}, {4, 5, 6}};
  struct Case {
    const char* name;
    Grid expected;
  };
  // 0.01f as a double times the stored value, plus 273.15 unchanged.
  const double s = static_cast<double>(0.01f);
  // For tyx_up.nc y is [0, 10], so the stored rows [1 2 3], [4 5 6] come back as [4 5 6], [1 2 3].
  // With y = [10, 0] they stay. Without a y variable they are reversed as if y rose. The txy files
  // hold the same field transposed and must give the same results.
  const Case cases[] = {
      {"tyx_up.nc<v>0", north_first},
      {"tyx_down.nc<v>0", as_stored},
      // Falling by less than one unit: stays as stored.
      {"tyx_fine.nc<v>0", as_stored},
      {"tyx_noy.nc<v>0", north_first},
      {"txy_up.nc<v>0", north_first},
      {"txy_down.nc<v>0", as_stored},
      {"tyx_up.nc<v>1", {{104, 105, 106}, {101, 102, 103}}},
      {"scaled.nc<v>0",
       {{100 * s + 273.15, 200 * s + 273.15, 300 * s + 273.15},
        {0 * s + 273.15, -100 * s + 273.15, 1 * s + 273.15}}},
  };
  NetcdfGridReader reader(diag);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Matrix2 m = ReadNc(diag, g, dir.file(c.name), &reader);
    const Grid got = Rows(m, 2, 3);
    for (int r = 0; r < 2; ++r)
      for (int col = 0; col < 3; ++col)
        EXPECT_DOUBLE_EQ(got[r][col], c.expected[r][col]) << r << " " << col;
  }
  // Dimensions not named x: the values in the order read.
  const NetcdfField other = reader.Read(dir.file("other.nc<v>0"), 2, 3);
  // The same data without a y variable is reversed when the dimensions are called y and x, as in
  // tyx_noy.nc. With lat and lon it is left alone, and the sizes follow the stored order.
  EXPECT_EQ(other.nrows, 2);
  EXPECT_EQ(other.ncols, 3);
  EXPECT_EQ(other.values, (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST(NetcdfReader, BadNamesAndVariables) {
  test::TempDir dir;
  // Found by fuzzing: a dimension named like x that the variable does not use
  // sets the columns; a large one asked for more memory than there was.
  Python(dir, "import netCDF4\n" + OneCellFile("a.nc", 1) +
                  "d.createVariable('flat', 'f4', ('x',))[:] = [1]\nd.close()\n" +
                  "d = netCDF4.Dataset('wide.nc', 'w', format='NETCDF3_CLASSIC')\n"
                  "d.createDimension('t', 1); d.createDimension('y', 1); "
                  "d.createDimension('x', 1); d.createDimension('xx', 2000000000)\n"
                  "d.createVariable('v', 'f4', ('t', 'y', 'x'))[0] = [[1]]\nd.close()\n");
  const std::string a = dir.file("a.nc");
  struct Case {
    std::string name;
    int code;
    std::string text;
  };
  // Code 50 is for a name that does not split into file, variable and step: a missing '<', a
  // missing '>' or no file before them. Once it splits, problems with the variable or the file
  // give 26. Index -1 is refused by the reader's own check, whereas 5, beyond the single record,
  // surfaces as an exception from the library.
  const Case cases[] = {
      {a + "v>0", 50, "Give netcdf input files as filename<varname>timestep."},
      {a + "<v", 50, "Give netcdf input files as filename<varname>timestep."},
      {"<v>0", 50, "Give netcdf input files as filename<varname>timestep."},
      {a + "<>0", 26, "No variable name given for reading from netCDF."},
      {a + "<w>0", 26, "cannot find variable w in file " + a + " for reading from netCDF."},
      {a + "<flat>0", 26,
       "cannot read variable flat of file " + a +
           " at time index 0: expected three dimensions (t, x, y) or (t, y, x) of positive size"},
      {a + "<v>-1", 26,
       "cannot read variable v of file " + a +
           " at time index -1: expected three dimensions (t, x, y) or (t, y, x) of positive size"},
      {a + "<v>5", 26, "exception occured when reading from netCDF file " + a + ". Internal"},
      {dir.file("wide.nc") + "<v>0", 26,
       "cannot read variable v of file " + dir.file("wide.nc") +
           ": it holds 1 x 1 values at each time index, expected at least 1 x 2000000000 (the "
           "sizes of its file's dimensions named like x and y)"},
      {dir.file("none.nc") + "<v>0", 26,
       "exception occured when reading from netCDF file " + dir.file("none.nc") + ". Internal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ConsoleRun run;
    // A new reader for each case, so that no file opened by an earlier case influences the next.
    run.Capture([&](DiagStream& diag) { NetcdfGridReader(diag).Read(c.name, 1, 1); });
    EXPECT_EQ(run.code, c.code);
    // Only part of the text is compared, because what follows "Internal" is not fixed by this
    // test.
    EXPECT_NE(run.screen.find(c.text), std::string::npos) << run.screen;
  }
}

// A big-endian word of a classic netCDF header.
std::string Word(unsigned v) {
  // The most significant byte comes first: 300 becomes 00 00 01 2C.
  return std::string{char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
}

TEST(NetcdfReader, NameLongerThanTheLibraryBuffersIsFatal) {
  // A classic file of one dimension whose name has 300 characters: the
  // C++ interface would copy it into a buffer of 257 bytes.
  const auto word = Word;
  // The explicit length 4 and the string of 16 zero bytes build binary data that may contain
  // zeros. After the magic come the record count, a list of one dimension with its name length,
  // name and size, and two empty lists. 300 is a multiple of 4, so the name needs no padding.
  const std::string bytes = std::string("CDF\x01", 4) + word(0) + word(10) + word(1) + word(300) +
                            std::string(300, 'x') + word(1) + std::string(16, '\0');
  test::TempDir dir;
  const std::string file = dir.file("long.nc");
  test::WriteFile(file, bytes);
  test::ConsoleRun run;
  run.Capture([&](DiagStream& diag) { NetcdfGridReader(diag).Read(file + "<v>0", 1, 1); });
  EXPECT_EQ(run.code, 26);
  // The message quotes the first 80 characters of the name and then "...", which keeps it
  // readable.
  EXPECT_NE(run.screen.find("netCDF file " + file + " holds a name longer than 256 characters: " +
                            std::string(80, 'x') + "..."),
            std::string::npos)
      << run.screen;
}

// The three classic formats as the library writes them: a record variable
// with attributes of several types beside a scalar and a coordinate.
TEST(NetcdfReader, ClassicFormatsPassTheHeaderCheck) {
  test::TempDir dir;
  Python(dir, R"(
import netCDF4, numpy
for name, form in [('c1.nc', 'NETCDF3_CLASSIC'), ('c2.nc', 'NETCDF3_64BIT_OFFSET'),
                   ('c5.nc', 'NETCDF3_64BIT_DATA')]:
    d = netCDF4.Dataset(name, 'w', format=form)
    d.title = 'basin of three cells'
    d.createDimension('t', None); d.createDimension('y', 1); d.createDimension('x', 3)
    d.createVariable('y', 'f8', ('y',))[:] = [5]
    d.createVariable('station', 'i4', ())[...] = 7
    v = d.createVariable('v', 'i2', ('t', 'y', 'x'))
    v.set_auto_maskandscale(False)
    v.scale_factor = numpy.float64(0.5)
    v.add_offset = numpy.float32(1)
    v.valid_range = numpy.array([-100, 100], 'i2')
    v[0] = [[1, 2, 3]]
    v[1] = [[4, 5, 6]]
    d.close()
)");
  std::ostringstream screen;
  DiagStream diag(screen);
  NetcdfGridReader reader(diag);
  for (const char* name : {"c1.nc", "c2.nc", "c5.nc"}) {
    SCOPED_TRACE(name);
    // Index 1 picks the second record, so the offset of a record variable in each format is tested
    // as well. With one row, the orientation has no influence.
    const NetcdfField field = reader.Read(dir.file(name) + "<v>1", 1, 3);
    EXPECT_EQ(field.values, (std::vector<double>{3, 3.5, 4}));  // stored * 0.5 + 1
  }
}

// Classic headers whose counts, lengths or offsets do not fit the file: the
// library would allocate, copy or read what they declare.
TEST(NetcdfReader, DamagedClassicHeaderIsFatal) {
  const std::string none = Word(0) + Word(0);  // an empty list
  // One dimension x of size 3. Names are padded to four bytes, and the s suffix keeps the zero
  // bytes in the string. The list takes 20 bytes.
  const std::string dim_x = Word(10) + Word(1) + Word(1) + "x\0\0\0"s + Word(3);
  // A variable v of floats over one dimension, 44 bytes long. With magic, record count, dim_x and
  // an empty attribute list the header is 4 + 4 + 20 + 8 + 44 = 80 bytes. The last word, at byte
  // 76, is the offset of the data, and the dimension id is at byte 56.
  const auto var_v = [&](unsigned dim, unsigned begin) {
    return Word(11) + Word(1) + Word(1) + "v\0\0\0"s + Word(1) + Word(dim) + none + Word(5) +
           Word(12) + Word(begin);
  };
  // Dimensions t (the records) and x (3), no attributes, a variable v(t, x)
  // of floats whose records begin at byte 96, after the header.
  const std::string records_tx = Word(10) + Word(2) + Word(1) + "t\0\0\0"s + Word(0) + Word(1) +
                                 "x\0\0\0"s + Word(3) + none + Word(11) + Word(1) + Word(1) +
                                 "v\0\0\0"s + Word(2) + Word(0) + Word(1) + none + Word(5) +
                                 Word(12) + Word(96);
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  // The expected texts name the byte of the offending field, so a change to a header shifts them.
  // In "dimension count", 16 bytes remain and a dimension needs at least 8, hence at most 2. In
  // "records not in the file", 3 records of 12 bytes from byte 96 would end at 132, beyond 108; in
  // "a cut record", one would end at 108, beyond 104.
  const Case cases[] = {
      {"version", "CDF\x03"s + std::string(28, '\0'), "at byte 3: version 3, expected 1, 2 or 5"},
      {"records beyond the file", "CDF\x01"s + Word(1000) + none + none + none,
       "at byte 4: a record count of 1000, expected at most the file's size of 32"},
      {"dimension count", "CDF\x01"s + Word(0) + Word(10) + Word(0x40000000) + none + none,
       "at byte 8: 1073741824 dimensions declared, expected at most 2 in the 16 bytes that "
       "follow"},
      // Found by fuzzing: libnetcdf copied 1028 characters into the name.
      {"name longer than the file",
       "CDF\x01"s + Word(0) + Word(10) + Word(1) + Word(1028) + "time" + Word(1) + none + none,
       "at byte 16: the name of dimension 1 declares 1028 characters, expected at most the 24 "
       "bytes that follow"},
      {"attribute values",
       "CDF\x01"s + Word(0) + none + Word(12) + Word(1) + Word(1) + "a\0\0\0"s + Word(6) +
           Word(1000000000) + none,
       "at byte 36: attribute a of the file declares 1000000000 values of 8 bytes, expected at "
       "most the 8 bytes that follow"},
      {"dimension id", "CDF\x01"s + Word(0) + dim_x + none + var_v(1, 80) + Word(0),
       "at byte 56: variable v names dimension 1, expected an id below 1"},
      {"data beyond the file", "CDF\x01"s + Word(0) + dim_x + none + var_v(0, 80) + Word(0),
       "at byte 76: the data of variable v at byte 80 with 12 bytes, expected it after the "
       "header's 80 bytes and inside the file's 84"},
      {"data inside the header", "CDF\x01"s + Word(0) + dim_x + none + var_v(0, 60) + Word(0),
       "at byte 76: the data of variable v at byte 60 with 12 bytes, expected it after the "
       "header's 80 bytes and inside the file's 84"},
      // A record variable v(t, x) of floats: the library zero-fills the
      // records the file does not hold.
      {"records not in the file", "CDF\x01"s + Word(3) + records_tx + std::string(12, '\0'),
       "at byte 92: the 3 records of variable v of 12 bytes each from byte 96, expected them "
       "inside the file's 108 bytes"},
      {"a cut record", "CDF\x01"s + Word(1) + records_tx + std::string(8, '\0'),
       "at byte 92: the 1 records of variable v of 12 bytes each from byte 96, expected them "
       "inside the file's 104 bytes"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir.file("bad.nc");
    test::WriteFile(file, c.bytes);
    test::ConsoleRun run;
    // The file name is the same for all cases, so a fresh reader is needed to make sure the new
    // bytes are opened.
    run.Capture([&](DiagStream& diag) { NetcdfGridReader(diag).Read(file + "<v>0", 1, 1); });
    EXPECT_EQ(run.code, 26);
    EXPECT_NE(run.screen.find("netCDF file " + file + ": damaged classic header " + c.text),
              std::string::npos)
        << run.screen;
  }
}

TEST(NetcdfReader, AtMostTwoHundredOpenFiles) {
  test::TempDir dir;
  // Makes 201 files, f0.nc to f200.nc, one more than may be open. The dataset is closed before it
  // is copied, so the copies are complete.
  Python(dir, "import netCDF4, shutil\n" + OneCellFile("f0.nc", 3) +
                  "d.close()\n"
                  "for i in range(1, 201):\n"
                  "    shutil.copy('f0.nc', 'f%d.nc' % i)\n");
  std::ostringstream screen;
  DiagStream diag(screen);
  NetcdfGridReader reader(diag);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(reader.Read(dir.file("f" + std::to_string(i) + ".nc<v>0"), 1, 1).values[0], 3.0);
  // Reading an already open file at the limit must still work and must not count again; only the
  // 201st different file below is fatal.
  EXPECT_EQ(reader.Read(dir.file("f17.nc<v>0"), 1, 1).values[0], 3.0);
  EXPECT_EQ(reader.open_files(), 200u);
  EXPECT_EQ(test::FatalCode([&] { reader.Read(dir.file("f200.nc<v>0"), 1, 1); }), 1100);
  EXPECT_NE(screen.str().find("more than 200 different netCDF files can not be hold open"),
            std::string::npos);
}

// A field of another size than the model's: of the model's size without a
// georeference, else resampled from the centre of its lower-left cell.
TEST(NetcdfReader, GeoreferenceDecidesTheFit) {
  test::TempDir dir;
  // All sixteen cells hold 5, so interpolation onto any cell inside the field gives 5, and the
  // test depends on whether the grid is resampled rather than on the weights.
  Python(dir, R"(
import netCDF4
d = netCDF4.Dataset('big.nc', 'w')
d.createDimension('x', 4); d.createDimension('y', 4); d.createDimension('t', None)
d.createVariable('v', 'f8', ('t', 'x', 'y'))[0] = [[5] * 4] * 4
d.close()
)");
  const GridGeometry g = Geometry(2, 2, 0, 0, 1);
  const std::string name = dir.file("big.nc") + "<v>0";
  ExpectFatal(
      [&](DiagStream& d) {
        Matrix2 read;
        GridReadState state;
        // With these values the field counts as having no georeference, so its 4 x 4 cells cannot
        // be placed on the 2 x 2 model grid and the size mismatch is fatal.
        state.image = {9999, 9999, 9999, nullptr};
        GridReadOptions options;
        ReadGrid(d, g, name, read, options, state);
      },
      22,
      "error assigning cell values from a netCDF file to Torva grids from file " +
          dir.file("big.nc") +
          ". number of columns (4) and/or rows (4) in nc-file not matching those in Torva (2 and "
          "2 resp.).");
  std::ostringstream screen;
  DiagStream diag(screen);
  Matrix2 read;
  GridReadState state;
  // The first two numbers are the centre of the lower-left cell and the third is the cell size.
  // The corner is 0.25 - 0.5 / 2 = 0 and the extent 4 * 0.5 = 2, the same as that of two model
  // cells of size 1.
  state.image = {0.25, 0.25, 0.5, nullptr};  // covers 0..2 x 0..2
  ReadGrid(diag, g, name, read, GridReadOptions{}, state);
  EXPECT_EQ(Rows(read, 2, 2), (std::vector<std::vector<double>>{{5, 5}, {5, 5}}));
  // The fit is said, once for the file, with both geometries.
  const std::string said =
      "the grid " + dir.file("big.nc") +
      " (ncols 4, nrows 4, xllcorner 0, yllcorner 0, cellsize 0.5, NODATA_value -9999) differs "
      "from the model grid (ncols 2, nrows 2, xllcorner 0, yllcorner 0, cellsize 1, "
      "NODATA_value -9999); it is resampled onto the model grid by bilinear interpolation";
  EXPECT_NE(screen.str().find(said), std::string::npos) << screen.str();
  ReadGrid(diag, g, name, read, GridReadOptions{}, state);
  // First and last occurrence coincide, so the second read of the same file added no second
  // message.
  EXPECT_EQ(screen.str().find(said), screen.str().rfind(said));
}

}  // namespace
}  // namespace torva

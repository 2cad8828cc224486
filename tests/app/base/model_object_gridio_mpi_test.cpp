// Grid and stack files of a model object on 1, 2 and 3 processes, over the
// hand-made partitions of a 4 x 10 grid: reads hand every process its rows,
// writes give the files one process would write, and the write-code outputs
// of a day of hourly steps are the same files on every process count. The
// expected files are written out here from the cell formulas.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/model_object.h"
#include "app/base/model_settings.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "grids/distribution.h"
#include "grids/distribution_fixture.h"
#include "grids/distribution_records.h"
#include "grids/distribution_strips.h"
#include "grids/grid_table.h"
#include "model_fixture.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::DatedModelObject;
using test::HandOwner;
using test::kNd;
using test::kStripCols;
using test::kStripRows;

// Cell values: the file and grid values V, the stack values S.
double V(int r, int c) { return 10.0 * r + c + 0.5; }
double S(int r, int c, int l) { return 100.0 * r + c + 0.25 * l; }

std::string G(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

// The ASCII grid file of the 4 x 10 model grid with the cell values f(r, c).
std::string AsciiGrid(const std::function<double(int, int)>& f) {
  std::string text =
      "ncols\t10\nnrows\t4\nxllcorner\t1000.000000\nyllcorner\t2000.000000\n"
      "cellsize\t10.000000\nnodata_value\t-9999.000000\n";
  for (int r = 1; r <= kStripRows; ++r)
    for (int c = 1; c <= kStripCols; ++c) text += G(f(r, c)) + (c < kStripCols ? "\t" : "\n");
  return text;
}

std::vector<double> DoublesOf(const std::string& bytes) {
  std::vector<double> v(bytes.size() / 8);
  std::memcpy(v.data(), bytes.data(), v.size() * 8);
  return v;
}

std::vector<double> FloatsOf(const std::string& bytes) {
  std::vector<float> f(bytes.size() / 4);
  std::memcpy(f.data(), bytes.data(), f.size() * 4);
  return {f.begin(), f.end()};
}

std::string DoubleBytes(const std::vector<double>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 8);
}

class PartitionedModel : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_name = dir.path().string();
    par::Broadcast(diag, dir_name);  // every process uses process 0's directory
    if (rank == 0) std::filesystem::create_directories(dir_name + "/out");
    GridGeometry& g = settings.geometry;
    g.nrows = kStripRows;
    g.ncols = kStripCols;
    g.xllcorner = 1000.0;
    g.yllcorner = 2000.0;
    g.cellsize = 10.0;
    g.first_row = part.hand.first_row[Rank()];
    g.last_row = part.hand.last_row[Rank()];
    settings.input_directory = dir_name + "/";
    settings.output_directory = dir_name + "/out/";
    settings.end = ModelDate{24, 5, 7, 2019};
    settings.halo_send = part.hand.send[Rank()];
    settings.halo_receive = part.hand.receive[Rank()];

    // Zone grid, owner grid and strip table over the rows this process holds.
    held_first = test::HeldFirst(part.hand, rank);
    held_last = test::HeldLast(part.hand, rank);
    zone = Matrix2(held_first, held_last, kStripCols, kStripRows);
    zone.Fill(kNd);
    for (int r = held_first; r <= held_last; ++r)
      for (int c = 1; c <= kStripCols; ++c)
        if (InDomain(r, c)) zone[r][c] = 1.0;
    test::NamedModelObject setup(settings, "setup");
    setup.RegisterGrid(kZoneGridIndex, GridSpec{.file = "zone.asc",
                                                .data = &zone,
                                                .identifier = "[zone_grid]",
                                                .rows = RowRange{held_first, held_last}});
    setup.RegisterGrid(2, GridSpec{.file = "regions",
                                   .data = &part.owners,
                                   .identifier = "MPIRegions",
                                   .rows = RowRange{held_first, held_last}});
    setup.RegisterGrid(3,
                       GridSpec{.file = "helper",
                                .data = &part.table,
                                .identifier = kStripTableId,
                                .rows = RowRange{part.table.first_row(), part.table.last_row()}});
    par::Barrier();
  }
  void TearDown() override { par::Barrier(); }

  std::size_t Rank() const { return static_cast<std::size_t>(rank); }
  bool InDomain(int r, int c) const { return HandOwner(part.hand, r, c) >= 0; }
  bool Owned(int r, int c) const { return HandOwner(part.hand, r, c) == rank; }
  int first() const { return part.hand.first_row[Rank()]; }
  int last() const { return part.hand.last_row[Rank()]; }
  std::string In(const std::string& name) const { return dir_name + "/" + name; }
  std::string Out(const std::string& name) const { return dir_name + "/out/" + name; }
  // The process that sends the cell in an item of this process's receive
  // list, -1 when none does. An item may span cells outside the domain
  // between two cells of its sender.
  int HaloSender(int r, int c) const {
    for (const HaloItem& h : part.hand.receive[Rank()])
      if (h.row == r && c >= h.first_col && c < h.first_col + h.count) return h.partner;
    return -1;
  }
  // A model object of these settings with the domain's column ranges.
  std::unique_ptr<DatedModelObject> Object(bool ascii, bool dbl) {
    ModelSettings s = settings;
    s.write_ascii_grids = ascii;
    s.write_double_grids = dbl;
    auto object = std::make_unique<DatedModelObject>(s, "stepped");
    object->SetColumnRanges(part.columns);
    return object;
  }
  // A grid of the own rows: f in the cells of this process, `other` in the
  // cells of other processes and outside the domain.
  Matrix2 OwnGrid(const std::function<double(int, int)>& f, double other) const {
    Matrix2 m(first(), last(), kStripCols, kStripRows);
    for (int r = first(); r <= last(); ++r)
      for (int c = 1; c <= kStripCols; ++c) m[r][c] = Owned(r, c) ? f(r, c) : other;
    return m;
  }

  int rank = par::Rank();
  int size = par::Size();
  test::ProcessPartition part{rank, size};
  test::TempDir dir;
  std::string dir_name;
  std::ostringstream screen;
  DiagStream diag{screen};
  GridTable grids;
  ModelSettings settings{diag, grids};
  Matrix2 zone;
  int held_first = 1;
  int held_last = kStripRows;
};

// With one process every cell is the process's own; with several, values in
// other processes' cells must not reach the file.
constexpr double kForeign = 777.0;

TEST_F(PartitionedModel, GridWrittenOnEveryProcessCountIsTheOneProcessFile) {
  auto ascii = Object(true, false);
  auto binary = Object(false, true);
  const double other = size == 1 ? kNd : kForeign;
  Matrix2 grid = OwnGrid(V, other);
  // Out-of-domain cells of the own rows hold no-data also with one process.
  for (int r = first(); r <= last(); ++r)
    for (int c = 1; c <= kStripCols; ++c)
      if (!InDomain(r, c)) grid[r][c] = size == 1 ? kNd : kForeign;
  ascii->RegisterGrid(10, GridSpec{.file = "wa.asc",
                                   .data = &grid,
                                   .identifier = "wa",
                                   .write_code = 1,
                                   .rows = RowRange{first(), last()}});
  ascii->WriteGridOutputs(10, 1, false);
  binary->RegisterGrid(
      11,
      GridSpec{
          .file = "wb.bin", .data = &grid, .identifier = "wb", .rows = RowRange{first(), last()}});
  const Matrix2 whole = binary->MPIGatherGridCopy(11);
  EXPECT_EQ(whole.empty(), size == 1 || rank != 0);
  binary->WriteGrid("wb.bin", whole.empty() ? grid : whole, OutputFormat{.dbl = true});
  par::Barrier();
  if (rank != 0) return;

  EXPECT_EQ(test::ReadFile(Out("wa.asc")),
            AsciiGrid([&](int r, int c) { return InDomain(r, c) ? V(r, c) : kNd; }));
  const std::vector<double> b = DoublesOf(test::ReadFile(Out("wb.bin")));
  ASSERT_EQ(b.size(), 12u + 40u);
  // 32 domain cells: rows of 7, 10, 9 and 6; their values add up to 974.
  const std::vector<double> header = {10, 4, 1000, 2000, 10, kNd, 32, 13.5, 48.5, 974, 30.4375};
  for (std::size_t k = 0; k < header.size(); ++k) EXPECT_EQ(b[k], header[k]) << "value " << k + 1;
  for (int r = 1; r <= kStripRows; ++r)
    for (int c = 1; c <= kStripCols; ++c)
      EXPECT_EQ(b[12 + static_cast<std::size_t>((r - 1) * kStripCols + c - 1)],
                InDomain(r, c) ? V(r, c) : kNd)
          << r << "," << c;
}

struct ReadCase {
  const char* file;
  int fill;
  bool keep_whole;
  bool halo;
  // Every process reads its own rows of the file itself.
  bool together;
};

TEST_F(PartitionedModel, ReadGridGivesEveryProcessItsRows) {
  if (rank == 0) {
    std::vector<double> bin = {10, 4, 1000, 2000, 10, kNd, 0, 0, 0, 0, 0, 0};
    for (int r = 1; r <= kStripRows; ++r)
      for (int c = 1; c <= kStripCols; ++c) bin.push_back(V(r, c));
    test::WriteFile(In("in.bin"), DoubleBytes(bin));
    test::WriteFile(In("in.asc"), AsciiGrid(V));
  }
  par::Barrier();
  const ReadCase cases[] = {
      {"in.bin", 0, false, false, true},  {"in.bin", 0, false, true, true},
      {"in.bin", 2, false, false, false}, {"in.bin", 0, true, false, false},
      {"in.asc", 0, false, true, false},  {"in.asc", 0, true, true, false},
  };
  for (const ReadCase& k : cases) {
    SCOPED_TRACE(std::string(k.file) + " fill " + std::to_string(k.fill) + " keep " +
                 std::to_string(k.keep_whole) + " halo " + std::to_string(k.halo));
    auto object = Object(false, false);
    Matrix2 dest;
    object->ReadGrid(k.file, dest,
                     {.fill_code = k.fill, .keep_whole = k.keep_whole, .halo = k.halo});
    EXPECT_EQ(object->header()[1], 10.0);
    EXPECT_EQ(object->header()[5], 10.0);
    // Rows held: own rows, one more on each side with the halo flag; all of
    // them on process 0 when it keeps the grid whole.
    int lo = first();
    int hi = last();
    if (k.halo) {
      lo = std::max(lo - 1, 1);
      hi = std::min(hi + 1, kStripRows);
    }
    if (size == 1 || (rank == 0 && k.keep_whole)) {
      lo = 1;
      hi = kStripRows;
    }
    for (int r = 0; r <= kStripRows; ++r) ASSERT_EQ(dest.HasRow(r), r >= lo && r <= hi) << r;
    for (int r = lo; r <= hi; ++r)
      for (int c = 1; c <= kStripCols; ++c) {
        // Whole rows from the file when every process reads its own, and on
        // process 0, which read the file; else the cells that reached the
        // process: its own cells and the halo cells. A halo cell holds what
        // its sender holds: in the domain the file's value, outside it the
        // file's value only on process 0.
        const int sender = k.halo ? HaloSender(r, c) : -1;
        double expected = kNd;
        if (size == 1 || k.together)
          expected = V(r, c);
        else if (sender >= 0)
          expected = InDomain(r, c) || sender == 0 ? V(r, c) : kNd;
        else if (rank == 0 || Owned(r, c))
          expected = V(r, c);
        EXPECT_EQ(dest[r][c], expected) << "rank " << rank << " " << r << "," << c;
      }
  }
}

// A model whose no-data value is -32768 reads files of its geometry cell for
// cell: a binary file (no-data -9999), read by every process for its own
// rows, and an ASCII file with no-data -1, read by process 0 and sent out.
// The files' missing cells (every third) hold the model's no-data value.
TEST_F(PartitionedModel, GridOfTheModelGeometryMapsItsNoDataOnEveryProcess) {
  constexpr double kModelNoData = -32768.0;
  const auto missing = [](int r, int c) { return (r + c) % 3 == 0; };
  if (rank == 0) {
    std::vector<double> bin = {10, 4, 1000, 2000, 10, kNd, 0, 0, 0, 0, 0, 0};
    for (int r = 1; r <= kStripRows; ++r)
      for (int c = 1; c <= kStripCols; ++c) bin.push_back(missing(r, c) ? kNd : V(r, c));
    test::WriteFile(In("nd.bin"), DoubleBytes(bin));
    std::string ascii = AsciiGrid([&](int r, int c) { return missing(r, c) ? -1.0 : V(r, c); });
    ascii.replace(ascii.find("-9999.000000"), 12, "-1");
    test::WriteFile(In("nd.asc"), ascii);
  }
  par::Barrier();
  for (const char* file : {"nd.bin", "nd.asc"}) {
    SCOPED_TRACE(file);
    const bool together = std::string(file) == "nd.bin";
    ModelSettings s = settings;
    s.geometry.nodata = kModelNoData;
    DatedModelObject object(s, "stepped");
    object.SetColumnRanges(part.columns);
    Matrix2 dest;
    object.ReadGrid(file, dest, {});
    for (int r = first(); r <= last(); ++r)
      for (int c = 1; c <= kStripCols; ++c) {
        // Cells that did not come from the file keep the preset no-data value.
        const bool from_file = size == 1 || together || rank == 0 || Owned(r, c);
        const double expected = !from_file || missing(r, c) ? kModelNoData : V(r, c);
        EXPECT_EQ(dest[r][c], expected) << "rank " << rank << " " << r << "," << c;
      }
  }
}

TEST_F(PartitionedModel, HaloExchangeFillsHaloCellsFromTheirOwners) {
  auto object = Object(false, false);
  const int lo = test::HeldFirst(part.hand, rank);
  const int hi = test::HeldLast(part.hand, rank);
  Matrix2 grid(lo, hi, kStripCols, kStripRows);
  for (int r = lo; r <= hi; ++r)
    for (int c = 1; c <= kStripCols; ++c) grid[r][c] = Owned(r, c) ? V(r, c) : kForeign;
  object->RegisterGrid(
      12, GridSpec{.file = "h.asc", .data = &grid, .identifier = "h", .rows = RowRange{lo, hi}});
  object->MPIExchangeHalo(-1);  // a negative index: nothing moves
  for (int r = lo; r <= hi; ++r)
    for (int c = 1; c <= kStripCols; ++c)
      ASSERT_EQ(grid[r][c], Owned(r, c) ? V(r, c) : kForeign) << r << "," << c;
  object->MPIExchangeHalo(12);
  for (int r = lo; r <= hi; ++r)
    for (int c = 1; c <= kStripCols; ++c)
      // A halo cell outside the domain takes what its sender holds there.
      EXPECT_EQ(grid[r][c],
                Owned(r, c) || (HaloSender(r, c) >= 0 && InDomain(r, c)) ? V(r, c) : kForeign)
          << "rank " << rank << " " << r << "," << c;
}

TEST_F(PartitionedModel, BinaryStackRoundTripsThroughFilesWrittenAndReadTogether) {
  const int levels = 2;
  for (bool dbl : {true, false}) {
    SCOPED_TRACE(dbl ? "double" : "single");
    auto object = Object(false, dbl);
    // Own cells and the out-of-domain cells of the own rows hold S; cells of
    // other processes hold a value that must not reach the file.
    Matrix3 stack(first(), last(), kStripCols, levels, kStripRows);
    for (int r = first(); r <= last(); ++r)
      for (int c = 1; c <= kStripCols; ++c)
        for (int l = 0; l <= levels; ++l)
          stack[r][c][l] = Owned(r, c) || !InDomain(r, c) ? S(r, c, l) : kForeign;
    object->RegisterGrid(13, GridSpec{.file = "st.bin",
                                      .stack = &stack,
                                      .levels = levels,
                                      .identifier = "st",
                                      .write_code = 1,
                                      .rows = RowRange{first(), last()}});
    object->WriteStackByCode(13);
    par::Barrier();
    if (rank == 0) {
      const std::string bytes = test::ReadFile(Out("st.bin"));
      const std::vector<double> v = dbl ? DoublesOf(bytes) : FloatsOf(bytes);
      ASSERT_EQ(bytes.size(), (12u + 40u * 3u) * (dbl ? 8u : 4u));
      const std::vector<double> header = {10, 4, 1000, 2000, 10, kNd, 0, 0, 0, 0, 0, 2};
      for (std::size_t k = 0; k < 12; ++k) EXPECT_EQ(v[k], header[k]) << "value " << k + 1;
      for (int r = 1; r <= kStripRows; ++r)
        for (int c = 1; c <= kStripCols; ++c)
          for (int l = 0; l <= levels; ++l)
            EXPECT_EQ(v[12 + static_cast<std::size_t>(((r - 1) * kStripCols + c - 1) * 3 + l)],
                      S(r, c, l))
                << r << "," << c << "," << l;
    }
    Matrix3 back;
    EXPECT_EQ(object->ReadStack("out/st.bin", back, false), levels);
    for (int r = 0; r <= kStripRows; ++r)
      ASSERT_EQ(back.HasRow(r), r >= first() && r <= last()) << r;
    for (int r = first(); r <= last(); ++r)
      for (int c = 1; c <= kStripCols; ++c)
        for (int l = 0; l <= levels; ++l)
          EXPECT_EQ(back[r][c][l], S(r, c, l)) << "rank " << rank << " " << r << "," << c;
    par::Barrier();
  }
}

TEST_F(PartitionedModel, AsciiStackIsGatheredWrittenByProcessZeroAndScatteredBack) {
  const int levels = 1;
  auto object = Object(true, false);
  Matrix3 stack(first(), last(), kStripCols, levels, kStripRows);
  for (int r = first(); r <= last(); ++r)
    for (int c = 1; c <= kStripCols; ++c)
      for (int l = 0; l <= levels; ++l)
        stack[r][c][l] = Owned(r, c) ? S(r, c, l) : (size == 1 ? kNd : kForeign);
  object->RegisterGrid(14, GridSpec{.file = "sa.stk",
                                    .stack = &stack,
                                    .levels = levels,
                                    .identifier = "sa",
                                    .write_code = 1,
                                    .rows = RowRange{first(), last()}});
  object->WriteStackByCode(14);
  // Process 0 shows its entries on the console (with several processes the
  // next line starts with the process number).
  if (rank == 0) {
    EXPECT_EQ(screen.str().rfind("synchronising stack sa for mpi-rank 0\n", 0) == 0, size > 1)
        << screen.str();
  }
  par::Barrier();
  if (rank == 0) {
    std::string expected =
        "stack_ncols\t10.000000\nnrows\t4.000000\nxll\t1000.000000\nyll\t2000.000000\n"
        "cs\t10.000000\nnodata\t-9999.000000\ncnt\t0.000000\nmin\t0.000000\nmax\t0.000000\n"
        "sum\t0.000000\naverage\t0.000000\nnumlevels\t1.000000\n";
    for (int r = 1; r <= kStripRows; ++r)
      for (int c = 1; c <= kStripCols; ++c)
        for (int l = 0; l <= levels; ++l) expected += G(InDomain(r, c) ? S(r, c, l) : kNd) + "\n";
    EXPECT_EQ(test::ReadFile(Out("sa.stk")), expected);
  }
  // Read back: process 0 reads the text and sends every process its cells;
  // on the others, cells they do not own keep only level 0.
  Matrix3 back;
  EXPECT_EQ(object->ReadStack("out/sa.stk", back, false), levels);
  for (int r = first(); r <= last(); ++r)
    for (int c = 1; c <= kStripCols; ++c) {
      const double file0 = InDomain(r, c) ? S(r, c, 0) : kNd;
      const double file1 = InDomain(r, c) ? S(r, c, 1) : kNd;
      if (rank == 0 || Owned(r, c)) {
        EXPECT_EQ(back[r][c][0], file0) << r << "," << c;
        EXPECT_EQ(back[r][c][1], file1) << r << "," << c;
      } else {
        EXPECT_EQ(back[r][c][1], kNd) << r << "," << c;
      }
    }
  // Kept whole: process 0 holds every row.
  Matrix3 whole;
  object->ReadStack("out/sa.stk", whole, true);
  if (rank == 0) {
    for (int r = 1; r <= kStripRows; ++r) EXPECT_TRUE(whole.HasRow(r)) << r;
  }
}

TEST_F(PartitionedModel, ScatterStackWithoutIndexNeedsALevelCount) {
  auto object = Object(false, false);
  Matrix3 stack(test::HeldFirst(part.hand, rank), test::HeldLast(part.hand, rank), kStripCols, 1,
                kStripRows);
  const int code = test::FatalCode([&] { object->MPIScatterStack(0, &stack, 0); });
  // With one process nothing is distributed and nothing is checked.
  EXPECT_EQ(code, size > 1 ? 1010 : -1);
  if (size > 1 && rank == 0) {
    EXPECT_EQ(screen.str().rfind("no level-count given as (optional) parameter to "
                                 "MPIScatterStack. Please report to the author.\n",
                                 0),
              0u)
        << screen.str();
  }
}

// A day of hourly steps: grid a (write code 341: itself every step, the sum
// of the day, minimum and maximum at the end) and grid b (write code 82:
// itself under a dated name every step, the mean of the day).
TEST_F(PartitionedModel, WriteCodeOutputsOfADayAreTheSameOnEveryProcessCount) {
  auto object = Object(true, false);
  // Hour h adds (7h + r) mod 24 to the cell's base 10r + c: over a day every
  // cell takes 0..23 once, so its sum is 24 base + 276, minimum base,
  // maximum base + 23 and mean base + 11.5.
  const auto base = [](int r, int c) { return 10.0 * r + c; };
  const auto value = [&](int r, int c, int h) { return base(r, c) + (7 * h + r) % 24; };
  const double other = size == 1 ? kNd : kForeign;
  Matrix2 a = OwnGrid([](int, int) { return 0.0; }, other);
  Matrix2 b = OwnGrid([](int, int) { return 0.0; }, other);
  object->RegisterGrid(20, GridSpec{.file = "a.asc",
                                    .data = &a,
                                    .identifier = "a",
                                    .write_code = 341,
                                    .rows = RowRange{first(), last()}});
  object->RegisterGrid(21, GridSpec{.file = "b.asc",
                                    .data = &b,
                                    .identifier = "b",
                                    .write_code = 82,
                                    .rows = RowRange{first(), last()}});
  for (int h = 1; h <= 24; ++h) {
    object->SetDate({.hour = h, .day = 5, .month = 7, .year = 2019});
    for (int r = first(); r <= last(); ++r)
      for (int c = 1; c <= kStripCols; ++c)
        if (Owned(r, c)) a[r][c] = b[r][c] = value(r, c, h);
    object->WriteGridOutputs(20, 1, false);
    object->WriteGridOutputs(21, 1, false);
  }
  par::Barrier();
  if (rank != 0) return;

  const auto in_domain = [&](const std::function<double(int, int)>& f) {
    return [&, f](int r, int c) { return InDomain(r, c) ? f(r, c) : kNd; };
  };
  std::set<std::string> expected_names = {"a.asc", "a_1907.05s", "a.min",
                                          "a.max", "b.asc",      "b_1907.05m"};
  for (int h = 1; h <= 24; ++h) {
    char name[32];
    std::snprintf(name, sizeof name, "b_20190705.%03d", h);
    expected_names.insert(name);
    EXPECT_EQ(test::ReadFile(Out(name)),
              AsciiGrid(in_domain([&](int r, int c) { return value(r, c, h); })))
        << name;
  }
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_name + "/out"))
    names.insert(e.path().filename().string());
  EXPECT_EQ(names, expected_names);
  const std::string last_hour = AsciiGrid(in_domain([&](int r, int c) { return value(r, c, 24); }));
  EXPECT_EQ(test::ReadFile(Out("a.asc")), last_hour);
  EXPECT_EQ(test::ReadFile(Out("b.asc")), last_hour);
  EXPECT_EQ(test::ReadFile(Out("a_1907.05s")),
            AsciiGrid(in_domain([&](int r, int c) { return 24 * base(r, c) + 276; })));
  EXPECT_EQ(test::ReadFile(Out("a.min")), AsciiGrid(in_domain(base)));
  EXPECT_EQ(test::ReadFile(Out("a.max")),
            AsciiGrid(in_domain([&](int r, int c) { return base(r, c) + 23; })));
  EXPECT_EQ(test::ReadFile(Out("b_1907.05m")),
            AsciiGrid(in_domain([&](int r, int c) { return base(r, c) + 11.5; })));
}

// What process 0 finds wrong with a file ends the read on every process with
// the same code.
TEST_F(PartitionedModel, FileThatProcessZeroRejectsEndsEveryProcessWithItsCode) {
  if (rank == 0) {
    test::WriteFile(In("junk.grd"), std::string(200, 'x'));
    std::string stack =
        "stack_ncols\t10\nnrows\t4\nxll\t1000\nyll\t2000\ncs\t10.5\nnodata\t-9999\ncnt\t0\n"
        "min\t0\nmax\t0\nsum\t0\naverage\t0\nnumlevels\t0\n";
    for (int i = 0; i < 40; ++i) stack += "1\n";
    test::WriteFile(In("cells.stk"), stack);
    // The model's header, but three rows of values instead of four.
    std::vector<double> cut = {10, 4, 1000, 2000, 10, kNd, 0, 0, 0, 0, 0, 0};
    cut.resize(12 + 30, 1.0);
    test::WriteFile(In("short.bin"), DoubleBytes(cut));
  }
  par::Barrier();
  auto object = Object(false, false);
  Matrix2 grid;
  Matrix3 stack;
  struct Case {
    std::function<void()> read;
    int code;
  };
  const Case cases[] = {
      // No known format.
      {[&] { object->ReadGrid("junk.grd", grid, {}); }, 22},
      {[&] {
         object->ReadGrid("junk.grd", grid, {.fill_code = 2, .keep_whole = true, .halo = true});
       },
       22},
      // Too short, read by every process or by process 0.
      {[&] { object->ReadGrid("short.bin", grid, {}); }, 22},
      {[&] { object->ReadGrid("short.bin", grid, {.keep_whole = true}); }, 22},
      // Another cell size.
      {[&] { object->ReadStack("cells.stk", stack, false); }, 24},
  };
  for (const Case& k : cases) EXPECT_EQ(test::FatalCode(k.read), k.code);
}

// Read by process 0 alone: no message at all; it keeps the whole grid or its
// own rows.
TEST_F(PartitionedModel, LocalReadOnProcessZeroKeepsWholeGridOrOwnRows) {
  if (rank == 0) {
    test::WriteFile(In("in.asc"), AsciiGrid(V));
    auto object = Object(false, false);
    for (bool keep : {true, false}) {
      Matrix2 dest;
      object->ReadGrid("in.asc", dest, {.keep_whole = keep, .local = true});
      const int lo = keep ? 1 : first();
      const int hi = keep ? kStripRows : last();
      for (int r = 0; r <= kStripRows; ++r) ASSERT_EQ(dest.HasRow(r), r >= lo && r <= hi) << r;
      for (int r = lo; r <= hi; ++r)
        for (int c = 1; c <= kStripCols; ++c) EXPECT_EQ(dest[r][c], V(r, c));
    }
  }
}

// Gathers and scatters of table entries: process 0 holds the grid and the
// stack whole, the others their own rows and the halo rows.
TEST_F(PartitionedModel, EntriesAreGatheredAndScatteredByTheirIndex) {
  auto object = Object(false, false);
  const int lo = test::HeldFirst(part.hand, rank);
  const int hi = test::HeldLast(part.hand, rank);
  Matrix2 grid(lo, hi, kStripCols, kStripRows);
  Matrix3 stack(lo, hi, kStripCols, 1, kStripRows);
  for (int r = lo; r <= hi; ++r)
    for (int c = 1; c <= kStripCols; ++c) {
      grid[r][c] = Owned(r, c) ? V(r, c) : kForeign;
      for (int l = 0; l <= 1; ++l) stack[r][c][l] = Owned(r, c) ? S(r, c, l) : kForeign;
    }
  object->RegisterGrid(
      30, GridSpec{.file = "g.asc", .data = &grid, .identifier = "g", .rows = RowRange{lo, hi}});
  object->RegisterGrid(
      31, GridSpec{.file = "s.stk", .stack = &stack, .identifier = "s", .rows = RowRange{lo, hi}});
  object->MPIGatherGrid(30);
  object->MPIGatherStack(31);
  if (rank == 0)
    for (int r = 1; r <= kStripRows; ++r)
      for (int c = 1; c <= kStripCols; ++c) {
        // Every domain cell has come from its owner.
        EXPECT_EQ(grid[r][c], InDomain(r, c) ? V(r, c) : kForeign) << r << "," << c;
        EXPECT_EQ(stack[r][c][1], InDomain(r, c) ? S(r, c, 1) : kForeign) << r << "," << c;
      }
  // Process 0 changes every cell and sends the owners theirs.
  if (rank == 0)
    for (int r = 1; r <= kStripRows; ++r)
      for (int c = 1; c <= kStripCols; ++c) {
        grid[r][c] = -V(r, c);
        for (int l = 0; l <= 1; ++l) stack[r][c][l] = -S(r, c, l);
      }
  object->MPIScatterGrid(30);
  object->MPIScatterStack(31);
  for (int r = lo; r <= hi; ++r)
    for (int c = 1; c <= kStripCols; ++c) {
      const bool changed = rank == 0 || Owned(r, c) || size == 1;
      EXPECT_EQ(grid[r][c], changed ? -V(r, c) : kForeign) << "rank " << rank << " " << r << c;
      EXPECT_EQ(stack[r][c][0], changed ? -S(r, c, 0) : kForeign) << r << "," << c;
    }
  if (rank == 0 && size > 1) {
    const std::string log = screen.str();
    EXPECT_NE(log.find("synchronising stack s for mpi-rank 0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("re-distributing stack s for mpi-rank 0\n"), std::string::npos) << log;
  }
}

// Before the partition is in the grid table nothing is distributed: the
// exchanges do nothing and every process reads the whole grid itself.
TEST_F(PartitionedModel, WithoutPartitionEveryProcessReadsTheWholeGrid) {
  if (rank == 0) test::WriteFile(In("in.asc"), AsciiGrid(V));
  par::Barrier();
  GridTable bare;
  ModelSettings s = settings;
  s.grids = &bare;
  DatedModelObject object(s, "stepped");
  object.SetColumnRanges(part.columns);
  Matrix2 grid;
  object.ReadGrid("in.asc", grid, {.halo = true});
  for (int r = 1; r <= kStripRows; ++r)
    for (int c = 1; c <= kStripCols; ++c) ASSERT_EQ(grid[r][c], V(r, c)) << r << "," << c;
  for (int r = 1; r <= kStripRows; ++r)
    for (int c = 1; c <= kStripCols; ++c) grid[r][c] = rank;
  EXPECT_TRUE(object.MPIGatherGridCopy(0, &grid).empty());
  object.MPIGatherGrid(0, &grid);
  object.MPIScatterGrid(0, &grid);
  for (int r = 1; r <= kStripRows; ++r)
    for (int c = 1; c <= kStripCols; ++c) ASSERT_EQ(grid[r][c], rank) << r << "," << c;
}

// Written with fewer levels than the stack holds: the file has those levels.
TEST_F(PartitionedModel, BinaryStackWrittenWithFewerLevelsThanHeld) {
  auto object = Object(false, true);
  Matrix3 stack(first(), last(), kStripCols, 3, kStripRows);
  for (int r = first(); r <= last(); ++r)
    for (int c = 1; c <= kStripCols; ++c)
      for (int l = 0; l <= 3; ++l) stack[r][c][l] = S(r, c, l);
  object->WriteStack("few.bin", stack, 1, OutputFormat{.dbl = true});
  par::Barrier();
  if (rank == 0) {
    const std::vector<double> v = DoublesOf(test::ReadFile(Out("few.bin")));
    ASSERT_EQ(v.size(), 12u + 40u * 2u);
    EXPECT_EQ(v[11], 1.0);
    // Level 1 of cell (2, 1): (12 + 10 * 2 + 1) values in.
    EXPECT_EQ(v[33], S(2, 1, 1));
    for (int r = 1; r <= kStripRows; ++r)
      for (int c = 1; c <= kStripCols; ++c)
        for (int l = 0; l <= 1; ++l)
          EXPECT_EQ(v[12 + static_cast<std::size_t>(((r - 1) * kStripCols + c - 1) * 2 + l)],
                    S(r, c, l));
  }
}

}  // namespace
}  // namespace torva

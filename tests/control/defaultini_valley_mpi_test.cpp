// The example basin set up on one, two and three processes: every process
// holds the rows of the base and derived grids and the zone table that a
// single process computes, the owner grid gives every domain cell one owner,
// and the cell counts follow the speeds of the processes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/statistics_list.h"
#include "control/defaultini_run.h"
#include "control/domain.h"
#include "control/domain_grids.h"
#include "control/partition.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "grids/distribution_strips.h"
#include "support/shared_dir.h"
#include "support/test_files.h"

namespace torva {
namespace {

using test::FatalCode;
using test::GridRows;
using test::ModelFixture;
using test::SharedDir;
using test::TestSetUp;

constexpr double N = -9999.0;
constexpr int kRows = 50;
constexpr int kCols = 40;

GridRows ReadExampleGrid(const std::string& name) {
  return test::ReadAsciiGridRows(test::SourceDir() + "/examples/valley/" + name);
}

double At(const GridRows& g, int r, int c) {
  return g[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
}

// The land-use codes of the example (1 grassland, 2 forest, 3 bare rock)
// become multilayer codes: grassland a meadow with rock below, forest a
// stand over grass, bare rock with grass in its cracks. The land-use table keeps
// its entries under the codes 7 (grassland), 5 (forest) and 9 (bare rock),
// so that table positions and codes differ.
double MultilayerCode(double code) {
  if (code == 1) return 30;
  if (code == 2) return 20;
  if (code == 3) return 40;
  return code;
}
const std::string kMultilayer =
    "[multilayer_landuse]\n3\n"
    "20 stand { Landuse_Layers = 5, 7; }\n"
    "30 meadow { Landuse_Layers = 7, 9; }\n"
    "40 rock { Landuse_Layers = 9, 7; }\n";
// After the code checks: the multilayer entry of the cell (stand 1, meadow 2,
// rock 3), and the land-use table position of each layer (7 -> 1, 5 -> 2,
// 9 -> 3).
double EntryPosition(double code) { return code == 1 ? 2 : code == 2 ? 1 : code == 3 ? 3 : N; }
double LayerPosition(double code, int layer) {
  if (code == N) return N;
  if (layer == 1) return code;  // grass 1, forest 2, rock 3
  return code == 1 ? 3.0 : 1.0;
}

// River links along the main stem (column 21): link 1 from the junction at
// row 29 down to the outlet, link 2 above it.
double LinkAt(const GridRows& zones, int r, int c) {
  if (At(zones, r, c) == N) return N;
  return c != 21 ? 0.0 : r >= 29 ? 1.0 : 2.0;
}

void WriteValleyRun(const std::string& dir, const GridRows& zones, const GridRows& landuse,
                    bool links) {
  const std::string valley = test::SourceDir() + "/examples/valley/";
  std::ostringstream grid;
  grid << "ncols 40\nnrows 50\nxllcorner 423000\nyllcorner 5148000\ncellsize 100\n"
          "nodata_value -9999\n";
  for (const auto& row : landuse) {
    for (std::size_t c = 0; c < row.size(); ++c) grid << (c ? " " : "") << MultilayerCode(row[c]);
    grid << "\n";
  }
  test::WriteFile(dir + "landuse_layers.asc", grid.str());
  std::string river;
  if (links) {
    std::ostringstream links_grid;
    links_grid << "ncols 40\nnrows 50\nxllcorner 423000\nyllcorner 5148000\ncellsize 100\n"
                  "nodata_value -9999\n";
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) links_grid << (c > 1 ? " " : "") << LinkAt(zones, r, c);
      links_grid << "\n";
    }
    test::WriteFile(dir + "links.asc", links_grid.str());
    river = dir + "links.asc river_links 0\n";
  }
  test::WriteFile(dir + "valley.ini",
                  test::GeneralSections(dir, valley) +
                      "[zone_grid]\nzones.asc\n"
                      "[elevation_model]\nelevation.asc\n"
                      "[standard_grids]\n" +
                      (links ? "4\n" : "3\n") + dir + "landuse_layers.asc landuse 0\n" +
                      "soil_types.asc soil_types 0\n"
                      "elevation.asc height 0 statfile = height.stat statcode = 2001\n" +
                      river + (links ? "[unsatzon_model]\n1\n60\n3\n2\n" : "") +
                      "[variable_grids]\n0\n" + kMultilayer + test::RecodedLanduseTable() +
                      test::ReadFile(valley + "soil_table.txt") +
                      "[irrigation]\n0\n"
                      "[radiation_correction]\n1\n"
                      "[region_transition_distance]\n500\n");
}

// Cells per process of the 1071 domain cells, from the quotas
// floor(1071 w + 0.4999) of all but the last process. Equal times: w = 1/2
// gives 535 and 536, w = 1/3 gives 357 each. Times 1, 2, 3 (weights
// proportional to 1, 1/2, 1/3): 2/3 and 1/3 give 714 and 357; 6/11, 3/11 and
// 2/11 give 584, 292 and 195.
std::vector<long> ExpectedCells(int processes, bool equal) {
  if (processes == 1) return {1071};
  if (processes == 2) return equal ? std::vector<long>{535, 536} : std::vector<long>{714, 357};
  return equal ? std::vector<long>{357, 357, 357} : std::vector<long>{584, 292, 195};
}

// The links of the main stem on every process, each link whole with one
// process; the grouping tables hold the cells this process holds the data of
// (by the process that computes their link) and the cells of the links it
// computes (by the process that holds their data).
void ExpectRiverLinks(const TestSetUp& s, const GridRows& zones, bool used) {
  const auto& links = s.river_links();
  if (!used) {
    EXPECT_TRUE(links.empty());
    return;
  }
  const int rank = par::Rank();
  const int size = par::Size();
  ASSERT_EQ(links.size(), 2u);
  const Matrix2& owners = *s.Grid("MPIRegions");
  std::vector<long> data_cells(static_cast<std::size_t>(size), 0);  // of this process's links
  std::vector<long> link_cells(static_cast<std::size_t>(size), 0);  // of this process's data
  int linked = 0;
  for (const RiverLink& link : links) {
    ASSERT_FALSE(link.GetCells().empty());
    const int owner = link.GetCells().front().link_owner;
    EXPECT_TRUE(owner >= 0 && owner < size);
    double previous = 1e9;
    int index = 0;
    for (const RiverCell& cell : link.GetCells()) {
      EXPECT_EQ(cell.col, 21);
      EXPECT_EQ(cell.link, cell.row >= 29 ? 1 : 2);
      EXPECT_EQ(cell.link_owner, owner);
      EXPECT_EQ(cell.index, index++);
      EXPECT_LE(cell.elevation, previous);
      previous = cell.elevation;
      if (owners.HasRow(cell.row)) {
        EXPECT_EQ(cell.data_owner, owners[cell.row][cell.col]);
      }
      if (owner == rank) ++data_cells[static_cast<std::size_t>(cell.data_owner)];
      if (cell.data_owner == rank) ++link_cells[static_cast<std::size_t>(owner)];
      ++linked;
    }
  }
  int stem = 0;
  for (int r = 1; r <= kRows; ++r) stem += At(zones, r, 21) != N;
  EXPECT_EQ(linked, stem);
  const RiverGroups& groups = s.river_groups();
  ASSERT_EQ(groups.by_data_owner.size(), static_cast<std::size_t>(size));
  for (int q = 0; q < size; ++q) {
    const auto i = static_cast<std::size_t>(q);
    EXPECT_EQ(static_cast<long>(groups.by_data_owner[i].size()), data_cells[i]) << q;
    const long grouped =
        i < groups.by_link_owner.size() ? static_cast<long>(groups.by_link_owner[i].size()) : 0;
    EXPECT_EQ(grouped, link_cells[i]) << q;
  }
}

// The example set up once for a case: the grids it is made of and the set-up
// of every process, its module deleted at the end.
struct ValleyRun {
  ValleyRun(bool equal, bool links) : equal_speeds(equal), river_links(links) {
    if (rank == 0) WriteValleyRun(d, zones, landuse, river_links);
    par::Barrier();
    s = std::make_unique<TestSetUp>(fx, d + "valley.ini", ProgramVariant::kRichards, &statistics);
    s->process_time = equal_speeds ? 1.0 : 1.0 + rank;
    code = FatalCode([&] { s->RunAll(); });
    if (code != -1) return;
    settings = std::make_unique<const ModelSettings>(s->GetSettings());
    own = RowRange{settings->geometry.first_row, settings->geometry.last_row};
    held = FullRowRange(settings->geometry, rank);
  }
  ~ValleyRun() {
    if (code != -1) return;
    s->DeleteModule();
    par::Barrier();
  }
  ValleyRun(const ValleyRun&) = delete;
  ValleyRun& operator=(const ValleyRun&) = delete;
  bool Domain(int r, int c) const { return At(zones, r, c) != N; }

  const bool equal_speeds;
  const bool river_links;
  const int rank = par::Rank();
  const int size = par::Size();
  const GridRows zones = ReadExampleGrid("zones.asc");
  const GridRows elevation = ReadExampleGrid("elevation.asc");
  const GridRows landuse = ReadExampleGrid("landuse.asc");
  SharedDir dir;
  const std::string d = dir.path() + "/";
  ModelFixture fx;
  StatisticsList statistics;
  std::unique_ptr<TestSetUp> s;
  int code = 0;
  std::unique_ptr<const ModelSettings> settings;  // as the set-up left them
  RowRange own;                                   // the rows this process computes
  RowRange held;                                  // the rows it holds
};

template <bool kEqualSpeeds, bool kRiverLinks>
struct ValleyCase {
  static constexpr bool equal_speeds = kEqualSpeeds;
  static constexpr bool river_links = kRiverLinks;
};

// One set-up of the example per case, on every process, shared by the
// tests of the case.
template <class Case>
class ValleySetUpMpi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = std::make_unique<ValleyRun>(Case::equal_speeds, Case::river_links);
  }
  static void TearDownTestSuite() { run_.reset(); }
  static void ExpectSetUp() {
    ASSERT_EQ(run_->zones.size(), 50u);
    ASSERT_EQ(run_->code, -1) << run_->fx.screen.str();
  }
  static inline std::unique_ptr<ValleyRun> run_;
};

using ValleyCases = ::testing::Types<ValleyCase<true, false>, ValleyCase<false, false>,
                                     ValleyCase<true, true>, ValleyCase<false, true>>;
TYPED_TEST_SUITE(ValleySetUpMpi, ValleyCases);

// The partition: the counts of the speeds, one owner per domain cell, and
// with several processes this process's first and last rows are those of
// its first and last cell.
TYPED_TEST(ValleySetUpMpi, ThePartitionFollowsTheSpeedsAndOwnsEveryCellOnce) {
  ASSERT_NO_FATAL_FAILURE(this->ExpectSetUp());
  const ValleyRun& v = *this->run_;
  const ModelSettings& m = *v.settings;
  const int rank = v.rank;
  const int size = v.size;
  if (!v.river_links) {
    EXPECT_EQ(m.cells_per_process, ExpectedCells(size, v.equal_speeds));
  }
  long total = 0;
  for (long cells : m.cells_per_process) total += cells;
  EXPECT_EQ(total, 1071);
  const Matrix2& owners = *v.s->Grid("MPIRegions");
  ASSERT_TRUE(owners.HasRow(v.held.first) && owners.HasRow(v.held.last));
  std::vector<long> owned(static_cast<std::size_t>(size), 0);
  int first_own = 0;
  int last_own = 0;
  for (int r = v.held.first; r <= v.held.last; ++r)
    for (int c = 1; c <= kCols; ++c) {
      const double o = owners[r][c];
      if (!v.Domain(r, c)) {
        EXPECT_EQ(o, N) << r << " " << c;
        continue;
      }
      ASSERT_TRUE(o >= 0 && o < size && o == std::floor(o)) << r << " " << c << " " << o;
      ++owned[static_cast<std::size_t>(o)];
      if (o == rank) {
        if (first_own == 0) first_own = r;
        last_own = r;
      }
    }
  // A single process holds every row.
  EXPECT_EQ(v.own.first, size == 1 ? 1 : first_own);
  EXPECT_EQ(v.own.last, size == 1 ? kRows : last_own);
  if (rank == 0) {
    EXPECT_EQ(owned, m.cells_per_process);
  }
  EXPECT_EQ(m.halo_send.empty(), size == 1);
  EXPECT_EQ(m.halo_receive.empty(), size == 1);
}

TYPED_TEST(ValleySetUpMpi, RiverLinksAreWholeWithOneProcess) {
  ASSERT_NO_FATAL_FAILURE(this->ExpectSetUp());
  const ValleyRun& v = *this->run_;
  ExpectRiverLinks(*v.s, v.zones, v.river_links);
}

// Zone table and column ranges as a single process ranks them: zones 1, 2,
// 3 with 367, 315 and 389 cells; ranges only in the own rows off process 0.
TYPED_TEST(ValleySetUpMpi, ZoneTableAndColumnRangesAreThoseOfOneProcess) {
  ASSERT_NO_FATAL_FAILURE(this->ExpectSetUp());
  const ValleyRun& v = *this->run_;
  const ZoneData& z = *v.settings->zones;
  ASSERT_EQ(z.count, 3);
  EXPECT_EQ(z.code_map, (std::vector<int>{0, 1, 2, 3}));
  const double cells[] = {367, 315, 389};
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(z.zones[static_cast<std::size_t>(k)].cells, cells[k - 1]);
    EXPECT_EQ(z.zones[static_cast<std::size_t>(k)].area, cells[k - 1]);
    EXPECT_EQ(z.zones[static_cast<std::size_t>(k)].code, k);
    EXPECT_NEAR(z.zones[static_cast<std::size_t>(k)].share, cells[k - 1] / 1071.0, 1e-12);
  }
  EXPECT_NEAR(z.zones[0].share, 10.71, 1e-9);
  ASSERT_EQ(z.columns.size(), 51u);
  for (int r = 1; r <= kRows; ++r) {
    ColumnRange expected;
    if (v.rank == 0 || (r >= v.own.first && r <= v.own.last))
      for (int c = 1; c <= kCols; ++c)
        if (v.Domain(r, c)) {
          if (expected.first == 0) expected.first = c;
          expected.last = c;
        }
    EXPECT_EQ(z.columns[r].first, expected.first) << "row " << r;
    EXPECT_EQ(z.columns[r].last, expected.last) << "row " << r;
  }
  EXPECT_EQ(v.s->GetGridMaximum(), 1705.5);
}

// Base grids: every held row whole, also the elevation around the basin.
TYPED_TEST(ValleySetUpMpi, BaseGridsHoldEveryHeldRowWhole) {
  ASSERT_NO_FATAL_FAILURE(this->ExpectSetUp());
  const ValleyRun& v = *this->run_;
  const Matrix2& zone = *v.s->ZoneGrid();
  const Matrix2& height = *v.s->ElevationGrid();
  const Matrix2& entries = *v.s->Grid("landuse");
  for (int r = v.held.first; r <= v.held.last; ++r)
    for (int c = 1; c <= kCols; ++c) {
      EXPECT_EQ(zone[r][c], At(v.zones, r, c)) << r << " " << c;
      EXPECT_EQ(height[r][c], At(v.elevation, r, c)) << r << " " << c;
      EXPECT_EQ(entries[r][c], EntryPosition(At(v.landuse, r, c))) << r << " " << c;
    }
}

// Slope and aspect: the whole-grid computation of a single process, and
// in the inner cells the central differences of the elevation.
TYPED_TEST(ValleySetUpMpi, SlopeAndAspectAreThoseOfTheWholeGrid) {
  ASSERT_NO_FATAL_FAILURE(this->ExpectSetUp());
  const ValleyRun& v = *this->run_;
  Matrix2 elevation_grid(1, kRows, kCols, kRows);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) elevation_grid[r][c] = At(v.elevation, r, c);
  Matrix2 slope(1, kRows, kCols, kRows);
  Matrix2 aspect(1, kRows, kCols, kRows);
  std::ostringstream screen;
  DiagStream quiet(screen);
  ComputeSlopeAspect(v.settings->geometry, RowRange{1, kRows}, elevation_grid, &slope, &aspect,
                     quiet);
  const Matrix2& held_slope = *v.s->Grid("slope_angle");
  const Matrix2& held_aspect = *v.s->Grid("slope_aspect");
  for (int r = v.held.first; r <= v.held.last; ++r)
    for (int c = 1; c <= kCols; ++c) {
      EXPECT_EQ(held_slope[r][c], slope[r][c]) << r << " " << c;
      EXPECT_EQ(held_aspect[r][c], aspect[r][c]) << r << " " << c;
      if (r == 1 || r == kRows || c == 1 || c == kCols) continue;
      const double dzdx = (At(v.elevation, r, c + 1) - At(v.elevation, r, c - 1)) / 200.0;
      const double dzdy = (At(v.elevation, r - 1, c) - At(v.elevation, r + 1, c)) / 200.0;
      const double degrees = 180.0 / std::acos(-1.0);
      EXPECT_NEAR(held_slope[r][c], std::atan(std::hypot(dzdx, dzdy)) * degrees, 1e-9);
      const double fall =
          dzdx != 0.0 ? 180.0 - std::atan(dzdy / dzdx) * degrees + 90.0 * (dzdx > 0 ? 1.0 : -1.0)
                      : (dzdy > 0 ? 180.0 : 0.0);
      EXPECT_NEAR(held_aspect[r][c], fall, 1e-9);
    }
}

// Coordinates of the own rows: regular cell corners in the domain; the
// derived full-range grids: relative cell area and the one region's weight.
TYPED_TEST(ValleySetUpMpi, CoordinatesAndDerivedGridsFollowTheDomain) {
  ASSERT_NO_FATAL_FAILURE(this->ExpectSetUp());
  const ValleyRun& v = *this->run_;
  const Matrix2& cx = *v.s->Grid("CoordX");
  const Matrix2& cy = *v.s->Grid("CoordY");
  for (int r = v.own.first; r <= v.own.last; ++r)
    for (int c = 1; c <= kCols; ++c) {
      EXPECT_EQ(cx[r][c], v.Domain(r, c) ? 423000.0 + 100.0 * (c - 1) : N) << r << " " << c;
      EXPECT_EQ(cy[r][c], v.Domain(r, c) ? 5148000.0 + 100.0 * (kRows - r) : N) << r << " " << c;
    }
  for (const char* id : {"RelCellArea", "regression_weights1"}) {
    const Matrix2& grid = *v.s->Grid(id);
    for (int r = v.held.first; r <= v.held.last; ++r)
      for (int c = 1; c <= kCols; ++c) EXPECT_EQ(grid[r][c], v.Domain(r, c) ? 1.0 : N) << id;
  }
}

// Land-use layers: each process fills its own cells and receives its halo
// cells; gathered on process 0 they are the whole layer grid.
TYPED_TEST(ValleySetUpMpi, LanduseLayersHoldTheOwnAndHaloCellsAndGatherWhole) {
  ASSERT_NO_FATAL_FAILURE(this->ExpectSetUp());
  const ValleyRun& v = *this->run_;
  ASSERT_EQ(v.s->landuse_layer_count(), 2);
  const Matrix2& owners = *v.s->Grid("MPIRegions");
  const Matrix2& halo = *v.s->Grid("MPIHalo");
  const StripLayout layout = v.s->DistributionLayout();
  for (int layer = 1; layer <= 2; ++layer) {
    const Matrix2& grid = *v.s->landuse_layers()[static_cast<std::size_t>(layer)];
    for (int r = grid.first_row(); r <= grid.last_row(); ++r)
      for (int c = 1; c <= kCols; ++c) {
        const bool mine = v.Domain(r, c) && (owners[r][c] == v.rank || halo[r][c] != N);
        EXPECT_EQ(grid[r][c], mine ? LayerPosition(At(v.landuse, r, c), layer) : N)
            << "layer " << layer << " " << r << " " << c;
      }
    Matrix2 whole = par::GatherGridCopy(this->run_->fx.diag, layout, grid);
    if (v.rank != 0 || v.size == 1) continue;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        if (v.Domain(r, c)) {
          EXPECT_EQ(whole[r][c], LayerPosition(At(v.landuse, r, c), layer))
              << "gathered layer " << layer << " " << r << " " << c;
        }
  }
}

// Zone means of the elevation over one step: every domain cell counts
// once, also in a row that two processes share.
TYPED_TEST(ValleySetUpMpi, ZoneMeansCountEveryCellOnce) {
  ASSERT_NO_FATAL_FAILURE(this->ExpectSetUp());
  ValleyRun& v = *this->run_;
  TestSetUp& s = *v.s;
  ASSERT_EQ(FatalCode([&] { s.CreateStatistics(); }), -1) << v.fx.screen.str();
  s.ResetStatistics();
  s.CollectStatistics();
  s.ReduceStatistics({.hour = 0, .day = 1, .month = 5, .year = 2020});
  s.FlushStatistics();
  if (v.rank == 0) {
    double sums[4] = {0, 0, 0, 0};
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        if (v.Domain(r, c)) {
          sums[static_cast<int>(At(v.zones, r, c))] += At(v.elevation, r, c);
          sums[0] += At(v.elevation, r, c);
        }
    const std::string table = test::ReadFile(v.d + "height.stat");
    std::istringstream in(table.substr(table.rfind("2020")));
    double year, month, day, hour, z1, z2, z3, all;
    ASSERT_TRUE(in >> year >> month >> day >> hour >> z1 >> z2 >> z3 >> all) << table;
    EXPECT_NEAR(z1, sums[1] / 367.0, 1e-4);
    EXPECT_NEAR(z2, sums[2] / 315.0, 1e-4);
    EXPECT_NEAR(z3, sums[3] / 389.0, 1e-4);
    EXPECT_NEAR(all, sums[0] / 1071.0, 1e-4);
  }
}

// Response units of the soil classes: every process count numbers the
// classes in the order the whole grid meets them, row by row from the north,
// every process holds the whole list, and process 0 writes the gathered grid.
TEST(ValleySpinUpMpi, ResponseUnitsOfEveryProcessInOneGrid) {
  const int rank = par::Rank();
  const GridRows zones = ReadExampleGrid("zones.asc");
  const GridRows soils = ReadExampleGrid("soil_types.asc");
  const GridRows landuse = ReadExampleGrid("landuse.asc");
  SharedDir dir;
  const std::string d = dir.path() + "/";
  if (rank == 0) {
    WriteValleyRun(d, zones, landuse, false);
    std::string control = test::ReadFile(d + "valley.ini");
    control += "[SpinUp]\n1\n0\n1\n1\nsoil_types 1 none\n";
    test::WriteFile(d + "valley.ini", control);
  }
  par::Barrier();
  ModelFixture fx;
  TestSetUp s(fx, d + "valley.ini", ProgramVariant::kRichards);
  ASSERT_EQ(FatalCode([&] { s.RunAll(); }), -1) << fx.screen.str();
  std::vector<HruRecord> units;
  ASSERT_EQ(FatalCode([&] { s.CreateHRUs(units); }), -1) << fx.screen.str();
  // The soil classes in the order the rows meet them, with their first cell.
  std::vector<double> number_of(4, 0.0);
  std::vector<HruRecord> expected(1);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      if (At(zones, r, c) == N) continue;
      const auto soil = static_cast<std::size_t>(At(soils, r, c));
      ASSERT_TRUE(soil >= 1 && soil <= 3) << r << " " << c;
      if (number_of[soil] != 0.0) continue;
      number_of[soil] = static_cast<double>(expected.size());
      char classes[16];
      std::snprintf(classes, sizeof classes, "%04d'", static_cast<int>(soil));
      expected.push_back(HruRecord{static_cast<long long>(expected.size()), classes, r, c, 0});
    }
  ASSERT_EQ(units.size(), expected.size());
  for (std::size_t i = 1; i < units.size(); ++i) {
    EXPECT_EQ(units[i].number, expected[i].number) << i;
    EXPECT_EQ(units[i].classes, expected[i].classes) << i;
    EXPECT_EQ(units[i].row, expected[i].row) << i;
    EXPECT_EQ(units[i].col, expected[i].col) << i;
  }
  par::Barrier();
  // Every process writes its own part under its number.
  for (int p = 0; p < par::Size(); ++p) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%03d", p);
    EXPECT_TRUE(std::filesystem::exists(d + "All_HydrologicResponseUnits" + suffix)) << suffix;
  }
  if (rank != 0) return;
  const GridRows written = test::ReadAsciiGridRows(d + "All_HydrologicResponseUnits");
  const GridRows masters = test::ReadAsciiGridRows(d + "Master_HydrologicResponseUnits");
  ASSERT_EQ(written.size(), 50u);
  ASSERT_EQ(masters.size(), 50u);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      if (At(zones, r, c) == N) {
        EXPECT_EQ(At(written, r, c), N) << r << " " << c;
        continue;
      }
      const double number = number_of[static_cast<std::size_t>(At(soils, r, c))];
      EXPECT_EQ(At(written, r, c), number) << r << " " << c;
      const HruRecord& unit = expected[static_cast<std::size_t>(number)];
      EXPECT_EQ(At(masters, r, c), unit.row == r && unit.col == c ? number : N) << r << " " << c;
    }
}

// More processes than domain cells: every process stops at the load balance.
TEST(PartitionSetUpMpi, MoreProcessesThanCells) {
  SharedDir dir;
  const std::string d = dir.path() + "/";
  // Two domain cells at the end of a row, so that every strip fits.
  const GridRows cells = {{N, N, N, N, N, N}, {N, N, N, N, 1, 1}, {N, N, N, N, N, N}};
  if (par::Rank() == 0) {
    test::WriteFile(d + "zones.asc", test::AsciiGrid(cells));
    test::WriteFile(d + "elevation.asc", test::AsciiGrid(cells));
    test::WriteFile(d + "run.ini", test::GeneralSections(d, d) +
                                       "[zone_grid]\nzones.asc\n[elevation_model]\nelevation.asc\n"
                                       "[standard_grids]\n0\n" +
                                       test::SmallRun::Defaults(""));
  }
  par::Barrier();
  ModelFixture fx;
  TestSetUp s(fx, d + "run.ini", ProgramVariant::kRichards);
  const int code = FatalCode([&] { s.RunAll(); });
  if (par::Size() <= 2) {
    EXPECT_EQ(code, -1) << fx.screen.str();
    const std::vector<long> expected =
        par::Size() == 1 ? std::vector<long>{2} : std::vector<long>{1, 1};
    EXPECT_EQ(s.GetSettings().cells_per_process, expected);
  } else {
    EXPECT_EQ(code, kCodePartition);
    EXPECT_NE(fx.screen.str().find("2 domain cells cannot be shared by 3 processes"),
              std::string::npos)
        << fx.screen.str();
  }
}

}  // namespace
}  // namespace torva

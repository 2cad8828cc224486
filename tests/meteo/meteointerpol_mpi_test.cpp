// An interpolator on a grid shared by rows among the processes: each process
// computes its own rows, the zone statistics cover all of them, and the value
// at a point is the same on every process.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/model_fixture.h"
#include "app/base/statistics_list.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "grids/zones.h"
#include "meteo/meteointerpol.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

constexpr int kRows = 4;
constexpr int kCols = 5;

// The four points of the gdal_grid comparison of the serial tests; cell
// (r, c) stands at its lower-left corner (1000 + 100 (c - 1), 2000 + 100 (4 - r)).
const char* const kStations =
    "t\naltitude m a b 0 0 0 0\nx m a b 1130 1420 1260 1510\ny m a b 2070 2310 2380 2150\n"
    "YY MM DD HH s1 s2 s3 s4\n2020 5 1 0 5.0 9.0 3.0 7.5\n2020 5 1 1 4 4 4 4\n";

// gdal_grid -a invdist:power=2:smoothing=0 -txe 950 1450 -tye 1950 2350 -outsize 5 4
const double kIdw[kRows][kCols] = {
    {5.120997428894, 4.840235233307, 4.340993404388, 5.286609172821, 8.852592468262},
    {5.220545291901, 5.171626091003, 5.358004570007, 6.319873332977, 7.531432151794},
    {5.195623874664, 5.039329528809, 5.215059757233, 6.146717548370, 7.098273277283},
    {5.243808746338, 5.114024639130, 5.283910751343, 5.992365360260, 6.743694782257}};

// Builds on every process the same settings, station files and zone table, but grids of the
// process's own rows only. Members are destroyed from the last to the first, so interpolator_ goes
// before the list, the grids and the settings it works with.
class MeteointerpolMpi : public testing::Test {
 protected:
  MeteointerpolMpi() : fx_(kRows, kCols) {
    const int rank = par::Rank();
    const int size = par::Size();
    GridGeometry& g = fx_.settings.geometry;
    g.xllcorner = 1000;
    g.yllcorner = 2000;
    // The integer divisions leave neither gap nor overlap, as the last row of one process is one
    // less than the first of the next: with three processes the rows are 1, 2 and 3 to 4. Beyond
    // four processes some would have no row.
    g.first_row = 1 + rank * kRows / size;
    g.last_row = (rank + 1) * kRows / size;
    fx_.settings.control_file = dir_.file("control.txt");
    fx_.settings.output_directory = dir_.path().string() + "/";
    fx_.settings.start = ModelDate{0, 1, 5, 2020};
    fx_.settings.end = ModelDate{1, 1, 5, 2020};
    for (Matrix2* m : {&zones_, &elevation_, &areas_, &owners_}) {
      *m = Matrix2(g.first_row, g.last_row, kCols, kRows);
      m->Fill(1.0);
    }
    owners_.Fill(rank);
    registrar_.RegisterGrid(kZoneGridIndex, GridSpec{.file = "zones.asc",
                                                     .data = &zones_,
                                                     .levels = 0,
                                                     .identifier = "zones",
                                                     .rows = RowRange{g.first_row, g.last_row}});
    registrar_.RegisterGrid(kElevationGridIndex,
                            GridSpec{.file = "dem.asc",
                                     .data = &elevation_,
                                     .levels = 0,
                                     .identifier = "dem",
                                     .rows = RowRange{g.first_row, g.last_row}});
    registrar_.RegisterGrid(3, GridSpec{.file = "RelCellArea",
                                        .data = &areas_,
                                        .levels = 0,
                                        .identifier = "RelCellArea",
                                        .rows = RowRange{g.first_row, g.last_row}});
    registrar_.RegisterGrid(4, GridSpec{.file = "MPIRegions",
                                        .data = &owners_,
                                        .levels = 0,
                                        .identifier = "MPIRegions",
                                        .rows = RowRange{g.first_row, g.last_row}});
    // One zone over the whole grid, ranked as every process receives it.
    zone_data_.count = 1;
    zone_data_.max_code = 1;
    // Zone 1 stands at index 1, after an empty record. The 20 is the number of cells of the whole
    // grid, 4 x 5, not of the rows held here.
    zone_data_.zones = {ZoneRecord{}, ZoneRecord{20, 20, 1, 1, 20}};
    zone_data_.code_map = {0, 1};
    zone_data_.columns.assign(kRows + 1, ColumnRange{1, kCols});
    fx_.settings.zones = test::Borrow(zone_data_);
    test::WriteFile(dir_.file("st.txt"), kStations);
    // A 3 x 3 mesh of stations 200 m apart from (1000, 2000).
    test::WriteFile(dir_.file("mesh.txt"),
                    "t\naltitude m a b 0 0 0 0 0 0 0 0 0\n"
                    "x m a b 1000 1200 1400 1000 1200 1400 1000 1200 1400\n"
                    "y m a b 2000 2000 2000 2200 2200 2200 2400 2400 2400\n"
                    "YY MM DD HH s1 s2 s3 s4 s5 s6 s7 s8 s9\n"
                    "2020 5 1 0 1 2 4 3 5 8 2 7 6\n2020 5 1 1 1 1 1 1 1 1 1 1 1\n");
  }

  // The section of `method` on the station file (or grid list) `stations`;
  // an empty `parameters` gives the method's usual parameter line.
  void Build(int method, const std::string& stat, const std::string& stations = "st.txt",
             std::string parameters = "") {
    // Method 12 takes a lapse rate here. The other methods that leave the argument empty have no
    // use for the line and get the name of a file that is not there.
    if (parameters.empty()) parameters = method == 12 ? "-0.006" : "unused.txt";
    std::ostringstream text;
    // The lines carry no keys and count by their order: after the statistics entry come the bound
    // of valid values, the weighting power, fraction, radius, slope, ratio, the limits with their
    // replacements and the scenario switch. Limits of 1e6 either way and a ratio of 1 leave the
    // interpolated values as they are.
    text << "[air]\n"
         << method << "\n"
         << dir_.file(stations) << "\n"
         << parameters << "\nair_grid\n0\n1\n"
         << stat << "\n9000\n2\n0.5\n1e6\n0\n1\n-1e6\n-1e6\n1e6\n1e6\n0\n";
    test::WriteFile(fx_.settings.control_file, text.str());
    const int error = test::FatalCode(
        [&] { interpolator_ = std::make_unique<meteointerpol>(fx_.settings, list_, "air", 5); }, 0);
    ASSERT_EQ(error, 0) << fx_.screen.str();
  }
  // The date comes from the interpolator itself, since Interpolate stops when the model date
  // differs from that of the record.
  void Step() { interpolator_->Interpolate(interpolator_->GetDataDate()); }

  test::TempDir dir_;
  test::ModelFixture fx_;
  test::NamedModelObject registrar_{fx_.settings, "grids"};
  Matrix2 zones_, elevation_, areas_, owners_;
  ZoneData zone_data_;
  StatisticsList list_;
  std::unique_ptr<meteointerpol> interpolator_;
};

TEST_F(MeteointerpolMpi, OwnRowsAgreeWithGdalGridAndZoneMeansCoverAllRows) {
  Build(1, "air.stat 2001");
  Step();
  const GridGeometry& g = fx_.settings.geometry;
  double sum = 0.0;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) sum += kIdw[r - 1][c - 1];
  for (int r = g.first_row; r <= g.last_row; ++r)
    for (int c = 1; c <= kCols; ++c)
      EXPECT_NEAR(interpolator_->result_grid()[r][c], kIdw[r - 1][c - 1], 1e-6) << r << c;
  if (par::Rank() == 0) {
    // The mean of the zone over all 20 cells of all processes.
    const StatisticsArrays* table = interpolator_->statistics()->descriptor();
    ASSERT_NE(table, nullptr);
    // The mean of all cells is about 5.756. Rows 1 and 2 alone would give about 5.804, so with two
    // processes a mean of the own rows would miss the tolerance.
    EXPECT_NEAR(table->current[1], sum / 20, 1e-6);
  }
  interpolator_->DeleteModule();
}

TEST_F(MeteointerpolMpi, PointValuesAreTheSameOnEveryProcess) {
  // The third coordinate is the height: at the second point method 12 takes the nearest station,
  // 5.0 at height 0, to 5 + 500 (-0.006) = 2. The last point lies outside the grid, whose corner
  // is (1000, 2000).
  const double points[][3] = {{1000, 2300, 0}, {1210, 2050, 500}, {1450, 2390, 0}, {990, 1990, 0}};
  for (int method : {1, 4, 5, 7, 12}) {
    SCOPED_TRACE(method);
    // Methods 5 and 7 need stations on a regular mesh, which the four of st.txt do not form;
    // mesh_fallback then confirms that the mesh is in use.
    Build(method, "none 0", method == 5 || method == 7 ? "mesh.txt" : "st.txt");
    EXPECT_FALSE(interpolator_->mesh_fallback());
    for (const auto& p : points) {
      double value = interpolator_->InterpolatePoint(p[0], p[1], p[2]);
      double on_zero = value;
      // Broadcast replaces on_zero by the value of process 0. Every process has to make the same
      // calls in the same order, so the loops must not depend on the rank.
      par::Broadcast(&on_zero, 1, 0);
      EXPECT_EQ(value, on_zero);
    }
    interpolator_->DeleteModule();
  }
}

TEST_F(MeteointerpolMpi, GridListIsReadOnProcessZeroAndHeldEverywhere) {
  // Process 0 holds the whole zone grid, which places and fills the grids.
  Matrix2 whole(1, kRows, kCols, 0);
  whole.Fill(1.0);
  // This registers kZoneGridIndex a second time, now with all rows, and on process 0 only; the
  // others keep their own rows.
  if (par::Rank() == 0)
    registrar_.RegisterGrid(kZoneGridIndex, GridSpec{.file = "zones.asc",
                                                     .data = &whole,
                                                     .levels = 0,
                                                     .identifier = "zones",
                                                     .rows = RowRange{1, kRows}});
  std::ostringstream grid;
  grid << "ncols 5\nnrows 4\nxllcorner 1000\nyllcorner 2000\ncellsize 100\nNODATA_value -9999\n";
  // Each cell holds its own number, 10 r + c, so a row or column put in the wrong place shows: row
  // 4, column 1 is 41.
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) grid << 10 * r + c << (c == kCols ? "\n" : " ");
  test::WriteFile(dir_.file("g.asc"), grid.str());
  test::WriteFile(dir_.file("list.txt"),
                  "grids\ncellsize a b c 9999\nx a b c 9999\ny a b c 9999\nYY MM DD HH name\n"
                  "2020 5 1 0 " +
                      dir_.file("g.asc") + "\n2020 5 1 1 -9999\n");
  Build(9, "none 0", "list.txt", "2 0 10 3 0");
  Step();
  const GridGeometry& g = fx_.settings.geometry;
  for (int r = g.first_row; r <= g.last_row; ++r)
    for (int c = 1; c <= kCols; ++c) EXPECT_EQ(interpolator_->result_grid()[r][c], 10 * r + c);
  // Every process gives the value of any cell.
  EXPECT_EQ(interpolator_->InterpolatePoint(1050, 2050, 0), 41);
  // x = 1450 lies in column 5 and y = 2350 in row 1, counted from the north, hence 15.
  EXPECT_EQ(interpolator_->InterpolatePoint(1450, 2350, 0), 15);
  interpolator_->DeleteModule();
}

TEST_F(MeteointerpolMpi, SplinesFillTheOwnRows) {
  // Values 2 + 0.01 (x - 1000) + 0.02 (y - 2000) on the 3 x 3 mesh, which
  // splines reproduce.
  test::WriteFile(dir_.file("linear.txt"),
                  "t\naltitude m a b 0 0 0 0 0 0 0 0 0\n"
                  "x m a b 1000 1200 1400 1000 1200 1400 1000 1200 1400\n"
                  "y m a b 2000 2000 2000 2200 2200 2200 2400 2400 2400\n"
                  "YY MM DD HH s1 s2 s3 s4 s5 s6 s7 s8 s9\n"
                  "2020 5 1 0 2 4 6 6 8 10 10 12 14\n2020 5 1 1 1 1 1 1 1 1 1 1 1\n");
  Build(7, "none 0", "linear.txt");
  Step();
  const GridGeometry& g = fx_.settings.geometry;
  // Column 5 stands at x = 1400, on the right edge of the mesh, and is not compared.
  for (int r = g.first_row; r <= g.last_row; ++r)
    for (int c = 1; c <= 4; ++c) {
      const double x = 100.0 * (c - 1);
      // Rows count from the north, so row 1 lies 300 m above the corner; cell (1, 4) gives 2 + 3 +
      // 6 = 11.
      const double y = 100.0 * (kRows - r);
      EXPECT_NEAR(interpolator_->result_grid()[r][c], 2 + 0.01 * x + 0.02 * y, 1e-9) << r << c;
    }
  interpolator_->DeleteModule();
}

}  // namespace
}  // namespace torva

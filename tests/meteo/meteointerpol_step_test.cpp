// The grids an interpolator makes step by step, compared with values worked
// out by hand or with gdal_grid.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/model_fixture.h"
#include "app/base/statistics_list.h"
#include "core/fatal.h"
#include "grids/zones.h"
#include "meteo/meteointerpol.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::ModelFixture;
using test::NamedModelObject;

constexpr int kResultIndex = 5;
constexpr double kNoStation = -9001.0;  // -N - 1 with N = 9000

struct Station {
  double x;
  double y;
  double z;
  std::vector<double> values;  // one per hourly record from 1 May 2020 0 h
};

std::string StationText(const std::vector<Station>& stations) {
  std::ostringstream out;
  out << "test stations\naltitude m above sealevel";
  for (const Station& s : stations) out << " " << s.z;
  out << "\nx m grid system";
  for (const Station& s : stations) out << " " << s.x;
  out << "\ny m grid system";
  for (const Station& s : stations) out << " " << s.y;
  out << "\nYY MM DD HH";
  for (std::size_t i = 0; i < stations.size(); ++i) out << " s" << i + 1;
  out << "\n";
  for (std::size_t t = 0; t < stations.front().values.size(); ++t) {
    out << "2020 5 " << 1 + t / 24 << " " << t % 24;
    for (const Station& s : stations) out << " " << s.values[t];
    out << "\n";
  }
  return out.str();
}

// The values of a section; tests change some of them.
struct Section {
  int method = 1;
  std::vector<std::string> files;
  std::string parameters = "unused.txt";
  std::string stat = "none.stat 0";
  double scaling = 1.0;
  double weight = 2.0;
  double fraction = 0.5;
  double radius = 1e6;
  int write_code = 0;
  double slope = 0;
  double ratio = 1;
  double lower_limit = -60;
  double lower_replacement = -61;
  double upper_limit = 1e6;
  double upper_replacement = 1e6;
  std::string scenarios = "0\n";

  std::string Text() const {
    std::ostringstream out;
    out.precision(17);
    out << "[air]\n" << method << "\n";
    for (const std::string& f : files) out << f << "\n";
    out << parameters << "\nair_grid\n"
        << write_code << "\n"
        << scaling << "\n"
        << stat << "\n9000\n"
        << weight << "\n"
        << fraction << "\n"
        << radius << "\n"
        << slope << "\n"
        << ratio << "\n"
        << lower_limit << "\n"
        << lower_replacement << "\n"
        << upper_limit << "\n"
        << upper_replacement << "\n"
        << scenarios;
    return out.str();
  }
};

class StepTest : public testing::Test {
 protected:
  // A grid of nrows x ncols cells of `cellsize` with its lower-left corner
  // at (xll, yll); every cell in zone 1 at elevation 0.
  void SetGrid(int nrows, int ncols, double cellsize, double xll, double yll) {
    interpolator_.reset();
    registrar_.reset();
    fx_ = std::make_unique<ModelFixture>(nrows, ncols);
    GridGeometry& g = fx_->settings.geometry;
    g.cellsize = cellsize;
    g.xllcorner = xll;
    g.yllcorner = yll;
    fx_->settings.control_file = dir_.file("control.txt");
    fx_->settings.output_directory = dir_.path().string() + "/";
    fx_->settings.start = ModelDate{0, 1, 5, 2020};
    fx_->settings.end = ModelDate{23, 2, 5, 2020};
    zones_ = Matrix2(1, nrows, ncols, 0);
    zones_.Fill(1.0);
    elevation_ = Matrix2(1, nrows, ncols, 0);
    areas_ = Matrix2(1, nrows, ncols, 0);
    areas_.Fill(1.0);
    registrar_ = std::make_unique<NamedModelObject>(fx_->settings, "grids");
    registrar_->RegisterGrid(kZoneGridIndex, GridSpec{.file = "zones.asc",
                                                      .data = &zones_,
                                                      .levels = 0,
                                                      .identifier = "zones",
                                                      .rows = RowRange{1, nrows}});
    registrar_->RegisterGrid(kElevationGridIndex, GridSpec{.file = "elevation.asc",
                                                           .data = &elevation_,
                                                           .levels = 0,
                                                           .identifier = "elevation",
                                                           .rows = RowRange{1, nrows}});
    registrar_->RegisterGrid(3, GridSpec{.file = "RelCellArea",
                                         .data = &areas_,
                                         .levels = 0,
                                         .identifier = "RelCellArea",
                                         .rows = RowRange{1, nrows}});
  }
  // Elevations of rows 1, 2, ... from the north.
  void SetElevation(const std::vector<std::vector<double>>& rows) {
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t c = 0; c < rows[r].size(); ++c)
        elevation_[static_cast<int>(r) + 1][static_cast<int>(c) + 1] = rows[r][c];
  }
  void RankTheZones() {
    zone_data_ = RankZones(fx_->settings.geometry, zones_, &areas_, "zones.asc", "test", fx_->diag);
    fx_->settings.zones = test::Borrow(zone_data_);
  }
  std::string Stations(const std::string& name, const std::vector<Station>& stations) {
    const std::string path = dir_.file(name);
    test::WriteFile(path, StationText(stations));
    return path;
  }
  int Build(const Section& section) {
    test::WriteFile(fx_->settings.control_file, section.Text());
    interpolator_.reset();
    return test::FatalCode(
        [&] {
          interpolator_ =
              std::make_unique<meteointerpol>(fx_->settings, statistics_, "air", kResultIndex);
        },
        0);
  }
  // Builds `method` on one station file of `stations`.
  int BuildOn(int method, const std::vector<Station>& stations) {
    Section s;
    s.method = method;
    s.files = {Stations("st.txt", stations)};
    return Build(s);
  }
  // A mesh method on the stations `f`; the two-file methods take their
  // gradients from `g`.
  Section MeshSection(int method, const std::vector<Station>& f, const std::vector<Station>& g) {
    Section s;
    s.method = method;
    s.files = {Stations("f.txt", f)};
    if (method == 6 || method == 8) s.files.push_back(Stations("g.txt", g));
    return s;
  }
  // Interpolates the current record.
  void Step() { interpolator_->Interpolate(interpolator_->GetDataDate()); }
  double Cell(int r, int c) { return interpolator_->result_grid()[r][c]; }
  bool Shows(const std::string& text) const {
    return fx_->screen.str().find(text) != std::string::npos;
  }
  std::size_t Count(const std::string& text) const {
    const std::string s = fx_->screen.str();
    std::size_t n = 0;
    for (std::size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
    return n;
  }

  test::TempDir dir_;
  std::unique_ptr<ModelFixture> fx_;
  std::unique_ptr<NamedModelObject> registrar_;
  Matrix2 zones_;
  Matrix2 elevation_;
  Matrix2 areas_;
  ZoneData zone_data_;
  StatisticsList statistics_;
  std::unique_ptr<meteointerpol> interpolator_;
};

// Three stations about a 3 x 3 grid of 100 m cells at (0, 0); cell (r, c)
// stands at its lower-left corner ((c - 1) 100, (3 - r) 100).
const std::vector<Station> kThree = {{0, 0, 500, {10}}, {200, 0, 1000, {20}}, {0, 300, 1500, {40}}};

TEST_F(StepTest, InverseDistanceByHand) {
  struct Case {
    double weight;
    double radius;
    int row;
    int col;
    double expected;
  };
  const std::vector<Case> cases = {
      // A station on the cell weighs as one at distance 1: (10 + 20/200^2) / (1 + 1/200^2).
      {2, 250, 3, 1, 10.0005 / 1.000025},
      // Two stations at the same distance, the third beyond the radius.
      {2, 250, 3, 2, 15},
      // (10/200^2 + 40/100^2) / (1/200^2 + 1/100^2); B at 283 m is beyond 250 m.
      {2, 250, 1, 1, 34},
      // B at 200 m and C at 224 m: (20/40000 + 40/50000) / (1/40000 + 1/50000).
      {2, 250, 1, 3, 0.0013 / 0.000045},
      // Power 1: (10/200 + 40/100) / (1/200 + 1/100).
      {1, 250, 1, 1, 30},
      // Power 3: (10/200^3 + 40/100^3) / (1/200^3 + 1/100^3).
      {3, 250, 1, 1, 4.125e-5 / 1.125e-6},
      // Radius 50: only the station on the cell.
      {2, 50, 3, 1, 10},
      // No station within 50 m: the no-station value -9001 is below the
      // lower limit -60 and becomes the replacement -61.
      {2, 50, 2, 2, -61},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.weight << " " << c.radius << " " << c.row << c.col);
    SetGrid(3, 3, 100, 0, 0);
    Section s;
    s.files = {Stations("st.txt", kThree)};
    s.weight = c.weight;
    s.radius = c.radius;
    ASSERT_EQ(Build(s), 0) << fx_->screen.str();
    interpolator_->SetWarningFlag(1);
    Step();
    EXPECT_NEAR(Cell(c.row, c.col), c.expected, 1e-9);
  }
  // The last case warned once for each of the seven cells without a station.
  EXPECT_TRUE(Shows(" at x=100, y=100 no station within the specified search radius!"));
  EXPECT_EQ(Count("no station within the specified search radius!"), 7u);
}

TEST_F(StepTest, NearestStationAndLapseRateByHand) {
  struct Case {
    int method;
    std::string parameters;
    int row;
    int col;
    double expected;
  };
  const std::vector<Case> cases = {
      // Equal distances: the later station for method 4.
      {4, "unused.txt", 3, 2, 20},
      {4, "unused.txt", 1, 1, 40},
      {4, "unused.txt", 2, 1, 10},
      // Method 12, lapse rate -0.006: the earlier station on equal distances,
      // 10 + (700 - 500) (-0.006).
      {12, "-0.006", 3, 2, 8.8},
      {12, "-0.006", 2, 1, 10 + 700 * -0.006},
      {12, "-0.006", 1, 1, 40 + (1200 - 1500) * -0.006},
      // Inversion at 1000 m with 0.002 above it.
      {12, "-0.006 1000 0.002", 2, 1, 10 + 500 * -0.006 + 200 * 0.002},
      {12, "-0.006 1000 0.002", 1, 1, 40 + (1200 - 1500) * 0.002},
      {12, "-0.006 1000 0.002", 3, 2, 8.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << " " << c.parameters << " " << c.row << c.col);
    SetGrid(3, 3, 100, 0, 0);
    SetElevation({{1200, 1200, 1200}, {1200, 800, 800}, {600, 700, 700}});
    Section s;
    s.method = c.method;
    s.files = {Stations("st.txt", kThree)};
    s.parameters = c.parameters;
    ASSERT_EQ(Build(s), 0) << fx_->screen.str();
    Step();
    EXPECT_NEAR(Cell(c.row, c.col), c.expected, 1e-9);
  }
}

// gdal_grid with these four points on a 5 x 4 grid whose cell centres are
// the lower-left corners of the model's cells (x 1000..1400, y 2300..2000):
//   gdal_grid -a invdist:power=2:smoothing=0 -txe 950 1450 -tye 1950 2350
//             -outsize 5 4 pts.vrt (and -a nearest:radius1=0:radius2=0)
TEST_F(StepTest, DistanceWeightingAndNearestStationAgreeWithGdalGrid) {
  const std::vector<Station> points = {{1130, 2070, 0, {5.0}},
                                       {1420, 2310, 0, {9.0}},
                                       {1260, 2380, 0, {3.0}},
                                       {1510, 2150, 0, {7.5}}};
  const double idw[4][5] = {
      {5.120997428894, 4.840235233307, 4.340993404388, 5.286609172821, 8.852592468262},
      {5.220545291901, 5.171626091003, 5.358004570007, 6.319873332977, 7.531432151794},
      {5.195623874664, 5.039329528809, 5.215059757233, 6.146717548370, 7.098273277283},
      {5.243808746338, 5.114024639130, 5.283910751343, 5.992365360260, 6.743694782257}};
  const double nearest[4][5] = {
      {5, 3, 3, 3, 9}, {5, 5, 5, 9, 9}, {5, 5, 5, 5, 7.5}, {5, 5, 5, 5, 7.5}};
  for (int method : {1, 4}) {
    SCOPED_TRACE(method);
    SetGrid(4, 5, 100, 1000, 2000);
    ASSERT_EQ(BuildOn(method, points), 0) << fx_->screen.str();
    Step();
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 5; ++c)
        EXPECT_NEAR(Cell(r, c), method == 1 ? idw[r - 1][c - 1] : nearest[r - 1][c - 1], 1e-6)
            << r << " " << c;
  }
}

TEST_F(StepTest, OneStationGivesAUniformGridAndItsZoneMeans) {
  std::vector<double> values(48);
  for (int t = 0; t < 48; ++t) values[static_cast<std::size_t>(t)] = 0.5 * t - 3.0;
  for (const std::string& stat : {std::string("air.stat 2001"), std::string("air.stat 2024")}) {
    SCOPED_TRACE(stat);
    SetGrid(3, 4, 100, 0, 0);
    // Zone 7 in the two left columns, zone 9 in the others; one cell outside.
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 4; ++c) zones_[r][c] = c <= 2 ? 7 : 9;
    zones_[1][1] = -9999;
    RankTheZones();
    Section s;
    s.files = {Stations("st.txt", {{50, 50, 0, values}})};
    s.stat = stat;
    ASSERT_EQ(Build(s), 0) << fx_->screen.str();
    const StatisticsArrays* table = interpolator_->statistics()->descriptor();
    ASSERT_NE(table, nullptr);
    double day_sum = 0.0;
    for (int t = 0; t < 24; ++t) {
      Step();
      const double v = values[static_cast<std::size_t>(t)];
      day_sum += v;
      EXPECT_EQ(Cell(1, 1), -9999);
      for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c)
          if (r + c > 2) {
            EXPECT_EQ(Cell(r, c), v) << t;
          }
      if (stat == "air.stat 2001") {
        // Columns: zone 7, zone 9, total.
        EXPECT_DOUBLE_EQ(table->current[1], v);
        EXPECT_DOUBLE_EQ(table->current[2], v);
        EXPECT_DOUBLE_EQ(table->current[3], v);
      }
      interpolator_->ReadNext();
    }
    if (stat == "air.stat 2024") {
      EXPECT_NEAR(table->current[1], day_sum / 24, 1e-12);
      EXPECT_NEAR(table->current[3], day_sum / 24, 1e-12);
    }
    interpolator_->DeleteModule();
  }
}

TEST_F(StepTest, FailuresOfInputAndDate) {
  struct Case {
    std::string name;
    std::function<void(Section&)> change;
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no start record",
       [&](Section&) {
         fx_->settings.start = ModelDate{0, 1, 6, 2020};
       },
       51, ""},
      {"method 13", [](Section& s) { s.method = 13; }, 53, "has to range from 1..12 (here: 13)"},
      {"two files differ",
       [&](Section& s) {
         s.method = 6;
         s.files = {Stations("a.txt", kThree),
                    Stations("b.txt", {{0, 0, 500, {1}}, {200, 0, 1000, {2}}})};
       },
       73, "contain a different number of stations"},
      {"grid list starts with -9999",
       [&](Section& s) {
         const std::string list = dir_.file("list.txt");
         test::WriteFile(list,
                         "grids\ncellsize a b c 100\nx a b c 50\ny a b c 250\nYY MM DD HH name\n"
                         "2020 5 1 0 -9999\n2020 5 1 1 -9999\n");
         s.method = 9;
         s.files = {list};
         s.parameters = "8.9e-5 0.077 127 6e-6 0.098";
       },
       1050, "no valid grid name was found (-9999 as input)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetGrid(3, 3, 100, 0, 0);
    Section s;
    s.files = {Stations("st.txt", kThree)};
    c.change(s);
    int code = Build(s);
    if (code == 0) code = test::FatalCode([&] { Step(); });
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(Shows(c.message)) << fx_->screen.str();
  }
  // A model date other than the record's stops with both dates.
  SetGrid(3, 3, 100, 0, 0);
  Section s;
  s.files = {Stations("st.txt", kThree)};
  ASSERT_EQ(Build(s), 0);
  EXPECT_EQ(test::FatalCode([&] {
              interpolator_->Interpolate({.hour = 1, .day = 1, .month = 5, .year = 2020});
            }),
            52);
  EXPECT_TRUE(Shows("error in date columns of air"));
  EXPECT_TRUE(Shows("1.5.2020 1. h"));
  EXPECT_TRUE(Shows("1.5.2020 0. h"));
}

TEST_F(StepTest, SpinUpRewindGivesTheFirstRecordAgain) {
  SetGrid(2, 2, 100, 0, 0);
  Section s;
  s.files = {Stations("st.txt", {{0, 0, 0, {4, 6, 8}}, {100, 0, 0, {1, 2, 3}}})};
  ASSERT_EQ(Build(s), 0);
  Step();
  const double first = Cell(2, 1);
  interpolator_->ReadNext();
  Step();
  EXPECT_NE(Cell(2, 1), first);
  interpolator_->Rewind();
  interpolator_->ReadNext();
  const ModelDate date = interpolator_->GetDataDate();
  EXPECT_EQ(date.hour, 0);
  EXPECT_EQ(date.day, 1);
  Step();
  EXPECT_EQ(Cell(2, 1), first);
  // (4 + 1/100^2) / (1 + 1/100^2): the station on the cell at distance 1.
  EXPECT_NEAR(first, (4 + 1e-4) / (1 + 1e-4), 1e-12);
}

// A 3 x 3 mesh of stations 200 m apart over a 4 x 4 grid of 100 m cells;
// station 3 j + i + 1 at (200 i, 200 j).
std::vector<Station> Mesh(const std::function<double(double, double)>& f, bool drop_last) {
  std::vector<Station> out;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      if (drop_last && i == 2 && j == 2) continue;
      out.push_back({200.0 * i, 200.0 * j, 0, {f(200.0 * i, 200.0 * j)}});
    }
  return out;
}

TEST_F(StepTest, BilinearMethodsByHand) {
  // Bilinear functions are reproduced exactly between four corners.
  const auto f = [](double x, double y) { return 1 + 0.01 * x + 0.02 * y + 0.0001 * x * y; };
  const auto g = [](double x, double y) { return 0.001 + 0.00001 * x - 0.000002 * x * y / 100; };
  for (int method : {5, 6}) {
    SCOPED_TRACE(method);
    SetGrid(4, 4, 100, 0, 0);
    elevation_.Fill(1000.0);
    ASSERT_EQ(Build(MeshSection(method, Mesh(f, false), Mesh(g, false))), 0) << fx_->screen.str();
    EXPECT_EQ(interpolator_->anisotropy_ratio(), 1.0);
    EXPECT_NEAR(interpolator_->mesh_spacing().dx, 200, 1e-9);
    Step();
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 4; ++c) {
        const double x = (c - 1) * 100.0;
        const double y = (4 - r) * 100.0;
        const double expected = f(x, y) + (method == 6 ? 1000 * g(x, y) : 0.0);
        EXPECT_NEAR(Cell(r, c), expected, 1e-9) << r << " " << c;
      }
    // Cell (3, 2) at (100, 100): hand value between stations 1, 2, 4, 5
    // (values 1, 3, 5, 11): 0.25 (1 + 3 + 5 + 11) = 5.
    if (method == 5) {
      EXPECT_NEAR(Cell(3, 2), 5.0, 1e-12);
    }
  }
}

// Inverse distance weighting with power 2 and no radius, independent of the
// program.
double Idw(const std::vector<Station>& stations, double x, double y) {
  double sw = 0.0, swv = 0.0;
  for (const Station& s : stations) {
    double d2 = (s.x - x) * (s.x - x) + (s.y - y) * (s.y - y);
    if (d2 == 0) d2 = 1;
    sw += 1 / d2;
    swv += s.values[0] / d2;
  }
  return swv / sw;
}

TEST_F(StepTest, SplineMethodsFillTheMeshAndFallBackOutside) {
  // Natural cubic splines reproduce linear values exactly.
  const auto f = [](double x, double y) { return 2 + 0.01 * x + 0.02 * y; };
  const auto g = [](double, double) { return 0.002; };
  for (int method : {7, 8}) {
    SCOPED_TRACE(method);
    SetGrid(6, 6, 100, 0, 0);
    elevation_.Fill(1000.0);
    const std::vector<Station> stations = Mesh(f, false);
    ASSERT_EQ(Build(MeshSection(method, stations, Mesh(g, false))), 0) << fx_->screen.str();
    EXPECT_EQ(interpolator_->mesh_rows(), 3);
    EXPECT_EQ(interpolator_->mesh_columns(), 3);
    // Column 1 is the leftmost, listed from the top: stations 7, 4, 1.
    EXPECT_EQ(interpolator_->mesh_station(1, 1), 7);
    EXPECT_EQ(interpolator_->mesh_station(3, 1), 1);
    EXPECT_EQ(interpolator_->mesh_station(3, 3), 3);
    Step();
    for (int r = 1; r <= 6; ++r)
      for (int c = 1; c <= 6; ++c) {
        const double x = (c - 1) * 100.0;
        const double y = (6 - r) * 100.0;
        if (x <= 300 && y <= 300) {
          EXPECT_NEAR(Cell(r, c), f(x, y) + (method == 8 ? 2.0 : 0.0), 1e-9) << r << " " << c;
        }
        if (x == 500 || y == 500) {
          EXPECT_NEAR(Cell(r, c), Idw(stations, x, y), 1e-9) << r << " " << c;
        }
      }
  }
  // A corner station missing: columns of 3, 3 and 2 stations.
  SetGrid(6, 6, 100, 0, 0);
  Section s;
  s.method = 7;
  s.files = {Stations("f.txt", Mesh(f, true))};
  EXPECT_EQ(Build(s), 70);
  EXPECT_TRUE(Shows("Error converting the station coordinates into a grid:\nThe actual version"));
}

TEST_F(StepTest, TooFewStationsForAMeshFallBackToDistanceWeighting) {
  const std::vector<Station> two = {{0, 0, 0, {10}}, {200, 0, 0, {20}}};
  for (int method : {5, 7}) {
    SCOPED_TRACE(method);
    SetGrid(3, 3, 100, 0, 0);
    ASSERT_EQ(BuildOn(method, two), 0) << fx_->screen.str();
    EXPECT_TRUE(interpolator_->mesh_fallback());
    EXPECT_TRUE(Shows("interpolates by inverse distance weighting instead"));
    Step();
    EXPECT_NEAR(Cell(3, 2), 15, 1e-12);
    EXPECT_NEAR(Cell(1, 1), Idw(two, 0, 200), 1e-12);
  }
}

TEST_F(StepTest, RegressionMethodsByHand) {
  const std::string regression = dir_.file("regression.txt");
  test::WriteFile(regression,
                  "jr mo regression\n"
                  "2020 5 1 0 10 -0.006 800 8 -0.004 1500 6 -0.005 -9999 0 0\n"
                  "2020 5 1 1 10 -0.006 800 8 -0.004 1500 6 -0.005 -9999 0 0\n");
  // Stations on the line 20 - 0.006 z, all below the inversion at 2000 m.
  const std::vector<Station> on_line = {
      {0, 0, 500, {17}}, {200, 0, 800, {15.2}}, {0, 300, 1100, {13.4}}};
  // IDW at cell (3, 2), (100, 0): (17/1e4 + 15.2/1e4 + 13.4/1e5) / (2/1e4 + 1/1e5).
  const double idw_32 = 0.003354 / 0.00021;
  struct Case {
    int method;
    int row;
    int col;
    double expected;
  };
  const std::vector<Case> cases = {
      // Three lines with breakpoints 800 and 1500 m.
      {2, 3, 1, 10 - 0.006 * 600},
      {2, 2, 1, 8 - 0.004 * 1200},
      {2, 1, 1, 6 - 0.005 * 1600},
      // 0.4 IDW (the two equally near stations, 15) + 0.6 regression.
      {3, 3, 2, 0.4 * 15 + 0.6 * (10 - 0.006 * 700)},
      // The fitted line.
      {10, 3, 1, 20 - 0.006 * 600},
      {10, 1, 1, 20 - 0.006 * 1600},
      {11, 3, 2, 0.5 * idw_32 + 0.5 * (20 - 0.006 * 700)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << " " << c.row << c.col);
    SetGrid(3, 3, 100, 0, 0);
    SetElevation({{1600, 1600, 1600}, {1200, 1200, 1200}, {600, 700, 700}});
    Section s;
    s.method = c.method;
    s.fraction = c.method == 3 ? 0.4 : 0.5;
    if (c.method == 3)
      s.files = {Stations("st.txt", {{0, 0, 0, {10}}, {200, 0, 0, {20}}})};
    else
      s.files = {Stations("st.txt", on_line)};
    s.parameters = c.method <= 3 ? regression : "2000 3000 100 0 10";
    ASSERT_EQ(Build(s), 0) << fx_->screen.str();
    interpolator_->ComputeRegression(0);
    Step();
    EXPECT_NEAR(Cell(c.row, c.col), c.expected, 1e-9);
  }
}

TEST_F(StepTest, RegressionGroupAtTheInversionHeightWarnsOncePerStep) {
  SetGrid(2, 2, 100, 0, 0);
  elevation_.Fill(1500);
  // Two stations exactly at the lower inversion (1000 m), which collapse into
  // one point there, and three above it.
  const std::vector<Station> stations = {{0, 0, 1000, {5, 5}},
                                         {50, 50, 1000, {6, 6}},
                                         {100, 0, 1400, {3, 3}},
                                         {0, 100, 1800, {1, 1}},
                                         {100, 100, 2300, {-2, -2}}};
  Section s;
  s.method = 10;
  s.files = {Stations("st.txt", stations)};
  s.parameters = "1000 3000 100 0 10";
  ASSERT_EQ(Build(s), 0);
  for (int step = 0; step < 2; ++step) {
    interpolator_->ComputeRegression(0);
    Step();
    interpolator_->ReadNext();
  }
  EXPECT_EQ(Count("lies at the lower inversion height"), 2u) << fx_->screen.str();
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 2; ++c) EXPECT_TRUE(std::isfinite(Cell(r, c)));
}

TEST_F(StepTest, PointValuesComeFromTheStationData) {
  SetGrid(3, 3, 100, 0, 0);
  Section s;
  s.files = {Stations("st.txt", kThree)};
  s.scaling = 2.0;
  ASSERT_EQ(Build(s), 0);
  // Anywhere, also outside the grid: 2 x IDW; a point on a station weighs 1.
  EXPECT_NEAR(interpolator_->InterpolatePoint(100, 0, 0), 2 * Idw(kThree, 100, 0), 1e-12);
  EXPECT_NEAR(interpolator_->InterpolatePoint(0, 0, 0), 2 * Idw(kThree, 0, 0), 1e-12);
  const double far = interpolator_->InterpolatePoint(5000, 5000, 0);
  EXPECT_NEAR(far, 2 * Idw(kThree, 5000, 5000), 1e-9);
}

TEST_F(StepTest, ScenarioTableAddsTheDayValueOfTheNearestRow) {
  SetGrid(2, 2, 100, 0, 0);
  Section s;
  s.files = {Stations("st.txt", {{0, 0, 0, {10}}})};
  // Method 1 adds; two rows at the same distance from (0, 100): the later wins.
  // May 1: (30 - 16 + 1)/30 x May + 15/30 x April (April has 30 days).
  s.scenarios =
      "1\n1\n2\n"
      "-100 100 0 0 0 2 4 0 0 0 0 0 0 0\n"
      "100 100 0 0 0 20 40 0 0 0 0 0 0 0\n";
  ASSERT_EQ(Build(s), 0);
  Step();
  // Cell (1, 1) at (0, 100): both rows 100 m away, the second one counts.
  EXPECT_NEAR(Cell(1, 1), 10 + 15.0 / 30 * 40 + 15.0 / 30 * 20, 1e-12);
}

TEST_F(StepTest, GridListReadsTheGridOfEachRecord) {
  SetGrid(2, 3, 100, 0, 0);
  const auto grid = [&](const std::string& name, const std::string& rows) {
    test::WriteFile(dir_.file(name),
                    "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\n"
                    "NODATA_value -9999\n" +
                        rows);
    return dir_.file(name);
  };
  const std::string a = grid("a.asc", "1 2 3\n4 5 6\n");
  const std::string b = grid("b.asc", "7 8 9\n10 11 12\n");
  const std::string list = dir_.file("list.txt");
  test::WriteFile(list,
                  "grids\ncellsize a b c 100\nx a b c 50\ny a b c 150\nYY MM DD HH name\n"
                  "2020 5 1 0 " +
                      a + "\n2020 5 1 1 " + b + "\n2020 5 1 2 -9999\n");
  Section s;
  s.method = 9;
  s.files = {list};
  s.parameters = "8.9e-5 0.077 127 6e-6 0.098";
  s.scaling = 10;
  ASSERT_EQ(Build(s), 0) << fx_->screen.str();
  const std::vector<std::vector<double>> expected = {
      {10, 20, 30, 40, 50, 60}, {70, 80, 90, 100, 110, 120}, {70, 80, 90, 100, 110, 120}};
  for (const std::vector<double>& e : expected) {
    Step();
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 3; ++c)
        EXPECT_EQ(Cell(r, c), e[static_cast<std::size_t>((r - 1) * 3 + c - 1)]);
    interpolator_->ReadNext();
  }
  // The point value of cell (2, 3) of the last grid, scaled.
  EXPECT_EQ(interpolator_->InterpolatePoint(250, 50, 0), 120);
}

TEST_F(StepTest, AnisotropyShortensDistancesAlongTheMainAxis) {
  struct Case {
    double slope;  // [degrees]
    double expected;
  };
  // Cell (3, 2) at (100, 0), ratio 0.5. Slope 0: the x distances halve, so A
  // and B are 50 m away and C sqrt(50^2 + 300^2). Slope 90: the y distances
  // halve, A and B stay 100 m away and C is sqrt(100^2 + 150^2) away.
  const std::vector<Case> cases = {
      {0, (10 / 2500.0 + 20 / 2500.0 + 40 / 92500.0) / (2 / 2500.0 + 1 / 92500.0)},
      {90, (10 / 1e4 + 20 / 1e4 + 40 / 32500.0) / (2 / 1e4 + 1 / 32500.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slope);
    SetGrid(3, 3, 100, 0, 0);
    Section s;
    s.files = {Stations("st.txt", kThree)};
    s.slope = c.slope;
    s.ratio = 0.5;
    ASSERT_EQ(Build(s), 0) << fx_->screen.str();
    EXPECT_NE(registrar_->FindGrid("CoordXRot_air", false), 0);
    EXPECT_NE(registrar_->FindGrid("CoordYRot_air", false), 0);
    Step();
    EXPECT_NEAR(Cell(3, 2), c.expected, 1e-9);
    EXPECT_NEAR(interpolator_->InterpolatePoint(100, 0, 0), c.expected, 1e-9);
    interpolator_->DeleteModule();
    EXPECT_EQ(registrar_->FindGrid("CoordXRot_air", false), 0);
  }
  // Ratio 1 makes no rotated grids.
  SetGrid(3, 3, 100, 0, 0);
  Section s;
  s.files = {Stations("st.txt", kThree)};
  ASSERT_EQ(Build(s), 0);
  EXPECT_EQ(registrar_->FindGrid("CoordXRot_air", false), 0);
  // A slope beyond 90 degrees stops the set-up.
  s.slope = 91;
  s.ratio = 0.5;
  EXPECT_EQ(Build(s), 54);
}

TEST_F(StepTest, RecordWithoutValidValuesKeepsThePreviousGrid) {
  for (int method : {1, 4, 12}) {
    SCOPED_TRACE(method);
    SetGrid(2, 2, 100, 0, 0);
    Section s;
    s.method = method;
    s.parameters = method == 12 ? "-0.006" : "unused.txt";
    // The second record holds only values outside [-9000, 9000].
    s.files = {Stations("st.txt", {{0, 0, 0, {10, -9999, 3}}, {100, 0, 0, {20, 9500, 3}}})};
    ASSERT_EQ(Build(s), 0);
    Step();
    std::vector<double> first;
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 2; ++c) first.push_back(Cell(r, c));
    interpolator_->ReadNext();
    Step();
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 2; ++c)
        EXPECT_EQ(Cell(r, c), first[static_cast<std::size_t>((r - 1) * 2 + c - 1)]);
    // The third record is uniform: every cell takes its value (method 12
    // carries it to elevation 0 from the station's 0 m).
    interpolator_->ReadNext();
    Step();
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 2; ++c) EXPECT_EQ(Cell(r, c), 3);
  }
}

TEST_F(StepTest, ScalingGridScalesCellsButNotPoints) {
  SetGrid(2, 2, 100, 0, 0);
  Matrix2 scaling(1, 2, 2, 0);
  scaling.Fill(3.0);
  scaling[1][2] = 0.5;
  registrar_->RegisterGrid(10, GridSpec{.file = "scaling.asc",
                                        .data = &scaling,
                                        .levels = 0,
                                        .identifier = "ScalingGrid_air",
                                        .rows = RowRange{1, 2}});
  Section s;
  s.files = {Stations("st.txt", {{0, 0, 0, {10}}, {100, 0, 0, {10}}})};
  s.upper_limit = 25;
  s.upper_replacement = 26;
  ASSERT_EQ(Build(s), 0);
  Step();
  // Limits act before the scaling grid: 10 stays below 25, then x 3 or x 0.5.
  EXPECT_EQ(Cell(1, 1), 30);
  EXPECT_EQ(Cell(1, 2), 5);
  EXPECT_EQ(interpolator_->InterpolatePoint(150, 150, 0), 10);
}

TEST_F(StepTest, ProgressLineAtTheHoursOfTheReportInterval) {
  SetGrid(2, 2, 100, 0, 0);
  fx_->settings.report_interval = 24;
  std::vector<double> values(30, 1.0);
  Section s;
  s.files = {Stations("st.txt", {{0, 0, 0, values}})};
  ASSERT_EQ(Build(s), 0);
  for (int t = 0; t < 26; ++t) {
    Step();
    interpolator_->ReadNext();
  }
  EXPECT_EQ(Count("                 air 1.5.2020 0. h"), 1u) << fx_->screen.str();
  EXPECT_EQ(Count("                 air 2.5.2020 0. h"), 1u);
  EXPECT_EQ(Count(". h "), 2u);
}

TEST_F(StepTest, MonthlyScenarioGridsChangeWithTheMonth) {
  const auto grid = [&](const std::string& name, double value) {
    std::ostringstream rows;
    rows << "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n"
         << value << " " << value << "\n"
         << value << " " << value + 1 << "\n";
    test::WriteFile(dir_.file(name), rows.str());
    return dir_.file(name);
  };
  std::string names;
  for (int m = 1; m <= 12; ++m) names += grid("m" + std::to_string(m) + ".asc", m) + "\n";
  const std::string stations = dir_.file("st.txt");
  test::WriteFile(stations,
                  "t\naltitude m a b 0\nx m a b 0\ny m a b 0\nYY MM DD HH s1\n"
                  "2020 5 31 23 10\n2020 6 1 0 10\n");
  for (int method : {5, 6}) {
    SCOPED_TRACE(method);
    SetGrid(2, 2, 100, 0, 0);
    fx_->settings.start = ModelDate{23, 31, 5, 2020};
    fx_->settings.end = ModelDate{0, 1, 6, 2020};
    Section s;
    s.files = {stations};
    s.scenarios = "1\n" + std::to_string(method) + "\n" + names;
    ASSERT_EQ(Build(s), 0) << fx_->screen.str();
    EXPECT_NE(registrar_->FindGrid("scenariogrid_air", false), 0);
    // Method 5 multiplies by the month's grid, method 6 adds it.
    Step();
    EXPECT_EQ(Cell(1, 1), method == 5 ? 50 : 15);
    EXPECT_EQ(Cell(2, 2), method == 5 ? 60 : 16);
    interpolator_->ReadNext();
    Step();
    EXPECT_EQ(Cell(1, 1), method == 5 ? 60 : 16);
    EXPECT_EQ(Cell(2, 2), method == 5 ? 70 : 17);
    interpolator_->DeleteModule();
    EXPECT_EQ(registrar_->FindGrid("scenariogrid_air", false), 0);
  }
}

// A GIF of 5 x 4 pixels, all of value 5: a global colour table of 256
// entries, every pixel a 9-bit root code between clear (256) and end (257).
std::string UniformGif() {
  const auto word = [](int v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  };
  std::string bytes;
  unsigned long bits = 0;
  int count = 0;
  const auto put = [&](int code) {
    bits |= static_cast<unsigned long>(code) << count;
    for (count += 9; count >= 8; count -= 8) {
      bytes.push_back(static_cast<char>(bits & 0xFF));
      bits >>= 8;
    }
  };
  put(256);
  for (int i = 0; i < 20; ++i) put(5);
  put(257);
  if (count > 0) bytes.push_back(static_cast<char>(bits & 0xFF));
  std::string gif =
      "GIF89a" + word(5) + word(4) + std::string("\xF7\0\0", 3) + std::string(3 * 256, '\x11');
  gif += "," + word(0) + word(0) + word(5) + word(4) + std::string(1, '\0') + std::string(1, 8);
  gif += std::string(1, static_cast<char>(bytes.size())) + bytes + std::string(1, '\0') + ";";
  return gif;
}

TEST_F(StepTest, GridListReadsNetcdfAndGifGrids) {
  SetGrid(2, 3, 100, 0, 0);
  // Two fields of one netCDF file (counted from 0), written by another model
  // object, which closes the file when it goes.
  auto writer = std::make_unique<NamedModelObject>(fx_->settings, "writer");
  for (double add : {0.0, 100.0}) {
    Matrix2 field(1, 2, 3, 0);
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 3; ++c) field[r][c] = add + 10 * r + c;
    writer->WriteGrid("n.grd", field, OutputFormat{.netcdf = true});
  }
  writer.reset();
  test::WriteFile(dir_.file("u.gif"), UniformGif());
  const std::string list = dir_.file("list.txt");
  Section s;
  s.method = 9;
  s.files = {list};
  // Pixels up to 10 map to 2 exp(0 v) = 2.
  s.parameters = "2 0 10 3 0";

  // Without a georeference (9999) the netCDF field is the model grid.
  test::WriteFile(list,
                  "grids\ncellsize a b c 9999\nx a b c 9999\ny a b c 9999\n"
                  "YY MM DD HH name\n2020 5 1 0 " +
                      dir_.file("n.grd.nc<n>1") +
                      "\n"
                      "2020 5 1 1 " +
                      dir_.file("n.grd.nc<n>7") + "\n");
  ASSERT_EQ(Build(s), 0) << fx_->screen.str();
  Step();
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(Cell(r, c), 100 + 10 * r + c);
  // A field the file does not hold is a read error.
  interpolator_->ReadNext();
  EXPECT_EQ(test::FatalCode([&] { Step(); }), 26);
  EXPECT_TRUE(Shows("Index exceeds dimension bound")) << fx_->screen.str();

  // Image cells of 100 m, the centre of the first one at (-50, 250): the
  // image covers the grid.
  test::WriteFile(list,
                  "grids\ncellsize a b c 100\nx a b c -50\ny a b c 250\n"
                  "YY MM DD HH name\n2020 5 1 0 " +
                      dir_.file("u.gif") + "\n");
  ASSERT_EQ(Build(s), 0) << fx_->screen.str();
  Step();
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(Cell(r, c), 2);
}

TEST_F(StepTest, SpinUpComputesMasterCellsAndCountsThemForTheirUnits) {
  SetGrid(2, 2, 100, 0, 0);
  RankTheZones();
  fx_->settings.spin_up = 1;
  // Unit 1: cells (1, 1) (its master) and (1, 2); unit 2: (2, 1) (master)
  // and (2, 2).
  Matrix2 units(1, 2, 2, 0), masters(1, 2, 2, 0);
  units[1][1] = units[1][2] = 1;
  units[2][1] = units[2][2] = 2;
  masters.Fill(-9999);
  masters[1][1] = masters[2][1] = 1;
  registrar_->RegisterGrid(10, GridSpec{.file = "hru",
                                        .data = &units,
                                        .levels = 0,
                                        .identifier = "HydrologicResponseUnits",
                                        .rows = RowRange{1, 2}});
  registrar_->RegisterGrid(11, GridSpec{.file = "mhru",
                                        .data = &masters,
                                        .levels = 0,
                                        .identifier = "MasterHydrologicResponseUnits",
                                        .rows = RowRange{1, 2}});
  Section s;
  s.files = {Stations("st.txt", {{0, 0, 0, {10}}, {100, 0, 0, {20}}})};
  s.stat = "air.stat 2001";
  ASSERT_EQ(Build(s), 0) << fx_->screen.str();
  Step();
  // (1, 1) at (0, 100): (10/1e4 + 20/2e4) / (1/1e4 + 1/2e4) = 40/3; (2, 1)
  // on station 1: (10 + 20/1e4) / (1 + 1/1e4).
  const double top = 40.0 / 3;
  const double bottom = (10 + 20e-4) / (1 + 1e-4);
  EXPECT_NEAR(Cell(1, 1), top, 1e-12);
  EXPECT_NEAR(Cell(2, 1), bottom, 1e-12);
  // The other cells of a unit take their master's value.
  EXPECT_NEAR(Cell(1, 2), top, 1e-12);
  EXPECT_NEAR(Cell(2, 2), bottom, 1e-12);
  // The zone mean counts every cell with its master's value.
  EXPECT_NEAR(interpolator_->statistics()->descriptor()->current[1], (top + bottom) / 2, 1e-12);
  interpolator_->DeleteModule();
  // The table's header names what was interpolated from what.
  EXPECT_NE(test::ReadFile(dir_.file("air.stat"))
                .find("air interpolated with idw from " + dir_.file("st.txt")),
            std::string::npos);
}

TEST_F(StepTest, ResultIsWrittenByItsWriteCode) {
  SetGrid(2, 2, 100, 0, 0);
  fx_->settings.write_ascii_grids = true;
  fx_->settings.end = ModelDate{1, 1, 5, 2020};
  for (int code : {2, 3}) {
    SCOPED_TRACE(code);
    Section s;
    s.files = {Stations("st.txt", {{0, 0, 0, {4, 6}}})};
    s.write_code = code;
    ASSERT_EQ(Build(s), 0);
    for (int step = 0; step < 2; ++step) {
      Step();
      interpolator_->WriteResult();
      interpolator_->ReadNext();
    }
    interpolator_->DeleteModule();
  }
  // Code 2: a grid named by the date of every step; code 3: the grid of the
  // last step under its own name.
  const auto holds = [&](const std::string& file, const std::string& rows) {
    return test::ReadFile(dir_.file(file)).find(rows) != std::string::npos;
  };
  EXPECT_TRUE(holds("air_grid_20200501.000", "4\t4\n4\t4"));
  EXPECT_TRUE(holds("air_grid_20200501.001", "6\t6\n6\t6"));
  EXPECT_TRUE(holds("air_grid", "6\t6\n6\t6"));
}

}  // namespace
}  // namespace torva

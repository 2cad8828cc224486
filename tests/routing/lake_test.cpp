// Lakes of the routing model: the water-level/volume table from the terrain
// (the level counts, the interpolation, the table files of two lakes against
// an independent evaluation in tests/routing/reference/lake_table.py), the
// flat water surface on the cells, the lake step's water balance with its
// wet area, the flow between two lakes over a hydraulic connection, and the
// faults of a lake grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/model_fixture.h"
#include "routing/lake_table.h"
#include "routing/routing_model_fixture.h"

namespace torva {
namespace {

#include "reference/lake_table_expected.inc"

using test::ExpectBalanceCloses;
using test::Has;
using test::InDirectory;
using test::RoutingModelFixture;

constexpr double kNo = -9999.0;
constexpr double kCellArea = 100.0 * 100.0;  // [m2]

TEST(LakeTable, LevelCountsByDepth) {
  const struct {
    double top, bottom;
    int fine, medium, coarse;
  } cases[] = {
      {102.5, 100.0, 250, 0, 0},          // 2.5 m: 250 levels of 0.01 m
      {1254.56, 1234.56, 400, 500, 120},  // 20 m at an awkward base height
      {20.0, 0.0, 400, 500, 120},
      {100.005, 100.0, 1, 0, 0},  // shallower than one step: the rim alone
      {100.0, 100.0, 1, 0, 0},
      {104.0, 100.0, 400, 0, 0},
      {105.03, 100.0, 400, 51, 0},  // 1.03 m of 0.02 m steps: 51 whole ones
      {114.0, 100.0, 400, 500, 0},
      {114.07, 100.0, 400, 500, 2},  // 0.07 m below 14 m: two 0.05 m steps
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.top << " to " << c.bottom);
    const LakeLevelCounts n = CountLakeLevels(c.top - c.bottom);
    EXPECT_EQ(n.fine, c.fine);
    EXPECT_EQ(n.medium, c.medium);
    EXPECT_EQ(n.coarse, c.coarse);
    const std::vector<double> levels = LakeLevels(c.top, c.bottom);
    ASSERT_EQ(int(levels.size()), c.fine + c.medium + c.coarse + 1);
    EXPECT_DOUBLE_EQ(levels.front(), c.top);
    EXPECT_DOUBLE_EQ(levels.back(), c.bottom);
    for (std::size_t j = 1; j + 1 < levels.size(); ++j) EXPECT_LT(levels[j], levels[j - 1]);
  }
  // 20 m: the last stepped level lies 14 m + 119 steps of 0.05 m below the rim.
  const std::vector<double> deep = LakeLevels(1254.56, 1234.56);
  ASSERT_EQ(deep.size(), 1021u);
  EXPECT_NEAR(deep[1019], 1254.56 - 14.0 - 119 * 0.05, 1e-9);
  EXPECT_NEAR(deep[400], 1254.56 - 4.0, 1e-9);
  EXPECT_NEAR(deep[900], 1254.56 - 14.0, 1e-9);
}

TEST(LakeTable, InterpolationInsideAndAlongTheEndSegments) {
  // Levels and volumes fall with the index.
  const std::vector<double> level{10.0, 9.0, 8.0, 7.5};
  const std::vector<double> volume{30.0, 20.0, 5.0, 0.0};
  const struct {
    double volume, level;
  } pairs[] = {
      {30.0, 10.0}, {25.0, 9.5}, {20.0, 9.0},  {12.5, 8.5}, {5.0, 8.0},
      {2.0, 7.7},   {0.0, 7.5},  {40.0, 11.0},  // above the table along the first segment
      {-5.0, 7.0},                              // below it along the last
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.volume);
    EXPECT_NEAR(InterpolateFalling(volume, level, p.volume), p.level, 1e-12);
    EXPECT_NEAR(InterpolateFalling(level, volume, p.level), p.volume, 1e-12);
  }
  // Two levels with the same volume: a volume there gets the lower level.
  EXPECT_DOUBLE_EQ(InterpolateFalling({5.0, 5.0, 0.0}, {2.0, 1.0, 0.5}, 5.0), 1.0);
  // A table of the rim and the bottom alone.
  EXPECT_NEAR(InterpolateFalling({100.0, 0.0}, {1.0, 0.0}, 150.0), 1.5, 1e-12);
}

// Two lakes on a grid of 4 x 5 cells of 100 m: lake 3 on three cells of
// subbasin 58 (rim 102 m), lake 7 on four cells of subbasin 11 (rim 96 m).
struct LakeFixture : RoutingModelFixture {
  // The grids are 5 columns wide before the registrar copies the settings.
  LakeFixture() : registrar((settings.geometry.ncols = 5, settings), "lake grids") {
    zones.columns.assign(5, ColumnRange{1, 5});
    const double zone[4][5] = {
        {58, 58, 11, 11, 11}, {58, 42, 42, 11, 11}, {37, 37, 42, 42, 23}, {37, 37, 23, 23, kNo}};
    const double code[4][5] = {{3, 3, 7, 7, kNo},
                               {3, kNo, kNo, 7, 7},
                               {kNo, kNo, kNo, kNo, kNo},
                               {kNo, kNo, kNo, kNo, kNo}};
    const double dem[4][5] = {{100.0, 100.5, 90.0, 90.2, 97.0},
                              {101.0, 99.0, 98.0, 91.0, 95.0},
                              {105.0, 105.0, 105.0, 105.0, 105.0},
                              {105.0, 105.0, 105.0, 105.0, 105.0}};
    const double pond[4][5] = {{2000, 1500, 6000, 5800, 0}, {1000, 0, 0, 5000, 1000}, {}, {}};
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 5; ++c) {
        zone_grid[r][c] = zone[r - 1][c - 1];
        lake_codes[r][c] = code[r - 1][c - 1];
        terrain[r][c] = dem[r - 1][c - 1];
        max_ponding[r][c] = pond[r - 1][c - 1];
        // Cells of no lake keep what they hold.
        ponding[r][c] = lake_codes[r][c] == kNo ? 5.0 : 0.0;
      }
    Register(kZoneGridIndex, zone_grid, "zonegrid");
    Register(kElevationGridIndex, terrain, "dem");
    Register(5, lake_codes, "lake_codes");
    Register(6, max_ponding, "max_ponding_storage");
    Register(7, ponding, "ponding_storage");
    Register(8, evaporation, "real_transpiration0");
    Register(9, precipitation, "precipitation");
  }
  void Register(int index, Matrix2& grid, const char* name) {
    registrar.RegisterGrid(
        index, GridSpec{.file = name, .data = &grid, .identifier = name, .rows = RowRange{1, 4}});
  }
  // Lake 3 in 58, lake 7 in 11 (fed by 58's channel when `channel`).
  std::string Network(double v3, double v7, const std::string& rules3 = "",
                      const std::string& rules7 = "") const {
    const std::string network =
        "TG 58 (AE=0.03, f=1) SP 3 file = lake3.txt V0 = " + std::to_string(v3) +
        " C0 = 0 dTmin = 3600\nTG 11 (AE=0.08, f=1)\n OL 58 (kh=1.5, kv=1.5, Bm=2, Bv=2, Tm=50, "
        "Mm=30, Mv=30, I=0.01, L=900, AE=0.03)\n SP 7 file = lake7.txt V0 = " +
        std::to_string(v7) + " C0 = 0 dTmin = 3600\n";
    const auto none = [](int sp) {
      return "[abstraction_rule_reservoir_" + std::to_string(sp) + "]\n2\n0 0\n1e9 0\n\n";
    };
    return Section(network, {}) + (rules3.empty() ? none(3) : rules3) +
           (rules7.empty() ? none(7) : rules7) + "[lake_model]\n1 on\n1\n1\n1\n0 readgrids\n";
  }
  int BuildHere(const std::string& control) {
    InDirectory here(dir.path());
    return Build(control);
  }
  SP_class& Lake(int element) { return routing->element(element).reservoir(1); }
  // Two tracers whose stacks stand in for the soil model's: tracer 1 does
  // not evaporate (level 0 holds its amount, concentration x mm of pond)
  // and halves in a day; tracer 2 evaporates (level 0 holds the pond's
  // concentration).
  void AddTracers() {
    TracerDescription amount, evaporating;
    amount.name = "cl_";
    amount.radioactive = 1;
    amount.half_time = 1.0;
    evaporating.name = "o18";
    evaporating.evaporating = 1;
    evaporating.half_time = -9999.0;
    for (TracerDescription* t : {&amount, &evaporating}) {
      t->statext = "sta";
      t->path = dir.path().string() + "/";
      tracers.push_back(*t);
    }
    tracer_count = 2;
    registrar.RegisterGrid(12, GridSpec{.file = "cl",
                                        .stack = &stacks[0],
                                        .levels = 2,
                                        .identifier = "concstor_tracer_1_unsatzon_model",
                                        .rows = RowRange{1, 4}});
    registrar.RegisterGrid(13, GridSpec{.file = "o18",
                                        .stack = &stacks[1],
                                        .levels = 2,
                                        .identifier = "concstor_tracer_2_unsatzon_model",
                                        .rows = RowRange{1, 4}});
  }
  // Level 0 of tracer k's stack on cell (r, c): as the soil model holds it,
  // or as the lakes' copy does between two exchanges.
  double& Level0(int k, int r, int c, bool lake_copy = false) {
    return lake_copy ? (*routing->lake_grids().tracers[std::size_t(k)])[r][c]
                     : stacks[k - 1][r][c][0];
  }
  // Tracer k in the water on the cells of lake 3 [concentration x m3].
  double LakeThreeTracer(int k, bool lake_copy = false) {
    double mass = 0.0;
    for (auto [r, c] : {std::pair{1, 1}, {1, 2}, {2, 1}}) {
      const double p = ponding[r][c];
      if (!(p > 0.0)) continue;
      const double value = Level0(k, r, c, lake_copy);
      mass += (k == 1 ? value / p : value) * p / 1000.0 * kCellArea;
    }
    return mass;
  }

  test::NamedModelObject registrar;
  Matrix3 stacks[2] = {Matrix3{1, 4, 5, 2, 0}, Matrix3{1, 4, 5, 2, 0}};
  Matrix2 zone_grid{1, 4, 5, 0}, lake_codes{1, 4, 5, 0}, terrain{1, 4, 5, 0},
      max_ponding{1, 4, 5, 0}, ponding{1, 4, 5, 0}, evaporation{1, 4, 5, 0},
      precipitation{1, 4, 5, 0}, q_down{1, 4, 5, 0}, baseflow{1, 4, 5, 0};
};

TEST(Lakes, SectionSetsTheLakesAndTheirStateFromGrids) {
  const struct {
    const char* section;
    int spin_up, lake_model, read_grids;
  } cases[] = {
      {"[lake_model]\n1\n60\n0\n0\n1 readgrids\n", 0, 1, 1},
      {"[lake_model]\n2\n60\n0\n0\n0 readgrids\n", 0, 2, 0},
      // Off: readgrids is not read and falls to 0.
      {"[lake_model]\n0\n", 0, 0, 0},
      // Spin-up runs without lakes.
      {"[lake_model]\n1\n60\n0\n0\n1 readgrids\n", 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    LakeFixture f;
    f.settings.spin_up = c.spin_up;
    ASSERT_EQ(f.BuildHere(f.Section("TG 58 (AE=0.03, f=1)\n", {}) + c.section), -1)
        << f.screen.str();
    EXPECT_EQ(f.routing->lake_model(), c.lake_model);
    EXPECT_EQ(f.routing->lake_read_grids(), c.read_grids);
  }
}

TEST(Lakes, TablesFromTheTerrainAndAFlatWaterSurface) {
  LakeFixture f;
  // Lake 3 at 101.5 m (30000 m3), lake 7 at 93 m (78000 m3).
  ASSERT_EQ(f.BuildHere(f.Network(30000, 78000)), -1) << f.screen.str();
  EXPECT_EQ(test::ReadFile(f.dir.file("W_V_Table_03.dat")), kLake3);
  EXPECT_EQ(test::ReadFile(f.dir.file("W_V_Table_07.dat")), kLake7);
  SP_class& lake3 = f.Lake(1);
  SP_class& lake7 = f.Lake(2);
  ASSERT_TRUE(lake3.is_lake());
  EXPECT_EQ(lake3.lake_table().level.size(), 201u);
  EXPECT_EQ(lake7.lake_table().level.size(), 501u);
  const LakeWindow& w = lake7.lake_window();
  EXPECT_EQ(w.first_row, 1);
  EXPECT_EQ(w.last_row, 2);
  EXPECT_EQ(w.first_col, 3);
  EXPECT_EQ(w.last_col, 5);

  // The set-up levelled both stores: (level - terrain) * 1000 mm where the
  // water stands above the terrain, 0 elsewhere; no other cell changes.
  EXPECT_NEAR(lake3.water_level(), 101.5, 1e-9);
  EXPECT_NEAR(lake7.water_level(), 93.0, 1e-9);
  const double expected[4][5] = {
      {1500, 1000, 3000, 2800, 5}, {500, 5, 5, 2000, 0}, {5, 5, 5, 5, 5}, {5, 5, 5, 5, 5}};
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 5; ++c) EXPECT_NEAR(f.ponding[r][c], expected[r - 1][c - 1], 1e-6);
  EXPECT_NEAR(lake3.LevelToVolume(101.5), 30000.0, 1e-6);
  EXPECT_NEAR(lake7.VolumeToLevel(78000.0), 93.0, 1e-9);

  // Below every cell: all dry; above the rim: along the first segment.
  EXPECT_EQ(lake3.SetVolume(-100.0), 0);
  for (auto [r, c] : {std::pair{1, 1}, {1, 2}, {2, 1}}) EXPECT_EQ(f.ponding[r][c], 0.0);
  EXPECT_EQ(lake3.SetVolume(48000.0), 3);
  EXPECT_NEAR(lake3.water_level(), 102.0 + 3000.0 / 30000.0, 1e-9);
  EXPECT_NEAR(f.ponding[2][1], 1100.0, 1e-6);
}

TEST(Lakes, StepClosesTheBalanceOfTheWaterOnTheCells) {
  LakeFixture f;
  f.Register(10, f.q_down, "q_downext");
  f.Register(11, f.baseflow, "baseflow");
  // The groundwater model runs: its heads are there.
  Matrix2 heads{1, 4, 5, 0};
  f.Register(14, heads, "gw_head_1");
  // Lake 3 at 100.8 m (11000 m3) releases 0.1 m3/s per 10000 m3.
  const std::string rules = "[abstraction_rule_reservoir_3]\n2\n0 0\n100000 1\n\n";
  ASSERT_EQ(f.BuildHere(f.Network(11000, 0, rules)), -1) << f.screen.str();
  ASSERT_EQ(f.Link(), -1) << f.screen.str();
  EXPECT_TRUE(Has(f.screen.str(), "lakeCellsPerMPIRank[0] 7\n"));
  SP_class& lake = f.Lake(1);
  const double dt_s = 3600.0;
  for (int n = 0; n < 4; ++n) {
    // The other sub-models' share of the hour on the three cells of lake 3:
    // rain on all, evaporation from the wet ones, seepage into the ground
    // under (1, 1) and the baseflow's return under (1, 2).
    double prec = 0.0, etr = 0.0, qgw = 0.0;
    for (auto [r, c] : {std::pair{1, 1}, {1, 2}, {2, 1}}) {
      const double wet = f.ponding[r][c] > 0.0;
      f.precipitation[r][c] = 0.4 + 0.1 * n;
      f.evaporation[r][c] = wet ? 0.25 : 0.0;
      f.q_down[r][c] = r == 1 && c == 1 ? -2e-7 : 0.0;
      f.baseflow[r][c] = r == 1 && c == 2 ? -1e-8 : 0.0;
      const double groundwater = (f.q_down[r][c] - f.baseflow[r][c]) * dt_s * 1000.0;  // [mm]
      f.ponding[r][c] += f.precipitation[r][c] - f.evaporation[r][c] + groundwater;
      prec += f.precipitation[r][c] * kCellArea / 1000.0;
      etr += f.evaporation[r][c] * kCellArea / 1000.0;
      // q_down where it flows, else the baseflow.
      qgw += (f.q_down[r][c] != 0.0 ? f.q_down[r][c] : -f.baseflow[r][c]) * kCellArea * dt_s;
    }
    const double before = lake.storage()[0];
    f.Step(n, {0, 0, 0, 0, 0});
    const ReservoirBalance& b = lake.balance();
    SCOPED_TRACE(n);
    EXPECT_NEAR(b.precipitation, prec, 1e-9);
    EXPECT_NEAR(b.evaporation, etr, 1e-9);
    EXPECT_NEAR(b.groundwater, qgw, 1e-9);
    EXPECT_NEAR(b.change, prec - etr + qgw - b.outflow, 1e-9);
    EXPECT_NEAR(lake.storage()[0], before + b.change, 1e-9 * before);
    EXPECT_NEAR(b.error, 0.0, 1e-9 * before);
    EXPECT_GT(b.outflow, 0.0);
    // The level stays between 100.5 m and 101 m: two wet cells.
    EXPECT_DOUBLE_EQ(lake.wet_area(), 2 * kCellArea);
    // The cells hold the lake's end-of-step level.
    EXPECT_NEAR(f.ponding[1][2], (lake.water_level() - 100.5) * 1000.0, 1e-6);
    EXPECT_EQ(f.ponding[2][1], 0.0);
  }
  f.routing->FlushStatistics();
  // The table's rows: A, and PREC in mm over the wet area.
  std::ifstream table(f.dir.file("lake3.txt"));
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(table, line);
  int rows = 0;
  while (std::getline(table, line)) {
    std::istringstream in(line);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    ASSERT_EQ(v.size(), 34u) << line;
    EXPECT_EQ(v[5], 20000.0);
    EXPECT_NEAR(v[23], v[22] / 20000.0 * 1000.0, 1e-5 * v[23]);
    EXPECT_LT(std::fabs(v[31]), 1e-6);
    ++rows;
  }
  EXPECT_EQ(rows, 4);
}

TEST(Lakes, HydraulicConnectionCarriesTheLevelDifference) {
  LakeFixture f;
  // Lake 3 at 101.5 m drains over a channel with its bottom at 101 m into
  // lake 7 at 93 m, below the channel: only lake 3's side carries water.
  const std::string rules =
      "[abstraction_rule_reservoir_3]\n0\nHydraulicConnection { TargetReservoir = 7; "
      "ChannelWidth = 1; ChannelBottom = 101; ChannelLength = 1000; RoughnessCoeff = 30 }\n\n";
  ASSERT_EQ(f.BuildHere(f.Network(30000, 78000, rules)), -1) << f.screen.str();
  ASSERT_EQ(f.Link(), -1) << f.screen.str();
  f.Step(0, {0, 0, 0, 0, 0});
  // Depth 0.5 m, slope 0.5 / 1000, area 0.5 m2, hydraulic radius 0.25 m.
  const double q = 30.0 * 0.5 * std::pow(0.25, 2.0 / 3.0) * std::sqrt(0.0005);
  EXPECT_NEAR(f.Lake(1).release(), q, 1e-9);
  EXPECT_NEAR(f.Lake(1).storage()[0], 30000.0 - q * 3600.0, 1e-6);
}

TEST(Lakes, WaterInputBelowTheSnowWhenTheCanopyComesFirstAndNoGroundwaterWithoutItsModel) {
  for (int canopy_first : {1, 0}) {
    SCOPED_TRACE(canopy_first);
    LakeFixture f;
    Matrix2 snow{1, 4, 5, 0}, throughfall{1, 4, 5, 0};
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 5; ++c) {
        snow[r][c] = 2.0;
        throughfall[r][c] = 3.0;
      }
    f.Register(12, snow, "snowcover_outflow");
    f.Register(13, throughfall, "throughfall0");
    // Without the groundwater model "baseflow" is the soil's own outflow
    // [mm per step], no exchange with the lake.
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 5; ++c) f.baseflow[r][c] = 0.03;
    f.Register(10, f.q_down, "q_downext");
    f.Register(11, f.baseflow, "baseflow");
    ASSERT_EQ(f.BuildHere(f.Network(11000, 0)), -1) << f.screen.str();
    ASSERT_EQ(test::FatalCode([&] {
                f.routing->SetRunoffSource(&f.runoff);
                f.routing->InitLakeModel(canopy_first);
                f.routing->CheckConnectionsAndInitRouting();
              }),
              -1)
        << f.screen.str();
    f.Step(0, {0, 0, 0, 0, 0});
    // Lake 3 at 100.8 m: two wet cells of 100 m.
    EXPECT_NEAR(f.Lake(1).balance().precipitation, (canopy_first ? 2.0 : 3.0) * 20.0, 1e-9);
    EXPECT_EQ(f.Lake(1).balance().groundwater, 0.0);
  }
}

TEST(Lakes, AboveItsTableALakeSpillsOnlyHalfAMetreAboveItsRim) {
  // The table ends at 2000 m3 with 0.1 m3/s, flat: a lake above it releases
  // 0.1 m3/s, unless it stands more than 0.5 m above its rim (102 m), where
  // it passes at least its inflow on (1000 mm over 0.03 km2: 8.33 m3/s).
  const std::string rules = "[abstraction_rule_reservoir_3]\n3\n0 0\n1000 0.1\n2000 0.1\n\n";
  const double inflow = 1000.0 * 30000.0 / 1000.0 / 3600.0;
  const struct {
    double volume, release;
  } cases[] = {{11000.0, 0.1},  // ends the sub-step at 41000 m3, below the rim
               {63000.0, inflow}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volume);
    LakeFixture f;
    ASSERT_EQ(f.BuildHere(f.Network(c.volume, 0, rules)), -1) << f.screen.str();
    ASSERT_EQ(f.Link(), -1) << f.screen.str();
    f.Step(0, {0, 0, 0, 0, 1000.0});
    // The routing's unit factor 16.6666667 makes the inflow 8.33333335.
    EXPECT_NEAR(f.Lake(1).release(), c.release, 1e-7);
  }
}

// Above its table a lake releases the last row's value extended along the
// last segment (0.3 m3/s at 2000 m3, 0.0002 m3/s more per m3), and once it
// stands more than 0.5 m above its rim at least its inflow; in both cases
// the lake holds what it held, plus its inflow, less its release.
TEST(Lakes, AboveItsTableALakeExtendsTheLastSegmentAndKeepsItsBalance) {
  const std::string rules = "[abstraction_rule_reservoir_3]\n3\n0 0\n1000 0.1\n2000 0.3\n\n";
  const double inflow = 30000.0;  // 1000 mm over 0.03 km2 [m3]
  const struct {
    double volume;
    bool spills;
  } cases[] = {{11000.0, false}, {63000.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volume);
    LakeFixture f;
    ASSERT_EQ(f.BuildHere(f.Network(c.volume, 0, rules)), -1) << f.screen.str();
    ASSERT_EQ(f.Link(), -1) << f.screen.str();
    const double before = f.Lake(1).storage()[0];
    ASSERT_NEAR(before, c.volume, 1e-9 * c.volume);
    f.Step(0, {0, 0, 0, 0, 1000.0});
    // One sub-step of an hour: the table is read at the volume with the
    // step's inflow.
    const double extended = 0.3 + (c.volume + inflow - 2000.0) * 0.0002;
    const double expected = c.spills ? std::max(inflow / 3600.0, extended) : extended;
    EXPECT_NEAR(f.Lake(1).release(), expected, 1e-9);
    EXPECT_GT(f.Lake(1).release(), 0.3);
    const ReservoirBalance& b = f.Lake(1).balance();
    EXPECT_NEAR(b.inflow, inflow, 1e-9 * inflow);
    EXPECT_NEAR(f.Lake(1).storage()[0], before + b.inflow - b.outflow, 1e-9 * (before + inflow));
    EXPECT_EQ(b.error, 0.0);
  }
}

// An internal abstraction from lake 3 (mode 3 taking all, or mode 6 whose
// rule asks 1000 m3/s) feeds inflow ZL 1 of element 11. The amount is
// reckoned from the store the lake held at the end of the last step, but in
// this step the lake's cells lost water to evaporation first: the lake
// gives only what it holds, and the inflow receives exactly that. Hour 0:
// 11000 m3 less 100 mm on two wet cells; hour 1: rain on a dry lake; hour
// 2: 1500 m3 less 20 mm on its one wet cell.
TEST(Lakes, AnInternalAbstractionHandsOnWhatTheLakeGaveNotWhatItsRuleAsked) {
  const std::string channel =
      " (kh=1.5, kv=1.5, Bm=2, Bv=2, Tm=50, Mm=30, Mv=30, I=0.01, L=900, AE=0.03)\n";
  const struct {
    const char* item;
    const char* rule;
  } cases[] = {
      {"AL 1 = intern 0 1 1e9 mm", ""},
      {"AL 1 = intern_with_rule", "[abstraction_rule_abstraction_1]\n2\n0 1000\n1e9 1000\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    LakeFixture f;
    const std::string none = "\n0 0\n1e9 0\n\n";
    const std::string network =
        std::string("TG 58 (AE=0.03, f=1)\n ") + c.item +
        "\n SP 3 file = lake3.txt V0 = 11000 C0 = 0 dTmin = 3600\nTG 11 (AE=0.08, f=1)\n OL 58" +
        channel + " ZL 1 = intern" + channel +
        " SP 7 file = lake7.txt V0 = 0 C0 = 0 dTmin = 3600\n";
    ASSERT_EQ(f.BuildHere(f.Section(network, {}) + "[abstraction_rule_reservoir_3]\n2" + none +
                          "[abstraction_rule_reservoir_7]\n2" + none + c.rule +
                          "[lake_model]\n1 on\n1\n1\n1\n0 readgrids\n"),
              -1)
        << f.screen.str();
    ASSERT_EQ(f.Link(), -1) << f.screen.str();
    SP_class& lake = f.Lake(1);
    const double rain[3] = {0.0, 50.0, 0.0};
    const double evaporation[3] = {100.0, 0.0, 20.0};
    for (int n = 0; n < 3; ++n) {
      SCOPED_TRACE(n);
      // The other sub-models' hour on the cells of lake 3, and what the
      // lake holds then [m3].
      double held = 0.0;
      for (auto [r, col] : {std::pair{1, 1}, {1, 2}, {2, 1}}) {
        const bool wet = f.ponding[r][col] > 0.0;
        f.precipitation[r][col] = rain[n];
        f.evaporation[r][col] = wet ? evaporation[n] : 0.0;
        f.ponding[r][col] += f.precipitation[r][col] - f.evaporation[r][col];
        held += f.ponding[r][col] * kCellArea / 1000.0;
      }
      // The rule reckons with the store of the last step: the lake gives
      // all it holds after the evaporation, except in the hour of the rain,
      // which starts from an empty lake.
      const double given = n == 1 ? 0.0 : held;
      f.Step(n, {0, 0, 0, 0, 0});
      EXPECT_NEAR(lake.balance().abstraction, given, 1e-9 * 11000.0);
      EXPECT_NEAR(lake.storage()[0], held - given, 1e-9 * 11000.0);
      // The inflow (source Z + 1) as mm over its channel's 0.03 km2.
      EXPECT_NEAR(f.routing->flows()[0][5 + 1] * 0.03 * 1000.0, given, 1e-9 * 11000.0);
    }
    ExpectBalanceCloses(f, 3);
  }
}

// The lakes of LakeFixture::Network with one start concentration per
// tracer: `c3` for lake 3, 0 for lake 7.
std::string TracerNetwork(const LakeFixture& f, double v3, double v7, const std::string& rules,
                          const std::string& c3) {
  std::string control = f.Network(v3, v7, rules);
  control = test::With(control, "C0 = 0 dTmin", "C0 = " + c3 + " dTmin");
  return test::With(control, "C0 = 0 dTmin", "C0 = 0 0 dTmin");
}

TEST(LakeTracers, LevellingKeepsTheAmountsAndGatheringTakesTheVolumeWeightedMean) {
  LakeFixture f;
  f.AddTracers();
  ASSERT_EQ(f.BuildHere(TracerNetwork(f, 30000, 78000, "", "0 0")), -1) << f.screen.str();
  SP_class& lake = f.Lake(1);
  ASSERT_EQ(lake.storage().size(), 3u);
  // The lakes work on a copy of level 0 of the stacks.
  const auto level0 = [&](int k, int r, int c) -> double& { return f.Level0(k, r, c, true); };
  // At 101.5 m: 1500, 1000 and 500 mm with 4 units per litre of tracer 1
  // (4 x mm) and 0.7 of tracer 2.
  lake.storage()[1] = 4.0;
  lake.storage()[2] = 0.7;
  EXPECT_EQ(lake.SetVolume(30000.0), 3);
  for (auto [r, c] : {std::pair{1, 1}, {1, 2}, {2, 1}}) {
    EXPECT_NEAR(level0(1, r, c), 4.0 * f.ponding[r][c], 1e-9);
    EXPECT_EQ(level0(2, r, c), 0.7);
  }
  // Below every cell: no water and no tracer.
  EXPECT_EQ(lake.SetVolume(-1.0), 0);
  EXPECT_EQ(level0(1, 1, 1), 0.0);
  EXPECT_EQ(level0(2, 1, 1), 0.0);

  // The other sub-models leave 1200 mm at 2 and 0.5, 600 mm at 8 and 0.9,
  // and a dry cell whose values count for nothing.
  const double left[3][3] = {{1200, 2, 0.5}, {600, 8, 0.9}, {0, 3, 0.3}};
  int i = 0;
  for (auto [r, c] : {std::pair{1, 1}, {1, 2}, {2, 1}}) {
    f.ponding[r][c] = left[i][0];
    level0(1, r, c) = left[i][1] * left[i][0];
    level0(2, r, c) = left[i][2];
    ++i;
  }
  std::vector<double> out(3, -1.0);
  EXPECT_EQ(lake.GatherLakeStorage(out), 2);
  EXPECT_NEAR(out[0], 18000.0, 1e-9);
  EXPECT_NEAR(out[1], (2.0 * 1200 + 8.0 * 600) / 1800, 1e-12);
  EXPECT_NEAR(out[2], (0.5 * 1200 + 0.9 * 600) / 1800, 1e-12);
  lake.LoadLakeStateFromGrids();
  EXPECT_EQ(lake.storage(), out);
  // Levelled at the mean concentrations, the cells keep the tracer found.
  EXPECT_EQ(lake.SetVolume(out[0]), 3);
  EXPECT_NEAR(lake.water_level(), 101.1, 1e-9);
  EXPECT_NEAR(f.LakeThreeTracer(1, true), out[1] * 18000.0, 1e-6);
  EXPECT_NEAR(f.LakeThreeTracer(2, true), out[2] * 18000.0, 1e-6);
}

// Lake 3 at 100.8 m (11000 m3, 0.3 units per litre of both tracers)
// releases 0.1 m3/s per 10000 m3 and takes the runoff of 58, which carries
// 10 and 2 units per litre.
void BuildTracerLake(LakeFixture& f) {
  f.AddTracers();
  const std::string rules = "[abstraction_rule_reservoir_3]\n2\n0 0\n100000 1\n\n";
  ASSERT_EQ(f.BuildHere(TracerNetwork(f, 11000, 0, rules, "0.3 0.3")), -1) << f.screen.str();
  f.runoff = Matrix2{0, 2, 5, 0};
  f.runoff[1][test::kZone58] = 10.0;
  f.runoff[2][test::kZone58] = 2.0;
}

// The soil model's share of the hour on the wet cells of lake 3: tracer 1
// of the pond water decays (it halves in a day), and 2 mm of rain bring 6
// units of tracer 1 and 0.2 of tracer 2.
void RainOnLakeThree(LakeFixture& f) {
  for (auto [r, c] : {std::pair{1, 1}, {1, 2}, {2, 1}}) {
    if (!(f.ponding[r][c] > 0.0)) continue;
    f.stacks[1][r][c][0] =
        (f.stacks[1][r][c][0] * f.ponding[r][c] + 0.2 * 2.0) / (f.ponding[r][c] + 2.0);
    f.ponding[r][c] += 2.0;
    f.stacks[0][r][c][0] = f.stacks[0][r][c][0] * std::exp2(-1.0 / 24.0) + 6.0 * 2.0;
  }
}

double Runoff58(int n) { return 1.5 + 0.5 * n; }

// The pond water decayed on the cells: the lake's tracer changes by what
// the inflow brings and the outflow takes, and by no decay of its own.
TEST(LakeTracers, TheLakesTracerChangesByInflowAndOutflowAlone) {
  LakeFixture f;
  f.stacks[0][3][1][0] = 9.0;  // a cell of no lake
  BuildTracerLake(f);
  ASSERT_EQ(f.Link(), -1) << f.screen.str();
  SP_class& lake = f.Lake(1);
  // The set-up put the store's 0.3 on the cells.
  EXPECT_NEAR(f.LakeThreeTracer(2), 0.3 * 11000.0, 1e-6);
  const double inflow_concentration[3] = {0.0, 10.0, 2.0};
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    RainOnLakeThree(f);
    const double found[3] = {0.0, f.LakeThreeTracer(1), f.LakeThreeTracer(2)};
    f.Step(n, {0, 0, 0, 0, Runoff58(n)});
    const ReservoirBalance& b = lake.balance();
    ASSERT_GT(b.inflow, 0.0);
    ASSERT_GT(b.outflow, 0.0);
    for (int k = 1; k <= 2; ++k) {
      SCOPED_TRACE(k);
      // The outflow leaves at the lake's concentration and carries it on.
      const double out = lake.storage()[std::size_t(k)];
      EXPECT_EQ(f.routing->flows()[std::size_t(k)][test::kZone58], out);
      const double expected = found[k] + inflow_concentration[k] * b.inflow - out * b.outflow;
      EXPECT_NEAR(f.LakeThreeTracer(k), expected, 1e-9 * expected);
      EXPECT_NEAR(out * lake.storage()[0], expected, 1e-9 * expected);
    }
  }
  EXPECT_EQ(f.stacks[0][3][1][0], 9.0);
}

TEST(LakeTracers, ARestartGoesOnWithTheLakesTracers) {
  // One run of four hours; a second from the state after two.
  LakeFixture whole;
  BuildTracerLake(whole);
  ASSERT_EQ(whole.Link(), -1) << whole.screen.str();
  LakeFixture second;
  BuildTracerLake(second);
  for (int n = 0; n < 4; ++n) {
    if (n == 2) {
      whole.routing->WriteStorageContent();
      std::filesystem::copy_file(whole.dir.file("storage.ftz"), second.dir.file("lakes.ftz"));
      // The soil model's state: the cells of the lakes as the first run
      // left them.
      for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 5; ++c) {
          second.ponding[r][c] = whole.ponding[r][c];
          for (int k = 0; k < 2; ++k) second.stacks[k][r][c][0] = whole.stacks[k][r][c][0];
        }
      // The applications' order: the state, then the lake-cell exchange.
      ASSERT_EQ(test::FatalCode([&] {
                  abflussmodellklasse& m = *second.routing;
                  m.SetRunoffSource(&second.runoff);
                  m.CheckConnectionsAndInitRouting();
                  m.SetIrrigationLink(nullptr);
                  m.SetSubbasinChannelTable(nullptr);
                  m.ReadStorageContent("lakes.ftz", StartState::Decode(1));
                  m.SetInitialized(1);
                  m.InitLakeModel(0);
                }),
                -1)
          << second.screen.str();
      for (int k = 1; k <= 2; ++k)
        EXPECT_NEAR(second.LakeThreeTracer(k), whole.LakeThreeTracer(k),
                    1e-5 * whole.LakeThreeTracer(k));
    }
    RainOnLakeThree(whole);
    whole.Step(n, {0, 0, 0, 0, Runoff58(n)});
    if (n < 2) continue;
    RainOnLakeThree(second);
    second.Step(n, {0, 0, 0, 0, Runoff58(n)});
    const std::vector<double>& a = whole.Lake(1).storage();
    const std::vector<double>& b = second.Lake(1).storage();
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(b[k], a[k], 1e-5 * a[k]) << n << " " << k;
    for (int k = 1; k <= 2; ++k)
      EXPECT_NEAR(second.LakeThreeTracer(k), whole.LakeThreeTracer(k),
                  1e-5 * whole.LakeThreeTracer(k));
  }
}

TEST(Lakes, FaultsOfTheLakeGrid) {
  struct Case {
    const char* what;
    int row, col;
    double code, max_ponding;
    int expected;
    const char* text;
  };
  const Case cases[] = {
      {"rims 0.02 m apart", 1, 2, 3, 1520, 213,
       "\n============== ERROR ====================\nError in initialization for lake "
       "3.All Cells for a lake must have the same Altitude value for DEM + MAXPOND\nValue at row "
       "1, "
       "col 2 is 100.5\nbut first value of dhm for this lake was 102\n\n\n"
       "=======================================\n"},
      {"a cell of lake 3 in 42", 2, 2, 3, 3000, 224,
       " error in routing description or LAKE grid:\n Lake 3 must be located completely "
       "within subbasin 58."},
      {"lake 7 without cells", 0, 0, 0, 0, 224, "Lake 7 has no cell in subbasin 11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LakeFixture f;
    if (c.row > 0) {
      f.lake_codes[c.row][c.col] = c.code;
      f.max_ponding[c.row][c.col] = c.max_ponding;
    } else {
      for (auto [r, col] : {std::pair{1, 3}, {1, 4}, {2, 4}, {2, 5}}) f.lake_codes[r][col] = kNo;
    }
    EXPECT_EQ(f.BuildHere(f.Network(0, 0)), c.expected);
    EXPECT_TRUE(Has(f.screen.str(), c.text)) << f.screen.str();
  }
  // The table file cannot be written.
  LakeFixture f;
  std::filesystem::create_directory(f.dir.file("W_V_Table_03.dat"));
  EXPECT_EQ(f.BuildHere(f.Network(0, 0)), 225);
  EXPECT_TRUE(Has(f.screen.str(),
                  "error opening W_V_Table_03.dat for writing the waterlevel-volume-relation to "
                  "disk (Is a directory).\n"));
}

}  // namespace
}  // namespace torva

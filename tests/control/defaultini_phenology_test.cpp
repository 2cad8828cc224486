#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/model_fixture.h"
#include "control/defaultini.h"
#include "control/root_zone.h"
#include "core/calendar.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_table.h"
#include "tables/landuse_by_day.h"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace torva {
namespace {

using test::FatalCode;
using test::ModelFixture;

constexpr double kNodata = -9999.0;

// Runs a test's parallel loops on a few threads: the machine may be busy, and
// more threads than cores only wait on each other.
class FewThreads {
 public:
  explicit FewThreads(int threads) {
#ifdef _OPENMP
    before_ = omp_get_max_threads();
    omp_set_num_threads(threads);
#else
    (void)threads;
#endif
  }
  ~FewThreads() {
#ifdef _OPENMP
    omp_set_num_threads(before_);
#endif
  }
  FewThreads(const FewThreads&) = delete;
  FewThreads& operator=(const FewThreads&) = delete;

 private:
  int before_ = 1;
};

// A set-up object with its grids, table and start date given by the test.
class DaySetUp : public defaultini {
 public:
  DaySetUp(ModelFixture& fx, ProgramVariant variant)
      : defaultini(fx.diag, "unused.ini", nullptr, 200, variant, fx.grids) {}
  using modelobject::RegisterGrid;

  void Start(int day, int month, int year) { settings_.start = {0, day, month, year}; }
  void Geometry(int nrows, int ncols) {
    settings_.geometry.nrows = nrows;
    settings_.geometry.ncols = ncols;
    settings_.geometry.first_row = 1;
    settings_.geometry.last_row = nrows;
    settings_.geometry.nodata = kNodata;
    settings_.geometry.cellsize = 100.0;
  }
  void ProgressInterval(int steps) { settings_.report_interval = steps; }
  void Table(const std::string& entries, int count) {
    std::ostringstream screen;
    DiagStream diag(screen);
    std::istringstream in(std::to_string(count) + "\n" + entries);
    landuse_table_ = std::make_shared<std::vector<LanduseEntry>>(
        torva::ReadLanduseTable(diag, in, ProgramVariant::kRichards));
  }
  void Layers(std::vector<Matrix2*> layers, bool multilayer) {
    landuse_layer_count_ = static_cast<int>(layers.size()) - 1;
    landuse_layers_ = std::move(layers);
    has_multilayer_table_ = multilayer;
  }
};

// Grids of a small domain, registered in the grid table in the order made.
struct Grids {
  explicit Grids(DaySetUp& s, int nrows, int ncols) : setup(s), rows(nrows), cols(ncols) {}
  Matrix2& Add(const std::string& name, double value) {
    Matrix2& m = storage.emplace_back(1, rows, cols, rows);
    m.Fill(value);
    setup.RegisterGrid(
        setup.grid_table().FirstFreeIndex(),
        GridSpec{.file = name, .data = &m, .identifier = name, .rows = RowRange{1, rows}});
    return m;
  }
  DaySetUp& setup;
  int rows;
  int cols;
  std::deque<Matrix2> storage;
};

// A set-up over a small grid: zone 1 everywhere at 400 m, with an albedo grid.
struct SmallDomain {
  SmallDomain(ProgramVariant variant, int rows, int cols, ModelDate start, bool albedo = true)
      : s(fx, variant), g(s, rows, cols) {
    s.Geometry(rows, cols);
    s.Start(start.day, start.month, start.year);
    zone = &g.Add("[zone_grid]", 1.0);
    elevation = &g.Add("[elevation_model]", 400.0);
    if (albedo) g.Add("albedo", 0.5);
  }
  ModelFixture fx;
  DaySetUp s;
  Grids g;
  Matrix2* zone = nullptr;
  Matrix2* elevation = nullptr;
};

double Cell(const DaySetUp& s, const std::string& name, int r, int c) {
  const int index = s.FindGrid(name, true);
  EXPECT_NE(index, 0) << name;
  if (index == 0) return kNodata - 1;
  const GridTableEntry& e = s.grid_table()[index];
  return (*e.data)[r][c];
}

double Level(const DaySetUp& s, const std::string& name, int r, int c, int level) {
  const int index = s.grid_table().Search(name);
  EXPECT_NE(index, 0) << name;
  if (index == 0) return kNodata - 1;
  return (*s.grid_table()[index].stack)[r][c][level];
}

// Day and month of a day of year.
void DateOf(int day_of_year, int year, int& day, int& month) {
  month = 1;
  day = day_of_year;
  while (day > calendar::DaysInMonth(month, year)) day -= calendar::DaysInMonth(month++, year);
}

// Daily steps (24 h, 1440 min) from day `first` to `last` of `year`; `each`
// runs before every step with its day of year, `after` within it, where the
// sub-models of the step read the grids; at the end of the step the grids
// take the next day's parameters, as the time loops do.
void RunDays(DaySetUp& s, int first, int last, int year, const std::function<void(int)>& each,
             const std::function<void(int)>& after) {
  for (int d = first; d <= last; ++d) {
    int day = 0;
    int month = 0;
    DateOf(d, year, day, month);
    if (each) each(d);
    s.UpdateDynamicPhenology({.hour = 24, .day = day, .month = month, .year = year}, 1440);
    if (after) after(d);
    s.RenewLanduseDayGrids();
  }
}

std::string Block(int code, const std::string& method, const std::string& keys) {
  return std::to_string(code) + " use" + std::to_string(code) + " { method = " + method +
         ";\n RootDist = 1; TReduWet = 0.9; HReduDry = 2;\n" + keys + "}\n";
}

// Fix points on days 100 and 300 (AltDep moves the first 10 days later at
// 1400 m); the vegetation period runs from fix point 1 to fix point 2.
const std::string kSeasonLists =
    " JulDays = 100, 300; Albedo = 0.1 0.3; rsc = 50 70; LAI = 2 6; Z0 = 0.1 0.3;\n"
    " VCF = 0.4 1.2; RootDepth = 0.005 0.6; AltDep = 0.01 0;\n"
    " StartVegetationPeriodForBalance = 1; StopVegetationPeriodForBalance = 2;\n";

TEST(DailyLanduseGrids, FilledFromTheStartDateAndRenewedDaily) {
  const FewThreads threads(2);
  SmallDomain d(ProgramVariant::kRichards, 2, 3, {0, 1, 3, 2001});  // day 60
  ModelFixture& fx = d.fx;
  DaySetUp& s = d.s;
  Grids& g = d.g;
  (*d.zone)[2][3] = kNodata;
  (*d.elevation)[2][1] = 1400.0;
  // Read from the control file: an entry without internal parameters keeps it.
  g.Add("leaf_area_index1", 7.0);
  Matrix2& landuse = g.Add("landuse1", 1.0);
  landuse[1][3] = 2.0;
  landuse[2][2] = kNodata;
  s.Table(Block(11, "VariableDayCount",
                kSeasonLists +
                    " JDVegetationResetForBalance = 305; JDVegetationWriteForBalance = 320;\n") +
              Block(12, "VariableDayCount", kSeasonLists + " useInternalParameters = 00000000;\n"),
          2);
  s.Layers({&landuse, &landuse}, false);
  EXPECT_TRUE(s.HasLanduseGrid());
  s.generateMultiLayerParameterGrids(1);

  // Day 60 lies between day 300 of the year before (-66) and day 100 (110 at 1400 m).
  EXPECT_NEAR(Cell(s, "leaf_area_index1", 1, 1), (6.0 * 40 + 2.0 * 126) / 166, 1e-12);
  EXPECT_NEAR(Cell(s, "leaf_area_index1", 2, 1), (6.0 * 50 + 2.0 * 126) / 176, 1e-12);
  EXPECT_DOUBLE_EQ(Cell(s, "leaf_area_index1", 1, 3), 7.0);
  EXPECT_DOUBLE_EQ(Cell(s, "leaf_area_index1", 2, 2), kNodata);
  EXPECT_NEAR(Cell(s, "root_depth1", 1, 1), (0.6 * 40 + 0.005 * 126) / 166, 1e-12);
  EXPECT_NEAR(Cell(s, "SurfaceCanopyResistance1", 1, 1), (70.0 * 40 + 50.0 * 126) / 166, 1e-12);
  EXPECT_DOUBLE_EQ(Cell(s, "SurfaceIntercepResistance1", 1, 1), 20.0);
  EXPECT_DOUBLE_EQ(Cell(s, "SurfaceEvaporationResistance", 1, 1), 200.0);
  EXPECT_NEAR(Cell(s, "albedo", 1, 1), (0.3 * 40 + 0.1 * 126) / 166, 1e-12);
  EXPECT_DOUBLE_EQ(Cell(s, "albedo", 1, 3), 0.5);
  EXPECT_DOUBLE_EQ(Cell(s, "albedo", 2, 2), kNodata);
  EXPECT_DOUBLE_EQ(Cell(s, "VegetationStart1", 1, 1), -1.0);
  EXPECT_DOUBLE_EQ(Cell(s, "VegetationStop1", 1, 1), -1.0);
  EXPECT_DOUBLE_EQ(Cell(s, "VegetationDuration1", 1, 1), 0.0);
  // No dynamic method: no phenology grids.
  EXPECT_EQ(s.FindGrid("TemperatureAVG", true), 0);
  EXPECT_EQ(s.FindGrid("Pheno_start1", true), 0);

  s.ProgressInterval(1);
  const int reset_probe = s.FindGrid("root_depth1", true);
  std::map<int, std::map<std::string, double>> seen;
  const auto note = [&](int day, const std::string& name, int r, int c) {
    seen[day][name + "@" + std::to_string(r) + std::to_string(c)] = Cell(s, name, r, c);
  };
  RunDays(s, 61, 321, 2001, nullptr, [&](int d) {
    for (int probe : {99, 100, 109, 110, 200, 299, 300, 304, 305, 306, 319, 320}) {
      if (d != probe) continue;
      for (const char* name : {"leaf_area_index1", "root_depth1", "vegetation_coverage_degree1",
                               "VegetationStart1", "VegetationStop1", "VegetationDuration1"}) {
        note(d, name, 1, 1);
        note(d, name, 2, 1);
        note(d, name, 1, 3);
      }
      note(d, "VegetationDuration1", 2, 3);
      note(d, "albedo", 1, 1);
      seen[d]["reset"] = fx.grids[reset_probe].vegetation_reset;
      seen[d]["write"] = fx.grids[reset_probe].vegetation_write;
    }
  });

  EXPECT_DOUBLE_EQ(seen[100]["leaf_area_index1@11"], 2.0);
  EXPECT_DOUBLE_EQ(seen[100]["root_depth1@11"], 0.01);  // 0.005 raised to the least depth
  EXPECT_DOUBLE_EQ(seen[200]["leaf_area_index1@11"], 4.0);
  EXPECT_NEAR(seen[200]["vegetation_coverage_degree1@11"], 0.8, 1e-12);
  EXPECT_DOUBLE_EQ(seen[300]["vegetation_coverage_degree1@11"], 1.0);  // 1.2 capped
  EXPECT_NEAR(seen[200]["albedo@11"], 0.2, 1e-12);
  EXPECT_DOUBLE_EQ(seen[200]["leaf_area_index1@13"], 7.0);

  // The vegetation period: from day 100 (110 at 1400 m) to day 300.
  EXPECT_DOUBLE_EQ(seen[99]["VegetationStart1@11"], -1.0);
  EXPECT_DOUBLE_EQ(seen[100]["VegetationStart1@11"], 100.0);
  EXPECT_DOUBLE_EQ(seen[109]["VegetationStart1@21"], -1.0);
  EXPECT_DOUBLE_EQ(seen[110]["VegetationStart1@21"], 110.0);
  EXPECT_DOUBLE_EQ(seen[299]["VegetationStart1@11"], 100.0);  // latched
  EXPECT_DOUBLE_EQ(seen[200]["VegetationStart1@13"], 100.0);  // without internal parameters too
  EXPECT_DOUBLE_EQ(seen[299]["VegetationStop1@11"], -1.0);
  EXPECT_DOUBLE_EQ(seen[300]["VegetationStop1@11"], 300.0);
  EXPECT_DOUBLE_EQ(seen[304]["VegetationStop1@11"], 300.0);
  // One step a day from the start day to the day before the stop.
  EXPECT_DOUBLE_EQ(seen[100]["VegetationDuration1@11"], 1.0);
  EXPECT_DOUBLE_EQ(seen[299]["VegetationDuration1@11"], 200.0);
  EXPECT_DOUBLE_EQ(seen[299]["VegetationDuration1@21"], 190.0);
  EXPECT_DOUBLE_EQ(seen[304]["VegetationDuration1@11"], 200.0);
  EXPECT_DOUBLE_EQ(seen[200]["VegetationDuration1@23"], kNodata);
  // The reset day of entry 11 clears its cells; entry 12 has none.
  EXPECT_DOUBLE_EQ(seen[305]["VegetationStart1@11"], -1.0);
  EXPECT_DOUBLE_EQ(seen[305]["VegetationStop1@11"], -1.0);
  EXPECT_DOUBLE_EQ(seen[306]["VegetationDuration1@11"], 0.0);
  EXPECT_DOUBLE_EQ(seen[306]["VegetationStop1@13"], 300.0);
  // Balance flags on the table-wide days; the grid output clears them.
  EXPECT_DOUBLE_EQ(seen[304]["reset"], 0.0);
  EXPECT_DOUBLE_EQ(seen[305]["reset"], 1.0);
  EXPECT_DOUBLE_EQ(seen[319]["write"], 0.0);
  EXPECT_DOUBLE_EQ(seen[320]["write"], 1.0);
  for (int i = 1; i < kGridTableFullIndex && fx.grids[i].in_use; ++i)
    EXPECT_EQ(fx.grids[i].vegetation_write, 1) << fx.grids[i].identifier;
  // A progress entry at the end of every day.
  EXPECT_NE(fx.screen.str().find("   actual parameters 10.4.2001 24. h\n"), std::string::npos)
      << fx.screen.str().substr(0, 400);

  // The teardown frees the entries of the grids made here; read grids stay.
  const int first_made = s.FindGrid("SurfaceEvaporationResistance", true);
  s.ReleaseLanduseDayGrids();
  EXPECT_FALSE(fx.grids[first_made].in_use);
  EXPECT_EQ(s.FindGrid("root_depth1", true), 0);
  EXPECT_NE(s.FindGrid("leaf_area_index1", true), 0);
  EXPECT_EQ(s.landuse_table()[1].GetPhenoStart(), nullptr);
}

TEST(DailyLanduseGrids, LayersKeepTheirOwnGrids) {
  const FewThreads threads(2);
  SmallDomain d(ProgramVariant::kRichards, 1, 2, {0, 19, 7, 2001});  // day 200
  DaySetUp& s = d.s;
  Grids& g = d.g;
  g.Add("landuse", 1.0);  // the multilayer type of the cell
  Matrix2& layer1 = g.Add("landuse1", 2.0);
  Matrix2& layer2 = g.Add("landuse2", 1.0);
  s.Table(Block(11, "VariableDayCount", kSeasonLists) +
              Block(12, "VariableDayCount",
                    " JulDays = 100, 300; Albedo = 0.1 0.3; rsc = 50 70; LAI = 1 1; Z0 = 0.1 0.3;\n"
                    " VCF = 0.4 1.2; RootDepth = 0.005 0.6; AltDep = 0 0;\n"
                    " rs_evaporation = 300 500; useInternalParameters = 11111100;\n"),
          2);
  s.Layers({&layer1, &layer1, &layer2}, true);
  EXPECT_TRUE(s.HasLanduseGrid());
  s.generateMultiLayerParameterGrids(2);
  EXPECT_DOUBLE_EQ(Cell(s, "leaf_area_index1", 1, 1), 1.0);
  EXPECT_DOUBLE_EQ(Cell(s, "leaf_area_index2", 1, 1), 4.0);
  // Layer-1 grids come from layer 1 only: entry 12 leaves them alone.
  EXPECT_DOUBLE_EQ(Cell(s, "SurfaceEvaporationResistance", 1, 1), 0.0);
  EXPECT_DOUBLE_EQ(Cell(s, "albedo", 1, 1), 0.5);
  // After the last step of day 249 the grids hold day 250.
  RunDays(s, 201, 249, 2001, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(Cell(s, "leaf_area_index2", 1, 2), 5.0);
  EXPECT_DOUBLE_EQ(Cell(s, "leaf_area_index1", 1, 2), 1.0);
  EXPECT_DOUBLE_EQ(Cell(s, "albedo", 1, 2), 0.5);
}

TEST(DailyLanduseGrids, LanduseGridOfEitherSetUp) {
  struct Case {
    const char* what;
    std::vector<std::string> grids;
    bool multilayer;
    bool expected;
  };
  const Case cases[] = {
      {"single layer renamed", {"landuse1"}, false, true},
      {"multilayer", {"landuse", "landuse1", "landuse2"}, true, true},
      {"no land use", {"soil_types"}, false, false},
  };
  for (const Case& c : cases) {
    ModelFixture fx;
    DaySetUp s(fx, ProgramVariant::kRichards);
    s.Geometry(1, 1);
    Grids g(s, 1, 1);
    std::vector<Matrix2*> layers{nullptr};
    for (const std::string& name : c.grids) g.Add(name, 1.0);
    s.Layers(layers, c.multilayer);
    EXPECT_EQ(s.HasLanduseGrid(), c.expected) << c.what;
  }
}

TEST(DailyLanduseGrids, MissingGridsAndBadParametersAreFatal) {
  const auto run = [](bool albedo, bool temperature, const std::string& spslf, int& code,
                      std::string& screen) {
    SmallDomain d(ProgramVariant::kRichards, 1, 1, {0, 1, 1, 2001}, albedo);
    DaySetUp& s = d.s;
    Grids& g = d.g;
    if (temperature) g.Add("temperature", 5.0);
    Matrix2& landuse = g.Add("landuse1", 1.0);
    s.Table(Block(24, "DynamicPhenology_4",
                  " JulDays = 1, -1, 30, 250, 366; Albedo = 1 1 1 1 1; rsc = 1 1 1 1 1;\n"
                  " LAI = 1 2 5 3 4; Z0 = 1 1 1 1 1; VCF = 1 1 1 1 1; RootDepth = 1 1 1 1 1;\n"
                  " AltDep = 0 0 0 0 0; F* = 100; DP1_t1_dorm = 30; DP1_T_Bf = 0;\n"
                  " JDReset_TStart = 1; maxStartJDforDP1 = 200; DP4_t0_dorm = 300;\n"
                  " DP4_t1_dorm = 40; DP4_T0 = 5; DP4_T1 = 0; DP4_Par_a = 50; DP4_Par_b = 10;\n"
                  " DP4_T_xylstop = 8; DP4_t_xs1 = 200; DP4_SPSLF = " +
                      spslf + ";\n"),
            1);
    s.Layers({&landuse, &landuse}, false);
    code = FatalCode([&] {
      s.generateMultiLayerParameterGrids(1);
      s.UpdateDynamicPhenology({.hour = 24, .day = 1, .month = 1, .year = 2001}, 1440);
    });
    screen = d.fx.screen.str();
  };
  struct Case {
    bool albedo, temperature;
    const char* spslf;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {true, true, "4", -1, ""},
      {false, true, "4", 12,
       "Albedo Grid not found for use within Landuse-Table.\n This grid must be read in as "
       "standard or variable grid (there, it can be created automatically)"},
      {true, false, "4", 33,
       "could not find grid with label \"temperature\". \nThis grid must be present (either by "
       "interpolating or by reading or as standard grid) for using dynamic phenology"},
      {true, true, "-1", 29, "use24"},
  };
  for (const Case& c : cases) {
    int code = 0;
    std::string screen;
    run(c.albedo, c.temperature, c.spslf, code, screen);
    EXPECT_EQ(code, c.code) << c.text;
    EXPECT_NE(screen.find(c.text), std::string::npos) << screen;
  }
}

// One land use of each dynamic method, a column each, driven by synthetic
// daily mean temperatures from 1 January.
const std::string kDynamicTable =
    Block(21, "DynamicPhenology_1",
          " JulDays = 1, -1, 30, 366; Albedo = 1 1 1 1; rsc = 1 1 1 1; LAI = 1 2 5 3;\n"
          " Z0 = 1 1 1 1; VCF = 1 1 1 1; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;\n"
          " F* = 100; DP1_t1_dorm = 30; DP1_T_Bf = 0; JDReset_TStart = 1;\n"
          " maxStartJDforDP1 = 200;\n") +
    Block(22, "DynamicPhenology_2",
          " JulDays = 1, -1, 30, 366; Albedo = 1 1 1 1; rsc = 1 1 1 1; LAI = 1 2 5 3;\n"
          " Z0 = 1 1 1 1; VCF = 1 1 1 1; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;\n"
          " F* = 100; DP1_t1_dorm = 30; DP1_T_Bf = 0; JDReset_TStart = 1;\n"
          " maxStartJDforDP1 = 200; DP2_t0_dorm = 300; DP2_t1_dorm = 40; DP2_T_Bf = 0;\n"
          " DP2_T_Bc = 2; DP2_Par_a = 100; DP2_Par_b = -0.01;\n") +
    Block(23, "DynamicPhenology_3",
          " JulDays = 1, 90, 180, 366; Albedo = 1 1 1 1; rsc = 1 1 1 1; LAI = 1 2 4 3;\n"
          " Z0 = 1 1 1 1; VCF = 1 1 1 1; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;\n"
          " DP1_t1_dorm = 1; DP1_T_Bf = 0; JDReset_TStart = 1; maxStartJDforDP1 = 200;\n"
          " ForcingThreshold = 0 100 250 0;\n") +
    Block(24, "DynamicPhenology_4",
          " JulDays = 1, -1, 30, 250, 366; Albedo = 1 1 1 1 1; rsc = 1 1 1 1 1;\n"
          " LAI = 1 2 5 3 4; Z0 = 1 1 1 1 1; VCF = 1 1 1 1 1; RootDepth = 1 1 1 1 1;\n"
          " AltDep = 0 0 0 0 0; F* = 100; DP1_t1_dorm = 30; DP1_T_Bf = 0;\n"
          " JDReset_TStart = 1; maxStartJDforDP1 = 200; DP4_t0_dorm = 300;\n"
          " DP4_t1_dorm = 40; DP4_T0 = 5; DP4_T1 = 0; DP4_Par_a = 50; DP4_Par_b = 10;\n"
          " DP4_T_xylstop = 8; DP4_t_xs1 = 200; DP4_SPSLF = 4;\n");

// Daily mean temperature of column c on day d.
double Temperature(int c, int d) {
  switch (c) {
    case 1:
      return 18.4;  // 14.2 sigmoid units a day
    case 2:
      return d < 40 ? 2.0 : 18.4;  // one chilling unit a day until dormancy ends
    case 3:
      return 5.0;  // 5 linear units a day
    default:
      return d < 40 ? 2.0 : (d < 220 ? 10.0 : 0.0);
  }
}

TEST(DailyLanduseGrids, DynamicPhenologyOfOneCellPerMethod) {
  for (int threads : {1, 3}) {
    const FewThreads few(threads);
    SCOPED_TRACE(threads);
    const int rows = 3;
    SmallDomain d(ProgramVariant::kRichards, rows, 4, {0, 1, 1, 2001});
    DaySetUp& s = d.s;
    Grids& g = d.g;
    Matrix2& temperature = g.Add("temperature", 0.0);
    Matrix2& landuse = g.Add("landuse1", 0.0);
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= 4; ++c) landuse[r][c] = c;
    s.Table(kDynamicTable, 4);
    s.Layers({&landuse, &landuse}, false);
    s.generateMultiLayerParameterGrids(1);

    // Fix-point days at the start: method 3 waits for its thresholds.
    const double dp3_start[] = {0, 1, -1, -1, -1, kNodata};
    const double dp4_start[] = {0, 1, -1, 30, 250, 366};
    for (int i = 0; i <= 5; ++i) {
      EXPECT_DOUBLE_EQ(Level(s, "MultipleStartTimes1", 2, 3, i), dp3_start[i]) << i;
      EXPECT_DOUBLE_EQ(Level(s, "MultipleStartTimes1", 2, 4, i), dp4_start[i]) << i;
    }

    std::map<int, std::map<std::string, double>> seen;
    RunDays(
        s, 1, 230, 2001,
        [&](int d) {
          for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= 4; ++c) temperature[r][c] = Temperature(c, d);
        },
        [&](int d) {
          for (int r = 1; r <= rows; ++r) {
            const std::string at = "@" + std::to_string(r);
            seen[d]["start1" + at] = Cell(s, "Pheno_start1", r, 1);
            seen[d]["lai1" + at] = Cell(s, "leaf_area_index1", r, 1);
            seen[d]["lai3" + at] = Cell(s, "leaf_area_index1", r, 3);
            seen[d]["lai4" + at] = Cell(s, "leaf_area_index1", r, 4);
          }
          seen[d]["mean4"] = Cell(s, "TemperatureMOVAVG7", 2, 4);
          seen[d]["mean1"] = Cell(s, "TemperatureMOVAVG7", 2, 1);
        });

    for (int r = 1; r <= rows; ++r) {
      const std::string at = "@" + std::to_string(r);
      // Method 3: sigmoid forcing from day 30, 14.2 a day: 99.4 after day 36, 113.6 after 37.
      EXPECT_DOUBLE_EQ(seen[36]["start1" + at], -1.0);
      EXPECT_DOUBLE_EQ(seen[37]["start1" + at], 37.0);
      // Then fix point 3 lies 30 days later: day 52 is half-way.
      EXPECT_NEAR(seen[52]["lai1" + at], 3.5, 1e-12);
      // Method 5: 5 units a day from day 2 pass threshold 100 on day 21; day
      // 30 works with the sum after day 29, 140, which lies 40 of 150 units
      // on the way to threshold 250.
      EXPECT_NEAR(seen[30]["lai3" + at], 2.0 * 110 / 150 + 4.0 * 40 / 150, 1e-12);
      // Method 6: start on day 48, fix point 3 30 days later.
      EXPECT_NEAR(seen[63]["lai4" + at], 3.5, 1e-12);
      EXPECT_DOUBLE_EQ(Cell(s, "Pheno_start1", r, 1), 37.0);
      // Method 4: 39 chilling days give the threshold 100 exp(-0.39) = 67.7057
      // (exp by python3); 14.2 units a day from day 40 pass it on day 44.
      EXPECT_DOUBLE_EQ(Cell(s, "Pheno_start1", r, 2), 44.0);
      EXPECT_NEAR(Cell(s, "FStar_ForcingThreshold1", r, 2), 67.70568744981647, 1e-9);
      // Method 6: 39 cold days before dormancy ends give 50 + 10 ln 39 =
      // 86.636; 10 units a day from day 40 pass it on day 48.
      EXPECT_DOUBLE_EQ(Cell(s, "Pheno_start1", r, 4), 48.0);
      EXPECT_NEAR(Cell(s, "FStar_ForcingThreshold1", r, 4), 50.0 + 10.0 * std::log(39.0), 1e-9);
      EXPECT_DOUBLE_EQ(Level(s, "MultipleStartTimes1", r, 3, 2), 21.0);
      EXPECT_DOUBLE_EQ(Level(s, "MultipleStartTimes1", r, 3, 3), 51.0);
      // Leaf fall of method 6: the weekly mean falls below 8 on day 221 (50/7)
      // and stays there; the fifth such day, 225, moves fix point 4 to it and
      // fix point 5 keeps its distance of 116 days.
      const double dp4_days[] = {0, 1, 48, 78, 225, 341};
      for (int i = 0; i <= 5; ++i)
        EXPECT_DOUBLE_EQ(Level(s, "MultipleStartTimes1", r, 4, i), dp4_days[i]) << i;
      EXPECT_DOUBLE_EQ(Cell(s, "StartDayOfLeaveFall", r, 4), 225.0);
      EXPECT_DOUBLE_EQ(Cell(s, "StartDayOfLeaveFall", r, 1), 0.0);
    }
    // The moving mean: the first day's mean, then the last seven days.
    EXPECT_DOUBLE_EQ(seen[1]["mean1"], 18.4);
    EXPECT_DOUBLE_EQ(seen[1]["mean4"], 2.0);
    EXPECT_NEAR(seen[45]["mean4"], (2.0 + 6 * 10.0) / 7, 1e-12);
    EXPECT_NEAR(seen[221]["mean4"], 50.0 / 7, 1e-12);
    EXPECT_DOUBLE_EQ(Level(s, "TemperatureMOVAVG7", 2, 4, 0), 5.0);  // cold days counted
    EXPECT_DOUBLE_EQ(Cell(s, "TemperatureAVG", 2, 4), 0.0);          // cleared after each day
  }
}

// A run that begins after the latest start day of method 3 (day 200) assumes
// the start that long before it: day 200 minus the 30 days to the next fix
// point.
TEST(DailyLanduseGrids, RunStartingAfterTheLatestStartDay) {
  struct Case {
    ModelDate start;
    double pheno_start;
    double lai;
  };
  const Case cases[] = {
      // 1 August, day 213: fix points 1, 170, 200 and 366; LAI 5 at day 200, 3 at 366.
      {{0, 1, 8, 2001}, 170.0, (5.0 * 153 + 3.0 * 13) / 166},
      // 1 March, day 60: no start yet; after fix point 1 its LAI of 1 holds.
      {{0, 1, 3, 2001}, -1.0, 1.0},
  };
  for (const Case& c : cases) {
    SmallDomain d(ProgramVariant::kRichards, 1, 1, c.start);
    Matrix2& landuse = d.g.Add("landuse1", 1.0);
    d.s.Table(kDynamicTable, 4);
    d.s.Layers({&landuse, &landuse}, false);
    d.s.generateMultiLayerParameterGrids(1);
    EXPECT_DOUBLE_EQ(Cell(d.s, "Pheno_start1", 1, 1), c.pheno_start) << c.start.month;
    EXPECT_NEAR(Cell(d.s, "leaf_area_index1", 1, 1), c.lai, 1e-12) << c.start.month;
  }
}

// A land use whose every list holds one value yields that value on every
// day of the year, whatever its method and however its phenology moves the
// fix points: a column per method, driven by the temperatures of the
// dynamic test above (the fifth column is a calendar method).
TEST(DailyLanduseGrids, ConstantEntriesGiveConstantValuesEveryDay) {
  const std::string same4 =
      " Albedo = 0.23 0.23 0.23 0.23; rsc = 55.3 55.3 55.3 55.3;\n"
      " rs_interception = 21.7 21.7 21.7 21.7; rs_evaporation = 251.1 251.1 251.1 251.1;\n"
      " LAI = 3.7 3.7 3.7 3.7; Z0 = 0.07 0.07 0.07 0.07; VCF = 0.83 0.83 0.83 0.83;\n"
      " RootDepth = 0.37 0.37 0.37 0.37; AltDep = 0 0.011 -0.013 0;\n";
  const std::string same5 =
      " Albedo = 0.23 0.23 0.23 0.23 0.23; rsc = 55.3 55.3 55.3 55.3 55.3;\n"
      " rs_interception = 21.7 21.7 21.7 21.7 21.7;\n"
      " rs_evaporation = 251.1 251.1 251.1 251.1 251.1; LAI = 3.7 3.7 3.7 3.7 3.7;\n"
      " Z0 = 0.07 0.07 0.07 0.07 0.07; VCF = 0.83 0.83 0.83 0.83 0.83;\n"
      " RootDepth = 0.37 0.37 0.37 0.37 0.37; AltDep = 0 0 0 0 0;\n";
  const std::string table =
      Block(21, "DynamicPhenology_1",
            " JulDays = 1, -1, 30, 366;" + same4 +
                " F* = 100; DP1_t1_dorm = 30; DP1_T_Bf = 0; JDReset_TStart = 1;\n"
                " maxStartJDforDP1 = 200;\n") +
      Block(22, "DynamicPhenology_2",
            " JulDays = 1, -1, 30, 366;" + same4 +
                " F* = 100; DP1_t1_dorm = 30; DP1_T_Bf = 0; JDReset_TStart = 1;\n"
                " maxStartJDforDP1 = 200; DP2_t0_dorm = 300; DP2_t1_dorm = 40; DP2_T_Bf = 0;\n"
                " DP2_T_Bc = 2; DP2_Par_a = 100; DP2_Par_b = -0.01;\n") +
      Block(23, "DynamicPhenology_3",
            " JulDays = 1, 90, 180, 366;" + same4 +
                " DP1_t1_dorm = 1; DP1_T_Bf = 0; JDReset_TStart = 1; maxStartJDforDP1 = 200;\n"
                " ForcingThreshold = 0 100 250 0;\n") +
      Block(24, "DynamicPhenology_4",
            " JulDays = 1, -1, 30, 250, 366;" + same5 +
                " F* = 100; DP1_t1_dorm = 30; DP1_T_Bf = 0;\n"
                " JDReset_TStart = 1; maxStartJDforDP1 = 200; DP4_t0_dorm = 300;\n"
                " DP4_t1_dorm = 40; DP4_T0 = 5; DP4_T1 = 0; DP4_Par_a = 50; DP4_Par_b = 10;\n"
                " DP4_T_xylstop = 8; DP4_t_xs1 = 200; DP4_SPSLF = 4;\n") +
      Block(25, "VariableDayCount", " JulDays = 17, 101, 230, 333;" + same4);
  const int rows = 2;
  const int cols = 5;
  SmallDomain d(ProgramVariant::kRichards, rows, cols, {0, 1, 1, 2001});
  DaySetUp& s = d.s;
  Grids& g = d.g;
  (*d.elevation)[2][1] = (*d.elevation)[2][3] = (*d.elevation)[2][5] = 1873.0;
  Matrix2& temperature = g.Add("temperature", 0.0);
  Matrix2& landuse = g.Add("landuse1", 0.0);
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) landuse[r][c] = c;
  s.Table(table, 5);
  s.Layers({&landuse, &landuse}, false);
  s.generateMultiLayerParameterGrids(1);

  const std::pair<const char*, double> expected[] = {{"albedo", 0.23},
                                                     {"SurfaceEvaporationResistance", 251.1},
                                                     {"SurfaceCanopyResistance1", 55.3},
                                                     {"SurfaceIntercepResistance1", 21.7},
                                                     {"leaf_area_index1", 3.7},
                                                     {"RoughnessLength1", 0.07},
                                                     {"vegetation_coverage_degree1", 0.83},
                                                     {"root_depth1", 0.37}};
  int differing = 0;
  const auto check = [&](int day) {
    for (const auto& [name, value] : expected)
      for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
          const double v = Cell(s, name, r, c);
          if (v != value && ++differing <= 5)
            ADD_FAILURE() << name << " on day " << day << " in (" << r << ", " << c << "): " << v;
        }
  };
  check(0);
  RunDays(
      s, 1, 365, 2001,
      [&](int day) {
        for (int r = 1; r <= rows; ++r)
          for (int c = 1; c <= cols; ++c) temperature[r][c] = Temperature(c, day);
      },
      check);
  EXPECT_EQ(differing, 0);
  // The phenology did move: every dynamic column started its season.
  for (int c : {1, 2, 4}) EXPECT_GT(Cell(s, "Pheno_start1", 1, c), 0.0) << c;
}

// torvavcz: the storages of a cell follow the root zone when it deepens or
// becomes shallower.
TEST(DailyLanduseGrids, TopmodelStoragesFollowTheRootZone) {
  SmallDomain d(ProgramVariant::kTopmodel, 1, 3, {0, 10, 4, 2001});  // day 100
  DaySetUp& s = d.s;
  Grids& g = d.g;
  Matrix2& landuse = g.Add("landuse1", 1.0);
  landuse[1][3] = 2.0;
  Matrix2& available = g.Add("available_soil_moisture", 100.0);
  Matrix2& storage = g.Add("soil_storage", 0.8);
  Matrix2 old_storage(1, 1, 3, 1);
  Matrix2 partition(1, 1, 3, 1);
  Matrix2 capacity(1, 1, 3, 1);
  Matrix2 moisture(1, 1, 3, 1);
  partition.Fill(0.6);
  capacity.Fill(150.0);
  capacity[1][2] = 50.0;
  moisture.Fill(0.5);
  const std::string lists =
      " JulDays = 100, 101; Albedo = 1 1; rsc = 1 1; LAI = 1 1; Z0 = 1 1; VCF = 1 1;\n"
      " AltDep = 0 0;\n";
  s.Table(Block(31, "VariableDayCount", lists + " RootDepth = 0.5 1.0;\n") +
              Block(32, "VariableDayCount", lists + " RootDepth = 1.0 0.5;\n"),
          2);
  s.Layers({&landuse, &landuse}, false);
  s.generateMultiLayerParameterGrids(1);
  EXPECT_DOUBLE_EQ(Cell(s, "root_depth1", 1, 1), 0.5);

  // Without the soil grids the parameters stay.
  s.UpdateDynamicPhenologyFromGrids({.hour = 24, .day = 10, .month = 4, .year = 2001}, 1440,
                                    nullptr, &partition, &capacity, &moisture);
  s.RenewLanduseDayGrids();
  EXPECT_DOUBLE_EQ(Cell(s, "root_depth1", 1, 1), 0.5);
  EXPECT_DOUBLE_EQ(available[1][1], 100.0);

  // At the end of day 100 the grids take the root depths of day 101.
  s.UpdateDynamicPhenologyFromGrids({.hour = 24, .day = 10, .month = 4, .year = 2001}, 1440,
                                    &old_storage, &partition, &capacity, &moisture);
  EXPECT_DOUBLE_EQ(Cell(s, "root_depth1", 1, 1), 0.5);
  s.RenewLanduseDayGrids();
  EXPECT_DOUBLE_EQ(Cell(s, "root_depth1", 1, 1), 1.0);
  struct Case {
    int col;
    double available, storage, capacity, moisture, partition;
  };
  // The deficit of root and inactive zone, (1 - Q) S + (1 - W) C, stays; no
  // inactive capacity above 0 is left.
  const Case cases[] = {
      // Doubling: the root zone takes the inactive zone in, deficit
      // 0.2 x 100 + 0.5 x 150 = 95, Q = 1 - 95 / 200.
      {1, 200.0, 1.0 - 95.0 / 200.0, 0.0, 1.0, 1.0 - 0.4 * 100 / 200},
      // Doubling beyond the inactive zone: Q = 1 - (0.2 x 100 + 0.5 x 50) / 200.
      {2, 200.0, 0.775, 0.0, 1.0, 1.0 - 0.4 * 100 / 200},
      // Halving: the deficit 95 is more than the 50 mm left: the root zone is
      // empty and the inactive zone carries 45 mm as C = -45, W = 2.
      {3, 50.0, 0.0, -45.0, 2.0, 1.0 - 0.4 * 100 / 50},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(available[1][c.col], c.available, 1e-12) << c.col;
    EXPECT_NEAR(storage[1][c.col], c.storage, 1e-12) << c.col;
    EXPECT_NEAR(old_storage[1][c.col], c.storage, 1e-12) << c.col;
    EXPECT_NEAR(capacity[1][c.col], c.capacity, 1e-12) << c.col;
    EXPECT_NEAR(moisture[1][c.col], c.moisture, 1e-12) << c.col;
    EXPECT_NEAR(partition[1][c.col], c.partition, 1e-12) << c.col;
  }
}

// A change of the root depth keeps the deficit of root and inactive zone,
// (1 - Q) S + (1 - W) C, and so the cell's water (the saturated zone is not
// touched), and leaves no inactive capacity above 0, which the soil step
// would refill from the saturated zone. S = 100 in every case.
TEST(RootZoneRescaling, KeepsTheWaterAndLeavesNoInactiveCapacityAboveZero) {
  struct Case {
    const char* what;
    double ratio, q, c, w;             // new / old depth; the storages before
    double q_after, c_after, w_after;  // worked out by hand
  };
  const Case cases[] = {
      {"deepens, no inactive zone", 1.5, 0.6, 0.0, 1.0, 1.0 - 40.0 / 150.0, 0.0, 1.0},
      {"deepens into a half-full inactive zone", 2.0, 0.8, 150.0, 0.5, 1.0 - 95.0 / 200.0, 0.0,
       1.0},
      {"deepens where the saturated zone reaches the roots", 1.2, 0.5, -30.0, 1.0,
       1.0 - 50.0 / 120.0, 0.0, 1.0},
      // Before, the 20 mm the roots left became inactive capacity, which the
      // next step filled from the saturated zone.
      {"shallower, no inactive zone", 0.8, 0.5, 0.0, 1.0, 1.0 - 50.0 / 80.0, 0.0, 1.0},
      {"shallower, an inactive zone left from an older state", 0.9, 0.9, 50.0, 0.4,
       1.0 - 40.0 / 90.0, 0.0, 1.0},
      // -30 + 20 stays below 0: the layer's deficit 10 goes on C = -10.
      {"shallower within the saturated zone's reach", 0.8, 0.5, -30.0, 1.0, 0.5, -10.0, 2.0},
      {"shallower and dry", 0.5, 0.1, 0.0, 1.0, 0.0, -40.0, 2.0},
      {"no change", 1.0, 0.3, 20.0, 0.5, 0.3, 20.0, 0.5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    RootZoneStorage x{100.0, k.q, k.c, k.w, 0.6};
    const double before = (1.0 - k.q) * 100.0 + (1.0 - k.w) * k.c;
    RescaleRootZone(x, 0.5, 0.5 * k.ratio);
    EXPECT_NEAR(x.available, 100.0 * k.ratio, 1e-12);
    EXPECT_NEAR(x.storage, k.q_after, 1e-12);
    EXPECT_NEAR(x.inactive_capacity, k.c_after, 1e-12);
    EXPECT_NEAR(x.inactive_moisture, k.w_after, 1e-12);
    EXPECT_NEAR(x.partition, 1.0 - 0.4 / k.ratio, 1e-12);
    const double after =
        (1.0 - x.storage) * x.available + (1.0 - x.inactive_moisture) * x.inactive_capacity;
    EXPECT_NEAR(after, before, 1e-12);
    if (k.ratio != 1.0) {
      EXPECT_LE(x.inactive_capacity, 0.0);
    }
    EXPECT_GE(x.storage, 0.0);
    EXPECT_LE(x.storage, 1.0);
  }
}

}  // namespace
}  // namespace torva

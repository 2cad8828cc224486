// The set-up of the TOPMODEL-type soil model on a 4 x 4 grid: the section and
// its parameter table, the grids, the flow travel time zones with their log
// lines, the initial states and the TOPMODEL quantities of every subbasin,
// the lake settings and the switches, against values worked out by hand.
#include "topmodel/bodenmod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/base/model_fixture.h"
#include "app/base/statistics_list.h"
#include "app/base/teilmodell_fixture.h"
#include "support/fatal_code.h"
#include "support/test_support.h"
#include "tables/soil_table.h"

namespace torva {
namespace {

namespace fs = std::filesystem;
using test::FatalCode;
using test::Has;
using test::ReadFile;

constexpr double X = kNoData;
constexpr int kRows = 4;
constexpr int kCols = 4;

// Subbasins 1, 2, 3 with 4, 4 and 5 cells.
const std::vector<double> kZones = {
    1, 1, 2, 2,  //
    1, 1, 2, 2,  //
    3, 3, 3, X,  //
    3, 3, X, X,
};
// Means: 6, 8 and 5.4.
const std::vector<double> kIndex = {
    5, 6, 7, 8,  //
    6, 7, 8, 9,  //
    4, 5, 6, X,  //
    5, 7, X, X,
};

const std::string kTable =
    "1\t2\t3\tcodes\n"
    "0.02 0.03 0.05   m\n"
    "1e-8 2e-8 4e-8   Tkorr\n"
    "1 1 1   Kkorr\n"
    "2 0 3   k_ELS_QD\n"
    "5 5 5   SHmax\n"
    "10 0 20   k_ELS_QI\n"
    "100 100 100   k_ELS_QBB\n"
    "0.01 0.02 0.03   alpha\n"
    "0.1 0.2 0.3   QBBini\n"
    "1 2 3   SUZini\n"
    "0.1 0.2 0.3   SDini\n"
    "6 8 10   Pgrenz\n"
    "0.5 0.5 0.5   Rrueck\n"
    "0.2 0.2 0.2   QDsnow\n";

// The lines of [soil_model] after the header up to the table, and after it.
std::string SectionHead(int method, const std::string& statcode) {
  std::string text = std::to_string(method) + "   method\n";
  for (const char* grid : {"sd", "suz", "sif", "sbia", "nfkia", "ssp", "qd", "qi"})
    text += std::string(grid) + ".asc\n0\n";
  text += "peak.asc\n";
  for (const char* stat : {"qd", "qi", "qb", "qbb", "qg", "sb", "suz", "sif", "sd"})
    text += std::string(stat) + ".stat " + statcode + "\n";
  return text;
}

struct SectionOptions {
  int flow_control = 1;
  double dt = 60.0;
  int method = 1;
  std::string table = kTable;
  int readgrid = 0;
  std::string statcode = "0";
  std::string lake;  // the [lake_model] section, if any
};

std::string SoilSection(const SectionOptions& o) {
  char dt[32];
  std::snprintf(dt, sizeof dt, "%g", o.dt);
  return "[soil_model]\n" + std::to_string(o.flow_control) + "\n" + dt + "\n" +
         SectionHead(o.method, o.statcode) + o.table + std::to_string(o.readgrid) +
         "   read control\nstate.ftz\n" + o.lake;
}

class SoilModelTest : public testing::Test {
 protected:
  SoilModelTest() : fx_(kRows, kCols) {
    fx_.settings.output_directory = fx_.dir.path().string() + "/";
    registrar_ = std::make_unique<test::NamedModelObject>(fx_.settings, "defaults");
    // "modell.log" goes to the working directory.
    in_dir_.emplace(fx_.dir.path());
  }
  ~SoilModelTest() override {
    model_.reset();
    in_dir_.reset();
  }

  // Registers a grid of the given values at `index` (the first free entry
  // when 0).
  Matrix2& Put(const std::string& id, const std::vector<double>& values, int index = 0) {
    Matrix2& m = grids_.emplace_back(1, kRows, kCols, kRows);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) m[r][c] = values[std::size_t((r - 1) * kCols + c - 1)];
    if (index == 0) index = fx_.grids.FirstFreeIndex();
    registrar_->RegisterGrid(
        index,
        GridSpec{.file = id + ".asc", .data = &m, .identifier = id, .rows = RowRange{1, kRows}});
    return m;
  }
  // A grid of `value` on the cells of kZones, no-data elsewhere.
  std::vector<double> OnZones(double value) const {
    std::vector<double> v(kZones.size(), X);
    for (std::size_t k = 0; k < v.size(); ++k)
      if (kZones[k] != X) v[k] = value;
    return v;
  }
  // The grids the model needs; K = row * 1e-6 m/s, nFK = 100 + 10 * column.
  void PutRequiredGrids(const std::vector<double>& domain = kZones) {
    Put("[zone_grid]", domain, kZoneGridIndex);
    Put("[elevation_model]", std::vector<double>(kZones.size(), 1000.0), kElevationGridIndex);
    Put("zonegrid_soilmodel", kZones);
    std::vector<double> k = OnZones(1.0), nfk = OnZones(1.0);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        const std::size_t i = std::size_t((r - 1) * kCols + c - 1);
        if (kZones[i] == X) continue;
        k[i] = r * 1e-6;
        nfk[i] = 100.0 + 10.0 * c;
      }
    conductivity_ = &Put("hydraulic_conductivity", k);
    index_ = &Put("topographic_faktor", kIndex);
    sb_ = &Put("soil_storage", OnZones(0.5));
    nfk_ = &Put("available_soil_moisture", nfk);
    Put("root_depth1", OnZones(0.5));
    Put("soil_types", OnZones(1.0));
  }
  int Build(const SectionOptions& o) {
    test::WriteFile(fx_.settings.control_file, SoilSection(o));
    return FatalCode(
        [&] { model_ = std::make_unique<bodenmodellklasse>(fx_.settings, statistics_); });
  }
  // Travel times of three zones over the subbasins.
  void PutFlowTimes() {
    Put("flow_times", {1000, 5000, 9000, 100,   //
                       3000, 8000, 4000, 7200,  //
                       2000, 7300, 100, X,      //
                       11000, 500, X, X});
  }
  // The soil model alone, or behind the infiltration model (reservoir
  // interval 30 minutes); the FATAL code of the construction.
  int BuildWithOrWithoutInfiltration(const SectionOptions& o, bool infiltration) {
    if (!infiltration) return Build(o);
    Put("fillable_porosity", OnZones(0.0));
    test::WriteFile(fx_.settings.control_file,
                    SoilSection(o) +
                        "[infiltration_model]\n1\n30\ninfex.asc\n0\ninfex.stat 0\n"
                        "mark.asc\n0\n0.3\n");
    return FatalCode(
        [&] { model_ = std::make_unique<infiltrationsmodellklasse>(fx_.settings, statistics_); });
  }
  // Back to an empty grid table and console for the next case.
  void Reset() {
    model_.reset();
    grids_.clear();
    for (int i = 1; i <= kLastGridIndex; ++i) fx_.grids.Release(i);
    fx_.screen.str("");
  }
  std::string Screen() const { return fx_.screen.str(); }
  std::string Log() const { return ReadFile(fx_.dir.file("modell.log")); }

  test::SubModelFixture fx_;
  std::unique_ptr<test::NamedModelObject> registrar_;
  std::deque<Matrix2> grids_;
  Matrix2* conductivity_ = nullptr;
  Matrix2* index_ = nullptr;
  Matrix2* sb_ = nullptr;
  Matrix2* nfk_ = nullptr;
  StatisticsList statistics_;
  std::optional<test::InDirectory> in_dir_;
  std::unique_ptr<bodenmodellklasse> model_;
};

// ---------------------------------------------------------------------------
// The section and its parameter table

TEST_F(SoilModelTest, SwitchedOffReadsNothingMoreAndRegistersNothing) {
  PutRequiredGrids();
  const int free_before = fx_.grids.FirstFreeIndex();
  SectionOptions o;
  o.flow_control = 0;
  o.table = "not a table\n";
  ASSERT_EQ(Build(o), -1) << Screen();
  EXPECT_EQ(fx_.grids.FirstFreeIndex(), free_before);
  EXPECT_EQ(model_->GetQg(), nullptr);
  EXPECT_EQ(model_->GetStorageFileName(), "");
  EXPECT_EQ(FatalCode([&] { model_->step(ModelDate{1, 1, 5, 2020}); }), -1);
  EXPECT_FALSE(fs::exists(fx_.dir.file("modell.log")));
}

TEST_F(SoilModelTest, ParameterTableConvertsToTheTimeStep) {
  PutRequiredGrids();
  SectionOptions o;
  o.dt = 15.0;
  ASSERT_EQ(Build(o), -1) << Screen();
  const auto& p = model_->parameters();
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(model_->codes(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_DOUBLE_EQ(p[1].m, 20.0);
  EXPECT_DOUBLE_EQ(p[3].m, 50.0);
  EXPECT_DOUBLE_EQ(p[2].t_korr, 2e-8);
  EXPECT_DOUBLE_EQ(p[1].k_qd, 120.0);
  EXPECT_DOUBLE_EQ(p[2].k_qd, 60.0);  // 0 h: one hour
  EXPECT_DOUBLE_EQ(p[1].f_qi, std::exp(-15.0 / 600.0));
  EXPECT_DOUBLE_EQ(p[2].f_qi, std::exp(-15.0 / 60.0));  // 0 h
  EXPECT_DOUBLE_EQ(p[3].k_qbb, 6000.0);
  EXPECT_DOUBLE_EQ(p[2].alpha, 0.02 * 15.0 / 60.0);
  EXPECT_DOUBLE_EQ(p[3].qbb_ini, 0.3);
  EXPECT_DOUBLE_EQ(p[2].suz_ini, 2.0);
  EXPECT_DOUBLE_EQ(p[3].sd_ini, 0.3);
  EXPECT_DOUBLE_EQ(p[1].p_grenz, 6.0 * std::pow(0.25, 0.6));
  EXPECT_DOUBLE_EQ(p[3].r_rueck, 0.5);
  EXPECT_DOUBLE_EQ(p[2].qd_snow, 0.2);
  EXPECT_EQ(model_->qbb(), (std::vector<double>{0.0, 0.1, 0.2, 0.3}));
  EXPECT_EQ(model_->GetStorageFileName(), "state.ftz");
  EXPECT_EQ(model_->start_state().code(), 0);
}

// Flow control 2 sets the model up like 1, but hands no runoff array out.
TEST_F(SoilModelTest, FlowControlTwoRunsWithoutRunoffArray) {
  PutRequiredGrids();
  SectionOptions o;
  o.flow_control = 2;
  ASSERT_EQ(Build(o), -1) << Screen();
  EXPECT_EQ(model_->GetQg(), nullptr);
  EXPECT_EQ(model_->GetStorageFileName(), "state.ftz");
  EXPECT_NEAR(model_->lambda()[2], 8.0, 1e-12);
}

// Zones 1 to 8, two cells each; the table lists 1 and 8 only.
TEST_F(SoilModelTest, UnlistedCodesTakeTheValuesOfTheNearestCodeBelow) {
  const std::vector<double> zones = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8};
  Put("[zone_grid]", zones, kZoneGridIndex);
  Put("[elevation_model]", zones, kElevationGridIndex);
  Put("zonegrid_soilmodel", zones);
  for (const char* id : {"hydraulic_conductivity", "topographic_faktor", "soil_storage",
                         "available_soil_moisture", "root_depth1", "soil_types"})
    Put(id, std::vector<double>(16, 1.0));
  SectionOptions o;
  o.table = "1 8\n0.01 0.08\n1 8\n1 8\n1 8\n1 8\n1 8\n1 8\n1 8\n1 8\n1 8\n1 8\n1 8\n1 8\n1 8\n";
  ASSERT_EQ(Build(o), -1) << Screen();
  const auto& p = model_->parameters();
  ASSERT_EQ(p.size(), 9u);
  for (int j = 2; j <= 7; ++j) {
    SCOPED_TRACE(j);
    EXPECT_DOUBLE_EQ(p[j].m, 10.0);
    EXPECT_DOUBLE_EQ(p[j].t_korr, 1.0);
    EXPECT_DOUBLE_EQ(p[j].k_qd, 60.0);
    EXPECT_DOUBLE_EQ(p[j].f_qi, std::exp(-1.0));
    EXPECT_DOUBLE_EQ(p[j].qd_snow, 1.0);
  }
  EXPECT_DOUBLE_EQ(p[8].m, 80.0);
  EXPECT_DOUBLE_EQ(p[8].k_qd, 480.0);
  EXPECT_DOUBLE_EQ(p[8].qd_snow, 8.0);
}

TEST_F(SoilModelTest, FaultsOfTheSectionAndItsTable) {
  const std::string help = ParameterTableHelp();
  // The console shows an entry without its level prefix.
  const std::string head = "\n-----------------error------------\n";
  struct Case {
    const char* what;
    std::string table;
    int code;
    std::string entry;
  };
  const auto with_row = [](int row, const std::string& line) {
    std::vector<std::string> lines = test::Lines(kTable);
    lines[std::size_t(row)] = line;
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
  };
  const std::vector<Case> cases = {
      {"m = 0", with_row(1, "0.02 0 0.05"), kCodeAllocOrInterrupt,
       "recession parameter m for subbasin 2 is negative! (0)\n"},
      {"unreadable first code", "one 2 3\n", kCodeSettingValue,
       head + "error reading code[4] for soil_model" + help},
      {"unreadable code after 1", "1 x 3\n", kCodeSettingValue,
       head + "error reading code[1] for soil_model" + help},
      {"no such zone", "1 5 3\n", kCodeSettingValue,
       head + "error! there is no code 5 (from " + fx_.settings.control_file +
           ") for a subbasin in soil_model" + help},
      {"not the smallest code first", "2 3\n", kCodeSettingValue,
       head + "error! the code 2 (from " + fx_.settings.control_file +
           ") for a subbasin in soil_model is out of order: the codes have to rise and begin "
           "with the smallest code 1" +
           help},
      {"repeated code", "1 1 3\n", kCodeSettingValue,
       head + "error! the code 1 (from " + fx_.settings.control_file + ")"},
      {"unreadable value", with_row(3, "1 - 1"), kCodeSettingValue,
       head + "error reading Kkorr[2] for soil_model" + help + "\n"},
      {"unreadable m", with_row(1, "0.02 abc 0.05"), kCodeSettingValue,
       head + "error reading m[2] for soil_model" + help + "\n\n"},
      {"negative Tkorr", with_row(2, "1e-8 1e-8 -1"), kCodeSettingValue,
       head + "error! Tkorr[3] for soil_model is -1.000000: the scaling of the transmissivity " +
           "has to be 0 or more" + help},
      {"section ends early", "1 2 3\n0.02 0.03 0.05\n", kCodeSettingValue,
       head + "error reading Tkorr[2] for soil_model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    PutRequiredGrids();
    SectionOptions o;
    o.table = c.table;
    EXPECT_EQ(Build(o), c.code);
    EXPECT_TRUE(Has(Screen(), c.entry)) << Screen();
  }
}

TEST_F(SoilModelTest, MissingLineAndMissingGridAreFatal) {
  PutRequiredGrids();
  test::WriteFile(fx_.settings.control_file, "[soil_model]\n1\n60\n1\nsd.asc\n0\nsuz.asc\n");
  EXPECT_EQ(FatalCode([&] { bodenmodellklasse model(fx_.settings, statistics_); }),
            kCodeControlFile);
  EXPECT_TRUE(Has(Screen(), "error in control file, Writegrid Drainage in ; soil_modelnot found!"))
      << Screen();

  fx_.screen.str("");
  fx_.grids.Release(fx_.grids.Search("topographic_faktor"));
  EXPECT_EQ(Build({}), kCodeGridMissing);
  EXPECT_TRUE(Has(Screen(), "topographic_faktor")) << Screen();
}

// ---------------------------------------------------------------------------
// Grids, statistics and the initial states

TEST_F(SoilModelTest, TenOwnedGridsAtConsecutiveEntriesWithTheirStates) {
  // A cell of [zone_grid] outside the soil model's zone grid holds no-data.
  std::vector<double> domain = kZones;
  domain[11] = 3;
  PutRequiredGrids(domain);
  const int first = fx_.grids.FirstFreeIndex();
  ASSERT_EQ(Build({}), -1) << Screen();
  for (int k = 0; k < kSoilGrids; ++k) {
    SCOPED_TRACE(k);
    const GridTableEntry& e = fx_.grids[first + k];
    EXPECT_EQ(e.identifier, kSoilGridIds[std::size_t(k)]);
    EXPECT_EQ(e.data, &model_->grid(SoilGrid(k)));
  }
  EXPECT_EQ(fx_.grids[first + 9].file_name, "peak.asc");
  EXPECT_EQ(fx_.grids[first + 9].ones, 3);
  EXPECT_EQ(fx_.grids[first + 6].file_name, "$$sbold_grid$$");
  EXPECT_EQ(fx_.grids[first].file_name, "sd.asc");

  const auto& g = [&](SoilGrid k) -> const Matrix2& { return model_->grid(k); };
  // Cell (1, 2): subbasin 1; cell (4, 1): subbasin 3; (3, 4) only in [zone_grid].
  EXPECT_EQ(g(SoilGrid::kSuz)[1][2], 0.0);
  EXPECT_EQ(g(SoilGrid::kSif)[4][1], 3.0);
  EXPECT_EQ(g(SoilGrid::kSbia)[1][2], 1.0);
  EXPECT_EQ(g(SoilGrid::kNfkia)[4][1], 0.0);
  EXPECT_EQ(g(SoilGrid::kSsp)[4][1], 0.0);
  EXPECT_EQ(g(SoilGrid::kSbOld)[2][2], 0.5);
  EXPECT_EQ(g(SoilGrid::kSbOld)[4][4], X);
  for (SoilGrid k : {SoilGrid::kDirectflow, SoilGrid::kInterflow, SoilGrid::kPeakflow}) {
    EXPECT_EQ(g(k)[1][1], 0.0);
    EXPECT_EQ(g(k)[4][4], X);
  }
  for (int k = 0; k < kSoilGrids; ++k) EXPECT_EQ(g(SoilGrid(k))[3][4], X) << k;

  model_->DeleteModule();
  for (int k = 0; k < kSoilGrids; ++k) EXPECT_FALSE(fx_.grids[first + k].in_use) << k;
}

TEST_F(SoilModelTest, NoTenFreeEntriesInARowIsFatal12) {
  PutRequiredGrids();
  // Every fifth entry stays free.
  for (int i = fx_.grids.FirstFreeIndex(); i <= kLastGridIndex; ++i)
    if (i % 5 != 0) {
      fx_.grids[i].in_use = true;
      fx_.grids[i].identifier = "taken" + std::to_string(i);
    }
  EXPECT_EQ(Build({}), kCodeGridTableFull);
  EXPECT_TRUE(Has(Screen(), "no free grid left in memory at position 1000\n")) << Screen();
}

TEST_F(SoilModelTest, StatisticsTablesByMethod) {
  for (int method : {1, 2}) {
    SCOPED_TRACE(method);
    Reset();
    PutRequiredGrids();
    SectionOptions o;
    o.method = method;
    o.statcode = "2001";
    ASSERT_EQ(Build(o), -1) << Screen();
    EXPECT_EQ(model_->method(), method);
    for (int k = 0; k < kSoilStatistics; ++k) {
      const bool made = k != int(SoilStatistic::kQBB) || method == 2;
      EXPECT_EQ(model_->statistic(SoilStatistic(k)) != nullptr, made) << k;
    }
    const std::string qg = ReadFile(fx_.dir.file("qg.stat"));
    EXPECT_TRUE(Has(qg, "gebildeter Gesamtabfluss in mm je Zone (Summe aus QBB, QB, QI und QD)"))
        << qg;
  }
  EXPECT_TRUE(Has(ReadFile(fx_.dir.file("qbb.stat")),
                  "gebildeter verzoegerter Basisabfluss in mm je Zone (QBB)"));
}

// ---------------------------------------------------------------------------
// TOPMODEL quantities by hand: lambda 6, 8, 5.4; mean nFK 115, 135, 118.

TEST_F(SoilModelTest, TopmodelQuantitiesAndConversionsByHand) {
  PutRequiredGrids();
  ASSERT_EQ(Build({}), -1) << Screen();
  const std::vector<double> lambda = {0, 6.0, 8.0, 5.4};
  const std::vector<double> m = {0, 20.0, 30.0, 50.0};
  const std::vector<double> t_korr = {0, 1e-8, 2e-8, 4e-8};
  const std::vector<double> sd_mean = {0, 0.1 * 115, 0.2 * 135, 0.3 * 118};
  // (1 - f_QI) * SUZini with k_ELS_QI 10 h, 0 h (one hour) and 20 h.
  const std::vector<double> qi = {0, (1 - std::exp(-0.1)) * 1, (1 - std::exp(-1.0)) * 2,
                                  (1 - std::exp(-0.05)) * 3};
  const Matrix2* table = model_->GetQg();
  ASSERT_NE(table, nullptr);
  const double* qg = (*table)[0];
  for (int j = 1; j <= 3; ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(model_->lambda()[j], lambda[j], 1e-12);
    const double q0 = 6e7 * 60 * t_korr[j] * std::exp(-lambda[j]);
    EXPECT_NEAR(model_->q0()[j], q0, 1e-12 * q0);
    EXPECT_NEAR(model_->sd_mean()[j], sd_mean[j], 1e-12);
    const double qb = q0 * std::exp(-sd_mean[j] / m[j]);
    EXPECT_NEAR(model_->qb()[j], qb, 1e-12 * qb);
    EXPECT_NEAR(qg[j], qi[j] + qb, 1e-12);
  }
  EXPECT_EQ(qg[0], 0.0);
  EXPECT_EQ(qg[4], 0.0);

  // K in mm per hour: row * 3.6; no-data outside the zones.
  EXPECT_NEAR((*conductivity_)[1][1], 3.6, 1e-12);
  EXPECT_NEAR((*conductivity_)[4][2], 14.4, 1e-12);
  EXPECT_EQ((*conductivity_)[4][4], X);
  // Scaled index (index - lambda) * m and the deficit SDmean - scaled index.
  const Matrix2& sd = model_->grid(SoilGrid::kSaturationDeficit);
  EXPECT_NEAR((*index_)[1][1], (5 - 6.0) * 20, 1e-12);
  EXPECT_NEAR((*index_)[2][4], (9 - 8.0) * 30, 1e-12);
  EXPECT_NEAR((*index_)[4][2], (7 - 5.4) * 50, 1e-12);
  EXPECT_NEAR(sd[1][1], 11.5 + 20, 1e-12);
  EXPECT_NEAR(sd[2][4], 27 - 30, 1e-12);
  EXPECT_NEAR(sd[4][2], 35.4 - 80, 1e-12);
  EXPECT_EQ(sd[4][4], X);
}

// With cell weights lambda and the initial mean deficit are weighted means,
// and the weighted mean of the cells' deficits is the subbasin's mean.
TEST_F(SoilModelTest, CellWeightsWeightTheMeans) {
  std::vector<double> w(kZones.size());
  for (std::size_t k = 0; k < w.size(); ++k) w[k] = 0.5 + 0.1 * double(k);
  Put("RelCellArea", w, 3);
  PutRequiredGrids();
  ASSERT_EQ(Build({}), -1) << Screen();
  std::vector<double> sw(4, 0.0), sx(4, 0.0), sd(4, 0.0);
  const Matrix2& deficit = model_->grid(SoilGrid::kSaturationDeficit);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      const std::size_t i = std::size_t((r - 1) * kCols + c - 1);
      if (kZones[i] == X) continue;
      const std::size_t j = std::size_t(kZones[i]);
      sw[j] += w[i];
      sx[j] += w[i] * kIndex[i];
      sd[j] += w[i] * deficit[r][c];
    }
  for (int j = 1; j <= 3; ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(model_->lambda()[j], sx[j] / sw[j], 1e-12);
    EXPECT_NEAR(sd[j] / sw[j], model_->sd_mean()[j], 1e-9);
  }
  // Subbasin 1: SDini 0.1 of nFK 110, 120, 110, 120 with the weights of
  // cells 0, 1, 4, 5.
  const double mean1 = 0.1 * (0.5 * 110 + 0.6 * 120 + 0.9 * 110 + 1.0 * 120) / 3.0;
  EXPECT_NEAR(model_->sd_mean()[1], mean1, 1e-12);
}

// ---------------------------------------------------------------------------
// Flow travel time zones (hourly steps: 3600 s a zone)

TEST_F(SoilModelTest, TravelTimesBecomeZonesWithSharesAndRunningSums) {
  PutRequiredGrids();
  const std::vector<double> times = {
      0,    3600, 100,  7200,   //
      3601, X,    7201, 10800,  //
      60,   60,   -5,   X,      //
      60,   120,  X,    X,
  };
  Matrix2& grid = Put("flow_times", times);
  ASSERT_EQ(Build({}), -1) << Screen();
  EXPECT_EQ(Log(),
            "Fliesszeitverteilung:\n"
            "TG\t   1\t(  2\tZonen):\t0.750\t0.250\n"
            "TG\t   2\t(  3\tZonen):\t0.250\t0.250\t0.500\n"
            "TG\t   3\t(  1\tZonen):\t1.000\n");
  EXPECT_TRUE(Has(Screen(), "looking for longest flow travel time"));
  EXPECT_FALSE(Has(Screen(), "There was no flow travel time grid"));
  const std::vector<double> zones = {
      1, 1, 1, 2,  //
      2, 1, 3, 3,  //
      1, 1, 1, X,  //
      1, 1, X, X,
  };
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      EXPECT_EQ(grid[r][c], zones[std::size_t((r - 1) * kCols + c - 1)]) << r << " " << c;

  const TravelTimeZones& z2 = model_->travel_times()[2];
  ASSERT_EQ(z2.maxzeit, 3);
  ASSERT_EQ(z2.records.size(), 4u);
  // Record k holds the cells of zones k..3; rel the share of zone k alone.
  const double n[] = {0, 4, 3, 2};
  const double rel[] = {0, 0.25, 0.25, 0.5};
  for (int k = 0; k <= 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(z2.records[k].n, n[k]);
    EXPECT_EQ(z2.records[k].rel_cell_sum, n[k]);
    EXPECT_EQ(z2.records[k].rel, rel[k]);
    EXPECT_EQ(z2.records[k].zonenwert, k);
    EXPECT_EQ(z2.records[k].sx, 0.0);
  }
  EXPECT_EQ(model_->travel_times()[3].maxzeit, 1);
  EXPECT_EQ(model_->travel_times()[3].records[1].n, 5.0);
}

TEST_F(SoilModelTest, WithoutTravelTimesEverySubbasinHasOneZone) {
  PutRequiredGrids();
  ASSERT_EQ(Build({}), -1) << Screen();
  EXPECT_EQ(Log(), "Fliesszeitverteilung wird nicht berechnet (kein FZT-Grid eingelesen)\n");
  EXPECT_TRUE(Has(Screen(),
                  "\n------------------------------------------------------------------"
                  "------\n\nWarning! There was no flow travel time grid for surface runoff "
                  "read in\nAll surface runoof will be routed immediately"));
  for (int j = 1; j <= 3; ++j) {
    const TravelTimeZones& z = model_->travel_times()[j];
    EXPECT_EQ(z.maxzeit, 1);
    ASSERT_EQ(z.records.size(), 2u);
    EXPECT_EQ(z.records[1].rel, 1.0);
    EXPECT_EQ(z.records[1].n, 0.0);
  }
}

TEST_F(SoilModelTest, TravelTimeFaults) {
  struct Case {
    const char* what;
    double subbasin3;  // travel time of every cell of subbasin 3
    int code;
    std::string entry;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"no positive time", 0.0, kCodeFlowTimesNoData,
       "all cells in flow time grid flow_times.asc, sub basin 3 are NODATA!\n",
       "TG\t   3\t(  1\tZonen):"},
      {"negative times", -60.0, kCodeFlowTimesNoData, "sub basin 3 are NODATA!", ""},
      {"empty first zone", 7000.0, kCodeFlowTimesFirstZoneEmpty,
       "Error in flow-travel-time grid: the first time zone of subbasin 3 has no cells!\n",
       "TG\t   3\t(  2\tZonen):\t0.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    fs::remove(fx_.dir.file("modell.log"));
    PutRequiredGrids();
    std::vector<double> times = OnZones(60.0);
    for (std::size_t k = 0; k < times.size(); ++k)
      if (kZones[k] == 3) times[k] = c.subbasin3;
    Put("flow_times", times);
    EXPECT_EQ(Build({}), c.code);
    EXPECT_TRUE(Has(Screen(), c.entry)) << Screen();
    EXPECT_TRUE(Has(Log(), "TG\t   2\t(  1\tZonen):\t1.000\n" + c.log)) << Log();
  }
}

TEST_F(SoilModelTest, UnwritableLogIsFatal5) {
  PutRequiredGrids();
  fs::create_directory(fx_.dir.file("modell.log"));
  EXPECT_EQ(Build({}), kCodeLogFileOpen);
  EXPECT_TRUE(Has(Screen(), "logdatei laesst sich nicht oeffnen\n")) << Screen();
}

// ---------------------------------------------------------------------------
// Glaciers, lakes, the input grid and slope stability

TEST_F(SoilModelTest, GlacierFlagsMarkSubbasinsWithIceCells) {
  PutRequiredGrids();
  std::vector<double> ice(kZones.size(), X);
  ice[3] = 0;  // a cell of subbasin 2
  Put("ice_firn", ice);
  ASSERT_EQ(Build({}), -1) << Screen();
  EXPECT_EQ(model_->glacier_flags(), (std::vector<int>{0, 0, 1, 0}));
}

TEST_F(SoilModelTest, LakeSettings) {
  struct Case {
    const char* what;
    std::string lake;
    int code;
    double dem_lake;     // elevation of lake cell (1, 1) afterwards
    double pond_lake;    // its max_ponding_storage afterwards
    double dem_no_lake;  // cell (1, 2), no lake
    std::string entry;
  };
  const std::vector<Case> cases = {
      {"method 1", "[lake_model]\n1\n1\n", -1, 1000.0, 2500.0, 1000.0, ""},
      {"method 2 lowers the lake cells", "[lake_model]\n1\n2\n", -1, 997.5, 2500.0, 1000.0, ""},
      {"lakes off", "[lake_model]\n0\n", -1, 1000.0, 2.5, 1000.0, ""},
      {"method 3", "[lake_model]\n1\n3\n", kCodeLakeInitMethod, 0, 0, 0,
       "\n\n=======================================\n!!!! ERROR !!!! \n\n Error in "
       "initialization method for [lake_model].\nAllowed values are 1 (no change of grids) or "
       "2 (adjust DEM, SLOPE, DRAIN).\nIn either case, theta_soil will be set to saturation,\n"
       "if the cell is marked as lake and POND is > 0. Also, the groudwater level\nwill be set "
       "to 0.\n\n=======================================\n\n"},
      {"no section", "", kCodeControlFile, 0, 0, 0, "[lake_model]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    PutRequiredGrids();
    std::vector<double> lakes(kZones.size(), X);
    lakes[0] = 1;
    Put("lake_codes", lakes);
    Put("ponding_storage_top", OnZones(0.0));
    Matrix2& pond = Put("max_ponding_storage", OnZones(2.5));
    SectionOptions o;
    o.lake = c.lake;
    ASSERT_EQ(Build(o), c.code) << Screen();
    if (c.code != -1) {
      EXPECT_TRUE(Has(Screen(), c.entry)) << Screen();
      continue;
    }
    const Matrix2& dem = *fx_.grids.elevation_entry().data;
    EXPECT_DOUBLE_EQ(dem[1][1], c.dem_lake);
    EXPECT_DOUBLE_EQ(dem[1][2], c.dem_no_lake);
    EXPECT_DOUBLE_EQ(pond[1][1], c.pond_lake);
  }
}

TEST_F(SoilModelTest, WithoutLakeGridNoLakeSettingIsRead) {
  PutRequiredGrids();
  ASSERT_EQ(Build({}), -1) << Screen();
  EXPECT_TRUE(Has(Screen(),
                  "--> no LAKE-grid was found in soil_model\nLake modelling is switched "
                  "off for soil_model\n"))
      << Screen();
  EXPECT_EQ(model_->lake_flow_control(), 0);
  // The control file is gone: a lake grid now needs it (code 28).
  Put("lake_codes", OnZones(1.0));
  fs::remove(fx_.settings.control_file);
  EXPECT_EQ(FatalCode([&] { model_->InitLakeModel("[lake_model]"); }), kCodeControlOpen);
}

TEST_F(SoilModelTest, InputGridByTheInterceptionOrder) {
  struct Case {
    std::vector<std::string> grids;
    int flag;
    std::string chosen;  // empty: none exists (code 33)
  };
  const std::vector<Case> cases = {
      {{"precipitation", "throughfall0", "snowcover_outflow"}, 1, "snowcover_outflow"},
      {{"precipitation", "throughfall0", "snowcover_outflow"}, 0, "throughfall0"},
      {{"precipitation", "snowcover_outflow"}, 0, "snowcover_outflow"},
      {{"precipitation"}, 1, "precipitation"},
      {{}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen + " " + std::to_string(c.flag));
    Reset();
    PutRequiredGrids();
    for (const std::string& id : c.grids) Put(id, OnZones(1.0));
    ASSERT_EQ(Build({}), -1) << Screen();
    if (c.chosen.empty()) {
      EXPECT_EQ(FatalCode([&] { model_->SelectInputGrid(c.flag); }), kCodeGridMissing);
      continue;
    }
    model_->SelectInputGrid(c.flag);
    EXPECT_EQ(model_->input_grid(), fx_.grids.Search(c.chosen));
    // Chosen once: a second call keeps it.
    model_->SelectInputGrid(1 - c.flag);
    EXPECT_EQ(model_->input_grid(), fx_.grids.Search(c.chosen));
  }
}

TEST_F(SoilModelTest, SlopeStabilityNeedsAllSevenGrids) {
  PutRequiredGrids();
  const std::vector<std::string> ids = {"root_cohesion",    "soil_cohesion",
                                        "wet_soil_density", "internal_friction_angle",
                                        "soil_depth",       "slope_angle"};
  for (const std::string& id : ids) Put(id, OnZones(1.0));
  ASSERT_EQ(Build({}), -1) << Screen();
  EXPECT_FALSE(model_->slope_stability());
  model_.reset();
  Put("soil_stability_index", OnZones(0.0));
  ASSERT_EQ(Build({}), -1) << Screen();
  EXPECT_TRUE(model_->slope_stability());
}

// ---------------------------------------------------------------------------
// The time step

// Soil entry 1: drainable fraction 0.1, so D_cap = 0.5 m * 1000 * 0.1 *
// Rrueck = 25 mm: subbasin 1 (SD about 12 mm) starts with the saturated zone
// in the root zone, subbasin 3 (about 36 mm) below it.
void WithSoilTable(ModelSettings& settings) {
  auto table = std::make_shared<std::vector<SoilEntry>>(2);
  (*table)[1].fillableShare = 0.1;
  (*table)[1].suction = 0.2;
  settings.soil_table = table;
}

// The water of subbasin j that the model holds [mm over the subbasin]: the
// cell storages minus the mean deficit, the direct runoff on its way in the
// travel time zones 2.., and the linear reservoirs of QD and (method 2) QBB.
double Stored(const bodenmodellklasse& m, const Matrix2& sb, const Matrix2& nfk, int j) {
  double cells = 0.0, weight = 0.0;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      if (kZones[std::size_t((r - 1) * kCols + c - 1)] != j) continue;
      const auto g = [&](SoilGrid k) { return m.grid(k)[r][c]; };
      cells += sb[r][c] * nfk[r][c] + g(SoilGrid::kSuz) + g(SoilGrid::kSif) +
               g(SoilGrid::kNfkia) * (g(SoilGrid::kSbia) - 1.0);
      weight += 1.0;
    }
  double stored = cells / weight - m.sd_mean()[std::size_t(j)];
  const TravelTimeZones& z = m.travel_times()[std::size_t(j)];
  for (int k = 2; k <= z.maxzeit; ++k) stored += z.records[std::size_t(k)].sx / weight;
  const SubbasinParameters& p = m.parameters()[std::size_t(j)];
  const double dt = m.reservoir_interval();
  const auto reservoir = [dt](double out, double k) {
    const double e = std::exp(-dt / k);
    return out * e / (1.0 - e);
  };
  stored += reservoir(m.qd_out()[std::size_t(j)], p.k_qd);
  if (m.method() == 2) stored += reservoir(m.qbb()[std::size_t(j)], p.k_qbb);
  return stored;
}

// Rain in bursts above and below Pgrenz and dry spells, over 200 steps, with
// three travel time zones: per subbasin, input - sum of Qg equals the change
// of the water held. With the infiltration model (interval 30 minutes for the
// reservoirs) the excess of heavier rain joins the direct runoff.
TEST_F(SoilModelTest, WaterBalanceClosesPerSubbasin) {
  for (int variant : {1, 2, 3}) {
    const int method = variant == 1 ? 1 : 2;
    const bool infiltration = variant == 3;
    SCOPED_TRACE(variant);
    Reset();
    WithSoilTable(fx_.settings);
    PutRequiredGrids();
    PutFlowTimes();
    Matrix2& rain = Put("precipitation", OnZones(0.0));
    SectionOptions o;
    o.method = method;
    ASSERT_EQ(BuildWithOrWithoutInfiltration(o, infiltration), -1) << Screen();
    if (infiltration) {
      EXPECT_EQ(model_->reservoir_interval(), 30.0);
    }
    model_->SelectInputGrid(0);
    std::vector<double> before(4), input(4, 0.0), out(4, 0.0);
    double excess = 0.0;
    for (int j = 1; j <= 3; ++j) before[std::size_t(j)] = Stored(*model_, *sb_, *nfk_, j);
    for (int t = 0; t < 200; ++t) {
      std::vector<double> in(4, 0.0), cells(4, 0.0);
      for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
          const double zone = kZones[std::size_t((r - 1) * kCols + c - 1)];
          if (zone == X) continue;
          const double p = ((t / 20) % 2 == 0 ? double((t * 7 + r * 3 + c) % 13) : 0.0) *
                           (infiltration ? 4.0 : 1.0);
          rain[r][c] = p;
          in[std::size_t(zone)] += p;
          cells[std::size_t(zone)] += 1.0;
        }
      ASSERT_EQ(FatalCode([&] {
                  model_->step(ModelDate{1 + t % 24, 1, 5, 2020});
                }),
                -1)
          << Screen();
      if (infiltration) {
        const Matrix2& infex =
            static_cast<const infiltrationsmodellklasse&>(*model_).infiltration_excess();
        for (int r = 1; r <= kRows; ++r)
          for (int c = 1; c <= kCols; ++c)
            if (kZones[std::size_t((r - 1) * kCols + c - 1)] != X) excess += infex[r][c];
      }
      for (int j = 1; j <= 3; ++j) {
        input[std::size_t(j)] += in[std::size_t(j)] / cells[std::size_t(j)];
        out[std::size_t(j)] += model_->qg()[std::size_t(j)];
      }
    }
    if (infiltration) {
      EXPECT_GT(excess, 10.0);
    }
    for (int j = 1; j <= 3; ++j) {
      SCOPED_TRACE(j);
      const double change = Stored(*model_, *sb_, *nfk_, j) - before[std::size_t(j)];
      EXPECT_GT(out[std::size_t(j)], 1.0);
      EXPECT_NEAR(input[std::size_t(j)] - out[std::size_t(j)], change,
                  1e-9 * (input[std::size_t(j)] + std::fabs(change)));
    }
  }
}

// Dynamic glaciers: the snow model writes each step's glacier runoff into
// the runoff table before the soil step. The soil takes 1 - f of a cell's
// water input (the glacier part's water runs off through the glacier) and
// adds its own runoff to the glacier runoff; subbasin 2 has no glacier.
// With and without the infiltration model (which shares the input first):
// per subbasin, the soil's share of the input less the soil's runoff equals
// the change of its storages.
TEST_F(SoilModelTest, GlacierPartsHandTheirWaterToTheGlacierRunoff) {
  const std::vector<double> fraction = {0, 0.5,  0, 0,  //
                                        1, 0,    0, 0,  //
                                        0, 0.25, 0, X,  //
                                        0, 0,    X, X};
  for (const bool infiltration : {false, true}) {
    SCOPED_TRACE(infiltration);
    Reset();
    WithSoilTable(fx_.settings);
    PutRequiredGrids();
    PutFlowTimes();
    Put("GlacierizedCells", fraction);
    Matrix2& rain = Put("precipitation", OnZones(0.0));
    ASSERT_EQ(BuildWithOrWithoutInfiltration(SectionOptions{}, infiltration), -1) << Screen();
    model_->SelectInputGrid(0);
    model_->TakeGlacierRunoff();
    Matrix2& qg = *model_->GetQg();
    std::vector<double> before(4), input(4, 0.0), soil_out(4, 0.0);
    for (int j = 1; j <= 3; ++j) before[std::size_t(j)] = Stored(*model_, *sb_, *nfk_, j);
    for (int t = 0; t < 120; ++t) {
      std::vector<double> in(4, 0.0), cells(4, 0.0);
      for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
          const std::size_t k = std::size_t((r - 1) * kCols + c - 1);
          if (kZones[k] == X) continue;
          const double p = (t / 15) % 2 == 0 ? double((t * 5 + r * 3 + c) % 11) : 0.0;
          rain[r][c] = p;
          in[std::size_t(kZones[k])] += (1.0 - fraction[k]) * p;
          cells[std::size_t(kZones[k])] += 1.0;
        }
      // The glacier runoff of this step, as the snow model writes it.
      const double glacier[4] = {0.0, 1.0 + t % 3, -1.0, 0.5 * (t % 2)};
      qg[0][1] = glacier[1];
      qg[0][2] = glacier[2];
      qg[0][3] = glacier[3];
      ASSERT_EQ(FatalCode([&] {
                  model_->step(ModelDate{1 + t % 24, 1, 5, 2020});
                }),
                -1)
          << Screen();
      for (int j = 1; j <= 3; ++j) {
        const std::size_t i = std::size_t(j);
        input[i] += in[i] / cells[i];
        soil_out[i] += model_->qg()[i] - (j == 2 ? 0.0 : glacier[i]);
      }
    }
    for (int j = 1; j <= 3; ++j) {
      SCOPED_TRACE(j);
      const std::size_t i = std::size_t(j);
      const double change = Stored(*model_, *sb_, *nfk_, j) - before[i];
      EXPECT_GT(soil_out[i], 1.0);
      EXPECT_NEAR(input[i] - soil_out[i], change, 1e-9 * (input[i] + std::fabs(change)));
    }
  }
}

// ---------------------------------------------------------------------------
// The state section of the storage-content file

// Travel times: subbasin 1 in zones 1 and 2, subbasin 2 in zones 1 and 3
// (zone 2 empty), subbasin 3 in zone 1 (hourly steps).
const std::vector<double> kStateTimes = {
    60,   60, 60, 8000,  //
    4000, 60, 60, 60,    //
    60,   60, 60, X,     //
    60,   60, X,  X,
};

// The section as written right after the set-up with kTable in hourly steps:
// the parameters as the model keeps them, the records with their running
// sums, QDout 0, the mean deficits SDini times the mean nFK (115, 135, 118)
// and the delayed base flow QBBini.
const std::string kSetUpSection =
    "[soil_model]\n"
    "3 (number of subasins)\n"
    "1\t2\t3\t(code)\n"
    "20\t30\t50\t(m:\trecession constant)\n"
    "1e-08\t2e-08\t4e-08\t(Tkorr:\ttransmissivity scaling for saturated zone)\n"
    "1\t1\t1\t(Kkorr:\ttransmissivity scaling for unsaturated zone)\n"
    "120\t60\t180\t(k_ELS_QD:\trecession constant surface flow)\n"
    "5\t5\t5\t(SD_QI_lim:\tmaximum interflow storage capacity)\n"
    "0.904837\t0.367879\t0.951229\t(k_ELS_QI:\trecession constant interflow)\n"
    "1\t2\t3\t(anffuell:\tinitial interflow storage content)\n"
    "0.1\t0.2\t0.3\t(anfdefi:\tinitial saturation deficit)\n"
    "6\t8\t10\t(Pgrenz:\tthreshold precipitation intensity for starting macropore flow)\n"
    "0.5\t0.5\t0.5\t(rueck:\treinfiltrating fraction of infiltration excess)\n"
    "0.2\t0.2\t0.2\t(SR_Anteil:\tsurface runoff fraction of snowmelt)\n"
    "1 2 (zone 1 and maxzeit)\n"
    "4 0 1 0.75 4 (zoneFZT.n/.sx/.zonenwert/.rel/.RelCellSum)\n"
    "1 0 2 0.25 1 (zoneFZT.n/.sx/.zonenwert/.rel/.RelCellSum)\n"
    "0 (QD[1])\n"
    "2 3 (zone 2 and maxzeit)\n"
    "4 0 1 0.75 4 (zoneFZT.n/.sx/.zonenwert/.rel/.RelCellSum)\n"
    "1 0 2 0 1 (zoneFZT.n/.sx/.zonenwert/.rel/.RelCellSum)\n"
    "1 0 3 0.25 1 (zoneFZT.n/.sx/.zonenwert/.rel/.RelCellSum)\n"
    "0 (QD[2])\n"
    "3 1 (zone 3 and maxzeit)\n"
    "5 0 1 1 5 (zoneFZT.n/.sx/.zonenwert/.rel/.RelCellSum)\n"
    "0 (QD[3])\n"
    "11.5 27 35.4 (SDmean:\tmean saturation deficit)\n"
    "0.1 0.2 0.3 (QBB:\tdelayed base flow)\n"
    "\n";

class SoilStateTest : public SoilModelTest {
 protected:
  SoilStateTest() {
    fx_.settings.input_directory = fx_.settings.output_directory;
    WithSoilTable(fx_.settings);
  }
  std::string StateFile() const { return fx_.dir.file("state.ftz"); }
  // The model on kStateTimes with the precipitation grid as its input.
  int BuildWithTimes(const SectionOptions& o) {
    PutRequiredGrids();
    Put("flow_times", kStateTimes);
    rain_ = &Put("precipitation", OnZones(0.0));
    const int code = Build(o);
    if (code == -1) model_->SelectInputGrid(0);
    return code;
  }
  // Steps with rain in every cell for the first `wet` of them.
  void Steps(int count, int wet) {
    for (int t = 0; t < count; ++t) {
      for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
          if ((*rain_)[r][c] != X) (*rain_)[r][c] = t < wet ? double((t + r * c) % 7) * 3.0 : 0.0;
      ASSERT_EQ(FatalCode([&] {
                  model_->step(ModelDate{1 + t % 24, 1, 5, 2020});
                }),
                -1)
          << Screen();
    }
  }
  Matrix2* rain_ = nullptr;
};

TEST_F(SoilStateTest, TheSectionHoldsItsExactLines) {
  ASSERT_EQ(BuildWithTimes({}), -1) << Screen();
  // Alone in the file (no routing section before it): an older file is
  // emptied.
  test::WriteFile(StateFile(), "[routing_model]\nold\n\n");
  model_->SetStorageSectionFirst(true);
  model_->WriteStorageContent();
  EXPECT_EQ(ReadFile(StateFile()), kSetUpSection);
  // After a routing section: appended.
  test::WriteFile(StateFile(), "[routing_model]\nnew\n\n");
  model_->SetStorageSectionFirst(false);
  model_->WriteStorageContent();
  EXPECT_EQ(ReadFile(StateFile()), "[routing_model]\nnew\n\n" + kSetUpSection);
}

// The state is whole or the run ends with the write error naming the file.
TEST_F(SoilStateTest, AFileThatCannotBeWrittenIsAWriteError) {
  ASSERT_EQ(BuildWithTimes({}), -1) << Screen();
  fs::create_directory(StateFile());
  EXPECT_EQ(test::FatalCode([&] { model_->WriteStorageContent(); }), kCodeWriteError);
  EXPECT_TRUE(Has(Screen(), "\"" + StateFile() + "\"")) << Screen();
  EXPECT_TRUE(fs::is_directory(StateFile()));
}

// The state of a run after rain is read back by a later run
// (only the section, read control 2): the records and QDout of every
// subbasin, to the printed precision, and the later run's steps go on as
// the first run's would have.
TEST_F(SoilStateTest, WrittenStateIsReadBackWithoutMismatch) {
  ASSERT_EQ(BuildWithTimes({}), -1) << Screen();
  Steps(12, 12);
  const std::vector<TravelTimeZones> records = model_->travel_times();
  const std::vector<double> qd_out = model_->qd_out();
  EXPECT_GT(qd_out[1], 0.01);
  // Direct runoff on its way in the later zones.
  double waiting = 0.0;
  for (int j = 1; j <= 3; ++j)
    for (int k = 2; k <= records[j].maxzeit; ++k) waiting += records[j].records[k].sx;
  EXPECT_GT(waiting, 0.0);
  model_->SetStorageSectionFirst(true);
  model_->WriteStorageContent();

  Reset();
  SectionOptions o;
  o.readgrid = 2;
  ASSERT_EQ(BuildWithTimes(o), -1) << Screen();
  for (int j = 1; j <= 3; ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(model_->qd_out()[j], qd_out[j], 5e-7);
    const TravelTimeZones& z = model_->travel_times()[j];
    ASSERT_EQ(z.maxzeit, records[j].maxzeit);
    for (int k = 1; k <= z.maxzeit; ++k) {
      const TravelTimeRecord& a = z.records[k];
      const TravelTimeRecord& b = records[j].records[k];
      EXPECT_NEAR(a.n, b.n, 5e-7);
      EXPECT_NEAR(a.sx, b.sx, 5e-7);
      EXPECT_NEAR(a.zonenwert, b.zonenwert, 5e-7);
      EXPECT_NEAR(a.rel, b.rel, 5e-7);
      EXPECT_NEAR(a.rel_cell_sum, b.rel_cell_sum, 5e-7);
    }
  }
}

// The mean deficit and the delayed base flow (method 2) of every subbasin
// after rain are read back as they were written, and the later run's cells
// start from that mean deficit: with a mean taken again from the deficit
// grid, a run continued from the state would differ in the last digits.
TEST_F(SoilStateTest, TheMeanDeficitAndTheDelayedBaseFlowAreReadBackExactly) {
  SectionOptions o;
  o.method = 2;
  ASSERT_EQ(BuildWithTimes(o), -1) << Screen();
  Steps(12, 6);
  const std::vector<double> sd_mean = model_->sd_mean();
  const std::vector<double> qbb = model_->qbb();
  model_->SetStorageSectionFirst(true);
  model_->WriteStorageContent();

  Reset();
  o.readgrid = 2;
  ASSERT_EQ(BuildWithTimes(o), -1) << Screen();
  EXPECT_FALSE(Has(Screen(), "holds no mean saturation deficit")) << Screen();
  const Matrix2& sd = model_->grid(SoilGrid::kSaturationDeficit);
  for (int j = 1; j <= 3; ++j) {
    SCOPED_TRACE(j);
    EXPECT_GT(qbb[j], 0.0);
    EXPECT_NE(sd_mean[j], std::vector<double>({0, 11.5, 27, 35.4})[j]);
    EXPECT_EQ(model_->sd_mean()[j], sd_mean[j]);
    EXPECT_EQ(model_->qbb()[j], qbb[j]);
  }
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      const std::size_t i = std::size_t((r - 1) * kCols + c - 1);
      if (kZones[i] != X) {
        EXPECT_EQ(sd[r][c], sd_mean[std::size_t(kZones[i])] - (*index_)[r][c]);
      }
    }
}

TEST_F(SoilStateTest, FaultsOfTheStateSection) {
  struct Case {
    const char* what;
    std::string from, to;  // the change to kSetUpSection; "" leaves it out
    int code;
    std::string entry;
  };
  const std::string mismatch = "error in storage file content reading ";
  const std::string impossible = "error in storage file content: ";
  const std::vector<Case> cases = {
      {"no file", "", "", kCodeStorageFileOpen,
       "error opening storage content file " + fx_.dir.file("state.ftz")},
      {"no section", "[soil_model]\n", "[routing_model]\n", kCodeStorageContent,
       "error locking for the section soil_model in state.ftz"},
      {"the section line ends the file", kSetUpSection, "[soil_model]", kCodeStorageContent,
       "error locking for the section soil_model in state.ftz"},
      {"another subbasin count", "3 (number", "4 (number", kCodeStorageContent,
       mismatch + "number of subbasins:\nvalue in actual control is:   3\nbut value in storage "
                  "file is: 4\nTorva throws..."},
      {"another code", "1\t2\t3\t(code)", "1\t5\t3\t(code)", kCodeStorageContent,
       mismatch + "subbasin code:\nvalue in actual control is:   2\nbut value in storage file "
                  "is: 5\n"},
      {"another m", "20\t30\t50", "20\t31\t50", kCodeStorageContent, mismatch + "m:\n"},
      {"a stored 0 against 1", "1\t1\t1\t(Kkorr", "1\t0\t1\t(Kkorr", kCodeStorageContent,
       mismatch + "Kkorr:\nvalue in actual control is:   1\nbut value in storage file is: 0\n"},
      {"rounding within 1e-5", "20\t30\t50", "20.0001\t30\t50", -1, ""},
      {"an unreadable value", "0.5\t0.5\t0.5\t(rueck", "0.5\t-\t0.5\t(rueck", kCodeStorageContent,
       mismatch + "rueck: no number where "},
      {"another maxzeit", "2 3 (zone 2", "2 2 (zone 2", kCodeStorageContent,
       mismatch + "maxzeit of actual subbasin:\nvalue in actual control is:   3\nbut value in "
                  "storage file is: 2\n"},
      {"another zone", "3 1 (zone 3", "2 1 (zone 3", kCodeStorageContent,
       mismatch + "actual zone:\nvalue in actual control is:   3\n"},
      {"a record of four fields", "1 0 3 0.25 1 (", "1 0 3 0.25 x (", kCodeStorageContent,
       mismatch + "number of fields for zonal statistics QD:\nvalue in actual control is:   "
                  "5\nbut value in storage file is: 4\n"},
      {"no QD", "0 (QD[3])", "(QD[3])", kCodeStorageContent, mismatch + "QD[3]: no number where "},
      // Counts, runoff sums and shares: finite and 0 or more (0 is one).
      {"a record value of 0", "1 0 3 0.25 1 (", "1 0 3 0 1 (", -1, ""},
      {"a NaN record value", "1 0 3 0.25 1 (", "1 0 3 nan 1 (", kCodeStorageContent,
       impossible + "travel-time record 3 of subbasin 2, value 4 is nan in " + StateFile()},
      {"a negative record value", "1 0 3 0.25 1 (", "1 -1e-300 3 0.25 1 (", kCodeStorageContent,
       impossible + "travel-time record 3 of subbasin 2, value 2 is -1e-300 in "},
      {"an infinite record value", "5 0 1 1 5 (", "inf 0 1 1 5 (", kCodeStorageContent,
       impossible + "travel-time record 1 of subbasin 3, value 1 is inf in "},
      {"a NaN QD", "0 (QD[3])", "nan (QD[3])", kCodeStorageContent,
       impossible + "QD[3] of subbasin 3 is nan in "},
      {"a negative QD", "0 (QD[1])", "-0.5 (QD[1])", kCodeStorageContent,
       impossible + "QD[1] of subbasin 1 is -0.5 in " + StateFile() +
           " (section [soil_model]); expected a finite number, 0 or more"},
      // The mean deficit and the delayed base flow: finite; a negative mean
      // deficit is a saturated subbasin.
      {"a negative mean deficit", "11.5 27", "-11.5 27", -1, ""},
      {"a NaN mean deficit", "11.5 27 35.4", "11.5 nan 35.4", kCodeStorageContent,
       impossible + "SDmean[2] of subbasin 2 is nan in " + StateFile() +
           " (section [soil_model]); expected a finite number"},
      {"an infinite delayed base flow", "0.1 0.2 0.3 (QBB", "0.1 0.2 inf (QBB", kCodeStorageContent,
       impossible + "QBB[3] of subbasin 3 is inf in "},
      {"a mean deficit too few", "11.5 27 35.4 (SDmean", "11.5 27 (SDmean", kCodeStorageContent,
       mismatch + "SDmean[3]: no number where "},
      {"no delayed base flow", "0.1 0.2 0.3 (QBB:\tdelayed base flow)\n", "", kCodeStorageContent,
       mismatch + "QBB[1]: no number where "},
      // A section of an earlier version, without both lines: the mean deficit
      // from the grid, QBB from QBBini, and a WARNING.
      {"an earlier version's section",
       "11.5 27 35.4 (SDmean:\tmean saturation deficit)\n0.1 0.2 0.3 (QBB:\tdelayed base flow)\n",
       "", -1,
       StateFile() + " holds no mean saturation deficit and delayed base flow of the subbasins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    fs::remove(StateFile());
    if (!c.from.empty()) {
      std::string text = kSetUpSection;
      ASSERT_NE(text.find(c.from), std::string::npos);
      text.replace(text.find(c.from), c.from.size(), c.to);
      test::WriteFile(StateFile(), "[routing_model]\nchannel 1\n" + text);
    }
    SectionOptions o;
    o.readgrid = 3;
    EXPECT_EQ(BuildWithTimes(o), c.code) << Screen();
    EXPECT_TRUE(Has(Screen(), c.entry)) << Screen();
  }
}

// A changed time step changes the stored factor of k_ELS_QI (and Pgrenz,
// which comes later): the first mismatch names k_ELS_QI.
TEST_F(SoilStateTest, AChangedTimeStepIsAMismatchOnTheInterflowConstant) {
  test::WriteFile(StateFile(), kSetUpSection);
  SectionOptions o;
  o.readgrid = 2;
  o.dt = 30.0;
  EXPECT_EQ(BuildWithTimes(o), kCodeStorageContent);
  EXPECT_TRUE(Has(Screen(), "error in storage file content reading k_ELS_QI:\n")) << Screen();
  EXPECT_TRUE(Has(Screen(), "but value in storage file is: 0.904837\n")) << Screen();
  // Read control 0 never opens the file.
  Reset();
  fs::remove(StateFile());
  o.readgrid = 0;
  EXPECT_EQ(BuildWithTimes(o), -1) << Screen();
}

// Read control 1 also reads the six state grids from their files.
TEST_F(SoilStateTest, ReadControlOneReadsTheStateGrids) {
  test::WriteFile(StateFile(),
                  test::With(kSetUpSection, "11.5 27 35.4 (SDmean", "0.5 0.25 0.75 (SDmean"));
  const std::string ones =
      "ncols 4\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 100\n"
      "nodata_value -9999\n0.25 0.25 0.25 0.25\n0.25 0.25 0.25 0.25\n0.25 0.25 0.25 0.25\n"
      "0.25 0.25 0.25 0.25\n";
  for (const char* grid : {"sd", "suz", "sif", "sbia", "nfkia", "ssp"})
    test::WriteFile(fx_.dir.file(std::string(grid) + ".asc"), ones);
  // The soil storage after the last infiltration and the usable field
  // capacity of the run that wrote the state, under their own names.
  test::WriteFile(fx_.dir.file("soil_storage_old"),
                  test::With(ones, "0.25 0.25 0.25 0.25\n", "0.75 0.25 0.25 0.25\n"));
  test::WriteFile(fx_.dir.file("available_soil_moisture"),
                  test::With(ones, "0.25 0.25 0.25 0.25\n", "0.25 0.25 0.25 40\n"));
  SectionOptions o;
  o.readgrid = 1;
  ASSERT_EQ(BuildWithTimes(o), -1) << Screen();
  EXPECT_EQ(model_->grid(SoilGrid::kSuz)[3][2], 0.25);
  EXPECT_EQ(model_->grid(SoilGrid::kSsp)[1][1], 0.25);
  EXPECT_EQ(model_->grid(SoilGrid::kSbOld)[1][1], 0.75);
  EXPECT_EQ(model_->grid(SoilGrid::kSbOld)[2][1], 0.25);
  EXPECT_EQ((*nfk_)[1][4], 40.0);
  // The mean deficit of the section, spread again by the scaled index.
  EXPECT_EQ(model_->sd_mean()[2], 0.25);
  EXPECT_EQ(model_->grid(SoilGrid::kSaturationDeficit)[2][4], 0.25 - (*index_)[2][4]);
}

// Read control 1: a state grid of another geometry is refused (24), not
// resampled, and the usable field capacity must be a finite capacity of 0 mm
// or more (22), naming the file, the cell and the value.
TEST_F(SoilStateTest, ReadControlOneRefusesStateGridsItCannotStartFrom) {
  const std::string header =
      "ncols 4\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 100\nnodata_value -9999\n";
  const std::string row = "0.25 0.25 0.25 0.25\n";
  const std::string ones = header + row + row + row + row;
  const std::string capacity = "the grid available_soil_moisture holds ";
  const std::string expected = " at row 1, column 4; expected a finite capacity, 0 mm or more";
  const std::string resampled =
      "; a state is not resampled: expected the model's 4 columns, 4 "
      "rows, corner 0 0 and cell size 100";
  struct Case {
    const char* what;
    std::string file;
    std::string content;
    int code;
    std::string entry;
  };
  const Case cases[] = {
      {"a capacity of 0", "available_soil_moisture", test::With(ones, row, "0.25 0.25 0.25 0\n"),
       -1, ""},
      {"a negative capacity", "available_soil_moisture",
       test::With(ones, row, "0.25 0.25 0.25 -1\n"), kCodeGridRead, capacity + "-1" + expected},
      {"a NaN capacity", "available_soil_moisture", test::With(ones, row, "0.25 0.25 0.25 nan\n"),
       kCodeGridRead, capacity + "nan" + expected},
      {"a state grid of another cell size", "suz.asc",
       test::With(ones, "cellsize 100", "cellsize 50"), kCodeStackGeometry,
       "has 4 columns, 4 rows, corner 0 0 and cell size 50" + resampled},
      {"a state grid of other rows", "sd.asc",
       test::With(ones, "nrows 4", "nrows 3").substr(0, ones.size() - row.size()),
       kCodeStackGeometry, "has 4 columns, 3 rows, corner 0 0 and cell size 100" + resampled},
      {"the old soil storage moved", "soil_storage_old",
       test::With(ones, "xllcorner 0", "xllcorner 100"), kCodeStackGeometry,
       "has 4 columns, 4 rows, corner 100 0 and cell size 100" + resampled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    test::WriteFile(StateFile(), kSetUpSection);
    for (const char* grid : {"sd", "suz", "sif", "sbia", "nfkia", "ssp"})
      test::WriteFile(fx_.dir.file(std::string(grid) + ".asc"), ones);
    test::WriteFile(fx_.dir.file("soil_storage_old"), ones);
    test::WriteFile(fx_.dir.file("available_soil_moisture"), ones);
    test::WriteFile(fx_.dir.file(c.file), c.content);
    SectionOptions o;
    o.readgrid = 1;
    EXPECT_EQ(BuildWithTimes(o), c.code) << Screen();
    if (c.code == kCodeStackGeometry)
      EXPECT_TRUE(Has(Screen(), "the state grid " + fx_.dir.file(c.file) + " " + c.entry))
          << Screen();
    else
      EXPECT_TRUE(Has(Screen(), c.entry)) << Screen();
  }
}

// The end of the run: the section only from a model marked initialised;
// every statistics table is finished and every grid let go, once.
TEST_F(SoilStateTest, DeleteModuleWritesTheStateOfAnInitialisedModel) {
  for (int initialised : {0, 1}) {
    SCOPED_TRACE(initialised);
    Reset();
    fs::remove(StateFile());
    ASSERT_EQ(BuildWithTimes({}), -1) << Screen();
    const int first = model_->grid_entry(SoilGrid::kSaturationDeficit);
    model_->SetInitialized(initialised);
    model_->SetStorageSectionFirst(true);
    model_->DeleteModule();
    EXPECT_EQ(fs::exists(StateFile()), initialised == 1);
    for (int k = 0; k < kSoilGrids; ++k) EXPECT_FALSE(fx_.grids[first + k].in_use) << k;
    for (int k = 0; k < kSoilStatistics; ++k)
      EXPECT_EQ(model_->statistic(SoilStatistic(k)), nullptr) << k;
    fs::remove(StateFile());
    model_->DeleteModule();
    EXPECT_FALSE(fs::exists(StateFile()));
  }
}

// FlushStatistics writes the rows of eight tables with method 1 and nine
// with method 2, one row a step.
TEST_F(SoilStateTest, FlushStatisticsWritesEveryTableOfTheMethod) {
  const std::vector<std::string> tables = {"qd", "qi", "qb", "qbb", "qg", "sb", "suz", "sif", "sd"};
  for (int method : {1, 2}) {
    SCOPED_TRACE(method);
    Reset();
    for (const std::string& t : tables) fs::remove(fx_.dir.file(t + ".stat"));
    SectionOptions o;
    o.method = method;
    o.statcode = "2001";
    ASSERT_EQ(BuildWithTimes(o), -1) << Screen();
    Steps(3, 2);
    model_->FlushStatistics();
    int written = 0;
    for (const std::string& t : tables) {
      const std::string path = fx_.dir.file(t + ".stat");
      if (!fs::exists(path)) continue;
      ++written;
      const std::vector<std::string> lines = test::Lines(ReadFile(path));
      int rows = 0;
      for (const std::string& line : lines) rows += line.rfind("2020\t", 0) == 0 ? 1 : 0;
      EXPECT_EQ(rows, 3) << t;
    }
    EXPECT_EQ(written, method == 1 ? 8 : 9);
  }
}

}  // namespace
}  // namespace torva

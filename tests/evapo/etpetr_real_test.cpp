// The water side of evapotranspiration on a small grid: the snow evaporation
// (the demand order, the snow methods that evaporate snow themselves, the
// glacier part), the totals of torvavzo around the soil model's step, the
// real evapotranspiration of torvavcz from the root zone and the ponds, and
// their statistics with the glacier weights. The values of the grids are set
// here, so every expectation is worked out by hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "etpetr_fixture.h"
#include "evapo/etpetr.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::FatalCode;
using test::Section;
using test::X;
using G = verdunstungsmodellklasse::StepGrid;

const ModelDate kNoon{12, 21, 6, 2020};

// The own cells of the fixture, row by row; (3, 2) lies outside.
struct Cell {
  int r, c;
};
constexpr Cell kCells[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}};

// The section with every table of the water side on: zones 1 and 2 and the
// total, one row per step.
std::string SectionWithTables() {
  std::string s = Section(1, 60);
  for (const char* name : {"etr.stat", "ereal.stat", "esnow.stat"})
    for (const char* code : {" 1001", " 0"})
      if (s.find(std::string(name) + code) != std::string::npos)
        s = test::With(s, std::string(name) + code, std::string(name) + " 2001");
  return s;
}

class EvapoReal : public testing::Test, public test::EvapoGrids {
 protected:
  void SetUp() override {
    PutLayers(1);
    PutPenmanInput();
    Put("global_radiation", 300.0);
  }
  void TearDown() override { Release(); }

  Matrix2& At(const std::string& id) { return *fx_->grids[fx_->grids.Search(id)].data; }
  // Sets a grid of the table at the own cells, in the order of kCells.
  void Set(const std::string& id, const std::vector<double>& v) {
    Matrix2& m = At(id);
    for (std::size_t k = 0; k < 5; ++k) m[kCells[k].r][kCells[k].c] = v[k];
  }
  // Zone means 1 and 2 of the last row of a statistic.
  static std::vector<double> ZoneMeans(const zonalstatistic* s) {
    const std::vector<double>& v = s->descriptor()->current;
    return {v.at(1), v.at(2)};
  }
};

TEST_F(EvapoReal, SnowMeetsTheLayersFirstThenTheSoil) {
  Put("snowstorage_solid", {3, 0, 10, 1.5, 0.5, X});
  ASSERT_EQ(Build(SectionWithTables()), -1) << fx_->screen.str();
  model_->SetSolidSnowStorage(&Grid("snowstorage_solid"));
  model_->SetSnowMethod(1);
  model_->SetReportInterval(1);
  Set("pot_transpiration1", {2, 2, 2, 2, 0.2});
  Set("potential_evaporation", {2, 2, 1, 1, 0.1});
  std::vector<double> before;
  for (const Cell& k : kCells) before.push_back(At("snowstorage_solid")[k.r][k.c]);
  model_->SnowEvaporation(kNoon);

  struct Expect {
    double etp, e, se, s;
  };
  const Expect want[] = {
      {0.0, 1.0, 3.0, 0.0},  // S = 3, ETP_1 = 2, E = 2
      {2.0, 2.0, 0.0, 0.0},  // no snow: nothing changes
      {0.0, 0.0, 3.0, 7.0},  // enough snow for both
      {0.5, 1.0, 1.5, 0.0},  // the snow runs out in the layer
      {0.0, 0.0, 0.3, 0.2},
  };
  const Matrix2& se = *model_->grid(G::kSnowEvaporation);
  const Matrix2& e = *model_->grid(G::kPotentialEvaporation);
  const Matrix2& s = At("snowstorage_solid");
  for (std::size_t k = 0; k < 5; ++k) {
    const auto [r, c] = kCells[k];
    SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
    EXPECT_DOUBLE_EQ((*model_->etp(1))[r][c], want[k].etp);
    EXPECT_DOUBLE_EQ(e[r][c], want[k].e);
    EXPECT_DOUBLE_EQ(se[r][c], want[k].se);
    EXPECT_DOUBLE_EQ(s[r][c], want[k].s);
    // The snow storage falls by exactly the snow evaporation.
    EXPECT_DOUBLE_EQ(before[k] - s[r][c], se[r][c]);
  }
  // Zone 1: cells (1,1), (1,2), (3,1); zone 2: (2,1), (2,2).
  const std::vector<double> means = ZoneMeans(model_->statistic(G::kSnowEvaporation));
  EXPECT_NEAR(means[0], (3.0 + 0.0 + 0.3) / 3, 1e-12);
  EXPECT_NEAR(means[1], (3.0 + 1.5) / 2, 1e-12);
  EXPECT_NE(fx_->screen.str().find("    snow_evaporation 21.6.2020 12. h (time of meteo data)"),
            std::string::npos)
      << fx_->screen.str();
  EXPECT_FALSE(model_->glacier_snow_linked());
}

TEST_F(EvapoReal, SnowMethodsThatEvaporateSnowThemselvesStopTheDemandUnderSnow) {
  Put("snowstorage_solid", 0.0);
  ASSERT_EQ(Build(Section(1, 60)), -1) << fx_->screen.str();
  model_->SetSolidSnowStorage(&Grid("snowstorage_solid"));
  for (int method : {5, 6, 7, 11}) {
    SCOPED_TRACE(method);
    model_->SetSnowMethod(method);
    Set("snowstorage_solid", {3, 0, 10, 0, 0.5});
    Set("pot_transpiration1", {2, 2, 2, 2, 2});
    Set("potential_evaporation", {1, 1, 1, 1, 1});
    model_->SnowEvaporation(kNoon);
    for (std::size_t k = 0; k < 5; ++k) {
      const auto [r, c] = kCells[k];
      const bool snow = At("snowstorage_solid")[r][c] > 0.0;
      EXPECT_EQ((*model_->etp(1))[r][c], snow ? 0.0 : 2.0) << k;
      EXPECT_EQ((*model_->grid(G::kPotentialEvaporation))[r][c], snow ? 0.0 : 1.0) << k;
      EXPECT_EQ((*model_->grid(G::kSnowEvaporation))[r][c], 0.0) << k;
    }
    // The snow model keeps its snow.
    EXPECT_EQ(At("snowstorage_solid")[2][1], 10.0);
  }
  // Without a snow storage grid nothing happens.
  Set("pot_transpiration1", {2, 2, 2, 2, 2});
  model_->SetSolidSnowStorage(nullptr);
  model_->SnowEvaporation(kNoon);
  EXPECT_EQ((*model_->etp(1))[1][1], 2.0);
}

TEST_F(EvapoReal, TheGlacierPartMeetsTheDemandAgainFromItsOwnSnow) {
  Put("GlacierizedCells", {0, 1, 0.5, 1.5, X, X});
  Put("snowstorage_solid", {1, 3, 1, 3, 1, X});
  Put("SnowEvaporation_onGlacier", 0.0);
  Put("TotalSnowStorage_onGlacier", 0.0);
  Put("SolidSnowStorage_onGlacier", {5, 5, 1, 5, 5, X});
  ASSERT_EQ(Build(Section(1, 60)), -1) << fx_->screen.str();
  model_->SetSolidSnowStorage(&Grid("snowstorage_solid"));
  Set("pot_transpiration1", {2, 2, 2, 2, 2});
  Set("potential_evaporation", {1, 1, 1, 1, 1});
  model_->SnowEvaporation(kNoon);
  EXPECT_TRUE(model_->glacier_snow_linked());
  struct Expect {
    double etp, e, se, s, glacier_se, glacier_s;
  };
  const Expect want[] = {
      {1, 1, 1, 0, 0, 5},  // g = 0: no glacier part
      {2, 1, 0, 3, 3, 2},  // g = 1: the cell's snow stays, the glacier gives 3
      {1, 1, 1, 0, 1, 0},  // g = 0.5: the glacier meets the reduced demand once more
      {2, 1, 0, 3, 3, 2},  // g = 1.5 counts as 1
      {1, 1, 1, 0, 0, 5},  // no glacier fraction: g = 0
  };
  for (std::size_t k = 0; k < 5; ++k) {
    const auto [r, c] = kCells[k];
    SCOPED_TRACE(k);
    EXPECT_DOUBLE_EQ((*model_->etp(1))[r][c], want[k].etp);
    EXPECT_DOUBLE_EQ((*model_->grid(G::kPotentialEvaporation))[r][c], want[k].e);
    EXPECT_DOUBLE_EQ((*model_->grid(G::kSnowEvaporation))[r][c], want[k].se);
    EXPECT_DOUBLE_EQ(At("snowstorage_solid")[r][c], want[k].s);
    EXPECT_DOUBLE_EQ(At("SnowEvaporation_onGlacier")[r][c], want[k].glacier_se);
    EXPECT_DOUBLE_EQ(At("SolidSnowStorage_onGlacier")[r][c], want[k].glacier_s);
  }
}

TEST_F(EvapoReal, GlacierSnowWithoutItsSolidStorageEndsWithCode33) {
  Put("snowstorage_solid", 1.0);
  Put("SnowEvaporation_onGlacier", 0.0);
  Put("TotalSnowStorage_onGlacier", 0.0);
  ASSERT_EQ(Build(Section(1, 60)), -1) << fx_->screen.str();
  model_->SetSolidSnowStorage(&Grid("snowstorage_solid"));
  EXPECT_EQ(FatalCode([&] { model_->SnowEvaporation(kNoon); }), kCodeGridMissing);
  EXPECT_NE(fx_->screen.str().find("SolidSnowStorage_onGlacier"), std::string::npos);
}

// torvavzo: the soil model writes the real transpiration of the layers and
// the real evaporation between the begin and the end of the step.
TEST_F(EvapoReal, EndOfStepTotalsWithAndWithoutTheInterceptionGrid) {
  Put("GlacierizedCells", {0, 0.25, 1, 1.5, X, X});
  ASSERT_EQ(Build(SectionWithTables()), -1) << fx_->screen.str();
  model_->SetReportInterval(1);
  const std::vector<double> se = {0.1, 0.2, 0.3, 0.4, 0.5};
  const std::vector<double> etr1 = {1.0, 2.0, 3.0, 4.0, 5.0};
  const std::vector<double> er = {0.01, 0.02, 0.03, 0.04, 0.05};
  const std::vector<double> soil_total = {1.5, 2.5, 3.5, 4.5, 5.5};
  const std::vector<double> i0 = {0.6, 0.7, 0.8, 0.9, 1.0};
  const auto soil_step = [&] {
    Set("snow_evaporation", se);
    Set("real_transpiration1", etr1);
    Set("real_evaporation", er);
    Set("real_transpiration0", soil_total);
  };
  // Without the interception grid: the soil model's total plus the snow.
  model_->BeginRealEvapotranspiration(kNoon);
  EXPECT_FALSE(model_->interception_linked());
  soil_step();
  model_->SubStep(kNoon);
  model_->EndOfStep(kNoon);
  for (std::size_t k = 0; k < 5; ++k) {
    const auto [r, c] = kCells[k];
    EXPECT_DOUBLE_EQ((*model_->etr(0))[r][c], se[k] + soil_total[k]) << k;
  }
  EXPECT_NE(fx_->screen.str().find(" real evapotranspir. 21.6.2020 12. h (time of meteo data)"),
            std::string::npos);

  // The grid appears (the interception model is built later): the next
  // step links it.
  Put("interception_evaporation0", X);
  Set("interception_evaporation0", i0);
  model_->BeginRealEvapotranspiration(kNoon);
  EXPECT_TRUE(model_->interception_linked());
  soil_step();
  model_->EndOfStep(kNoon);
  std::vector<double> total(5);
  for (std::size_t k = 0; k < 5; ++k) {
    const auto [r, c] = kCells[k];
    total[k] = se[k] + i0[k] + er[k] + etr1[k];
    EXPECT_DOUBLE_EQ((*model_->etr(0))[r][c], total[k]) << k;
  }
  // Glacier weights v = 0, 0.25, 1, 1 (g = 1.5), 0 (no data): the layer and
  // the real evaporation count with w = 1 - v; the total adds the snow
  // evaporation of the glacier part with v.
  const double v[] = {0, 0.25, 1, 1, 0};
  const auto mean = [&](const std::vector<double>& x, auto f, std::vector<std::size_t> cells) {
    double sum = 0;
    for (std::size_t k : cells) sum += f(k, x[k]);
    return sum / double(cells.size());
  };
  const std::vector<std::size_t> zone1 = {0, 1, 4}, zone2 = {2, 3};
  const auto rest = [&](std::size_t k, double x) { return (1 - v[k]) * x; };
  const auto all = [&](std::size_t k, double x) { return v[k] * se[k] + (1 - v[k]) * x; };
  struct Case {
    const zonalstatistic* stat;
    double zone1, zone2;
  };
  for (const Case& c :
       {Case{model_->etr_statistic(1), mean(etr1, rest, zone1), mean(etr1, rest, zone2)},
        Case{model_->statistic(G::kRealEvaporation), mean(er, rest, zone1), mean(er, rest, zone2)},
        Case{model_->etr_statistic(0), mean(total, all, zone1), mean(total, all, zone2)}}) {
    const std::vector<double> got = ZoneMeans(c.stat);
    EXPECT_NEAR(got[0], c.zone1, 1e-12);
    EXPECT_NEAR(got[1], c.zone2, 1e-12);
  }
}

class EvapoRealVcz : public EvapoReal {
 protected:
  void SetUp() override {
    EvapoReal::SetUp();
    Put("soil_storage", {0.3, 0.001, 0.4, 0.9, 0.5, X});
    Put("available_soil_moisture", {100, 100, 0, 50, 100, X});
    Put("GlacierizedCells", {0, 0, 0, 0.25, 1, X});
  }
  // Runs one step from the given ETP_1, E, S_e; returns W_s * C_s before.
  std::vector<double> Step(const std::vector<double>& etp, const std::vector<double>& e,
                           const std::vector<double>& se) {
    std::vector<double> stored(5);
    for (std::size_t k = 0; k < 5; ++k) {
      const auto [r, c] = kCells[k];
      stored[k] = At("soil_storage")[r][c] * At("available_soil_moisture")[r][c];
    }
    Set("pot_transpiration1", etp);
    Set("potential_evaporation", e);
    Set("snow_evaporation", se);
    model_->RealEvapotranspiration(kNoon);
    return stored;
  }
};

TEST_F(EvapoRealVcz, RootZoneSoilAndGlacierCells) {
  Put("interception_evaporation0", {0.05, 0.05, 0.05, 0.05, 0.05, X});
  ASSERT_EQ(Build(SectionWithTables()), -1) << fx_->screen.str();
  model_->LinkSoilStorage();
  const std::vector<double> se = {0.2, 0, 0, 0.1, 0.3};
  const std::vector<double> stored = Step({2, 0, 2, 1, 2}, {0, 0.5, 1, 0.5, 1}, se);
  struct Expect {
    double etr1, er, ws;
  };
  const Expect want[] = {
      {1.0, 0.0, 0.29},    // r = 0.3: demand 2 * 0.3 / 0.6 = 1.0
      {0.0, 0.1, 0.0},     // the storage holds only 0.1 of the evaporation 0.5
      {0.0, 0.0, 0.4},     // no capacity: nothing taken
      {1.0, 0.5, 0.8775},  // r = 0.9, open share 0.75: 0.75/50 and 0.375/50 taken
      {0.0, 0.0, 0.5},     // a glacier cell evaporates only its snow
  };
  for (std::size_t k = 0; k < 5; ++k) {
    const auto [r, c] = kCells[k];
    SCOPED_TRACE(k);
    const double etr1 = (*model_->etr(1))[r][c];
    const double er = (*model_->grid(G::kRealEvaporation))[r][c];
    const double ws = At("soil_storage")[r][c];
    EXPECT_NEAR(etr1, want[k].etr1, 1e-12);
    EXPECT_NEAR(er, want[k].er, 1e-12);
    EXPECT_NEAR(ws, want[k].ws, 1e-12);
    // The soil, which holds the water of the whole cell, gave what the open
    // part's layers and soil evaporated (rates per open area).
    const double open = 1.0 - std::min(At("GlacierizedCells")[r][c], 1.0);
    EXPECT_NEAR(stored[k] - ws * At("available_soil_moisture")[r][c], open * (etr1 + er), 1e-12);
    // The total: layers, interception, snow and soil; the glacier cell keeps
    // the 0 of the potential step.
    const double total = k == 4 ? 0.0 : etr1 + 0.05 + se[k] + er;
    EXPECT_NEAR((*model_->etr(0))[r][c], total, 1e-12);
  }
  EXPECT_TRUE(model_->interception_linked());
  // The cell outside the domain holds no-data.
  EXPECT_EQ((*model_->etr(0))[3][2], X);
  EXPECT_EQ((*model_->etr(1))[3][2], X);
  // Statistics: every cell counts; the glacier cell (3,1) of zone 1 with 0,
  // in the total with its snow evaporation; (2,2) has g = 0.25.
  const std::vector<double> layer = ZoneMeans(model_->etr_statistic(1));
  EXPECT_NEAR(layer[0], (1.0 + 0.0 + 0.0) / 3, 1e-12);
  EXPECT_NEAR(layer[1], (0.0 + 0.75 * 1.0) / 2, 1e-12);
  const std::vector<double> real = ZoneMeans(model_->statistic(G::kRealEvaporation));
  EXPECT_NEAR(real[0], (0.0 + 0.1 + 0.0) / 3, 1e-12);
  EXPECT_NEAR(real[1], (0.0 + 0.75 * 0.5) / 2, 1e-12);
  const std::vector<double> total = ZoneMeans(model_->etr_statistic(0));
  EXPECT_NEAR(total[0], (1.25 + 0.15 + 0.3) / 3, 1e-12);
  // Without glacier snow storages the snow covers the whole cell: the
  // glacier part of (2,2) adds the cell's snow evaporation 0.1 too.
  EXPECT_NEAR(total[1], (0.05 + 0.75 * 1.65 + 0.25 * 0.1) / 2, 1e-12);
}

TEST_F(EvapoRealVcz, OpenWaterTakesTheDemandFromThePond) {
  Put("lake_codes", {1, X, 1, X, X, X});
  Put("ponding_storage", {5, 5, 1.5, 0.5, 0, X});
  fx_->WriteControl(Section(1, 60) + "[lake_model]\n1 on\n1 init\n0.08 albedo\n0.001 z0\n");
  ASSERT_EQ(FatalCode([&] {
              model_ = std::make_unique<verdunstungsmodellklasse>(fx_->settings, statistics_);
            }),
            -1)
      << fx_->screen.str();
  model_->LinkSoilStorage();
  model_->InitLakeModel("[lake_model]");
  Step({2, 2, 2, 2, 2}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0});
  // (1,1): the pond gives all; (2,1): the pond gives its 1.5 and 0.5 of the
  // demand stays; both evaporate nothing from the soil. (1,2) has no lake
  // code and (2,2) a pond of 0.5: soil cells.
  const Matrix2& pond = At("ponding_storage");
  const Matrix2& etp = *model_->etp(1);
  const Matrix2& etr = *model_->etr(1);
  const Matrix2& er = *model_->grid(G::kRealEvaporation);
  EXPECT_DOUBLE_EQ(pond[1][1], 3.0);
  EXPECT_DOUBLE_EQ(etr[1][1], 2.0);
  EXPECT_DOUBLE_EQ(etp[1][1], 0.0);
  EXPECT_DOUBLE_EQ(pond[2][1], 0.0);
  EXPECT_DOUBLE_EQ(etr[2][1], 1.5);
  EXPECT_DOUBLE_EQ(etp[2][1], 0.5);
  EXPECT_EQ(er[1][1], 0.0);
  EXPECT_EQ(er[2][1], 0.0);
  EXPECT_EQ(At("soil_storage")[1][1], 0.3);
  EXPECT_DOUBLE_EQ(pond[2][2], 0.5);
  EXPECT_NEAR(etr[2][2], 2.0, 1e-12);
  EXPECT_NEAR(er[2][2], 1.0, 1e-12);
}

TEST_F(EvapoRealVcz, WithoutTheSoilGridsTheStepEndsWithCode33) {
  ASSERT_EQ(Build(Section(1, 60)), -1) << fx_->screen.str();
  EXPECT_EQ(FatalCode([&] { model_->RealEvapotranspiration(kNoon); }), kCodeGridMissing);
}

TEST_F(EvapoReal, SpinUpCopiesTheSnowEvaporationOfTheMasterCell) {
  fx_->settings.spin_up = 1;
  Put("HydrologicResponseUnits", {1, 1, 2, 2, 1, X});
  Put("MasterHydrologicResponseUnits", {1, X, 2, X, X, X});
  Put("snowstorage_solid", {3, 7, 0.5, 9, 7, X});
  ASSERT_EQ(Build(Section(1, 60)), -1) << fx_->screen.str();
  model_->SetSolidSnowStorage(&Grid("snowstorage_solid"));
  Set("pot_transpiration1", {2, 9, 1, 9, 9});
  Set("potential_evaporation", {2, 9, 1, 9, 9});
  model_->SnowEvaporation(kNoon);
  const Matrix2& se = *model_->grid(G::kSnowEvaporation);
  const Matrix2& s = At("snowstorage_solid");
  // Masters (1,1) and (2,1); the other cells take their unit's values.
  struct Copy {
    int r, c, mr, mc;
  };
  for (const Copy& k : {Copy{1, 2, 1, 1}, Copy{2, 2, 2, 1}, Copy{3, 1, 1, 1}}) {
    EXPECT_EQ(se[k.r][k.c], se[k.mr][k.mc]);
    EXPECT_EQ(s[k.r][k.c], s[k.mr][k.mc]);
    EXPECT_EQ((*model_->etp(1))[k.r][k.c], (*model_->etp(1))[k.mr][k.mc]);
  }
  EXPECT_DOUBLE_EQ(se[1][1], 3.0);
  EXPECT_DOUBLE_EQ(se[2][1], 0.5);

  // A unit number without a master cell among the units ends the step,
  // naming the cell and the unit (the units are planned at the first copy).
  Release();
  At("HydrologicResponseUnits")[3][1] = 7;
  ASSERT_EQ(Build(Section(1, 60)), -1) << fx_->screen.str();
  model_->SetSolidSnowStorage(&Grid("snowstorage_solid"));
  EXPECT_EQ(FatalCode([&] { model_->SnowEvaporation(kNoon); }), kCodeHruGridMissing);
  EXPECT_NE(fx_->screen.str().find("cell (row 3, column 1) belongs to the hydrologic response "
                                   "unit 7"),
            std::string::npos)
      << fx_->screen.str();
}

}  // namespace
}  // namespace torva

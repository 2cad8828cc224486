// The snow step on the small grid of the fixture: uniform forcing worked by
// hand, the night and day parts of long steps, snow age, albedo and days,
// the water balance of the step, and the end of the step.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lateral/landuse_entry.h"
#include "snow/ice_firn_section.h"
#include "snowmod_fixture.h"
#include "support/fatal_code.h"
#include "support/test_support.h"
#include "tables/landuse_table.h"
#include "tables/layered_snow_table.h"

namespace torva::test {
namespace {

class SnowStepTest : public SnowFixture {
 protected:
  void SetUp() override {
    InitSmall();
    std::istringstream lu("[landuse_table]\n1\n" + ConstantLanduseEntry(1, "meadow"));
    lu.ignore(1000, '\n');
    landuse_ = ReadLanduseTable(fx_->diag, lu, ProgramVariant::kRichards);
    fx_->settings.landuse_table = Borrow(landuse_);
    // What the radiation correction registers for steps above 720 minutes.
    Put("temperature_night", 1.0);
    Put("wind_speed", 0.0);
  }
  std::unique_ptr<schneemodellklasse> Make(SnowSection s) {
    s.dir = dir();
    auto model = Build(s);
    model->SetInterceptionBeforeSnow(false);
    return model;
  }
  // Sets every cell of a grid of the table.
  void Fill(const std::string& id, double v) {
    Matrix2& m = *Entry(id)->data;
    const GridGeometry& g = fx_->settings.geometry;
    for (int r = 1; r <= g.nrows; ++r)
      for (int c = 1; c <= g.ncols; ++c) m[r][c] = v;
  }
  static double At(const schneemodellklasse& m, SnowGrid g, int r = 2, int c = 2) {
    return (*m.grid(g))[r][c];
  }
  // One step of the model and its end.
  static void Step(schneemodellklasse& m, const ModelDate& d) {
    m.SnowStep(d);
    m.EndOfStep(d);
  }

  std::vector<LanduseEntry> landuse_;
};

// 100 mm of snow, then 3 degC every day: C0 = 3 melts 9 mm a day; the snow
// holds CWH = 0.1 of its ice as liquid water, the rest flows out.
TEST_F(SnowStepTest, UniformMeltAndOutflowOfDailySteps) {
  SnowSection s;
  s.interval = 1440;
  s.C0 = 3.0;
  s.CWH = 0.1;
  auto model = Make(s);
  Fill("temperature", -5.0);
  Fill("temperature_night", -5.0);
  Fill("precipitation", 100.0);
  Step(*model, {12, 1, 2, 2020});
  EXPECT_NEAR(At(*model, SnowGrid::kSolid), 100.0, 1e-9);
  EXPECT_NEAR(At(*model, SnowGrid::kSnowFraction), 100.0, 1e-9);
  EXPECT_EQ(At(*model, SnowGrid::kRainFraction), 0.0);
  EXPECT_EQ(At(*model, SnowGrid::kOutflow), 0.0);

  Fill("temperature", 3.0);
  Fill("temperature_night", 3.0);
  Fill("precipitation", 0.0);
  // Day by day: solid after the day, liquid after the day, outflow of the day.
  struct Day {
    double solid, liquid, outflow;
  } days[] = {{91, 9, 0},     {82, 8.2, 9.8}, {73, 7.3, 9.9}, {64, 6.4, 9.9}, {55, 5.5, 9.9},
              {46, 4.6, 9.9}, {37, 3.7, 9.9}, {28, 2.8, 9.9}, {19, 1.9, 9.9}, {10, 1.0, 9.9},
              {1, 0.1, 9.9},  {0, 0, 1.1},    {0, 0, 0}};
  double out = 0.0;
  for (int k = 0; k < 13; ++k) {
    SCOPED_TRACE(k);
    Step(*model, {12, 2 + k, 2, 2020});
    for (int r : {1, 2, 4})
      for (int c : {1, 2}) {
        EXPECT_NEAR(At(*model, SnowGrid::kSolid, r, c), days[k].solid, 1e-9);
        EXPECT_NEAR(At(*model, SnowGrid::kLiquid, r, c), days[k].liquid, 1e-9);
        EXPECT_NEAR(At(*model, SnowGrid::kOutflow, r, c), days[k].outflow, 1e-9);
        // Every outflow of these days comes with melt.
        EXPECT_NEAR(At(*model, SnowGrid::kMeltOnly, r, c), days[k].outflow, 1e-9);
      }
    out += At(*model, SnowGrid::kOutflow);
  }
  EXPECT_NEAR(out, 100.0, 1e-9);
  // A cell outside the zones keeps its no-data.
  EXPECT_EQ(At(*model, SnowGrid::kSolid, 1, 3), X);
}

// Up to 720 minutes a step is one part at the day temperature; from 721
// minutes on a night part at the night temperature and a day part.
TEST_F(SnowStepTest, StepsLongerThan720MinutesHaveANightAndADayPart) {
  for (int interval : {720, 721}) {
    SCOPED_TRACE(interval);
    SnowSection s;
    s.interval = interval;
    s.C0 = 3.0;
    s.CWH = 0.0;
    auto model = Make(s);
    Fill("temperature", 4.0);
    Fill("temperature_night", -6.0);  // all snow at night, no melt
    Fill("precipitation", 10.0);
    // 50 mm of snow to melt from.
    Matrix2& solid = *const_cast<Matrix2*>(model->grid(SnowGrid::kSolid));
    solid[2][2] = 50.0;
    model->SnowStep({12, 1, 3, 2020});
    const double nd = 1440.0 / interval;
    if (interval == 720) {
      // All rain at 4 degC; melt (4 - 0) 3 / 2.
      EXPECT_NEAR(At(*model, SnowGrid::kSnowFraction), 0.0, 1e-12);
      EXPECT_NEAR(At(*model, SnowGrid::kRainFraction), 10.0, 1e-12);
      EXPECT_NEAR(At(*model, SnowGrid::kOutflow), 10.0 + 4.0 * 3.0 / nd, 1e-9);
    } else {
      const double night = model->daylight().night_fraction;
      const double day = model->daylight().day_fraction;
      ASSERT_NEAR(night + day, 1.0, 1e-12);
      ASSERT_GT(night, 0.0);
      EXPECT_NEAR(At(*model, SnowGrid::kSnowFraction), 10.0 * night, 1e-9);
      EXPECT_NEAR(At(*model, SnowGrid::kRainFraction), 10.0 * day, 1e-9);
      EXPECT_NEAR(At(*model, SnowGrid::kOutflow), 10.0 * day + day * 4.0 * 3.0 / nd, 1e-9);
      EXPECT_NEAR(At(*model, SnowGrid::kSolid), 50.0 + 10.0 * night - day * 4.0 * 3.0 / nd, 1e-9);
    }
  }
}

// The deposition index raises the precipitation grid once per step, by the
// snowfall of both parts.
TEST_F(SnowStepTest, DepositionRaisesThePrecipitationOncePerStep) {
  SnowSection s;
  s.method = 10;
  s.interval = 1440;
  auto model = Make(s);
  Fill("temperature", -6.0);
  Fill("temperature_night", -6.0);
  Fill("precipitation", 10.0);
  Fill("deposition_index", 0.5);
  model->SnowStep({12, 1, 1, 2020});
  EXPECT_NEAR((*Entry("precipitation")->data)[2][2], 15.0, 1e-12);
  EXPECT_NEAR(At(*model, SnowGrid::kSnowFraction), 15.0, 1e-12);
  EXPECT_NEAR(At(*model, SnowGrid::kSolid), 15.0, 1e-12);
}

// Snow age resets with more than 1 mm of snow on a cover above 5 mm; the
// albedo of a cover decays with its age, that of a cover of 5 mm or less is
// the land use's (0.2).
TEST_F(SnowStepTest, AgeAlbedoAndSnowDays) {
  SnowSection s;  // hourly: 24 steps a day; ALBsnow 0.4 .. 0.9
  auto model = Make(s);
  Fill("temperature", -2.0);
  Fill("precipitation", 0.0);
  Matrix2& solid = *const_cast<Matrix2*>(model->grid(SnowGrid::kSolid));
  Matrix2& age = *const_cast<Matrix2*>(model->grid(SnowGrid::kSnowAge));
  solid[2][2] = 20.0;
  solid[2][3] = 5.0;  // exactly 5 mm: snow-free for age, albedo and days
  solid[4][1] = 3.0;  // above 2.5 mm before the step
  age[2][2] = age[2][3] = age[4][1] = 2.0;
  (*Entry("precipitation")->data)[2][2] = 1.0;  // not above 1 mm: no fresh snow
  (*Entry("precipitation")->data)[4][1] = 1.5;
  Step(*model, {5, 10, 1, 2020});
  const double a1 = 2.0 + 1.0 / 24.0;
  EXPECT_NEAR(At(*model, SnowGrid::kSnowAge), a1, 1e-12);
  EXPECT_NEAR((*Entry("albedo")->data)[2][2], 0.4 + 0.5 * std::exp(-0.12 * a1), 1e-12);
  EXPECT_NEAR(At(*model, SnowGrid::kDaysSnow), 1.0 / 24.0, 1e-12);
  EXPECT_NEAR(At(*model, SnowGrid::kSnowAge, 2, 3), a1, 1e-12);
  EXPECT_NEAR((*Entry("albedo")->data)[2][3], 0.2, 1e-12);
  EXPECT_EQ(At(*model, SnowGrid::kDaysSnow, 2, 3), 0.0);
  // 3 + 1.5 mm is not above 5 mm: no fresh snow, land-use albedo.
  EXPECT_NEAR(At(*model, SnowGrid::kSnowAge, 4, 1), a1, 1e-12);
  EXPECT_NEAR((*Entry("albedo")->data)[4][1], 0.2, 1e-12);

  // Fresh snow: 2 mm on 20 mm resets the age; above 0 degC the decay is 0.05.
  (*Entry("precipitation")->data)[2][2] = 2.0;
  Step(*model, {6, 10, 1, 2020});
  EXPECT_EQ(At(*model, SnowGrid::kSnowAge), 0.0);
  EXPECT_NEAR((*Entry("albedo")->data)[2][2], 0.9, 1e-12);
  Fill("temperature", 0.5);  // at T0R + transzone still snow for the age
  Fill("precipitation", 0.0);
  Step(*model, {7, 10, 1, 2020});
  EXPECT_NEAR((*Entry("albedo")->data)[2][2], 0.4 + 0.5 * std::exp(-0.05 / 24.0), 1e-12);
}

// Every step: snowfall + rainfall - outflow = change of solid + liquid, per
// cell and summed over the grid.
TEST_F(SnowStepTest, StepsCloseTheWaterBalance) {
  for (int method : {1, 2, 3, 4}) {
    SCOPED_TRACE(method);
    SnowSection s;
    s.method = method;
    s.interval = 1440;
    s.C0 = 3.0;
    s.CWH = 0.2;
    if (method == 4) Put("vapor_pressure", 6.0);
    auto model = Make(s);
    Fill("wind_speed", 2.0);
    double balance = 0.0;
    double stored = 0.0;
    const double temperatures[] = {-5, -3, 1, 0.6, 4, -1, -8, 2, 6, 0.2, 3, 8};
    for (int k = 0; k < 12; ++k) {
      const double t = temperatures[k];
      Fill("temperature", t);
      Fill("temperature_night", t - 4.0);
      Fill("precipitation", k % 3 == 0 ? 0.0 : 6.0 + k);
      model->SnowStep({12, 1 + k, 12, 2019});
      double now = 0.0;
      ForEachOwnCell(model->cells(), [&](int r, int c) {
        now += At(*model, SnowGrid::kSolid, r, c) + At(*model, SnowGrid::kLiquid, r, c);
        balance += At(*model, SnowGrid::kSnowFraction, r, c) +
                   At(*model, SnowGrid::kRainFraction, r, c) - At(*model, SnowGrid::kOutflow, r, c);
      });
      EXPECT_NEAR(balance, now, 1e-9 * std::max(1.0, now));
      stored = now;
    }
    EXPECT_GT(stored, 0.0);
  }
}

// The energy balance of a daily step in two parts: what both parts
// sublimate or deposit is the step's snow evaporation, so that the snow that
// fell is what is stored plus what evaporated; the pack and surface
// temperatures are states at or below the melting point.
TEST_F(SnowStepTest, EnergyBalanceBooksTheSublimationOfBothParts) {
  Put("air_humidity", 0.5);
  Put("AspectCorrectedGlobalRadiation", 0.0);
  Matrix2* evaporation = Put("snow_evaporation", 0.0);
  SnowSection s;
  s.method = 5;
  s.interval = 1440;
  auto eb = Make(s);
  Fill("temperature", -5.0);
  Fill("temperature_night", -8.0);
  Fill("precipitation", 50.0);
  Step(*eb, {24, 1, 2, 2020});
  const double stored = At(*eb, SnowGrid::kSolid) + At(*eb, SnowGrid::kLiquid);
  EXPECT_NE((*evaporation)[2][2], 0.0);
  EXPECT_NEAR(stored + (*evaporation)[2][2], 50.0, 1e-12);
  for (SnowGrid g : {SnowGrid::kSnowTemp, SnowGrid::kSurfTemp}) {
    EXPECT_LE(At(*eb, g), 273.16);
    EXPECT_GT(At(*eb, g), 250.0);
  }
  // A cell outside the zones keeps its no-data.
  EXPECT_EQ(At(*eb, SnowGrid::kSnowTemp, 1, 3), X);
}

// The slide methods compute their cells (by the energy balance for 6) and
// then move snow down the slopes at the end of the step: on 40 degree
// slopes every zone cell releases 1% of its 100 mm, the shares lead down and
// to the right within each zone, and no mass leaves a zone.
TEST_F(SnowStepTest, SlideMethodsRedistributeAtTheEndOfTheStep) {
  Put("air_humidity", 60.0);
  Put("AspectCorrectedGlobalRadiation", 100.0);
  for (int method : {6, 8}) {
    SCOPED_TRACE(method);
    SnowSection s;
    s.method = method;
    s.slide_mass_fraction = "0.01";
    s.min_slide_slope = "30";
    auto slides = Make(s);
    Fill("slope_angle", 40.0);
    Fill("slidefraction3", 0.5);
    Fill("slidefraction4", 1.0);
    Fill("temperature", -5.0);
    Fill("precipitation", 100.0);
    slides->SnowStep({1, 1, 1, 2020});
    const Matrix2& total = *slides->grid(SnowGrid::kTotal);
    const Matrix2& zones = *Entry("zone_grid")->data;
    std::map<double, double> before;
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 3; ++c)
        if (zones[r][c] != X) before[zones[r][c]] += total[r][c];
    slides->EndOfStep({1, 1, 1, 2020});
    std::map<double, double> after;
    double released = 0.0, arrived = 0.0;
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 3; ++c) {
        if (zones[r][c] == X) {
          EXPECT_EQ(At(*slides, SnowGrid::kInputMass, r, c), X);
          continue;
        }
        after[zones[r][c]] += total[r][c];
        released += At(*slides, SnowGrid::kInputMass, r, c);
        arrived +=
            At(*slides, SnowGrid::kDeposition, r, c) + At(*slides, SnowGrid::kMobileMass, r, c);
      }
    for (const auto& [zone, sum] : before) EXPECT_NEAR(after[zone], sum, 1e-9) << zone;
    EXPECT_NEAR(released, 0.01 * before[1.0] + 0.01 * before[2.0], 1e-9);
    EXPECT_NEAR(arrived, released, 1e-9);
    // No cell of zone 2 slides onto (2, 2), which only gives; (4, 3), in the
    // last row and column, only takes.
    EXPECT_LT(At(*slides, SnowGrid::kTotal, 2, 2), before[2.0] / 5.0);
    EXPECT_GT(At(*slides, SnowGrid::kTotal, 4, 3), before[2.0] / 5.0);
  }
}

}  // namespace
}  // namespace torva::test

namespace torva::test {
namespace {

// The soil model's snow stacks (levels 0..3) for the dump mode.
class SnowDumpTest : public SnowStepTest {
 protected:
  static constexpr int kLayers = 3;
  void SetUp() override {
    SnowStepTest::SetUp();
    const GridGeometry& g = fx_->settings.geometry;
    const Matrix2& zones = *grids_[0];
    const auto stack = [&](Matrix3& m, const std::string& id, double fill) {
      m = Matrix3(1, g.nrows, g.ncols, kLayers, g.nrows);
      for (int r = 1; r <= g.nrows; ++r)
        for (int c = 1; c <= g.ncols; ++c)
          for (int k = 0; k <= kLayers; ++k) m[r][c][k] = zones[r][c] == X ? X : fill;
      registrar_->RegisterGrid(fx_->grids.FirstFreeIndex(), GridSpec{.file = id,
                                                                     .stack = &m,
                                                                     .levels = kLayers,
                                                                     .identifier = id,
                                                                     .rows = RowRange{1, g.nrows}});
    };
    stack(solid_, "SnowWaterEquivalentSolid", 0.0);
    stack(liquid_, "SnowWaterEquivalentLiquid", 0.0);
    stack(thickness_, "SnowLayerThickness", X);
    stack(density_, "SnowDensity", X);
    Put("upperIndexSnow", 4.0);
    SoilEntry type;
    type.layerCount = kLayers;
    type.thickness = {0.1, 0.1, 0.1, 0.1};
    type.DryDensity = {100, 100, 100, 100};
    table_.types = {SoilEntry{}, type};
    in_dir_.emplace(fx_->dir.path());
  }
  void TearDown() override { in_dir_.reset(); }

  std::unique_ptr<schneemodellklasse> MakeDumping(const DumpOptions& dump) {
    auto model = Make(SnowSection{});
    model->LinkLayeredSnowModel(true, &table_, 0.0);
    model->SetDumpMode(dump);
    Fill("temperature", -5.0);
    Fill("precipitation", 0.0);
    return model;
  }
  std::vector<std::string> DumpFiles() const {
    std::vector<std::string> names;
    for (const std::string& n : FilesIn(fx_->dir.path()))
      if (n.size() > 4 && n.substr(n.size() - 4) == ".dmp") names.push_back(n);
    return names;
  }

  Matrix3 solid_, liquid_, thickness_, density_;
  LayeredSnowTable table_;
  std::optional<test::InDirectory> in_dir_;
};

TEST_F(SnowDumpTest, InconsistentCellsWriteNamedFilesUpToTheMaximum) {
  auto model = MakeDumping({.dump_mode = true, .max_dump_files = 3});
  // Ice in layer 1 above an empty layer 2 (solid index 1) in four cells;
  // liquid water in layer 2 without ice (liquid index 2) in one of them.
  for (auto [r, c] : {std::pair{2, 2}, {2, 3}, {4, 1}, {4, 2}}) solid_[r][c][1] = 4.0;
  liquid_[2][2][2] = 1.5;
  (*const_cast<Matrix2*>(model->grid(SnowGrid::kSolid)))[2][2] = 4.0;
  // One thread meets the cells in row order: the fourth writes nothing.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  model->SnowStep({5, 10, 1, 2020});
  omp_set_num_threads(threads);
  EXPECT_EQ(model->dump_count(), 4);
  const std::vector<std::string> files = DumpFiles();
  EXPECT_EQ(files,
            (std::vector<std::string>{"MPI_0_swes(1)_dump_row_2_col_3_2020011005.dmp",
                                      "MPI_0_swes(1)_dump_row_4_col_1_2020011005.dmp",
                                      "MPI_0_swes(1)_swel(2)_dump_row_2_col_2_2020011005.dmp"}));
  EXPECT_EQ(CountOf(Screen(), "has now be written"), 1u);
  EXPECT_NE(Screen().find("maxDumpFiles=3 active!"), std::string::npos);

  const std::string name = "MPI_0_swes(1)_swel(2)_dump_row_2_col_2_2020011005.dmp";
  const std::string bytes = ReadFile((fx_->dir.path() / name).string());
  // 4 stacks of 4 levels, the top index, 6 cell values, 1 land-use grid,
  // elevation and precipitation: 26 doubles, then the date as 4 ints.
  ASSERT_EQ(bytes.size(), 26u * 8u + 16u);
  std::vector<double> v(26);
  std::memcpy(v.data(), bytes.data(), 26 * 8);
  EXPECT_EQ(v[1], 4.0);      // solid layer 1
  EXPECT_EQ(v[4 + 2], 1.5);  // liquid layer 2
  EXPECT_EQ(v[16], 4.0);     // top index
  EXPECT_EQ(v[17], 0.0);     // snow evaporation (no grid)
  EXPECT_EQ(v[18], 4.0);     // solid storage
  EXPECT_EQ(v[21], -5.0);    // air temperature
  EXPECT_EQ(v[23], 1.0);     // land use
  EXPECT_EQ(v[24], 500.0);   // elevation of cell (2, 2)
  std::int32_t date[4];
  std::memcpy(date, bytes.data() + 26 * 8, 16);
  EXPECT_EQ(date[0], 5);
  EXPECT_EQ(date[1], 10);
  EXPECT_EQ(date[2], 1);
  EXPECT_EQ(date[3], 2020);
}

// A dynamic glacier cell adds its glacier rows after elevation and
// precipitation: its share, the glacier part's solid and liquid snow and
// evaporation, and after them the levels of its firn stack.
TEST_F(SnowDumpTest, GlacierCellsCarryTheirGlacierRows) {
  Put("GlacierizedCells", {0, 0, X,    //
                           0, 0.5, 0,  //
                           X, 0, 0,    //
                           0, 0, 0});
  Put("GlacierCodes", {X, X, X,  //
                       X, 1, X,  //
                       X, X, X,  //
                       X, X, X});
  SnowSection section;
  IceFirn ice;
  ice.method = 11;
  ice.dir = dir();
  section.after += ice.Text();
  auto model = Make(section);
  model->LinkLayeredSnowModel(true, &table_, 0.0);
  model->SetDumpMode({.dump_mode = true});
  Fill("temperature", -5.0);
  Fill("precipitation", 2.0);
  solid_[2][2][1] = 4.0;
  model->SnowStep({5, 10, 1, 2020});
  const std::string bytes =
      ReadFile((fx_->dir.path() / "MPI_0_swes(1)_dump_row_2_col_2_2020011005.dmp").string());
  // The 26 values of an open cell, 4 glacier values and 4 firn levels.
  ASSERT_EQ(bytes.size(), 34u * 8u + 16u);
  std::vector<double> v(34);
  std::memcpy(v.data(), bytes.data(), 34 * 8);
  EXPECT_EQ(v[25], 2.0);  // precipitation
  EXPECT_EQ(v[26], 0.5);  // glacier share
  EXPECT_EQ(v[27], 2.0);  // the snowfall on the glacier part
  EXPECT_EQ(v[28], 0.0);
  EXPECT_EQ(v[29], 0.0);
  for (int l = 0; l <= 3; ++l) EXPECT_EQ(v[static_cast<std::size_t>(30 + l)], 0.0) << l;
  model->DeleteModule();
}

TEST_F(SnowDumpTest, CloseAfterDumpEndsTheRunWith199) {
  auto model = MakeDumping({.dump_mode = true, .close_after_dump = true});
  solid_[4][1][2] = 2.0;
  EXPECT_EQ(FatalCode([&] { model->SnowStep({0, 1, 2, 2020}); }), kCodeCloseAfterDump);
  EXPECT_NE(Screen().find("a dumpfile has been written and Torva aborts now"), std::string::npos);
  EXPECT_EQ(DumpFiles(), std::vector<std::string>{"MPI_0_swes(2)_dump_row_4_col_1_2020020100.dmp"});
}

TEST_F(SnowDumpTest, ConsistentCellsAndRepairWithoutMaximumWriteNothingMore) {
  auto model = MakeDumping({.dump_mode = true, .repair_after_dump = true});
  solid_[2][2][2] = solid_[2][2][3] = 3.0;  // layers 2 and 3 hold ice: consistent
  model->SnowStep({1, 1, 1, 2020});
  EXPECT_EQ(model->dump_count(), 0);
  EXPECT_TRUE(DumpFiles().empty());
  solid_[2][2][3] = 0.0;
  model->SnowStep({2, 1, 1, 2020});
  EXPECT_EQ(DumpFiles().size(), 1u);
  // Repair-after-dump without a maximum prints nothing.
  EXPECT_EQ(Screen().find("repairAfterDump"), std::string::npos);
}

}  // namespace
}  // namespace torva::test

namespace torva::test {
namespace {

// Snow unloaded from the canopy joins the snowfall of every part.
TEST_F(SnowStepTest, CanopyUnloadIsExtraSnowfall) {
  Put("Snow_canopy_unload_solid", 2.0);
  SnowSection s;
  s.interval = 1440;
  auto model = Make(s);
  ASSERT_NE(model->inputs().canopy_unload, nullptr);
  Fill("temperature", -5.0);
  Fill("temperature_night", -5.0);
  Fill("precipitation", 3.0);
  model->SnowStep({12, 1, 1, 2020});
  EXPECT_NEAR(At(*model, SnowGrid::kSnowFraction), 5.0, 1e-12);
  EXPECT_NEAR(At(*model, SnowGrid::kSolid), 5.0, 1e-12);
  EXPECT_NEAR((*Entry("precipitation")->data)[2][2], 3.0, 1e-12);
}

// Spin-up: the step computes the master cell of each response unit, the end
// of the step copies its states into the unit's other cells.
TEST_F(SnowStepTest, ResponseUnitsTakeTheStatesOfTheirMaster) {
  fx_->settings.spin_up = 1;
  Matrix2* units = Put("HydrologicResponseUnits", {1, 1, X,  //
                                                   1, 2, 2,  //
                                                   X, 2, 2,  //
                                                   1, 1, 2});
  Put("MasterHydrologicResponseUnits", {1, X, X,  //
                                        X, 2, X,  //
                                        X, X, X,  //
                                        X, X, X});
  auto model = Make(SnowSection{});
  Fill("temperature", -5.0);
  Fill("precipitation", 99.0);
  (*Entry("precipitation")->data)[1][1] = 10.0;
  (*Entry("precipitation")->data)[2][2] = 4.0;
  Step(*model, {3, 1, 1, 2020});
  for (auto [r, c] : {std::pair{1, 1}, {1, 2}, {2, 1}, {4, 1}, {4, 2}}) {
    EXPECT_EQ(At(*model, SnowGrid::kSolid, r, c), 10.0) << r << c;
    EXPECT_EQ(At(*model, SnowGrid::kSnowFraction, r, c), 10.0) << r << c;
  }
  for (auto [r, c] : {std::pair{2, 2}, {2, 3}, {3, 2}, {3, 3}, {4, 3}})
    EXPECT_EQ(At(*model, SnowGrid::kSolid, r, c), 4.0) << r << c;

  // A unit beyond the list, or below it, stops the run naming cell and unit
  // (the units are planned at the first copy).
  for (double unit : {3.0, 0.0}) {
    model.reset();
    (*units)[4][3] = unit;
    model = Make(SnowSection{});
    model->SnowStep({4, 1, 1, 2020});
    EXPECT_EQ(FatalCode([&] { model->EndOfStep({4, 1, 1, 2020}); }), kCodeHruUnitUnknown);
    EXPECT_NE(Screen().find("cell (row 4, column 3) belongs to the hydrologic response unit " +
                            std::to_string(static_cast<int>(unit))),
              std::string::npos);
  }
}

}  // namespace
}  // namespace torva::test

namespace torva::test {
namespace {

// A tracer that does not evaporate enters with the precipitation and leaves
// with the outflow in the share of the outflow in the cell's water; an
// evaporating one is mixed as a concentration.
TEST_F(SnowStepTest, TracersEnterWithThePrecipitationAndLeaveWithTheOutflow) {
  std::vector<TracerDescription> tracers(3);
  for (int i = 1; i <= 2; ++i) {
    TracerDescription& d = tracers[static_cast<std::size_t>(i)];
    d.name = "tr" + std::to_string(i);
    d.path = dir();
    d.max_conc = 100.0;
    d.half_time = -9999.0;
  }
  tracers[2].evaporating = 1;
  Put("concflux_tracer_1_input", 2.0);
  Put("concflux_tracer_2_input", 3.0);
  SnowSection s;
  s.CWH = 0.25;
  auto model = Make(s);
  model->InitTracers(2, tracers, statistics_);
  Fill("temperature", 5.0);  // all rain
  Fill("precipitation", 5.0);
  Matrix2& solid = *const_cast<Matrix2*>(model->grid(SnowGrid::kSolid));
  solid[2][2] = 20.0;
  model->SnowStep({10, 1, 3, 2020});
  // Cell (1, 1): no snow, the 5 mm of rain leave at once with all 10 units.
  EXPECT_NEAR(At(*model, SnowGrid::kOutflow, 1, 1), 5.0, 1e-12);
  EXPECT_NEAR(model->tracer(1).concentration[1][1], 0.0, 1e-12);
  EXPECT_NEAR(model->tracer(1).flux[1][1], 2.0, 1e-12);
  // Cell (2, 2): melt m = 5 * 2 / 24 mm; liquid 5 + m, the snow holds
  // 0.25 (20 - m), the rest flows out and takes its share of the 10 units
  // in the 25 mm of water.
  const double m = 5.0 * 2.0 / 24.0;
  const double out = 5.0 + m - 0.25 * (20.0 - m);
  EXPECT_NEAR(At(*model, SnowGrid::kOutflow), out, 1e-12);
  EXPECT_NEAR(model->tracer(1).concentration[2][2], 10.0 - 10.0 * out / 25.0, 1e-12);
  EXPECT_NEAR(model->tracer(1).flux[2][2], 10.0 / 25.0, 1e-12);
  // The evaporating tracer: (5 * 3 + 20 * 0) / 25.
  EXPECT_NEAR(model->tracer(2).concentration[2][2], 0.6, 1e-12);
  EXPECT_NEAR(model->tracer(2).flux[2][2], 0.6, 1e-12);
  model->FreeTracers();
}

}  // namespace
}  // namespace torva::test

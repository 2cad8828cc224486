// The irrigation model on a 3 x 4 grid with three zones (zones 1 and 2 flow
// into zone 3) and the routing's arrays given by hand. The rows are split
// among the processes as a partition would: each process computes its own
// rows, process 0 the zones.
#include "lateral/irrigate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/base/model_fixture.h"
#include "app/base/statistics_list.h"
#include "app/base/tracer_settings.h"
#include "grids/distribution.h"
#include "support/test_support.h"
#include "tables/irrigation_table.h"

namespace torva::test {
namespace {

constexpr double kNd = kNoData;
constexpr int kRows = 3;
constexpr int kCols = 4;
constexpr double kRain = 0.5;

// Zones and irrigation codes of the cells, row by row.
constexpr double kZones[kRows][kCols] = {{1, 1, 2, 2}, {3, 3, 3, kNd}, {3, 3, kNd, kNd}};
constexpr double kCodes[kRows][kCols] = {{1, 0, 1, 2}, {3, kNd, 1, 1}, {1, 1, 1, 1}};

IrrigationEntry Entry(int code, int method, int origin) {
  IrrigationEntry e;
  e.code = code;
  e.method = method;
  e.origin = origin;
  e.eventMonths = {0};
  e.eventDays = {0};
  e.eventAmounts = {0.0};
  return e;
}

// 1: 24 mm on 1 May from the rivers; 2: soil moisture, 3: evapotranspiration
// ratio below 0.6, both from groundwater.
std::vector<IrrigationEntry> Table() {
  std::vector<IrrigationEntry> t(4);
  t[0].code = 3;
  t[1] = Entry(1, kIrrigationByEvents, 2);
  t[1].tabcnt = 1;
  t[1].eventMonths = {0, 5};
  t[1].eventDays = {0, 1};
  t[1].eventAmounts = {0.0, 24.0};
  t[2] = Entry(2, kIrrigationBySuction, 1);
  t[3] = Entry(3, kIrrigationByEtRatio, 1);
  t[3].minEtrEtpRatio = 0.6;
  return t;
}

struct IrrigationFixture : ModelFixture {
  explicit IrrigationFixture(int surface_code = 2001) : ModelFixture(kRows, kCols) {
    // One row per process, the last process taking the rest.
    const int rank = par::Rank();
    const int size = par::Size();
    settings.geometry.first_row = std::min(rank + 1, kRows + 1);
    settings.geometry.last_row = rank == size - 1 ? kRows : std::min(rank + 1, kRows);
    settings.control_file = dir.file("control.txt");
    settings.output_directory = dir.path().string() + "/";
    table = Table();
    settings.irrigation_table = Borrow(table);
    registrar = std::make_unique<NamedModelObject>(settings, "defaultini");
    Matrix2& zone = Add("[zone_grid]", 0.0);
    Add("[elevation_model]", 100.0);
    Matrix2& soil_zone = Add("zonegrid_soilmodel", 0.0);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) zone[r][c] = soil_zone[r][c] = kZones[r - 1][c - 1];
    precipitation = &Add("precipitation", kRain);
    Matrix2& codes = Add("irrigation_codes", 0.0);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) codes[r][c] = kCodes[r - 1][c - 1];
    max_pumping = &Add("Max_Pumping", 1.0);
    (*max_pumping)[2][1] = 0.0;
    amounts = &Add("irrigation_amounts", 0.0);
    Add("SB_1_grid", 0.3);
    Add("SBLOW_grid", 0.4);
    Add("SBHIGH_grid", 0.8);
    Add("ETR2ETP", 0.5);
    Add("root_depth1", 0.5);
    WriteFile(settings.control_file,
              "[irrigation]\n1 method\n60 interval\ngw.stat 2001 groundwater\n"
              "sw.stat " +
                  std::to_string(surface_code) + " surface water\n");
    model = std::make_unique<irrigationclass>(settings, statistics);
    river = {{0.0, 10.0, 10.0, 10.0}};
    reservoirs = {{0.0, 0.0, 0.0, 0.0}};
    targets = {std::vector<int>{0, 1, 2, 0, 0, 0, 0}, std::vector<int>{0, 3, 3, 0},
               std::vector<int>{0, 1, 2, 3}};
    areas = {std::vector<double>{0.07, 2.0 / 7, 2.0 / 7, 1.0}, std::vector<double>(4, 1.0)};
    if (par::Rank() == 0) {
      model->SetMaxIrrigation(&river, &reservoirs);
      model->SetRoutingTargets(&targets);
      model->SetZoneAreas(&areas);
    }
  }

  Matrix2& Add(const std::string& id, double value) {
    owned.push_back(std::make_unique<Matrix2>(1, kRows, kCols, kRows));
    owned.back()->Fill(value);
    registrar->RegisterGrid(next_index++, GridSpec{.file = id + ".asc",
                                                   .data = owned.back().get(),
                                                   .identifier = id,
                                                   .rows = RowRange{1, kRows}});
    return *owned.back();
  }
  bool Own(int r) const {
    return r >= settings.geometry.first_row && r <= settings.geometry.last_row;
  }
  void Step(int day = 1) { model->step(ModelDate{1, day, 5, 2020}); }

  TempDir dir;
  std::vector<IrrigationEntry> table;
  std::vector<std::unique_ptr<Matrix2>> owned;
  std::unique_ptr<NamedModelObject> registrar;
  StatisticsList statistics;
  int next_index = 1;
  Matrix2* precipitation = nullptr;
  Matrix2* max_pumping = nullptr;
  Matrix2* amounts = nullptr;
  ZoneTracerTable river;
  ZoneTracerTable reservoirs;
  RoutingTargets targets;
  ZoneAreaTable areas;
  std::unique_ptr<irrigationclass> model;
};

TEST(IrrigationModel, AmountsOfEveryMethodAndOriginGoToThePrecipitation) {
  IrrigationFixture fx;
  fx.Step();
  // The schedule gives 24 / 24 = 1 mm; the soil refill (0.8 - 0.3) * 0.5 m
  // * 1000 / 24 = 10.4 mm is cut to Max_Pumping, 1 mm, and 0 at (2, 1);
  // code 0 and no-data give 0; cells outside the zones no-data.
  const double expected[kRows][kCols] = {{1, 0, 1, 1}, {0, 0, 1, kNd}, {1, 1, kNd, kNd}};
  for (int r = 1; r <= kRows; ++r) {
    if (!fx.Own(r)) continue;
    for (int c = 1; c <= kCols; ++c) {
      const double a = expected[r - 1][c - 1];
      EXPECT_EQ((*fx.amounts)[r][c], a) << r << " " << c;
      EXPECT_EQ((*fx.precipitation)[r][c] - kRain, a == kNd ? 0.0 : a) << r << " " << c;
    }
  }
  if (par::Rank() != 0) return;
  // Surface water per zone: value sum and cells; groundwater the same.
  const IrrigationWithdrawals& w = *fx.model->GetWithdrawals();
  const double surface[4][2] = {{0, 0}, {1, 2}, {1, 2}, {3, 5}};
  const double ground[4][2] = {{0, 0}, {0, 2}, {1, 2}, {0, 5}};
  for (int z = 1; z <= 3; ++z) {
    EXPECT_EQ(w.zones[std::size_t(z)][kZoneValueSum], surface[z][0]) << z;
    EXPECT_EQ(w.zones[std::size_t(z)][kZoneWeightingSum], surface[z][1]) << z;
    EXPECT_EQ(fx.model->groundwater_sums()[std::size_t(z)][kZoneValueSum], ground[z][0]) << z;
    EXPECT_EQ(fx.model->groundwater_sums()[std::size_t(z)][kZoneWeightSum], ground[z][1]) << z;
  }
  // Rivers give all that is asked: fractions 1; no reservoir water.
  for (int z = 1; z <= 3; ++z) EXPECT_EQ(fx.river[0][std::size_t(z)], 1.0) << z;
}

// The water added carries the tracer of its source: the concentration of
// the soil model's aquifer from groundwater, the river's of the zone from surface
// water; mixed with the precipitation, the tracer of both is kept:
// (P + I) x the flux concentration = P x input + I x source.
TEST(IrrigationModel, TheTracerOfPrecipitationAndIrrigationWaterIsKeptInTheMix) {
  IrrigationFixture fx;
  Matrix2& input = fx.Add("concflux_tracer_1_input", 4.0);
  input[1][3] = 0.0;
  Matrix2& soil = fx.Add("concstor_tracer_1_aquifer_unsatzon_model", 0.0);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) soil[r][c] = 10.0 * r + c;
  (*fx.precipitation)[3][1] = 0.0;  // irrigation water only
  (*fx.precipitation)[2][1] = 0.0;  // no water at all
  fx.river.push_back({0.0, 6.0, 7.0, 8.0});
  std::vector<TracerDescription> d(2);
  d[1].name = "salt";
  d[1].path = fx.dir.path().string() + "/";
  d[1].statext = "stat";
  d[1].gridext = "asc";
  fx.model->InitTracers(1, d, fx.statistics);
  fx.model->LinkSoilTracers();
  fx.Step();
  const Matrix2& flux = *fx.grids[fx.grids.Search("concflux_tracer_1_irrigation")].data;
  // By hand from the amounts of the first test: cell, precipitation P,
  // irrigation I, input and source concentration, the flux concentration.
  struct Cell {
    int r, c;
    double p, i, in, source, expected;
  };
  const Cell cases[] = {
      {1, 1, 0.5, 1.0, 4.0, 6.0, (0.5 * 4.0 + 6.0) / 1.5},    // river of zone 1
      {1, 2, 0.5, 0.0, 4.0, 0.0, 4.0},                        // not irrigated
      {1, 3, 0.5, 1.0, 0.0, 7.0, 7.0 / 1.5},                  // river of zone 2
      {1, 4, 0.5, 1.0, 4.0, 14.0, (0.5 * 4.0 + 14.0) / 1.5},  // soil, code 2
      {2, 1, 0.0, 0.0, 4.0, 21.0, 0.0},                       // no water
      {2, 3, 0.5, 1.0, 4.0, 8.0, (0.5 * 4.0 + 8.0) / 1.5},    // river of zone 3
      {3, 1, 0.0, 1.0, 4.0, 8.0, 8.0},                        // irrigation only
  };
  for (const Cell& k : cases) {
    if (!fx.Own(k.r)) continue;
    SCOPED_TRACE(std::to_string(k.r) + " " + std::to_string(k.c));
    EXPECT_EQ((*fx.amounts)[k.r][k.c], k.i);
    EXPECT_EQ((*fx.precipitation)[k.r][k.c], k.p + k.i);
    EXPECT_NEAR(flux[k.r][k.c], k.expected, 1e-14);
    EXPECT_NEAR((k.p + k.i) * flux[k.r][k.c], k.p * k.in + k.i * k.source, 1e-14);
  }
  fx.model->FreeTracers();
}

TEST(IrrigationModel, ScheduleGivesNothingOnOtherDaysAndTheRefillIsHeldHourly) {
  IrrigationFixture fx;
  fx.Step(2);
  for (int r = 1; r <= kRows; ++r) {
    if (!fx.Own(r)) continue;
    EXPECT_EQ((*fx.amounts)[r][1], 0.0);
  }
  if (fx.Own(1)) {
    EXPECT_EQ((*fx.amounts)[1][4], 1.0);
  }
  // The refill stays once set, Max_Pumping raised or not.
  fx.max_pumping->Fill(100.0);
  fx.Step(2);
  if (fx.Own(1)) {
    EXPECT_EQ((*fx.amounts)[1][4], 1.0);
  }
}

TEST(IrrigationModel, ShortStepRecomputesTheSurfaceWaterCells) {
  IrrigationFixture fx;
  // Zone 1 asks 1 / 2 mm of its rivers, which hold 0.25: f = 0.5. Zone 2
  // asks 0.5 and its reservoirs hold 1: R = 0.5, x = 0.5, s = 1 / (1 + 1).
  fx.river[0] = {0.0, 0.25, 10.0, 10.0};
  fx.reservoirs[0] = {0.0, 0.0, 1.0, 0.0};
  fx.Step();
  // Zone 1: 0.5 * 1; zone 2: 1 * 0.5 * 1 + 0.5 * 0.5 * 1; zone 3: 1.
  const double expected[kRows][kCols] = {{0.5, 0, 0.75, 1}, {0, 0, 1, kNd}, {1, 1, kNd, kNd}};
  for (int r = 1; r <= kRows; ++r) {
    if (!fx.Own(r)) continue;
    for (int c = 1; c <= kCols; ++c) {
      const double a = expected[r - 1][c - 1];
      EXPECT_DOUBLE_EQ((*fx.amounts)[r][c], a) << r << " " << c;
      EXPECT_DOUBLE_EQ((*fx.precipitation)[r][c] - kRain, a == kNd ? 0.0 : a) << r << " " << c;
    }
  }
  if (par::Rank() != 0) return;
  const IrrigationWithdrawals& w = *fx.model->GetWithdrawals();
  EXPECT_DOUBLE_EQ(w.zones[1][kZoneValueSum], 0.5);
  EXPECT_DOUBLE_EQ(w.zones[2][kZoneValueSum], 0.75);
  EXPECT_DOUBLE_EQ(w.zones[3][kZoneValueSum], 3.0);
  EXPECT_EQ(w.zones[3][kZoneWeightingSum], 5.0);
  // The routing finds the fractions and the reservoir parts.
  EXPECT_DOUBLE_EQ(fx.river[0][1], 0.5);
  EXPECT_EQ(fx.river[0][2], 1.0);
  EXPECT_DOUBLE_EQ(fx.reservoirs[0][2], 0.5);
  EXPECT_EQ(fx.reservoirs[0][1], 0.0);
}

TEST(IrrigationModel, WithdrawalsDoNotDependOnTheSurfaceWaterStatistic) {
  std::vector<ZoneSums> with_file;
  std::vector<ZoneSums> without_file;
  for (const int code : {2001, 0}) {
    IrrigationFixture fx(code);
    // The routing offers the same river water before each step.
    for (int step = 0; step < 2; ++step) {
      fx.river[0] = {0.0, 0.25, 10.0, 10.0};
      fx.Step();
    }
    (code == 0 ? without_file : with_file) = fx.model->GetWithdrawals()->zones;
  }
  if (par::Rank() != 0) return;
  ASSERT_EQ(with_file.size(), 4u);
  EXPECT_DOUBLE_EQ(with_file[1][kZoneValueSum], 0.5);
  EXPECT_EQ(with_file, without_file);
}

TEST(IrrigationModel, RoutingArraysMissingEndTheRunWithCode60) {
  IrrigationFixture fx;
  ZoneTracerTable t{{0.0}};
  EXPECT_EQ(FatalCode([&] { fx.model->SetMaxIrrigation(nullptr, &t); }), 60);
  EXPECT_EQ(FatalCode([&] { fx.model->SetMaxIrrigation(&t, nullptr); }), 60);
  EXPECT_EQ(FatalCode([&] { fx.model->SetRoutingTargets(nullptr); }), 60);
  EXPECT_EQ(FatalCode([&] { fx.model->SetZoneAreas(nullptr); }), 60);
  EXPECT_NE(fx.screen.str().find("if irrigation is modelled, also routing has to be "
                                 "modelled!\n(Adress of array maxirrig[] is NULL\n"),
            std::string::npos)
      << fx.screen.str();
}

}  // namespace
}  // namespace torva::test

// The interception step on a small grid: the water balance of every layer
// and of the canopy snow for each method, the cases of a single cell worked
// out by hand, glacier cells, tracers mixed by hand, and a run split in two
// that continues from the grids the first part left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/base/tracer_settings.h"
#include "evapo/interzep.h"
#include "interzep_fixture.h"
#include "support/test_support.h"
#include "support/thread_team.h"

namespace torva {
namespace {

using test::InterceptionSection;
using test::kNoData;
using test::ReadFile;
namespace fs = std::filesystem;

constexpr int kRows = test::InterceptionGrids::kRows;
constexpr int kCols = test::InterceptionGrids::kCols;

bool Inside(int r, int c) { return !(r == 3 && c == 2); }

ModelDate Hour(int k) { return ModelDate{k % 24, 1 + k / 24, 5, 2020}; }

// The values of a grid at every cell, for comparisons before and after.
using Snapshot = std::map<std::string, std::vector<double>>;
std::vector<double> Values(const Matrix2& m) {
  std::vector<double> v;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) v.push_back(m[r][c]);
  return v;
}
double At(const std::vector<double>& v, int r, int c) {
  return v[std::size_t((r - 1) * kCols + c - 1)];
}

class InterceptionStep : public testing::Test, public test::InterceptionGrids {
 protected:
  void TearDown() override { Release(); }
};

// Per cell and step, for the methods on one and on three layers: the input
// of every layer equals its throughfall, evaporation and change of storage;
// the whole cell likewise; the demand falls by what evaporated; and the
// canopy snow closes its own balance.
TEST(InterceptionBalance, EveryLayerAndTheCanopyCloseTheirBalance) {
  for (int layers : {1, 3})
    for (int method : {1, 2, 11, 12, 21, 22, 31, 32}) {
      SCOPED_TRACE("method " + std::to_string(method) + ", layers " + std::to_string(layers));
      test::InterceptionGrids g;
      if (layers > 1) g.UseMultilayer(layers);
      g.PutLayers(layers);
      g.PutMeteo();
      const bool canopy = method > 20;
      if (method > 30) {
        g.Put("albedo", 0.8);
        g.Put("snow_storage_total", {10.0, 0.0, 5.0, 0.0, 20.0, kNoData});
        g.Put("surftemp", 268.0);
      }
      ASSERT_EQ(g.Build(InterceptionSection(method, 60, 0, 0.4)), -1) << g.fx_->screen.str();
      g.model_->SetSnowParameters(1.0, 0.0);
      Matrix2& rain = g.Grid("precipitation");
      Matrix2& temperature = g.Grid("temperature");
      for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        // Wet and dry steps, demands of every size, snow and rain.
        for (int r = 1; r <= kRows; ++r)
          for (int c = 1; c <= kCols; ++c) {
            if (!Inside(r, c)) continue;
            rain[r][c] = k % 3 == 2 ? 0.0 : 0.7 * ((r + c + k) % 4) + 0.3 * k;
            temperature[r][c] = -6.0 + 2.0 * k + r - c;
            double sum = 0.0;
            for (int l = 1; l <= layers; ++l) {
              const double pt = 0.05 * ((r * 3 + c + l + k) % 5);
              g.Grid("pot_transpiration" + std::to_string(l))[r][c] = pt;
              g.Grid("potential_InterceptionEvap" + std::to_string(l))[r][c] = 1.5 * pt + 0.02;
              sum += pt;
            }
            // The whole cell's demand also holds the soil's.
            g.Grid("pot_transpiration0")[r][c] = sum + 0.3;
          }
        auto take = [&] {
          Snapshot s;
          for (int l = 0; l <= layers; ++l)
            for (const char* kind :
                 {"interception_storage", "interception_evaporation", "throughfall",
                  "pot_transpiration", "potential_InterceptionEvap"})
              s[kind + std::to_string(l)] = Values(g.Grid(kind + std::to_string(l)));
          s["u"] = Values(rain);
          if (canopy)
            for (const char* id : {"Snow_canopy_load", "Snow_canopy_unload_solid",
                                   "Snow_canopy_unload_liquid", "Snow_canopy_sublim"})
              s[id] = Values(g.Grid(id));
          return s;
        };
        Snapshot before = take();
        g.model_->step(Hour(k));
        Snapshot after = take();
        for (int r = 1; r <= kRows; ++r)
          for (int c = 1; c <= kCols; ++c) {
            if (!Inside(r, c)) {
              EXPECT_EQ(At(after["throughfall0"], r, c), kNoData);
              continue;
            }
            SCOPED_TRACE("cell " + std::to_string(r) + "," + std::to_string(c));
            const auto v = [&](Snapshot& s, const std::string& id) { return At(s[id], r, c); };
            double u = v(after, "u");
            if (canopy) {
              const double liquid = v(after, "Snow_canopy_unload_liquid");
              EXPECT_NEAR(u,
                          v(after, "Snow_canopy_unload_solid") + liquid +
                              v(after, "Snow_canopy_load") - v(before, "Snow_canopy_load") +
                              v(after, "Snow_canopy_sublim"),
                          1e-12);
              u = liquid;
            }
            const auto closes = [&](int l, double input) {
              const std::string n = std::to_string(l);
              EXPECT_NEAR(
                  input,
                  v(after, "interception_storage" + n) - v(before, "interception_storage" + n) +
                      v(after, "interception_evaporation" + n) + v(after, "throughfall" + n),
                  1e-12)
                  << "layer " << l;
              EXPECT_GE(v(after, "interception_evaporation" + n), 0.0);
              EXPECT_GE(v(after, "interception_storage" + n), 0.0);
            };
            closes(0, u);
            double input = u;
            double taken = 0.0;
            for (int l = 1; l <= layers; ++l) {
              const std::string n = std::to_string(l);
              closes(l, input);
              input = v(after, "throughfall" + n);
              const double e = v(after, "interception_evaporation" + n);
              const double demand =
                  v(before,
                    (method % 10 == 2 ? "potential_InterceptionEvap" : "pot_transpiration") + n);
              EXPECT_LE(e, demand + 1e-15);
              const double pt = v(before, "pot_transpiration" + n);
              EXPECT_NEAR(v(after, "pot_transpiration" + n), pt - std::min(pt, e), 1e-15);
              taken += std::min(pt, e);
            }
            EXPECT_NEAR(v(after, "throughfall0"), input, 1e-15);
            EXPECT_NEAR(v(after, "pot_transpiration0"), v(before, "pot_transpiration0") - taken,
                        1e-12);
          }
      }
      g.Release();
    }
}

// A single cell (1, 2) of land use 2 (capacity = thickness x LAI = 2 x 3)
// or 3 ("IntercepCap" 0), one layer.
struct CellCase {
  const char* what;
  int method;
  double landuse;
  double cover;
  double storage;  // at the start [mm]
  double input;    // u [mm]
  double pt;
  double pie;
  double glacier;  // -1: no glacier grid
  // Expected:
  double s, e, t, pt_after;
};

TEST_F(InterceptionStep, CasesOfOneCell) {
  const CellCase cases[] = {
      {"empty storage, no input", 11, 2, 0.7, 0.0, 0.0, 0.8, 0.9, -1, 0.0, 0.0, 0.0, 0.8},
      {"no cover: all falls through, the storage only evaporates", 11, 2, 0.0, 1.0, 4.0, 0.3, 0.0,
       -1, 0.7, 0.3, 4.0, 0.0},
      {"capacity 0 empties the storage into the throughfall", 12, 3, 0.6, 2.5, 1.5, 0.4, 0.4, -1,
       0.0, 0.0, 4.0, 0.4},
      {"demand of method 2: PIE 3, PT 1, S 5", 2, 2, 0.5, 5.0, 0.0, 1.0, 3.0, -1, 2.0, 3.0, 0.0,
       0.0},
      {"full storage spills in the same step", 1, 2, 0.5, 5.5, 3.0, 0.25, 0.0, -1, 5.75, 0.25,
       1.5 + 1.0, 0.0},
      {"no land use: bare", 12, kNoData, 0.5, 0.0, 2.0, 0.4, 0.4, -1, 0.0, 0.0, 2.0, 0.4},
      {"glacier 0.4 computes as without glacier", 11, 2, 0.5, 1.0, 2.0, 0.5, 0.0, 0.4, 1.5, 0.5,
       1.0, 0.0},
      {"glacier 1 before snow: the input and the storage pass", 11, 2, 0.5, 1.0, 2.0, 0.5, 0.0, 1.0,
       0.0, 0.0, 3.0, 0.5},
      {"glacier 1 after snow: the storage passes", 2, 2, 0.5, 1.0, 2.0, 0.5, 0.5, 1.0, 0.0, 0.0,
       1.0, 0.5},
  };
  for (const CellCase& k : cases) {
    SCOPED_TRACE(k.what);
    test::InterceptionGrids g;
    g.PutLayers(1);
    g.PutMeteo();
    g.Grid("landuse1")[1][2] = k.landuse;
    g.Grid("vegetation_coverage_degree1")[1][2] = k.cover;
    g.Grid("precipitation")[1][2] = k.input;
    if (k.glacier >= 0.0) g.Put("GlacierizedCells", k.glacier);
    ASSERT_EQ(g.Build(InterceptionSection(k.method, 60, 0, 2.0)), -1) << g.fx_->screen.str();
    g.Grid("interception_storage1")[1][2] = k.storage;
    g.Grid("interception_storage0")[1][2] = k.storage;
    for (int l : {0, 1}) {
      g.Grid("pot_transpiration" + std::to_string(l))[1][2] = k.pt;
      g.Grid("potential_InterceptionEvap" + std::to_string(l))[1][2] = k.pie;
    }
    g.model_->step(Hour(7));
    for (int l : {0, 1}) {
      const std::string n = std::to_string(l);
      EXPECT_NEAR(g.Grid("interception_storage" + n)[1][2], k.s, 1e-12) << l;
      EXPECT_NEAR(g.Grid("interception_evaporation" + n)[1][2], k.e, 1e-12) << l;
      EXPECT_NEAR(g.Grid("throughfall" + n)[1][2], k.t, 1e-12) << l;
      EXPECT_NEAR(g.Grid("pot_transpiration" + n)[1][2], k.pt_after, 1e-12) << l;
    }
    g.Release();
  }
}

// Several layers: a layer without land use passes its input on.
TEST_F(InterceptionStep, ALayerWithoutLanduseOfSeveralPassesItsInputOn) {
  UseMultilayer(3);
  PutLayers(3);
  PutMeteo();
  Grid("landuse2")[1][1] = kNoData;
  Grid("precipitation")[1][1] = 10.0;
  ASSERT_EQ(Build(InterceptionSection(11, 60, 0, 2.0)), -1) << fx_->screen.str();
  Grid("interception_storage2")[1][1] = 0.5;
  model_->step(Hour(3));
  // Layer 1: land use 1, capacity 0.5 x 4 = 2, cover 0.9, no demand.
  EXPECT_NEAR(Grid("interception_storage1")[1][1], 2.0, 1e-12);
  EXPECT_NEAR(Grid("throughfall1")[1][1], 8.0, 1e-12);
  EXPECT_EQ(Grid("interception_storage2")[1][1], 0.0);
  EXPECT_NEAR(Grid("throughfall2")[1][1], 8.5, 1e-12);
  // Layer 3: capacity 0.5 x 4/3, cover 0.9.
  const double c3 = 0.5 * 4.0 / 3.0;
  EXPECT_NEAR(Grid("interception_storage3")[1][1], c3, 1e-12);
  EXPECT_NEAR(Grid("throughfall3")[1][1], 8.5 - c3, 1e-12);
  EXPECT_NEAR(Grid("throughfall0")[1][1], 8.5 - c3, 1e-12);
  EXPECT_NEAR(Grid("interception_storage0")[1][1], 2.0 + c3, 1e-12);
}

// The leaf area of the canopy counts the layers with land use only: a
// layer without one holds no data in its grids.
TEST_F(InterceptionStep, CanopySnowOverALayerWithoutLanduse) {
  UseMultilayer(2);
  PutLayers(2);
  PutMeteo();
  Grid("landuse2")[1][1] = kNoData;
  Grid("leaf_area_index2")[1][1] = kNoData;
  Grid("SurfaceCanopyResistance2")[1][1] = kNoData;
  Grid("temperature")[1][1] = -5.0;
  ASSERT_EQ(Build(InterceptionSection(21, 60, 0, 0.2, 3.0, 0.1)), -1) << fx_->screen.str();
  model_->SetSnowParameters(1.0, 0.0);
  model_->step(Hour(0));
  EXPECT_GT(Grid("Snow_canopy_load")[1][1], 0.0);
  EXPECT_LT(Grid("Snow_canopy_load")[1][1], 2.0);
}

// Canopy snow: at the threshold of the leaf area the cell keeps no canopy
// model; a cell that leaves it while its canopy holds snow drops that snow
// to the ground.
TEST_F(InterceptionStep, CanopySnowStartsAboveItsThresholdsAndUnloadsWhenItStops) {
  PutLayers(1);
  PutMeteo();
  // Cell (1, 1): LAI 4, z0 1.5, 2 mm at -5 degC.
  Grid("temperature")[1][1] = -5.0;
  ASSERT_EQ(Build(InterceptionSection(22, 60, 0, 0.2, 3.0, 0.1)), -1) << fx_->screen.str();
  model_->SetSnowParameters(1.0, 0.0);
  model_->step(Hour(0));
  const double load = Grid("Snow_canopy_load")[1][1];
  ASSERT_GT(load, 0.0);
  EXPECT_NEAR(Grid("Snow_canopy_unload_solid")[1][1] + load + Grid("Snow_canopy_sublim")[1][1], 2.0,
              1e-12);
  EXPECT_EQ(Grid("Snow_canopy_unload_liquid")[1][1], 0.0);
  EXPECT_EQ(Grid("throughfall0")[1][1], 0.0);
  // The leaf area falls to the threshold: the load goes to the ground and
  // the whole input, snow included, meets the leaves.
  Grid("leaf_area_index1")[1][1] = 3.0;
  Grid("precipitation")[1][1] = 1.0;
  model_->step(Hour(1));
  EXPECT_EQ(Grid("Snow_canopy_load")[1][1], 0.0);
  EXPECT_EQ(Grid("Snow_canopy_unload_solid")[1][1], load);
  EXPECT_EQ(Grid("Snow_canopy_unload_liquid")[1][1], 1.0);
  EXPECT_EQ(Grid("Snow_canopy_albedo")[1][1], 0.2);
  EXPECT_EQ(Grid("Snow_canopy_temperature")[1][1], -5.0);
  EXPECT_NEAR(Grid("interception_storage1")[1][1], 0.9, 1e-12);
  EXPECT_NEAR(Grid("throughfall1")[1][1], 0.1, 1e-12);
}

// The canopy energy balance runs where snow lies on the ground; elsewhere
// the canopy takes the air temperature below it and no residual.
TEST_F(InterceptionStep, EnergyBalanceOnlyAboveSnow) {
  PutLayers(1);
  PutMeteo();
  Put("albedo", 0.8);
  Put("snow_storage_total", {12.0, 0.0, 0.0, 0.0, 0.0, kNoData});
  Put("surftemp", 268.0);
  // Cells (1, 1) and (1, 2): canopy snow (LAI 4 and 3 above 2, z0 above 0.1).
  Grid("temperature")[1][1] = -4.0;
  Grid("temperature")[1][2] = -4.0;
  ASSERT_EQ(Build(InterceptionSection(31, 60, 0, 0.2, 2.0, 0.1)), -1) << fx_->screen.str();
  model_->SetSnowParameters(1.0, 0.0);
  model_->step(Hour(10));
  const double below = Grid("Snow_canopy_temperature")[1][2] + 273.16;
  EXPECT_NEAR(Grid("CEB_Canopy_Temperature")[1][2], below, 1e-9);
  EXPECT_NEAR(Grid("CEB_Canopy_Temperature_Old")[1][2], below, 1e-9);
  EXPECT_EQ(Grid("Canopy_Energy_balance")[1][2], 0.0);
  EXPECT_EQ(Grid("CEB_DUMMY")[1][2], 0.0);
  // Above snow the balance is solved: the residual is no longer 0 or the
  // temperature differs from the air below the canopy.
  const double solved = Grid("CEB_Canopy_Temperature")[1][1];
  EXPECT_GT(solved, 240.0);
  EXPECT_LT(solved, 350.0);
  EXPECT_EQ(Grid("CEB_Canopy_Temperature_Old")[1][1], solved);
  EXPECT_NE(Grid("CEB_DUMMY")[1][1], 0.0);
  // A cell without canopy snow: the air temperature in K.
  EXPECT_EQ(Grid("CEB_Canopy_Temperature")[2][1], Grid("temperature")[2][1] + 273.15);
}

// Without a snow model the snow that leaves the canopy joins the
// throughfall.
TEST_F(InterceptionStep, WithoutSnowModelTheCanopySnowJoinsTheThroughfall) {
  PutLayers(1);
  PutMeteo();
  Grid("temperature")[1][1] = -5.0;
  Grid("precipitation")[1][1] = 30.0;
  ASSERT_EQ(Build(InterceptionSection(21, 60)), -1) << fx_->screen.str();
  model_->SetSnowParameters(1.0, 0.0);
  model_->SetSnowModelActive(false);
  model_->step(Hour(0));
  const double solid = Grid("Snow_canopy_unload_solid")[1][1];
  ASSERT_GT(solid, 0.0);
  EXPECT_NEAR(Grid("throughfall0")[1][1], solid, 1e-12);
  EXPECT_NEAR(Grid("throughfall0")[1][1] + Grid("Snow_canopy_load")[1][1] +
                  Grid("Snow_canopy_sublim")[1][1],
              30.0, 1e-12);
}

// The temperature stack: one grid per new date, a repeated date adds none,
// and at most a day of grids.
TEST_F(InterceptionStep, TheStackHoldsTheTemperaturesOfTheLastDay) {
  PutLayers(1);
  PutMeteo();
  ASSERT_EQ(Build(InterceptionSection(21, 60)), -1) << fx_->screen.str();
  const GridStack& stack = *model_->temperature_stack();
  Matrix2& t = Grid("temperature");
  for (int k = 0; k < 30; ++k) {
    t[2][1] = k;
    model_->step(Hour(k));
    EXPECT_EQ(stack.count(), std::min(k + 1, 24));
    // The mean of the steps so far, at most the last 24.
    const int first = std::max(0, k - 23);
    EXPECT_NEAR(stack.Mean(2, 1), (first + k) / 2.0, 1e-12);
  }
  t[2][1] = 1000.0;
  model_->step(Hour(29));
  EXPECT_EQ(stack.count(), 24);
  EXPECT_NEAR(stack.Mean(2, 1), (6 + 29) / 2.0, 1e-12);
  EXPECT_EQ(model_->last_push_date().hour, Hour(29).hour);
}

// The air inside the canopy is drawn towards the day's mean temperature:
// T_in = T - k (T - (0.8 (T - T_m) + T_m - clamp(T_m / 3, -2, 2))) with the
// canopy closure k = 0.29 ln(LAI) + 0.55 (LAI 4 at cell (1, 1)).
TEST(InterceptionDailyMean, TheCanopyAirFollowsTheMeanOfThePushedTemperatures) {
  const double k = 0.29 * std::log(4.0) + 0.55;
  for (const double interval : {60.0, 1440.0}) {
    SCOPED_TRACE(interval);
    test::InterceptionGrids g;
    g.PutLayers(1);
    g.PutMeteo();
    ASSERT_EQ(g.Build(InterceptionSection(21, interval)), -1) << g.fx_->screen.str();
    g.model_->SetSnowParameters(1.0, 0.0);
    const double temperatures[] = {0.0, 3.0, 6.0};
    for (int s = 0; s < 3; ++s) {
      g.Grid("temperature")[1][1] = temperatures[s];
      g.model_->step(ModelDate{s, 3, 5, 2020});
    }
    // 60 minutes: the mean of the three steps, 3; a day: the step's own, 6.
    const double mean = interval < 1440.0 ? 3.0 : 6.0;
    const double t = 6.0;
    const double inside =
        t - k * (t - (0.8 * (t - mean) + mean - std::clamp(mean / 3.0, -2.0, 2.0)));
    EXPECT_NEAR(g.Grid("Snow_canopy_temperature")[1][1], inside, 1e-9);
    g.Release();
  }
}

// Tracers of one layer: an evaporating tracer mixes concentrations, any
// other carries its mass; both follow the overflow of a full storage.
TEST_F(InterceptionStep, TracersOfOneLayerMixAsByHand) {
  PutLayers(1);
  PutMeteo();
  std::vector<TracerDescription> tracers(3);
  for (int i = 1; i <= 2; ++i) {
    TracerDescription& d = tracers[std::size_t(i)];
    d.name = i == 1 ? "evp" : "sal";
    d.evaporating = i == 1 ? 1 : 0;
    d.max_conc = 0.3;
    d.path = fx_->dir.path().string() + "/";
    d.statext = "sta";
    d.gridext = "grd";
  }
  Matrix2& input1 = *Put("concflux_tracer_1_input", 4.0);
  Matrix2& input2 = *Put("concflux_tracer_2_irrigation", 2.0);
  // Cell (1, 2): land use 2, LAI 3, capacity 0.5 x 3 = 1.5, cover 0.7.
  Grid("precipitation")[1][2] = 2.0;
  Grid("pot_transpiration1")[1][2] = 0.2;
  ASSERT_EQ(Build(InterceptionSection(11, 60, 0, 0.5)), -1) << fx_->screen.str();
  model_->InitTracers(2, tracers, statistics_);
  Matrix2& stored1 = Grid("concstor_tracer_1_interception_model");
  Matrix2& flux1 = Grid("concflux_tracer_1_interception_model");
  Matrix2& stored2 = Grid("concstor_tracer_2_interception_model");
  Matrix2& flux2 = Grid("concflux_tracer_2_interception_model");
  // Step 1: 1.4 mm reach the empty leaves and stay, 0.6 mm fall through.
  model_->step(Hour(0));
  EXPECT_NEAR(flux1[1][2], 4.0, 1e-12);
  EXPECT_NEAR(stored1[1][2], 4.0, 1e-12);
  EXPECT_NEAR(flux2[1][2], 2.0, 1e-12);  // 2 x 0.6 / 0.6
  EXPECT_NEAR(stored2[1][2], 2.0 * 1.4, 1e-12);
  EXPECT_NEAR(Grid("interception_storage1")[1][2], 1.2, 1e-12);
  // Step 2: new input concentrations; 1.2 + 1.4 = 2.6 mm on the leaves
  // spill 1.1 mm.
  input1[1][2] = 10.0;
  input2[1][2] = 5.0;
  model_->step(Hour(1));
  const double mixed = (4.0 * 1.2 + 10.0 * 1.4) / 2.6;
  EXPECT_NEAR(stored1[1][2], mixed, 1e-12);
  EXPECT_NEAR(flux1[1][2], (mixed * 1.1 + 10.0 * 0.6) / 1.7, 1e-12);
  const double mass = 2.8 + 5.0 * 1.4;                         // 9.8
  const double moved = std::min(1.1 * 0.3, 1.1 / 2.6 * mass);  // 0.33
  EXPECT_NEAR(stored2[1][2], mass - moved, 1e-12);
  EXPECT_NEAR(flux2[1][2], (5.0 * 0.6 + moved) / 1.7, 1e-12);
  EXPECT_NEAR(Grid("throughfall1")[1][2], 1.7, 1e-12);
  // Without a flux grid of a source the set-up fails with code 33.
  Release();
  fx_->grids[fx_->grids.Search("concflux_tracer_2_irrigation")].identifier = "x";
  ASSERT_EQ(Build(InterceptionSection(11, 60, 0, 0.5)), -1) << fx_->screen.str();
  EXPECT_EQ(test::FatalCode([&] { model_->InitTracers(2, tracers, statistics_); }),
            kCodeGridMissing);
  (void)input2;
}

// The last value of the last row of a statistics table.
double LastTotal(const std::string& path) {
  const std::vector<std::string> lines = test::Lines(test::ReadFile(path));
  EXPECT_GE(lines.size(), 4u) << path;
  if (lines.empty()) return -1.0;
  const std::string& last = lines.back();
  return std::stod(last.substr(last.find_last_of('\t') + 1));
}

// Statistics: a cell with glacier fraction o counts with 1 - o with its
// values and with o as zero; a cell of glacier counts once as zero; every
// cell enters a tracer's table once.
TEST_F(InterceptionStep, GlacierCellsInTheStatistics) {
  PutLayers(1);
  PutMeteo();
  Put("GlacierizedCells", {0.0, 0.4, 1.0, kNoData, 0.0, kNoData});
  Put("concflux_tracer_1_input", 3.0);
  std::vector<TracerDescription> tracers(2);
  TracerDescription& d = tracers[1];
  d.name = "sal";
  d.max_conc = 1.0;
  d.path = fx_->dir.path().string() + "/";
  d.statext = "sta";
  d.gridext = "grd";
  d.statcode = 1001;
  Grid("pot_transpiration1")[1][1] = 0.1;
  ASSERT_EQ(Build(InterceptionSection(11, 60)), -1) << fx_->screen.str();
  model_->InitTracers(1, tracers, statistics_);
  model_->step(Hour(5));
  model_->FlushStatistics();
  const double glacier[kRows][kCols] = {{0.0, 0.4}, {1.0, 0.0}, {0.0, 0.0}};
  for (const char* id : {"interception_storage", "interception_evaporation", "throughfall"})
    for (int l : {0, 1}) {
      const std::string name = id + std::to_string(l);
      SCOPED_TRACE(name);
      const Matrix2& grid = Grid(name);
      double sum = 0.0;
      for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
          if (Inside(r, c) && glacier[r - 1][c - 1] < 1.0)
            sum += (1.0 - glacier[r - 1][c - 1]) * grid[r][c];
      const std::string stem = std::string(id) == "throughfall"            ? "through"
                               : std::string(id) == "interception_storage" ? "istor"
                                                                           : "ievap";
      const std::string file = l == 0 ? stem + ".stat" : stem + "_Layer_1.stat";
      EXPECT_NEAR(LastTotal(fx_->dir.file(file)), sum / 5.0, 1e-5);
    }
  // The glacier cell holds nothing, and the precipitation passes on.
  EXPECT_EQ(Grid("interception_storage0")[2][1], 0.0);
  EXPECT_EQ(Grid("throughfall0")[2][1], Grid("precipitation")[2][1]);
  const Matrix2& mass = Grid("concstor_tracer_1_interception_model");
  double total = 0.0;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      if (Inside(r, c)) total += mass[r][c];
  EXPECT_GT(total, 0.0);
  EXPECT_NEAR(LastTotal(fx_->dir.file("salinter.sta")), total / 5.0, 1e-4 * total);
}

// Read initial grids: the storages and the tracers' storage concentrations
// come from the files named for them.
TEST_F(InterceptionStep, InitialGridsIncludeTheTracerStorage) {
  PutLayers(1);
  PutMeteo();
  Put("concflux_tracer_1_input", 0.0);
  test::NamedModelObject writer(fx_->settings, "writer");
  Matrix2 values(1, kRows, kCols, kRows);
  values.Fill(0.75);
  for (const char* file : {"istor.asc", "istor_Layer_1.asc", "salinter.grd"})
    writer.WriteGrid(fx_->dir.file(file), values, OutputFormat{true, false, false});
  std::vector<TracerDescription> tracers(2);
  TracerDescription& d = tracers[1];
  d.name = "sal";
  d.path = fx_->dir.path().string() + "/";
  d.statext = "sta";
  d.gridext = "grd";
  ASSERT_EQ(Build(InterceptionSection(11, 60, 1)), -1) << fx_->screen.str();
  model_->InitTracers(1, tracers, statistics_);
  EXPECT_EQ(Grid("interception_storage1")[2][2], 0.75);
  EXPECT_EQ(Grid("interception_storage0")[1][1], 0.75);
  EXPECT_EQ(Grid("concstor_tracer_1_interception_model")[2][1], 0.75);
}

// The grids of two runs hold the same values in every cell of the domain.
void ExpectTheSameCells(test::InterceptionGrids& whole, test::InterceptionGrids& second,
                        const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const Matrix2& a = whole.Grid(name);
    const Matrix2& b = second.Grid(name);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        if (Inside(r, c)) {
          EXPECT_EQ(a[r][c], b[r][c]) << name << " " << r << "," << c;
        }
  }
}

// A daily run split in two: the second part reads the storages and the
// canopy snow that the first part left, written as double-precision
// binaries, and goes on exactly as one run.
TEST(InterceptionSplitRun, TheSecondPartContinuesTheStoragesAndTheCanopySnow) {
  const auto prepare = [](test::InterceptionGrids& g) {
    g.UseMultilayer(2);
    g.PutLayers(2);
    g.PutMeteo();
  };
  const auto weather = [](test::InterceptionGrids& g, int k) {
    Matrix2& t = g.Grid("temperature");
    Matrix2& p = g.Grid("precipitation");
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        if (!Inside(r, c)) continue;
        t[r][c] = -4.0 + 3.0 * k - r;
        p[r][c] = 3.0 + k + c;
        for (int l = 0; l <= 2; ++l)
          g.Grid("potential_InterceptionEvap" + std::to_string(l))[r][c] = 0.3 * l + 0.1 * k;
      }
  };
  const std::vector<std::string> state = {"interception_storage0", "interception_storage1",
                                          "interception_storage2", "Snow_canopy_load",
                                          "Snow_canopy_albedo",    "Snow_canopy_age"};
  const std::string section = InterceptionSection(22, 1440, 0, 0.5, 0.5, 0.1);
  test::InterceptionGrids whole;
  prepare(whole);
  ASSERT_EQ(whole.Build(section), -1) << whole.fx_->screen.str();
  whole.model_->SetSnowParameters(1.0, 0.5);
  test::InterceptionGrids second;
  prepare(second);
  for (int k = 0; k < 4; ++k) {
    weather(whole, k);
    whole.model_->step(ModelDate{0, 1 + k, 1, 2021});
    if (k != 1) continue;
    ASSERT_GT(whole.Grid("Snow_canopy_load")[1][1], 0.0);
    // The state after the first part, under the names the section gives.
    test::NamedModelObject writer(whole.fx_->settings, "writer");
    for (const std::string& id : state) {
      const GridTableEntry& e = whole.fx_->grids[whole.fx_->grids.Search(id)];
      writer.WriteGrid(second.fx_->dir.file(e.file_name), *e.data,
                       OutputFormat{false, true, false});
    }
    // The canopy snow's temperature window: with daily steps it holds the
    // one grid of the last step (level 0: the count held).
    Matrix3 window = writer.matrix_3d(1, kRows, 1, kCols, 1, kRows);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        window[r][c][0] = Inside(r, c) ? 1.0 : -9999.0;
        window[r][c][1] = Inside(r, c) ? whole.Grid("temperature")[r][c] : -9999.0;
      }
    writer.WriteStack(second.fx_->dir.file("canopy_temperature_window"), window, 1,
                      OutputFormat{false, true, false});
  }
  ASSERT_EQ(second.Build(InterceptionSection(22, 1440, 1, 0.5, 0.5, 0.1)), -1)
      << second.fx_->screen.str();
  second.model_->SetSnowParameters(1.0, 0.5);
  for (int k = 2; k < 4; ++k) {
    weather(second, k);
    second.model_->step(ModelDate{0, 1 + k, 1, 2021});
  }
  std::vector<std::string> compared = state;
  for (const char* id : {"throughfall0", "throughfall1", "interception_evaporation0",
                         "Snow_canopy_unload_solid", "Snow_canopy_unload_liquid"})
    compared.push_back(id);
  ExpectTheSameCells(whole, second, compared);
  whole.Release();
  second.Release();
}

// Hourly steps whose storages and canopy snow are written under their own
// names at every step (write code 1): the state the model writes after any
// step is whole, the canopy snow's temperature window with it, and a run
// continued from the files of hour 2 goes on exactly as the one run.
TEST(InterceptionSplitRun, AStateWrittenAtAnyStepCarriesTheTemperatureWindow) {
  const auto prepare = [](test::InterceptionGrids& g) {
    g.fx_->settings.write_ascii_grids = false;
    g.fx_->settings.write_double_grids = true;
    g.UseMultilayer(2);
    g.PutLayers(2);
    g.PutMeteo();
  };
  const auto weather = [](test::InterceptionGrids& g, int hour) {
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        if (!Inside(r, c)) continue;
        g.Grid("temperature")[r][c] = -6.0 + 1.5 * hour - r;
        g.Grid("precipitation")[r][c] = 1.0 + 0.5 * hour + c;
        for (int l = 0; l <= 2; ++l)
          g.Grid("potential_InterceptionEvap" + std::to_string(l))[r][c] = 0.03 * (l + hour);
      }
  };
  const auto section = [](int read_grids) {
    std::string text = InterceptionSection(22, 60, read_grids, 0.5, 0.5, 0.1);
    for (const char* stem : {"istor", "scn_load", "scn_age", "scn_albedo"})
      text = test::With(text, std::string(stem) + ".asc\n0\n", std::string(stem) + ".asc\n1\n");
    return text;
  };
  const std::vector<std::string> files = {
      "istor.asc",   "istor_Layer_1.asc", "istor_Layer_2.asc",        "scn_load.asc",
      "scn_age.asc", "scn_albedo.asc",    "canopy_temperature_window"};
  test::InterceptionGrids whole;
  prepare(whole);
  ASSERT_EQ(whole.Build(section(0)), -1) << whole.fx_->screen.str();
  whole.model_->SetSnowParameters(1.0, 0.5);
  whole.model_->SetWriteDate(ModelDate{5, 1, 1, 2021});
  test::InterceptionGrids second;
  prepare(second);
  for (int hour = 0; hour <= 5; ++hour) {
    weather(whole, hour);
    whole.model_->step(ModelDate{hour, 1, 1, 2021});
    if (hour != 2) continue;
    ASSERT_GT(whole.Grid("Snow_canopy_load")[1][1], 0.0);
    for (const std::string& name : files) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(fs::exists(whole.fx_->dir.file(name)));
      fs::copy_file(whole.fx_->dir.file(name), second.fx_->dir.file(name));
    }
  }
  ASSERT_EQ(second.Build(section(1)), -1) << second.fx_->screen.str();
  second.model_->SetSnowParameters(1.0, 0.5);
  second.model_->SetWriteDate(ModelDate{5, 1, 1, 2021});
  for (int hour = 3; hour <= 5; ++hour) {
    weather(second, hour);
    second.model_->step(ModelDate{hour, 1, 1, 2021});
  }
  ExpectTheSameCells(
      whole, second,
      {"interception_storage0", "interception_storage1", "interception_storage2",
       "Snow_canopy_load", "Snow_canopy_albedo", "Snow_canopy_age", "throughfall0",
       "interception_evaporation0", "Snow_canopy_unload_solid", "Snow_canopy_unload_liquid"});
  // Both wrote the window of hour 5 last.
  EXPECT_EQ(ReadFile(whole.fx_->dir.file(files.back())),
            ReadFile(second.fx_->dir.file(files.back())));
  whole.Release();
  second.Release();
}

}  // namespace
}  // namespace torva

namespace torva {
namespace {

// The statistics files of a run of three steps on `threads` threads (every
// loop on the team, rows handed out one at a time): method 31 on one layer
// with a tracer, or method 22 on three layers.
std::map<std::string, std::string> TablesOfARun(int method, int layers, int threads) {
  test::InterceptionGrids g;
  g.PutLayers(layers);
  g.PutMeteo();
  if (layers > 1) g.UseMultilayer(layers);
  g.Put("GlacierizedCells", {0.0, 0.4, 1.0, kNoData, 0.2, kNoData});
  g.Put("albedo", 0.8);
  g.Put("snow_storage_total", {12.0, 0.0, 3.0, 2.0, 0.0, kNoData});
  g.Put("surftemp", 268.0);
  g.Grid("temperature")[1][1] = -4.0;
  g.Grid("temperature")[1][2] = -4.0;
  g.Put("concflux_tracer_1_input", 3.0);
  std::vector<TracerDescription> tracers(2);
  tracers[1].name = "sal";
  tracers[1].max_conc = 1.0;
  tracers[1].path = g.fx_->dir.path().string() + "/";
  tracers[1].statext = "sta";
  tracers[1].gridext = "grd";
  tracers[1].statcode = 1001;
  EXPECT_EQ(g.Build(InterceptionSection(method, 60, 0, 0.2, 2.0, 0.1)), -1) << g.fx_->screen.str();
  g.model_->SetSnowParameters(1.0, 0.0);
  if (layers == 1) g.model_->InitTracers(1, tracers, g.statistics_);
  {
    const test::ThreadTeam team(threads);
    for (int k = 0; k < 3; ++k) g.model_->step(Hour(k));
  }
  g.model_->FlushStatistics();
  std::map<std::string, std::string> files;
  for (const auto& f : std::filesystem::directory_iterator(g.fx_->dir.path()))
    if (f.path().extension() == ".stat" || f.path().extension() == ".sta")
      files[f.path().filename().string()] = test::ReadFile(f.path().string());
  g.Release();
  return files;
}

// The threads add the cells' zone sums apart: the tables are those of one
// thread, byte for byte.
TEST(InterceptionThreads, TheTablesOfSeveralThreadsAreThoseOfOne) {
  for (const auto& [method, layers] : {std::pair{31, 1}, std::pair{22, 3}}) {
    SCOPED_TRACE(method);
    const std::map<std::string, std::string> one = TablesOfARun(method, layers, 1);
    EXPECT_GE(one.size(), layers == 1 ? 18u : 20u);
    EXPECT_EQ(TablesOfARun(method, layers, 3), one);
  }
}

}  // namespace
}  // namespace torva

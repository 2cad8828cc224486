// The groundwater table delivered by an external program, by hand on a
// column of three layers of 0.5 m (surface at 100 m, theta_sat 0.4, 0.3
// drainable above the content at 3.45 m), and on the soil model: Balance
// closes with the change of the water contents; Max_Pumping by hand.
#include "unsatzon/unsatzon_groundwater_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/base/tracer_settings.h"
#include "grids/distribution.h"
#include "soil_model_fixture.h"
#include "tables/irrigation_table.h"

namespace torva {
namespace {

ExternalTableColumn HandColumn(int level, double distance) {
  ExternalTableColumn col;
  col.Resize(3);
  col.geodetic = {100.0, 99.5, 99.0, 98.5};
  col.theta = {0.2, 0.2, 0.3, 0.4};
  col.theta_sat = {0.4, 0.4, 0.4, 0.4};
  col.thickness = {0.5, 0.5, 0.5, 0.5};
  col.drainable = {0.0, 0.3, 0.3, 0.3};
  col.level = level;
  col.distance = distance;
  return col;
}

struct TableCase {
  const char* name;
  int level;
  double distance;  // before [m]
  double external;  // [m]
  double balance;   // [mm]
  int new_level;
  double table;  // applied
  std::vector<double> theta;
};

TEST(ExternalGroundwaterTable, FallingRisingEqualAndBelowTheBottomByHand) {
  const std::vector<TableCase> cases = {
      // In layer 2 from 99.4 to 99.2: 0.3 * 0.2 m.
      {"falling within", 2, -0.6, 99.2, -60.0, 2, 99.2, {0.2, 0.2, 0.18, 0.4}},
      // From 99.8 (layer 1) to 98.8 (layer 3): 0.09 + 0.15 + 0.06 m.
      {"falling across", 1, -0.2, 98.8, -300.0, 3, 98.8, {0.2, 0.02, 0.0, 0.28}},
      // In layer 2 from 99.4 to 99.45: 0.1 * 0.05 m.
      {"rising within", 2, -0.6, 99.45, 5.0, 2, 99.45, {0.2, 0.2, 0.31, 0.4}},
      // From 98.7 (layer 3, saturated) to 99.7: layer 2 fills (0.05 m),
      // layer 1 takes 0.2 * 0.2 m: the water actually added.
      {"rising across", 3, -1.3, 99.7, 90.0, 1, 99.7, {0.2, 0.28, 0.4, 0.4}},
      {"equal", 2, -0.6, 99.4, 0.0, 2, 99.4, {0.2, 0.2, 0.3, 0.4}},
      // Clipped to the bottom 98.5: 0.3 * 0.4 + 0.3 * 0.5 m.
      {"below the bottom", 2, -0.6, 90.0, -270.0, 3, 98.5, {0.2, 0.2, 0.06, 0.1}},
  };
  for (const TableCase& c : cases) {
    ExternalTableColumn col = HandColumn(c.level, c.distance);
    const std::vector<double> before = col.theta;
    const double balance = col.Apply(c.external, 3);
    EXPECT_NEAR(balance, c.balance, 1e-9) << c.name;
    EXPECT_EQ(col.level, c.new_level) << c.name;
    EXPECT_DOUBLE_EQ(col.table, c.table) << c.name;
    EXPECT_NEAR(col.distance, c.table - 100.0, 1e-12) << c.name;
    double change = 0.0;
    for (std::size_t k = 1; k <= 3; ++k) {
      EXPECT_NEAR(col.theta[k], c.theta[k], 1e-12) << c.name << " layer " << k;
      change += (col.theta[k] - before[k]) * col.thickness[k] * 1000.0;
    }
    // The balance closes with the storage change.
    EXPECT_NEAR(change, balance, 1e-9) << c.name;
  }
}

using test::MethodTwo;
using test::SoilModelFixture;
const std::vector<TracerDescription> kNoTracers;

struct TableFixture : SoilModelFixture {
  TableFixture() { DealRowsToProcesses(); }
  std::unique_ptr<unsatzonmodellklasse> Build() {
    test::UnsatzonBodyOptions o = MethodTwo();
    o.reinfiltration = 0;
    Write(o);
    auto model = SoilModelFixture::Build();
    model->SelectInputGrid(0);
    model->InitTracers(0, kNoTracers, statistics);
    return model;
  }
};

TEST(ExternalGroundwaterTable, TheModelMovesEveryColumnAndBooksTheWater) {
  TableFixture fx;
  const auto m = fx.Build();
  Matrix2& external = fx.Grid("GWTableExtern");
  Matrix2& distance = fx.Grid("groundwater_distance");
  const Matrix3& theta = *fx.grids[fx.grids.Search("theta")].stack;
  std::vector<std::vector<double>> before(5, std::vector<double>(4, 0.0));
  std::vector<std::vector<double>> level(5, std::vector<double>(4, 0.0));
  for (int r = 1; r <= 4; ++r) {
    if (!fx.OwnsRow(r)) continue;
    for (int c = 1; c <= 3; ++c) {
      for (int k = 1; k <= 10; ++k) before[r][c] += theta[r][c][k] * 100.0;
      // Row 1 falls by 0.2 m, row 2 rises by 0.3 m, row 3 keeps, row 4
      // has no value.
      const double surface = 1000.0;
      const double shift = r == 1 ? -0.2 : r == 2 ? 0.3 : 0.0;
      external[r][c] = r == 4 ? -9999.0 : surface + distance[r][c] + shift;
      level[r][c] = distance[r][c];
    }
  }
  EXPECT_FALSE(m->external_groundwater());
  m->UpdateStorageCoefficients(60);
  EXPECT_TRUE(m->external_groundwater());
  for (int r = 1; r <= 4; ++r) {
    if (!fx.OwnsRow(r)) continue;
    for (int c = 1; c <= 3; ++c) {
      double after = 0.0;
      for (int k = 1; k <= 10; ++k) after += theta[r][c][k] * 100.0;
      const double balance = fx.Grid("Balance")[r][c];
      EXPECT_NEAR(after - before[r][c], balance, 1e-9) << r << c;
      if (r == 4) {
        EXPECT_EQ(balance, 0.0);
        EXPECT_EQ(distance[r][c], level[r][c]);
        continue;
      }
      EXPECT_EQ(fx.Grid("baseflow")[r][c], 0.0);
      EXPECT_NEAR(distance[r][c], external[r][c] - 1000.0, 1e-12);
      if (r == 1) {
        EXPECT_LT(balance, 0.0);
      } else if (r == 2) {
        EXPECT_GT(balance, 0.0);
      } else {
        EXPECT_EQ(balance, 0.0);
      }
    }
  }
  // From now on the solver keeps the baseflow grid: no baseflow where the
  // table was applied.
  m->BeginStep(ModelDate{14, 3, 7, 2021});
  m->step(ModelDate{14, 3, 7, 2021});
  for (int r = 1; r <= 3; ++r) {
    if (!fx.OwnsRow(r)) continue;
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(fx.Grid("baseflow")[r][c], 0.0) << r << c;
  }
}

TEST(MaxPumping, TheDrainableWaterFromTheGroundwaterLayerToTheLastButOne) {
  TableFixture fx;
  std::vector<IrrigationEntry> irrigation(2);
  irrigation[1].code = 1;
  irrigation[1].method = 1;
  fx.settings.irrigation_table = test::Borrow(irrigation);
  fx.AddGrid(64, "irrigation_codes", 1.0);
  const auto m = fx.Build();
  Matrix2& level = fx.Grid("groundwater_level");
  const SoilEntry& soil = fx.soil[1];
  const double drainable = 0.4 - soil.SaturationFromSuction(1, 3.45);
  for (int r = 1; r <= 4; ++r) {
    if (!fx.OwnsRow(r)) continue;
    level[r][1] = 4.0;
    level[r][2] = 10.0;
    level[r][3] = 1.0;
  }
  m->ComputeSoilStorage();
  for (int r = 1; r <= 4; ++r) {
    if (!fx.OwnsRow(r)) continue;
    const Matrix2& pumping = fx.Grid("Max_Pumping");
    // Layers 4..9, none, 1..9 of 0.1 m.
    EXPECT_NEAR(pumping[r][1], 1000.0 * 0.1 * 6 * drainable, 1e-9) << r;
    EXPECT_EQ(pumping[r][2], 0.0);
    EXPECT_NEAR(pumping[r][3], 1000.0 * 0.1 * 9 * drainable, 1e-9) << r;
  }
}

}  // namespace
}  // namespace torva

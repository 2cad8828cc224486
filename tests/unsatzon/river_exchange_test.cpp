// The river exchange of a soil column, the river-loss cap shared by the
// cells of one channel record, and the groundwater recharge.
#include "unsatzon/river_exchange.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/base/channel_records.h"
#include "tables/van_genuchten.h"
#include "unsatzon/column_fixture.h"

namespace torva {
namespace {

using test::Column;
using test::LayerSpec;
using test::Uniform;

// A river 5 m wide with its bed 0.5 m deep, colmation 1e-6 1/s, in 100 m
// cells; re-infiltration on with groundwater flow, four sub-steps.
void RiverCell(Column& col, double distance, int g, double theta) {
  col.settings.reinfiltration = 2;
  col.settings.groundwater = true;
  col.settings.sub_steps = 4;
  col.cell.river_depth = 0.5;
  col.cell.river_width = 5.0;
  col.cell.kolmation = 1e-6;
  col.cell.river_link = 1.0;
  col.cell.groundwater_distance = distance;
  col.cell.groundwater_layer = g;
  for (int j = 1; j <= col.v.L; ++j) col.SetTheta(j, theta);
}

double LayerSum(const ColumnVector& v, int n) {
  double s = 0.0;
  for (int j = 1; j <= n; ++j) s += v[j];
  return s;
}

TEST(RiverExchange, ExfiltrationOnlyWithTheWaterTableAboveTheBed) {
  const double dt = 600.0;
  const double fc = test::VgWater(test::MakeSoil(Uniform(1)).LayerParams(1), 3.45);
  struct Case {
    const char* name;
    double distance;
    int g;
    double theta;
    double kolmation;
    double expected[6];  // river_outflow_layer 1..5 and the total [m/s]
  };
  // Table at 99.7 m in layer 2, bed at 99.5 m in layer 3: Q = Kc dh W / cs.
  const double room = 0.1 * (0.4 - fc) / dt;  // 0.1 m of drainable water
  const Case cases[] = {
      {"all in the water-table layer", -0.3, 2, 0.4, 1e-6, {0, 1e-8, 0, 0, 0, 1e-8}},
      {"more than the layers hold", -0.3, 2, 0.4, 1.0, {0, room, room, 0, 0, 2.0 * room}},
      {"nothing drainable", -0.3, 2, fc, 1e-6, {0, 0, 0, 0, 0, 0}},
      {"table and bed in one layer", -0.45, 3, 0.4, 1e-6, {0, 0, 2.5e-9, 0, 0, 2.5e-9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Column col(Uniform(5));
    RiverCell(col, c.distance, c.g, c.theta);
    col.cell.kolmation = c.kolmation;
    double in = 7.0, out = 7.0;
    RiverExchange(c.g, dt, col.soil, col.settings, col.cell, col.v, in, out);
    for (int j = 1; j <= 5; ++j) {
      EXPECT_NEAR(col.v.river_outflow_layer[j], c.expected[j - 1], 1e-15) << j;
      EXPECT_EQ(col.v.river_inflow_layer[j], 0.0);
    }
    EXPECT_NEAR(out, c.expected[5], 1e-15);
    EXPECT_NEAR(out, LayerSum(col.v.river_outflow_layer, 5), 1e-18);
    EXPECT_EQ(in, 0.0);
  }
}

struct Infiltration {
  Infiltration() : col(Uniform(6, LayerSpec{0.25})) {
    // Table at 98.8 m in layer 5, bed at 99.5 m in layer 2.
    RiverCell(col, -1.2, 5, 0.3);
    col.v.hydraulic_heads[2] = 99.0;
    record.flowm3s = 2.0;
    record.speed = 0.5;  // river 2 / (0.5 * 5) = 0.8 m deep
    col.cell.channel = &record;
  }
  void Run() { RiverExchange(5, 600.0, col.soil, col.settings, col.cell, col.v, in, out); }
  Column col;
  SubbasinChannelRecord record;
  double in = 7.0;
  double out = 7.0;
};

TEST(RiverExchange, InfiltrationOnlyBelowTheBedAndNeverWithSwitch1) {
  // I = Kc ((z_b + d_w) - H) W cs = 1e-6 (99.5 + 0.8 - 99.0) 5 * 100 m3/s.
  const double inflow = 1e-6 * 1.3 * 500.0;
  struct Case {
    const char* name;
    int reinfiltration;
    double link;
    double taken;     // exchange already in the record [m3/s]
    double expected;  // [m/s]
  };
  const Case cases[] = {
      {"below the bed", 2, 1.0, 0.0, inflow / 1e4},
      {"switch 1", 1, 1.0, 0.0, 0.0},
      {"no river link", 2, 0.0, 0.0, 0.0},
      {"cap of discharge / K nearly used", 2, 1.0, 0.5 - 1e-7, 1e-7 / 1e4},
      {"cap used up", 2, 1.0, 0.6, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Infiltration t;
    t.col.settings.reinfiltration = c.reinfiltration;
    t.col.cell.river_link = c.link;
    t.record.exchange = c.taken;
    t.Run();
    EXPECT_NEAR(t.in, c.expected, 1e-19);
    EXPECT_NEAR(t.col.v.river_inflow_layer[2], c.expected, 1e-19);
    EXPECT_NEAR(LayerSum(t.col.v.river_inflow_layer, 6), t.in, 1e-22);
    EXPECT_EQ(t.out, 0.0);
    EXPECT_EQ(LayerSum(t.col.v.river_outflow_layer, 6), 0.0);
    BookRiverInflow(t.record, t.in, 100.0, 1.0, t.col.v);
    EXPECT_NEAR(t.record.exchange, c.taken + t.in * 1e4, 1e-15);
  }
}

TEST(RiverExchange, InflowThatFindsNoRoomIsNotBooked) {
  Infiltration t;
  t.record.speed = 1000.0;  // hardly any water depth: the river surface lies in layer 2
  for (int j = 1; j <= 6; ++j) t.col.SetTheta(j, 0.45);
  t.Run();
  EXPECT_EQ(t.in, 0.0);
  EXPECT_EQ(LayerSum(t.col.v.river_inflow_layer, 6), 0.0);
  BookRiverInflow(t.record, t.in, 100.0, 1.0, t.col.v);
  EXPECT_EQ(t.record.exchange, 0.0);
}

// The cells of one channel record draw on it in chain order on one thread
// (the model computes a link's cells chain by chain, without a lock), so the
// record is shared by cells in turn, never by threads at once.
TEST(RiverExchange, CellsOfOneRecordNeverTakeMoreThanTheCap) {
  SubbasinChannelRecord record;
  record.flowm3s = 1.0;  // cap 1 / 4 = 0.25 m3/s per sub-step
  record.speed = 1.0;
  const int cells = 64;
  std::vector<double> taken(cells, 0.0);
  for (int i = 0; i < cells; ++i) {
    Column col(Uniform(6, LayerSpec{0.25}));
    RiverCell(col, -1.2, 5, 0.3);
    col.cell.kolmation = 1e-3;  // 0.35 m3/s wanted by every cell
    col.v.hydraulic_heads[2] = 99.0;
    col.cell.channel = &record;
    double in = 0.0, out = 0.0;
    for (int pass = 0; pass < 3; ++pass) {
      RiverExchange(5, 600.0, col.soil, col.settings, col.cell, col.v, in, out);
    }
    BookRiverInflow(record, in, 100.0, 1.0, col.v);
    taken[static_cast<std::size_t>(i)] = in * 1e4;
  }
  double sum = 0.0;
  for (double t : taken) sum += t;
  EXPECT_NEAR(record.exchange, 0.25, 1e-12);
  EXPECT_NEAR(sum, record.exchange, 1e-12);
}

// A solver step of a quarter of the sub-step books a quarter of its inflow
// rate, in place of the reservation: the word sums to the sub-step's mean.
TEST(RiverExchange, TheBookedInflowIsTheSolverStepsShareOfTheSubStep) {
  SubbasinChannelRecord record;
  Column col(Uniform(3));
  record.exchange = 0.3;  // the cell's reservation
  col.v.river_reserved = 0.3;
  BookRiverInflow(record, 2e-5, 100.0, 0.25, col.v);  // 0.2 m3/s for a quarter
  EXPECT_NEAR(record.exchange, 0.05, 1e-15);
  EXPECT_EQ(col.v.river_reserved, 0.0);
}

TEST(GroundwaterRecharge, StorageChangeAndOutflowTerm) {
  // Layers of 0.2 m: boundaries at 99.8, 99.6, 99.4, 99.2, 99.0 m.
  struct Case {
    const char* name;
    int go, gn;
    double wo, wn;
    double storage;  // [mm], by hand
  };
  const Case cases[] = {
      // 0.05 m of table fall releases theta_sat minus the mean content 0.25
      // of the unsaturated 0.1 m above the table: -(0.45 - 0.25) * 50 mm.
      {"falls within its layer", 3, 3, 99.55, 99.5, -10.0},
      {"rises within its layer", 3, 3, 99.5, 99.55, 10.0},
      {"stays", 3, 3, 99.5, 99.5, 0.0},
      // (99.6 - 99.7)(0.45 - 0.4) 1000 + (0.3 - 0.45) 0.2 1000 for layer 3.
      {"falls into a deeper layer", 2, 3, 99.7, 99.55, -35.0},
      // (0.45 - (0.4 - 1000 * 1e-6 / 0.2)) (99.5 - 99.4) 1000 + (0.45 - 0.44) 0.2 1000.
      {"rises into a higher layer", 4, 3, 99.3, 99.5, 7.5},
  };
  for (bool groundwater : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Column col(Uniform(5));
      col.settings.groundwater = groundwater;
      col.cell.baseflow = 1e-7;
      col.v.gw_rise_layer[0] = 2e-8;
      for (int j = 1; j <= 5; ++j) col.SetTheta(j, 0.45);
      col.v.theta[3] = 0.35;
      col.v.theta_old[3] = 0.35;
      if (c.go == 2) {
        col.v.theta[2] = 0.4;
        col.v.theta[3] = 0.3;
        col.v.theta_old[3] = 0.45;
      }
      if (c.go == 4) {
        col.v.theta[3] = 0.4;
        col.v.gw_rise_layer[3] = 1e-6;
        col.v.theta_old[4] = 0.44;
      }
      RechargeInputs in;
      in.old_layer = c.go;
      in.new_layer = c.gn;
      in.old_table = c.wo;
      in.new_table = c.wn;
      in.dt = 1000.0;
      in.river_outflow_total = 3e-8;
      in.river_inflow_total = 1e-8;
      // Outflow: baseflow + surface rest (+ river out - in) over 1000 s [mm].
      const double outflow = groundwater ? 0.14 : 0.12;
      EXPECT_NEAR(GroundwaterRecharge(in, col.soil, col.settings, col.cell, col.v),
                  c.storage + outflow, 1e-9);
    }
  }
}

TEST(GroundwaterRecharge, ExternalTableTakesTheFluxIntoTheGroundwaterLayer) {
  Column col(Uniform(5));
  col.settings.external_groundwater = true;
  col.v.q_down[2] = -3e-8;
  RechargeInputs in;
  in.dt = 1000.0;
  in.new_layer = 3;
  EXPECT_NEAR(GroundwaterRecharge(in, col.soil, col.settings, col.cell, col.v), 0.03, 1e-15);
  in.new_layer = 1;
  EXPECT_EQ(GroundwaterRecharge(in, col.soil, col.settings, col.cell, col.v), 0.0);
}

TEST(SubbasinChannelRecord, TableIsZeroFilled) {
  const std::vector<SubbasinChannelRecord> table(3);
  for (const SubbasinChannelRecord& r : table) {
    EXPECT_EQ(r.flowm3s, 0.0);
    EXPECT_EQ(r.exchange_sum, 0.0);
    EXPECT_EQ(r.flow_mm[9], 0.0);
    EXPECT_EQ(r.element, 0);
  }
}

}  // namespace
}  // namespace torva

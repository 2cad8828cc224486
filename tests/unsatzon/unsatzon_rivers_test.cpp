// The soil model's channel records and river grids with the groundwater
// model on 1, 2 and 3 processes (rows dealt out by "MPIRegions"): the
// table's broadcast, sub-step accumulation and reduction to process 0, and
// the exfiltration of river cells with re-infiltration switch 1.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/base/tracer_settings.h"
#include "grids/distribution.h"
#include "soil_model_fixture.h"

namespace torva {
namespace {

using test::MethodTwo;
using test::SoilModelFixture;

constexpr ModelDate kDate{14, 3, 7, 2021};
const std::vector<TracerDescription> kNoTracers;

struct RiverFixture : SoilModelFixture {
  RiverFixture() {
    DealRowsToProcesses();
    // A river in column 2, its bed 0.9 m below the surface (below the water table).
    AddRiverGrids(0.9, 1e-6);
  }
  std::unique_ptr<unsatzonmodellklasse> Build(int groundwater, int reinfiltration,
                                              int sub_steps = 1) {
    test::UnsatzonBodyOptions o = MethodTwo();
    o.reinfiltration = reinfiltration;
    o.statistics_code_base = 1000;  // the statistics on, one column per zone
    Write(o);
    auto model = std::make_unique<unsatzonmodellklasse>(settings, statistics, test::kNoChains,
                                                        test::kNoGroups, sub_steps);
    model->groundwater_flag = groundwater;
    model->SelectInputGrid(0);
    model->InitTracers(0, kNoTracers, statistics);
    model->SetInitialized(1);
    return model;
  }
};

TEST(UnsatzonRivers, WithoutTheGroundwaterModelThereIsNoTableAndNoRiverGrid) {
  RiverFixture fx;
  const auto m = fx.Build(0, 1);
  EXPECT_EQ(m->GetSubbasinChannelTable(), nullptr);
  EXPECT_EQ(fx.grids.Search("river_infiltration"), 0);
  // The step's table operations do nothing (no collective call is made).
  m->BroadcastStepRecord();
  m->AccumulateRiverExchange();
  m->ReduceRiverExchangeToRoot();
}

TEST(UnsatzonRivers, TheTableIsZeroFilledWithARecordPerSubbasinAndRecordZero) {
  RiverFixture fx;
  const auto m = fx.Build(1, 1);
  SubbasinChannelTable* table = m->GetSubbasinChannelTable();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->records.size(), 3U);
  for (const SubbasinChannelRecord& r : table->records) {
    EXPECT_EQ(r.flowm3s, 0.0);
    EXPECT_EQ(r.exchange, 0.0);
    EXPECT_EQ(r.element, 0);
  }
  EXPECT_NE(fx.grids.Search("river_infiltration"), 0);
  EXPECT_NE(fx.grids.Search("river_exfiltration"), 0);
}

TEST(UnsatzonRivers, TheStepStartsWithProcessZerosTable) {
  RiverFixture fx;
  const auto m = fx.Build(1, 1);
  std::vector<SubbasinChannelRecord>& records = m->GetSubbasinChannelTable()->records;
  if (par::Rank() == 0) {
    records[1].flowm3s = 5.0;
    records[1].flow_mm[9] = 0.25;
    records[2].exchange_sum = 7.0;
    records[2].element = 3;
    records[2].channel = 4;
  } else {
    records[1].flowm3s = -1.0;
  }
  m->BeginStep(kDate);
  EXPECT_EQ(records[1].flowm3s, 5.0);
  EXPECT_EQ(records[1].flow_mm[9], 0.25);
  EXPECT_EQ(records[2].exchange_sum, 7.0);
  EXPECT_EQ(records[2].element, 3);
  EXPECT_EQ(records[2].channel, 4);
}

// K = 4 sub-steps of 2 m3/s in subbasin 1 on every process and 1 m3/s in
// subbasin 2 on process 0 only: the step mean, summed over the processes,
// on process 0; its other fields stay process 0's.
TEST(UnsatzonRivers, TheStepMeanOfTheExchangeIsSummedOntoProcessZero) {
  RiverFixture fx;
  const auto m = fx.Build(1, 1, 4);
  std::vector<SubbasinChannelRecord>& records = m->GetSubbasinChannelTable()->records;
  for (int s = 1; s <= 4; ++s) {
    records[1].exchange = 2.0;
    if (par::Rank() == 0) records[2].exchange = 1.0;
    m->AccumulateRiverExchange();
    EXPECT_EQ(records[1].exchange, 0.0);
  }
  EXPECT_DOUBLE_EQ(records[1].exchange_sum, 2.0);
  records[1].flowm3s = par::Rank() + 10.0;
  m->ReduceRiverExchangeToRoot();
  EXPECT_EQ(records[1].exchange_sum, 0.0);
  if (par::Rank() == 0) {
    EXPECT_DOUBLE_EQ(records[1].exchange, 2.0 * par::Size());
    EXPECT_DOUBLE_EQ(records[2].exchange, 1.0);
    EXPECT_EQ(records[1].flowm3s, 10.0);
  } else {
    EXPECT_DOUBLE_EQ(records[1].exchange, 2.0);  // its own share
  }
}

// The statistic written to `file`.
const OwnZoneStatistic& StatisticOf(const unsatzonmodellklasse& m, const std::string& file) {
  for (const OwnZoneStatistic& s : m.zone_statistics())
    if (s.statistic->file_name().ends_with(file)) return s;
  throw std::runtime_error("no statistic " + file);
}

// With switch 1 river cells exfiltrate in place; the table is not touched.
// GWIN and GWEX are the zone means of K times the written grids.
TEST(UnsatzonRivers, WithSwitchOneRiverCellsExfiltrateAndOtherCellsDoNot) {
  RiverFixture fx;
  const auto m = fx.Build(1, 1);
  m->BeginStep(kDate);
  m->step(kDate);  // the solver, then the cells into the statistics
  // Per zone: cell count and the sums of both grids over this process's cells.
  std::vector<double> sums(3 * 5, 0.0), sums_in(3 * 5, 0.0);
  for (int r = 1; r <= 4; ++r) {
    if (!fx.OwnsRow(r)) continue;
    const std::size_t z = r <= 3 ? 1 : 2;
    for (int c = 1; c <= 3; ++c) {
      sums[5 * z] += 1.0;
      sums[5 * z + 1] += fx.Grid("river_exfiltration")[r][c];
      sums_in[5 * z] += 1.0;
      sums_in[5 * z + 1] += fx.Grid("river_infiltration")[r][c];
    }
  }
  // This process's zone sums (the end of the step reduces them).
  for (const auto& [file, expected] : {std::pair{"gwex.stat", &sums}, {"gwin.stat", &sums_in}}) {
    // The cells' sums reach the records when combined; combined here without
    // the reduction, they leave nothing for the end of the step to add again.
    const OwnZoneStatistic& st = StatisticOf(*m, file);
    st.statistic->CombineSums(0);
    for (std::size_t z = 1; z <= 2; ++z) {
      const ZoneSums& got = st.sums[z];
      EXPECT_EQ(got[kZoneWeightSum], (*expected)[5 * z]) << file << " zone " << z;
      if ((*expected)[5 * z] == 0.0) continue;
      // K = 1: the grids' mean.
      EXPECT_NEAR(got[kZoneValueSum] / got[kZoneWeightSum],
                  (*expected)[5 * z + 1] / (*expected)[5 * z], 1e-15)
          << file << " zone " << z;
    }
  }
  m->EndOfStep(kDate);
  const Matrix2& ex = fx.Grid("river_exfiltration");
  const Matrix2& in = fx.Grid("river_infiltration");
  const Matrix2& coefficient = fx.Grid("gw_storage_coeff_1");
  for (int r = 1; r <= 4; ++r) {
    if (!fx.OwnsRow(r)) continue;
    for (int c = 1; c <= 3; ++c) {
      if (c == 2) {
        EXPECT_GT(ex[r][c], 0.0) << r;
      } else {
        EXPECT_EQ(ex[r][c], 0.0) << r << c;
      }
      EXPECT_EQ(in[r][c], 0.0);
      EXPECT_GE(coefficient[r][c], 0.01);
    }
  }
  for (const SubbasinChannelRecord& r : m->GetSubbasinChannelTable()->records)
    EXPECT_EQ(r.exchange, 0.0);
}

}  // namespace
}  // namespace torva

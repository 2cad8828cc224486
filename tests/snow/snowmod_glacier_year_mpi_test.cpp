// The yearly glacier update on 1, 2 and 3 processes over the hand-made
// partitions of a 4 x 10 grid: the cell pass runs on every process's own
// cells, process 0 balances the glaciers on the gathered grids, and every
// process ends with process 0's glacier grids, firn stack and shares.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "grids/distribution.h"
#include "grids/distribution_fixture.h"
#include "snow/ice_firn_section.h"
#include "snow/snow_mpi_fixture.h"
#include "snow/snowmod_glacier_state.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::X;

class SnowGlacierYearMpiTest : public test::SnowMpiFixture {
 protected:
  void SetUp() override {
    const int rows = test::kStripRows, cols = test::kStripCols;
    std::vector<double> zones, fraction, codes;
    // Glacier 3 in rows 2 to 4, a half-glacierized cell of it at (1, 5),
    // whose deep snow moves onto its glacier part.
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c) {
        const bool in = test::HandOwner(part.hand, r, c) >= 0;
        zones.push_back(in ? 1.0 : X);
        const bool glacier = in && ((r >= 2 && c >= 4 && c <= 7) || (r == 1 && c == 5));
        fraction.push_back(!in ? X : r == 1 && c == 5 ? 0.5 : glacier ? 1.0 : 0.0);
        codes.push_back(glacier ? 3.0 : X);
      }
    Init(rows, cols, zones, std::vector<double>(std::size_t(rows * cols), 2400.0));
    UseMeadow();
    Put("temperature_night", 1.0);
    Put("GlacierizedCells", fraction);
    Put("GlacierCodes", codes);
    RegisterPartition();
  }
  void Fill(const std::string& id, double v) {
    Matrix2& m = *Entry(id)->data;
    for (int r = 1; r <= test::kStripRows; ++r)
      for (int c = 1; c <= test::kStripCols; ++c) m[r][c] = v;
  }
  // Dynamic glaciers updated at the end of 1 October, daily steps, -20 degC:
  // no melt.
  auto BuildColdDays(double storage_outflow = 0.0) {
    test::IceFirn ice;
    ice.Q0 = storage_outflow;
    ice.method = 11;
    ice.eval_line = "1 10\n";
    ice.dir = dir();
    test::SnowSection s;
    s.dir = dir();
    s.interval = 1440;
    s.after += ice.Text();
    auto model = Build(s);
    model->SetColumnRanges(part.columns);
    model->SetInterceptionBeforeSnow(false);
    Fill("temperature", -20.0);
    Fill("temperature_night", -20.0);
    return model;
  }
  // Row r of process 0's matrix, on every process.
  std::vector<double> FirstProcessRow(const Matrix2& m, int r) const {
    std::vector<double> row(std::size_t(test::kStripCols) + 1, 0.0);
    if (rank == 0)
      for (int c = 1; c <= test::kStripCols; ++c) row[std::size_t(c)] = m[r][c];
    par::Broadcast(row.data(), static_cast<int>(row.size()), 0);
    return row;
  }
};

TEST_F(SnowGlacierYearMpiTest, EveryProcessEndsWithTheStateOfProcessZero) {
  auto model = BuildColdDays();
  // 1200 mm of snow on both parts of every cell.
  Fill("precipitation", 1200.0);
  model->SnowStep({24, 1, 10, 2020});
  model->EndOfStep({24, 1, 10, 2020});

  const snow::GlacierState& gs = *model->glacier_state();
  const Matrix2& fraction = *Entry("GlacierizedCells")->data;
  const Matrix2& codes = *Entry("GlacierCodes")->data;
  const Matrix2& total = *model->grid(SnowGrid::kTotal);
  int own = 0;
  for (int r = 1; r <= test::kStripRows; ++r) {
    const std::vector<double> f0 = FirstProcessRow(fraction, r);
    const std::vector<double> code0 = FirstProcessRow(codes, r);
    const std::vector<double> mb0 = FirstProcessRow(*gs.mass_balance.data, r);
    const std::vector<double> firn0 = FirstProcessRow(gs.firn, r);
    for (int c = 1; c <= test::kStripCols; ++c) {
      if (test::HandOwner(part.hand, r, c) != rank) continue;
      SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
      ++own;
      EXPECT_EQ(fraction[r][c], f0[std::size_t(c)]);
      EXPECT_EQ(codes[r][c], code0[std::size_t(c)]);
      // The reference balance follows the scatter on the owner's cells:
      // the balance of glacier cells, 0 elsewhere.
      const double balance = fraction[r][c] > 0.0 ? mb0[std::size_t(c)] : 0.0;
      EXPECT_EQ((*gs.mass_balance.data)[r][c], balance);
      EXPECT_EQ((*gs.old_mass_balance.data)[r][c], balance);
      EXPECT_EQ(gs.firn[r][c], firn0[std::size_t(c)]);
      EXPECT_EQ(gs.firn_stack[r][c][0], gs.firn[r][c]);
      if (r == 1 && c == 5) {
        // 200 mm moved onto the glacier part, whose 1400 mm became the
        // youngest firn layer; the open part's 1000 mm on half the cell
        // stay when the balance changes the share, and the firn's water
        // spreads over the new glacier part.
        EXPECT_NEAR((1.0 - fraction[r][c]) * total[r][c], 500.0, 1e-9);
        EXPECT_NEAR(fraction[r][c] * gs.firn_stack[r][c][1], 0.5 * 1400.0, 1e-9);
      }
    }
  }
  EXPECT_GT(own, 0);
  // The glacier grew: process 0's shares, which every process holds, count
  // more than its 13.5 cells.
  EXPECT_GT(model->glacier_share(1)->glacier, 13.5);
  model->DeleteModule();
}

// The glacier grows in the update: its runoff storages, which melt does not
// feed at -20 degC, keep their water over the larger glacier part, so their
// outflow per glacier area shrinks by the ratio of the shares.
TEST_F(SnowGlacierYearMpiTest, TheRunoffStoragesKeepTheirWaterWhenTheShareChanges) {
  auto model = BuildColdDays(2.0);
  Fill("precipitation", 1200.0);
  const double before = snow::GlacierShareOf(*model->glacier_share(1));
  model->SnowStep({24, 1, 10, 2020});
  model->EndOfStep({24, 1, 10, 2020});
  const double after = snow::GlacierShareOf(*model->glacier_share(1));
  EXPECT_GT(after, before);
  // Constants of the ice, firn and snow-on-ice storages [steps].
  const double k[3] = {5.0, 10.0, 3.0};
  for (int x = 0; x < 3; ++x) {
    // The step drains each storage to 2 e [mm per glacier area] first.
    const double drained = 2.0 * std::exp(-1.0 / k[x]);
    EXPECT_NEAR(model->glacier_outflow(x, 1) * after, drained * before, 1e-12) << x;
  }
  model->DeleteModule();
}

// The glacier part of the subbasin is gone when the update comes (its cells
// left the glacier): the water the runoff storages held has no glacier area
// left and runs off in this step with the storages' outflow, so that the
// step's glacier runoff is all they held before it.
TEST_F(SnowGlacierYearMpiTest, TheRunoffStoragesOfAVanishedGlacierPartRunOff) {
  auto model = BuildColdDays(2.0);
  Fill("precipitation", 0.0);
  const double before = snow::GlacierShareOf(*model->glacier_share(1));
  ASSERT_GT(before, 0.0);
  Matrix2 runoff(0, 0, 1, 0);
  model->SetQg(&runoff);
  model->SnowStep({24, 1, 10, 2020});
  Fill("GlacierizedCells", 0.0);
  Fill("GlacierCodes", X);
  model->EndOfStep({24, 1, 10, 2020});
  EXPECT_EQ(snow::GlacierShareOf(*model->glacier_share(1)), 0.0);
  // Constants of the ice, firn and snow-on-ice storages [steps]; a storage
  // of outflow 2 holds 2 e / (1 - e) (e = exp(-1 / k)) per glacier area.
  const double k[3] = {5.0, 10.0, 3.0};
  double held = 0.0;
  for (int x = 0; x < 3; ++x) {
    const double e = std::exp(-1.0 / k[x]);
    held += before * 2.0 * e / (1.0 - e);
    EXPECT_EQ(model->glacier_outflow(x, 1), 0.0) << x;
  }
  if (rank == 0) {
    EXPECT_NEAR(runoff[0][1], held, 1e-12 * held);
  }
  model->DeleteModule();
}

// Snow of 760 to 1300 mm, growing by column: the update turns the glacier
// parts' snow into the youngest firn layer, moves deep snow onto glacier
// parts, starts glaciers and changes shares, and the snow water of the grid
// stays: before it, the open and glacier parts' snow; after it, the same
// plus the new firn layers on the shares they were made on.
TEST_F(SnowGlacierYearMpiTest, ChangedSharesKeepTheSnowWaterOfTheGrid) {
  auto model = BuildColdDays();
  Matrix2& p = *Entry("precipitation")->data;
  for (int r = 1; r <= test::kStripRows; ++r)
    for (int c = 1; c <= test::kStripCols; ++c) p[r][c] = 700.0 + 60.0 * c;
  model->SnowStep({24, 1, 10, 2020});

  const snow::GlacierState& gs = *model->glacier_state();
  const Matrix2& fraction = *Entry("GlacierizedCells")->data;
  const Matrix2& total = *model->grid(SnowGrid::kTotal);
  const auto share = [](double f) { return f > 0.0 ? f : 0.0; };
  const auto cell_water = [&](int r, int c) {
    const double f = share(fraction[r][c]);
    return (1.0 - f) * total[r][c] + f * (*gs.total.data)[r][c];
  };
  const auto own = [&](int r, int c) { return test::HandOwner(part.hand, r, c) == rank; };
  // Fields 0 and 1: the water before and after; field 4: cells whose share
  // changed under open snow.
  double sums[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  for (int r = 1; r <= test::kStripRows; ++r)
    for (int c = 1; c <= test::kStripCols; ++c)
      if (own(r, c)) sums[0] += cell_water(r, c);
  model->EndOfStep({24, 1, 10, 2020});
  const Matrix2& made_on = *gs.fraction_old.data;
  for (int r = 1; r <= test::kStripRows; ++r)
    for (int c = 1; c <= test::kStripCols; ++c) {
      if (!own(r, c)) continue;
      // The youngest firn layer, made of the glacier part's snow, is a depth
      // over the new glacier part.
      sums[1] += cell_water(r, c) + share(fraction[r][c]) * gs.firn_stack[r][c][1];
      if (share(made_on[r][c]) != share(fraction[r][c]) && total[r][c] > 0.0) sums[4] += 1.0;
    }
  par::ReduceStatisticsSums(sums, 1);
  if (rank == 0) {
    EXPECT_GT(sums[4], 0.0);
    EXPECT_NEAR(sums[1], sums[0], 1e-12 * sums[0]);
  }
  model->DeleteModule();
}

}  // namespace
}  // namespace torva

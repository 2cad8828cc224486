// Zone ranking on several processes: process 0 ranks, the others receive.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/base/teilmodell.h"
#include "grids/distribution.h"
#include "teilmodell_fixture.h"

namespace torva {
namespace {

using test::FatalCode;
using test::SubModelFixture;
using test::TestSubModel;

constexpr double X = kNoData;

// Every process registers its own "zonegrid_soilmodel"; only process 0's
// values count, the others hold no-data.
struct Ranking {
  explicit Ranking(const std::vector<double>& process0_values) {
    const bool root = par::Rank() == 0;
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 3; ++c)
        grid[r][c] = root ? process0_values[std::size_t((r - 1) * 3 + c - 1)] : X;
    registrar.RegisterGrid(1, GridSpec{.file = "soilzones.asc",
                                       .data = &grid,
                                       .identifier = "zonegrid_soilmodel",
                                       .rows = RowRange{1, 2}});
    fx.WriteSection("unsatzon_model", 1, 60.0);
    model = std::make_unique<TestSubModel>(fx.settings, "unsatzon_model");
  }
  SubModelFixture fx{2, 3};
  test::NamedModelObject registrar{fx.settings, "defaultini"};
  Matrix2 grid{1, 2, 3, 2};
  std::unique_ptr<TestSubModel> model;
};

TEST(ZoneRankingMpi, EveryProcessReceivesProcessZerosZones) {
  Ranking ranking({9, 2, X, 2, 9, 9});
  const ZoneData z = ranking.model->RankZones().zones;
  ASSERT_EQ(z.count, 2);
  EXPECT_EQ(z.max_code, 9);
  EXPECT_EQ(z.code_map, (std::vector<int>{0, 0, 1, 0, 0, 0, 0, 0, 0, 2}));
  ASSERT_EQ(z.zones.size(), 3u);
  // Five cells of 0.01 km2: two of code 2, three of code 9.
  const double expected[3][5] = {{0, 0, 1, 0.05, 0}, {2, 2, 2, 0.4, 2}, {3, 3, 9, 0.6, 3}};
  for (int k = 0; k <= 2; ++k) {
    const ZoneRecord& r = z.zones[std::size_t(k)];
    EXPECT_DOUBLE_EQ(r.area, expected[k][0]) << k;
    EXPECT_DOUBLE_EQ(r.cells, expected[k][1]) << k;
    EXPECT_DOUBLE_EQ(r.code, expected[k][2]) << k;
    EXPECT_DOUBLE_EQ(r.share, expected[k][3]) << k;
    EXPECT_DOUBLE_EQ(r.weight_sum, expected[k][4]) << k;
  }
}

TEST(ZoneRankingMpi, AFailureOnProcessZeroEndsEveryProcess) {
  Ranking ranking({1, 40000, X, 1, 1, 1});
  EXPECT_EQ(FatalCode([&] { ranking.model->RankZones(); }), kCodeInvalidCode);
  // The processes go on together after the failure.
  Ranking next({4, 4, 4, X, X, X});
  EXPECT_EQ(next.model->RankZones().zones.count, 1);
}

}  // namespace
}  // namespace torva

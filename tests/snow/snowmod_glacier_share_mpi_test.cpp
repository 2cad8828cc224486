// Glaciers of the snow model on several processes: every process holds the
// glacier shares that process 0 computed, and the glacier runoff of a
// subbasin whose cells lie on several processes is the one of a single
// process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "grids/distribution.h"
#include "grids/distribution_glacier.h"
#include "lateral/landuse_entry.h"
#include "snow/snowmod_fixture.h"
#include "support/test_support.h"
#include "tables/landuse_table.h"

namespace torva {
namespace {

class SnowGlacierShareMpiTest : public test::SnowFixture {
 protected:
  // Six rows, one strip per process; subbasin 1 in rows 1 to 3, 2 in 4 to 6.
  void SetUp() override {
    Init(6, 2, {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2}, std::vector<double>(12, 2500.0));
    const int rank = par::Rank();
    const int size = par::Size();
    GridGeometry& g = fx_->settings.geometry;
    const int rows = std::max(1, g.nrows / size);
    g.first_row = std::min(g.nrows, rank * rows + 1);
    g.last_row = rank == size - 1 ? g.nrows : std::min(g.nrows, (rank + 1) * rows);
    std::istringstream lu("[landuse_table]\n1\n" + test::ConstantLanduseEntry(1, "meadow"));
    lu.ignore(1000, '\n');
    landuse_ = ReadLanduseTable(fx_->diag, lu, ProgramVariant::kRichards);
    fx_->settings.landuse_table = test::Borrow(landuse_);
    Put("temperature_night", 1.0);
  }
  std::vector<LanduseEntry> landuse_;
};

TEST_F(SnowGlacierShareMpiTest, SharesAndRunoffAreThoseOfOneProcess) {
  Put("ice_firn", {1, 0.5, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0});
  test::SnowSection s;
  s.dir = dir();
  s.interval = 1440;
  s.T0 = 0.0;
  s.after += "[ice_firn]\n1\n6\n4\n3\n2\n0.01\n0.01\n0.005\n0.005\n5\n10\n3\n0\n0\n0\n" + dir() +
             "firnmelt.asc\n0\n" + dir() + "qfirn.stat 0\n" + dir() + "icemelt.asc\n0\n" + dir() +
             "qice.stat 0\n" + dir() + "qglac.stat 0\n";
  auto model = Build(s);
  model->SetInterceptionBeforeSnow(false);
  const par::GlacierShareRecord* one = model->glacier_share(1);
  const par::GlacierShareRecord* two = model->glacier_share(2);
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(one->has_glacier);
  EXPECT_DOUBLE_EQ(one->glacier, 2.5);
  EXPECT_DOUBLE_EQ(one->non_glacier, 3.5);
  EXPECT_TRUE(two->has_glacier);
  EXPECT_DOUBLE_EQ(two->glacier, 1.0);
  EXPECT_DOUBLE_EQ(two->non_glacier, 5.0);

  Matrix2 runoff(0, 0, 2, 0);
  model->SetQg(&runoff);
  for (const char* id : {"temperature", "precipitation"}) {
    Matrix2& m = *Entry(id)->data;
    for (int r = 1; r <= 6; ++r)
      for (int c = 1; c <= 2; ++c) m[r][c] = id[0] == 't' ? 4.0 : 0.0;
  }
  model->SnowStep({12, 1, 7, 2020});
  model->EndOfStep({12, 1, 7, 2020});
  // Subbasin 1: 24 mm of ice at (1,1), 16 mm of firn at (3,1), over six
  // cells with a glacier share of 2.5 / 6; subbasin 2: 24 mm of ice.
  const auto gain = [](double k) { return 1.0 - std::exp(-1.0 / k); };
  const double g1 = 2.5 / 6.0;
  const double expected1 = g1 * (gain(5.0) * 4.0 / g1 + gain(10.0) * 16.0 / 6.0 / g1);
  const double g2 = 1.0 / 6.0;
  const double expected2 = g2 * gain(5.0) * 4.0 / g2;
  EXPECT_NEAR(model->glacier_outflow(0, 1), gain(5.0) * 4.0 / g1, 1e-12);
  if (par::Rank() == 0) {
    EXPECT_NEAR(runoff[0][1], expected1, 1e-12);
    EXPECT_NEAR(runoff[0][2], expected2, 1e-12);
  }
  model->DeleteModule();
}

}  // namespace
}  // namespace torva

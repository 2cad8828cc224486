// The glacier list of the snow model on several processes: process 0 alone
// holds it and balances the glaciers; the others hold an empty list.
#include <gtest/gtest.h>

#include <algorithm>

#include "grids/distribution.h"
#include "snow/glacier_grids.h"
#include "snow/snowmod_fixture.h"

namespace torva {
namespace {

class SnowGlacierMpiTest : public test::SnowFixture {
 protected:
  void SetUp() override {
    Init(6, 2, std::vector<double>(12, 1.0), std::vector<double>(12, 100.0));
    const int rank = par::Rank();
    const int size = par::Size();
    GridGeometry& g = fx_->settings.geometry;
    const int rows = std::max(1, g.nrows / size);
    g.first_row = std::min(g.nrows, rank * rows + 1);
    g.last_row = rank == size - 1 ? g.nrows : std::min(g.nrows, (rank + 1) * rows);
  }
};

TEST_F(SnowGlacierMpiTest, OnlyTheFirstProcessHoldsTheList) {
  snow::GlacierGridSet grids(6, 2);
  grids.fraction.Fill(0.0);
  snow::GlacierGridSet::Set(grids.codes, {{4, 4}, {4, -9999}});
  snow::GlacierGridSet::Set(grids.fraction, {{1, 1}, {1, 0}});
  grids.mass_balance[1][1] = 500.0;
  auto model = Build(test::SnowSection{});
  model->AttachGlaciers(grids.View(), snow::Dynamic());
  model->BuildGlacierList();
  model->SetUpGlaciers();
  model->RunGlacierBalance();
  const bool first = par::Rank() == 0;
  EXPECT_EQ(model->glacier_list().size(), first ? 1u : 0u);
  if (first) {
    EXPECT_GT(model->glacier_list()[0].previous_area, 0.0543);
  }
  // Other processes leave the grids they were given alone.
  EXPECT_EQ(grids.codes[2][2] == 4.0, first);
  model->DeleteModule();
}

}  // namespace
}  // namespace torva

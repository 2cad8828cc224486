// The snow model on several processes: the first process holds the grids of
// the redistribution methods whole and alone computes the terrain grids,
// every other process holds its own strip of rows.
#include <gtest/gtest.h>

#include <algorithm>

#include "grids/distribution.h"
#include "snow/snowmod_fixture.h"

namespace torva {
namespace {

using test::SnowSection;

class SnowModelMpiTest : public test::SnowFixture {
 protected:
  // Six rows, one strip of rows per process (the last takes the rest).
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

TEST_F(SnowModelMpiTest, FirstProcessHoldsTheRedistributionGridsWhole) {
  for (const int method : {1, 8}) {
    SCOPED_TRACE(method);
    SetUp();
    SnowSection s;
    s.method = method;
    auto model = Build(s);
    const GridGeometry& g = fx_->settings.geometry;
    const bool whole = method == 8 && par::Rank() == 0;
    EXPECT_EQ(model->whole_grid(), whole);
    const GridTableEntry* solid = Entry("snowstorage_solid");
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid->first_row, whole ? 1 : g.first_row);
    EXPECT_EQ(solid->last_row, whole ? g.nrows : g.last_row);
    EXPECT_EQ(model->grid(SnowGrid::kSolid)->HasRow(g.nrows), whole || g.last_row == g.nrows);
    // The flux grids stay on the strip.
    EXPECT_EQ(Entry("snow_fraction")->first_row, g.first_row);
    EXPECT_EQ(Entry("snow_fraction")->last_row, g.last_row);
    EXPECT_EQ(Entry("max_deposition") != nullptr, whole);
    EXPECT_EQ(Entry("elev_order_row") != nullptr, whole);
    EXPECT_EQ(Entry("input_mass") != nullptr, method == 8);
    model->DeleteModule();
    EXPECT_EQ(Entry("snowstorage_solid"), nullptr);
  }
}

}  // namespace
}  // namespace torva

// Snow slides of the snow model on 1, 2 and 3 processes over the hand-made
// partitions of a 4 x 10 grid: the storages gathered to process 0, swept
// there and scattered back leave every process's cells as one sweep over
// the whole grid leaves them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grids/distribution.h"
#include "grids/distribution_fixture.h"
#include "grids/distribution_glacier.h"
#include "snow/snow_mpi_fixture.h"
#include "snow/snow_redistribution.h"
#include "snow/snow_terrain.h"
#include "support/test_support.h"

namespace torva {
namespace {

// Runs one step of the model on the hand-made partition, then repeats the slide in the test over
// whole grids. Each process holds both results and compares only the cells it owns, so no expected
// values have to be sent between processes.
class SnowSlideMpiTest : public test::SnowMpiFixture {
 protected:
  void SetUp() override {
    const int rows = test::kStripRows, cols = test::kStripCols;
    std::vector<double> zones, elevation;
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c) {
        const bool in = test::HandOwner(part.hand, r, c) >= 0;
        zones.push_back(in ? (c <= 5 ? 1.0 : 2.0) : test::X);
        // The bump of 0, 7 or 14 m is smaller than the fall of 50 m per row and 20 m per column,
        // so the ground still drops towards higher rows and columns: cells (1, 1), (1, 2) and (1,
        // 3) lie at 1937, 1924 and 1890 m.
        elevation.push_back(2000.0 - 50.0 * r - 20.0 * c + 7.0 * ((r * c) % 3));
      }
    Init(rows, cols, zones, elevation);
    elevation_ = elevation;
    UseMeadow();
    Put("temperature_night", 1.0);
    Put("wind_speed", 0.0);
    RegisterPartition();
  }
  // Takes values for the whole grid row by row, the same on every process; cell (2, 3) of the ten
  // columns reads index 12.
  void Fill(const std::string& id, const std::vector<double>& values) {
    Matrix2& m = *Entry(id)->data;
    for (int r = 1; r <= test::kStripRows; ++r)
      for (int c = 1; c <= test::kStripCols; ++c)
        m[r][c] = values[static_cast<std::size_t>((r - 1) * test::kStripCols + c - 1)];
  }

  std::vector<double> elevation_;
};

TEST_F(SnowSlideMpiTest, EveryProcessHoldsTheSweepOfTheWholeGrid) {
  const int n = test::kStripRows, m = test::kStripCols;
  std::vector<double> slope, f[4];
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= m; ++c) {
      // Slopes run from 25 to 43 degrees in steps of 3, so some cells stay below the limit of 30
      // and release nothing. Cell (1, 1) gets 25 + 3 * 3 = 34. The four fractions of a cell are 0,
      // 0.2, 0.4 and 0.6, rotated from cell to cell.
      slope.push_back(25.0 + 3.0 * ((r + 2 * c) % 7));
      for (int d = 0; d < 4; ++d) f[d].push_back(0.2 * ((r + c + d) % 4));
    }
  Fill("slope_angle", slope);
  for (int d = 0; d < 4; ++d) Fill("slidefraction" + std::to_string(d + 1), f[d]);
  test::SnowSection s;
  s.dir = dir();
  s.method = 8;
  s.slide_mass_fraction = "0.1";
  auto model = Build(s);
  model->SetColumnRanges(part.columns);
  model->SetInterceptionBeforeSnow(false);
  Fill("temperature", std::vector<double>(std::size_t(n * m), -5.0));
  Fill("precipitation", std::vector<double>(std::size_t(n * m), 100.0));
  model->SnowStep({1, 1, 1, 2020});
  // The slide belongs to the end of the step, so the grids are compared only after this call.
  model->EndOfStep({1, 1, 1, 2020});

  // The same sweep over whole grids of this test, from 100 mm of fresh
  // snow in every zone cell.
  const Matrix2& zone = *Entry("zone_grid")->data;
  // Owns the grids behind the raw pointers in g; the matrices stay in place when the vector grows.
  std::vector<std::unique_ptr<Matrix2>> own;
  const auto grid = [&](double value) {
    own.push_back(std::make_unique<Matrix2>(1, n, m, n));
    own.back()->Fill(value);
    return own.back().get();
  };
  snow::SlideGrids g;
  g.nrows = n;
  g.ncols = m;
  g.zone = &zone;
  g.slope = Entry("slope_angle")->data;
  for (std::size_t d = 0; d < 4; ++d)
    g.fractions[d] = Entry("slidefraction" + std::to_string(d + 1))->data;
  Matrix2* max_dep = grid(0.0);
  Matrix2* order_row = grid(0.0);
  Matrix2* order_col = grid(0.0);
  std::vector<snow::TerrainCell> cells;
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= m; ++c) {
      if (zone[r][c] == test::X) continue;
      (*max_dep)[r][c] = snow::MaxDeposition((*g.slope)[r][c], 55.0, 1.5);
      cells.push_back({r, c, elevation_[std::size_t((r - 1) * m + c - 1)]});
    }
  const std::vector<snow::TerrainCell> order = snow::ElevationOrder(cells);
  // The order grids are a list laid over the zone cells: the k-th zone cell in row order stores
  // the position of the k-th cell of the sweep, not its own rank.
  std::size_t k = 0;
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= m; ++c)
      if (zone[r][c] != test::X) {
        (*order_row)[r][c] = order[k].row;
        (*order_col)[r][c] = order[k].col;
        ++k;
      }
  g.max_deposition = max_dep;
  g.order_row = order_row;
  g.order_col = order_col;
  g.open = {grid(100.0), grid(100.0), grid(0.0)};
  g.input = grid(0.0);
  g.mobile = grid(0.0);
  g.deposition = grid(0.0);
  // Changes the grids of g in place; the share 0.1 has to equal slide_mass_fraction above.
  snow::RedistributeSnow(g, {30.0, 0.1});

  int checked = 0;
  double moved = 0.0;
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= m; ++c) {
      if (test::HandOwner(part.hand, r, c) != rank) continue;
      SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
      EXPECT_NEAR((*model->grid(SnowGrid::kTotal))[r][c], (*g.open.total)[r][c], 1e-12);
      EXPECT_NEAR((*model->grid(SnowGrid::kSolid))[r][c], (*g.open.solid)[r][c], 1e-12);
      EXPECT_EQ((*model->grid(SnowGrid::kInputMass))[r][c], (*g.input)[r][c]);
      EXPECT_EQ((*model->grid(SnowGrid::kMobileMass))[r][c], (*g.mobile)[r][c]);
      EXPECT_EQ((*model->grid(SnowGrid::kDeposition))[r][c], (*g.deposition)[r][c]);
      moved += (*g.input)[r][c];
      ++checked;
    }
  // Catches a process that compared nothing; being no ASSERT, it lets a failing process still
  // reach the sum below.
  EXPECT_GT(checked, 0);
  // Each process fills only its own slot, so the slots add up without overlap.
  std::vector<double> per_process(static_cast<std::size_t>(size), 0.0);
  per_process[static_cast<std::size_t>(rank)] = moved;
  par::SumDisjoint(fx_->diag, per_process);
  double all = 0.0;
  for (double v : per_process) all += v;
  EXPECT_GT(all, 10.0);  // slopes of 30 degrees and more released snow
  model->DeleteModule();
}

}  // namespace
}  // namespace torva

// The potential evapotranspiration on several processes: every process
// computes its strip of rows, and each of its cells equals the cell of the
// same step computed over the whole grid by one process.
#include <gtest/gtest.h>

#include <algorithm>

#include "etpetr_fixture.h"
#include "grids/distribution.h"
#include "tables/multilayer_landuse.h"

namespace torva {
namespace {

using test::EvapoGrids;
using test::Section;
using test::X;
using G = verdunstungsmodellklasse::StepGrid;

// Fills a bench before Build; strip and whole must get identical values, or their cells could not
// be compared. With several layers the land use is 1 everywhere, matching the index of the entry
// the test fills in its table.
void PutInput(EvapoGrids& g, int layers) {
  g.PutLayers(layers);
  if (layers > 1) g.Put("landuse", 1.0);
  g.Put("temperature", {18, 12, 8, 4, -2, X});
  g.Put("temperature_night", {10, 5, 2, 0, -6, X});
  g.Put("air_humidity", {0.5, 0.6, 0.7, 0.8, 0.9, X});
  g.Put("wind_speed", {2, 3, 1, 5, 0.5, X});
  g.Put("SurfaceEvaporationResistance", 150.0);
  g.Put("albedo", {0.2, 0.25, 0.15, 0.3, 0.6, X});
  g.Put("global_radiation", {500, 600, 700, 400, 300, X});
}

TEST(EvapoMpiTest, StripsEqualTheWholeGrid) {
  const int rank = par::Rank();
  const int size = par::Size();
  // Two processes get row 1 and rows 2 to 3, as the last one takes the remainder. With more than
  // three, the min keeps the surplus ones on row 3, which is then computed repeatedly.
  const int rows = std::max(1, 3 / size);
  const int first = std::min(3, rank * rows + 1);
  const int last = rank == size - 1 ? 3 : std::min(3, (rank + 1) * rows);
  // Declared outside the loops so that it outlives the benches whose settings refer to it.
  std::vector<MultilayerLanduseEntry> table(2);
  table[1].layerCount = 3;
  table[1].k_extinct = 0.5;
  table[1].LAI_scale = 7.0;
  for (const int layers : {1, 3}) {
    for (const int interval : {60, 1440}) {
      SCOPED_TRACE(layers);
      SCOPED_TRACE(interval);
      EvapoGrids strip(first, last);
      // Each process computes the whole grid itself as its reference, so no results need to be
      // gathered.
      EvapoGrids whole(1, 3);
      for (EvapoGrids* g : {&strip, &whole}) {
        if (layers > 1) g->fx_->settings.multilayer_table = test::Borrow(table);
        PutInput(*g, layers);
        ASSERT_EQ(g->Build(Section(1, interval)), -1) << g->fx_->screen.str();
      }
      // The same calls in the same order on every process.
      for (EvapoGrids* g : {&strip, &whole})
        g->model_->PotentialEvapotranspiration(ModelDate{11, 21, 6, 2020});
      const auto& s = *strip.model_;
      const auto& w = *whole.model_;
      // The loop covers only the rows this process owns, but includes the outside cell (3,2).
      // Equality is exact, without a tolerance: the same cell must give the same bits however the
      // rows are split.
      for (int r = first; r <= last; ++r)
        for (int c = 1; c <= 2; ++c) {
          for (int l = 0; l <= layers; ++l) {
            EXPECT_EQ((*s.etp(l))[r][c], (*w.etp(l))[r][c]) << r << c << l;
            EXPECT_EQ((*s.eip(l))[r][c], (*w.eip(l))[r][c]) << r << c << l;
          }
          for (G k : {G::kPotentialEvaporation, G::kCorrectedRadiation, G::kCloudiness,
                      G::kSunshineAccumulator})
            EXPECT_EQ((*s.grid(k))[r][c], (*w.grid(k))[r][c]) << r << c;
        }
      strip.Release();
      whole.Release();
    }
  }
}

}  // namespace
}  // namespace torva

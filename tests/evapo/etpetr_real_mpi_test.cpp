// The snow evaporation and the totals of the real evapotranspiration on
// several processes: every process computes its strip of rows, each cell
// equals the cell of the same step over the whole grid on one process, and
// the zone means of the statistics, combined over the processes, equal
// those of the whole grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "etpetr_fixture.h"
#include "grids/distribution.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::EvapoGrids;
using test::Section;
using test::X;
using G = verdunstungsmodellklasse::StepGrid;

TEST(EvapoRealMpiTest, StripsEqualTheWholeGrid) {
  const int rank = par::Rank();
  const int size = par::Size();
  const int rows = std::max(1, 3 / size);
  const int first = std::min(3, rank * rows + 1);
  const int last = rank == size - 1 ? 3 : std::min(3, (rank + 1) * rows);
  std::string section = Section(1, 60);
  section = test::With(section, "etr.stat 1001", "etr.stat 2001");
  section = test::With(section, "esnow.stat 0", "esnow.stat 2001");
  EvapoGrids strip(first, last);
  EvapoGrids whole(1, 3);
  for (EvapoGrids* g : {&strip, &whole}) {
    g->PutLayers(1);
    g->PutPenmanInput();
    g->Put("global_radiation", 300.0);
    g->Put("GlacierizedCells", {0, 0.25, 1, 0.5, X, X});
    g->Put("snowstorage_solid", {3, 0, 10, 1.5, 0.5, X});
    g->Put("interception_evaporation0", {0.1, 0.2, 0.3, 0.4, 0.5, X});
    ASSERT_EQ(g->Build(section), -1) << g->fx_->screen.str();
    g->model_->SetSolidSnowStorage(&g->Grid("snowstorage_solid"));
  }
  // The same calls in the same order on every process.
  const ModelDate noon{12, 21, 6, 2020};
  for (EvapoGrids* g : {&strip, &whole}) {
    g->model_->PotentialEvapotranspiration(noon);
    g->model_->SnowEvaporation(noon);
    g->model_->BeginRealEvapotranspiration(noon);
    g->model_->EndOfStep(noon);
  }
  const auto& s = *strip.model_;
  const auto& w = *whole.model_;
  for (int r = first; r <= last; ++r)
    for (int c = 1; c <= 2; ++c) {
      for (int l = 0; l <= 1; ++l) EXPECT_EQ((*s.etr(l))[r][c], (*w.etr(l))[r][c]) << r << c;
      EXPECT_EQ((*s.grid(G::kSnowEvaporation))[r][c], (*w.grid(G::kSnowEvaporation))[r][c]);
      EXPECT_EQ(strip.Grid("snowstorage_solid")[r][c], whole.Grid("snowstorage_solid")[r][c]);
    }
  // Process 0 holds the rows of the tables.
  if (rank == 0) {
    for (const auto& [a, b] :
         {std::pair{s.etr_statistic(0), w.etr_statistic(0)},
          std::pair{s.etr_statistic(1), w.etr_statistic(1)},
          std::pair{s.statistic(G::kSnowEvaporation), w.statistic(G::kSnowEvaporation)}})
      for (std::size_t k = 1; k <= 3; ++k)
        EXPECT_NEAR(a->descriptor()->current.at(k), b->descriptor()->current.at(k), 1e-12) << k;
  }
  strip.Release();
  whole.Release();
}

}  // namespace
}  // namespace torva

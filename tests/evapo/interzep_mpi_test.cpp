// Interception on several processes: every process computes its strip of
// rows, and each of its cells equals the cell of the same steps computed
// over the whole grid by one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "grids/distribution.h"
#include "interzep_fixture.h"

namespace torva {
namespace {

using test::InterceptionGrids;

// Drives two models in the same process through five steps of identical weather, one on this
// process's rows and one on all three rows. The reference therefore needs no rows gathered from
// other processes. Storage and canopy snow carry over from step to step, so the outputs are
// compared after each step and not just at the end.
TEST(InterceptionMpiTest, StripsEqualTheWholeGrid) {
  const int rank = par::Rank();
  const int size = par::Size();
  // At least one row each: with 2 processes, rank 0 takes row 1 and rank 1, being last, takes rows
  // 2 to 3. With 4, both rank 2 and rank 3 compute row 3, so no strip is empty.
  const int rows = std::max(1, 3 / size);
  const int first = std::min(3, rank * rows + 1);
  const int last = rank == size - 1 ? 3 : std::min(3, (rank + 1) * rows);
  for (const int layers : {1, 3})
    for (const int method : {12, 22}) {
      SCOPED_TRACE(layers);
      SCOPED_TRACE(method);
      InterceptionGrids strip(first, last);
      InterceptionGrids whole(1, 3);
      for (InterceptionGrids* g : {&strip, &whole}) {
        if (layers > 1) g->UseMultilayer(layers);
        g->PutLayers(layers);
        g->PutMeteo();
        ASSERT_EQ(g->Build(test::InterceptionSection(method, 60)), -1) << g->fx_->screen.str();
        g->model_->SetSnowParameters(1.0, 0.0);
      }
      std::vector<std::string> ids;
      for (int l = 0; l <= layers; ++l)
        for (const char* kind : {"interception_storage", "interception_evaporation", "throughfall",
                                 "pot_transpiration"})
          ids.push_back(kind + std::to_string(l));
      // Only method 22 of the two compares the canopy snow grids.
      if (method > 20)
        for (const char* id : {"Snow_canopy_load", "Snow_canopy_unload_solid",
                               "Snow_canopy_temperature", "Snow_canopy_albedo"})
          ids.push_back(id);
      for (int k = 0; k < 5; ++k) {
        // The same calls in the same order on every process.
        for (InterceptionGrids* g : {&strip, &whole}) {
          Matrix2& t = g->Grid("temperature");
          Matrix2& p = g->Grid("precipitation");
          for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 2; ++c) {
              // Runs from -6 at step 0 to 7 at step 4, so the steps cover both frost and thaw.
              t[r][c] = -5.0 + 2.5 * k + r - c;
              p[r][c] = 1.0 + 0.5 * ((r + c + k) % 3);
              for (int l = 0; l <= layers; ++l)
                g->Grid("potential_InterceptionEvap" + std::to_string(l))[r][c] = 0.1 * (k % 2);
            }
          g->model_->step(ModelDate{k, 2, 5, 2020});
        }
        // Exact equality, without a tolerance, and only over the strip's own rows.
        for (const std::string& id : ids) {
          const Matrix2& s = strip.Grid(id);
          const Matrix2& w = whole.Grid(id);
          for (int r = first; r <= last; ++r)
            for (int c = 1; c <= 2; ++c) EXPECT_EQ(s[r][c], w[r][c]) << id << " " << r << c;
        }
      }
      strip.Release();
      whole.Release();
    }
}

}  // namespace
}  // namespace torva

// The groundwater solver on the program's own partition of a valley whose
// aquifer the process borders cut in the middle of rows: the heads and
// fluxes of every process's cells are those of one process holding the
// whole valley: the relaxed sweeps with a fixed and with an adaptive factor,
// and the row pass, whose shared rows are solved once across the processes.
#include "gwflow_partition.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "grids/distribution.h"
#include "gwflow_fixture.h"

namespace torva {
namespace {

using test::GwFixture;
using test::GwSection;

constexpr int kRows = 12;
constexpr int kCols = 15;
constexpr int kRiverCol = 8;

// A valley widening downstream, its river in column 8 held at 1.5 m below
// the ground, rain on the slopes as a fixed inflow into the upper layer.
bool InValley(int r, int c) { return std::abs(c - kRiverCol) <= 3 + r / 2; }

void FillValley(GwFixture& fx) {
  fx.zone->Fill(kNoData);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      if (!InValley(r, c)) continue;
      (*fx.zone)[r][c] = 1.0;
      (*fx.elevation)[r][c] = 100.0 - 0.4 * r + 0.9 * std::abs(c - kRiverCol);
      (*fx.distance)[r][c] = -1.0 - 0.1 * ((r + c) % 4);
      if (c == kRiverCol)
        fx.Grid("gw_boundary_fix_h_1")[r][c] = (*fx.elevation)[r][c] - 1.5;
      else
        fx.Grid("gw_boundary_fix_q_1")[r][c] = 2e-7 * (1 + (r * c) % 3);
    }
  fx.Grid("gw_k_x_1").Fill(8e-4);
  fx.Grid("gw_k_y_1").Fill(3e-4);
  fx.Grid("gw_k_x_2").Fill(2e-4);
  fx.Grid("gw_k_y_2").Fill(5e-4);
}

GwSection ValleySection(int solver, double sor) {
  GwSection s;
  s.layers = 2;
  s.solver = solver;
  s.sor = sor;
  s.alpha = 0.8;
  s.max_iterations = 60;
  s.max_error = 1e-11;
  return s;
}

// The valley held and solved whole by this process, or shared over all.
struct Valley {
  Valley(int solver, double sor, bool shared) : fx(kRows, kCols, 2, 50.0) {
    FillValley(fx);
    if (shared) partition = std::make_unique<test::ProgramPartition>(fx);
    EXPECT_EQ(fx.TryBuild(ValleySection(solver, sor)).code, -1) << fx.screen.str();
  }
  GwFixture fx;
  std::unique_ptr<test::ProgramPartition> partition;
};

// Rows whose domain cells belong to more than one process.
int SharedRows(const Matrix2& owners) {
  int shared = 0;
  for (int r = owners.first_row(); r <= owners.last_row(); ++r) {
    double first = kNoData;
    for (int c = 1; c <= kCols; ++c) {
      if (owners[r][c] == kNoData) continue;
      if (first == kNoData) first = owners[r][c];
      if (owners[r][c] != first) {
        ++shared;
        break;
      }
    }
  }
  return shared;
}

struct SolverCase {
  int solver;
  double sor;
};

TEST(GroundwaterPartition, BordersThroughTheAquiferLeaveHeadsAsOnOneProcess) {
  const int threads = omp_get_max_threads();
  omp_set_num_threads(2);
  for (const SolverCase& sc : {SolverCase{1, 1.4}, SolverCase{1, 0.0}, SolverCase{2, 1.0}}) {
    SCOPED_TRACE("solver " + std::to_string(sc.solver) + ", factor " + std::to_string(sc.sor));
    const int solver = sc.solver;
    const double sor = sc.sor;
    // Every process builds and solves both, in the same order.
    Valley shared(solver, sor, true);
    Valley whole(solver, sor, false);
    if (par::Size() > 1 && par::Rank() == 0) {
      ASSERT_EQ(SharedRows(shared.partition->p.owners), par::Size() - 1)
          << "every border between two processes should cut a row of the aquifer";
    }
    gwflowclass& a = *shared.fx.model;
    gwflowclass& b = *whole.fx.model;
    a.Solve();
    b.Solve();
    EXPECT_EQ(a.iterations().count, b.iterations().count);
    EXPECT_EQ(a.iterations().max_change, b.iterations().max_change);
    long compared = 0;
    for (int k = 1; k <= 2; ++k)
      for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
          if (!a.cells().Own(r, c)) continue;
          ++compared;
          ASSERT_EQ(a.layer(k).head[r][c], b.layer(k).head[r][c]) << k << " " << r << " " << c;
          ASSERT_EQ(a.layer(k).qx[r][c], b.layer(k).qx[r][c]) << k << " " << r << " " << c;
          ASSERT_EQ(a.layer(k).qy[r][c], b.layer(k).qy[r][c]) << k << " " << r << " " << c;
        }
    EXPECT_GT(compared, 0);
    // Water flows across the borders: towards the river, and down the valley.
    const int r = kRows / 2;
    EXPECT_GT(b.layer(1).head[r][kRiverCol - 2], b.layer(1).head[r][kRiverCol]);
    EXPECT_NE(b.layer(1).qy[r][kRiverCol - 2], 0.0);
  }
  omp_set_num_threads(threads);
}

}  // namespace
}  // namespace torva

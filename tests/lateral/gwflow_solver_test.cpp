// The solver of the groundwater model as a whole: it reaches the analytical
// heads and fluxes of simple aquifers, gives the same heads on any number of
// threads and processes, counts oscillating cells over all processes and
// writes its progress line.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/error_codes.h"
#include "grids/distribution.h"
#include "grids/distribution_fixture.h"
#include "gwflow_basin.h"
#include "gwflow_fixture.h"

namespace torva {
namespace {

using test::GwFixture;
using test::GwSection;
using test::kStripCols;
using test::kStripRows;
using test::PartitionedBasin;
using test::TwoThreads;
using test::WholeBasin;

// A confined layer 1 m thick (the soil profile), one row of 11 cells of
// 100 m, K = 1e-4 m/s, almost no storage, so that one sub-step reaches the
// steady state.
struct SteadyRow {
  explicit SteadyRow(int solver = 1) : fx(1, 11, 1) {
    fx.elevation->Fill(-100.0);  // the layer top lies far below the heads
    fx.distance->Fill(105.0);    // start heads 5 m
    fx.Grid("gw_storage_coeff_1").Fill(1e-15);
    section.solver = solver;
    section.max_iterations = 100000;
    section.max_error = 1e-13;
    section.sor = 1.5;
  }
  TwoThreads threads;
  gwflowclass& Build() {
    const test::ConsoleRun run = fx.TryBuild(section);
    EXPECT_EQ(run.code, -1) << run.screen;
    return *fx.model;
  }
  GwFixture fx;
  GwSection section;
};

constexpr double kK = 1e-4;    // [m/s]
constexpr double kT = 1e-4;    // K x 1 m [m2/s]
constexpr double kL = 1000.0;  // distance of the fixed heads [m]

TEST(GroundwaterSolve, ConfinedLayerBetweenFixedHeadsIsLinearWithUniformFlux) {
  SteadyRow s;
  Matrix2& fixed = s.fx.Grid("gw_boundary_fix_h_1");
  fixed[1][1] = 10.0;
  fixed[1][11] = 0.0;
  gwflowclass& m = s.Build();
  m.Solve();
  const GroundwaterLayer& l = m.layer(1);
  for (int r = 1; r <= 1; ++r)
    for (int c = 1; c <= 11; ++c) {
      EXPECT_NEAR(l.head[r][c], 10.0 - (c - 1), 1e-7) << r << " " << c;
      // K dh / L towards the east; no flow over the east border nor over the
      // south border.
      EXPECT_NEAR(l.qx[r][c], c < 11 ? kK * 10.0 / kL : 0.0, 1e-12) << r << " " << c;
      EXPECT_NEAR(l.qy[r][c], 0.0, 1e-12) << r << " " << c;
    }
  EXPECT_GT(m.iterations().count, 1);
  EXPECT_LE(m.iterations().max_change, 1e-13);
}

TEST(GroundwaterSolve, UniformInflowBetweenFixedHeadsGivesTheParabola) {
  SteadyRow s;
  Matrix2& fixed = s.fx.Grid("gw_boundary_fix_h_1");
  Matrix2& inflow = s.fx.Grid("gw_boundary_fix_q_1");
  constexpr double q = 1e-9;  // [m/s]
  fixed[1][1] = fixed[1][11] = 2.0;
  for (int c = 2; c <= 10; ++c) inflow[1][c] = q;
  gwflowclass& m = s.Build();
  m.Solve();
  for (int r = 1; r <= 1; ++r)
    for (int c = 1; c <= 11; ++c) {
      const double x = 100.0 * (c - 1);
      EXPECT_NEAR(m.layer(1).head[r][c], 2.0 + q * x * (kL - x) / (2.0 * kT), 1e-6) << c;
    }
}

TEST(GroundwaterSolve, IsolatedCellWithInflowRisesByQdtOverS) {
  for (const int solver : {1, 2}) {
    SCOPED_TRACE(solver);
    GwFixture fx(3, 3, 1);
    fx.zone->Fill(kNoData);
    (*fx.zone)[2][2] = 1.0;
    fx.Grid("gw_boundary_fix_q_1")[2][2] = 1e-6;  // [m/s]
    GwSection s;
    s.solver = solver;
    ASSERT_EQ(fx.TryBuild(s).code, -1) << fx.screen.str();
    gwflowclass& m = *fx.model;
    const double start = m.layer(1).head[2][2];
    m.Solve();
    // 1e-6 m/s for 3600 s into pores of 0.1.
    EXPECT_NEAR(m.layer(1).head[2][2] - start, 1e-6 * 3600.0 / 0.1, 1e-12);
    EXPECT_EQ(m.layer(1).tx[2][2], 0.0);
    EXPECT_EQ(m.layer(1).ty[2][2], 0.0);
  }
}

TEST(GroundwaterSolve, ProgressLineOfTheSweeps) {
  SteadyRow s;
  s.section.max_iterations = 3;
  s.section.sor = 1.5;
  s.fx.Grid("gw_boundary_fix_h_1")[1][1] = 10.0;
  gwflowclass& m = s.Build();
  m.SetReportInterval(1);
  m.BeginStep(ModelDate{6, 2, 5, 2020});
  s.fx.screen.str("");
  m.Solve();
  const std::string screen = s.fx.screen.str();
  const std::string start = "GWlevel 1, MPI-rank " + std::to_string(par::Rank()) + ", Steps 3 err ";
  EXPECT_TRUE(test::Has(screen, start)) << screen;
  EXPECT_TRUE(test::Has(screen, ", SOR 1.5, osc. at 0 points (av: 0, max 0)\n")) << screen;
}

// ---------------------------------------------------------------------------
// The same heads on any number of threads and processes.

void ExpectSameHeads(gwflowclass& a, gwflowclass& b, bool own_cells_of_a) {
  for (int k = 1; k <= 2; ++k)
    for (int r = 1; r <= kStripRows; ++r)
      for (int c = 1; c <= kStripCols; ++c) {
        if (own_cells_of_a && !a.cells().Own(r, c)) continue;
        if (!a.cells().InZone(r, c)) continue;
        ASSERT_EQ(a.layer(k).head[r][c], b.layer(k).head[r][c]) << k << " " << r << " " << c;
        ASSERT_EQ(a.layer(k).qx[r][c], b.layer(k).qx[r][c]) << k << " " << r << " " << c;
        ASSERT_EQ(a.layer(k).qy[r][c], b.layer(k).qy[r][c]) << k << " " << r << " " << c;
      }
}

TEST(GroundwaterSolve, HeadsDoNotDependOnTheNumberOfThreads) {
  const int threads = omp_get_max_threads();
  for (const auto& [solver, sor] : {std::pair{1, 1.3}, std::pair{1, 0.0}, std::pair{2, 1.0}}) {
    SCOPED_TRACE(solver * 10 + sor);
    WholeBasin one(solver, sor);
    WholeBasin eight(solver, sor);
    omp_set_num_threads(1);
    one.fx.model->Solve();
    omp_set_num_threads(8);
    eight.fx.model->Solve();
    omp_set_num_threads(threads);
    EXPECT_EQ(one.fx.model->iterations().count, eight.fx.model->iterations().count);
    ExpectSameHeads(*one.fx.model, *eight.fx.model, false);
    // The heads moved.
    EXPECT_NE(one.fx.model->layer(1).head[4][6], one.fx.model->layer(1).head_old_old[4][6]);
  }
}

TEST(GroundwaterSolve, HeadsDoNotDependOnTheNumberOfProcesses) {
  const TwoThreads threads;
  for (const double sor : {1.3, 0.0}) {
    SCOPED_TRACE(sor);
    // Every process builds and solves both, in the same order.
    PartitionedBasin shared(1, sor);
    WholeBasin whole(1, sor);
    shared.fx.model->Solve();
    whole.fx.model->Solve();
    EXPECT_EQ(shared.fx.model->iterations().count, whole.fx.model->iterations().count);
    EXPECT_EQ(shared.fx.model->iterations().max_change, whole.fx.model->iterations().max_change);
    ExpectSameHeads(*shared.fx.model, *whole.fx.model, true);
  }
}

TEST(GroundwaterSolve, OscillatingCellsAreCountedOverAllProcesses) {
  // Solver 3 leaves the heads as they are set here.
  PartitionedBasin shared(3, 1.0);
  gwflowclass& m = *shared.fx.model;
  GroundwaterLayer& l = m.layer(1);
  // Rose by 1 m in the previous sub-step and falls by 0.5 m (and 0.25 m) now;
  // (4, 5) changes too little to count.
  const struct {
    int r, c;
    double fall;
  } cells[] = {{1, 4, 0.5}, {2, 9, 0.25}, {3, 2, 0.5}, {4, 5, 1e-13}};
  for (const auto& cell : cells) {
    if (!m.cells().Own(cell.r, cell.c)) continue;
    l.head_old_old[cell.r][cell.c] = l.head_old[cell.r][cell.c] - 1.0;
    l.head[cell.r][cell.c] = l.head_old[cell.r][cell.c] - cell.fall;
  }
  EXPECT_EQ(m.CountOscillations(1), 3.0);
  EXPECT_EQ(m.iterations().oscillations.count, 3);
  EXPECT_DOUBLE_EQ(m.iterations().oscillations.sum, 1.25);
  EXPECT_DOUBLE_EQ(m.iterations().oscillations.max, 0.5);
}

}  // namespace
}  // namespace torva

// The solver of the groundwater model as a whole: it reaches the analytical
// heads and fluxes of simple aquifers, gives the same heads on any number of
// threads and processes, counts oscillating cells over all processes and
// writes its progress line.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/base/dump_options.h"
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
// The relaxed sweeps against a direct solve of the same implicit step.

// The heads of a confined layer of thickness b after one fully implicit
// step, by Gaussian elimination of the cell equations
// A s (h - h0)/dt = sum C (hX - h) + A q, C the harmonic mean of the two
// cells' transmissivities K b, with the fixed heads as they are.
std::vector<double> DirectHeads(int nrows, int ncols, const Matrix2& kx, const Matrix2& ky,
                                const Matrix2& h0, const Matrix2& fixed, const Matrix2& inflow,
                                double s, double dt, double cell, double b = 1.0) {
  const int n = nrows * ncols;
  const auto at = [&](int r, int c) { return (r - 1) * ncols + (c - 1); };
  std::vector<double> a(static_cast<std::size_t>(n * n), 0.0), x(static_cast<std::size_t>(n));
  const auto m = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(i * n + j)]; };
  const auto face = [b](double k1, double k2) { return 2.0 * b * k1 * b * k2 / (b * k1 + b * k2); };
  const double area = cell * cell;
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) {
      const int i = at(r, c);
      if (fixed[r][c] != kNoData) {
        m(i, i) = 1.0;
        x[std::size_t(i)] = fixed[r][c];
        continue;
      }
      m(i, i) = area * s / dt;
      x[std::size_t(i)] =
          area * s / dt * h0[r][c] + area * (inflow[r][c] > kNoData ? inflow[r][c] : 0.0);
      const auto add = [&](int rn, int cn, double conductance) {
        if (rn < 1 || rn > nrows || cn < 1 || cn > ncols) return;
        m(i, i) += conductance;
        m(i, at(rn, cn)) -= conductance;
      };
      add(r, c + 1, c < ncols ? face(kx[r][c], kx[r][c + 1]) : 0.0);
      add(r, c - 1, c > 1 ? face(kx[r][c - 1], kx[r][c]) : 0.0);
      add(r + 1, c, r < nrows ? face(ky[r][c], ky[r + 1][c]) : 0.0);
      add(r - 1, c, r > 1 ? face(ky[r - 1][c], ky[r][c]) : 0.0);
    }
  for (int k = 0; k < n; ++k) {
    int pivot = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(m(i, k)) > std::fabs(m(pivot, k))) pivot = i;
    for (int j = 0; j < n; ++j) std::swap(m(k, j), m(pivot, j));
    std::swap(x[std::size_t(k)], x[std::size_t(pivot)]);
    for (int i = k + 1; i < n; ++i) {
      const double f = m(i, k) / m(k, k);
      if (f == 0.0) continue;
      for (int j = k; j < n; ++j) m(i, j) -= f * m(k, j);
      x[std::size_t(i)] -= f * x[std::size_t(k)];
    }
  }
  for (int i = n - 1; i >= 0; --i) {
    double sum = x[std::size_t(i)];
    for (int j = i + 1; j < n; ++j) sum -= m(i, j) * x[std::size_t(j)];
    x[std::size_t(i)] = sum / m(i, i);
  }
  return x;
}

TEST(GroundwaterSolve, RelaxedSweepsReachTheDirectSolveForEveryFactor) {
  // Random anisotropic conductivities (a fixed seed), a storage coefficient
  // so small that the step is nearly steady, two fixed heads and an inflow.
  constexpr int kRowsHere = 7;
  constexpr int kColsHere = 9;
  constexpr double kTiny = 1e-7;
  for (const double sor : {1.0, 1.2, 1.5, 1.8}) {
    SCOPED_TRACE(sor);
    GwFixture fx(kRowsHere, kColsHere, 1);
    fx.elevation->Fill(-100.0);  // the layer top far below the heads: confined
    std::uint32_t seed = 12345;
    const auto random = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<double>(seed >> 8) / 16777216.0;
    };
    Matrix2& kx = fx.Grid("gw_k_x_1");
    Matrix2& ky = fx.Grid("gw_k_y_1");
    for (int r = 1; r <= kRowsHere; ++r)
      for (int c = 1; c <= kColsHere; ++c) {
        kx[r][c] = 1e-5 * std::pow(100.0, random());
        ky[r][c] = 1e-6 * std::pow(100.0, random());
        (*fx.distance)[r][c] = 105.0 + 2.0 * random();
      }
    fx.Grid("gw_storage_coeff_1").Fill(kTiny);
    Matrix2& fixed = fx.Grid("gw_boundary_fix_h_1");
    fixed[1][1] = 3.0;
    fixed[kRowsHere][kColsHere] = 8.0;
    fx.Grid("gw_boundary_fix_q_1")[4][5] = 1e-7;
    GwSection section;
    section.solver = 1;
    section.sor = sor;
    section.max_iterations = 100000;
    section.max_error = 1e-12;
    ASSERT_EQ(fx.TryBuild(section).code, -1) << fx.screen.str();
    gwflowclass& m = *fx.model;
    Matrix2 h0(1, kRowsHere, kColsHere, kRowsHere);
    for (int r = 1; r <= kRowsHere; ++r)
      for (int c = 1; c <= kColsHere; ++c) h0[r][c] = m.layer(1).head[r][c];
    m.Solve();
    ASSERT_LT(m.iterations().count, section.max_iterations);
    const std::vector<double> direct =
        DirectHeads(kRowsHere, kColsHere, kx, ky, h0, fixed, fx.Grid("gw_boundary_fix_q_1"), kTiny,
                    3600.0, 100.0);
    for (int r = 1; r <= kRowsHere; ++r)
      for (int c = 1; c <= kColsHere; ++c)
        ASSERT_NEAR(m.layer(1).head[r][c], direct[std::size_t((r - 1) * kColsHere + c - 1)], 1e-8)
            << r << " " << c;
  }
}

// The strip on which one row pass per sub-step, with the exchange between
// rows taken from the start heads, grew the differences between rows by a
// factor of about 250 per sub-step: 4 rows of 12 cells of 100 m, two
// confined layers (the soil profile of 1 m and 5 m below it, both about
// 100 m below the heads), heads held at 2000 m in the first and 2012 m in
// the last column of both, storage coefficient 1e-7, start heads that differ
// from row to row and between the layers.
struct TinyStorageStrip {
  static constexpr int kRows = 4;
  static constexpr int kCols = 12;
  static constexpr double kStorage = 1e-7;
  static constexpr double kThickness2 = 5.0;  // the fixture's aquifer_thickness_2 [m]

  TinyStorageStrip(int solver, double kolmation, double max_error) : fx(kRows, kCols, 2) {
    fx.elevation->Fill(1900.0);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        (*fx.distance)[r][c] = 100.0 + (c - 1) + std::sin(1.3 * r * c);
    fx.Grid("gw_k_y_1").Fill(2e-5);
    fx.Grid("gw_k_y_2").Fill(3e-5);
    fx.Grid("gw_kolmation_1").Fill(kolmation);
    for (const char* k : {"1", "2"}) {
      fx.Grid(std::string("gw_storage_coeff_") + k).Fill(kStorage);
      Matrix2& fixed = fx.Grid(std::string("gw_boundary_fix_h_") + k);
      for (int r = 1; r <= kRows; ++r) {
        fixed[r][1] = 2000.0;
        fixed[r][kCols] = 2012.0;
      }
    }
    GwSection section;
    section.layers = 2;
    section.solver = solver;
    section.sor = 1.5;
    section.max_iterations = 100000;
    section.max_error = max_error;
    EXPECT_EQ(fx.TryBuild(section).code, -1) << fx.screen.str();
    // Layer 2 starts up to 0.8 m off layer 1.
    GroundwaterLayer& l2 = fx.model->layer(2);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        const double h = fx.model->layer(1).head[r][c] + 0.8 * std::cos(r + 2.0 * c);
        l2.head[r][c] = l2.head_old[r][c] = l2.head_old_old[r][c] = l2.head_prev_sweep[r][c] = h;
      }
  }
  TwoThreads threads;
  GwFixture fx;
};

TEST(GroundwaterSolve, RowPassesReachTheDirectSolveOfTheStepAtTinyStorage) {
  constexpr int kRows = TinyStorageStrip::kRows;
  constexpr int kCols = TinyStorageStrip::kCols;
  for (const double kolmation : {0.0, 1e-9}) {
    SCOPED_TRACE(kolmation);
    TinyStorageStrip strip(2, kolmation, 1e-10);
    gwflowclass& m = *strip.fx.model;
    // The leakage from layer 2 into layer 1 comes from the start heads:
    // lambda times their difference, limited to 1 m.
    Matrix2 h0[2] = {Matrix2(1, kRows, kCols, kRows), Matrix2(1, kRows, kCols, kRows)};
    Matrix2 leakage[2] = {Matrix2(1, kRows, kCols, kRows), Matrix2(1, kRows, kCols, kRows)};
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        h0[0][r][c] = m.layer(1).head[r][c];
        h0[1][r][c] = m.layer(2).head[r][c];
        const double l = kolmation * std::clamp(h0[1][r][c] - h0[0][r][c], -1.0, 1.0);
        leakage[0][r][c] = l;
        leakage[1][r][c] = -l;
      }
    m.Solve();
    ASSERT_LT(m.iterations().count, 100000);
    for (int k = 1; k <= 2; ++k) {
      const std::vector<double> direct = DirectHeads(
          kRows, kCols, strip.fx.Grid("gw_k_x_" + std::to_string(k)),
          strip.fx.Grid("gw_k_y_" + std::to_string(k)), h0[k - 1],
          strip.fx.Grid("gw_boundary_fix_h_" + std::to_string(k)), leakage[k - 1],
          TinyStorageStrip::kStorage, 3600.0, 100.0, k == 1 ? 1.0 : TinyStorageStrip::kThickness2);
      for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
          ASSERT_NEAR(m.layer(k).head[r][c], direct[std::size_t((r - 1) * kCols + c - 1)], 1e-5)
              << k << " " << r << " " << c;
    }
  }
}

// With leakage both solvers solve the same equation of the step. The row
// passes stop when the heads lie within the error limit of its solution;
// the relaxed sweeps count a fifth of the change of a confined cell and
// close in slowly on this nearly steady strip, so they stop some 20 limits
// away and are run here with a limit a thousand times smaller.
TEST(GroundwaterSolve, RowPassesAndRelaxedSweepsAgreeWithLeakageWithinTheErrorLimit) {
  constexpr double kLimit = 1e-6;
  TinyStorageStrip rows(2, 1e-9, kLimit);
  TinyStorageStrip sweeps(1, 1e-9, kLimit * 1e-3);
  rows.fx.model->Solve();
  sweeps.fx.model->Solve();
  double largest = 0.0;
  for (int k = 1; k <= 2; ++k)
    for (int r = 1; r <= TinyStorageStrip::kRows; ++r)
      for (int c = 1; c <= TinyStorageStrip::kCols; ++c)
        largest = std::max(largest, std::fabs(rows.fx.model->layer(k).head[r][c] -
                                              sweeps.fx.model->layer(k).head[r][c]));
  EXPECT_LE(largest, kLimit);
}

// ---------------------------------------------------------------------------
// Heads that are not numbers end the run; so do inputs that can give only
// such heads.

TEST(GroundwaterSolve, HeadThatTurnsNaNOrInfiniteEndsTheRunNamingLayerCellAndSubStep) {
  // The top layer lies from 100 m down to 99 m (the soil profile); its heads
  // start at 98 m.
  const std::string beyond = "further than 10 km from its layer (top 100 m, thickness 1 m) ";
  const struct {
    const char* name;
    int solver;
    const char* grid;
    double value;
    std::string when;
  } cases[] = {{"infinite inflow", 1, "gw_boundary_fix_q_1", 1e308, "turned NaN or infinite in"},
               {"NaN water table", 1, "groundwater_distance", std::nan(""),
                "is NaN or infinite at the start of"},
               // 1 m/s for an hour into pores of 0.1 lifts the head by 36 km.
               {"inflow beyond every range, solver 1", 1, "gw_boundary_fix_q_1", 1.0,
                "is 36098 m, " + beyond + "after the solver in"},
               {"inflow beyond every range, solver 2", 2, "gw_boundary_fix_q_1", 1.0,
                "is 36098 m, " + beyond + "after the solver in"},
               {"water table 20 km deep", 2, "groundwater_distance", -20000.0,
                "is -19900 m, " + beyond + "at the start of"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    GwFixture fx(3, 4, 1);
    fx.Grid(k.grid)[2][3] = k.value;
    GwSection section;
    section.solver = k.solver;
    ASSERT_EQ(fx.TryBuild(section).code, -1) << fx.screen.str();
    gwflowclass& m = *fx.model;
    // Every process holds the whole grid here: one writes the dump file.
    const bool dumps = par::Rank() == 0;
    if (dumps) m.SetDumpMode(DumpOptions{.dump_mode = true});
    m.BeginStep(ModelDate{15, 3, 5, 2020});
    fx.screen.str("");
    const int code = test::FatalCode([&] { m.step(ModelDate{15, 3, 5, 2020}); });
    EXPECT_EQ(code, kCodeGroundwaterHeadNotFinite);
    const std::string screen = fx.screen.str();
    EXPECT_TRUE(test::Has(screen, std::string("the head of layer 1 in row 2, column 3 ") + k.when +
                                      " sub-step 1 of the step 2020-5-3 15 h"))
        << screen;
    if (!dumps) continue;
    // The sub-step length, eight grids at the cell and its four neighbours,
    // the leakage above and below.
    const std::string dump = "gwflow_dump_layer_1_row_2_col_3_substep_1_2020050315.dmp";
    ASSERT_TRUE(std::filesystem::exists(dump));
    EXPECT_EQ(std::filesystem::file_size(dump), 43u * sizeof(double));
    std::filesystem::remove(dump);
  }
}

TEST(GroundwaterSolve, NegativeStorageCoefficientOrConductivityIsRefusedAtTheSetUp) {
  for (const char* grid : {"gw_storage_coeff_1", "gw_k_x_1", "gw_k_y_1"}) {
    SCOPED_TRACE(grid);
    GwFixture fx(3, 4, 1);
    fx.Grid(grid)[2][3] = -0.25;
    const test::ConsoleRun run = fx.TryBuild(GwSection{});
    EXPECT_EQ(run.code, kCodeGroundwaterInputValue);
    EXPECT_TRUE(
        test::Has(run.screen, std::string("the grid ") + grid + " holds -0.25 at row 2, column 3"))
        << run.screen;
  }
  // Of two layers: a conductivity that is not a number is no no-data value;
  // leakage coefficients are 0 or more, thicknesses above 0; the boundaries
  // themselves are taken.
  const std::string rates =
      "; storage coefficients, conductivities and leakage coefficients "
      "must be finite and 0 or more";
  const struct {
    const char* grid;
    double value;
    const char* text;  // empty: taken
  } cases[] = {
      {"gw_k_x_2", std::nan(""), "holds nan at row 2, column 3"},
      {"gw_k_y_1", HUGE_VAL, "holds inf at row 2, column 3"},
      {"gw_kolmation_1", -1e-06, "holds -1e-06 at row 2, column 3"},
      {"gw_kolmation_1", 0.0, ""},
      {"gw_k_x_2", 0.0, ""},
      {"aquifer_thickness_2", 0.0,
       "holds 0 at row 2, column 3; aquifer thicknesses must be more "
       "than 0"},
      {"aquifer_thickness_2", -5.0, "holds -5 at row 2, column 3"},
      {"aquifer_thickness_2", 1e-3, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.grid) + " " + std::to_string(k.value));
    GwFixture fx(3, 4, 2);
    fx.Grid(k.grid)[2][3] = k.value;
    GwSection two;
    two.layers = 2;
    const test::ConsoleRun run = fx.TryBuild(two);
    if (*k.text == 0) {
      EXPECT_EQ(run.code, -1) << run.screen;
      continue;
    }
    EXPECT_EQ(run.code, kCodeGroundwaterInputValue);
    EXPECT_TRUE(test::Has(run.screen, std::string("the grid ") + k.grid + " " + k.text))
        << run.screen;
    if (std::string(k.grid) != "aquifer_thickness_2") {
      EXPECT_TRUE(test::Has(run.screen, rates)) << run.screen;
    }
  }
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
  for (const auto& [solver, sor] : {std::pair{1, 1.3}, std::pair{1, 0.0}, std::pair{2, 1.0}}) {
    SCOPED_TRACE(solver * 10 + sor);
    // Every process builds and solves both, in the same order.
    PartitionedBasin shared(solver, sor);
    WholeBasin whole(solver, sor);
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

// The groundwater solvers of torvavzo on the example basin (valley.ctl, two
// aquifer layers, two sub-steps per hour) on 3 May 2020 from 12 to 13 h:
// - the relaxed sweeps with a large relaxation factor on a lower layer of
//   random anisotropic conductivities and a tiny storage coefficient
//   converge, with the same files on 1, 2 and 3 processes and on 1 and 4
//   threads, and every free cell of the layer satisfies its implicit cell
//   equation;
// - the row passes (solver 2) on aquifers without leakage and without
//   conductivity across the rows reach the relaxed sweeps' heads and a
//   direct solve of the same implicit step, on 1, 2 and 3 processes alike;
// - on the example's aquifers (leakage between the layers, conductivity
//   across the rows) the row passes reach the relaxed sweeps' heads within
//   their limit, on 1 and 3 processes alike;
// - the example's heads (relaxed by 1.2 until no head moves by more than
//   1e-4 m in a sweep) lie within that limit of the heads that sweeps to
//   1e-12 m reach;
// - a negative storage coefficient ends the run with its code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 50;
constexpr int kCols = 40;
constexpr double kNoData = -9999.0;
constexpr double kCell = 100.0;      // m
constexpr double kSubStep = 1800.0;  // s
constexpr int kHour = 13;            // the last step

std::size_t At(int r, int c) { return static_cast<std::size_t>((r - 1) * kCols + (c - 1)); }

// valley.ctl from 12 h to `last_hour` on 3 May with double-precision grids, the
// groundwater solver `solver` with relaxation factor `sor`, the heads of
// both layers, the start heads of the last sub-step, the top layer's
// thickness and storage coefficient written at its end.
std::string Control(int solver, double sor, double max_error, int last_hour = 13) {
  std::string c = WithFullLake(ReadFile(ExampleFile("valley.ctl")));
  c = With(c, "0   start hour\n1   day", "12   start hour\n3   day");
  c = With(c, "23   end hour\n15   day", std::to_string(last_hour) + "   end hour\n3   day");
  c = With(c, "WriteAsciiGrids = 1\n", "WriteAsciiGrids = 0\nWriteDoubleGrids = 1\n");
  c = With(c, "1   solver: relaxed Gauss-Seidel sweeps until the heads converge",
           std::to_string(solver) + "   solver");
  c = With(c, "100   maxiter: sweeps per layer and sub-step at most", "100000   maxiter");
  c = With(c, "0.0001   maxerror_allowed [m]", std::to_string(max_error) + "   maxerror_allowed");
  c = With(c, "aquifer_thickness_1.asc aquifer_thickness_1 0\n",
           "aquifer_thickness_1.asc aquifer_thickness_1 0 writecode=3\n");
  c = With(c, "gw_storage_coeff_1.asc gw_storage_coeff_1 0\n",
           "gw_storage_coeff_1.asc gw_storage_coeff_1 0 writecode=3\n");
  std::ostringstream factor;
  factor << sor;
  return With(c, "1.2   sor-parameter: relaxation factor", factor.str() + "   sor-parameter");
}

// An ASCII grid of the basin with the value of every cell from f(r, c, old).
void RewriteGrid(const fs::path& path, const std::function<double(int, int, double)>& f) {
  std::istringstream in(ReadFile(path.string()));
  std::ostringstream out;
  out.precision(17);
  std::string line;
  for (int k = 0; k < 6; ++k) {
    std::getline(in, line);
    out << line << "\n";
  }
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      double v = 0.0;
      in >> v;
      out << (c > 1 ? "\t" : "") << (v == kNoData ? v : f(r, c, v));
    }
    out << "\n";
  }
  WriteFile(path.string(), out.str());
}

// Layer 2 with conductivities of 1e-5 to 1e-3 m/s in x and 1e-6 to 1e-4 m/s
// in y, drawn cell by cell with a fixed seed, and a storage coefficient of
// 1e-6: the lower layer moves its water almost at once.
void StiffLowerLayer(const fs::path& dir) {
  std::uint32_t seed = 2020;
  const auto random = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 16777216.0;
  };
  RewriteGrid(dir / "gw_k_x_2.asc",
              [&](int, int, double) { return 1e-5 * std::pow(100.0, random()); });
  RewriteGrid(dir / "gw_k_y_2.asc",
              [&](int, int, double) { return 1e-6 * std::pow(100.0, random()); });
  RewriteGrid(dir / "gw_storage_coeff_2.asc", [](int, int, double) { return 1e-6; });
}

// One run of RunCases.
struct Case {
  std::string control;
  int np = 1;
  int threads = 1;
  std::function<void(const fs::path&)> prepare;
};

// Runs the cases side by side (each in its own copy of the basin): the
// sweeps of one run take minutes, and the test waits for the slowest run
// only, not for their sum.
std::vector<ValleyRun> RunCases(const std::vector<Case>& cases) {
  std::vector<std::future<ValleyRun>> started;
  for (const Case& c : cases)
    started.push_back(std::async(
        std::launch::async, [&c] { return RunValley(c.control, c.np, c.threads, c.prepare); }));
  std::vector<ValleyRun> runs;
  for (std::future<ValleyRun>& run : started) runs.push_back(run.get());
  return runs;
}

// The row passes to `rows_limit` on one process, the relaxed sweeps (1.2)
// to `sweeps_limit`, and the row passes again on each of `processes`, in
// that order, every basin prepared by `prepare`; the first two must end
// with status 0.
std::vector<ValleyRun> RunRowsAndSweeps(double rows_limit, double sweeps_limit,
                                        const std::vector<int>& processes,
                                        const std::function<void(const fs::path&)>& prepare) {
  const std::string by_rows = Control(2, 1.2, rows_limit);
  std::vector<Case> cases{{by_rows, 1, 1, prepare}, {Control(1, 1.2, sweeps_limit), 1, 1, prepare}};
  for (const int np : processes) cases.push_back({by_rows, np, 1, prepare});
  std::vector<ValleyRun> runs = RunCases(cases);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(runs[i].result.status, 0) << runs[i].result.output;
  return runs;
}

// A run's files are those of `reference`, which wrote the heads.
void ExpectSameFiles(const ValleyRun& reference, const ValleyRun& other) {
  const std::map<std::string, std::string> expected = RunOutputFiles(reference);
  EXPECT_GT(expected.count("gw_head_2"), 0u);
  ExpectSameOutput(expected, other);
}

std::vector<double> Input(const fs::path& dir, const std::string& name) {
  return AsciiValues((dir / name).string());
}

std::vector<double> Output(const ValleyRun& run, const std::string& name) {
  return BinaryCells(run.Out(name).string());
}

// No leakage between the layers and no conductivity across the rows, in
// both layers: every row is a system of its own, which one row pass solves
// exactly, and the test's direct solve needs no leakage.
void RowsOnly(const fs::path& dir) {
  const auto zero = [](int, int, double) { return 0.0; };
  RewriteGrid(dir / "gw_kolmation_1.asc", zero);
  RewriteGrid(dir / "gw_k_y_1.asc", zero);
  RewriteGrid(dir / "gw_k_y_2.asc", zero);
}

// One layer's implicit step as the test works it out: inputs and the heads at
// the start of the last sub-step of a run.
struct ImplicitStep {
  std::vector<double> zones, fixed, kx, ky, thickness, storage, storage_top, top, start, h0;
};

// The cell transmissivity from the start head: the saturated thickness
// (below 0.01 m above the top of the layer the head's height above its
// bottom) times the conductivity.
double CellT(const ImplicitStep& l, std::size_t i, const std::vector<double>& k) {
  const double b =
      l.start[i] < l.top[i] + 0.01 ? l.start[i] - l.top[i] + l.thickness[i] : l.thickness[i];
  return b * k[i];
}

// The face between p and its east or south neighbour e (none where either
// lies outside the basin): a harmonic mean, where a dry cell takes the wet
// one's value when the water flows into it.
double FaceT(const ImplicitStep& l, std::size_t p, std::size_t e, const std::vector<double>& k) {
  if (l.zones[p] == kNoData || l.zones[e] == kNoData) return 0.0;
  double tp = CellT(l, p, k), te = CellT(l, e, k);
  if (tp <= 0.0) tp = te > 0.0 && l.start[e] > l.start[p] && k[p] > 0.0 ? te : 0.0;
  if (te <= 0.0) te = tp > 0.0 && l.start[p] > l.start[e] && k[e] > 0.0 ? tp : 0.0;
  return tp + te > 0.0 ? 2.0 * tp * te / (tp + te) : 0.0;
}

// The heads at the end of the sub-step: every free cell stores
// A·s·(h − h0)/dt = Σ T_face·(h_X − h) (square cells, fully implicit, no
// leakage, no inflow), with s the top layer's storage coefficient where the
// start head lies below the top of the layer; fixed-head cells keep their
// head. Solved by banded Gaussian elimination over the whole grid.
std::vector<double> DirectStep(const ImplicitStep& l) {
  const int n = kRows * kCols;
  const int band = kCols;
  const int width = 2 * band + 1;
  std::vector<double> a(static_cast<std::size_t>(n * width), 0.0), x(static_cast<std::size_t>(n));
  const auto m = [&](int i, int j) -> double& {
    return a[static_cast<std::size_t>(i * width + (j - i + band))];
  };
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      const int i = static_cast<int>(At(r, c));
      const std::size_t u = At(r, c);
      if (l.zones[u] == kNoData || l.fixed[u] != kNoData) {
        m(i, i) = 1.0;
        x[u] = l.zones[u] == kNoData ? 0.0 : l.fixed[u];
        continue;
      }
      const double s = l.h0[u] < l.top[u] ? l.storage_top[u] : l.storage[u];
      m(i, i) = kCell * kCell * s / kSubStep;
      x[u] = kCell * kCell * s / kSubStep * l.h0[u];
      const auto face = [&](int rn, int cn, double t) {
        if (rn < 1 || rn > kRows || cn < 1 || cn > kCols) return;
        m(i, i) += t;
        m(i, static_cast<int>(At(rn, cn))) -= t;
      };
      if (c < kCols) face(r, c + 1, FaceT(l, u, At(r, c + 1), l.kx));
      if (c > 1) face(r, c - 1, FaceT(l, At(r, c - 1), u, l.kx));
      if (r < kRows) face(r + 1, c, FaceT(l, u, At(r + 1, c), l.ky));
      if (r > 1) face(r - 1, c, FaceT(l, At(r - 1, c), u, l.ky));
    }
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j <= std::min(n - 1, i + band); ++j) {
      const double f = m(j, i) / m(i, i);
      if (f == 0.0) continue;
      for (int k = i; k <= std::min(n - 1, i + band); ++k) m(j, k) -= f * m(i, k);
      x[static_cast<std::size_t>(j)] -= f * x[static_cast<std::size_t>(i)];
    }
  for (int i = n - 1; i >= 0; --i) {
    double v = x[static_cast<std::size_t>(i)];
    for (int k = i + 1; k <= std::min(n - 1, i + band); ++k)
      v -= m(i, k) * x[static_cast<std::size_t>(k)];
    x[static_cast<std::size_t>(i)] = v / m(i, i);
  }
  return x;
}

// Layer k of a run: the top layer is the soil column (its thickness the soil
// profile's, which the run writes as "aquifer_thickness_1", its storage
// coefficient the soil model's of the step); its start head at the outlet's
// fixed-head cell, which the transmissivities see before the fixed head is
// set, is the soil model's water table.
ImplicitStep ReadStep(const ValleyRun& run, int k) {
  const fs::path dir = run.dir->path();
  const std::string n = std::to_string(k);
  ImplicitStep l;
  l.zones = Input(dir, "zones.asc");
  l.fixed = Input(dir, "gw_boundary_fix_h_" + n + ".asc");
  l.kx = Input(dir, "gw_k_x_" + n + ".asc");
  l.ky = Input(dir, "gw_k_y_" + n + ".asc");
  const std::vector<double> ground = Input(dir, "elevation.asc");
  const std::vector<double> soil = Output(run, "aquifer_thickness_1.asc");
  l.storage_top = Output(run, "gw_storage_coeff_1.asc");
  l.storage = k == 1 ? l.storage_top : Input(dir, "gw_storage_coeff_2.asc");
  l.thickness = k == 1 ? soil : Input(dir, "aquifer_thickness_2.asc");
  l.top = ground;
  if (k == 2)
    for (std::size_t i = 0; i < ground.size(); ++i) l.top[i] = ground[i] - soil[i];
  l.h0 = Output(run, "gw_head_" + n + "_old");
  l.start = l.h0;
  if (k == 1) {
    const std::vector<double> distance = Output(run, "groundwater_distance");
    for (std::size_t i = 0; i < ground.size(); ++i)
      if (l.fixed[i] != kNoData) l.start[i] = ground[i] + distance[i];
  }
  return l;
}

// Solver 2 against solver 1 (relaxed until no head moves by more than
// 1e-10 m in a sweep) and against the direct solve of each run's last
// sub-step.
TEST(GroundwaterSolverRun, RowPassReachesTheRelaxedSweepsAndTheDirectSolve) {
  const std::vector<ValleyRun> runs = RunRowsAndSweeps(1e-10, 1e-10, {2, 3}, RowsOnly);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const ValleyRun& rows = runs[0];
  const ValleyRun& sweeps = runs[1];
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE("layer " + std::to_string(k));
    const std::string head = "gw_head_" + std::to_string(k);
    const ImplicitStep l = ReadStep(rows, k);
    const std::vector<double> direct = DirectStep(l);
    const std::vector<double> by_rows = Output(rows, head);
    const std::vector<double> relaxed = Output(sweeps, head);
    const std::vector<double> relaxed_direct = DirectStep(ReadStep(sweeps, k));
    double moved = 0.0;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        const std::size_t i = At(r, c);
        if (l.zones[i] == kNoData) continue;
        moved = std::max(moved, std::abs(by_rows[i] - l.h0[i]));
        // The row pass solves its rows exactly: round-off of heads of
        // 400 to 1300 m.
        ASSERT_NEAR(by_rows[i], direct[i], 1e-9) << r << " " << c;
        // The sweeps stop within their limit of the solution; the first
        // sub-steps of the two runs differ as little.
        ASSERT_NEAR(relaxed[i], relaxed_direct[i], 1e-8) << r << " " << c;
        ASSERT_NEAR(relaxed[i], by_rows[i], 1e-8) << r << " " << c;
      }
    EXPECT_GT(moved, 1e-3);
  }
  ExpectSameFiles(rows, runs[2]);
  ExpectSameFiles(rows, runs[3]);
}

// The example's aquifers as they are: the row passes, repeated until the
// heads lie within 1e-6 m of the step's solution, meet the relaxed sweeps
// run to 1e-10 m (whose own stopping error is some 20 times that), with the
// leakage between the layers taken alike; on 3 processes the row passes
// write the files of 1.
TEST(GroundwaterSolverRun, RowPassesWithLeakageMeetTheRelaxedSweeps) {
  constexpr double kLimit = 1e-6;
  const std::vector<ValleyRun> runs = RunRowsAndSweeps(kLimit, 1e-10, {3}, nullptr);
  ASSERT_FALSE(::testing::Test::HasFailure());
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE("layer " + std::to_string(k));
    const std::string n = std::to_string(k);
    const std::vector<double> by_rows = Output(runs[0], "gw_head_" + n);
    const std::vector<double> relaxed = Output(runs[1], "gw_head_" + n);
    const std::vector<double> start = Output(runs[0], "gw_head_" + n + "_old");
    double moved = 0.0;
    for (std::size_t i = 0; i < by_rows.size(); ++i) {
      if (by_rows[i] == kNoData) continue;
      moved = std::max(moved, std::abs(by_rows[i] - start[i]));
      ASSERT_NEAR(by_rows[i], relaxed[i], kLimit) << i;
    }
    EXPECT_GT(moved, 1e-3);
  }
  ExpectSameFiles(runs[0], runs[2]);
}

// The sweeps stop once no head moved by more than maxerror_allowed in a
// sweep, or five times that where the start head lies at or above the top
// of the layer (there a fifth of the change counts): the example's heads lie
// within that of the solution, which sweeps to 1e-12 m reach, at the end
// of the run (two steps of two sub-steps).
TEST(GroundwaterSolverRun, ExampleHeadsLieWithinTheSolverLimitOfATightSolve) {
  constexpr double kLimit = 1e-4;  // maxerror_allowed of valley.ctl [m]
  const std::vector<ValleyRun> runs =
      RunCases({{Control(1, 1.2, kLimit), 1, 1, {}}, {Control(1, 1.2, 1e-12), 1, 1, {}}});
  const ValleyRun& example = runs[0];
  const ValleyRun& tight = runs[1];
  ASSERT_EQ(example.result.status, 0) << example.result.output;
  ASSERT_EQ(tight.result.status, 0) << tight.result.output;
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE("layer " + std::to_string(k));
    const ImplicitStep l = ReadStep(example, k);
    const std::vector<double> h = Output(example, "gw_head_" + std::to_string(k));
    const std::vector<double> solved = Output(tight, "gw_head_" + std::to_string(k));
    double moved = 0.0;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        const std::size_t i = At(r, c);
        if (l.zones[i] == kNoData) continue;
        moved = std::max(moved, std::abs(h[i] - l.h0[i]));
        const double limit = l.h0[i] >= l.top[i] ? 5.0 * kLimit : kLimit;
        EXPECT_NEAR(h[i], solved[i], limit) << r << " " << c;
      }
    // The step moved the heads by far more than the limit.
    EXPECT_GT(moved, 100.0 * kLimit);
  }
}

TEST(GroundwaterSolverRun, NegativeStorageCoefficientEndsTheRunWithItsCode) {
  const ValleyRun run = RunValley(Control(1, 1.2, 1e-4), 1, 1, [](const fs::path& dir) {
    RewriteGrid(dir / "gw_storage_coeff_2.asc",
                [](int r, int c, double v) { return r == 30 && c == 20 ? -0.1 : v; });
  });
  EXPECT_EQ(run.result.status, 233) << run.result.output;
  EXPECT_TRUE(Has(run.result.output, "gw_storage_coeff_2 holds -0.1 at row 30, column 20"))
      << run.result.output;
}

// The relaxed sweeps with the factor 1.8 on the stiff lower layer converge:
// every free cell of the layer closes its balance (the storage change the
// exchanges with its neighbours and the layer above do not explain, which
// the run writes as "gw_balance_2") to far below the water it exchanges,
// and every process and thread count writes the same files.
TEST(GroundwaterSolverRun, StrongRelaxationOfAStiffLayerConvergesOnEveryPartition) {
  // One step of two sub-steps: every sub-step solves the stiff layer anew.
  const std::string control = Control(1, 1.8, 1e-9, 12);
  const std::vector<ValleyRun> runs = RunCases({{control, 1, 1, StiffLowerLayer},
                                                {control, 1, 4, StiffLowerLayer},
                                                {control, 2, 1, StiffLowerLayer},
                                                {control, 3, 1, StiffLowerLayer}});
  const ValleyRun& reference = runs[0];
  ASSERT_EQ(reference.result.status, 0) << reference.result.output;
  const ImplicitStep l = ReadStep(reference, 2);
  const std::vector<double> h = Output(reference, "gw_head_2");
  const std::vector<double> balance = Output(reference, "gw_balance_2");
  double largest = 0.0, exchanged = 0.0;
  int free_cells = 0;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      const std::size_t i = At(r, c);
      if (l.zones[i] == kNoData || l.fixed[i] != kNoData) continue;
      ++free_cells;
      ASSERT_TRUE(std::isfinite(h[i])) << r << " " << c;
      largest = std::max(largest, std::abs(balance[i]));
      // The water over the east and south faces in the sub-step [mm].
      if (c < kCols && l.zones[At(r, c + 1)] != kNoData)
        exchanged =
            std::max(exchanged, std::abs(h[i] - h[At(r, c + 1)]) * FaceT(l, i, At(r, c + 1), l.kx) *
                                    kSubStep / (kCell * kCell) * 1000.0);
      if (r < kRows && l.zones[At(r + 1, c)] != kNoData)
        exchanged =
            std::max(exchanged, std::abs(h[i] - h[At(r + 1, c)]) * FaceT(l, i, At(r + 1, c), l.ky) *
                                    kSubStep / (kCell * kCell) * 1000.0);
    }
  EXPECT_GT(free_cells, 500);
  EXPECT_GT(exchanged, 0.0);
  EXPECT_LE(largest, 1e-6 * exchanged) << "largest unexplained change " << largest << " mm";
  for (std::size_t k = 1; k < runs.size(); ++k) ExpectSameFiles(reference, runs[k]);
}

}  // namespace
}  // namespace torva::test

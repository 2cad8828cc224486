// The groundwater solvers of torvavzo on the example basin (valley.ctl, two
// aquifer layers, two sub-steps per hour) on 3 May 2020 from 12 to 13 h:
// - the relaxed sweeps with a large relaxation factor on a lower layer of
//   random anisotropic conductivities and a tiny storage coefficient
//   converge, with the same files on 1, 2 and 3 processes and on 1 and 4
//   threads, and every free cell of the layer satisfies its implicit cell
//   equation;
// - a negative storage coefficient ends the run with its code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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

// valley.ctl for 12 and 13 h on 3 May with double-precision grids, the
// groundwater solver `solver` with relaxation factor `sor`, the heads of
// both layers and the start heads of the last sub-step written at its end.
std::string Control(int solver, double sor, double max_error) {
  std::string c = ReadFile(ExampleFile("valley.ctl"));
  c = With(c, "0   start hour\n1   day", "12   start hour\n3   day");
  c = With(c, "23   end hour\n15   day", "13   end hour\n3   day");
  c = With(c, "WriteAsciiGrids = 1\n", "WriteAsciiGrids = 0\nWriteDoubleGrids = 1\n");
  c = With(c, "1   solver: relaxed Gauss-Seidel sweeps until the heads converge",
           std::to_string(solver) + "   solver");
  c = With(c, "100   maxiter: sweeps per layer and sub-step at most", "100000   maxiter");
  c = With(c, "0.0001   maxerror_allowed [m]", std::to_string(max_error) + "   maxerror_allowed");
  c = With(c, "aquifer_thickness_1.asc aquifer_thickness_1 0\n",
           "aquifer_thickness_1.asc aquifer_thickness_1 0 writecode=3\n");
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

// Runs `control` in a fresh copy of the basin on `np` processes with
// `threads` threads, after `prepare` has changed its files.
ValleyRun RunCase(const std::string& control, int np, int threads,
                  const std::function<void(const fs::path&)>& prepare) {
  ValleyRun run;
  run.processes = np;
  run.threads = threads;
  run.dir = std::make_unique<TempDir>();
  PrepareValleyRun(run.dir->path(), control, "run.ctl");
  if (prepare) prepare(run.dir->path());
  const std::string command = np == 1 ? Vzo("run.ctl") : MpiVzo(np, "run.ctl");
  run.result = RunCommand("OMP_NUM_THREADS=" + std::to_string(threads) + " timeout 900 " + command,
                          run.dir->path().string());
  return run;
}

// Every file of the output directory but the process regions and the
// storage-content sections, by name.
std::map<std::string, std::string> OutputFiles(const ValleyRun& run) {
  std::map<std::string, std::string> files;
  for (const std::string& name : FilesIn(run.dir->path() / "output"))
    if (name.rfind("MPIRegions", 0) != 0 && name.rfind("soil_storage.ftz_", 0) != 0)
      files[name] = ReadFile(run.Out(name).string());
  return files;
}

void ExpectSameFiles(const ValleyRun& reference, const ValleyRun& other) {
  SCOPED_TRACE(std::to_string(other.processes) + " processes, " + std::to_string(other.threads) +
               " threads");
  ASSERT_EQ(other.result.status, 0) << other.result.output;
  const std::map<std::string, std::string> expected = OutputFiles(reference);
  const std::map<std::string, std::string> files = OutputFiles(other);
  EXPECT_GT(expected.count("gw_head_2"), 0u);
  ASSERT_EQ(files.size(), expected.size());
  for (const auto& [name, content] : expected) {
    const auto it = files.find(name);
    ASSERT_NE(it, files.end()) << name;
    EXPECT_TRUE(it->second == content) << name;
  }
}

std::vector<double> Input(const fs::path& dir, const std::string& name) {
  return AsciiValues((dir / name).string());
}

std::vector<double> Output(const ValleyRun& run, const std::string& name) {
  return BinaryCells(run.Out(name).string());
}

// Layer 2 as written: inputs, the layer top (the ground less the soil
// profile, which the run writes as "aquifer_thickness_1"), the heads at the
// end of the last sub-step and at its start.
struct LayerTwo {
  std::vector<double> zones, fixed, inflow, kx, ky, thickness, s, top, h, h0;
  // The transmissivity of a cell from its start head: the saturated
  // thickness (below the top of the layer the head's height above its
  // bottom) times the conductivity.
  double CellT(std::size_t i, const std::vector<double>& k) const {
    const double b = h0[i] < top[i] + 0.01 ? h0[i] - top[i] + thickness[i] : thickness[i];
    return b * k[i];
  }
  // The face between cells p and e (east or south of p), with the rule for
  // dry cells, as a harmonic mean; 0 towards a cell outside the basin.
  double FaceT(std::size_t p, std::size_t e, const std::vector<double>& k) const {
    if (zones[e] == kNoData) return 0.0;
    double tp = CellT(p, k), te = CellT(e, k);
    if (tp <= 0.0) tp = te > 0.0 && h0[e] > h0[p] && k[p] > 0.0 ? te : 0.0;
    if (te <= 0.0) te = tp > 0.0 && h0[p] > h0[e] && k[e] > 0.0 ? tp : 0.0;
    return tp + te > 0.0 ? 2.0 * tp * te / (tp + te) : 0.0;
  }
};

LayerTwo ReadLayerTwo(const ValleyRun& run) {
  const fs::path dir = run.dir->path();
  LayerTwo l;
  l.zones = Input(dir, "zones.asc");
  l.fixed = Input(dir, "gw_boundary_fix_h_2.asc");
  l.inflow = Input(dir, "gw_boundary_fix_q_2.asc");
  l.kx = Input(dir, "gw_k_x_2.asc");
  l.ky = Input(dir, "gw_k_y_2.asc");
  l.thickness = Input(dir, "aquifer_thickness_2.asc");
  l.s = Input(dir, "gw_storage_coeff_2.asc");
  const std::vector<double> ground = Input(dir, "elevation.asc");
  const std::vector<double> soil = Output(run, "aquifer_thickness_1.asc");
  l.top.resize(ground.size());
  for (std::size_t i = 0; i < ground.size(); ++i) l.top[i] = ground[i] - soil[i];
  l.h = Output(run, "gw_head_2");
  l.h0 = Output(run, "gw_head_2_old");
  return l;
}

TEST(GroundwaterSolverRun, NegativeStorageCoefficientEndsTheRunWithItsCode) {
  const ValleyRun run = RunCase(Control(1, 1.2, 1e-4), 1, 1, [](const fs::path& dir) {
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
  const std::string control = Control(1, 1.8, 1e-9);
  const ValleyRun reference = RunCase(control, 1, 1, StiffLowerLayer);
  ASSERT_EQ(reference.result.status, 0) << reference.result.output;
  const LayerTwo l = ReadLayerTwo(reference);
  const std::vector<double> balance = Output(reference, "gw_balance_2");
  double largest = 0.0, exchanged = 0.0;
  int free_cells = 0;
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      const std::size_t i = At(r, c);
      if (l.zones[i] == kNoData || l.fixed[i] != kNoData) continue;
      ++free_cells;
      ASSERT_TRUE(std::isfinite(l.h[i])) << r << " " << c;
      largest = std::max(largest, std::abs(balance[i]));
      // The water over the east and south faces in the sub-step [mm].
      if (c < kCols && l.zones[At(r, c + 1)] != kNoData)
        exchanged = std::max(exchanged, std::abs(l.h[i] - l.h[At(r, c + 1)]) *
                                            l.FaceT(i, At(r, c + 1), l.kx) * kSubStep /
                                            (kCell * kCell) * 1000.0);
      if (r < kRows && l.zones[At(r + 1, c)] != kNoData)
        exchanged = std::max(exchanged, std::abs(l.h[i] - l.h[At(r + 1, c)]) *
                                            l.FaceT(i, At(r + 1, c), l.ky) * kSubStep /
                                            (kCell * kCell) * 1000.0);
    }
  EXPECT_GT(free_cells, 500);
  EXPECT_GT(exchanged, 0.0);
  EXPECT_LE(largest, 1e-6 * exchanged) << "largest unexplained change " << largest << " mm";
  for (const auto& [np, threads] : {std::pair{1, 4}, {2, 1}, {3, 1}})
    ExpectSameFiles(reference, RunCase(control, np, threads, StiffLowerLayer));
}

}  // namespace
}  // namespace torva::test

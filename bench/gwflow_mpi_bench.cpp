// The groundwater solver (`gwflowclass::Solve`: leakage, transmissivities,
// the relaxed sweeps of both layers with a halo exchange before each and the
// global largest change after each, the Darcy fluxes) on the program's own
// partition of a 1000 x 1000 grid of two layers over the processes it runs
// on. Its own program, run under mpirun (bench/gw_mpi_scaling.sh runs it on
// 1, 2 and 4 processes and works out the efficiency):
//
//   mpirun -np P torva_gw_mpi_bench [rows [cols [sweeps [repeats]]]]
//
// The domain leaves out a triangle in the north-west corner, so that the
// borders between processes cut rows. Every solve runs `sweeps` sweeps per
// layer (the tolerance is 0); the best of `repeats` solves counts. Process 0
// prints one line: processes, threads, cells, seconds per solve (wall clock,
// slowest process) and cell updates per second in all and per process, and
// the CPU seconds of the busiest process (which include MPI's busy waiting).
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "core/fatal.h"
#include "grids/distribution.h"
#include "gwflow_fixture.h"
#include "gwflow_partition.h"

namespace {

using torva::kNoData;
using torva::test::GwFixture;
using torva::test::GwSection;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A valley sloping to the south, its river in the middle column held 2 m
// below the ground, rain on the slopes as a fixed inflow into the upper
// layer; the corner triangle r + c < rows / 16 lies outside.
long FillBasin(GwFixture& fx, int rows, int cols) {
  const int river = cols / 2;
  long cells = 0;
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) {
      if (r + c < rows / 16) {
        (*fx.zone)[r][c] = kNoData;
        continue;
      }
      ++cells;
      (*fx.elevation)[r][c] = 500.0 - 0.1 * r + 0.05 * std::abs(c - river);
      (*fx.distance)[r][c] = -2.0;
      if (c == river)
        fx.Grid("gw_boundary_fix_h_1")[r][c] = (*fx.elevation)[r][c] - 2.0;
      else
        fx.Grid("gw_boundary_fix_q_1")[r][c] = 1e-8;
    }
  fx.Grid("gw_k_x_1").Fill(5e-4);
  fx.Grid("gw_k_y_1").Fill(5e-4);
  fx.Grid("gw_k_x_2").Fill(1e-4);
  fx.Grid("gw_k_y_2").Fill(1e-4);
  return cells;
}

int Run(int rows, int cols, int sweeps, int repeats) {
  GwFixture fx(rows, cols, 2, 100.0);
  const long cells = FillBasin(fx, rows, cols);
  const torva::test::ProgramPartition partition(fx);
  GwSection s;
  s.layers = 2;
  s.solver = 1;
  s.sor = 1.5;
  s.max_iterations = sweeps;
  s.max_error = 0.0;
  const torva::test::ConsoleRun built = fx.TryBuild(s);
  if (built.code != -1) {
    std::fprintf(stderr, "set-up ended with code %d:\n%s\n", built.code, built.screen.c_str());
    return 1;
  }
  torva::gwflowclass& model = *fx.model;
  model.Solve();  // first touch of every buffer

  double best = 1e300;
  double cpu = 0.0;
  for (int i = 0; i < repeats; ++i) {
    torva::par::Barrier();
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    model.Solve();
    const double own = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double slowest = torva::par::ReduceMax(own);
    const double busiest = torva::par::ReduceMax(CpuSeconds() - cpu0);
    if (slowest < best) {
      best = slowest;
      cpu = busiest;
    }
  }
  if (torva::par::Rank() == 0) {
    const double updates = static_cast<double>(cells) * 2.0 * static_cast<double>(sweeps);
    const int size = torva::par::Size();
    std::printf(
        "processes %d threads %d cells %ld sweeps/layer %d: %.4f s per solve, %.1f M cell "
        "updates/s, %.1f M/s per process, busiest process %.4f CPU s, last change %.3g m\n",
        size, omp_get_max_threads(), cells, model.iterations().count, best, updates / best / 1e6,
        updates / best / 1e6 / size, cpu, model.iterations().max_change);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  torva::par::Init(&argc, &argv);
  const auto arg = [&](int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; };
  int status = 1;
  try {
    status = Run(arg(1, 1000), arg(2, 1000), arg(3, 20), arg(4, 5));
  } catch (const torva::FatalError& e) {
    std::fprintf(stderr, "ended with code %d\n", e.code);
  }
  torva::par::Finalize();
  return status;
}

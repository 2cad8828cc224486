// One relaxed red-black sweep (SorSweepRow) and one row pass (SolveRowPass) of the
// lower of two groundwater layers on a 1000 x 1000 grid, with the rows shared
// over OpenMP threads as gwflowclass shares them. Reports cell updates per
// second; the argument is the number of threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "lateral/gwflow_kernels.h"

namespace {

using namespace torva::gw;

constexpr int kSize = 1000;

// A grid with one spare row and column on every side: cells run from 1 to kSize, and indices 0 and
// kSize + 1 give edge cells neighbours inside the allocation.
struct Field {
  explicit Field(double v)
      : data(std::size_t(kSize + 2) * std::size_t(kSize + 2), v), rows(kSize + 2) {
    // The row pointers refer to this object's own data. They hold only while data is not resized,
    // and a copied Field would still point into the original.
    for (int r = 0; r < kSize + 2; ++r) rows[std::size_t(r)] = &data[std::size_t(r) * (kSize + 2)];
  }
  double* const* p() const { return rows.data(); }
  std::vector<double> data;
  std::vector<double*> rows;
};

// Layer 2 of two: leakage from above, varied heads and conductivities.
struct Problem {
  Problem()
      : kind_data(std::size_t(kSize + 2) * (kSize + 2), kActive),
        kind_rows(kSize + 2),
        zone(1.0),
        region(0.0),
        h(0.0),
        h0(0.0),
        prev(0.0),
        tx(0.0),
        ty(0.0),
        top(-40.0),
        b(20.0),
        kx(1e-4),
        ky(1e-4),
        s(0.1),
        s1(0.2),
        fixed(-9999.0),
        inflow(-9999.0),
        leak(0.0) {
    for (int r = 0; r < kSize + 2; ++r) {
      kind_rows[std::size_t(r)] = &kind_data[std::size_t(r) * (kSize + 2)];
    }
    for (int r = 1; r <= kSize; ++r) {
      for (int c = 1; c <= kSize; ++c) {
        // All three head fields start equal, between about 9 and 12, so the first sweep begins
        // with no earlier change.
        h.p()[r][c] = h0.p()[r][c] = prev.p()[r][c] = 10.0 + 0.001 * r + std::sin(0.01 * c);
        // kx varies between 0.5e-4 and 1.5e-4 while ky keeps its uniform 1e-4, so the two
        // directions differ.
        kx.p()[r][c] = 1e-4 * (1.0 + 0.5 * std::sin(0.003 * r * c));
        leak.p()[r][c] = 1e-8 * std::cos(0.02 * r);
      }
      // Column 1 gets a fixed head of 10.0 in every row; the other columns keep the -9999.0 from
      // the constructor.
      fixed.p()[r][1] = 10.0;
    }
    // Heads and conductivities are inputs here, so this must follow the loop that fills them. It
    // runs once: the benchmarks reuse tx and ty and do not recompute them as heads change.
    TransmissivityLayer t;
    t.nrows = t.ncols = kSize;
    t.zone = zone.p();
    t.region = region.p();
    t.thickness = b.p();
    t.head = h.p();
    t.top = top.p();
    t.kx = kx.p();
    t.ky = ky.p();
    t.tx = tx.p();
    t.ty = ty.p();
    TransmissivityRows(t, 1, kSize);
  }
  // The returned grid only points into this Problem, which must outlive it.
  LayerGrid Grid() const {
    LayerGrid g;
    g.nrows = g.ncols = kSize;
    g.dx = g.dy = 100.0;
    g.kind = kind_rows.data();
    g.zone = zone.p();
    return g;
  }
  std::vector<std::uint8_t> kind_data;
  std::vector<std::uint8_t*> kind_rows;
  Field zone, region, h, h0, prev, tx, ty, top, b, kx, ky, s, s1, fixed, inflow, leak;
};

// Both benchmarks work on this one instance, built on first use and not reset between runs, so
// heads written by one run are the starting heads of the next.
Problem& Shared() {
  static Problem problem;
  return problem;
}

void BM_GwSorSweep(benchmark::State& state) {
  Problem& p = Shared();
  SorLayer l;
  l.grid = p.Grid();
  l.h = p.h.p();
  l.h0 = p.h0.p();
  l.h_prev = p.prev.p();
  l.tx = p.tx.p();
  l.ty = p.ty.p();
  l.top = p.top.p();
  l.storage = p.s.p();
  l.storage_top = p.s1.p();
  l.fixed_head = p.fixed.p();
  l.fixed_inflow = p.inflow.p();
  l.leakage_above = p.leak.p();
  l.dt = 3600.0;
  l.theta = 1.0;
  l.omega = 1.3;
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // Both colours of the red-black sweep, one row loop each.
    double change = 0.0;
#pragma omp parallel num_threads(threads) reduction(max : change)
    {
      // Every thread runs the colour loop, and the rows are shared out inside it. The barrier that
      // ends each row loop keeps colour 1 from starting before colour 0 is finished in all rows; a
      // nowait would break that order.
      for (int colour = 0; colour <= 1; ++colour) {
#pragma omp for schedule(static)
        for (int r = 1; r <= kSize; ++r)
          change = std::max(change, SorSweepRow(l, r, colour).max_change);
      }
    }
    benchmark::DoNotOptimize(change);
  }
  // The two colours together visit each cell once, so an iteration counts 1,000,000 updates, not
  // twice that.
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_GwSorSweep)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_GwRowPass(benchmark::State& state) {
  Problem& p = Shared();
  RowPassLayer l;
  l.grid = p.Grid();
  l.h = p.h.p();
  l.h0 = p.h0.p();
  l.tx = p.tx.p();
  l.ty = p.ty.p();
  l.storage = p.s.p();
  l.fixed_head = p.fixed.p();
  l.fixed_inflow = p.inflow.p();
  l.dt = 3600.0;
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    double change = 0.0;
#pragma omp parallel num_threads(threads) reduction(max : change)
    {
      // Declared inside the parallel region, so each thread has its own work space. It is sized
      // once per thread and iteration, before the row loop, and that cost is timed.
      RowPassScratch scratch;
      scratch.Resize(kSize);
#pragma omp for schedule(static)
      // Each thread keeps its own largest change, and the reduction merges them when the region
      // ends.
      for (int r = 1; r <= kSize; ++r) change = std::max(change, SolveRowPass(l, r, scratch));
    }
    benchmark::DoNotOptimize(change);
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_GwRowPass)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

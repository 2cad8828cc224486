// The per-cell loop of Penman-Monteith (both parts of a step, one and three
// vegetation layers) on a 1000 x 1000 grid, reading its inputs from grids and
// writing ETP and EIP of every layer, as the evapotranspiration step runs it:
// one OpenMP loop over rows with per-thread scratch. Reports cell-steps per
// second (items_per_second) for 1, 2, 4 and 8 threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/matrix.h"
#include "core/parallel_rows.h"
#include "evapo/penman_monteith.h"

namespace {

using torva::Matrix2;
namespace evapo = torva::evapo;

constexpr int kSize = 1000;

// Inputs and outputs are full grids rather than constants, so the timed loop also pays for the
// memory traffic of reading and writing them.
struct Grids {
  int layers;
  Matrix2 temperature{1, kSize, kSize, kSize};
  Matrix2 night_temperature{1, kSize, kSize, kSize};
  Matrix2 humidity{1, kSize, kSize, kSize};
  Matrix2 wind{1, kSize, kSize, kSize};
  Matrix2 radiation{1, kSize, kSize, kSize};
  Matrix2 albedo{1, kSize, kSize, kSize};
  Matrix2 soil_resistance{1, kSize, kSize, kSize};
  Matrix2 soil{1, kSize, kSize, kSize};
  // Per layer 1..n: leaf area, cover, canopy, interception resistance,
  // roughness, and the outputs ETP and EIP (0 the totals).
  std::vector<Matrix2> lai, cover, canopy, intercep, roughness, etp, eip;
  explicit Grids(int n) : layers(n) {
    // Slot 0 exists in every vector so that layer m sits at index m. The input grids at 0 are
    // neither filled nor read here.
    for (int m = 0; m <= n; ++m) {
      for (auto* v : {&lai, &cover, &canopy, &intercep, &roughness, &etp, &eip})
        v->emplace_back(1, kSize, kSize, kSize);
    }
    for (int r = 1; r <= kSize; ++r)
      for (int c = 1; c <= kSize; ++c) {
        // w stays within -1 and 1, which bounds every input derived from it: temperature 7 to 23,
        // humidity 0.3 to 0.9, wind 1 to 4, radiation 2500 to 5500.
        const double w = std::sin(r * 0.01) * std::cos(c * 0.013);
        temperature[r][c] = 15.0 + 8.0 * w;
        night_temperature[r][c] = 7.0 + 5.0 * w;
        humidity[r][c] = 0.6 + 0.3 * w;
        wind[r][c] = 2.5 + 1.5 * w;
        radiation[r][c] = 4000.0 + 1500.0 * w;
        albedo[r][c] = 0.2;
        soil_resistance[r][c] = 150.0;
        for (int m = 1; m <= n; ++m) {
          // Stays positive for the layer counts used: at m = 3 the smallest value is 4 / 3 - 1,
          // about 0.33.
          lai[m][r][c] = 4.0 / m + w;
          cover[m][r][c] = 0.8;
          canopy[m][r][c] = 60.0 + 20.0 * m;
          intercep[m][r][c] = 20.0;
          roughness[m][r][c] = 2.0 / m;
        }
      }
  }
};

std::unique_ptr<bool[]> PresentLayers(int n) {
  // One flag more than there are layers, because the flags are indexed from 1 like the layers;
  // entry 0 is set as well.
  auto present = std::make_unique<bool[]>(n + 1);
  for (int m = 0; m <= n; ++m) present[m] = true;
  return present;
}

void BM_PenmanMonteithLoop(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  // Indexed by layer count, so n must not exceed 3. Each set is built once, outside the timed
  // loop, and reused by the runs with other thread counts.
  static std::unique_ptr<Grids> grids[4];
  if (grids[n] == nullptr) grids[n] = std::make_unique<Grids>(n);
  Grids& g = *grids[n];
  // Takes effect for parallel regions opened afterwards, so it has to come before the timed loop.
  omp_set_num_threads(threads);
  const double dt = 1440.0;
  const double f_day = 0.6;
  for (auto _ : state) {
    torva::ParallelRowsWithState(
        1, kSize,
        [&] {
          struct Scratch {
            std::vector<evapo::PenmanMonteithLayer> layers;
            std::unique_ptr<bool[]> present;
            std::vector<double> etp, eip;
          };
          // Sized n + 1 for indices 1 to n. The scratch is reused from cell to cell, which keeps
          // allocation out of the cell loop.
          return Scratch{std::vector<evapo::PenmanMonteithLayer>(n + 1), PresentLayers(n),
                         std::vector<double>(n + 1), std::vector<double>(n + 1)};
        },
        [&](int r, auto& s) {
          for (int c = 1; c <= kSize; ++c) {
            // The first two flags mark the first and the last layer. With n = 1 the single layer
            // carries both; with n = 3 they fall on layers 1 and 3.
            for (int m = 1; m <= n; ++m)
              s.layers[m] = {g.lai[m][r][c],
                             g.cover[m][r][c],
                             g.canopy[m][r][c],
                             g.intercep[m][r][c],
                             g.roughness[m][r][c],
                             m == 1,
                             m == n,
                             false};
            evapo::PenmanMonteithParts p;
            p.day_part = p.night_part = true;
            p.day_air = {g.temperature[r][c],    960.0, true, g.humidity[r][c], 0.0, g.wind[r][c],
                         g.soil_resistance[r][c]};
            // The night starts as a copy of the day's air and differs only in temperature, so the
            // day's values must be complete before this line.
            p.night_air = p.day_air;
            p.night_air.temperature = g.night_temperature[r][c];
            // The radiation is reduced by the albedo: at w = 0 it is (1 - 0.2) * 4000 = 3200.
            p.day = {true, f_day, dt,  false, 0.0, (1.0 - g.albedo[r][c]) * g.radiation[r][c],
                     0.5,  0.2,   0.3, 10.0};
            p.night = p.day;
            p.night.day = false;
            // The two fractions add up to 1: 0.6 for the day and 0.4 for the night.
            p.night.time_fraction = 1.0 - f_day;
            const evapo::PenmanMonteithCellResult cell = evapo::PenmanMonteithCell(
                n, s.layers.data(), s.present.get(), p, s.etp.data(), s.eip.data());
            // The call leaves the layer values in the thread's scratch and returns the cell's
            // totals and soil part; both are copied out before the next cell overwrites the
            // scratch.
            for (int m = 1; m <= n; ++m) {
              g.etp[m][r][c] = s.etp[m];
              g.eip[m][r][c] = s.eip[m];
            }
            g.etp[0][r][c] = cell.etp;
            g.eip[0][r][c] = cell.eip;
            g.soil[r][c] = cell.soil;
          }
        });
    // Forces the grid writes to count as visible, so that they are not optimised away.
    benchmark::ClobberMemory();
  }
  // Counts cells, not layers: a three-layer run reports the same 1,000,000 items per iteration as
  // a one-layer run.
  state.SetItemsProcessed(state.iterations() * static_cast<long>(kSize) * kSize);
}
BENCHMARK(BM_PenmanMonteithLoop)
    ->ArgsProduct({{1, 3}, {1, 2, 4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Inverse distance weighting over a grid of cells: the inner loop of every
// interpolator step. Reports cells per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "meteo/station_interpolation.h"

namespace {

using torva::IdwParams;
using torva::StationSet;

void BM_IdwGrid(benchmark::State& state) {
  const int stations = static_cast<int>(state.range(0));
  const int side = 100;  // 100 x 100 cells of 100 m
  std::vector<double> x, y, altitude, value;
  for (int k = 0; k < stations; ++k) {
    x.push_back(static_cast<double>(137 * k % 10000));
    y.push_back(static_cast<double>(311 * k % 10000));
    altitude.push_back(500.0 + k);
    value.push_back(10.0 + 0.1 * k);
  }
  const StationSet set{x, y, x, y, altitude, value};
  IdwParams params;
  params.max_distance = 1e12;
  params.nodata.bound = 9000.0;
  double sum = 0.0;
  for (auto _ : state) {
    for (int r = 0; r < side; ++r)
      for (int c = 0; c < side; ++c) sum += torva::IDW(set, params, 100.0 * c, 100.0 * r);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_IdwGrid)->Arg(4)->Arg(20)->Arg(100);

}  // namespace

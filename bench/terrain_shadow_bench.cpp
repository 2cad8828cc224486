// The terrain shadow of one sub-interval on a 2000 x 2000 grid of 25 m cells
// (hills up to about 900 m), as process 0 traces it, against a naive march
// from every cell toward the sun to the edge of the grid (stopping at the
// first cell above the line of sight) timed on a sample of cells. Both report
// cells x directions per second (items_per_second); one thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>

#include "core/matrix.h"
#include "meteo/terrain_shadow.h"

namespace {

using torva::Matrix2;
using torva::ShadowTerrain;

constexpr int kSize = 2000;
constexpr double kCell = 25.0;  // [m]
constexpr double kRad = 3.14159265358979323846 / 180.0;

struct Terrain {
  Matrix2 elevation{1, kSize, kSize, kSize};
  Matrix2 zone{1, kSize, kSize, kSize};
  Matrix2 shadow{1, kSize, kSize, kSize};
  Terrain() {
    for (int r = 1; r <= kSize; ++r)
      for (int c = 1; c <= kSize; ++c) {
        const double x = c * kCell;
        const double y = r * kCell;
        elevation[r][c] = 1000.0 + 300.0 * std::sin(x / 3000.0) * std::cos(y / 4000.0) +
                          150.0 * std::sin((x + y) / 1100.0) + 60.0 * std::cos(x / 430.0) +
                          40.0 * std::sin(y / 270.0);
        zone[r][c] = 1.0;
      }
  }
  ShadowTerrain View() const { return {&elevation, &zone, kSize, kSize, kCell, torva::kNoData}; }
};

const Terrain& SharedTerrain() {
  static const Terrain t;
  return t;
}

// Sun positions [deg]: low in the east-south-east, high in the south, and a
// diagonal azimuth in the south-west.
struct SunCase {
  double azimuth;
  double elevation;
};
constexpr SunCase kSuns[] = {{110.0, 5.0}, {180.0, 60.0}, {225.0, 20.0}};

void BM_TraceShadows(benchmark::State& state) {
  const SunCase sun = kSuns[state.range(0)];
  Terrain& t = const_cast<Terrain&>(SharedTerrain());
  long shaded = 0;
  t.shadow.Fill(0.0);
  for (auto _ : state) {
    torva::TraceShadows(t.View(), sun.azimuth * kRad, sun.elevation * kRad, t.shadow);
    benchmark::ClobberMemory();
  }
  for (int r = 1; r <= kSize; ++r)
    for (int c = 1; c <= kSize; ++c) shaded += t.shadow[r][c] > 0.5;
  state.SetItemsProcessed(state.iterations() * static_cast<long>(kSize) * kSize);
  state.counters["shaded_share"] = static_cast<double>(shaded) / (double(kSize) * kSize);
}
BENCHMARK(BM_TraceShadows)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Shadow of one cell: march toward the sun, one cell along the main axis
// per step, until the grid ends or a cell rises above the line of sight.
bool NaiveShaded(const Terrain& t, int r0, int c0, double azimuth, double elevation) {
  const double dr = -std::cos(azimuth);
  const double dc = std::sin(azimuth);
  const double major = std::fmax(std::fabs(dr), std::fabs(dc));
  const double step_r = dr / major;
  const double step_c = dc / major;
  const double drop = std::tan(elevation) * kCell / major;
  const double z0 = t.elevation[r0][c0];
  for (int k = 1;; ++k) {
    const long r = std::lround(r0 + k * step_r);
    const long c = std::lround(c0 + k * step_c);
    if (r < 1 || r > kSize || c < 1 || c > kSize) return false;
    if (t.zone[r][c] != torva::kNoData && t.elevation[r][c] > z0 + k * drop) return true;
  }
}

// Every 101st cell of the grid (39 604 cells).
void BM_NaiveShadowMarch(benchmark::State& state) {
  const SunCase sun = kSuns[state.range(0)];
  const Terrain& t = SharedTerrain();
  constexpr long kEvery = 101;
  const long cells = static_cast<long>(kSize) * kSize;
  long sampled = 0;
  long shaded = 0;
  for (auto _ : state) {
    sampled = 0;
    shaded = 0;
    for (long i = 0; i < cells; i += kEvery) {
      const int r = static_cast<int>(i / kSize) + 1;
      const int c = static_cast<int>(i % kSize) + 1;
      shaded += NaiveShaded(t, r, c, sun.azimuth * kRad, sun.elevation * kRad);
      ++sampled;
    }
    benchmark::DoNotOptimize(shaded);
  }
  state.SetItemsProcessed(state.iterations() * sampled);
  state.counters["shaded_share"] = static_cast<double>(shaded) / static_cast<double>(sampled);
}
BENCHMARK(BM_NaiveShadowMarch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

// One interpolation step on the large synthetic basin of
// bench/make_large_basin.py: precipitation by distance weighting (power 2,
// radius 60 km) and temperature by the nearest station, each from 200
// stations, over 2000 x 2000 cells. Reports seconds per step (the time
// column, real time) and cell-station pairs per second (cells x stations per
// interpolator, all stations counted), at 1 and 8 threads. BM_PlainIdwLoop is
// the reference: every cell against every station in one vectorised loop,
// exact division, no selection of stations.
//
//   python3 bench/make_large_basin.py /tmp/basin
//   TORVA_BASIN=/tmp/basin build-bench/bench/torva_bench --benchmark_filter=Basin
#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/base/model_object.h"
#include "app/base/model_settings.h"
#include "app/base/statistics_list.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "grids/grid_table.h"
#include "meteo/meteointerpol.h"

namespace {

using torva::Matrix2;

class Registrar : public torva::modelobject {
 public:
  explicit Registrar(const torva::ModelSettings& settings) : modelobject(settings) {
    name_ = "bench";
  }
};

// The basin's grids in memory (by the generator's formulas) and its two
// interpolators read from basin.ctl.
struct Basin {
  std::ostringstream screen;
  torva::DiagStream diag{screen};
  torva::GridTable grids;
  torva::ModelSettings settings{diag, grids};
  std::unique_ptr<Registrar> registrar;
  Matrix2 zones, elevation, areas, coord_x, coord_y;
  torva::StatisticsList statistics;
  std::unique_ptr<torva::meteointerpol> temperature, precipitation;
  int n = 0;
  std::string error;

  static Basin& Get() {
    static Basin basin;
    return basin;
  }

  Basin() {
    const char* dir = std::getenv("TORVA_BASIN");
    if (dir == nullptr) {
      error = "set TORVA_BASIN to a directory made by bench/make_large_basin.py";
      return;
    }
    std::ifstream header(std::string(dir) + "/zones.asc");
    std::string word;
    if (!(header >> word >> n) || chdir(dir) != 0) {
      error = std::string("no basin in ") + dir;
      return;
    }
    const double xll = 400000.0, yll = 5000000.0, cs = 100.0;
    torva::GridGeometry& g = settings.geometry;
    g.nrows = g.ncols = n;
    g.xllcorner = xll;
    g.yllcorner = yll;
    g.cellsize = cs;
    g.nodata = -9999.0;
    g.first_row = 1;
    g.last_row = n;
    settings.control_file = "basin.ctl";
    settings.output_directory = "output/";
    settings.start = torva::ModelDate{0, 1, 5, 2020};
    settings.end = torva::ModelDate{23, 1, 5, 2020};
    registrar = std::make_unique<Registrar>(settings);
    for (Matrix2* m : {&zones, &elevation, &areas, &coord_x, &coord_y}) *m = Matrix2(1, n, n, 0);
    for (int r = 1; r <= n; ++r)
      for (int c = 1; c <= n; ++c) {
        zones[r][c] = 1 + (r > n / 2 ? 2 : 0) + (c > n / 2 ? 1 : 0);
        // Lower-left corners, as the set-up's coordinate grids hold them.
        coord_x[r][c] = xll + (c - 1) * cs;
        coord_y[r][c] = yll + (n - r) * cs;
        const double u = (xll + (c - 0.5) * cs - xll) / 20000.0;
        const double v = (yll + (n - r + 0.5) * cs - yll) / 20000.0;
        elevation[r][c] = 800.0 + 600.0 * std::sin(u) * std::cos(0.7 * v) + 30.0 * v;
        areas[r][c] = 1.0;
      }
    struct Named {
      const char* file;
      const char* identifier;
      torva::Matrix2* data;
    };
    const Named grids[] = {{"zones.asc", "zones", &zones},
                           {"elevation.asc", "elevation", &elevation},
                           {"RelCellArea", "RelCellArea", &areas},
                           {"CoordX", "CoordX", &coord_x},
                           {"CoordY", "CoordY", &coord_y}};
    int index = 1;
    for (const Named& g : grids)
      registrar->RegisterGrid(index++, torva::GridSpec{.file = g.file,
                                                       .data = g.data,
                                                       .levels = 0,
                                                       .identifier = g.identifier,
                                                       .rows = torva::RowRange{1, n}});
    int code = 0;
    try {
      temperature = std::make_unique<torva::meteointerpol>(settings, statistics, "temperature", 10);
      precipitation =
          std::make_unique<torva::meteointerpol>(settings, statistics, "precipitation", 12);
      // The first step sets up the work space that later steps reuse.
      Step(*temperature);
      Step(*precipitation);
    } catch (const torva::FatalError& e) {
      code = e.code;
      error = "the interpolators fail (code " + std::to_string(code) + "):\n" + screen.str();
    } catch (...) {
      error = "the interpolators fail (code " + std::to_string(code) + "):\n" + screen.str();
    }
  }

  long Cells() const { return static_cast<long>(n) * n; }

  static void Step(torva::meteointerpol& m) { m.Interpolate(torva::ModelDate{0, 1, 5, 2020}); }
};

// Pairs per second of cells x stations, as a rate over the real time.
void Report(benchmark::State& state, double pairs_per_step) {
  state.counters["pairs_per_s"] =
      benchmark::Counter(pairs_per_step, benchmark::Counter::kIsIterationInvariantRate);
}

template <int kWhich>  // 0: both, 1: precipitation, 2: temperature
void BM_Basin(benchmark::State& state) {
  Basin& b = Basin::Get();
  if (!b.error.empty()) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (kWhich != 2) Basin::Step(*b.precipitation);
    if (kWhich != 1) Basin::Step(*b.temperature);
  }
  const double stations = 200.0 * (kWhich == 0 ? 2 : 1);
  Report(state, static_cast<double>(b.Cells()) * stations);
}

void BM_BasinStep(benchmark::State& state) { BM_Basin<0>(state); }
void BM_BasinIdw(benchmark::State& state) { BM_Basin<1>(state); }
void BM_BasinNearest(benchmark::State& state) { BM_Basin<2>(state); }

// The plain loop: every station of the record against the cell, weight
// 1 / d^2 inside the radius (1 at distance 0), exact division, vectorised
// over the stations by the compiler.
__attribute__((target_clones("default", "avx2", "arch=x86-64-v4"))) void PlainRow(
    const double* sx, const double* sy, const double* sv, const double* valid, int stations,
    double radius2, const double* px, const double* py, int n, double* out) {
  for (int c = 0; c < n; ++c) {
    double ws = 0.0;
    double vs = 0.0;
#pragma omp simd reduction(+ : ws, vs)
    for (int k = 0; k < stations; ++k) {
      const double dx = sx[k] - px[c];
      const double dy = sy[k] - py[c];
      const double d2 = dx * dx + dy * dy;
      const double q = d2 == 0.0 ? 1.0 : d2;
      const double w = q <= radius2 ? valid[k] / q : 0.0;
      ws += w;
      vs += w * sv[k];
    }
    out[c] = ws > 0.0 ? vs / ws : -9001.0;
  }
}

void BM_PlainIdwLoop(benchmark::State& state) {
  Basin& b = Basin::Get();
  if (!b.error.empty()) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  const torva::StationFile& f = b.precipitation->input().station_file(0);
  const int stations = f.station_count();
  std::vector<double> sx(f.xs().begin(), f.xs().end()), sy(f.ys().begin(), f.ys().end());
  std::vector<double> sv(f.values().begin(), f.values().end());
  std::vector<double> valid(sv.size());
  for (std::size_t k = 0; k < sv.size(); ++k) {
    valid[k] = sv[k] >= -9000.0 ? 1.0 : 0.0;
    if (valid[k] == 0.0) sv[k] = 0.0;
  }
  const double radius2 = 60000.0 * 60000.0;
  Matrix2& result = b.precipitation->result_grid();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
#pragma omp parallel for schedule(runtime)
    for (int r = 1; r <= b.n; ++r)
      PlainRow(sx.data(), sy.data(), sv.data(), valid.data(), stations, radius2, &b.coord_x[r][1],
               &b.coord_y[r][1], b.n, &result[r][1]);
  }
  Report(state, static_cast<double>(b.Cells()) * stations);
}

BENCHMARK(BM_BasinStep)
    ->Arg(1)
    ->Arg(8)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BasinIdw)
    ->Arg(1)
    ->Arg(8)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BasinNearest)
    ->Arg(1)
    ->Arg(8)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainIdwLoop)
    ->Arg(1)
    ->Arg(8)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

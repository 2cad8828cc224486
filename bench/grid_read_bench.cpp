// Reading an ASCII grid of the large basin (bench/make_large_basin.py):
// bytes of the file per second (bytes_per_second) and cells per second, into
// a destination allocated once. GDAL's reader of the same format is timed
// beside it by hand (bench/README.md).
//
//   TORVA_BASIN=/tmp/basin build-bench/bench/torva_bench --benchmark_filter=AsciiGrid
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/diag_stream.h"
#include "core/matrix.h"
#include "grids/grid_reader.h"

namespace {

void BM_ReadAsciiGrid(benchmark::State& state) {
  const char* dir = std::getenv("TORVA_BASIN");
  if (dir == nullptr) {
    state.SkipWithError("set TORVA_BASIN to a directory made by bench/make_large_basin.py");
    return;
  }
  const std::string path = std::string(dir) + "/elevation.asc";
  std::ifstream header(path);
  std::string word;
  int n = 0;
  struct stat st {};
  if (!(header >> word >> n) || stat(path.c_str(), &st) != 0) {
    state.SkipWithError(("no grid " + path).c_str());
    return;
  }
  torva::GridGeometry g;
  g.nrows = g.ncols = n;
  g.xllcorner = 400000.0;
  g.yllcorner = 5000000.0;
  g.cellsize = 100.0;
  g.nodata = -9999.0;
  g.first_row = 1;
  g.last_row = n;
  std::ostringstream screen;
  torva::DiagStream diag(screen);
  torva::Matrix2 grid(1, n, n, 0);
  torva::GridReadOptions options;
  options.allocate = false;
  for (auto _ : state) {
    torva::GridReadState read_state;
    torva::ReadGrid(diag, g, path, grid, options, read_state);
    benchmark::DoNotOptimize(grid[n][n]);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(st.st_size));
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(n) * n);
}
BENCHMARK(BM_ReadAsciiGrid)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

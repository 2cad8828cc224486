// The end-of-step check of a sub-model's state grids
// (teilmodellklasse::CheckFiniteState) on 1000 x 1000 cells: the soil
// model's grids (water contents of 20 layers as a grid of levels 0..20,
// ponding storage) and two snow grids, all finite, as every step meets them.
// Reports cells per second (items_per_second) for 1 and 8 threads; compare
// with the time of a step of the same cells (BM_ColumnSolverSubStep,
// BM_SnowStepLoop) in bench/README.md.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/base/model_settings.h"
#include "app/base/teilmodell.h"
#include "core/diag_stream.h"
#include "core/matrix.h"
#include "grids/grid_table.h"

namespace {

constexpr int kSize = 1000;
constexpr int kLayers = 20;

class CheckedModel : public torva::teilmodellklasse {
 public:
  explicit CheckedModel(const torva::ModelSettings& settings)
      : teilmodellklasse(settings, "bench_model", 1, torva::SectionUse::kRequired) {
    section().Close();
  }
};

void BM_StateCheck(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "torva_state_check";
  std::filesystem::create_directories(dir);
  const std::string control = (dir / "control.txt").string();
  std::ofstream(control) << "[bench_model]\n1 method\n60 interval\n";
  std::ostringstream screen;
  torva::DiagStream diag(screen);
  torva::GridTable grids;
  torva::ModelSettings settings{diag, grids};
  settings.geometry.nrows = settings.geometry.ncols = kSize;
  settings.geometry.cellsize = 100.0;
  settings.geometry.first_row = 1;
  settings.geometry.last_row = kSize;
  settings.control_file = control;
  CheckedModel model(settings);
  torva::Matrix3 theta(1, kSize, kSize, kLayers, 0);
  theta.Fill(0.3);
  torva::Matrix2 ponding(1, kSize, kSize, 0), solid(1, kSize, kSize, 0), liquid(1, kSize, kSize, 0);
  const int threads = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state)
    model.CheckFiniteState(
        {{"theta", theta}, {"ponding", ponding}, {"solid", solid}, {"liquid", liquid}});
  omp_set_num_threads(threads);
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_StateCheck)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

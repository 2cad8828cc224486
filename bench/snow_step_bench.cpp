// The cell loop of the snow step (schneemodellklasse::SnowStep) on a
// 1000 x 1000 grid of one zone, hourly steps, for snow methods 1, 3 and 5
// (the energy balance): temperatures from -4 to 4 degC across the grid, 1 mm
// of precipitation on every other row, a cover of 0 to 100 mm at the start;
// for method 5 also 80 % humidity, 200 Wh/m2 of radiation and a cloudiness
// of 0.5. Reports cell-steps per
// second (items_per_second) for 1, 2, 4 and 8 threads; the parallel
// efficiency at T threads is the rate at T divided by T times the rate at 1.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/base/model_object.h"
#include "app/base/model_settings.h"
#include "app/base/statistics_list.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "grids/grid_table.h"
#include "grids/zones.h"
#include "snow/snowmod.h"
#include "tables/landuse_table.h"

namespace {

using torva::Matrix2;

// Builds a complete snow model without the application around it and times its step. SnowBasin
// writes a control section to the temporary directory, fills and registers the input grids, and
// only then constructs the model, which takes its settings from there. The benchmark keeps one
// basin per method for the whole program, so runs with different thread counts go on from the snow
// cover the earlier ones left.
constexpr int kSize = 1000;

// Gives the basin a modelobject of its own through which the input grids are registered.
class Registrar : public torva::modelobject {
 public:
  explicit Registrar(const torva::ModelSettings& settings) : modelobject(settings) {
    name_ = "bench";
  }
};

// Writes the control section for one method. Many values stand without a name, so their order
// carries the meaning; the method is the third line after the heading.
std::string Section(int method) {
  std::string t = "[snow_model]\n1\n60\n" + std::to_string(method) +
                  "\n1.0\n0.5\n0.0\n0.1\n0.05\n3.0\n2.0\n0.5\n0.01\n1\n3\n0.45\n0.9\n";
  for (const char* g : {"rain", "snow", "days", "age"}) t += std::string(g) + "\n0\nstat 0\n";
  t += "albedo.stat 0\n";
  for (const char* g : {"outflow", "melt"}) t += std::string(g) + "\n0\nstat 0\n";
  t += "solid\n0\nliquid\n0\nstorage.stat 0\ntotal\n0\n0\n";
  // Of the methods timed here, only 5 gets these extra grids and values.
  if (method > 4) {
    for (const char* g : {"snowtemp", "surftemp", "input", "mobile", "deposition"})
      t += std::string(g) + "\n0\nstat 0\n";
    t += "55\n1\n30\n0.01\n1\n1\n1\n";
  }
  return t;
}

// The grids of the basin and a snow model of one method on them.
struct SnowBasin {
  // The order of the members matters: diag is built on screen, settings on diag and grids, and the
  // model, declared after all it is built from, is destroyed before them.
  std::ostringstream screen;
  torva::DiagStream diag{screen};
  torva::GridTable grids;
  torva::ModelSettings settings{diag, grids};
  std::unique_ptr<Registrar> registrar;
  Matrix2 zones, elevation, soil_zones, albedo, landuse, precipitation, temperature, wind;
  Matrix2 humidity, radiation, cloudiness;
  std::vector<torva::LanduseEntry> landuse_table;
  torva::StatisticsList statistics;
  std::unique_ptr<torva::schneemodellklasse> model;
  // Empty after a successful set-up; otherwise the text with which the benchmark is skipped.
  std::string error;

  explicit SnowBasin(int method) {
    // One directory per method, so the basins do not overwrite each other's control file.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("torva_snow_bench_" + std::to_string(method));
    std::filesystem::create_directories(dir);
    settings.control_file = (dir / "snow.ctl").string();
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // model is constructed.
    std::ofstream(settings.control_file) << Section(method);
    torva::GridGeometry& g = settings.geometry;
    g.nrows = g.ncols = kSize;
    g.cellsize = 100.0;
    g.nodata = -9999.0;
    g.first_row = 1;
    g.last_row = kSize;
    registrar = std::make_unique<Registrar>(settings);
    for (Matrix2* m : {&zones, &elevation, &soil_zones, &albedo, &landuse, &precipitation,
                       &temperature, &wind, &humidity, &radiation, &cloudiness})
      *m = Matrix2(1, kSize, kSize, 0);
    for (int r = 1; r <= kSize; ++r)
      for (int c = 1; c <= kSize; ++c) {
        zones[r][c] = soil_zones[r][c] = 1.0;
        elevation[r][c] = 500.0 + r;
        albedo[r][c] = 0.2;
        landuse[r][c] = 1.0;
        precipitation[r][c] = r % 2 == 0 ? 1.0 : 0.0;
        // Dividing by kSize - 1 makes both ends exact: column 1 gets -4 and column 1000 gets 4.
        temperature[r][c] = -4.0 + 8.0 * (c - 1) / (kSize - 1);
        wind[r][c] = 2.0;
        humidity[r][c] = 0.8;
        radiation[r][c] = 200.0;
        cloudiness[r][c] = 0.5;
      }
    int index = 1;
    // Registers a grid under the next index, counting from 1. The entry points at the member
    // matrix, so a SnowBasin must stay at its address while the table is in use.
    const auto put = [&](Matrix2& m, const char* id) {
      registrar->RegisterGrid(index++, torva::GridSpec{.file = id,
                                                       .data = &m,
                                                       .levels = 0,
                                                       .identifier = id,
                                                       .write_code = 0,
                                                       .rows = torva::RowRange{1, kSize}});
    };
    put(zones, "zones");
    put(elevation, "elevation");
    put(soil_zones, "zonegrid_soilmodel");
    put(albedo, "albedo");
    put(landuse, "landuse1");
    put(precipitation, "precipitation");
    put(temperature, "temperature");
    put(wind, "wind_speed");
    put(humidity, "air_humidity");
    put(radiation, "AspectCorrectedGlobalRadiation");
    put(cloudiness, "cloudiness");
    // The entry has code 1, the value that fills the landuse grid, and gives the same values for
    // both days.
    std::istringstream lu(
        "1\n1 meadow {method = VariableDayCount;\n  JulDays = 1 366;\n  Albedo = 0.2 0.2;\n"
        "  rsc = 60 60;\n  rs_interception = 20 20;\n  rs_evaporation = 250 250;\n"
        "  LAI = 1 1;\n  Z0 = 0.02 0.02;\n  VCF = 0.5 0.5;\n  RootDepth = 0.3 0.3;\n"
        "  AltDep = 0 0;\n  RootDist = 1.0;\n  HReduDry = 3.45;\n  TReduWet = 0.95;\n"
        "  LimitReduWet = 0.5;\n  ETPHamonFactor = 1.0;\n}\n");
    try {
      landuse_table = torva::ReadLanduseTable(diag, lu, torva::ProgramVariant::kRichards);
      // The empty deleter leaves the table with this struct; the shared pointer only refers to the
      // member.
      settings.landuse_table = std::shared_ptr<const std::vector<torva::LanduseEntry>>(
          &landuse_table, [](const auto*) {});
      settings.zones = std::make_shared<const torva::ZoneData>(
          torva::RankZones(g, zones, nullptr, "zones", "bench", diag));
      model = std::make_unique<torva::schneemodellklasse>(settings, statistics);
      model->SetInterceptionBeforeSnow(false);
      // The start cover can be written only once the model exists, as it owns the grid, and grid()
      // gives read access only. Values run from 0 to 99.9: r + c = 999 gives 99.9, and 1000 gives
      // 0 again.
      Matrix2& solid = const_cast<Matrix2&>(*model->grid(torva::SnowGrid::kSolid));
      for (int r = 1; r <= kSize; ++r)
        for (int c = 1; c <= kSize; ++c) solid[r][c] = 0.1 * ((r + c) % 1000);
    } catch (...) {
      error = "the snow model cannot be set up:\n" + screen.str();
    }
  }
};

void BM_SnowStepLoop(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  // Indexed by the method itself, so a method above 5 needs a larger array. The library may call
  // this function several times per case, and the static array spares it the set-up.
  static std::unique_ptr<SnowBasin> basins[6];
  auto& basin = basins[method];
  if (!basin) basin = std::make_unique<SnowBasin>(method);
  if (!basin->error.empty()) {
    state.SkipWithError(basin->error.c_str());
    return;
  }
  omp_set_num_threads(threads);
  int hour = 0;
  for (auto _ : state) {
    // Only the hour moves and wraps within the day: step 25 has hour 1 of the same date.
    basin->model->SnowStep(torva::ModelDate{hour % 24, 15, 1, 2020});
    ++hour;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(kSize) * kSize);
}
// Twelve cases, three methods by four thread counts. Rates use wall-clock time, since the gain
// from more threads shows there and not in CPU time.
BENCHMARK(BM_SnowStepLoop)
    ->ArgsProduct({{1, 3, 5}, {1, 2, 4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

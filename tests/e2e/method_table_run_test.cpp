// Short runs of the example basins, one row per method or feature that no
// other whole-program run reaches: the station-mesh interpolations (bilinear,
// bilinear with an elevation gradient, bicubic splines, splines with a
// gradient), evapotranspiration after Wendling and Haude, the interception
// methods, the glacier methods, the surface-routing flow paths, TOPMODEL with
// the delayed base flow, multilayer land use, spin-up with response units
// from a class grid, the soil-temperature pre-spin-up and dump mode. Every
// run ends with status 0, its tables hold finite numbers, the balances its
// sub-models write close to the rounding of their tables (the routing's
// network balance to 1e-9), and torvavzo writes the same files on 1 and 3
// processes (the spin-up rows also on 2: their response units cross the
// strips of the processes, and each is computed at one master cell, the
// same on every process count). The values themselves are the business of
// the unit tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "alpine_files.h"
#include "support/test_files.h"
#include "support/test_support.h"
#include "valley_files.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

// A balance of statistics tables, per step and column: what came in, what
// went out and the change of what is held (the stores start empty unless
// `from_second_row`: then the steps after the first are checked). `gains`
// are tables whose change came into the stores, as `in` does.
struct TableBalance {
  std::vector<std::string> in, out, stores;
  std::vector<std::string> gains = {};
  bool from_second_row = false;
};

struct MethodRow {
  std::string name;
  bool vcz = false;  // torvavcz on one process, else torvavzo on `processes`
  std::string basin = "valley";
  std::function<std::string()> control;
  std::function<void(const fs::path&)> prepare;  // extra files in the run directory
  std::string options;                           // command-line options before the file
  std::vector<TableBalance> balances;
  std::string log_line;  // a line the run must print, when given
  std::vector<int> processes = {1, 3};
};

// valley `name` from 13 to 17 h of 3 May 2020 (the afternoon's shower),
// without the data assimilation.
std::string ValleyHours(const std::string& name = "valley.ctl") {
  std::string c = ReadFile(ExampleFile(name));
  c = With(c, "0   start hour\n1   day", "13   start hour\n3   day");
  c = With(c, "23   end hour\n15   day", "17   end hour\n3   day");
  return WithoutAssimilation(c);
}

// valley_frost.ctl (heat transfer and layered snow, from 13 h of 3 May)
// ending at `last` hour, without the discharge routing.
std::string Frost(int last) {
  return WithoutRouting(
      WithoutAssimilation(With(ReadFile(ExampleFile("valley_frost.ctl")), "23   end hour\n3   day",
                               std::to_string(last) + "   end hour\n3   day")));
}

std::string WithInterception(int method) {
  return With(ValleyHours(), "60   interval [min]\n22   method",
              "60   interval [min]\n" + std::to_string(method) + "   method");
}

std::string WithSurfaceRouting(int method) {
  return With(ValleyHours(), "\n3   method for flowpath-calculation",
              "\n" + std::to_string(method) + "   method for flowpath-calculation");
}

std::string WithEvapotranspiration(int method) {
  return With(ValleyHours(), "\n1   Methode fuer",
              "\n" + std::to_string(method) + "   Methode fuer");
}

// `text` with each first `from` replaced by its `to`, in order.
std::string WithAll(std::string text,
                    std::initializer_list<std::pair<std::string, std::string>> changes) {
  for (const auto& [from, to] : changes) text = With(text, from, to);
  return text;
}

// Haude's method takes the temperature and humidity of 14 h: two more
// interpolators, by inverse distance weighting like the humidity.
std::string Haude() {
  std::string c = WithEvapotranspiration(4);
  c = With(c, "[meteo_data_count]\n5\n", "[meteo_data_count]\n7\n");
  c = With(c, "global_radiation\n\n", "global_radiation\ntemperature_14\nair_humidity_14\n\n");
  const std::size_t start = c.find("[air_humidity]");
  const std::size_t end = c.find("\n[", start + 1) + 1;
  const std::string humidity = c.substr(start, end - start);
  const std::string t = WithAll(humidity, {{"[air_humidity]", "[temperature_14]"},
                                           {"air_humidity.txt", "temperature.txt"},
                                           {"humidity_grid", "temperature_14_grid"},
                                           {"air_humidity.stat 2001", "temperature_14.stat 0"},
                                           {"0.01   scaling factor", "1.0   scaling factor"},
                                           {"0.01   lower limit\n0.01", "-60   lower limit\n-60"},
                                           {"1   upper limit\n1", "60   upper limit\n60"}});
  const std::string h = WithAll(humidity, {{"[air_humidity]", "[air_humidity_14]"},
                                           {"humidity_grid", "humidity_14_grid"},
                                           {"air_humidity.stat 2001", "air_humidity_14.stat 0"}});
  return c.substr(0, end) + t + h + c.substr(end);
}

// The temperature interpolated by a station-mesh method from the files
// WriteMeshStations writes: methods 6 and 8 add the gradient file times the
// elevation to the residual file.
std::string WithMesh(int method) {
  const bool gradient = method == 6 || method == 8;
  return With(
      ValleyHours(),
      "11   method\ntemperature.txt\n3000 3000 100 0 50   inversion bounds 3000 3000 m (none "
      "inside the basin in May: one line), tolerance 100 m, no overlap, cluster range 50 m\n",
      std::to_string(method) + "   method\n" +
          (gradient ? "mesh_residual.txt\nmesh_gradient.txt\n" : "mesh_temperature.txt\n") +
          "none   regression file\n");
}

// Nine stations on a 1.5 km mesh over the valley, with the records of the
// valley station: the temperature at their elevation, at sea level and the
// lapse rate, each a little different from column to column.
void WriteMeshStations(const fs::path& dir) {
  const AsciiGridFile elevation = LoadAsciiGrid(ExampleFile("elevation.asc"));
  std::vector<std::pair<int, int>> at;  // x and y of the stations
  for (int x : {424000, 425500, 427000})
    for (int y : {5149000, 5150500, 5152000}) at.emplace_back(x, y);
  std::vector<double> z;
  for (const auto& [x, y] : at) {
    const int c = static_cast<int>((x - elevation.xll) / elevation.cellsize) + 1;
    const int r = elevation.nrows - static_cast<int>((y - elevation.yll) / elevation.cellsize);
    z.push_back(elevation.at(r, c));
  }
  const auto header = [&](const std::string& title) {
    std::ostringstream h;
    h << title << "\naltitude\tm\tabove\tsealevel";
    for (double v : z) h << "\t" << v;
    h << "\nx\tm\tgrid\tsystem";
    for (const auto& p : at) h << "\t" << p.first;
    h << "\ny\tm\tgrid\tsystem";
    for (const auto& p : at) h << "\t" << p.second;
    h << "\nYY\tMM\tDD\tHH";
    for (std::size_t k = 0; k < at.size(); ++k) h << "\ts" << k;
    h << "\n";
    return h.str();
  };
  std::string temperature = header("temperature on the mesh");
  std::string residual = header("temperature at sea level on the mesh");
  std::string gradient = header("temperature gradient on the mesh [K/m]");
  int line = 0;
  for (const std::string& text : Lines(ReadFile(ExampleFile("temperature.txt")))) {
    if (++line <= 5) continue;
    std::istringstream in(text);
    std::string date;
    for (int k = 0; k < 4; ++k) {
      std::string part;
      in >> part;
      date += part + "\t";
    }
    double t = 0.0;
    if (!(in >> t)) continue;
    char value[32];
    std::string a = date, b = date, g = date;
    for (std::size_t k = 0; k < at.size(); ++k) {
      const double shift = 0.1 * static_cast<double>(k % 3);
      std::snprintf(value, sizeof value, "\t%.2f", t - 0.0065 * (z[k] - 460.0) + shift);
      a += value;
      std::snprintf(value, sizeof value, "\t%.2f", t + 0.0065 * 460.0 + shift);
      b += value;
      std::snprintf(value, sizeof value, "\t%.4f", -0.0065 - 0.0001 * static_cast<double>(k / 3));
      g += value;
    }
    temperature += a + "\n";
    residual += b + "\n";
    gradient += g + "\n";
  }
  WriteFile((dir / "mesh_temperature.txt").string(), temperature);
  WriteFile((dir / "mesh_residual.txt").string(), residual);
  WriteFile((dir / "mesh_gradient.txt").string(), gradient);
}

// The land-use grid with multilayer codes: forest a stand over grass,
// grassland a meadow with rock below, bare rock with grass in its cracks.
void WriteMultilayerLanduse(const fs::path& dir) {
  AsciiGridFile grid = LoadAsciiGrid(ExampleFile("landuse.asc"));
  for (double& v : grid.v)
    if (v == 1.0 || v == 2.0 || v == 3.0) v = v == 1.0 ? 30.0 : v == 2.0 ? 20.0 : 40.0;
  WriteAsciiGrid((dir / "landuse_layers.asc").string(), grid);
}

std::string Multilayer() {
  std::string c = ValleyHours();
  c = With(c, "[standard_grids]\n25\nlanduse.asc landuse 0\n",
           "[standard_grids]\n24\nlanduse_layers.asc landuse 0\n");
  c = With(c, "landuse.asc landuse1 0\n", "");
  return With(c, "[landuse_table]",
              "[multilayer_landuse]\n3\n"
              "20 stand { Landuse_Layers = 2, 1; k_extinct = 0.4; LAI_scale = 8; }\n"
              "30 meadow { Landuse_Layers = 1, 3; }\n"
              "40 rock { Landuse_Layers = 3, 1; }\n\n[landuse_table]");
}

// `control` in spin-up mode, the response units classes of 100 m of the
// elevation, `passes` times through the period, the soil-temperature
// pre-spin-up before them when `pre`.
std::string WithSpinUp(const std::string& control, bool pre, int passes) {
  return With(control, "[standard_grids]",
              std::string("[SpinUp]\n1   on\n") + (pre ? "1" : "0") + "   pre-spin-up\n" +
                  std::to_string(passes) +
                  "   passes\n1   class grids\nelevation_model 100 none\n\n[standard_grids]");
}

// The alpine example over its first 20 days with glacier method `method`;
// the static glaciers of methods 1 and 2 are those of ice_firn.asc and their
// section ends with the glacier runoff table.
std::string Alpine(int method) {
  std::string c = ReadFile(AlpineFile("alpine.ctl"));
  c = With(c, "24   end hour\n30   day\n9   month\n2020",
           "24   end hour\n20   day\n10   month\n2019");
  c = With(c, "13   Glacier-Method", std::to_string(method) + "   Glacier-Method");
  if (method > 10) return c;
  const std::size_t last = c.find('\n', c.find("qglac.stat 2001"));
  c = c.substr(0, last + 1) + c.substr(c.find("\n[", last));
  c = With(c, "[standard_grids]\n13\n", "[standard_grids]\n12\nice_firn.asc ice_firn 0\n");
  return With(c,
              "GlacierizedCells.asc GlacierizedCells 0 writecode = 3;   glacierised share of the "
              "cells; the last grid at the end\nGlacierCodes.asc GlacierCodes 0 writecode = 3;   "
              "glacier codes; the last grid at the end\n",
              "");
}

const TableBalance kInterception{{"precipitation.stat"},
                                 {"throughfall.stat", "interception_evaporation.stat"},
                                 {"interception_storage.stat"}};
// Methods 1 and 2 take what leaves the snow cover.
const TableBalance kInterceptionAfterSnow{{"snow_outflow.stat"},
                                          {"throughfall.stat", "interception_evaporation.stat"},
                                          {"interception_storage.stat"}};
// With the canopy snow: its load, its sublimation and the snow it drops
// onto the snow cover too.
const TableBalance kCanopySnow{{"precipitation.stat"},
                               {"throughfall.stat", "interception_evaporation.stat",
                                "scn_sublimation.stat", "scn_unload.stat"},
                               {"interception_storage.stat", "scn_load.stat"}};
// The glaciers' runoff storages take the ice, firn and snow melt and give
// their runoff; static glaciers hold nothing else.
const TableBalance kStaticGlaciers{
    {"qice.stat", "qfirn.stat", "qglac_qsgl_.stat"}, {"qglac.stat"}, {"qglac_stores.stat"}};
// Dynamic glaciers also hold the snow of their glacier part and the firn,
// which start full: their water changes by the mass balance (the glacier
// part's gain less the melts), the melts into the runoff storages and the
// water of the ice, less the runoff.
const TableBalance kDynamicGlaciers{
    {"qfirn.stat", "qice.stat", "qsnow_on_glacier.stat", "qglac_ice.stat"},
    {"qglac.stat"},
    {"qglac_stores.stat"},
    {"glacier_balance.stat"},
    true};
const TableBalance kSurfaceRunoff{
    {"surfrout_qg.stat"}, {"surfrout_qd.stat", "surfrout_qi.stat", "surfrout_qb.stat"}, {}};
// The interflow table holds interflow, base flow and the delayed base flow.
const TableBalance kTopmodelRunoff{{"soil_qg.stat"}, {"soil_qd.stat", "soil_qi.stat"}, {}};

// A row of torvavzo on the valley that closes `balances`.
MethodRow Row(std::string name, std::function<std::string()> control,
              std::vector<TableBalance> balances = {}) {
  MethodRow row;
  row.name = std::move(name);
  row.control = std::move(control);
  row.balances = std::move(balances);
  return row;
}

std::vector<MethodRow> Rows() {
  std::vector<MethodRow> rows;
  for (int m : {5, 6, 7, 8})
    rows.push_back(Row("Interpolation" + std::to_string(m), [m] { return WithMesh(m); }));
  for (int m : {5, 6, 7, 8}) rows[std::size_t(m - 5)].prepare = WriteMeshStations;
  rows.push_back(Row("Evapotranspiration3", [] { return WithEvapotranspiration(3); }));
  rows.push_back(Row("Evapotranspiration4", Haude));
  for (int m : {1, 2})
    rows.push_back(Row("Interception" + std::to_string(m), [m] { return WithInterception(m); },
                       {kInterceptionAfterSnow}));
  for (int m : {11, 12})
    rows.push_back(Row("Interception" + std::to_string(m), [m] { return WithInterception(m); },
                       {kInterception}));
  rows.push_back(Row("Interception21", [] { return WithInterception(21); }, {kCanopySnow}));
  rows.push_back(Row("Interception31",
                     [] {
                       // The energy-balance snow of the winter example gives the canopy its
                       // surface temperature.
                       std::string c = ReadFile(ExampleFile("valley_winter_energy.ctl"));
                       c = With(c, "24   end hour\n30   day\n4   month\n2020   year",
                                "24   end hour\n3   day\n11   month\n2019   year");
                       return With(c, "\n32   method", "\n31   method");
                     },
                     {kCanopySnow}));
  for (int m : {2, 11, 12}) {
    rows.push_back(Row("Glacier" + std::to_string(m), [m] { return Alpine(m); },
                       {m > 10 ? kDynamicGlaciers : kStaticGlaciers}));
    rows.back().basin = "alpine";
  }
  for (int m : {1, 2, 4, 5})
    rows.push_back(Row("SurfaceRouting" + std::to_string(m), [m] { return WithSurfaceRouting(m); },
                       {kSurfaceRunoff}));
  rows.push_back(Row("Topmodel2",
                     [] {
                       return With(ValleyHours("valley_vcz.ctl"),
                                   "1   method 1: without the delayed base flow",
                                   "2   method 2: with the delayed base flow");
                     },
                     {kTopmodelRunoff}));
  rows.back().vcz = true;
  rows.push_back(Row("MultilayerLanduse", Multilayer, {kInterception}));
  rows.back().prepare = WriteMultilayerLanduse;
  // The surface routing rests in spin-up; the interception keeps its
  // storage from pass to pass.
  rows.push_back(
      Row("SpinUpClassGrid", [] { return WithSpinUp(ValleyHours(), false, 2); }, {kCanopySnow}));
  rows.back().log_line = "resetting inputs and starting again now (repetition 2 of 2)";
  rows.back().processes = {1, 2, 3};
  rows.push_back(Row("SoilTemperaturePreSpinUp", [] { return WithSpinUp(Frost(17), true, 1); },
                     {kCanopySnow}));
  rows.back().log_line = "pre-SpinUp reached end of defined time range";
  rows.back().processes = {1, 2, 3};
  rows.push_back(Row("DumpMode", [] { return Frost(15); }, {kCanopySnow}));
  rows.back().options = "-dumpmode:0";
  return rows;
}

struct MethodRun {
  std::unique_ptr<TempDir> dir;
  RunResult result;
  fs::path Out() const { return dir->path() / "output"; }
};

MethodRun RunRow(const MethodRow& row, int np) {
  MethodRun run;
  run.dir = std::make_unique<TempDir>();
  for (const auto& e : fs::directory_iterator(SourceDir() + "/examples/" + row.basin))
    if (e.is_regular_file())
      fs::copy_file(e.path(), run.dir->path() / e.path().filename(),
                    fs::copy_options::overwrite_existing);
  fs::create_directories(run.Out());
  WriteFile(run.dir->file("run.ctl"), row.control());
  if (row.prepare) row.prepare(run.dir->path());
  const std::string args = row.options.empty() ? "run.ctl" : row.options + " run.ctl";
  const std::string command = row.vcz ? Vcz(args) : MpiVzo(np, args);
  run.result = RunCommand("OMP_NUM_THREADS=1 timeout 600 " + command, run.dir->path().string());
  return run;
}

// Output files to compare between process counts: all but the partition,
// the storage sections and the response-unit grids of each process.
std::map<std::string, std::string> Compared(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : FilesIn(dir)) {
    if (name.rfind("MPIRegions", 0) == 0 || name.rfind("soil_storage.ftz_", 0) == 0) continue;
    const std::size_t n = name.size();
    if (n > 4 && name[n - 4] == '_' && std::isdigit(static_cast<unsigned char>(name[n - 1])) &&
        std::isdigit(static_cast<unsigned char>(name[n - 2])) &&
        std::isdigit(static_cast<unsigned char>(name[n - 3])))
      continue;
    files[name] = ReadFile((dir / name).string());
  }
  return files;
}

// The dump files of a run directory by name without the process, "MPI_<rank>_".
std::map<std::string, std::string> Dumps(const fs::path& dir) {
  std::map<std::string, std::string> dumps;
  for (const std::string& name : FilesIn(dir)) {
    if (name.rfind("MPI_", 0) != 0 || name.find(".dmp") == std::string::npos) continue;
    dumps[name.substr(name.find('_', 4) + 1)] = ReadFile((dir / name).string());
  }
  return dumps;
}

// Every number of the dated rows of the text tables in `out` is finite.
void ExpectFiniteTables(const fs::path& out) {
  for (const std::string& name : FilesIn(out)) {
    if (name.size() < 5 || name.substr(name.size() - 5) != ".stat") continue;
    int line = 0;
    for (const std::string& text : Lines(ReadFile((out / name).string()))) {
      ++line;
      if (text.rfind("20", 0) != 0) continue;
      std::istringstream in(text);
      for (std::string word; in >> word;) {
        char* end = nullptr;
        const double v = std::strtod(word.c_str(), &end);
        if (end == word.c_str() || *end != '\0') continue;
        ASSERT_TRUE(std::isfinite(v)) << name << ", line " << line << ": " << text;
      }
    }
  }
}

// Half a unit of the last decimal of the numbers in the first dated row.
double HalfUnit(const std::string& path) {
  for (const std::string& text : Lines(ReadFile(path))) {
    if (text.rfind("20", 0) != 0) continue;
    const std::size_t point = text.rfind('.');
    if (point == std::string::npos) return 0.5;
    std::size_t end = point + 1;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    return 0.5 * std::pow(10.0, -static_cast<double>(end - point - 1));
  }
  return 0.0;
}

void ExpectBalanceCloses(const fs::path& out, const TableBalance& balance) {
  struct Table {
    std::vector<StatRow> rows;
    double half_unit;
  };
  const auto load = [&](const std::vector<std::string>& names) {
    std::vector<Table> tables;
    for (const std::string& name : names) {
      const std::string path = (out / name).string();
      EXPECT_TRUE(fs::exists(path)) << name;
      tables.push_back({fs::exists(path) ? DatedStatRows(path) : std::vector<StatRow>{},
                        fs::exists(path) ? HalfUnit(path) : 0.0});
    }
    return tables;
  };
  const std::vector<Table> in = load(balance.in), outs = load(balance.out),
                           stores = load(balance.stores), gains = load(balance.gains);
  const std::size_t steps = in.empty() ? 0 : in.front().rows.size();
  ASSERT_GT(steps, 0u);
  std::size_t columns = in.front().rows.front().v.size();
  double tolerance = 0.0, turnover = 0.0;
  for (const auto* group : {&in, &outs, &stores, &gains})
    for (const Table& t : *group) {
      ASSERT_EQ(t.rows.size(), steps);
      columns = std::min(columns, t.rows.front().v.size());
      tolerance += (group == &stores || group == &gains ? 2.0 : 1.0) * t.half_unit;
    }
  const auto change = [](const Table& t, std::size_t s, std::size_t j) {
    return t.rows[s].v[j] - (s == 0 ? 0.0 : t.rows[s - 1].v[j]);
  };
  for (std::size_t s = balance.from_second_row ? 1 : 0; s < steps; ++s)
    for (std::size_t j = 0; j < columns; ++j) {
      double residual = 0.0;
      for (const Table& t : in) residual += t.rows[s].v[j];
      for (const Table& t : gains) residual += change(t, s, j);
      for (const Table& t : outs) residual -= t.rows[s].v[j];
      for (const Table& t : stores) residual -= change(t, s, j);
      for (const Table& t : in) turnover += std::abs(t.rows[s].v[j]);
      EXPECT_NEAR(residual, 0.0, tolerance * 1.0001)
          << balance.in.front() << ", row " << s + 1 << ", column " << j + 1;
    }
  EXPECT_GT(turnover, 0.0) << balance.in.front() << ": nothing moved";
}

// The row's name in the test's own name and messages.
void PrintTo(const MethodRow& row, std::ostream* os) { *os << row.name; }

class MethodTableRun : public ::testing::TestWithParam<MethodRow> {};

TEST_P(MethodTableRun, EndsWellClosesItsBalancesAndIsTheSameOnOneAndThreeProcesses) {
  const MethodRow& row = GetParam();
  std::vector<std::future<MethodRun>> futures;
  for (int np : row.vcz ? std::vector<int>{1} : row.processes)
    futures.push_back(std::async(std::launch::async, [&row, np] { return RunRow(row, np); }));
  std::vector<MethodRun> runs;
  for (auto& f : futures) runs.push_back(f.get());
  for (const MethodRun& run : runs) {
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    EXPECT_FALSE(Has(run.result.output, "FATAL")) << run.result.output;
    if (!row.log_line.empty()) {
      EXPECT_TRUE(Has(run.result.output, row.log_line)) << run.result.output;
    }
  }
  const MethodRun& one = runs.front();
  ExpectFiniteTables(one.Out());
  for (const TableBalance& balance : row.balances) ExpectBalanceCloses(one.Out(), balance);
  if (fs::exists(one.Out() / "routing_balance.txt")) {
    const RunResult routing = RunCommand(kRoutingBalanceCheck, one.dir->path().string());
    EXPECT_TRUE(Has(routing.output, " 0 open, run closed")) << routing.output;
  }
  if (!row.options.empty()) {
    // Dump mode without a limit of dumps (with one, which of a column's
    // events within a sub-step is left in its file depends on the other
    // threads): the soil model dumped columns, the same on three processes.
    const std::map<std::string, std::string> dumps = Dumps(one.dir->path());
    EXPECT_FALSE(dumps.empty()) << one.result.output;
    if (runs.size() > 1) {
      int common = 0;
      for (const auto& [name, content] : Dumps(runs[1].dir->path())) {
        const auto it = dumps.find(name);
        if (it == dumps.end()) continue;
        ++common;
        EXPECT_TRUE(it->second == content) << name;
      }
      EXPECT_GT(common, 0);
    }
  }
  const std::map<std::string, std::string> expected = Compared(one.Out());
  for (std::size_t k = 1; k < runs.size(); ++k) {
    const std::map<std::string, std::string> files = Compared(runs[k].Out());
    EXPECT_EQ(files.size(), expected.size());
    for (const auto& [name, content] : expected) {
      const auto it = files.find(name);
      ASSERT_NE(it, files.end()) << name;
      EXPECT_TRUE(it->second == content)
          << name << " differs on " << row.processes[k] << " processes";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, MethodTableRun, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace torva::test

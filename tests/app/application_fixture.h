// Fixture for tests of the application frame: a control file in a directory
// that every process names alike, a set-up whose grid, table, zone and
// partition operations do nothing but register a zone grid, an elevation
// grid and the cell weights, and doubles of the interpolators and of the
// snow, interception and routing models that record what the frame calls.
#pragma once

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/defaultini.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "core/signals.h"
#include "evapo/interzep.h"
#include "grids/distribution.h"
#include "grids/grid_table.h"
#include "meteo/meteointerpol.h"
#include "routing/abfluss.h"
#include "snow/snowmod.h"
#include "support/fatal_code.h"
#include "support/shared_dir.h"
#include "support/test_support.h"

namespace torva::test {

using CallLog = std::vector<std::string>;

inline std::string DateText(const ModelDate& d) {
  return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day) +
         " " + std::to_string(d.hour);
}

// The control file of a run whose sub-models are all off. `meteo` lists the
// interpolator sections; `extra` is appended.
inline std::string ControlText(const std::vector<std::string>& meteo, const std::string& extra,
                               const std::string& end = "2\n1\n5\n2020\n") {
  std::string text =
      "[output_interval]\n1\n1\n0\n0\n\n"
      "[output_list]\n0\n"
      "[coordinates]\n46.5\n7.5\n15\n0\n"
      "[meteo_data_count]\n" +
      std::to_string(meteo.size()) + "\n[meteo_names]\n";
  for (const std::string& m : meteo) text += m + "\n";
  text += "[model_time]\n0\n1\n5\n2020\n" + end;
  return text + SubModelsOff() + extra;
}

// The station section of an interpolator that reads the example temperature
// series with inverse distances.
inline std::string StationSection(const std::string& name) {
  return "[" + name + "]\n1 method\n" + SourceDir() +
         "/examples/valley/temperature.txt station file\nr.txt regression\n" + name +
         "_grid result grid\n0\n1.0\n" + name +
         ".stat 0\n9000\n2\n0.4\n10000\n0\n1\n-60\n-61\n60\n61\n0  SzenUse\n";
}

// A run of the example temperature alone.
inline std::string TemperatureControl() {
  return ControlText({"temperature"}, StationSection("temperature"));
}

// The staged set-up without grid files: a 4 x 3 domain of zone 1 with
// elevation 500 and cell weight 1.
class SetUpDouble : public defaultini {
 public:
  SetUpDouble(DiagStream& diag, const std::string& control_file, ProgramVariant variant,
              GridTable& grids)
      : defaultini(diag, control_file, nullptr, 200, variant, grids) {}

  void ReadStandardGrids() override {}
  void ReadMultilayerLanduse() override {}
  void ReadLanduseTable() override {}
  void ReadSoilTable() override {}
  void ReadIrrigationTable() override {}
  void ReadDomainHeader() override {
    if (!output_directory.empty()) settings_.output_directory = output_directory;
    settings_.geometry.nrows = 4;
    settings_.geometry.ncols = 3;
    settings_.geometry.cellsize = 100.0;
    settings_.geometry.xllcorner = 424000.0;
    settings_.geometry.yllcorner = 5149000.0;
    settings_.geometry.nodata = -9999.0;
  }
  void ReadBaseGrids() override {}
  void BalanceMpiLoad() override {
    settings_.geometry.first_row = 1;
    settings_.geometry.last_row = settings_.geometry.nrows;
  }
  void RankZones() override {}
  void WriteRegionGrid() override {}
  void DistributeBaseGrids() override {}
  void LoadStandardGrids() override {
    const GridGeometry& g = settings_.geometry;
    zones_ = Filled(1.0);
    elevation_ = Filled(500.0);
    weights_ = Filled(1.0);
    RegisterGrid(kZoneGridIndex, GridSpec{.file = "zones.asc",
                                          .data = &zones_,
                                          .levels = 0,
                                          .identifier = "[zone_grid]",
                                          .rows = RowRange{1, g.nrows}});
    RegisterGrid(kElevationGridIndex, GridSpec{.file = "elevation.asc",
                                               .data = &elevation_,
                                               .levels = 0,
                                               .identifier = "[elevation_model]",
                                               .write_code = elevation_write_code,
                                               .rows = RowRange{1, g.nrows}});
    RegisterGrid(3, GridSpec{.file = "RelCellArea",
                             .data = &weights_,
                             .levels = 0,
                             .identifier = "RelCellArea",
                             .rows = RowRange{1, g.nrows}});
    settings_.grid_count = 1;
    int next = 4;
    if (!periodic_file.empty()) {
      // A standard grid of ones, re-read from "<file>_YYYYMMDDHH" when due.
      periodic_ = Filled(1.0);
      RegisterGrid(next, GridSpec{.file = periodic_file,
                                  .data = &periodic_,
                                  .levels = 0,
                                  .identifier = "periodic",
                                  .rows = RowRange{1, g.nrows}});
      GridTableEntry& e = grid_table()[next];
      e.period_count = periodic_count;
      e.period_unit = periodic_unit;
      e.subperiod_target = periodic_target;
      e.period_counter = 0;
      e.subperiod_counter = 0;
      e.last_calendar_value = 9999;
      settings_.grid_count = 2;
      ++next;
    }
    // Other grids of the set-up fill the table up to the free entries asked for.
    filler_ = Filled(0.0);
    for (int i = next; i <= kLastGridIndex - free_after_setup; ++i)
      RegisterGrid(i, GridSpec{.file = "filler.asc",
                               .data = &filler_,
                               .levels = 0,
                               .identifier = "filler" + std::to_string(i),
                               .rows = RowRange{1, g.nrows}});
  }
  void ReadVariableGrids() override {}
  void CheckCellSizes() override {}
  void MakeCoordinateGrids() override {}
  double GridMaximum(int /*index*/) override { return 500.0; }
  void check_Landuse_Codes(int /*index*/) override {}
  void MakeLanduseLayerGrids() override {}
  void generateMultiLayerParameterGrids(int /*layers*/) override {}
  void check_irrig_Codes(int /*index*/) override {}
  void check_SOIL_Codes(int /*index*/) override {}
  void make_nFK_kWert_and_Na() override {}
  void make_Slope_and_Aspect() override {}
  void check_ice_firn_grid() override {}
  void MakeRegionWeightGrids() override {}

  // A write code of the elevation grid asks for per-step output of the set-up.
  int elevation_write_code = 0;
  // Where the set-up writes its grids; the control file's choice when empty.
  std::string output_directory;
  // A periodic standard grid "periodic" when the file name is given.
  std::string periodic_file;
  int periodic_count = 0;
  std::string periodic_unit;
  int periodic_target = 0;
  int free_after_setup = kLastGridIndex;

 private:
  Matrix2 Filled(double value) const {
    const GridGeometry& g = settings_.geometry;
    Matrix2 m(1, g.nrows, g.ncols, 0);
    for (int r = 1; r <= g.nrows; ++r)
      for (int c = 1; c <= g.ncols; ++c) m[r][c] = value;
    return m;
  }

  Matrix2 zones_;
  Matrix2 elevation_;
  Matrix2 weights_;
  Matrix2 filler_;
  Matrix2 periodic_;
};

// A real interpolator (section, input and clock) whose per-step computation
// only records its calls.
class InterpolatorDouble : public meteointerpol {
 public:
  InterpolatorDouble(const ModelSettings& settings, StatisticsList& statistics,
                     const std::string& name, int index, CallLog& log)
      : meteointerpol(settings, statistics, name, index), log_(&log) {}
  void ComputeRegression(int /*row*/) override { log_->push_back("regression " + name()); }
  void Interpolate(const ModelDate& date) override {
    log_->push_back("interpolate " + name() + " " + DateText(date));
  }
  void WriteResult() override { log_->push_back("write " + name()); }
  void FlushStatistics() override { log_->push_back("flush " + name()); }

 private:
  CallLog* log_;
};

// Appends a section header to the storage file (process 0), starting it
// when `append` is 0.
inline void WriteStorageSection(const std::string& file, const std::string& header, bool append) {
  if (par::Rank() != 0) return;
  std::string text = append ? ReadFile(file) : std::string();
  WriteFile(file, text + header + "\n");
}

// The snow model, active or not, recording its steps and its teardown; an
// active one appends its section to the storage file.
class SnowDouble : public schneemodellklasse {
 public:
  SnowDouble(const ModelSettings& settings, StatisticsList& statistics, CallLog& log, bool active,
             std::string storage)
      : schneemodellklasse(settings, statistics),
        log_(&log),
        active_(active),
        storage_(std::move(storage)) {}
  int FlowControl() const override { return active_ ? 1 : 0; }
  void SnowStep(const ModelDate& date) override {
    log_->push_back("snow " + DateText(date));
    if (on_step) on_step(date);
  }
  // Runs inside every snow step, e.g. to press Ctrl-C there.
  std::function<void(const ModelDate&)> on_step;
  void EndOfStep(const ModelDate& /*date*/) override { log_->push_back("snow end"); }
  void FlushStatistics() override { log_->push_back("flush snow"); }
  void DeleteModule() override {
    if (active_ && state() == 1) WriteStorageSection(storage_, "[snow_model]", true);
    schneemodellklasse::DeleteModule();
  }

 private:
  CallLog* log_;
  bool active_;
  std::string storage_;
};

class InterceptionDouble : public interzeptionsmodellklasse {
 public:
  InterceptionDouble(const ModelSettings& settings, StatisticsList& statistics, CallLog& log,
                     int method)
      : interzeptionsmodellklasse(settings, statistics), log_(&log), method_(method) {}
  int FlowControl() const override { return method_; }
  void step(const ModelDate& date) override { log_->push_back("interception " + DateText(date)); }

 private:
  CallLog* log_;
  int method_;
};

// The routing runs on process 0 only; an active one starts the storage file.
class RoutingDouble : public abflussmodellklasse {
 public:
  RoutingDouble(const ModelSettings& settings, StatisticsList& statistics, CallLog& log,
                bool active, std::string storage)
      : abflussmodellklasse(settings, statistics, nullptr, 0, nullptr, StartState()),
        log_(&log),
        active_(active && par::Rank() == 0),
        storage_(std::move(storage)) {}
  int FlowControl() const override { return active_ ? 1 : 0; }
  void step(const ModelDate& /*date*/) override { log_->push_back("routing"); }
  void FlushStatistics() override { log_->push_back("flush routing"); }
  void DeleteModule() override {
    if (active_ && state() == 1) WriteStorageSection(storage_, "[routing_model]", false);
    abflussmodellklasse::DeleteModule();
  }

 private:
  CallLog* log_;
  bool active_;
  std::string storage_;
};

// An application of either program whose set-up, interpolators, snow,
// interception and routing are the doubles above.
template <typename Program>
class AppUnderTest : public Program {
 public:
  AppUnderTest(DiagStream& diag, CallLog& log) : Program(diag), log_(&log) {}

  int interception_method = 0;
  bool snow_active = false;
  bool routing_active = false;
  int elevation_write_code = 0;
  std::string storage;
  // The periodic grid of the set-up double (see SetUpDouble).
  std::string periodic_file;
  int periodic_count = 0;
  std::string periodic_unit;
  int periodic_target = 0;
  // Records the calls of the set-up's per-step operations in the log.
  bool record_setup = false;
  std::string output_directory;

  const GridTable& grid_table() const { return *this->grids_; }
  SnowDouble* snow = nullptr;

  const ModelDate& setup_write_date() const { return this->setup_->write_date(); }
  // Interpolator i from 1.
  const meteointerpol& interpolator(int i) const {
    return *this->interpolators_.at(static_cast<std::size_t>(i - 1));
  }
  // Grid-table entries the set-up leaves free from 4 on.
  int free_after_setup = kLastGridIndex;

 protected:
  std::unique_ptr<defaultini> MakeSetUp(const std::string& file, ProgramVariant variant) override {
    auto setup = std::make_unique<SetUpDouble>(this->diag(), file, variant, *this->grids_);
    setup->elevation_write_code = elevation_write_code;
    setup->free_after_setup = free_after_setup;
    setup->periodic_file = periodic_file;
    setup->output_directory = output_directory;
    setup->periodic_count = periodic_count;
    setup->periodic_unit = periodic_unit;
    setup->periodic_target = periodic_target;
    return setup;
  }
  void SetUpPeriodicGrids(const ModelDate& date, int minutes) override {
    if (record_setup) log_->push_back("periodic grids " + DateText(date));
    Program::SetUpPeriodicGrids(date, minutes);
  }
  void UpdateVegetation(const ModelDate& date, int minutes) override {
    if (record_setup)
      log_->push_back("vegetation " + DateText(date) + " " + std::to_string(minutes));
    Program::UpdateVegetation(date, minutes);
  }
  void SetUpStepOutputs(const ModelDate& date) override {
    if (record_setup) log_->push_back("set-up outputs " + DateText(date));
    Program::SetUpStepOutputs(date);
  }
  void SetUpFlushStatistics() override {
    if (record_setup) log_->push_back("flush set-up");
    Program::SetUpFlushStatistics();
  }
  std::unique_ptr<meteointerpol> MakeInterpolator(const std::string& name, int index) override {
    return std::make_unique<InterpolatorDouble>(*this->settings_, *this->statistics_, name, index,
                                                *log_);
  }
  std::unique_ptr<schneemodellklasse> MakeSnow() override {
    auto made = std::make_unique<SnowDouble>(*this->settings_, *this->statistics_, *log_,
                                             snow_active, storage);
    snow = made.get();
    return made;
  }
  std::unique_ptr<interzeptionsmodellklasse> MakeInterception() override {
    return std::make_unique<InterceptionDouble>(*this->settings_, *this->statistics_, *log_,
                                                interception_method);
  }
  std::unique_ptr<abflussmodellklasse> MakeRouting(StartState /*start*/) override {
    return std::make_unique<RoutingDouble>(*this->settings_, *this->statistics_, *log_,
                                           routing_active, storage);
  }

  CallLog* log_;
};

// One application with its own console and call log.
template <typename App>
struct AppCase {
  std::ostringstream screen;
  DiagStream diag{screen};
  CallLog log;
  App app{diag, log};
};

// The program's interrupt handler, installed for one application while the
// object lives: the snow step of steps 1 to `last` raises the interrupt
// signal where `here` is set. `steps` counts the steps.
class InterruptInSteps {
 public:
  template <typename App>
  InterruptInSteps(App& app, int last, bool here) {
    SetCurrentCommandState(app.command_state());
    ArmCtrlCHandler();
    app.snow->on_step = [this, last, here](const ModelDate&) {
      if (++steps <= last && here) std::raise(SIGINT);
    };
  }
  ~InterruptInSteps() {
    SetCurrentCommandState(nullptr);
    DefaultCtrlCHandler();
  }
  InterruptInSteps(const InterruptInSteps&) = delete;
  InterruptInSteps& operator=(const InterruptInSteps&) = delete;

  int steps = 0;
};

// Builds an application from a control file written into a shared
// directory; the code construction fails with, or -1.
template <typename App>
int Construct(App& app, const SharedDir& dir, const std::string& text, const char* program) {
  // A run locks its output folder: without a folder of its own the run would
  // take the working directory, which the test programs that CTest starts at
  // once share.
  // The key goes after the section's four positional lines, whatever they hold.
  std::string control = text;
  std::size_t at = control.find("[output_interval]\n");
  for (int line = 0; line < 5 && at != std::string::npos; ++line) {
    at = control.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at != std::string::npos && control.find("DefaultOutputDirectory") == std::string::npos)
    control.insert(at, "DefaultOutputDirectory = " + dir.file("") + "\n");
  dir.Write("run.ctl", control);
  const std::string name = dir.file("run.ctl");
  const char* argv[] = {program, name.c_str()};
  return FatalCode([&] { app.init(2, argv, 1); });
}

// The names of the modules in the order of their "deleting module" entries.
inline std::vector<std::string> DeletedModules(const std::string& screen) {
  std::vector<std::string> names;
  const std::string key = "deleting module ";
  for (std::size_t at = screen.find(key); at != std::string::npos; at = screen.find(key, at + 1)) {
    const std::size_t begin = at + key.size();
    names.push_back(screen.substr(begin, screen.find('\n', begin) - begin));
  }
  return names;
}

}  // namespace torva::test

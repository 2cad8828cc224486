// A reservoir of a routing element (an SP item): the store that the
// element's outlet water passes, its release by a rule table or over a
// hydraulic connection to another reservoir, the abstractions that draw
// from it by rule, its water balance and its output table. A routing
// element holds its reservoirs in series (1..SP count) and owns them.
//
// With the lake model on every reservoir is a lake: its SP number is a code
// of the "lake_codes" grid, and its water stands as a flat surface on the
// ponding storage of the cells of that code.
//
// Set-up and table (reservoir.cpp), the release and the step with its
// water balance (reservoir_release.cpp), the lake's table and cells
// (reservoir_lake.cpp).
#pragma once

#include <deque>
#include <span>
#include <string>
#include <vector>

#include "core/model_date.h"
#include "routing/lake_grids.h"
#include "routing/lake_table.h"
#include "routing/routing_links.h"
#include "routing/rule_table.h"

namespace torva {

class AL_class;
class DiagStream;
class SectionReader;
struct TracerDescription;

// Values of a reservoir-table row after its four date values.
inline constexpr int kReservoirRowValues = 30;

// The terms of one step's water balance: volumes [m3] and rates [m3/s];
// the mm over the wet area stay 0 for a reservoir.
struct ReservoirBalance {
  double inflow = 0.0, inflow_rate = 0.0;
  double outflow = 0.0, outflow_rate = 0.0;
  double irrigation = 0.0, irrigation_rate = 0.0;
  double groundwater = 0.0, groundwater_rate = 0.0;
  double evaporation = 0.0, evaporation_rate = 0.0;
  double precipitation = 0.0, precipitation_rate = 0.0;
  double change = 0.0, change_rate = 0.0;
  double abstraction = 0.0, abstraction_rate = 0.0;
  double error = 0.0, error_rate = 0.0;
};

class SP_class {
 public:
  // What the routing element hands to each of its reservoirs.
  struct Links {
    DiagStream* diag = nullptr;
    const std::vector<TracerDescription>* tracers = nullptr;  // records 1..n
    int tracer_count = 0;
    int element_code = 0;
    int zone = 0;  // o, the zone index of the element's code
    int lake_model = 0;
    // The lake grids on process 0 (null without lakes).
    const LakeGrids* lake = nullptr;
    std::string input_directory;
    std::string output_directory;
    std::string described_in;  // where the item's description is
  };

  SP_class() = default;
  virtual ~SP_class() = default;
  SP_class(const SP_class&) = delete;
  SP_class& operator=(const SP_class&) = delete;

  // `name` becomes `directory` + `name` when a directory is given and the
  // name does not begin with '/' or '~'.
  virtual void PrefixDirectory(const std::string& directory, std::string& name) const;
  // Appends the buffered rows when `flag` > 0 and rows are buffered.
  virtual void FlushOutput(int flag);
  // Buffers one row of the step (a full buffer is written first).
  virtual void AddOutputRecord(const ModelDate& date);
  // The rest of the SP item: `text` is the whole routing description and
  // `position` stands behind the SP number. Keys "file", "V0", "C0" (FATAL
  // 35 when missing), "dTmin" (60 s) and "UseRunningAvg" (0 h).
  virtual void ReadParams(int number, const std::string& text, std::size_t position);
  // "[abstraction_rule_reservoir_<number>]": a rule table or a
  // HydraulicConnection block (FATAL 34, 29).
  virtual void ReadAbstractionRules(SectionReader& control);
  virtual void Configure(const Links& links);
  // Lakes: the window of the lake's cells, the water-level/volume table
  // from the terrain and "W_V_Table_<number>.dat" in the working directory
  // (FATAL 213, 224, 225); a reservoir returns at once.
  virtual void BuildLakeWVTable();
  // Level [m a.s.l.] of a volume [m3] and back by the lake's table, beyond
  // its ends along the end segments; a reservoir has no table: both give 0.
  virtual double VolumeToLevel(double volume) const;
  virtual double LevelToVolume(double level) const;
  // Lakes: out[0] the water on the lake's cells [m3], out[k] its
  // volume-weighted concentration of tracer k; returns the number of cells
  // with water. A reservoir returns 0 and leaves `out` as it is.
  virtual int GatherLakeStorage(std::vector<double>& out) const;
  // Lakes: the store from the water on the cells.
  virtual void LoadLakeStateFromGrids();
  // The mean release of a step [m3/s] at the inflow `inflow` [m3/s], in
  // sub-steps of dTmin; drives the abstraction elements of mode 8 among
  // `abstractions` and sets their amounts [m3/s]. `delay_lines` may be null.
  virtual double ComputeRelease(double inflow, double dt, const DelayLineTable* delay_lines,
                                std::span<AL_class* const> abstractions, const ModelDate& date);
  // Lakes: the level of `volume` becomes the water level, and every cell of
  // the lake below it holds (level - terrain) * 1000 mm of ponding storage
  // with the store's tracer concentrations, the others neither water nor
  // tracer; returns the number of flooded cells. The store is the caller's.
  // A reservoir changes nothing and returns 0.
  virtual int SetVolume(double volume);
  // Whether the element is a lake of the lake model, whose level table and
  // cells LevelToVolume and SetVolume use (data assimilation sets only lakes).
  virtual bool IsLake() const { return links_.lake_model != 0; }
  // Creates the reservoir table with its three header lines (FATAL 37).
  virtual void WriteOutputHeader();
  // One step: `irrigation` and `abstraction` are the volumes [m3] the
  // element takes from the store, `x[0]` the inflow [m3/s], `flows` the
  // routing's flow table (for the inflow's concentrations).
  virtual void ReservoirStep(double dt, double irrigation, double abstraction,
                             const DelayLineTable* delay_lines, const FlowTable& flows,
                             const std::vector<double>& x, std::span<AL_class* const> abstractions,
                             const ModelDate& date);
  // Enters the reservoir under its SP number (a number present keeps its
  // first entry).
  void RegisterLevel(ReservoirRegistry& registry);
  // Enters the connection flag under `key` (a key present keeps its first
  // entry).
  void RegisterConnection(OutletRegistry& registry, int key);
  // The rule table, as read or as a test sets it.
  void SetRules(RuleTable rules) { rules_ = std::move(rules); }

  int number() const { return number_; }
  const std::string& file_name() const { return file_name_; }
  // storage[0] the volume [m3], storage[k] the concentrations.
  std::vector<double>& storage() { return storage_; }
  const std::vector<double>& storage() const { return storage_; }
  double release() const { return release_; }
  void set_release(double release) { release_ = release; }
  double water_level() const { return water_level_; }
  // Data assimilation and tests set the level of a reservoir.
  void set_water_level(double level) { water_level_ = level; }
  double wet_area() const { return wet_area_; }
  double change_rate() const { return balance_.change_rate; }
  double dt_min() const { return dt_min_; }
  int running_average_hours() const { return running_average_; }
  void set_running_average_hours(int hours) { running_average_ = hours; }
  std::deque<double>& volume_window() { return volume_window_; }
  const std::deque<double>& volume_window() const { return volume_window_; }
  const ReservoirBalance& balance() const { return balance_; }
  // What the store gave of the `abstraction` asked in the last step [m3].
  double abstraction_given() const { return abstraction_given_; }
  bool is_lake() const { return links_.lake_model != 0; }
  const LakeTable& lake_table() const { return table_; }
  const LakeWindow& lake_window() const { return window_; }
  const std::vector<double>& previous_storage() const { return previous_storage_; }
  const RuleTable& rules() const { return rules_; }
  bool connected() const { return rules_.connection.present; }
  int buffered_rows() const { return rows_; }
  int buffer_capacity() const { return capacity_; }

 private:
  void FlushOutputBuffer();
  // reservoir_lake.cpp: f(row, col) for every cell of the lake's window
  // whose code is the SP number.
  template <typename F>
  void ForLakeCells(F f) const;
  // The lake's share of the step: evaporation, precipitation and ground
  // exchange of its cells (with the soil model's pond exchange: of every
  // cell, else of the wet ones); the store becomes the water and tracers
  // found on the cells, levelled there; the wet area.
  void LakeStepStart(double dt_s);
  // The level of a flat surface that puts `volume` on the lake's cells of
  // the given terrain heights (sorted here).
  double FlatSurfaceLevel(double volume, std::vector<double>& terrain) const;
  // Release of a lake whose sub-step volume `v` lies above its rule table.
  double LakeReleaseAboveTable(const RuleColumnChoice& choice, double inflow, double v,
                               double vx) const;
  double ReleaseByTable(double inflow, double dt, const DelayLineTable* delay_lines,
                        std::span<AL_class* const> abstractions, const ModelDate& date);
  double ReleaseByConnection(double inflow, double dt, const DelayLineTable* delay_lines,
                             std::span<AL_class* const> abstractions, const ModelDate& date);

  Links links_;
  DiagStream* diag_ = nullptr;
  ReservoirRegistry* registry_ = nullptr;
  int number_ = 0;
  std::string file_name_;
  std::vector<double> storage_{0.0};
  std::vector<double> previous_storage_{0.0};
  std::vector<double> scratch_{0.0};
  LakeWindow window_;
  LakeTable table_;
  double release_ = 0.0;
  double water_level_ = 0.0;
  double wet_area_ = 0.0;
  ModelDate date_;
  double dt_min_ = 60.0;     // [s]
  int running_average_ = 0;  // [h]
  std::deque<double> volume_window_;
  RuleTable rules_;
  ReservoirBalance balance_;
  double abstraction_given_ = 0.0;  // [m3]
  // Per tracer the remaining share after one step (1: no decay).
  std::vector<double> decay_;
  double decay_dt_ = 0.0;
  // Buffered rows of 4 + 30 + n values.
  std::vector<std::vector<double>> buffer_;
  int capacity_ = 1;
  int rows_ = 0;
  // Per abstraction the sums of the sub-steps.
  std::vector<double> sums_;
};

}  // namespace torva

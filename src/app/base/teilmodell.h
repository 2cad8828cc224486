// Base of every sub-model that reads a control-file section of its own.
//
// Constructor contract: a sub-model is built from the common settings of the
// run, then what stays with it, then its own arguments:
//
//   snowmodel(const ModelSettings& settings, StatisticsList& statistics,
//             std::string_view section, <own arguments>...)
//     : teilmodellklasse(settings, section, /*sub_steps=*/1, SectionUse::kRequired)
//
// The base constructor opens the control file in its section reader, finds
// "[section]" and reads the section header: the method number (0 switches the
// sub-model off) and the time interval in minutes. An active sub-model finds
// section() on the line after the interval, reads the rest of its section
// from it and closes it with section().Close(); the reader closes the file in
// any case when the sub-model goes. A failure throws FatalError after its
// FATAL entry; BuildSubModel turns every other exception into a code as well.
//
// Per step the application calls step(date); a sub-model that overrides it
// calls the base step first, which stores the date and writes the progress
// line. Tracers are set up by InitTracers after construction and released by
// FreeTracers before the teardown, while the grid table still exists. The
// application calls WatchFloatingPointExceptions on the sub-models whose
// flag the floating-point-exception handler raises.
#pragma once

#include <array>
#include <csignal>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/base/model_object.h"
#include "app/base/model_outputs.h"
#include "app/base/model_settings.h"
#include "app/base/own_grids.h"
#include "app/base/section_reader.h"
#include "app/base/solar_geometry.h"
#include "app/base/start_state.h"
#include "app/base/statistics_list.h"
#include "app/base/zonal_statistic.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "grids/zones.h"

namespace torva {

class DiagStream;
struct TracerDescription;

// Zones of a sub-model's own zone grid (subbasins of the soil model).
inline constexpr int kMaxSubbasins = 10000;

// Whether a missing section ends the run (code 17) or switches the
// sub-model off after the control-file entry.
enum class SectionUse { kRequired, kOptional };

// The sub-model that asks for the water it receives from those that ran
// before it: the interception, the snow, the silting-up (after both), or one
// that runs after all three (soil, lakes).
enum class WaterUser { kInterception, kSnow, kSealing, kGround };

// The grids and statistics of one tracer in one sub-model.
struct TracerGridRecord {
  // Zones 0..n of the sub-model's zone table.
  std::vector<ZoneSums> zone_sums;
  // Mean concentration per zone; works on zone_sums.
  std::unique_ptr<zonalstatistic> statistic;
  std::string statistics_file;
  std::string grid_file;
  Matrix2 concentration;
  Matrix2 flux;
  // The grid-table entries of the two grids.
  GridRegistration concentration_entry;
  GridRegistration flux_entry;
  // Remaining share after one step of this sub-model [-]; 1 for a tracer
  // that does not decay.
  double decay_factor = 1.0;
};

// The zones of a sub-model's own zone grid, with the valid-column ranges of
// the model's zone grid.
struct RankedZones {
  const Matrix2* grid = nullptr;
  ZoneData zones;
};

class teilmodellklasse : public modelobject {
 public:
  teilmodellklasse(const ModelSettings& settings, std::string_view section, int sub_steps,
                   SectionUse use);
  ~teilmodellklasse() override;

  // The method number; 0 when the sub-model is off.
  int IsActive() const { return method_; }
  // The time interval [min], truncated.
  int GetTimeInterval() const { return static_cast<int>(time_interval_); }
  double time_interval() const { return time_interval_; }  // [min]
  double steps_per_day() const { return steps_per_day_; }
  int GetSubSteps() const { return sub_steps_; }
  virtual void SetSubSteps(int count) { sub_steps_ = count; }
  // How the sub-model starts (start_state.h); 0 until its section says.
  StartState start_state() const { return start_state_; }
  void set_start_state(StartState start) { start_state_ = start; }

  // The per-step entry: stores the date and writes the progress line when it
  // is due; nothing when the sub-model is off.
  virtual void step(const ModelDate& date);

  // Lets the floating-point-exception handler raise this sub-model's flag.
  void WatchFloatingPointExceptions();
  // Reports a pending exception once, with the caller's indexes and values
  // that tell where it arose (i1..i4, a1..a5 in the entry); the next call
  // after a report clears the flag.
  struct FpePlace {
    std::array<int, 4> indexes{};
    std::array<double, 5> values{};
  };
  void ReportFPE(const FpePlace& place);
  int fpe_flag() const { return static_cast<int>(fpe_flag_); }

  // Solar geometry at the sub-model's reference meridian (solar_geometry.h).
  double SolarDeclination(const ModelDate& date) const;  // [deg]
  double EquationOfTime(const ModelDate& date) const;    // [h]
  double SolarElevation(const ModelDate& date, double latitude, double longitude,
                        double hour) const;  // [deg], >= 0
  solar::SunAngles SunPosition(const ModelDate& date, double latitude, double longitude,
                               double hour) const;
  static double CosIncidence(double azimuth1, double zenith1, double azimuth2, double zenith2);
  solar::SunTimes SunriseSunset(const ModelDate& date, double latitude, double longitude) const;
  // Sunrise, sunset and the dark share of the current step at the
  // sub-model's coordinates; kept in daylight().
  void DaylightFraction();
  const solar::Daylight& daylight() const { return daylight_; }
  solar::SolarSite site() const;

  // Tracers 1..count of `tracers`: one concentration grid, one flux grid and
  // one zone statistic (registered in `statistics`) per tracer. The
  // descriptions are shared and must outlive the tracers. A failure throws
  // its code after its FATAL entry (103 for one that carries none).
  virtual void InitTracers(int count, const std::vector<TracerDescription>& tracers,
                           StatisticsList& statistics);
  // Finishes the statistics (pending rows are written) and releases the
  // grids and their grid-table slots.
  virtual void FreeTracers();
  int tracer_count() const { return tracer_count_; }
  // Appends the buffered rows of the sub-model's statistics tables (those of
  // OwnStatistics and the tracers') to their files; nothing while it is off.
  virtual void FlushStatistics();
  // Tracer 1..tracer_count().
  const TracerGridRecord& tracer(int i) const { return tracer_records_.at(std::size_t(i)); }
  TracerGridRecord& tracer(int i) { return tracer_records_.at(std::size_t(i)); }

  // Solute in a volume of water.
  static double TracerMass(double concentration, double volume);
  // Concentration of two volumes mixed; 0 when there is no water.
  static double MixConcentration(double c1, double c2, double volume1, double volume2);
  // Concentration after `removed` water leaves without solute; 0 when all
  // water leaves.
  static double EnrichConcentration(double concentration, double volume, double removed);

  // Ranks the zones of the grid "zonegrid_soilmodel" on process 0 and shares
  // the result with every process (collective).
  RankedZones RankZones();

  // Lets go of the control file, then the model-object part.
  void DeleteModule() override;

  // A state grid a sub-model owns, for the end-of-step check: a grid (none
  // when null), or a grid of levels (every level is looked at); `layer` >= 0
  // names the layer of a grid that is one of several.
  struct StateGrid {
    StateGrid(std::string_view grid_name, const Matrix2* grid, int grid_layer = -1)
        : name(grid_name), flat(grid), layer(grid_layer) {}
    StateGrid(std::string_view grid_name, const Matrix2& grid) : StateGrid(grid_name, &grid) {}
    StateGrid(std::string_view grid_name, const Matrix3& grid) : name(grid_name), levels(&grid) {}
    std::string_view name;
    const Matrix2* flat = nullptr;
    const Matrix3* levels = nullptr;
    int layer = -1;
  };
  // Called where a sub-model finishes its step: a NaN or an infinity in
  // this process's rows of one of `grids` (columns 1..ncols; empty grids
  // are passed over) ends the run with FATAL kCodeNonFiniteState naming the
  // sub-model, the grid, the first such cell of the whole grid and the date.
  // Collective: every process calls it with the same grids, and all end with
  // the same entry and code.
  void CheckFiniteState(std::span<const StateGrid> grids) const;
  void CheckFiniteState(std::initializer_list<StateGrid> grids) const {
    CheckFiniteState(std::span<const StateGrid>(grids.begin(), grids.size()));
  }
  // The same for the layers 0.. of one grid of a sub-model's own.
  void CheckFiniteState(std::string_view name, const std::vector<OwnStatisticGrid>& layers) const;
  // Ends the run with FATAL kCodeNonFiniteState: "<sub-model>: <what> at the
  // end of the step of <date>", for a state that is no grid.
  [[noreturn]] void NonFiniteState(const std::string& what) const;

 protected:
  // The control file, standing in the sub-model's section after the header
  // while an active sub-model is constructed; closed for one that is off.
  SectionReader& section() { return section_; }
  // The grid-table index of "lake_codes". Without one: 0, after the INFO
  // entry "<lead>no LAKE-grid was found in <name>" that lake modelling is
  // switched off for the model, its sentence closed by `end`.
  int FindLakeGrid(std::string_view lead = "INFO: ", std::string_view end = ".") const;
  // Opens the control file in `reader` at the start of `section`: FATAL 28
  // when the file cannot be opened, the reader's own entry when the section
  // is missing.
  void OpenControlSection(SectionReader& reader, std::string_view section) const;
  // Sets the method number to 0 after the header was read: for a sub-model
  // that is off on this process whatever its section says.
  void SwitchOff() { method_ = 0; }
  const Matrix2* zone_grid() const { return zone_grid_; }
  // The grid-table index of the water `user` receives, the first of its
  // candidates that is registered; FATAL 33 when none is. The interception
  // takes the precipitation when it runs before snow, else the snow cover's
  // outflow or the precipitation; the snow takes the throughfall of layer 0
  // or the precipitation when interception runs before it, else the
  // precipitation; the silting-up takes the snow cover's outflow, the
  // throughfall or the precipitation, the snow cover's outflow first when
  // interception comes before snow, else the throughfall first; a model
  // after all three takes the silting-up's water input where it exists,
  // else what the silting-up would take.
  int WaterInputGridIndex(int interception_before_snow, WaterUser user = WaterUser::kGround);
  // The grid-table index of the tracer flux "concflux_tracer_<tracer>_<source>"
  // that `user` receives, in the order of the water it comes with: the flux
  // of the sub-model that runs just before `user` (snow or interception, by
  // `interception_before_snow`), then the one before that, then the
  // irrigation's and the tracer input's; the first registered of them.
  // FATAL 33 when none is.
  int TracerInputGridIndex(int interception_before_snow, int tracer, WaterUser user);
  // The index in the zone table of the cell's zone in the zone grid; 0 for
  // a cell outside every zone or a row this process does not hold.
  int ZoneOf(int r, int c) const;
  const Matrix2* weighting_grid() const { return weighting_grid_; }
  // The records of zones 0..n of `zones` (the zone table when null) with
  // empty sums; each starts with its zone's weight sum when
  // `with_weight_sums`, else with 0.
  std::vector<ZoneSums> NewZoneSums(bool with_weight_sums, const ZoneData* zones = nullptr);
  // The zone statistic over `sums` (from NewZoneSums) as `table` names it
  // (its file written back, zonalstatistic), with its header written under
  // `module`; `weights` weights the cells (or null).
  std::unique_ptr<zonalstatistic> NewZoneStatistic(std::vector<ZoneSums>& sums, TableOutput& table,
                                                   int precision, const std::string& header,
                                                   const std::string& module,
                                                   StatisticsList& statistics,
                                                   const Matrix2* weights);
  // The zone statistic of `g` over zone sums that start with the zones'
  // weight sums, as `table` names it.
  void SetUpStatistic(OwnStatisticGrid& g, const TableOutput& table, int precision,
                      const std::string& header, const std::string& module,
                      StatisticsList& statistics);
  // The statistics tables of the sub-model's own, beside its tracers'; null
  // entries are passed over.
  virtual std::vector<zonalstatistic*> OwnStatistics() { return {}; }
  // The tracer set-up without the two grids per tracer: the count, the
  // descriptions, the decay factors and the zone statistics, for a
  // sub-model that keeps its tracers in grids of its own.
  void SetUpTracers(int count, const std::vector<TracerDescription>& tracers,
                    StatisticsList& statistics, bool grids);
  const std::vector<TracerDescription>* tracer_descriptions() const { return tracer_descriptions_; }
  // The grids of the sub-model's own (own_grids.h), all made the one way.
  // The rows `d` gives on this process.
  RowRange OwnGridRows(const OwnGridDescription& d) const;
  // A grid over those rows, `d.inside` in the cells inside, `d.outside`
  // everywhere else.
  Matrix2 NewOwnGrid(const OwnGridDescription& d);
  // A stack over those rows with levels 0..d.levels, filled as `d` says.
  Matrix3 NewOwnStack(const OwnGridDescription& d);
  // Registers `grid` (and `stack`, when given) under `d.name` with the
  // output and rows of `d`, at the first free entry of the grid table or at
  // `index` when it is given. The grid keeps its address while registered.
  [[nodiscard]] GridRegistration RegisterOwn(Matrix2* grid, const OwnGridDescription& d,
                                             Matrix3* stack = nullptr,
                                             std::optional<int> index = std::nullopt);
  // A new grid of `d`, registered: the grid in use is the own one.
  void MakeOwnGrid(OwnedGrid& g, const OwnGridDescription& d);
  void MakeOwnGrid(OwnStatisticGrid& g, const OwnGridDescription& d);
  // `made` (read from a file or computed) as the own grid of `d`, registered.
  void MakeOwnGrid(OwnedGrid& g, const OwnGridDescription& d, Matrix2 made);

 private:
  void ReadSectionHeader(SectionUse use);
  void WriteProgressLine(const ModelDate& date);
  void SetUpTracer(int i, StatisticsList& statistics, bool grids);
  void FillConcentration(TracerGridRecord& record);
  // Process 0's part of RankZones.
  void RankZoneCodes(const GridTableEntry& entry, ZoneData& zones);
  calendar::MonthTable month_lengths() const;

  SectionReader section_{*diag_, name_};
  int method_ = 0;
  double time_interval_ = 0.0;  // [min]
  double steps_per_day_ = 0.0;
  int sub_steps_ = 1;
  StartState start_state_;
  volatile std::sig_atomic_t fpe_flag_ = 0;
  bool fpe_watched_ = false;
  solar::Daylight daylight_;

  const Matrix2* zone_grid_ = nullptr;
  const Matrix2* weighting_grid_ = nullptr;

  int tracer_count_ = 0;
  const std::vector<TracerDescription>* tracer_descriptions_ = nullptr;
  std::vector<TracerGridRecord> tracer_records_;
};

// The INFO entry of a soil model that finds no "flow_times" grid (without its
// end-of-entry mark).
inline constexpr const char kNoFlowTimesInfo[] =
    "INFO: \n------------------------------------------------------------------------\n\n"
    "Warning! There was no flow travel time grid for surface runoff read in\n"
    "All surface runoof will be routed immediately to the outlet of the sub-basin\n"
    "(except the effects of a linear reservoir).\n"
    "A flow travel time grid may be created by KORDELT, writing the\n"
    "flow travel times for each grid cell to the sub basins outlet in secounds\n"
    "which are reclassified into model time steps in Torva.\n\n"
    "------------------------------------------------------------------------\n";

// Builds a sub-model. A FatalError passes with its code; any other exception
// is reported and becomes FatalError{other_code} (103, or the sub-model's own
// code).
template <typename T, typename... Args>
std::unique_ptr<T> BuildSubModel(DiagStream& diag, int other_code, Args&&... args) {
  try {
    return std::make_unique<T>(std::forward<Args>(args)...);
  } catch (...) {
    RethrowAsFatal(diag, other_code, "building a sub-model");
  }
}

}  // namespace torva

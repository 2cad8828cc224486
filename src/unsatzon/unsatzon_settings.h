// The settings of the Richards soil model and the readers of its sections:
// [unsatzon_model] with its per-subbasin parameter rows, [heat_transfer],
// [unsatzon_tuning], the reduced conductivity of [permafrost],
// [LayeredSnowModel] and [LayeredSnowProperties]. The readers take an open
// section reader (or stream) and the few facts of the model they check
// against, so they run without a grid table or MPI.
#pragma once

#include <array>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/model_outputs.h"
#include "app/base/start_state.h"
#include "tables/soil_table.h"

namespace torva {

class DiagStream;
class SectionReader;

// Texts of a name and its code in a failure entry.
struct NameAndCodeTexts {
  const char* name;
  const char* code;
};

// The statistics files of [unsatzon_model], in the order of the section.
enum UnsatzonStatistic : int {
  kStatQdrain,
  kStatGwstand,
  kStatGwn,
  kStatSb1,
  kStatSb2,
  kStatRoot,
  kStatInfex,
  kStatPond,
  kStatQd,
  kStatQi,
  kStatQb,
  kStatQg,
  kStatGwin,
  kStatGwex,
  kStatMacro,
  kStatInfilt,
  kUnsatzonStatisticCount
};

// The grids and stacks of [unsatzon_model], in the order of the section.
enum UnsatzonGrid : int {
  kGridSb05,
  kGridSb1,
  kGridWurz,
  kStackTheta,
  kStackHh,
  kStackHgeo,
  kStackQunten,
  kGridGwstand,
  kGridGwtheta,
  kGridGwn,
  kGridGwlevel,
  kGridQdrain,
  kGridSaturation,
  kGridInfex,
  kGridQd,
  kGridQi,
  kGridDeltagw,
  kGridGwin,
  kGridGwex,
  kGridPond,
  kGridUprise,
  kGridPercol,
  kGridMacropore,
  kGridIrrig,
  kUnsatzonGridCount
};

// The single-point detail files of [unsatzon_model], in the order of the
// section.
enum DetailFile : int {
  kDetailQbottom,
  kDetailTheta,
  kDetailHhyd,
  kDetailOtherdata,
  kDetailEtr,
  kDetailInterflow,
  kDetailFileCount
};

// The numerical scheme of the column solver.
enum class ColumnSolver { kFixedStep = 2, kDynamicStep = 3 };

// The per-subbasin parameters, one element per zone 1..n (element 0 unused).
struct SubbasinParameters {
  std::vector<int> codes;               // zone code
  std::vector<double> kelsqd;           // storage constant of direct runoff [min]
  std::vector<double> kelsqi;           // storage constant of interflow [min]
  std::vector<double> channel_density;  // drainage density of the subbasin
  std::vector<double> kelsqlat;         // 1 / recession constant of baseflow; 0: constant
  std::vector<double> qb_reduction;     // maximum baseflow
  std::vector<double> snow_runoff;      // share of snowmelt that runs off [-]
};

// What the section is checked against.
struct UnsatzonContext {
  std::string section_name;  // "unsatzon_model"
  std::string control_file;  // named in the code messages
  int nrows = 0;
  int ncols = 0;
  // Zone codes 1..n in ascending order (element 0 unused) and the zone of
  // every code 0..largest code (0: no zone).
  std::vector<int> zone_codes;
  std::vector<int> code_map;
  // Puts the output directory in front of a detail file name.
  std::function<std::string(std::string_view)> prepend_output_directory;
};

// [unsatzon_model] after its header.
struct UnsatzonSection {
  ColumnSolver method = ColumnSolver::kFixedStep;
  // 0 none, 1 exfiltration into rivers only, 2 also re-infiltration along
  // the river links.
  int reinfiltration = 0;
  int pond = 0;            // 1: ponding
  int drainage = 0;        // 1: tile drainage
  int clay = 0;            // 1: clay layer
  double ksat_clay = 0.0;  // [m/s]
  double ini_gw_level = 0.0;
  std::array<TableOutput, kUnsatzonStatisticCount> statistics;
  std::array<GridOutput, kUnsatzonGridCount> grids;
  // Row and column of the control point; 0 0 (or either 0) for none.
  int control_row = 0;
  int control_col = 0;
  // With the output directory in front.
  std::array<std::string, kDetailFileCount> detail_files;
  SubbasinParameters subbasins;
  StartState start_state;
  std::string storage_file;        // as given, without the process ending
  std::string storage_file_where;  // "line <n> of <control file>" that names it
  // Method 3 only.
  double min_dynamic_step = 0.0;  // [s]
  TableOutput substeps_statistics;
  GridOutput substeps_grid;

  bool HasControlPoint() const { return control_row > 0 && control_col > 0; }
};

// Reads [unsatzon_model] from the line after its time interval to its end.
// FATAL 17 for a value that cannot be read, 8 and 9 for a control point
// outside the grid, 91 for a method other than 2 and 3, 10 for the
// per-subbasin rows; a control point with only one coordinate 0 is a
// WARNING and counts as none.
UnsatzonSection ReadUnsatzonSection(SectionReader& section, DiagStream& diag,
                                    const UnsatzonContext& context);

// The codes row and the six parameter rows (FATAL 10 on every fault).
SubbasinParameters ReadSubbasinParameters(SectionReader& section, DiagStream& diag,
                                          const UnsatzonContext& context);

// The storage content file of one process: "<name>_<rank>".
std::string StorageFileName(std::string_view name, int rank);

// The options a step's progress line shows.
struct OptionFlags {
  bool flow_times = false;
  bool irrigation = false;
  int reinfiltration = 0;
  bool drainage = false;
  bool clay = false;
  bool ponding = false;
};
std::string OptionTag(const OptionFlags& flags);

// [heat_transfer], with the defaults that hold when it is absent or off.
struct HeatTransferSettings {
  int method_switch = 0;          // above 0: heat transfer on
  int method = 0;                 // up to 10 explicit fluxes, above 10 implicit, 11 pure conduction
  double low_bound_base = 12.0;   // [degC]
  double lapse_rate = -0.007;     // [K/m]
  double c_dry_soil = 800.0;      // heat capacity of dry soil
  double rho_dry_soil = 1500.0;   // [kg/m3]
  double lam_dry_soil = 0.58;     // [W/(m K)]
  double k_min = 1e-10;           // least conductivity of frozen soil [m/s]
  double lam_water = 0.5562;      // [W/(m K)]
  double lam_ice = 2.33;          // [W/(m K)]
  double c_water = 4187.0;        // [J/(kg K)]
  double c_ice_20 = 1940.0;       // ice at -20 degC [J/(kg K)]
  double c_ice_0 = 2090.0;        // ice at 0 degC [J/(kg K)]
  double latent_heat = 334000.0;  // [J/kg]
  double rho_water = 1000.0;      // [kg/m3]
  double retention_factor = 1.22;  // handed to SoilEntry::BuildRetentionTable
  double se_for_stat = 0.5;
  double shortest_step = 60.0;          // [s]
  double longest_step = 1800.0;         // [s]
  double nfactor_freezing = 1.0;        // [-]
  double nfactor_thawing = 1.0;         // [-]
  std::string temperature_detail_file;  // with the output directory in front
  TableOutput temperature_statistics;
  GridOutput temperature_stack;
  GridOutput thaw_depth_grid;
  GridOutput se_stack;

  bool active() const { return method_switch > 0; }
  // On with a method chosen: the column temperatures are written too.
  bool writes_temperatures() const { return active() && method > 0; }
  // Methods above 10 solve the heat equation implicitly; from 12 on heat is
  // carried with the water too.
  bool implicit() const { return method > 10; }
  bool advection() const { return method >= 12; }
};

// Finds [heat_transfer] in the open control file and reads it; without the
// section, or with its switch at 0 or below, the defaults stay. FATAL 17 for
// a value that cannot be read.
HeatTransferSettings ReadHeatTransfer(SectionReader& section,
                                      const std::function<std::string(std::string_view)>& prepend);

// [unsatzon_tuning]: the convergence limit and iteration limit of the
// Richards iteration.
struct TuningSettings {
  double max_error = 1e-05;
  double max_iterations = 100.0;
};
// Finds [unsatzon_tuning] and reads its `key = value` lines: "max_error"
// and "max_iterations" set their value to the number after the "=". A line
// without "=", another key or a value that is not a number is FATAL 17
// naming the line. A section that is not there leaves the defaults.
TuningSettings ReadTuningSection(SectionReader& section);

// The most iterations [unsatzon_tuning] may ask for: with no bound a limit
// that is never reached (max_error 0) would hold the run for ever.
inline constexpr double kMaxTuningIterations = 1e4;
// max_iterations in 1..kMaxTuningIterations and max_error finite and above
// 0; anything else is FATAL 17 naming the key and the value.
void CheckTuningRanges(DiagStream& diag, const TuningSettings& tuning);

// The reduced saturated conductivity of permafrost [m/s]: finds [permafrost]
// (FATAL 17 when it is missing), passes over the snow model's first four
// values and reads the fifth.
double ReadPermafrostKsat(SectionReader& section);

// Gives every negative dry thermal value of entries 1..n its default of
// [heat_transfer] and builds the freezing tables of every layer.
void FillHeatValues(std::vector<SoilEntry>& table, const HeatTransferSettings& heat);

// [LayeredSnowModel], with the defaults that hold when it is absent or off.
struct LayeredSnowSettings {
  int method_switch = 0;  // above 0: layered snow on
  int method = 0;
  double max_density_1 = 0.0;
  double max_density_2 = 0.0;
  double t_offset_fresh_snow = 0.0;  // [K]
  double drainage_density = 0.0;
  double water_holding_capacity = 0.1;  // [-]
  double se_effectiveness = 0.0;
  double se_effectiveness_soil = 1.0;
  // SWES, SWEL, temperSnow, thetaSnow, hhydSnow, hgeoSnow, quSnow,
  // thickSnow, densSnow.
  std::array<GridOutput, 9> stacks;
  GridOutput upper_index_grid;

  bool active() const { return method_switch > 0; }
};
// Finds [LayeredSnowModel] in the open control file (a missing section
// leaves it off) and reads it. Switched on while heat transfer is off:
// the entry about [heat_transfer] and code 1041, before anything else is
// read. FATAL 17 for a value that cannot be read.
LayeredSnowSettings ReadLayeredSnowSection(SectionReader& section, DiagStream& diag,
                                           bool heat_transfer);

// [LayeredSnowProperties]: the snow-type table of n + 1 entries, entry 0
// holding n in its code. FATAL 17 for a missing section or a count that is
// not a positive number, 30 for an entry that is not a MultipleHorizons
// block and for snow types whose layer counts differ, 103 for an entry cut
// off by the end of the file; the blocks' own failures as the soil table
// reports them.
std::vector<SoilEntry> ReadLayeredSnowTypes(DiagStream& diag, std::istream& control);

}  // namespace torva

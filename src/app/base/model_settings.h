// The settings every model object receives at construction: filled once by
// the application from the default-initialisation object and passed on by
// reference. A constructor's own arguments follow it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/model_date.h"
#include "grids/distribution_strips.h"
#include "grids/grid_geometry.h"

namespace torva {

class DiagStream;
class GridTable;
class LanduseEntry;
class SoilEntry;
struct IrrigationEntry;
struct MultilayerLanduseEntry;
struct RegionData;
struct ZoneData;

// The program a run belongs to: torvavcz with the TOPMODEL-type soil model or
// torvavzo with the layered Richards soil model. It decides how the parameter
// tables are read and which soil grids the set-up derives.
enum class ProgramVariant { kTopmodel = 1, kRichards = 2 };

// What [SpinUp] sets; all 0 without the section or with the switch 0.
struct SpinUpSettings {
  int spin_up = 0;
  int temperature_pre_spin_up = 0;
  int repeat_count = 0;
};

struct ModelSettings {
  ModelSettings(DiagStream& diag_stream, GridTable& grid_table)
      : diag(&diag_stream), grids(&grid_table) {}

  // Shared, not owned.
  DiagStream* diag;
  GridTable* grids;

  // The program of the run.
  ProgramVariant variant = ProgramVariant::kRichards;

  // The control file every model object reads (the preprocessed copy).
  std::string control_file;

  // Size, georeference and the rows of this process.
  GridGeometry geometry;

  // [model_time]: first and last date of the run.
  ModelDate start;
  ModelDate end;
  // Shift from the hour stamp of the meteorological data to the end of the
  // time step [min].
  double min_to_int_end = 0.0;

  // Output formats of grids.
  bool write_ascii_grids = false;
  bool write_double_grids = false;
  bool write_netcdf_grids = false;
  // Empty when not configured.
  std::string input_directory;
  std::string output_directory;

  // Codes of the subbasins of [output_list], strictly rising.
  std::vector<int> output_list;
  // Steps between progress lines of a sub-model ([output_interval] value 1).
  int report_interval = 0;
  // 1: the meteorological interpolators warn about cells without a station
  // in their search radius.
  int station_warnings = 0;
  // Unit switch of the routed-discharge output (0 or 1).
  int discharge_unit = 0;

  // [coordinates]: position of the basin [deg] and the shift between the
  // data time and local time.
  double latitude = 0.0;
  double longitude = 0.0;
  double reference_meridian = 0.0;
  double time_shift = 0.0;

  // [meteo_names]: the section names of the meteorological interpolators,
  // in their order.
  std::vector<std::string> meteo_names;

  // Grids of the set-up that follow the elevation grid: the grid table
  // entries 3 to grid_count + 2.
  int grid_count = 0;

  // Cells of the domain held by each process.
  std::vector<long> cells_per_process;
  // Halo lists of this process: own cells that a neighbour needs, and cells
  // of the halo rows that a neighbour owns (both empty with one process).
  std::vector<HaloItem> halo_send;
  std::vector<HaloItem> halo_receive;

  // Spin-up switch of [SpinUp].
  int spin_up = 0;

  // Zones of the zone grid (table, code map, valid columns of every row) and
  // regions of the regression grid; held by the set-up for the whole run.
  std::shared_ptr<const ZoneData> zones;
  std::shared_ptr<const RegionData> regions;

  // Parameter tables (entry 0 holds the count); null when there is none.
  // The irrigation table is handed over only by torvavzo with irrigation on.
  std::shared_ptr<const std::vector<LanduseEntry>> landuse_table;
  std::shared_ptr<const std::vector<SoilEntry>> soil_table;
  std::shared_ptr<const std::vector<IrrigationEntry>> irrigation_table;
  std::shared_ptr<const std::vector<MultilayerLanduseEntry>> multilayer_table;

  // Halo lists and response units are added here by the modules that build
  // them.
};

}  // namespace torva

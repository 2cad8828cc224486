// The default-initialisation object: turns a control file into the shared
// set-up of a run. It preprocesses the control file, reads the general
// sections, loads the zone, elevation, standard and variable grids, derives
// the domain data, ranks zones and regions, divides the grid over the
// processes, reads the parameter tables and the coupling settings, one stage
// per InitStep call, and hands the result over as one ModelSettings.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/model_object.h"
#include "app/model_settings.h"
#include "control/general_settings.h"
#include "tables/landuse_table.h"

namespace torva {

class DiagStream;
class GridTable;
class StatisticsList;
struct LanduseDayState;

// Which program builds the object; the variant decides the irrigation table
// and the soil grids of the TOPMODEL-type soil model.
inline constexpr int kVariantTopmodel = 1;  // torvavcz
inline constexpr int kVariantRichards = 2;  // torvavzo
// Error code of a construction that failed by anything but a FATAL entry.
inline constexpr int kCodeDefaultsUnexpected = 103;
// Number of the last initialisation step: the call after it closes up.
inline constexpr int kLastInitStep = 22;

class defaultini : public modelobject {
 public:
  // `statistics` (capacity `capacity`) receives the statistics of the
  // standard grids; it may be null while none is created. A failure is
  // returned in `error_code` (its FATAL code, or 103).
  defaultini(int& error_code, DiagStream& diag, const std::string& control_file,
             StatisticsList* statistics, int capacity, int variant, GridTable& grid_table);
  ~defaultini() override;

  // Carries out the next initialisation step; the call after the last step
  // closes the control file and sets `done`. Failures are FATAL.
  void InitStep(bool& done);
  // After the last step: the zone statistics of every grid of the set-up
  // that names a statistics file.
  void CreateStatistics();
  // The settings of the run for the application and every model object.
  ModelSettings GetSettings() const;
  // The highest elevation of the domain (nodata before step 12).
  double GetGridMaximum() const { return highest_elevation_; }
  // Sets cell (row, col) to the mean of its valid neighbours inside the grid
  // (rows this process does not hold are passed over); without any it keeps
  // its value.
  void FillFromNeighbours(int row, int col, Matrix2& grid) const;
  // Releases what the set-up holds, then the model-object part.
  void DeleteModule() override;

  // General settings. [output_interval], [output_list], [coordinates],
  // [meteo_data_count] and [meteo_names], reading the file itself.
  virtual void ReadOutputSettings();
  // [model_time] on the control file left open by step 1.
  virtual void ReadModelTime();
  // [soil_surface_groundwater_substeps]: 1 when the section is absent.
  int ReadSubsteps();
  // The switch of [radiation_correction] on the open control file.
  virtual void ReadRadiationCorrection();

  // Operations of the steps built with the grid, table, zone, partition and
  // coupling code. Until that code is part of the build each ends the run
  // with a FATAL entry naming the step (code 990); the code checks do
  // nothing for index 0 and ReadIrrigationTable nothing for variant 1.
  virtual void ReadStandardGrids();
  virtual void ReadMultilayerLanduse(int variant);
  virtual void ReadLanduseTable(int variant);
  virtual void ReadSoilTable(int variant);
  virtual void ReadIrrigationTable(int variant);
  virtual void ReadDomainHeader();
  // Step 6: process 0 reads the zone, elevation and river-links grids.
  virtual void ReadBaseGrids();
  virtual void BalanceMpiLoad();
  virtual void RankZones();
  // Step 7: process 0 writes the owner grid "MPIRegions_0".
  virtual void WriteRegionGrid();
  // Step 7: the other processes take their rows of the zone, elevation and
  // river-links grids from process 0.
  virtual void DistributeBaseGrids();
  // Step 8: reads or fills every standard grid not loaded yet.
  virtual void LoadStandardGrids();
  virtual void ReadVariableGrids();
  virtual void CheckCellSizes();
  virtual void MakeCoordinateGrids();
  // Maximum of grid `index` over all processes.
  virtual double GridMaximum(int index);
  virtual void check_Landuse_Codes(int index);
  virtual void MakeLanduseLayerGrids();
  virtual void generateMultiLayerParameterGrids(int layers);
  virtual void check_irrig_Codes(int index);
  virtual void check_SOIL_Codes(int index);
  virtual void make_nFK_kWert_and_Na();
  virtual void make_Slope_and_Aspect();
  virtual void check_ice_firn_grid();
  virtual void MakeRegionWeightGrids();
  virtual void GetCouplingParameters();

  int variant() const { return variant_; }
  int radiation_correction() const { return radiation_correction_; }
  int irrigation_switch() const { return irrigation_switch_; }
  int substeps() const { return substeps_; }
  // The land-use layer grids (slots 0 and 1 hold the land-use grid itself
  // when there is no multilayer land use); empty without a land-use grid.
  const std::vector<Matrix2*>& landuse_layers() const { return landuse_layers_; }
  int landuse_layer_count() const { return landuse_layer_count_; }
  // The cell-weight grid "RelCellArea", null when there is none.
  const Matrix2* cell_weights() const { return cell_weights_; }

  // Daily land-use parameter grids and dynamic phenology
  // (defaultini_phenology.cpp). The land-use table they evaluate:
  std::vector<LanduseEntry>& landuse_table() { return landuse_table_; }
  // True when a land-use grid exists: "landuse", or the land-use grid that
  // serves as layer 1 under the name "landuse1" when there is no multilayer
  // table. Step 14 builds the parameter grids on it.
  bool HasLanduseGrid() const;
  // One day of the dynamic phenology of every cell and layer `1..layers`.
  void PhenologyCell(int day_of_year, int layers);
  // Called by the time loop of torvavzo every step after the interpolation:
  // accumulates the day's temperature, renews the parameter grids and the
  // phenology at the end of a day and counts the vegetation period.
  virtual void UpdateDynamicPhenology(long hour, long day, long month, long year,
                                      int step_minutes);
  // The torvavcz form, after the soil step, with the soil model's grids
  // "soil_storage_old", "saturated_soil_partition", "inaktive_field_capacity"
  // and "inaktive_soil_moisture" (any null: the parameter grids stay).
  virtual void UpdateDynamicPhenologyFromGrids(long hour, long day, long month, long year,
                                               int step_minutes, Matrix2* soil_storage_old,
                                               Matrix2* saturated_soil_partition,
                                               Matrix2* inaktive_field_capacity,
                                               Matrix2* inaktive_soil_moisture);
  // Releases the grid-table entries of the grids made for the daily
  // parameters and drops their state; for the teardown.
  void ReleaseLanduseDayGrids();

 protected:
  std::vector<LanduseEntry> landuse_table_;
  // Grids and state of the daily parameters; shared_ptr so that the state
  // type stays private to its source file.
  std::shared_ptr<LanduseDayState> landuse_day_;
  // The daily update of both programs; the soil grids are null for torvavzo.
  void DailyLanduseUpdate(long hour, long day, long month, long year, int step_minutes,
                          bool topmodel, const std::array<Matrix2*, 4>& soil);

 public:

 protected:
  // The FATAL entry (code 990) of an operation whose code is not part of the
  // build yet: `where` names the step or operation, `what` what is missing.
  [[noreturn]] void NotAvailable(const std::string& where, const std::string& what);
  // Closes the file when it is open; a stream error is FATAL 11.
  void CloseControlFile(ControlFile& file);

  // State that the operations of the steps fill.
  int irrigation_switch_ = 0;
  bool has_irrigation_table_ = false;
  bool has_multilayer_table_ = false;
  // Land-use layers of the first multilayer land-use entry.
  int multilayer_layer_count_ = 0;
  std::vector<Matrix2*> landuse_layers_;
  int landuse_layer_count_ = 0;
  // External coupling: wait interval and grid mode.
  int coupling_wait_interval_ = 100;
  char coupling_grid_mode_ = 'I';

 private:
  void Step0();
  void Step1();
  void Step2();
  void Step3();
  void Step4();
  void Step5();
  void Step6();
  void Step7();
  void Step8();
  void Step9();
  void Step10();
  void Step11();
  void Step12();
  void Step13();
  void Step14();
  void Step15();
  void Step16();
  void Step17();
  void Step18();
  void Step19();
  void Step20();
  void Step22();
  void CloseUp(bool& done);
  // Runs `operation` between the entries "<label>" and "...ok".
  template <typename F>
  void Logged(const char* label, F operation);

  // Reads a value with a scanf format; one that cannot be read keeps its
  // default. The rest of the line is passed over.
  template <typename T>
  void ReadUnchecked(ControlFile& file, const char* format, T& value);
  // Passes over the rest of the line; a line over the limit is FATAL 17.
  void SkipRestOfLine(ControlFile& file);
  // The date as an int date; a year or hour beyond int is FATAL 17.
  ModelDate ToModelDate(const CalendarDate& date, const char* which);

  // Parts of ReadOutputSettings.
  void ReadOutputInterval(ControlFile& file);
  void ReadOutputOptions(ControlFile& file);
  void ReadOutputList(ControlFile& file);
  void ReadCoordinates(ControlFile& file);
  void ReadMeteoNames(ControlFile& file);

  StatisticsList* statistics_;
  int statistics_capacity_;
  int variant_;
  int next_step_ = 0;

  int radiation_correction_ = 0;
  int substeps_ = 1;
  double highest_elevation_;
  const Matrix2* cell_weights_ = nullptr;
};

}  // namespace torva

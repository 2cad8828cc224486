// The interpolator of one meteorological variable: its control-file section,
// its input (station files, regression files or a grid list) and its result
// grid. The application builds one per name of [meteo_names]; the first one is
// the clock of the run.
//
// Per step the application calls ComputeRegression (methods 10 and 11),
// Interpolate, WriteResult and, after the step, ReadNext; InterpolatePoint
// gives the value at any point from the station data of the record.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/model_object.h"
#include "app/base/zonal_statistic.h"
#include "core/error_codes.h"
#include "core/matrix.h"
#include "grids/cell_domain.h"
#include "grids/master_cells.h"
#include "meteo/interpolation_method.h"
#include "meteo/meteo_input.h"
#include "meteo/regression.h"
#include "meteo/station_interpolation.h"
#include "meteo/station_mesh.h"
#include "meteo/station_rows.h"

namespace torva {

class SectionReader;
class StatisticsList;
class TSplines;

// The "lapse rate" and optional values of method 12 when not given.
inline constexpr double kNotGiven = -9999.0;

// How the scenario values of a section (SzenMeth) change the result: a table
// of monthly values by station position or a grid for each month, added to
// the result or multiplying it.
enum class ScenarioMethod {
  kTableFactor,        // every number not listed below
  kTableAdded,         // 1
  kTablePercent,       // 3: percentages, read as factors
  kMonthlyGridFactor,  // 5
  kMonthlyGridAdded,   // 6
};
ScenarioMethod ScenarioMethodFromNumber(int number);
bool UsesMonthlyGrids(ScenarioMethod method);
bool AddsScenario(ScenarioMethod method);

// The values of an interpolator's section.
struct MeteoSection {
  int method_number = 0;
  // The method of that number; none for a number outside 1..12.
  std::optional<InterpolationMethod> method;
  // Station files (methods 6 and 8: two), for method 9 the grid list.
  std::vector<StationFileEntry> station_files;
  // The whole control-file line that named each station file.
  std::vector<std::string> station_file_lines;
  // Regression file of region 1 (methods other than 9 to 12).
  std::vector<std::string> regression_files;

  // Method 9: pixel-to-value mapping of GIF images.
  double gif_f1 = 0.0;
  double gif_x1 = 0.0;
  int gif_threshold = 0;
  double gif_f2 = 0.0;
  double gif_x2 = 0.0;

  // Methods 10 and 11: the elevation regression fitted to the stations.
  double lower_inversion = 0.0;  // [m]
  double upper_inversion = 0.0;  // [m]; method 12: inversion_height
  double tolerance = 0.0;
  int overlap = 0;
  double cluster_range = 0.0;
  double lapse_rate_above_inversion = 0.0;  // kNotGiven when absent; method 12: lapse_rate

  // Method 12: nearest station carried by a lapse rate. The lapse rate is the
  // value above the upper inversion of methods 10 and 11, the inversion height
  // their upper inversion: each pair is one value under two names.
  double lapse_rate = 0.0;
  double inversion_height = kNotGiven;
  double upper_lapse_rate = kNotGiven;
  int keep_zero_values = 0;

  std::string result_grid_name;
  int result_write_code = 0;
  double scaling_factor = 1.0;
  std::string stat_file_name;
  int stat_code = 0;
  double nodata_value = 0.0;  // N: station values outside [-N, N] are missing
  double idw_weight = 0.0;
  double idw_fraction = 0.0;
  double max_distance = 0.0;  // squared under IDW code 2000 (weight 2 up to 2.001)
  double max_distance_as_read = 0.0;
  double anisotropy_slope = 0.0;  // [degrees]
  double anisotropy_ratio = 0.0;
  double lower_limit = 0.0;
  double lower_replacement = 0.0;
  double upper_limit = 0.0;
  double upper_replacement = 0.0;

  int szen_use = 0;
  ScenarioMethod scenario_method = ScenarioMethod::kTableFactor;
  int szen_num = 0;
  // Rows 1..SzenNum of columns 1..15 (element 0 of each unused): x, y, the
  // values of January to December, the value of the current day.
  std::vector<std::array<double, 16>> scenario_table;
  // Months 1..12 (element 0 unused), SzenMeth 5 and 6.
  std::array<std::string, 13> scenario_grid_names;
};

class meteointerpol : public modelobject {
 public:
  // Reads the section "[" + name cut at its first blank + "]", allocates and
  // registers the result grid at `result_grid_index`, opens the statistics
  // table (registered in `statistics`), positions the input at the start date
  // and prepares the station geometry of the method. A failure writes its
  // FATAL entry and throws its code (103 for any exception that carries
  // none) after releasing what was registered.
  meteointerpol(const ModelSettings& settings, StatisticsList& statistics, std::string_view name,
                int result_grid_index);
  ~meteointerpol() override;

  virtual void SetWarningFlag(int flag) { warning_flag_ = flag; }
  virtual void SetMinToIntEndHours(double hours) { min_to_int_end_hours_ = hours; }
  // The date of the current record.
  virtual ModelDate GetDataDate() const;
  // The next record; regression files also renew the parameter set.
  virtual void ReadNext();
  virtual bool EndOfData() const { return input_->EndOfData(); }
  // Ends the period, and the outputs that wait for its end, at the current
  // record.
  virtual void SetWriteDateToCurrent();
  virtual void Rewind() { input_->Rewind(); }
  virtual void ReadControlSection();
  void DeleteModule() override;

  // The grid of the current record: the model date must be the data date
  // (FATAL 52); fills the result grid over the own rows and adds it to the
  // zone statistics.
  virtual void Interpolate(const ModelDate& date);
  // Writes the result grid as its write code asks at the current date.
  virtual void WriteResult();
  // Appends the buffered statistics rows to their file.
  virtual void FlushStatistics();
  // Methods 10 and 11: fits the regression set to the current record of
  // station file k (0); a fall-back of the fit is one WARNING per step.
  virtual void ComputeRegression(int k);
  // The post-processed value at the point (x, y) [m], elevation z [m], from
  // the station data of the record (method 9: from the grid read), the same
  // on every process; a missing value (below -N) is returned unchanged.
  double InterpolatePoint(double x, double y, double z);
  // The scenario value of cell (row, col) at (x, y) [m].
  double ScenarioValue(int row, int col, double x, double y) const;

  // Regression set 1 (methods 2, 3, 10, 11), which the precipitation
  // correction reads and replaces; for other methods every value is -N - 1.
  RegressionSet GetRegressionSet() const;
  // Writes the intercepts, slopes and upper breakpoint of set 1; the lower
  // breakpoint and the trend stay.
  void SetRegressionSet(const std::array<double, 4>& intercepts,
                        const std::array<double, 4>& slopes, double z_high);

  // Text of the statistics header: what is interpolated from what.
  std::string MethodDescription() const;

  const MeteoSection& section() const { return section_; }
  InterpolationMethod method() const { return method_; }
  MeteoInput& input() { return *input_; }
  const ModelDate& data_date() const { return input_->GetDataDate(); }
  int warning_flag() const { return warning_flag_; }
  int result_grid_index() const { return result_grid_index_; }
  Matrix2& result_grid() { return result_grid_; }
  const Matrix2* scaling_grid() const { return scaling_grid_; }
  // Station geometry of the set-up.
  double anisotropy_slope() const { return anisotropy_slope_; }  // [rad]
  double anisotropy_ratio() const { return idw_.ratio; }
  const MeshSpacing& mesh_spacing() const { return spacing_; }
  int mesh_rows() const { return mesh_rows_; }
  int mesh_columns() const { return mesh_columns_; }
  // Station number of mesh node (row 1 at the top, column 1 on the left).
  int mesh_station(int row, int col) const;
  // Corner stations of an own cell (methods 5 and 6).
  LookupCorners lookup_corners(int row, int col) const;
  bool mesh_fallback() const { return mesh_fallback_; }
  const zonalstatistic* statistics() const { return statistics_.get(); }

 private:
  void Construct(StatisticsList& statistics);
  // The next line of the section; false at the end of the file. A line
  // longer than the control-line limit is FATAL.
  bool ReadSectionLine(SectionReader& section, std::string& line);
  void ReadStationFileLine(SectionReader& section, int k);
  void ReadMethodParameterLine(SectionReader& section);
  void ReadScenarios(SectionReader& section);

  // Set-up (meteointerpol_setup.cpp).
  void SetUpStatistics(StatisticsList& statistics);
  void SetUpCoordinates();
  void SetUpStationGeometry();
  void BuildRotatedGrids();
  void ChooseLookupStations();
  void StationsToMesh(int k);
  void SetUpGridList();
  void SetUpScenarioGrid();
  // Reads a whole grid with the pixel mapping of the section on process 0
  // and hands it to every process (rows 1..nrows everywhere).
  void ReadWholeGrid(const std::string& name, Matrix2& dest, int fill_code);
  // The grids read by ReadWholeGrid that were said to be resampled, kept from
  // step to step so that each is said once.
  std::set<std::string> resampled_said_;

  // Step (meteointerpol_step.cpp).
  StationSet Stations(int k) const;
  void UpdateScenarioDayValues();
  void UpdateScenarioMonth();
  // Station 1 takes the first valid value in a uniform record; false when no
  // station is valid.
  bool PrepareUniformStep();
  void ComputeSplines();
  // The cells of the step; true when it has added them to the zone sums too.
  bool ComputeCells(bool uniform, bool uniform_valid);
  double PostProcess(double value, int row, int col, double x, double y, bool cell) const;
  // The section's scaling factor and limits, the first part of PostProcess,
  // as a value the cell loop keeps in registers.
  struct ScaleLimits {
    double factor, lower, lower_replacement, upper, upper_replacement;
    double Apply(double value) const {
      value *= factor;
      if (value < lower) return lower_replacement;
      if (value > upper) return upper_replacement;
      return value;
    }
  };
  ScaleLimits scale_limits() const {
    const MeteoSection& s = section_;
    return {s.scaling_factor, s.lower_limit, s.lower_replacement, s.upper_limit,
            s.upper_replacement};
  }
  // Adds the cells of the own rows to the zone sums (unless the cell loop
  // already did) and reduces them.
  void AddStatistics(const ModelDate& date, bool rows_added);
  bool StatisticsInCellLoop() const;
  void AddRowStatistics(int row);
  void BuildStatisticRuns();
  // The own cells of the step: every cell without a zone grid.
  const CellDomain& StepCells();
  // Rotated coordinates of the stations of file k.
  std::span<const double> RotatedX(int k) const;
  std::span<const double> RotatedY(int k) const;
  // Frees what the set-up made; the failure path of construction uses it.
  void ReleaseAll();
  // Inverse distance value of file k at the rotated position.
  double DistanceValue(const StationSet& s, double xr, double yr) const;
  // Which row kernel the cells of this step take their station value from.
  enum class RowKernel { kNone, kDistance, kNearestLater, kNearestEarlier };
  RowKernel StepRowKernel(bool uniform) const;
  // Work space of each thread of the per-cell loop, kept from step to step;
  // a cache line of its own, as the rows resize its vectors.
  struct alignas(64) RowWork {
    RowScratch scratch;
    std::vector<double> value;  // distance weighting of the cell
    std::vector<int> nearest;   // pack index of the nearest station, -1: none
    // The thread's zone sums of the step (zones 0..n).
    std::vector<zonalstatistic::ExactZoneSums> zone_sums;
  };
  // The row kernel's value of every cell of the columns first..last of an
  // own row (index 0 = column first) that is active.
  void ComputeRowStationValues(RowKernel kernel, int row, int first, int last,
                               const unsigned char* active, RowWork& work) const;
  // What the cells of a step share.
  struct CellStep {
    bool uniform = false, uniform_valid = false;
    bool regression_only = false, regression_valid = false;
    StationSet s0, s1;  // the station files 0 and 1 (empty without)
    double uniform_value = 0.0;
    double fraction = 0.0;  // share of the distance weighting beside the regression
    bool warn = false, scenarios = false;
    ScaleLimits limits{};
    RowKernel kernel = RowKernel::kNone;
    bool kernel_value_only = false;  // the cells take the row kernel's value as it is
    bool uses_elevation = false;
    bool statistics_in_loop = false;
  };
  CellStep PlanCellStep(bool uniform, bool uniform_valid) const;
  // The cell masks, the station pack, the threads' work and statistic runs.
  void PrepareCellStep(const CellStep& step, const CellDomain& cells);
  // The rows of the grids a cell row reads and writes.
  struct CellRowGrids {
    double* out = nullptr;
    const double *xs = nullptr, *ys = nullptr, *xrs = nullptr, *yrs = nullptr;
    const double* zs = nullptr;       // null: elevation 0
    const double* scaling = nullptr;  // null: no scaling grid
    // The scaling and limits of the section, then the scaling grid.
    double Finish(const ScaleLimits& limits, double value, int c) const {
      value = limits.Apply(value);
      return scaling != nullptr ? value * scaling[c] : value;
    }
  };
  void ComputeCellRow(const CellStep& step, const CellDomain::Row& row, int r, RowWork& work);
  void KernelValueCells(const CellStep& step, const CellRowGrids& rows, int first, int last,
                        const unsigned char* active, const RowWork& work) const;
  void InterpolatedCells(const CellStep& step, const CellRowGrids& rows, int r, int first, int last,
                         const unsigned char* active, const RowWork& work) const;
  // A cell: row, column, index in the row's work, plain and rotated
  // coordinates and elevation.
  struct CellPlace {
    int r = 0, c = 0;
    std::size_t i = 0;
    double x = 0.0, y = 0.0, xr = 0.0, yr = 0.0, z = 0.0;
  };
  struct CellValueResult {
    bool write = true;
    double value = 0.0;
    const char* warning_start = nullptr;  // a missing station's warning, when due
  };
  CellValueResult InterpolatedValue(const CellStep& step, const CellPlace& p, double cell,
                                    const RowWork& work) const;
  void WarnNoStation(const char* start, double xr, double yr) const;
  // Which own cells are computed (1) and which are masked (0): zone, owner
  // process and master unit, row after row from the first own row, columns
  // 0..ncols.
  void BuildCellMask(const CellDomain& cells);

  MeteoSection section_;
  InterpolationMethod method_ = InterpolationMethod::kIdw;
  int warning_flag_ = 0;
  int result_grid_index_ = 0;
  Matrix2 result_grid_;
  GridRegistration result_entry_;
  const Matrix2* cell_areas_ = nullptr;
  const Matrix2* coord_x_ = nullptr;
  const Matrix2* coord_y_ = nullptr;
  Matrix2 own_coord_x_;  // lower-left corners when "CoordX"/"CoordY" are absent
  Matrix2 own_coord_y_;
  const Matrix2* zone_grid_ = nullptr;
  const Matrix2* elevation_grid_ = nullptr;
  const Matrix2* units_ = nullptr;
  // Where the other cells of a response unit take the result from.
  MasterCellCopy unit_copy_;
  const Matrix2* scaling_grid_ = nullptr;
  std::unique_ptr<MeteoInput> input_;
  StationNoData nodata_;

  // Statistics of the result grid.
  std::vector<ZoneSums> zone_sums_;
  std::unique_ptr<zonalstatistic> statistics_;

  // Station geometry.
  IdwParams idw_;
  double anisotropy_slope_ = 0.0;  // [rad]
  RotatedFrame frame_;
  std::array<RotatedStations, 2> rotated_;
  const Matrix2* rotated_coord_x_ = nullptr;
  const Matrix2* rotated_coord_y_ = nullptr;
  Matrix2 rotated_grid_x_;
  Matrix2 rotated_grid_y_;
  GridRegistration rotated_entry_x_;
  GridRegistration rotated_entry_y_;
  MeshSpacing spacing_;
  bool mesh_fallback_ = false;
  LapseRateParams lapse_;
  // The valid stations of file 0 in the current step, for the row kernels.
  StationPack pack_;
  std::vector<RowWork> row_work_;
  std::vector<unsigned char> cell_mask_;
  const Matrix2* cell_mask_owners_ = nullptr;
  std::optional<CellDomain> step_cells_;
  // Zone of each cell of the row whose zone sums are being added.
  std::vector<int> statistic_zones_;
  // The counted cells of each own row as runs of one zone (without the
  // spin-up switch), made at the first step.
  std::vector<std::vector<zonalstatistic::ZoneRun>> statistic_runs_;
  bool statistic_runs_built_ = false;
  const Matrix2* statistic_runs_owners_ = nullptr;
  // Methods 5 and 6: corners of every own cell, row-major from the first own
  // row, columns 0..ncols.
  std::vector<LookupCorners> lookup_;

  // Methods 7 and 8: the station mesh and its splines.
  int mesh_rows_ = 0;
  int mesh_columns_ = 0;
  Matrix2 mesh_index_;
  Matrix2 mesh_x_;
  Matrix2 mesh_y_;
  Matrix2 mesh_values_;
  Matrix2 mesh_second_derivatives_;
  Matrix2 gradient_grid_;
  std::unique_ptr<TSplines> splines_;
  // Row pointers 0..nrows of the spline's grids (null outside the own rows).
  std::vector<const double*> spline_x_rows_, spline_y_rows_, spline_mask_rows_;
  std::vector<double*> spline_result_rows_, spline_gradient_rows_;

  // Regression set 1.
  RegressionSet regression_;

  // Method 9: the grid of the record, whole on every process.
  Matrix2 grid_read_;

  // Scenario grid of the month (SzenMeth 5 and 6), whole on every process.
  Matrix2 scenario_grid_;
  GridRegistration scenario_entry_;
  int scenario_month_ = 0;
};

}  // namespace torva

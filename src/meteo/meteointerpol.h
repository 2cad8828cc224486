// The interpolator of one meteorological variable: its control-file section,
// its input (station files, regression files or a grid list) and its result
// grid. The application builds one per name of [meteo_names]; the first one is
// the clock of the run.
//
// Built so far: the section, the method, the result grid and the input side
// (positioning at the start date, one record per step, end of data, rewind).
// Methods whose computation is not yet part of the program stop at set-up.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/matrix.h"
#include "app/model_object.h"
#include "meteo/interpolation_method.h"
#include "meteo/meteo_input.h"

namespace torva {

// Set-up without a "RelCellArea" grid.
inline constexpr int kCodeNoCellAreas = 74;
// A scenario table value that cannot be read.
inline constexpr int kCodeScenarioTable = 48;
// Any other exception during set-up.
inline constexpr int kCodeSetupException = 103;
// The "lapse rate" and optional values of method 12 when not given.
inline constexpr double kNotGiven = -9999.0;

// The values of an interpolator's section.
struct MeteoSection {
  int method_number = 0;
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
  double lower_inversion = 0.0;            // [m]
  double upper_inversion = 0.0;            // [m]; method 12: inversion_height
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
  double max_distance = 0.0;  // squared when idw_weight is exactly 2
  double max_distance_as_read = 0.0;
  double anisotropy_slope = 0.0;  // [degrees]
  double anisotropy_ratio = 0.0;
  double lower_limit = 0.0;
  double lower_replacement = 0.0;
  double upper_limit = 0.0;
  double upper_replacement = 0.0;

  int szen_use = 0;
  int szen_meth = 0;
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
  // registers the result grid at `result_grid_index` and positions the input
  // at the start date. A failure writes its FATAL entry, stores its code in
  // `error` and throws it on (103 for any exception that carries no code).
  meteointerpol(int& error, const ModelSettings& settings, std::string_view name,
                int result_grid_index);
  ~meteointerpol() override = default;

  virtual void SetWarningFlag(int flag) { warning_flag_ = flag; }
  virtual void SetMinToIntEndHours(double hours) { min_to_int_end_hours_ = hours; }
  virtual void GetDataDate(int& hour, int& day, int& month, int& year) const;
  virtual void ReadNext() { input_->ReadNext(); }
  virtual bool EndOfData() const { return input_->EndOfData(); }
  virtual void SetWriteDateToCurrent() { input_->SetWriteDateToCurrent(); }
  virtual void Rewind() { input_->Rewind(); }
  virtual void ReadControlSection();
  void DeleteModule() override;

  // Per-step computation, called by the time loop: the regression of the
  // current record (methods 10 and 11), the interpolation onto the result
  // grid, its output by write code and the statistics rows.
  virtual void ComputeRegression(int row);
  virtual void Interpolate(const ModelDate& date);
  virtual void WriteResult();
  virtual void FlushStatistics();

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

 private:
  void Construct();
  // The next line of the control file; false at its end. A line longer than
  // the control-line limit is FATAL.
  bool ReadSectionLine(std::string& line);
  void ReadStationFileLine(int k);
  void ReadMethodParameterLine();
  void ReadScenarios();
  void CheckMethodAvailable() const;

  MeteoSection section_;
  InterpolationMethod method_ = InterpolationMethod::kIdw;
  int warning_flag_ = 0;
  int result_grid_index_ = 0;
  Matrix2 result_grid_;
  bool result_registered_ = false;
  const Matrix2* cell_areas_ = nullptr;
  const Matrix2* coord_x_ = nullptr;
  const Matrix2* coord_y_ = nullptr;
  const Matrix2* scaling_grid_ = nullptr;
  std::unique_ptr<MeteoInput> input_;
};

}  // namespace torva

// The input side of one interpolator: the station files, regression files or
// grid list its method reads, positioned at the start date of the run and
// advanced together one record per model step, with the checks that they
// agree in date. The date of the current record is the interpolator's data
// date; the data end when a record reaches the end of the period or an input
// has no further record, and a rewind goes back to the start record.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/base/model_settings.h"
#include "meteo/grid_list_file.h"
#include "meteo/interpolation_method.h"
#include "meteo/regression_file.h"
#include "meteo/station_file.h"

namespace torva {

class DiagStream;

// A station file or grid list as its section names it.
struct StationFileEntry {
  std::string file_name;
  int additional_columns = 0;
};

class MeteoInput {
 public:
  // `nodata_bound` is N of the section: station values outside [-N, N] are
  // missing. The period runs from `start` to `end`.
  MeteoInput(DiagStream& diag, std::string name, InterpolationMethod method, double nodata_bound,
             const ModelDate& start, const ModelDate& end);

  // Opens the inputs of the method and positions each at the start record:
  // the station files (for method 9 the first entry is the grid list) and the
  // regression files of regions 1, 2, ... Two station files must hold the same
  // stations (FATAL 73).
  void Open(const std::vector<StationFileEntry>& station_files,
            const std::vector<std::string>& regression_files);

  // Advances every input by one record; FATAL 73 when station files disagree
  // in date, FATAL 52 when a regression date differs from the station date
  // (method 3) or from that of region 1 (method 2).
  void ReadNext();
  // Back to the start record of every input; the next ReadNext reads it.
  void Rewind();
  bool EndOfData() const { return end_of_data_; }
  // The input whose records ran out before the end of the period (its last
  // record is dated `short_date`); empty when the data reach the period's
  // end or have not ended.
  const std::string& short_input() const { return short_input_; }
  const ModelDate& short_date() const { return short_date_; }
  const ModelDate& GetDataDate() const { return data_date_; }
  // Ends the period at the current record.
  void SetWriteDateToCurrent();
  // FATAL 52 when the model date differs from the data date.
  void CheckDataDate(const ModelDate& model_date) const;

  InterpolationMethod method() const { return method_; }
  long end_time_key() const { return end_key_; }
  int station_file_count() const { return static_cast<int>(stations_.size()); }
  // Station file k = 0, 1.
  StationFile& station_file(int k) { return *stations_.at(static_cast<std::size_t>(k)); }
  const StationFile& station_file(int k) const {
    return *stations_.at(static_cast<std::size_t>(k));
  }
  int region_count() const { return static_cast<int>(regressions_.size()); }
  // Regression file of region l = 1, 2, ...
  const RegressionFile& regression_file(int l) const {
    return *regressions_.at(static_cast<std::size_t>(l - 1));
  }
  // The grid list of method 9, else none.
  GridListFile* grid_list() { return grid_list_.get(); }

 private:
  void CompareStationFiles() const;
  void CheckStationDates() const;
  void CheckRegressionDates(const ModelDate& station_date) const;
  // Notes `file` as short when the data ended with its record of `last`
  // before the end of the period.
  void NoteEnd(const std::string& file, const ModelDate& last);

  DiagStream* diag_;
  std::string name_;
  InterpolationMethod method_;
  double nodata_bound_;
  ModelDate start_;
  ModelDate end_;
  long end_key_ = 0;
  ModelDate data_date_;
  bool end_of_data_ = false;
  std::string short_input_;
  ModelDate short_date_;
  std::vector<std::unique_ptr<StationFile>> stations_;
  std::vector<std::unique_ptr<RegressionFile>> regressions_;
  std::unique_ptr<GridListFile> grid_list_;
};

}  // namespace torva

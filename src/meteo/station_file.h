// Station files: a title line, the altitude, x and y rows (four labels, the
// additional-column words, one value per station), a free line, then one
// record per line: year, month, day, hour, the additional-column words and
// one value per station; the rest of a record's line after its values is
// skipped, whatever it holds. A reader finds the record of the start date, then
// hands out one record per model step from a buffer of about 2 MiB that is
// refilled from the file, and can go back to the start record.
//
// Station arrays are indexed by station number 1..n; element 0 is unused.
// A value v is valid when -N <= v <= N (N the no-data bound of the
// interpolator); every other value is stored as the missing mark -N - 1.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "app/base/model_settings.h"
#include "meteo/input_text.h"

namespace torva {

class DiagStream;

// The rows 2 to 4 of a station file or grid list.
struct StationHeader {
  int count = 0;                 // n
  std::vector<double> altitude;  // [m a.s.l.] stations 1..n
  std::vector<double> x;         // [m]
  std::vector<double> y;         // [m]
};

// Reads lines 1 to 4. The station count is the number of numbers on line 2
// after the 4 labels and the additional columns, up to the first word that
// is not a number. Every header row must then hold exactly its labels,
// additional columns and n words (a word that is no number counts as 0);
// anything else, and a file without a station, is FATAL naming the line. An
// empty file (nothing but blanks and line ends) gives no station (count 0):
// the search of the start date then fails with code 51.
StationHeader ReadStationDescription(DiagStream& diag, const std::string& name,
                                     const std::string& file_name, int additional_columns);

class StationFile {
 public:
  StationFile(DiagStream& diag, std::string name, std::string file_name, int additional_columns,
              double nodata_bound);

  // Reads the header rows and sets the values to the missing mark.
  void ReadStationDescription();
  // Finds the record of `start` and takes its values; FATAL 51 when the file
  // holds no record of that date. Allocates the record buffer.
  void SeekStationStart(const ModelDate& start);
  // Advances one record. Returns true when the data have ended: the current
  // record already reached `end_key`, or the file holds no further record.
  // The current record then stays as it was.
  bool NextStationRow(long end_key);
  // Back to the start record: the next NextStationRow reads it again.
  void Rewind(const ModelDate& start);

  const std::string& file_name() const { return file_name_; }
  int additional_columns() const { return additional_columns_; }
  int station_count() const { return header_.count; }
  const StationHeader& header() const { return header_; }
  // Stations 1..n of the arrays, as spans of n elements (station j at j - 1).
  std::span<const double> altitudes() const { return Stations(header_.altitude); }
  std::span<const double> xs() const { return Stations(header_.x); }
  std::span<const double> ys() const { return Stations(header_.y); }
  std::span<const double> values() const { return Stations(values_); }
  // Value of station j (1..n) in the current record.
  double value(int j) const { return values_.at(static_cast<std::size_t>(j)); }
  // Current values, writable for the corrections that work on them.
  std::vector<double>& station_values() { return values_; }
  bool all_stations_equal() const { return all_equal_; }
  // Decides again whether all valid values agree, after the values were
  // changed in place (the precipitation correction does that).
  void RefreshAllEqual() { SetAllEqual(); }
  const ModelDate& file_date() const { return file_date_; }
  double missing_mark() const { return -nodata_bound_ - 1.0; }

  long buffer_capacity() const { return capacity_; }
  long buffer_index() const { return index_; }
  // Records the buffer has room for now (it grows toward the capacity).
  std::size_t buffered_records() const { return buffer_dates_.size() / 4; }
  long read_position() const { return read_position_; }
  long start_record_position() const { return start_position_; }

 private:
  static std::span<const double> Stations(const std::vector<double>& v) {
    return v.empty() ? std::span<const double>() : std::span<const double>(v).subspan(1);
  }
  // Reads the date and values of a record line into `date` and `values`
  // (n values, station j at j - 1, range-checked; the rest of the line is
  // skipped); FATAL when it cannot.
  void ParseRecord(std::string_view line, long line_number, long* date, double* values) const;
  double Checked(double v) const;
  // Refills the buffer from the read position; false when no record is left.
  bool FillStationBuffer();
  // Makes room for at least `records` records: doubling, at most the capacity.
  void GrowStationBuffer(std::size_t records);
  InputFile OpenAt(long offset, long line) const;
  void SetAllEqual();

  DiagStream* diag_;
  std::string name_;
  std::string file_name_;
  int additional_columns_ = 0;
  double nodata_bound_ = 9999.0;
  StationHeader header_;
  std::vector<double> values_;  // 1..n
  bool all_equal_ = false;
  ModelDate file_date_;

  long read_position_ = 0;
  long read_line_ = 0;
  long start_position_ = 0;
  long start_line_ = 0;
  bool file_ended_ = false;

  // Records 1..capacity_: dates (year, month, day, hour as read) and values.
  long capacity_ = 0;
  long count_ = 0;
  long index_ = 1;
  std::vector<long> buffer_dates_;
  std::vector<double> buffer_values_;
};

}  // namespace torva

// Grid lists: the header of a station file (its first altitude, x and y
// values give the cell size and the centre of the first cell of image
// grids), then one record per line: year, month, day, hour, the
// additional-column words and the name of a ready-made grid file, or
// "-9999" to use the last grid again. The list stays open from step to step.
#pragma once

#include <string>

#include "app/base/model_settings.h"
#include "core/error_codes.h"
#include "meteo/input_text.h"
#include "meteo/station_file.h"

namespace torva {

class DiagStream;

// Longest grid file name of a record.
inline constexpr std::size_t kMaxGridNameLength = 2400;

class GridListFile {
 public:
  GridListFile(DiagStream& diag, std::string name, std::string file_name, int additional_columns);

  // Reads the header rows.
  void ReadStationDescription();
  // Finds the record of `start` and takes its grid name; FATAL 51 when the
  // list holds none.
  void SeekGridListStart(const ModelDate& start);
  // Advances one record. Returns true when the data have ended: the current
  // record already reached `end_key` (the list is then closed) or the list
  // holds no further record.
  bool NextGridListRow(long end_key);
  // Back to the start record: the next NextGridListRow reads it again.
  void Rewind(const ModelDate& start);

  // The grid to read for the current record: its own name, which becomes the
  // last grid, or for "-9999" the last grid; FATAL 1050 when there is none.
  const std::string& GridToRead();

  const std::string& file_name() const { return file_name_; }
  int additional_columns() const { return additional_columns_; }
  const StationHeader& header() const { return header_; }
  // Cell size and centre of the first cell of image grids.
  double image_cellsize() const { return header_.altitude.at(1); }
  double image_x() const { return header_.x.at(1); }
  double image_y() const { return header_.y.at(1); }
  const std::string& grid_name() const { return grid_name_; }
  const std::string& last_grid_name() const { return last_grid_name_; }
  const ModelDate& file_date() const { return file_date_; }
  bool is_open() const { return file_.is_open(); }

 private:
  // Reads the date and grid name of a record line; FATAL when it cannot.
  void ParseRecord(std::string_view line, long line_number, ModelDate& date,
                   std::string& grid_name) const;

  DiagStream* diag_;
  std::string name_;
  std::string file_name_;
  int additional_columns_ = 0;
  StationHeader header_;
  InputFile file_;
  ModelDate file_date_;
  std::string grid_name_;
  std::string last_grid_name_;
  long read_position_ = 0;
  long read_line_ = 0;
  long start_position_ = 0;
  long start_line_ = 0;
};

}  // namespace torva

// netCDF grids: a writer that puts grids and stack levels into netCDF-4 files
// (dimensions x, y and an unlimited t, one data variable per file, further
// fields of the same name appended along t within a run) and a reader of
// fields named "file<variable>timestep".
//
// Fields are exchanged as flat arrays in column-major order: for each column
// from the west, the rows from the north down; row r and column c (from 1)
// lie at (c - 1) * nrows + (r - 1).
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/error_codes.h"

namespace netCDF {
class NcFile;
}

namespace torva {

class DiagStream;

// Input files held open at the same time.
inline constexpr std::size_t kMaxNetcdfInputFiles = 200;

// The output name followed by ".nc".
std::string NetcdfFileName(const std::string& output_name);
// The base of the output name (after the last '/' or '\') up to its first
// '.', without '_' and '-': out/snow_cover-1.grd gives snowcover1.
std::string NetcdfVariableName(const std::string& output_name);

class NetcdfGridWriter {
 public:
  explicit NetcdfGridWriter(DiagStream& diag) : diag_(&diag) {}

  // Lower-left corner of the lower-left cell and the cell size.
  void SetGeoreference(double x, double y, double cellsize);
  // Latitude and longitude grids in the field layout; null when there is
  // none. The caller keeps the buffer alive until the next Write.
  void SetLatitude(const std::vector<double>* field) { latitude_ = field; }
  void SetLongitude(const std::vector<double>* field) { longitude_ = field; }

  // Writes one field of nrows x ncols values. The first write of a file in
  // this writer's life creates it anew; later writes of the same variable
  // append at the next position along t; a new variable in a known file is
  // added at position 0. The values are stored as doubles with `dbl`, as
  // floats otherwise. A file that cannot be made is FATAL 26; a failure
  // once it is open (a write, the flush when it closes) is FATAL 18.
  void Write(bool dbl, std::span<const double> field, const std::string& file,
             const std::string& variable, double missing_value, int nrows, int ncols);

 private:
  // Defines the dimensions, coordinates and variable of a new file and
  // writes the first field.
  void Create(netCDF::NcFile& nc, bool dbl, std::span<const double> field,
              const std::string& variable, double missing_value, int nrows, int ncols);

  DiagStream* diag_;
  double x_ = 0.0;
  double y_ = 0.0;
  double cellsize_ = 1.0;
  const std::vector<double>* latitude_ = nullptr;
  const std::vector<double>* longitude_ = nullptr;
  std::vector<std::string> files_;
  std::vector<std::pair<std::string, std::string>> variables_;
};

// A field read from a file, in the field layout.
struct NetcdfField {
  std::vector<double> values;
  int nrows = 0;
  int ncols = 0;
};

class NetcdfGridReader {
 public:
  explicit NetcdfGridReader(DiagStream& diag);
  ~NetcdfGridReader();
  NetcdfGridReader(const NetcdfGridReader&) = delete;
  NetcdfGridReader& operator=(const NetcdfGridReader&) = delete;

  // Reads the field named "file<variable>timestep" (time index 0 when no
  // number follows '>'), scaled by the variable's scale_factor and
  // add_offset and turned so that the north row comes first. The sizes come
  // from the file's dimensions whose names hold "x" (columns) or "y" (rows);
  // without such dimensions `nrows` and `ncols` are taken. Files stay open
  // until the reader goes; at most kMaxNetcdfInputFiles of them.
  NetcdfField Read(const std::string& name, int nrows, int ncols);

  std::size_t open_files() const { return files_.size(); }

 private:
  // Opens a file not read before and keeps it open (FATAL for a file that
  // is no netCDF-4 or classic file, or holds an overlong name).
  const netCDF::NcFile& OpenInput(const std::string& file_name);

  DiagStream* diag_;
  std::map<std::string, std::unique_ptr<netCDF::NcFile>> files_;
};

}  // namespace torva

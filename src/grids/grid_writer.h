// Writing grids as ASCII grid files and binary grid files (single or double
// precision). The writers always write the model geometry; the grid must have
// the model's size, and absent rows are written as no-data.
#pragma once

#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "grids/grid_file.h"
#include "grids/grid_geometry.h"

namespace torva {

class DiagStream;
class Matrix2;
class NetcdfGridWriter;

// Appends `value` as printf's "%g" writes it (the form of the values of an
// ASCII grid file).
void AppendG(std::string& out, double value);

// Writes the text of rows 1..nrows to `f` in order: format(r, text) appends
// row r's text to an empty string. Blocks of 8 to 64 rows, of about 131,072
// values (`values_per_row` each), are formatted by the threads where a block
// holds more than 100,000 values; a failed write is FATAL.
void WriteRowsInBlocks(DiagStream& diag, std::FILE* f, const std::string& path, int nrows,
                       long values_per_row, const std::function<void(int, std::string&)>& format);

// What the writers need besides the grid: the domain's column range of every
// row (index 0..nrows; empty: no ranges, every row counted whole) and the
// optional relative cell areas that weight the header statistics.
struct GridWriteContext {
  const std::vector<ColumnRange>* ranges = nullptr;
  const Matrix2* rel_cell_area = nullptr;
  // netCDF output: the model object's writer, which appends to the files it
  // made earlier in the run (null: a writer of this call alone), and the
  // optional latitude and longitude grids (model size).
  NetcdfGridWriter* netcdf = nullptr;
  const Matrix2* latitude = nullptr;
  const Matrix2* longitude = nullptr;
  // Called with every cell offered to the header statistics of a binary
  // write (value, weight), before the threshold test.
  std::function<void(double, double)> counted{};
};

// Header statistics of a binary grid: values 7..12.
struct GridStatistics {
  double count = 0.0;  // weight sum W
  double min = 0.0;
  double max = 0.0;
  double sum = 0.0;  // weighted sum S
  double mean = kNoData;
  double stddev = kNoData;
};

// Accumulates the cells counted for the binary header: a value counts when it
// exceeds threshold + 1.
class GridStatisticsAccumulator {
 public:
  explicit GridStatisticsAccumulator(double threshold) : threshold_(threshold) {}
  void Add(double value, double weight);
  GridStatistics Result() const;

 private:
  double threshold_;
  double w_ = 0.0, s_ = 0.0, q_ = 0.0, min_ = 0.0, max_ = 0.0;
  bool any_ = false;
};

// Writes the grid as held in memory. `header` (optional) receives values
// 1..12 of a binary write. netCDF output goes to path + ".nc".
void WriteGrid(DiagStream& diag, const GridGeometry& model, const std::string& path,
               const Matrix2& grid, OutputFormat format, const GridWriteContext& context,
               GridHeader* header = nullptr);

// Sets every present cell outside its row's column range to no-data (in the
// caller's grid), then writes like WriteGrid; absent rows get the model's
// no-data value in ASCII.
void WriteGridMatrix(DiagStream& diag, const GridGeometry& model, const std::string& path,
                     Matrix2& grid, OutputFormat format, const GridWriteContext& context,
                     GridHeader* header = nullptr);

// Masks the grid in place by the column ranges (see WriteGridMatrix).
void MaskOutsideColumnRanges(const GridGeometry& model, Matrix2& grid,
                             const std::vector<ColumnRange>& ranges);

// The grid in the netCDF field layout (column by column, each from the
// north row down), absent rows as the model's no-data value.
std::vector<double> FieldLayout(const GridGeometry& model, const Matrix2& grid);

// Hands one field of the model's size to the netCDF writer of the context
// (with the georeference and the coordinate grids) under path + ".nc" and the
// variable named after the path.
void WriteNetcdfField(DiagStream& diag, const GridGeometry& model, const std::string& path,
                      std::span<const double> field, bool dbl, const GridWriteContext& context);

}  // namespace torva

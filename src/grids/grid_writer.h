// Writing grids as ASCII grid files and binary grid files (single or double
// precision). The writers always write the model geometry; the grid must have
// the model's size, and absent rows are written as no-data.
#pragma once

#include <string>
#include <vector>

#include "grids/grid_file.h"

namespace torva {

class DiagStream;
class Matrix2;

// The model domain's first and last column of a row; last < 1: no domain cell.
struct ColumnRange {
  int first = 0;
  int last = -1;
};

// What the writers need besides the grid: the domain's column range of every
// row (index 0..nrows; empty: no ranges, every row counted whole) and the
// optional relative cell areas that weight the header statistics.
struct GridWriteContext {
  const std::vector<ColumnRange>* ranges = nullptr;
  const Matrix2* rel_cell_area = nullptr;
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
// 1..12 of a binary write. netCDF output is not available in this build.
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

// Fatal error for netCDF requests until the netCDF layer exists.
[[noreturn]] void NetcdfNotAvailable(DiagStream& diag, const std::string& path, bool input);

}  // namespace torva

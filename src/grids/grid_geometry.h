// Geometry of the model grid: size, georeference and the strip of rows this
// process holds. Row 1 is the northern row, column 1 the western column; the
// lower-left corner of cell (r, c) lies at
// x = xllcorner + (c - 1) * cellsize, y = yllcorner + (nrows - r) * cellsize.
#pragma once

namespace torva {

inline constexpr double kNoData = -9999.0;

struct GridGeometry {
  int ncols = 0;
  int nrows = 0;
  double xllcorner = 0.0;
  double yllcorner = 0.0;
  double cellsize = 0.0;
  double nodata = kNoData;
  // Rows held by this process (1..nrows on process 0 of torvavcz).
  int first_row = 1;
  int last_row = 0;
};

// First and last valid (domain) column of a row; (0, -1) for a row without one.
struct ColumnRange {
  int first = 0;
  int last = -1;
};

// Rows of a derived grid on a process.
struct RowRange {
  int first = 1;
  int last = 0;
};

}  // namespace torva

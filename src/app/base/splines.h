// Cubic-spline interpolation of values given on a mesh of points (rows north
// to south, columns west to east, not necessarily regular) onto the cells of
// the model grid: first a spline along every mesh column as a function of y,
// evaluated at the rows of a regular lattice of the model's cell size, then a
// spline along every lattice row as a function of x. Only lattice nodes that
// carry a model cell are evaluated.
//
// All matrices are 1-based row-pointer matrices (Matrix2::rows()). The object
// keeps pointers to the caller's mesh and grid matrices, which must stay valid
// for its lifetime.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error_codes.h"
#include "core/matrix.h"

namespace torva {

class DiagStream;

// Ends of a spline whose slope is given above this value are natural.
inline constexpr double kNaturalSplineEnd = 1e30;

// The mesh of data points.
struct SplineMesh {
  const double* const* x = nullptr;  // rows 1..rows, columns 1..cols
  const double* const* y = nullptr;  // rows 1..rows, columns 1..cols
  int rows = 0;                      // M, row 1 is the northern row
  int cols = 0;                      // N, column 1 is the western column
  double corner_x = 0.0;             // x of node (M, 1), where searches start
  double corner_y = 0.0;             // y of node (M, 1)
  double spacing_x = 0.0;            // mesh spacing in x
  double spacing_y = 0.0;            // mesh spacing in y
  double nodata = -9999.0;           // mesh no-data value
};

// The model grid the values are interpolated onto.
struct SplineTarget {
  const double* const* cell_x = nullptr;  // lower-left x of each cell, rows 1..nrows
  const double* const* cell_y = nullptr;  // lower-left y of each cell, rows 1..nrows
  const double* const* mask = nullptr;    // optional; cells at no-data are skipped
  int nrows = 0;
  int ncols = 0;
  double xllcorner = 0.0;
  double yllcorner = 0.0;
  double cellsize = 0.0;
  double nodata = -9999.0;  // model no-data value
};

class TSplines {
 public:
  // `angle` is the rotation of the mesh [rad]; the lattice spacing is
  // cellsize / refinement. The extension count is accepted and unused.
  // Allocation failures throw std::bad_alloc.
  TSplines(DiagStream& diag, const SplineMesh& mesh, const SplineTarget& target, double angle,
           double refinement, int extension_count);

  // Second derivatives of the splines along every mesh column through the
  // runs of valid values of V (rows 1..M, columns 1..N); written into Y2,
  // model no-data outside the runs.
  void PrepareColumnSplines(const double* const* values, double* const* second_derivatives);

  // Fills target (rows 1..nrows, columns 1..ncols) for every model cell,
  // with V and Y2 as left by PrepareColumnSplines.
  void InterpolateGrid(const double* const* values, const double* const* second_derivatives,
                       double* const* target);

  // Second derivatives y2[lo..hi] of the cubic spline through (x[i], y[i]),
  // i = lo..hi; the abscissae must be distinct and may run either way. A slope
  // above 9.9e29 gives a natural end. Equal neighbouring abscissae end the run
  // with code 82.
  void PrepareSpline(const double* x, const double* y, int lo, int hi, double* y2, double slope_lo,
                     double slope_hi);

  // The points 1..n of a spline: ascending x, values y and second
  // derivatives y2.
  struct SplinePoints {
    const double* x = nullptr;
    const double* y = nullptr;
    const double* y2 = nullptr;
    int n = 0;
  };
  // Value at x of the spline through the points; klo and khi are the search
  // position, carried over between calls. Gives default_value outside the
  // points or where a value or second derivative of the interval is below
  // nodata + 0.01 (entry n + 1 must hold such a value), except exactly on a
  // valid point, which gives that point's value.
  double EvaluateSpline(const SplinePoints& points, int& klo, int& khi, double x, double nodata,
                        double default_value);

  // Rotates (x, y) about the model grid's lower-left corner by minus angle.
  void RotatePoint(double angle, double& x, double& y) const;

  // Lattice and window, for inspection.
  int lattice_rows() const { return lattice_rows_; }
  int lattice_cols() const { return lattice_cols_; }
  bool window_empty() const { return window_empty_; }
  int window_first_row() const { return first_row_; }
  int window_last_row() const { return last_row_; }
  int window_first_col() const { return first_col_; }
  int window_last_col() const { return last_col_; }
  double rotated_corner_x() const { return rotated_x_; }
  double rotated_corner_y() const { return rotated_y_; }

 private:
  struct Node {
    long long row;
    long long col;
  };

  void SetTargetWindow();
  void MarkTargetNodes();
  void CopyToModelGrid(double* const* target) const;

  bool ValidCell(int r, int c) const;
  Node NodeOf(double x, double y) const;
  bool InWindow(const Node& node) const;
  std::size_t FlagIndex(long long row, long long col) const;
  [[noreturn]] void SameAbscissa(double x1, int i1, double x2, int i2);

  DiagStream& diag_;
  SplineMesh mesh_;
  SplineTarget target_;
  double angle_ = 0.0;
  double spacing_ = 0.0;  // lattice spacing c
  double x_min_ = 0.0, x_max_ = 0.0, y_min_ = 0.0, y_max_ = 0.0;
  double rotated_x_ = 0.0, rotated_y_ = 0.0;
  int lattice_rows_ = 0;
  int lattice_cols_ = 0;

  // Window of lattice nodes that carry model cells, widened by one node.
  bool window_empty_ = true;
  int first_row_ = 0, last_row_ = 0, first_col_ = 0, last_col_ = 0;
  int flag_cols_ = 0;
  std::vector<std::uint16_t> flags_;
  Matrix2 result_;  // node (r, col) at (r - first_row + 1, col - first_col + 1)

  Matrix2 column_values_;     // S: column spline at each lattice row, L_rows + 2 x N + 2
  Matrix2 column_positions_;  // P: x of each mesh column at each lattice row

  // Work arrays, 0..M+1 and 0..N+1, plus the elimination scratch.
  std::vector<double> col_x_, col_v_, col_y2_;
  std::vector<double> row_y2_;
  std::vector<double> sweep_c_, sweep_d_;
};

}  // namespace torva

/*
 * Interpolates values given on a mesh of rows and columns onto the cells of a model grid, by cubic
 * splines over a regular lattice in between. The constructor derives the lattice, the window of it
 * that the grid cells touch, and a flag for each node needed. PrepareColumnSplines must then run
 * on the values before InterpolateGrid gets them together with its second derivatives; that call
 * splines down the mesh columns, then along the lattice rows, and copies nodes to cells. Mesh,
 * lattice and grid indices start at 1. The calls share work arrays in the object, so two must not
 * run on it at once.
 */
#include "app/base/splines.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <sstream>
#include <stdexcept>

#include "core/diag_stream.h"
#include "core/fatal.h"

namespace torva {

namespace {

// Values count as valid when they are not below the no-data value + 0.01.
constexpr double kValidMargin = 0.01;

// Truncation toward zero into a 32-bit integer, saturating instead of
// overflowing for coordinates far outside the lattice.
long long TruncToInt32(double v) {
  // NaN becomes the lowest integer, which NodeOf turns into a node off the lattice.
  if (std::isnan(v)) return INT_MIN;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<long long>(static_cast<int>(v));
}

// Number of lattice nodes spanning [low, high] at the given spacing. A span
// that no int can count is an allocation that cannot be made.
int LatticeCount(double low, double high, double spacing) {
  // Rounds the span to whole spacings, an exact half going down: a span of 10 at spacing 4 gives
  // floor(2.99999) + 1 = 3 nodes, a span of 11 gives 4.
  const double count = std::floor((high - low) / spacing + 0.49999) + 1.0;
  // The negated test also rejects NaN. The margin of 4 leaves room for the 2 or 3 that the
  // constructor adds to these counts for array sizes.
  if (!(count >= 1.0 && count <= static_cast<double>(INT_MAX - 4))) throw std::bad_alloc();
  return static_cast<int>(count);
}

}  // namespace

TSplines::TSplines(DiagStream& diag, const SplineMesh& mesh, const SplineTarget& target,
                   double angle, double refinement, int /*extension_count*/)
    : diag_(diag), mesh_(mesh), target_(target), angle_(angle) {
  if (mesh_.rows < 1 || mesh_.cols < 1)
    throw std::invalid_argument("spline mesh needs at least one row and one column");
  const int m = mesh_.rows;
  const int n = mesh_.cols;

  // Bounding values, each search starting from node (M, 1) as given.
  x_min_ = x_max_ = mesh_.corner_x;
  y_min_ = y_max_ = mesh_.corner_y;
  // Only the edges are searched: column 1 for the lowest x, column n for the highest, row m for
  // the lowest y and row 1 for the highest. Mesh rows must therefore run from high to low y and
  // columns from low to high x.
  for (int i = 1; i <= m; ++i) {
    x_min_ = std::min(x_min_, mesh_.x[i][1]);
    x_max_ = std::max(x_max_, mesh_.x[i][n]);
  }
  for (int j = 1; j <= n; ++j) {
    y_min_ = std::min(y_min_, mesh_.y[m][j]);
    y_max_ = std::max(y_max_, mesh_.y[1][j]);
  }

  // A refinement of 2 on cells of 100 gives lattice nodes 50 apart.
  spacing_ = target_.cellsize / refinement;
  lattice_rows_ = LatticeCount(y_min_, y_max_, spacing_);
  lattice_cols_ = LatticeCount(x_min_, x_max_, spacing_);

  // Needs the lattice counts and spacing set above, and fixes the window that sizes the result and
  // the flags. Marking nodes comes last because FlagIndex uses flag_cols_ and the first row and
  // column.
  SetTargetWindow();
  if (!window_empty_) {
    const int window_rows = last_row_ - first_row_ + 3;
    flag_cols_ = last_col_ - first_col_ + 3;
    result_ = Matrix2(1, window_rows, flag_cols_, 0);
    flags_.assign(static_cast<std::size_t>(window_rows + 1) * static_cast<std::size_t>(flag_cols_),
                  0);
    MarkTargetNodes();
  }

  // Two columns more than the mesh has: indices start at 1, and InterpolateGrid writes an end
  // marker at n + 1.
  column_values_ = Matrix2(1, lattice_rows_ + 2, n + 2, 0);
  column_positions_ = Matrix2(1, lattice_rows_ + 2, n + 2, 0);
  const auto col_size = static_cast<std::size_t>(m) + 2;
  const auto row_size = static_cast<std::size_t>(n) + 2;
  col_x_.assign(col_size, 0.0);
  col_v_.assign(col_size, 0.0);
  col_y2_.assign(col_size, 0.0);
  row_y2_.assign(row_size, 0.0);
  // PrepareSpline runs along columns and along rows, so its scratch space takes the larger size.
  sweep_c_.assign(std::max(col_size, row_size), 0.0);
  sweep_d_.assign(std::max(col_size, row_size), 0.0);

  // The rotated corner is the origin from which InterpolateGrid builds a y for mesh nodes that
  // have none.
  rotated_x_ = mesh_.corner_x;
  rotated_y_ = mesh_.corner_y;
  RotatePoint(angle_, rotated_x_, rotated_y_);
}

// Turns the point clockwise by `angle` radians about the lower-left corner of the target grid: a
// point 10 to the east, turned by pi/2, ends 10 to the south. A point on the corner itself has rho
// = 0 and stays there.
void TSplines::RotatePoint(double angle, double& x, double& y) const {
  const double dx = x - target_.xllcorner;
  const double dy = y - target_.yllcorner;
  const double rho = std::sqrt(dx * dx + dy * dy);
  double phi;
  if (dx != 0.0)
    phi = std::atan2(dy, dx);
  else
    phi = dy > 0.0 ? 1.570796326795 : -1.570796326795;
  x = target_.xllcorner + rho * std::cos(phi - angle);
  y = target_.yllcorner + rho * std::sin(phi - angle);
}

// A missing row counts as invalid, and so does a NaN, since each test asks for "greater than".
// With a mask, both the mask and the coordinates have to hold data.
bool TSplines::ValidCell(int r, int c) const {
  const double limit = target_.nodata + kValidMargin;
  if (target_.cell_x[r] == nullptr || target_.cell_y[r] == nullptr) return false;
  if (target_.mask != nullptr && (target_.mask[r] == nullptr || !(target_.mask[r][c] > limit)))
    return false;
  return target_.cell_x[r][c] > limit && target_.cell_y[r][c] > limit;
}

// Rows count downward from the highest y, and y is rounded while x is cut. With 10 lattice rows,
// spacing 50 and minima 0, y = 120 gives 10 - 2 = row 8, y = 130 gives row 7, and x = 120 gives
// column 3.
TSplines::Node TSplines::NodeOf(double x, double y) const {
  return {lattice_rows_ - TruncToInt32((y - y_min_) / spacing_ + 0.4999),
          TruncToInt32((x - x_min_) / spacing_) + 1};
}

bool TSplines::InWindow(const Node& node) const {
  return !window_empty_ && node.row >= first_row_ && node.row <= last_row_ &&
         node.col >= first_col_ && node.col <= last_col_;
}

// Valid for nodes inside the window only; callers check InWindow first or loop within its bounds.
std::size_t TSplines::FlagIndex(long long row, long long col) const {
  return static_cast<std::size_t>((row - first_row_ + 1) * flag_cols_ + (col - first_col_ + 1));
}

void TSplines::SetTargetWindow() {
  // Starts inverted so that the first cell found sets all four bounds.
  first_row_ = lattice_rows_;
  last_row_ = 1;
  first_col_ = lattice_cols_;
  last_col_ = 1;
  bool any = false;
  for (int r = 1; r <= target_.nrows; ++r) {
    for (int c = 1; c <= target_.ncols; ++c) {
      if (!ValidCell(r, c)) continue;
      const Node node = NodeOf(target_.cell_x[r][c], target_.cell_y[r][c]);
      // Besides dropping cells that lie off the lattice, this keeps the narrowing to int below
      // within range.
      if (node.col < 1 || node.col > lattice_cols_ || node.row < 1 || node.row > lattice_rows_)
        continue;
      any = true;
      first_row_ = std::min(first_row_, static_cast<int>(node.row));
      last_row_ = std::max(last_row_, static_cast<int>(node.row));
      first_col_ = std::min(first_col_, static_cast<int>(node.col));
      last_col_ = std::max(last_col_, static_cast<int>(node.col));
    }
  }
  // Without a single cell on the lattice there is nothing to compute; the
  // window would otherwise be inverted.
  window_empty_ = !any;
  if (window_empty_) return;
  // One node of margin on each side, as far as the lattice reaches.
  if (first_row_ > 1) --first_row_;
  if (last_row_ < lattice_rows_) ++last_row_;
  if (first_col_ > 1) --first_col_;
  if (last_col_ < lattice_cols_) ++last_col_;
}

// A second pass over the cells, since flags can be indexed only once the window is known. Several
// cells may share a node.
void TSplines::MarkTargetNodes() {
  for (int r = 1; r <= target_.nrows; ++r)
    for (int c = 1; c <= target_.ncols; ++c) {
      if (!ValidCell(r, c)) continue;
      const Node node = NodeOf(target_.cell_x[r][c], target_.cell_y[r][c]);
      if (InWindow(node)) flags_[FlagIndex(node.row, node.col)] = 1;
    }
}

void TSplines::SameAbscissa(double x1, int i1, double x2, int i2) {
  std::ostringstream text;
  text << "The two input coordinates " << x1 << " (index " << i1 << ") \n"
       << "and " << x2 << " (index " << i2 << ") for the 1-D-Splineevaluation are the same!";
  Fatal(diag_, kCodeSplineSameAbscissa, text.str());
}

// Fills y2[lo..hi] with the second derivatives of the spline through these points. A slope above
// 9.9e29 asks for a natural end, where the second derivative is zero. For x = 1, 2, 3 and y = 0,
// 1, 0 with natural ends, the middle row has rhs -12 and pivot 4, so y2 is 0, -3, 0.
void TSplines::PrepareSpline(const double* x, const double* y, int lo, int hi, double* y2,
                             double slope_lo, double slope_hi) {
  if (hi <= lo) {
    // A single point has no interval to solve for; zero marks it as valid for EvaluateSpline.
    if (hi == lo) y2[lo] = 0.0;
    return;
  }
  // Equal neighbours would make an interval of zero length, by which the steps below divide.
  for (int i = lo; i < hi; ++i)
    if (x[i + 1] == x[i]) SameAbscissa(x[i], i, x[i + 1], i + 1);
  const auto needed = static_cast<std::size_t>(hi) + 1;
  // The scratch arrays are indexed by the caller's own indices, so they must reach hi even for a
  // short run.
  if (sweep_c_.size() < needed) {
    sweep_c_.resize(needed);
    sweep_d_.resize(needed);
  }

  // Tridiagonal system for the second derivatives, with signed intervals so
  // that descending abscissae need no special case; solved by forward
  // elimination and back substitution.
  double* cp = sweep_c_.data();
  double* dp = sweep_d_.data();
  {
    const double h = x[lo + 1] - x[lo];
    double diag = 1.0, upper = 0.0, rhs = 0.0;  // natural end
    if (slope_lo <= 9.9e29) {
      diag = 2.0 * h;
      upper = h;
      rhs = 6.0 * ((y[lo + 1] - y[lo]) / h - slope_lo);
    }
    cp[lo] = upper / diag;
    dp[lo] = rhs / diag;
  }
  for (int i = lo + 1; i < hi; ++i) {
    const double h0 = x[i] - x[i - 1];
    const double h1 = x[i + 1] - x[i];
    const double rhs = 6.0 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
    const double pivot = 2.0 * (h0 + h1) - h0 * cp[i - 1];
    cp[i] = h1 / pivot;
    dp[i] = (rhs - h0 * dp[i - 1]) / pivot;
  }
  {
    const double h = x[hi] - x[hi - 1];
    double lower = 0.0, diag = 1.0, rhs = 0.0;  // natural end
    if (slope_hi <= 9.9e29) {
      lower = h;
      diag = 2.0 * h;
      rhs = 6.0 * (slope_hi - (y[hi] - y[hi - 1]) / h);
    }
    y2[hi] = (rhs - lower * dp[hi - 1]) / (diag - lower * cp[hi - 1]);
  }
  // Runs backward because each value needs its successor; y2[hi] has just been set.
  for (int i = hi - 1; i >= lo; --i) y2[i] = dp[i] - cp[i] * y2[i + 1];
}

double TSplines::EvaluateSpline(const SplinePoints& points, int& klo, int& khi, double x,
                                double nodata, double default_value) {
  const double* xa = points.x;
  const double* ya = points.y;
  const double* y2a = points.y2;
  // klo and khi carry the last interval from call to call, so a sweep in either direction moves
  // only a few steps. Abscissae must ascend over 1..n. For x past the last point khi becomes n +
  // 1, so y and y2 need a no-data entry there; for x before the first, klo becomes 0 and the
  // default is returned.
  const int n = points.n;
  while (klo > 0 && xa[klo] > x) --klo;
  while (klo < n && xa[klo + 1] <= x) ++klo;
  khi = klo + 1;
  while (khi <= n && x > xa[khi]) ++khi;

  if (klo <= 0 || klo > n || khi > n + 1 || khi <= 1) return default_value;
  const double limit = nodata + kValidMargin;
  // Exactly on a valid point the spline takes its value, also at the last
  // point of a run, where the interval to the right holds no data.
  if (x == xa[klo] && ya[klo] >= limit && y2a[klo] >= limit) return ya[klo];
  // An interval that borders on missing data is not bridged.
  if (ya[klo] < limit || ya[khi] < limit || y2a[klo] < limit || y2a[khi] < limit)
    return default_value;

  const double h = xa[khi] - xa[klo];
  if (h == 0.0) SameAbscissa(xa[klo], klo, xa[khi], khi);
  const double a = (xa[khi] - x) / h;
  const double b = (x - xa[klo]) / h;
  // Linear part plus cubic correction. With the example at PrepareSpline and x = 1.5, a = b = 0.5:
  // 0.5 + (-0.375 * -3) / 6 = 0.6875.
  return a * ya[klo] + b * ya[khi] +
         ((a * a * a - a) * y2a[klo] + (b * b * b - b) * y2a[khi]) * h * h / 6.0;
}

// Splits each mesh column into runs of valid values and gives each run a natural spline of its
// own. With only row 3 of 5 missing, rows 1-2 and 4-5 are solved separately and row 3 gets the
// no-data value.
void TSplines::PrepareColumnSplines(const double* const* values,
                                    double* const* second_derivatives) {
  const int m = mesh_.rows;
  const double limit = mesh_.nodata + kValidMargin;
  for (int j = 1; j <= mesh_.cols; ++j) {
    int i = 1;
    while (i <= m) {
      if (values[i][j] < limit) {
        second_derivatives[i][j] = target_.nodata;
        ++i;
        continue;
      }
      int end = i;
      while (end < m && values[end + 1][j] >= limit) ++end;
      // The run keeps its mesh row numbers as indices, so a duplicate reported by SameAbscissa
      // names the mesh rows.
      for (int k = i; k <= end; ++k) {
        col_x_[static_cast<std::size_t>(k)] = mesh_.y[k][j];
        col_v_[static_cast<std::size_t>(k)] = values[k][j];
      }
      PrepareSpline(col_x_.data(), col_v_.data(), i, end, col_y2_.data(), kNaturalSplineEnd,
                    kNaturalSplineEnd);
      for (int k = i; k <= end; ++k)
        second_derivatives[k][j] = col_y2_[static_cast<std::size_t>(k)];
      i = end + 1;
    }
  }
}

void TSplines::InterpolateGrid(const double* const* values, const double* const* second_derivatives,
                               double* const* target) {
  const int m = mesh_.rows;
  const int n = mesh_.cols;
  const double nodata = target_.nodata;

  // Column pass: every mesh column at every lattice row.
  for (int j = 1; j <= n; ++j) {
    for (int k = 1; k <= m; ++k) {
      // Reverses the column, because mesh rows run from high to low y and EvaluateSpline needs
      // ascending abscissae. Second derivatives do not change with the direction.
      const int src = m + 1 - k;
      double y = mesh_.y[src][j];
      // A node without a y gets one at even spacing above the rotated corner.
      if (!(y > mesh_.nodata)) y = rotated_y_ + (k - 1) * mesh_.spacing_y;
      col_x_[static_cast<std::size_t>(k)] = y;
      col_v_[static_cast<std::size_t>(k)] = values[src][j];
      col_y2_[static_cast<std::size_t>(k)] = second_derivatives[src][j];
    }
    // End marker: EvaluateSpline reads entry m + 1 for a y beyond the last node and then returns
    // its default.
    col_x_[static_cast<std::size_t>(m) + 1] = nodata;
    col_v_[static_cast<std::size_t>(m) + 1] = nodata;
    col_y2_[static_cast<std::size_t>(m) + 1] = nodata;

    int node = 2;
    // The search starts afresh for each column, since the arrays have been refilled.
    int klo = 1, khi = 1;
    for (int r = 1; r <= lattice_rows_; ++r) {
      // The inverse of the row numbering in NodeOf: the last lattice row lies at y_min_.
      const double y_r = y_min_ + (lattice_rows_ - r) * spacing_;
      double position = mesh_.x[1][j];
      if (m >= 2) {
        if (node < m && mesh_.y[node][j] > y_r) ++node;
        const double dy = mesh_.y[node][j] - mesh_.y[node - 1][j];
        const double t = dy != 0.0 ? (y_r - mesh_.y[node - 1][j]) / dy : 0.0;
        // The x where the mesh column crosses this lattice row, linear between two nodes. With y
        // 100 and 80, x 10 and 14, and y_r = 95, t is 0.25 and the position 11. The row pass uses
        // these as abscissae.
        position = t * mesh_.x[node][j] + (1.0 - t) * mesh_.x[node - 1][j];
      }
      column_positions_[r][j] = position;
      column_values_[r][j] = EvaluateSpline({col_x_.data(), col_v_.data(), col_y2_.data(), m}, klo,
                                            khi, y_r, mesh_.nodata, nodata);
    }
  }

  // Row pass over the lattice rows of the window, flagged nodes only.
  if (!window_empty_) {
    const double limit = mesh_.nodata + kValidMargin;
    for (int r = first_row_; r <= last_row_; ++r) {
      double* s = column_values_[r];
      const double* p = column_positions_[r];
      int j = 1;
      while (j <= n) {
        // The same split into valid runs as in PrepareColumnSplines, now along the lattice row, so
        // gaps between mesh columns stay gaps.
        if (s[j] < limit) {
          row_y2_[static_cast<std::size_t>(j)] = nodata;
          ++j;
          continue;
        }
        int end = j;
        while (end < n && s[end + 1] >= limit) ++end;
        PrepareSpline(p, s, j, end, row_y2_.data(), kNaturalSplineEnd, kNaturalSplineEnd);
        j = end + 1;
      }
      // The end marker for the row, written into the spare column of column_values_.
      s[n + 1] = nodata;
      row_y2_[static_cast<std::size_t>(n) + 1] = nodata;

      int klo = 1, khi = 1;
      double* out = result_[r - first_row_ + 1];
      for (int col = first_col_; col <= last_col_; ++col) {
        // Skipped nodes keep whatever they held; CopyToModelGrid tests the same flags and does not
        // read them.
        if (flags_[FlagIndex(r, col)] == 0) continue;
        // A lattice column stands for the cells whose lower-left x lies in
        // [x_min + (col - 1) c, x_min + col c); like the rows, it is
        // evaluated at that lower edge.
        const double x_col = x_min_ + (col - 1) * spacing_;
        out[col - first_col_ + 1] =
            EvaluateSpline({p, s, row_y2_.data(), n}, klo, khi, x_col, nodata, mesh_.nodata);
      }
    }
  }

  // Runs even with an empty window, so that the target is still filled with no-data values.
  CopyToModelGrid(target);
}

void TSplines::CopyToModelGrid(double* const* target) const {
  const double limit = target_.nodata + kValidMargin;
  for (int r = 1; r <= target_.nrows; ++r) {
    if (target[r] == nullptr) continue;
    for (int c = 1; c <= target_.ncols; ++c) {
      // Each cell in an existing target row is written, so nothing from an earlier call remains
      // there; cells without a computed node get the no-data value.
      double value = target_.nodata;
      const bool coords = target_.cell_x[r] != nullptr && target_.cell_y[r] != nullptr;
      bool mapped;
      if (target_.mask != nullptr)
        mapped = coords && target_.mask[r] != nullptr && target_.mask[r][c] > limit;
      else
        mapped = coords && target_.cell_x[r][c] > limit && target_.cell_y[r][c] > limit;
      if (mapped) {
        // Must be the same mapping that MarkTargetNodes used, or cells would look up nodes that
        // were not flagged for them. Cells that share a node get equal values.
        const Node node = NodeOf(target_.cell_x[r][c], target_.cell_y[r][c]);
        // Unflagged nodes of the window were never computed.
        if (InWindow(node) && flags_[FlagIndex(node.row, node.col)] != 0)
          value = result_[static_cast<int>(node.row - first_row_ + 1)][node.col - first_col_ + 1];
      }
      target[r][c] = value;
    }
  }
}

}  // namespace torva

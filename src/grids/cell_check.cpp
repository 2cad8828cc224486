/*
 * Finds the first unacceptable cell of a grid whose rows may be spread over processes, and stops
 * with a message naming it. Each process scans its own rows and codes the position as one number;
 * reductions then agree on the lowest one, so that all processes report the same cell. A second
 * variant of the check skips the reductions and judges local rows alone.
 */
#include "grids/cell_check.h"

#include <cmath>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/format.h"
#include "grids/distribution.h"

namespace torva {

bool FiniteAndNotNegative(double v) { return std::isfinite(v) && v >= 0.0; }

std::string RefusedValue::Text() const { return nan ? std::string("nan") : Format("%g", value); }

// Every process must call this, also one that found nothing and passes a negative index, because
// the reductions wait for all. The minimum is taken as a negated maximum: indexes 205, 98 and -1
// enter as -205, -98 and -1e300, and the result is 98.
RefusedValue FirstRefusedValue(double index, double value) {
  RefusedValue refused;
  const double found = -par::ReduceMax(index >= 0.0 ? -index : -1e300);
  if (found > 1e299) return refused;
  const bool mine = found == index;
  refused.found = true;
  refused.index = found;
  // NaN travels as a separate flag because it does not order in a maximum; `value` is then
  // -HUGE_VAL and `Text` prints "nan" instead.
  refused.nan = par::ReduceMax(mine && std::isnan(value) ? 1.0 : 0.0) > 0.0;
  refused.value = par::ReduceMax(mine && !std::isnan(value) ? value : -HUGE_VAL);
  return refused;
}

std::string FirstFailureEntry(double index, const std::string& entry) {
  const double found = -par::ReduceMax(index >= 0.0 ? -index : -1e300);
  if (found > 1e299) return {};
  // The process of the lowest index sends its entry, as int values.
  const int owner = par::ReduceMaxInt(found == index ? par::Rank() : -1);
  const bool mine = par::Rank() == owner;
  int length = mine ? static_cast<int>(entry.size()) : 0;
  // The length goes first so that the receivers can size their buffers before the characters
  // arrive.
  par::Broadcast(&length, 1, owner);
  std::vector<int> chars(static_cast<std::size_t>(length));
  if (mine)
    for (std::size_t i = 0; i < chars.size(); ++i) chars[i] = static_cast<unsigned char>(entry[i]);
  if (length > 0) par::Broadcast(chars.data(), length, owner);
  std::string text(chars.size(), ' ');
  for (std::size_t i = 0; i < chars.size(); ++i) text[i] = static_cast<char>(chars[i]);
  return text;
}

namespace {

// The first value of the rows held here that `ok` refuses, as row * width +
// column (below 0: none), and the value.
double FirstRefusedHere(const Matrix2& grid, int first_row, int last_row, int ncols, double nodata,
                        bool (*ok)(double), double& value) {
  // Columns run from 1 to ncols, so a width of ncols + 1 keeps the code reversible: with 4
  // columns, row 3, column 4 is 19, and 19 / 5 gives back row 3 with rest 4.
  const double width = static_cast<double>(ncols) + 1.0;
  for (int r = first_row; r <= last_row; ++r) {
    if (!grid.HasRow(r)) continue;
    for (int c = 1; c <= ncols; ++c) {
      const double v = grid[r][c];
      // Values at or below `nodata` count as empty cells. NaN fails that comparison and therefore
      // still reaches `ok`.
      if (v <= nodata || ok(v)) continue;
      value = v;
      return r * width + c;
    }
  }
  return -1.0;
}

[[noreturn]] void RefuseCell(DiagStream& diag, const RefusedValue& refused, int ncols,
                             std::string_view name, std::string_view expected) {
  const double width = static_cast<double>(ncols) + 1.0;
  const auto r = static_cast<int>(refused.index / width);
  const auto c = static_cast<int>(refused.index - r * width);
  Fatal(diag, kCodeGridRead,
        "the grid " + std::string(name) + " holds " + refused.Text() + " at row " +
            std::to_string(r) + ", column " + std::to_string(c) + "; expected " +
            std::string(expected));
}

}  // namespace

void CheckGridCells(DiagStream& diag, const Matrix2& grid, int first_row, int last_row, int ncols,
                    double nodata, bool (*ok)(double), std::string_view name,
                    std::string_view expected) {
  double value = 0.0;
  const double first = FirstRefusedHere(grid, first_row, last_row, ncols, nodata, ok, value);
  // Reached by every process even if its own rows passed; returning early here would leave the
  // others waiting in the reduction.
  const RefusedValue refused = FirstRefusedValue(first, value);
  if (refused.found) RefuseCell(diag, refused, ncols, name, expected);
}

// Involves no other process, so it can be called by one alone; the cell named is the first among
// the rows held here.
void CheckGridCellsHere(DiagStream& diag, const Matrix2& grid, int first_row, int last_row,
                        int ncols, double nodata, bool (*ok)(double), std::string_view name,
                        std::string_view expected) {
  RefusedValue refused;
  refused.index = FirstRefusedHere(grid, first_row, last_row, ncols, nodata, ok, refused.value);
  if (refused.index < 0.0) return;
  refused.found = true;
  refused.nan = std::isnan(refused.value);
  RefuseCell(diag, refused, ncols, name, expected);
}

}  // namespace torva

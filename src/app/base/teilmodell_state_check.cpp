// The end-of-step check of a sub-model's state grids: a NaN or an infinity
// never runs on into a run that ends as a success.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/base/teilmodell.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/distribution.h"

namespace torva {

namespace {

// True when values[0..n) are all finite. The product with 0 is 0 for every
// finite value and NaN otherwise; the sum stays 0 until such a value comes,
// and the loop vectorises without a branch.
bool AllFinite(const double* values, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += values[i] * 0.0;
  return sum == 0.0;
}

int FirstNonFinite(const double* values, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(values[i])) return i;
  return n;
}

// About the values checked in the time it takes to wake a team of sleeping
// threads (0.1 ms).
constexpr double kParallelValues = 1 << 18;

}  // namespace

void teilmodellklasse::CheckFiniteState(std::span<const StateGrid> grids) const {
  const GridGeometry& g = geometry();
  const int ncols = g.ncols;
  // The first non-finite cell of this process as the grid's position in the
  // list and the cell's place in the whole grid, in one number that orders
  // them; every process takes the smallest one of all.
  const double cells = double(g.nrows) * ncols;
  double found = std::numeric_limits<double>::infinity();
  int k = 0;
  for (const StateGrid& s : grids) {
    if (s.flat == nullptr && s.levels == nullptr) {
      ++k;
      continue;
    }
    const int first = std::max(g.first_row, s.flat ? s.flat->first_row() : s.levels->first_row());
    const int last = std::min(g.last_row, s.flat ? s.flat->last_row() : s.levels->last_row());
    const bool empty = s.flat ? s.flat->empty() : s.levels->empty();
    const int n = std::min(ncols, s.flat ? s.flat->last_col() : s.levels->last_col());
    if (empty) {
      ++k;
      continue;
    }
    // The levels of the cells of a row lie one after another.
    const int per_cell = s.flat != nullptr ? 1 : s.levels->levels() + 1;
    const auto row_of = [&](int r) {
      return s.flat != nullptr ? (*s.flat)[r] + 1 : (*s.levels)[r][1];
    };
    // The first row with such a value: the same for any number of threads.
    // A grid of fewer values than kParallelValues is checked on the calling
    // thread: its check takes less than waking the other threads, and on a
    // machine busy with other work far less than waiting until each of them
    // has had a core.
    const double values = double(last - first + 1) * n * per_cell;
    int bad_row = last + 1;
#pragma omp parallel for schedule(static) reduction(min : bad_row) if (values >= kParallelValues)
    for (int r = first; r <= last; ++r)
      if (!AllFinite(row_of(r), n * per_cell)) bad_row = std::min(bad_row, r);
    if (bad_row <= last) {
      const int c = FirstNonFinite(row_of(bad_row), n * per_cell) / per_cell + 1;
      found = k * cells + double(bad_row - 1) * ncols + (c - 1);
    }
    if (found != std::numeric_limits<double>::infinity()) break;
    ++k;
  }
  const double first = -par::ReduceMax(-found);
  if (first == std::numeric_limits<double>::infinity()) return;
  const int grid = static_cast<int>(first / cells);
  const long long cell = static_cast<long long>(first - grid * cells);
  const StateGrid& s = grids[std::size_t(grid)];
  const std::string layer = s.layer >= 0 ? " of layer " + std::to_string(s.layer) : "";
  NonFiniteState("the state grid " + std::string(s.name) + layer +
                 " holds a value that is not a finite number in row " +
                 std::to_string(cell / ncols + 1) + ", column " + std::to_string(cell % ncols + 1));
}

void teilmodellklasse::NonFiniteState(const std::string& what) const {
  const ModelDate& d = current_date();
  Fatal(*diag_, kCodeNonFiniteState,
        name_ + ": " + what + " at the end of the step of " + std::to_string(d.day) + "." +
            std::to_string(d.month) + "." + std::to_string(d.year) + " " + std::to_string(d.hour) +
            ":00");
}

void teilmodellklasse::CheckFiniteState(std::string_view name,
                                        const std::vector<OwnStatisticGrid>& layers) const {
  std::vector<StateGrid> grids;
  for (std::size_t i = 0; i < layers.size(); ++i)
    grids.emplace_back(name, &layers[i].data, static_cast<int>(i));
  CheckFiniteState(grids);
}

}  // namespace torva

#include "core/parallel_rows.h"

#include <omp.h>

#include <algorithm>

namespace torva {

void RowFailure::Record(int row, std::exception_ptr error) {
#pragma omp critical(torva_row_failure)
  {
    if (!error_ || row < row_) {
      row_ = row;
      error_ = std::move(error);
    }
  }
  failed_.store(true, std::memory_order_relaxed);
}

int RowBlock(int rows) {
  const int threads = std::max(1, omp_get_max_threads());
  return std::clamp(rows / (16 * threads), 1, 8);
}

void RowFailure::Rethrow() const {
  if (error_) std::rethrow_exception(error_);
}

}  // namespace torva

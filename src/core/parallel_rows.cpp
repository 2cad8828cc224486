#include "core/parallel_rows.h"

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

void RowFailure::Rethrow() const {
  if (error_) std::rethrow_exception(error_);
}

}  // namespace torva

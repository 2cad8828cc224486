/*
 * Allocates, fills and packs matrices whose rows are reached through an array of row pointers.
 * Construction sizes that array with null pointers, then gets zeroed blocks and points the rows of
 * the strip into them. A Matrix2 shares a few blocks among its rows, as MatrixBlockPlan lays out,
 * while a Matrix3 gets one block for each row. PackedGrid reads a Matrix2 once, at construction,
 * and Unpack builds a new matrix from the packed rows.
 */
#include "core/matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace torva {

namespace {

// The row array spans the capacity (the grid's rows for a process strip) and
// never stops short of the last allocated row.
std::size_t RowArraySize(int last_row, int capacity) {
  // With last_row 5, capacity 10 gives 11 entries and capacity 3 or 0 gives 6. At least one entry
  // remains, so a matrix built for a strip without rows is still not empty().
  const int top = std::max({capacity > 0 ? capacity : last_row, last_row, 0});
  return static_cast<std::size_t>(top) + 1;
}

std::size_t ColumnCount(int last_col) {
  return static_cast<std::size_t>(std::max(last_col, -1) + 1);
}

long long RowBytes(int last_col) {
  return static_cast<long long>(ColumnCount(last_col)) * static_cast<long long>(sizeof(double));
}

template <typename Row>
void AssignRowArray(std::vector<Row>& rows, int last_row, int capacity) {
  try {
    rows.assign(RowArraySize(last_row, capacity), nullptr);
  } catch (const std::bad_alloc&) {
    throw MatrixAllocFailure(MatrixAllocFailure::kRowArray);
  } catch (const std::length_error&) {
    throw MatrixAllocFailure(MatrixAllocFailure::kRowArray);
  }
}

// Asks the kernel to back the whole 2 MB pages of a fresh block with huge
// pages: the block then costs one page fault per 2 MB instead of one per
// 4 kB, and those faults, not the zeroing, make the first touch slow.
void AdviseHugePages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // The start is rounded up and the end down, so that only pages wholly inside the block are
  // named: a block from 3 MB to 11 MB gives 4 MB to 10 MB. The result of madvise is ignored, as
  // the memory works without the hint.
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

template <typename T>
std::unique_ptr<T[]> ZeroedArray(std::size_t count, MatrixAllocFailure::Stage stage) {
  // Zeroing is the first touch of fresh memory, which on these machines costs
  // far more than the writing itself: large blocks are zeroed by the threads
  // in parallel (nothing else is written twice).
  constexpr std::size_t kParallelBytes = std::size_t{1} << 22;
  try {
    if (count * sizeof(T) < kParallelBytes) return std::make_unique<T[]>(count);
    // This form of new leaves doubles unset, so the advice below reaches the kernel before the
    // loop first writes to the block.
    std::unique_ptr<T[]> block(new T[count]);
    T* data = block.get();
    AdviseHugePages(data, count * sizeof(T));
    const auto n = static_cast<std::ptrdiff_t>(count);
#pragma omp parallel for schedule(static)
    for (std::ptrdiff_t i = 0; i < n; ++i) data[i] = T{};
    return block;
  } catch (const std::bad_alloc&) {
    throw MatrixAllocFailure(stage);
  }
}

}  // namespace

double Halvings(double x) {
  // For 5 the steps are 2.5, 1.25 and 0.625, giving 3; 2 to that power, 8, is the smallest power
  // of two not below 5.
  double p = 0.0;
  while (x > 1.0) {
    x /= 2.0;
    p += 1.0;
  }
  return p;
}

bool MatrixRowFits(int last_col) { return RowBytes(last_col) + 24 <= kMaxMatrixBlockBytes; }

std::vector<int> MatrixBlockPlan(int first_row, int last_row, int last_col) {
  std::vector<int> plan;
  if (last_row < first_row) return plan;
  const long long row = RowBytes(last_col);
  // The whole counts one row more than is allocated.
  const long long total = (static_cast<long long>(last_row) - first_row + 2) * row;
  const long long limit = static_cast<long long>(0.1 * static_cast<double>(total));
  // Rows 1..100 with last_col 99 take 800 bytes each, so total is 80800 and limit 8080. The first
  // pass has half = 65536 and takes 65512 / 800 = 81 rows, the second has half = 8192 and takes
  // 10, and the 7200 bytes left are within the limit: the plan is 81, 10, 9.
  long long remaining = total;
  int i = first_row;
  while (true) {
    const int p = static_cast<int>(Halvings(static_cast<double>(remaining + 24)));
    const double power = std::ldexp(1.0, p);
    const double half = std::ldexp(1.0, p - 1);
    // The second test ends the carving once a single row no longer fits in half, whatever the
    // limit says: of rows 1..3 of 800 bytes, two form the first block and the third ends the plan
    // here.
    if ((remaining <= limit && power < static_cast<double>(kMaxMatrixBlockBytes)) ||
        static_cast<double>(row + 24) > half) {
      plan.push_back(last_row - i + 1);
      break;
    }
    const long long block = std::min(static_cast<long long>(half) - 24, kMaxMatrixBlockBytes);
    // row > 0 here: an empty row leaves nothing to carve.
    const long long n =
        std::min(std::max(block / row, 1LL), static_cast<long long>(last_row) - i + 1);
    plan.push_back(static_cast<int>(n));
    // From here on the rest is exact, without the extra row counted in total.
    remaining = (static_cast<long long>(last_row) - i + 1 - n) * row;
    i += static_cast<int>(n);
    if (remaining <= 0) break;
  }
  return plan;
}

// Carves the rows of a two-dimensional matrix into blocks.
class MatrixAllocator {
 public:
  static void Allocate(Matrix2& m) {
    if (m.last_row_ < m.first_row_) return;
    const std::size_t row = ColumnCount(m.last_col_);
    std::vector<int> plan = MatrixBlockPlan(m.first_row_, m.last_row_, m.last_col_);
    try {
      m.blocks_.reserve(plan.size());
    } catch (const std::bad_alloc&) {
      throw MatrixAllocFailure(MatrixAllocFailure::kRowBlock);
    }
    int r = m.first_row_;
    for (int n : plan) {
      m.blocks_.push_back(
          ZeroedArray<double>(row * static_cast<std::size_t>(n), MatrixAllocFailure::kRowBlock));
      double* start = m.blocks_.back().get();
      // Moving the matrix moves only the owners of the blocks, not the doubles, so these pointers
      // stay valid.
      for (int k = 0; k < n; ++k) m.rows_[static_cast<std::size_t>(r + k)] = start + row * k;
      r += n;
    }
    m.block_rows_ = std::move(plan);
  }
};

Matrix2::Matrix2(int first_row, int last_row, int last_col, int capacity)
    : first_row_(std::max(first_row, 0)), last_row_(last_row), last_col_(last_col) {
  if (!MatrixRowFits(last_col)) throw MatrixAllocFailure(MatrixAllocFailure::kRowTooLong);
  AssignRowArray(rows_, last_row, capacity);
  MatrixAllocator::Allocate(*this);
}

void Matrix2::Fill(double value) {
  for (int r = first_row_; r <= last_row_; ++r)
    if (HasRow(r)) std::fill(rows_[r], rows_[r] + ColumnCount(last_col_), value);
}

PackedGrid::PackedGrid(const Matrix2& m)
    : empty_(m.empty()),
      first_row_(m.first_row()),
      last_row_(m.last_row()),
      last_col_(m.last_col()),
      capacity_(m.capacity()) {
  if (empty_) return;
  const std::size_t cols = ColumnCount(last_col_);
  const std::size_t bytes = cols * sizeof(double);
  for (int r = first_row_; r <= last_row_; ++r) {
    Row row;
    if (m.HasRow(r)) {
      const double* v = m[r];
      // Bits are compared rather than values, so 0.0 and -0.0 stay distinct and a row filled with
      // one NaN pattern still counts as one value.
      const bool one_value = std::all_of(
          v, v + cols, [&](const double& x) { return std::memcmp(&x, v, sizeof(double)) == 0; });
      // Wins over one_value, since a repeated row stores nothing: rows 0 0 0, 0 0 0, 1 2 3, 1 2 3
      // keep just the doubles 0, 1, 2, 3. The first row cannot refer back, as the row before it is
      // not packed.
      if (r > first_row_ && m.HasRow(r - 1) && std::memcmp(v, m[r - 1], bytes) == 0) {
        row.kind = RowKind::kAsBefore;
      } else {
        row.kind = one_value ? RowKind::kOneValue : RowKind::kValues;
        row.start = values_.size();
        values_.insert(values_.end(), v, v + (one_value ? 1 : cols));
      }
    }
    rows_.push_back(row);
  }
  values_.shrink_to_fit();
}

Matrix2 PackedGrid::Unpack() const {
  if (empty_) return Matrix2();
  Matrix2 m(first_row_, last_row_, last_col_, capacity_);
  const std::size_t cols = ColumnCount(last_col_);
  for (int r = first_row_; r <= last_row_; ++r) {
    const Row& row = rows_[static_cast<std::size_t>(r - first_row_)];
    const double* v = values_.data() + row.start;
    switch (row.kind) {
      case RowKind::kNotHeld:
        break;
      case RowKind::kAsBefore:
        // Rows are restored in ascending order, so row r - 1 is already complete, also within a
        // run of equal rows.
        std::copy_n(m[r - 1], cols, m[r]);
        break;
      case RowKind::kOneValue:
        std::fill_n(m[r], cols, *v);
        break;
      case RowKind::kValues:
        std::copy_n(v, cols, m[r]);
        break;
    }
  }
  return m;
}

Matrix3::Matrix3(int first_row, int last_row, int last_col, int levels, int capacity)
    : stride_(static_cast<std::size_t>(std::max(levels, -1) + 1)),
      first_row_(std::max(first_row, 0)),
      last_row_(last_row),
      last_col_(last_col),
      levels_(levels) {
  AssignRowArray(rows_, last_row, capacity);
  const std::size_t cols = ColumnCount(last_col);
  // Dividing the limit avoids the wrap-around that multiplying cols, stride_ and sizeof(double)
  // could cause, which would ask for too small a block.
  if (stride_ != 0 && cols > std::numeric_limits<std::size_t>::max() / sizeof(double) / stride_)
    throw MatrixAllocFailure(MatrixAllocFailure::kCellBlock);
  if (last_row_ < first_row_) return;
  const auto n = static_cast<std::size_t>(last_row_ - first_row_ + 1);
  try {
    blocks_.reserve(n);
  } catch (const std::bad_alloc&) {
    throw MatrixAllocFailure(MatrixAllocFailure::kCellBlock);
  }
  for (int r = first_row_; r <= last_row_; ++r) {
    blocks_.push_back(ZeroedArray<double>(cols * stride_, MatrixAllocFailure::kCellBlock));
    rows_[static_cast<std::size_t>(r)] = blocks_.back().get();
  }
}

// Writes through the row pointers, so a row given another block by ReplaceRow is filled there and
// its own block stays as it was.
void Matrix3::Fill(double value) {
  const std::size_t n = ColumnCount(last_col_) * stride_;
  for (int r = first_row_; r <= last_row_; ++r)
    if (HasRow(r)) std::fill(rows_[r], rows_[r] + n, value);
}

}  // namespace torva

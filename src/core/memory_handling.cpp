/*
 * Allocates and releases matrices for its callers and turns a MatrixAllocFailure into a fatal
 * entry: the stage of the failure picks the text, and Fatal writes it and throws. Releasing means
 * assigning an empty matrix, which frees the blocks the old one owned.
 */
#include "core/memory_handling.h"

#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"

namespace torva {

namespace {
constexpr const char* kTooLongRows = "too long matrix rows";
}  // namespace

Matrix3 memory_handling::matrix_3d(int first_row, int last_row, int /*first_col*/, int last_col,
                                   int levels, int capacity) {
  try {
    return Matrix3(first_row, last_row, last_col, levels, capacity);
  } catch (const MatrixAllocFailure& failure) {
    const char* text = "memory allocation error (3) in 3_d_matrix()";
    if (failure.stage == MatrixAllocFailure::kRowArray)
      text = "memory allocation error (1) in 3_d_matrix()";
    // Fatal does not return, so the function needs no matrix to give back on this path.
    Fatal(*diag_, kCodeAllocOrInterrupt, text);
  }
}

void memory_handling::free_matrix_3d(Matrix3& m) { m = Matrix3(); }

Matrix2 memory_handling::matrix(int first_row, int last_row, int /*first_col*/, int last_col,
                                int capacity) {
  // Tested before anything is allocated; the constructor applies the same rule and reports it as
  // kRowTooLong.
  if (!MatrixRowFits(last_col)) Fatal(*diag_, kCodeAllocOrInterrupt, kTooLongRows);
  try {
    return Matrix2(first_row, last_row, last_col, capacity);
  } catch (const MatrixAllocFailure& failure) {
    if (failure.stage == MatrixAllocFailure::kRowTooLong)
      Fatal(*diag_, kCodeAllocOrInterrupt, kTooLongRows);
    if (failure.stage == MatrixAllocFailure::kRowArray)
      Fatal(*diag_, kCodeAllocOrInterrupt, "memory allocation error 1 in matrix()");
    Fatal(*diag_, kCodeAllocOrInterrupt, "memory allocation error 2 in matrix()");
  }
}

void memory_handling::free_matrix(Matrix2& m) {
  if (m.empty()) return;
  // Stands before the release, so if it throws the matrix still holds its rows.
  if (!MatrixRowFits(m.last_col())) Fatal(*diag_, kCodeAllocOrInterrupt, kTooLongRows);
  m = Matrix2();
}

void memory_handling::memory_error(int code) {
  Fatal(*diag_, kCodeAlloc, "memory allocation error in " + name_ + " (" + std::to_string(code));
}

}  // namespace torva

// Root base of every model object, of the application and of the spline
// interpolator: allocates the 1-based matrices that hold grids and stacks and
// zeroed buffers, and turns an allocation failure into a FATAL entry and code.
#pragma once

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/matrix.h"

namespace torva {

class DiagStream;

class memory_handling {
 public:
  explicit memory_handling(DiagStream& diag) : diag_(&diag) {}
  virtual ~memory_handling() = default;
  memory_handling(const memory_handling&) = delete;
  memory_handling& operator=(const memory_handling&) = delete;

  // Rows first_row..last_row of columns 0..last_col, each cell holding the
  // levels 0..levels next to each other. The row array has capacity + 1
  // entries (last_row + 1 when capacity <= 0). Failure: FATAL, code 1.
  Matrix3 matrix_3d(int first_row, int last_row, int first_col, int last_col, int levels,
                    int capacity);
  // Releases the matrix; an empty one is ignored.
  void free_matrix_3d(Matrix3& m);
  // Rows first_row..last_row of columns 0..last_col (first_col is not used:
  // every row starts at column 0), carved from a few blocks. Failure: FATAL,
  // code 1.
  Matrix2 matrix(int first_row, int last_row, int first_col, int last_col, int capacity);
  // Releases the matrix; an empty one is ignored. The matrix knows its own
  // shape, so nothing has to be repeated; its rows passed the row-length rule
  // when they were allocated, and the rule is checked again here.
  void free_matrix(Matrix2& m);

  // A zero-filled buffer of `count` elements; failure ends in memory_error(code).
  template <typename T>
  std::vector<T> alloc_buffer(std::size_t count, int code) {
    try {
      return std::vector<T>(count);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    memory_error(code);
  }

  // "FATAL: memory allocation error in <name> (<code>" (no closing
  // parenthesis), then code 81.
  [[noreturn]] void memory_error(int code);

  // Number of halvings of x down to at most 1.
  static double halvings(double x) { return Halvings(x); }

  DiagStream& diag() const { return *diag_; }
  const std::string& name() const { return name_; }
  int state() const { return state_; }

 protected:
  // Model objects use it as their initialised flag.
  int state_ = 0;
  DiagStream* diag_;
  std::string name_;
};

}  // namespace torva

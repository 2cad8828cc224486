// Copies of matrices, for the few places that keep a grid as it was.
#pragma once

#include "core/matrix.h"

namespace torva {

// A matrix of the same rows and columns as `m`, holding its values.
Matrix2 CopyOf(const Matrix2& m);

}  // namespace torva

// Reading of a tracer concentration grid that a sub-model stored in an
// earlier run. Kept apart from teilmodell.h so that the grid reader's
// declarations do not meet those of the model-object base in one unit.
#pragma once

#include <string>

#include "core/matrix.h"
#include "grids/grid_geometry.h"

namespace torva {

class DiagStream;

// The whole grid (rows 1..nrows) read from `file` by this process; a file of
// another geometry is resampled onto the model grid. Failures are those of
// the grid reader.
Matrix2 ReadTracerConcentration(DiagStream& diag, const GridGeometry& model,
                                const std::string& file, const std::string& module);

}  // namespace torva

// Closing no-data holes inside the model domain of a grid just read.
#pragma once

#include <string>

#include "grids/grid_geometry.h"

namespace torva {

class DiagStream;
class Matrix2;

// Fill code of a grid read.
enum class HoleFill { kNone, kNeighbour, kDefault };

// The read call's fill code: 1 neighbour search, 2 default value, else none.
HoleFill HoleFillFromCode(int code);

struct HoleFillOptions {
  HoleFill fill = HoleFill::kNone;
  double default_value = 0.0;
  // Report every replaced value and stop on a hole without data nearby.
  bool report = false;
  bool verbose = false;
  // The model log file lines are appended to.
  std::string log_file = "modell_0.log";
};

// Maximum distance of the neighbour search.
inline constexpr int kHoleSearchDistance = 10;

// First valid value in the search window around (row, col), distances 1..10:
// rows row-k..row+k from the top, the t-th of them over columns col-t..col+t.
// Returns false when no cell within distance 10 holds data.
bool FindNeighbourValue(const GridGeometry& model, const Matrix2& grid, int row, int col,
                        double& value);

// Fills the holes of the whole grid (rows 1..nrows): cells equal to
// `file_nodata` first become the model's no-data value; a cell inside the
// domain (zone grid not no-data) holding no-data is a hole. When at least one
// hole was found, cells outside the domain become no-data as well.
void FillNoDataHoles(DiagStream& diag, const GridGeometry& model, const std::string& path,
                     Matrix2& grid, double file_nodata, const Matrix2& zone_grid,
                     const HoleFillOptions& options);

}  // namespace torva

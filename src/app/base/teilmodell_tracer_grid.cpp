/*
 * Reads a stored tracer concentration grid through the general grid reader, with default options
 * except for the module name used.
 */
#include "app/base/teilmodell_tracer_grid.h"

#include "grids/grid_reader.h"

namespace torva {

Matrix2 ReadTracerConcentration(DiagStream& diag, const GridGeometry& model,
                                const std::string& file, const std::string& module) {
  GridReadOptions options;
  options.module_name = module;
  GridReadState state;
  Matrix2 grid;
  ReadGrid(diag, model, file, grid, options, state);
  return grid;
}

}  // namespace torva

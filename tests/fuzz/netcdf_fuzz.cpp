// The netCDF grid reader on any file: the library parses the file, the
// reader takes the field's dimensions, scaling and orientation from it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/matrix.h"
#include "fuzz_support.h"
#include "grids/grid_geometry.h"
#include "grids/grid_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  torva::fuzz::QuietDiag q;
  const std::string path = torva::fuzz::WriteScratch(data, size, ".nc");
  const torva::GridGeometry model = torva::fuzz::SmallModel();
  torva::GridReadOptions options;
  options.retry_wait_ms = 0;
  torva::GridReadState state;
  state.image.x = torva::kNoNetcdfGeoreference;
  state.image.y = torva::kNoNetcdfGeoreference;
  state.image.cellsize = torva::kNoNetcdfGeoreference;
  torva::Matrix2 grid;
  torva::fuzz::Refusable(
      [&] { torva::ReadGrid(q.diag, model, path + "<v>", grid, options, state); });
  return 0;
}

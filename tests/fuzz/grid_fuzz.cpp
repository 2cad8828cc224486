// The grid reader on any file: the format is recognised from its first
// bytes (ASCII, binary single or double, GIF), its header is checked against
// a small model grid and its data are read, resampled and holes filled.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/matrix.h"
#include "fuzz_support.h"
#include "grids/grid_geometry.h"
#include "grids/grid_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // netCDF files have their own target.
  if (size >= 3 && (data[0] == 'C' || data[1] == 'H')) return 0;
  torva::fuzz::QuietDiag q;
  const std::string path = torva::fuzz::WriteScratch(data, size, ".grid");
  const torva::GridGeometry model = torva::fuzz::SmallModel();
  torva::GridReadOptions options;
  options.retry_wait_ms = 0;
  options.fill_code = size > 0 ? data[size - 1] % 3 : 0;
  options.default_value = 1.0;
  torva::GridReadState state;
  torva::Matrix2 grid;
  torva::fuzz::Refusable([&] { torva::ReadGrid(q.diag, model, path, grid, options, state); });
  return 0;
}

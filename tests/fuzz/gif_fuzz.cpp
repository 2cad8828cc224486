// The GIF decoder on any file: a damaged image is a GifError, never a read
// outside the image or its code table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/matrix.h"
#include "fuzz_support.h"
#include "grids/gif_grid_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = torva::fuzz::WriteScratch(data, size, ".gif");
  try {
    torva::GifGridReader reader(path);
    int width = 0, height = 0;
    reader.GetSize(width, height);
    // The program allocates what the screen descriptor asks; keep the
    // fuzzer within its memory limit.
    if (width <= 0 || height <= 0 || long(width) * height > 1 << 16) return 0;
    torva::Matrix2 pixels(1, height, width, 0);
    reader.Decode(pixels);
  } catch (const torva::GifError&) {
  }
  return 0;
}

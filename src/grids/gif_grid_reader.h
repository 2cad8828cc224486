// Decoding GIF images into matrices of colour indices, bilinear resampling of
// a raster onto the model grid, and the mapping of pixel values to physical
// values.
#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace torva {

class Matrix2;

// A decoding failure; what() is the text reported after the file name.
class GifError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Placement of a raster: its size and lower-left corner with its cell size.
struct RasterPlacement {
  int nrows = 0;
  int ncols = 0;
  double xll = 0.0;
  double yll = 0.0;
  double cellsize = 0.0;
};

// Parameters of the two-branch exponential mapping of pixel values.
struct PixelMapping {
  double f1 = 8.916787e-5;
  double x1 = 0.0767528404;
  int threshold = 127;
  double f2 = 8.916787e-5;
  double x2 = 0.0767528404;
};

class GifGridReader {
 public:
  explicit GifGridReader(std::string file_name);

  // Logical screen width and height.
  void GetSize(int& width, int& height);
  // Decodes every image of the file into `pixels` (rows 1..height, columns
  // 1..width), colour index 255 as -9999, pixels in stream order.
  void Decode(Matrix2& pixels);

  // Bilinear resampling of `source` (placed by `from`) onto the lower-left
  // corners of the cells of `target` (placed by `to`). A target cell whose
  // mask value is -9999 or less takes the mask value; one next to a missing
  // source value (-9999 or less, or equal to `source_nodata`) becomes -9999.
  static void ResampleToModelGrid(const Matrix2& source, const RasterPlacement& from,
                                  Matrix2& target, const RasterPlacement& to, const Matrix2* mask,
                                  double source_nodata);

  // Maps the values of rows 1..nrows, columns 1..ncols in place.
  static void MapPixelValues(Matrix2& grid, int nrows, int ncols, const PixelMapping& mapping);

 private:
  std::uint8_t Byte();
  std::uint16_t Word();
  void Skip(std::size_t count);
  void SkipSubBlocks();
  void ReadImage(Matrix2& pixels);
  void DecodeLzw(int min_code_size, Matrix2& pixels);
  void Put(std::uint8_t index, Matrix2& pixels);

  std::string file_name_;
  std::ifstream in_;
  int width_ = 0;
  int height_ = 0;
  int row_ = 1;
  int col_ = 1;
};

}  // namespace torva

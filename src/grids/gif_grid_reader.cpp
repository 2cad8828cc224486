/*
 * Decodes the images of a GIF file into a matrix of colour indices, and holds two static steps
 * that need no file: bilinear resampling and the mapping of pixel values. Decode walks the blocks,
 * ReadImage resets the cursor row_/col_, DecodeLzw expands the codes and Put stores each index at
 * the cursor. Every read goes through Byte, which throws at the end of the file, so the parsing
 * loops carry no end test of their own.
 */
#include "grids/gif_grid_reader.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/matrix.h"
#include "grids/grid_geometry.h"

namespace torva {

namespace {

constexpr int kMaxCodes = 4096;  // 12-bit codes
constexpr int kMaxCodeWidth = 12;
constexpr double kMissing = -9999.0;

std::string HexByte(unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%X", value);
  return buf;
}

[[noreturn]] void InvalidBlock(unsigned id) {
  throw GifError("invalid extension type ID \"0x" + HexByte(id) + "\" found");
}

// Clamps a source index computed in double into 1..n before the int cast.
int ClampIndex(double k, int n) {
  if (!(k >= 1.0)) return 1;  // also NaN
  if (k > n) return n;
  return static_cast<int>(k);
}

}  // namespace

GifGridReader::GifGridReader(std::string file_name) : file_name_(std::move(file_name)) {}

std::uint8_t GifGridReader::Byte() {
  const int ch = in_.get();
  if (ch == std::char_traits<char>::eof()) throw GifError("unexpected end of file");
  return static_cast<std::uint8_t>(ch);
}

std::uint16_t GifGridReader::Word() {
  // The low byte is read in its own statement because the two calls of Byte must run in file
  // order; bytes 0x40 0x01 give 0x0140 = 320.
  const std::uint16_t low = Byte();
  return static_cast<std::uint16_t>(low | (Byte() << 8));
}

// Reads instead of seeking, so that a truncated file throws here.
void GifGridReader::Skip(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) Byte();
}

void GifGridReader::SkipSubBlocks() {
  for (std::uint8_t n = Byte(); n != 0; n = Byte()) Skip(n);
}

void GifGridReader::GetSize(int& width, int& height) {
  in_.close();
  in_.clear();
  in_.open(file_name_, std::ios::binary);
  if (!in_.is_open()) throw GifError("cannot open the file");
  Skip(6);
  width_ = Word();
  height_ = Word();
  width = width_;
  height = height_;
  in_.close();
}

void GifGridReader::Decode(Matrix2& pixels) {
  in_.close();
  in_.clear();
  in_.open(file_name_, std::ios::binary);
  if (!in_.is_open()) throw GifError("cannot open the file");
  Skip(6);  // signature, not tested
  width_ = Word();
  height_ = Word();
  const std::uint8_t packed = Byte();
  Skip(2);  // background colour, aspect ratio
  // Put checks only against width_ and height_, so the whole screen has to fit the matrix before
  // the first pixel is written.
  if (pixels.last_col() < width_ || pixels.first_row() > 1 || pixels.last_row() < height_)
    throw GifError("pixel matrix smaller than the image");
  // The top bit announces a colour table, the low three bits n its 2 << n entries of three bytes:
  // 0xF7 gives n = 7, 256 entries and 768 bytes to skip.
  if ((packed & 0x80) != 0) Skip(3u * (2u << (packed & 0x07)));

  // Only the trailer 0x3B ends the loop normally. Each image starts again at row 1, so a later one
  // overwrites an earlier one.
  for (;;) {
    const std::uint8_t id = Byte();
    if (id == 0x3B) break;
    if (id == 0x2C) {
      ReadImage(pixels);
    } else if (id == 0x21) {
      const std::uint8_t label = Byte();
      if (label == 0x01 || label == 0xFE || label == 0xFF) {
        SkipSubBlocks();
      } else if (label == 0xF9) {
        const std::uint8_t size = Byte();
        Skip(size);
        if (Byte() != 0)
          throw GifError(
              "Graphics COntrol extension found, but block end not found as 0x00 after " +
              std::to_string(size) + " bytes\n");
      } else {
        InvalidBlock(label);
      }
    } else {
      InvalidBlock(id);
    }
  }
  in_.close();
}

void GifGridReader::ReadImage(Matrix2& pixels) {
  Skip(8);  // left, top, width, height: pixels fill the screen in stream order
  const std::uint8_t packed = Byte();
  row_ = 1;
  col_ = 1;
  if ((packed & 0x80) != 0) Skip(3u * (2u << (packed & 0x07)));
  const int min_code_size = Byte();
  if (min_code_size < 2 || min_code_size > 8)
    throw GifError("invalid LZW minimum code size " + std::to_string(min_code_size));
  DecodeLzw(min_code_size, pixels);
}

void GifGridReader::Put(std::uint8_t index, Matrix2& pixels) {
  // Tested before the write: the cursor passes height_ after the last pixel, and only a further
  // pixel is an error. Too few pixels leave the remaining cells as they were.
  if (row_ > height_ || width_ < 1) throw GifError("more pixel data than width x height");
  pixels[row_][col_] = index == 255 ? kMissing : static_cast<double>(index);
  if (++col_ > width_) {
    col_ = 1;
    ++row_;
  }
}

void GifGridReader::DecodeLzw(int min_code_size, Matrix2& pixels) {
  // The dictionary: prefix code (-1 for a root), suffix byte and the first
  // byte of the string, for codes 0..4095.
  std::array<int, kMaxCodes> prefix{};
  std::array<std::uint8_t, kMaxCodes> suffix{};
  std::array<std::uint8_t, kMaxCodes> first{};
  std::array<std::uint8_t, kMaxCodes> out{};  // one string, written backwards
  const int clear = 1 << min_code_size;
  const int end = clear + 1;
  for (int i = 0; i < clear; ++i) {
    prefix[static_cast<std::size_t>(i)] = -1;
    suffix[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    first[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  }
  int next = clear + 2;
  int width = min_code_size + 1;
  int previous = -1;
  bool ended = false;
  std::uint32_t bits = 0;
  int bit_count = 0;

  // The prefixes lead from the last byte of a string back to its root, so the bytes are collected
  // in out and put out in reverse.
  auto emit = [&](int code) {
    std::size_t n = 0;
    for (int c = code; c >= 0; c = prefix[static_cast<std::size_t>(c)]) {
      if (n >= out.size()) throw GifError("invalid LZW string");
      out[n++] = suffix[static_cast<std::size_t>(c)];
    }
    while (n > 0) Put(out[--n], pixels);
  };

  // Sub-blocks are read up to the zero length even after the end code, which leaves the stream at
  // the next block for Decode. Codes may straddle bytes and sub-blocks; fewer than 12 bits are
  // left over, so bits holds at most 19.
  for (std::uint8_t block = Byte(); block != 0; block = Byte()) {
    for (int i = 0; i < block; ++i) {
      const std::uint8_t byte = Byte();
      if (ended) continue;  // data after the end code is skipped
      bits |= static_cast<std::uint32_t>(byte) << bit_count;
      bit_count += 8;
      while (!ended && bit_count >= width) {
        const int code = static_cast<int>(bits & ((1u << width) - 1u));
        bits >>= width;
        bit_count -= width;
        if (code == clear) {
          // Old entries need no erasing: a code above next is refused, and one equal to next is
          // defined anew before use.
          next = clear + 2;
          width = min_code_size + 1;
          previous = -1;
          continue;
        }
        if (code == end) {
          ended = true;
          break;
        }
        if (previous < 0) {
          if (code >= clear) throw GifError("invalid LZW code " + std::to_string(code));
          emit(code);
          previous = code;
          continue;
        }
        std::uint8_t head;
        if (code < next) {
          head = first[static_cast<std::size_t>(code)];
        } else if (code == next && next < kMaxCodes) {
          // The code about to be defined stands for the previous string plus that string's own
          // first byte: with minimum size 2, codes 4, 1, 6 put out 1, then 1 1.
          head = first[static_cast<std::size_t>(previous)];
        } else {
          throw GifError("invalid LZW code " + std::to_string(code));
        }
        if (next < kMaxCodes) {  // a full dictionary takes no more entries
          const auto at = static_cast<std::size_t>(next);
          // The entry is stored before emit runs, because code may be this very entry.
          prefix[at] = previous;
          suffix[at] = head;
          first[at] = first[static_cast<std::size_t>(previous)];
          ++next;
          // Codes widen once next no longer fits: at width 3, storing entry 7 makes next 8, and
          // the following code has 4 bits.
          if (next == (1 << width) && width < kMaxCodeWidth) ++width;
        }
        emit(code);
        previous = code;
      }
    }
  }
}

void GifGridReader::ResampleToModelGrid(const Matrix2& source, const RasterPlacement& from,
                                        Matrix2& target, const RasterPlacement& to,
                                        const Matrix2* mask, double source_nodata) {
  const int R = from.nrows;
  const int C = from.ncols;
  const double g = from.cellsize;
  if (R < 1 || C < 1 || !(g > 0.0)) return;
  // A mask that does not cover the target is not used.
  if (mask != nullptr && mask->last_col() < to.ncols) mask = nullptr;
  auto missing = [source_nodata](double v) { return v <= kMissing || v == source_nodata; };
  for (int r = to.nrows; r >= 1; --r) {
    if (!target.HasRow(r)) continue;
    const double y = to.yll + (to.nrows - r) * to.cellsize;
    // Source values sit at cell centres. With 3 rows, yll 0 and g 10 the centres lie at 25, 15 and
    // 5; y = 20 gives kr = 2, so lower is row 2, upper row 1 and fy 0.5. Beyond the outer centres
    // both indices clamp to one row, whose weights still add up to 1, so the edge value carries on
    // unchanged.
    const double kr = R - std::floor((y - (from.yll + g / 2)) / g);
    const int lower = ClampIndex(kr, R);
    const int upper = ClampIndex(kr - 1, R);
    const double fy = (y - (from.yll + (R - lower + 0.5) * g)) / g;
    for (int c = 1; c <= to.ncols; ++c) {
      if (mask != nullptr && mask->HasRow(r) && (*mask)[r][c] <= kMissing) {
        target[r][c] = (*mask)[r][c];
        continue;
      }
      const double x = to.xll + (c - 1) * to.cellsize;
      const double kc = std::floor((x - (from.xll + g / 2)) / g) + 1;
      const int left = ClampIndex(kc, C);
      const int right = ClampIndex(kc + 1, C);
      const double ll = source[lower][left];
      const double lr = source[lower][right];
      const double ul = source[upper][left];
      const double ur = source[upper][right];
      // One missing neighbour voids the cell even when its weight is zero, which keeps such values
      // out of the sum.
      if (missing(ll) || missing(lr) || missing(ul) || missing(ur)) {
        target[r][c] = kMissing;
        continue;
      }
      const double fx = (x - (from.xll + (left - 0.5) * g)) / g;
      target[r][c] =
          (1 - fx) * (1 - fy) * ll + fx * (1 - fy) * lr + (1 - fx) * fy * ul + fx * fy * ur;
    }
  }
}

void GifGridReader::MapPixelValues(Matrix2& grid, int nrows, int ncols, const PixelMapping& p) {
  for (int r = 1; r <= nrows; ++r) {
    if (!grid.HasRow(r)) continue;
    for (int c = 1; c <= ncols; ++c) {
      double& v = grid[r][c];
      if (v <= kMissing || std::isnan(v)) continue;
      // Zero has its own branch because the exponential would turn it into f1. The mapping works
      // in place, so a second call would map the results again.
      if (v == 0.0)
        v = 0.0;
      else if (v <= p.threshold)
        v = p.f1 * std::exp(p.x1 * v);
      else if (v <= 250.0)
        v = p.f2 * std::exp(p.x2 * v);
      else
        v = kMissing;
    }
  }
}

}  // namespace torva

// Pieces shared by the grid and stack readers and writers: the format codes,
// the twelve-value header, format recognition from the first bytes and a
// checked C file handle.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "grids/grid_geometry.h"

namespace torva {

class DiagStream;

// Format codes as exchanged between processes.
enum class GridFormat { kBinarySingle = 0, kAscii = 1, kBinaryDouble = 2, kGif = 3, kNetcdf = 10 };

// The output-format flags of a model object: netCDF wins over ASCII, ASCII
// over binary; binary is double precision with `dbl`, single otherwise.
struct OutputFormat {
  bool ascii = false;
  bool dbl = false;
  bool netcdf = false;
};

// Header values 1..12 of a grid or stack file (index 0 unused): ncols, nrows,
// xllcorner, yllcorner, cellsize, nodata, then statistics or the level count.
struct GridHeader {
  std::array<double, 13> value{};
  double& operator[](int i) { return value[static_cast<std::size_t>(i)]; }
  double operator[](int i) const { return value[static_cast<std::size_t>(i)]; }
};

// Number of leading bytes IdentifyGridFormat looks at (twelve doubles).
inline constexpr std::size_t kFormatProbeBytes = 96;

// Header values 1..6 from the model geometry, 7..12 zero.
GridHeader GeometryHeader(const GridGeometry& model);

// Recognises a grid file by its first bytes (fewer than kFormatProbeBytes
// when the file is shorter): netCDF, ASCII ("ncol"/"NCOL"), binary double
// and single (value 6 exactly -9999), GIF ("GIF8"), in this order.
std::optional<GridFormat> IdentifyGridFormat(std::span<const unsigned char> head);

// Little-endian IEEE value i (0-based) of a byte block of the given width.
double HeaderValueAt(std::span<const unsigned char> bytes, int i, int width);

// True when the file header describes the model grid: equal sizes, equal
// whole parts of the corners and the same cell size. The no-data value does
// not count: a grid of the model's geometry is read cell for cell, its
// no-data cells mapped to the model's no-data value (MapFileNoData).
bool IsRegularGrid(const GridGeometry& model, const GridHeader& header);

// A whole-number header value as an int when it lies in 1..max, else nothing.
std::optional<int> HeaderCount(double value, long long max);

// Product of positive counts, or nothing when it would exceed `limit`.
std::optional<std::size_t> CheckedProduct(std::initializer_list<long long> factors,
                                          std::size_t limit);

// Size of a file in bytes, or -1 when it cannot be told.
long long FileSize(const std::string& path);

// True when `path` names a directory. fopen opens a directory for reading and
// only its reads fail; the readers refuse one as a file that cannot be opened.
bool IsDirectory(const std::string& path);

// An owned C stdio handle. Close() reports a failed close as a fatal error;
// the destructor closes silently (a fatal error is already on its way).
class CFile {
 public:
  CFile() = default;
  // A directory stays unopened, like a file that is not there.
  CFile(const std::string& path, const char* mode);
  ~CFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  CFile(CFile&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
  CFile& operator=(CFile&& other) noexcept;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  bool is_open() const { return file_ != nullptr; }
  std::FILE* get() { return file_; }
  // Closes the file; on failure writes "FATAL: <text>" and throws `code`.
  void Close(DiagStream& diag, int code, const std::string& text);

 private:
  std::FILE* file_ = nullptr;
};

// Writes `count` values of `width` bytes (4: float, 8: double) converted from
// doubles; throws the write error naming `path` when fewer get out.
void WriteValues(DiagStream& diag, std::FILE* file, const std::string& path, const double* values,
                 std::size_t count, int width);

// "write error <path> ! (18)" and code 18.
[[noreturn]] void WriteErrorFatal(DiagStream& diag, const std::string& path);

// Reads the next white-space separated word (at most 2400 characters) and
// converts it whole to a double; false at end of file or when it is no number.
bool ReadNumberToken(std::FILE* file, double& value);
// Reads the next white-space separated word (at most 2400 characters).
bool ReadWordToken(std::FILE* file, std::string& word);

// Reads white-space separated numbers from the current position of a file
// through a block buffer: the values and failures of ReadNumberToken one
// after the other, without a call per character. The file's position is left
// somewhere after the last number read.
class NumberTokenReader {
 public:
  explicit NumberTokenReader(std::FILE* file);
  // The next number; false at the end of the file, for a word that is not a
  // whole number or one longer than 2400 characters.
  bool Next(double& value);

 private:
  // Moves the unread rest to the front and appends the next block; false
  // when nothing more came.
  bool Refill();

  std::FILE* file_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
};

// The last `n` characters of a text (the whole text when it is shorter).
std::string LastChars(const std::string& text, std::size_t n);

// A double in the diagnostics stream's default form.
std::string StreamForm(double value);

}  // namespace torva

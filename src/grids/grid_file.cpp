/*
 * Supports reading and writing grid files: it recognises a format from the leading bytes, decodes
 * and checks header numbers, owns C file handles, writes values as float or double and reads
 * numbers from text. Reading helpers report trouble through their return value, while failed
 * writes and checked closes end in Fatal. NumberTokenReader reads ahead in blocks, so a header
 * read word by word from the same file has to come before it.
 */
#include "grids/grid_file.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"

namespace torva {

namespace {

constexpr std::size_t kMaxToken = 2400;

bool StartsWith(std::span<const unsigned char> head, const char* text) {
  const std::size_t n = std::strlen(text);
  return head.size() >= n && std::memcmp(head.data(), text, n) == 0;
}

}  // namespace

double HeaderValueAt(std::span<const unsigned char> bytes, int i, int width) {
  // Bytes are joined from the highest address down, so the result does not depend on the byte
  // order of the host. The caller must supply (i + 1) * width bytes; value 5 at width 8 takes
  // bytes 40 to 47. A width other than 8 is read as 4.
  const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(width);
  if (width == 8) {
    std::uint64_t bits = 0;
    for (int b = 7; b >= 0; --b) bits = (bits << 8) | bytes[at + static_cast<std::size_t>(b)];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  std::uint32_t bits = 0;
  for (int b = 3; b >= 0; --b) bits = (bits << 8) | bytes[at + static_cast<std::size_t>(b)];
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

GridHeader GeometryHeader(const GridGeometry& model) {
  GridHeader h;
  h[1] = model.ncols;
  h[2] = model.nrows;
  h[3] = model.xllcorner;
  h[4] = model.yllcorner;
  h[5] = model.cellsize;
  h[6] = model.nodata;
  return h;
}

std::optional<GridFormat> IdentifyGridFormat(std::span<const unsigned char> head) {
  // The first four bytes as a text that a zero byte ends.
  std::size_t text_length = 0;
  while (text_length < 4 && text_length < head.size() && head[text_length] != 0) ++text_length;
  const std::span<const unsigned char> text = head.first(text_length);
  // An HDF5 signature has a non-text byte before "HDF", so the comparison starts at the second
  // byte.
  if (text_length > 2 && ((text_length == 4 && std::memcmp(text.data() + 1, "HDF", 3) == 0) ||
                          StartsWith(text, "CDF")))
    return GridFormat::kNetcdf;
  if (StartsWith(head, "ncol") || StartsWith(head, "NCOL")) return GridFormat::kAscii;
  if (head.size() >= 6 * 8 && HeaderValueAt(head, 5, 8) == kNoData)
    return GridFormat::kBinaryDouble;
  // -9999 is exact in single precision too, so equality is a sound test.
  if (head.size() >= 6 * 4 && HeaderValueAt(head, 5, 4) == kNoData)
    return GridFormat::kBinarySingle;
  if (StartsWith(head, "GIF8")) return GridFormat::kGif;
  return std::nullopt;
}

// Corners of 100.2 and 100.9 count as equal, 99.9 and 100.1 do not; a NaN in any compared value
// gives false.
bool IsRegularGrid(const GridGeometry& model, const GridHeader& h) {
  // Comparisons in double avoid undefined int conversions of hostile values.
  return std::floor(h[1]) == model.ncols && std::floor(h[2]) == model.nrows &&
         std::floor(model.xllcorner) == std::floor(h[3]) &&
         std::floor(model.yllcorner) == std::floor(h[4]) && h[5] == model.cellsize;
}

std::optional<int> HeaderCount(double value, long long max) {
  // The negated comparisons also refuse NaN. With max 10, a value of 10.7 passes and becomes 10;
  // max itself must fit an int.
  if (!(value >= 1.0) || !(value < static_cast<double>(max) + 1.0)) return std::nullopt;
  return static_cast<int>(std::floor(value));
}

std::optional<std::size_t> CheckedProduct(std::initializer_list<long long> factors,
                                          std::size_t limit) {
  std::size_t product = 1;
  for (long long f : factors) {
    if (f < 0) return std::nullopt;
    const auto u = static_cast<std::size_t>(f);
    // Dividing the limit avoids an overflowing product: with limit 100 and factors 20 and 6, 20
    // exceeds 100 / 6 = 16 and nothing is returned.
    if (u != 0 && product > limit / u) return std::nullopt;
    product *= u;
  }
  return product;
}

long long FileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<long long>(info.st_size);
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

CFile::CFile(const std::string& path, const char* mode) : file_(std::fopen(path.c_str(), mode)) {
  struct stat info {};
  // The opened handle is examined, not the path a second time, so the answer concerns the very
  // file that was opened.
  if (file_ != nullptr && ::fstat(::fileno(file_), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

CFile& CFile::operator=(CFile&& other) noexcept {
  if (this != &other) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}

void CFile::Close(DiagStream& diag, int code, const std::string& text) {
  std::FILE* f = file_;
  // The handle is given up before fclose, which releases it even on failure; otherwise the
  // destructor would close it again when Fatal throws. A second Close does nothing.
  file_ = nullptr;
  if (f != nullptr && std::fclose(f) != 0) Fatal(diag, code, text);
}

void WriteErrorFatal(DiagStream& diag, const std::string& path) {
  Fatal(diag, kCodeWriteError,
        "write error " + path + " ! (" + std::to_string(kCodeWriteError) + ")");
}

void WriteValues(DiagStream& diag, std::FILE* file, const std::string& path, const double* values,
                 std::size_t count, int width) {
  std::size_t written;
  if (width == 8) {
    written = std::fwrite(values, sizeof(double), count, file);
  } else {
    // Converted in chunks so that a long row needs no large buffer.
    constexpr std::size_t kChunk = 1024;
    float buffer[kChunk];
    written = 0;
    // 2500 values go out as 1024, 1024 and 452. A short write ends the loop, so written stays
    // below count and the error is raised after it.
    for (std::size_t at = 0; at < count; at += kChunk) {
      const std::size_t n = std::min(kChunk, count - at);
      for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<float>(values[at + i]);
      const std::size_t out = std::fwrite(buffer, sizeof(float), n, file);
      written += out;
      if (out != n) break;
    }
  }
  if (written != count) WriteErrorFatal(diag, path);
}

// The reading process is the only user of the file: no stdio locking.
bool ReadWordToken(std::FILE* file, std::string& word) {
  word.clear();
  int ch;
  do {
    ch = getc_unlocked(file);
  } while (ch != EOF && std::isspace(ch));
  while (ch != EOF && !std::isspace(ch)) {
    // A word that is too long leaves the file in its middle, with one character already lost, so
    // reading cannot resume cleanly.
    if (word.size() >= kMaxToken) return false;
    word.push_back(static_cast<char>(ch));
    ch = getc_unlocked(file);
  }
  return !word.empty();
}

bool ReadNumberToken(std::FILE* file, double& value) {
  std::string word;
  if (!ReadWordToken(file, word)) return false;
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  // The whole word must be consumed: "12abc" fails, although value has been set to 12 by then.
  return end != word.c_str() && *end == '\0';
}

namespace {

// The white space of isspace in the "C" locale.
inline bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Plain decimal numbers (digits, sign, point, exponent) are converted by
// from_chars, which rounds exactly as strtod does; everything else (a '+',
// hexadecimal, inf, nan, out of range) goes to strtod itself.
bool ParseNumber(const char* first, const char* last, double& value) {
  bool plain = true;
  for (const char* p = first; p != last; ++p) {
    const char c = *p;
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E')) {
      plain = false;
      break;
    }
  }
  if (plain) {
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(first, last, v);
    // An out-of-range word such as 1e999 falls through to strtod, which yields infinity and still
    // counts as a number.
    if (r.ec == std::errc() && r.ptr == last) {
      value = v;
      return true;
    }
  }
  const std::string word(first, last);
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  return end != word.c_str() && *end == '\0';
}

constexpr std::size_t kTokenBlock = std::size_t{1} << 18;

}  // namespace

// Refill keeps at most kMaxToken unread characters, so this size leaves room for more than a full
// block and fread is not asked for zero bytes, which would look like the end of the file.
NumberTokenReader::NumberTokenReader(std::FILE* file)
    : file_(file), buffer_(kTokenBlock + kMaxToken + 1) {}

bool NumberTokenReader::Refill() {
  if (eof_) return false;
  const std::size_t rest = end_ - pos_;
  // The two ranges may overlap, hence memmove. Offsets a caller holds are invalid afterwards,
  // since the unread part now starts at 0.
  std::memmove(buffer_.data(), buffer_.data() + pos_, rest);
  pos_ = 0;
  end_ = rest;
  const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
  if (got == 0) eof_ = true;
  end_ += got;
  return got > 0;
}

bool NumberTokenReader::Next(double& value) {
  for (;;) {
    while (pos_ < end_ && IsSpace(buffer_[pos_])) ++pos_;
    if (pos_ < end_) break;
    if (!Refill()) return false;
  }
  std::size_t stop = pos_;
  for (;;) {
    while (stop < end_ && !IsSpace(buffer_[stop])) ++stop;
    if (stop - pos_ > kMaxToken) return false;
    // A word is complete only at a separator or the end of the file; reaching end_ alone may mean
    // that it was cut by the block border.
    if (stop < end_ || eof_) break;
    // The word runs on into the next block.
    const std::size_t length = stop - pos_;
    Refill();
    // The word now starts at 0: one of 5 characters cut at the buffer's end resumes at stop = 5.
    // If nothing more came, eof_ is set and the next round accepts the word as it is.
    stop = pos_ + length;
  }
  const char* first = buffer_.data() + pos_;
  const char* last = buffer_.data() + stop;
  // Moved on before parsing, so a word that is no number is still consumed; one that is too long
  // is not, and the next call fails on it again.
  pos_ = stop;
  return ParseNumber(first, last, value);
}

std::string LastChars(const std::string& text, std::size_t n) {
  // The size test keeps the unsigned subtraction from wrapping.
  return text.size() > n ? text.substr(text.size() - n) : text;
}

std::string StreamForm(double value) {
  std::ostringstream out;
  // The default form has six significant digits, so 1234567 becomes 1.23457e+06; it suits
  // messages, not values to be read back exactly.
  out << value;
  return out.str();
}

}  // namespace torva

/*
 * Reads the size, position, cell size and no-data value of a grid from its file header, and
 * derives from such a geometry the rows that a process holds. The header reader recognises text,
 * double or float files by their content, checks the values and only then converts them. It leaves
 * the own rows unset, so first_row and last_row must be filled in before the row ranges that use
 * them are asked for. Smaller helpers form grid names, look up the ice grid and read one
 * control-file setting.
 */
#include "control/domain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>

#include "app/base/model_object.h"
#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/signals.h"
#include "grids/grid_file.h"
#include "grids/grid_names.h"
#include "grids/grid_table.h"
#include "grids/input_files.h"

namespace torva {

// A dot counts only after the last slash: with suffix "slp", "in/dem.grd" gives "in/dem.slp", but
// "v1.2/dem" gives "v1.2/dem.slp".
std::string DerivedGridFileName(std::string_view base_file, std::string_view suffix) {
  const std::size_t slash = base_file.find_last_of('/');
  const std::size_t dot = base_file.find_last_of('.');
  const bool has_extension =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  std::string name(has_extension ? base_file.substr(0, dot) : base_file);
  name += '.';
  name += suffix;
  return name;
}

std::string LanduseLayerId(int layer) { return std::string(kLanduseId) + std::to_string(layer); }

// Process 0 spans the whole grid; the others add one neighbour row on each side, clipped to the
// grid. Of 100 rows, own rows 26 to 50 give 25 to 51, and 76 to 100 give 75 to 100.
RowRange FullRowRange(const GridGeometry& geometry, int rank) {
  if (rank == 0) return {1, geometry.nrows};
  return {std::max(geometry.first_row - 1, 1), std::min(geometry.last_row + 1, geometry.nrows)};
}

RowRange OwnRowRange(const GridGeometry& geometry) {
  return {geometry.first_row, geometry.last_row};
}

// Here process 0 stops one row after its own last: with own rows 1 to 25 of 100 it gets 1 to 26,
// not 1 to 100.
RowRange LanduseLayerRowRange(const GridGeometry& geometry, int rank) {
  if (rank == 0) return {1, std::min(geometry.last_row + 1, geometry.nrows)};
  return FullRowRange(geometry, rank);
}

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

constexpr double kBinaryHeaderMark = -9999.0;

// The six leading values of the header; false at the first failing read.
bool ReadAsciiHeader(std::FILE* f, double (&values)[12]) {
  // The skipped key word does not count as a conversion, so 1 means that the number was read. Key
  // words are not compared; the order alone decides.
  for (int i = 0; i < 6; ++i)
    if (std::fscanf(f, "%*s%lf", &values[i]) != 1) return false;
  return true;
}

std::string Text(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Size and cell size must make a grid; anything else would break every
// computation that follows.
void CheckHeaderValues(const double (&v)[12], const std::string& file_name, DiagStream& diag) {
  const double kMaxCount = static_cast<double>(std::numeric_limits<int>::max());
  const char* names[2] = {"ncols", "nrows"};
  for (int i = 0; i < 2; ++i) {
    // The negated test also catches NaN. The upper bound is exclusive, so 2147483647.5 passes and
    // still floors to the largest int.
    if (!(v[i] >= 1.0 && v[i] < kMaxCount + 1.0))
      Fatal(diag, kCodeGridRead,
            std::string("invalid ") + names[i] + " " + Text(v[i]) + " in the header of " +
                file_name + " (expected a whole number of at least 1)");
  }
  for (int i = 2; i < 6; ++i) {
    if (!std::isfinite(v[i]))
      Fatal(diag, kCodeGridRead,
            "invalid value #" + std::to_string(i + 1) + " " + Text(v[i]) + " in the header of " +
                file_name + " (expected a finite number)");
  }
  if (!(v[4] > 0.0))
    Fatal(diag, kCodeGridRead,
          "invalid cellsize " + Text(v[4]) + " in the header of " + file_name +
              " (expected a number greater than 0)");
}

}  // namespace

GridGeometry ReadDomainHeader(const std::string& file_name, DiagStream& diag) {
  CtrlCGuard guard;
  // A directory is ruled out first, since fopen can succeed on one for reading and fail only at
  // the first read.
  FilePtr file(IsDirectory(file_name) ? nullptr : std::fopen(file_name.c_str(), "rb"));
  if (!file) Fatal(diag, kCodeGridOpen, "error opening " + file_name + OpenFailureText(file_name));
  std::FILE* f = file.get();

  double v[12] = {};
  char start[4] = {};
  const bool ascii = std::fread(start, 1, 4, f) == 4 && std::memcmp(start, "ncol", 4) == 0;
  std::rewind(f);
  if (ascii) {
    if (!ReadAsciiHeader(f, v)) Fatal(diag, kCodeGridRead, "error reading " + file_name);
  } else {
    // Doubles are tried before floats, and the sixth value must be the mark. Text headers, in
    // contrast, may carry any finite no-data value.
    const std::size_t doubles = std::fread(v, sizeof(double), 12, f);
    if (doubles >= 6 && v[5] == kBinaryHeaderMark) {
      if (doubles < 12)
        Fatal(diag, kCodeGridRead, "error reading double value from the header of " + file_name);
    } else {
      std::rewind(f);
      float w[6] = {};
      const std::size_t floats = std::fread(w, sizeof(float), 6, f);
      if (floats < 6 || w[5] != static_cast<float>(kBinaryHeaderMark))
        Fatal(diag, kCodeGridRead,
              "could not recognise file format (ascii, float or double) for " + file_name);
      std::rewind(f);
      // All twelve values are overwritten, so nothing of the failed attempt to read doubles
      // remains in v.
      for (int k = 0; k < 12; ++k) {
        float value = 0.0f;
        if (std::fread(&value, sizeof(float), 1, f) != 1)
          Fatal(diag, kCodeGridRead,
                "error reading double value #" + std::to_string(k + 1) + " from the header of " +
                    file_name);
        v[k] = static_cast<double>(value);
      }
    }
  }
  CheckHeaderValues(v, file_name, diag);

  // Releasing the pointer first keeps the deleter from closing the file again, and closing by hand
  // lets a failure be reported.
  if (std::fclose(file.release()) != 0)
    Fatal(diag, kCodeGridClose, "error closing grid " + file_name);

  GridGeometry g;
  g.ncols = static_cast<int>(std::floor(v[0]));
  g.nrows = static_cast<int>(std::floor(v[1]));
  g.xllcorner = v[2];
  g.yllcorner = v[3];
  g.cellsize = v[4];
  g.nodata = v[5];
  return g;
}

// The search ends at the first unused or unnamed entry, so a grid behind such a gap is not found.
// Position 0 is never searched and serves as the "not found" answer.
int CheckIceFirnGrid(const GridTable& grids, DiagStream& diag) {
  int i = 1;
  for (; i <= kLastGridIndex; ++i) {
    const GridTableEntry& e = grids[i];
    if (!e.in_use || e.file_name.empty()) break;
    if (e.identifier == kIceFirnId) return i;
  }
  diag << "INFO: ice-grid not found in memory (at position " << i << ")"
       << "[end-entry]";
  return 0;
}

int ReadRadiationCorrection(SectionReader& file) {
  file.FindSection("[radiation_correction]", true);
  // The zero is returned if Scan stores nothing.
  int value = 0;
  file.Scan(value);
  return value;
}

}  // namespace torva

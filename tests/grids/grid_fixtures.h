// Small helpers shared by the grid file tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "grids/grid_geometry.h"
#include "grids/grid_reader.h"
#include "grids/stack_file.h"
#include "support/fatal_code.h"

namespace torva::test {

inline GridGeometry Geometry(int ncols, int nrows, double xll, double yll, double cellsize) {
  GridGeometry g;
  g.ncols = ncols;
  g.nrows = nrows;
  g.xllcorner = xll;
  g.yllcorner = yll;
  g.cellsize = cellsize;
  g.nodata = -9999.0;
  g.first_row = 1;
  g.last_row = nrows;
  return g;
}

// A whole grid from rows given top row first.
inline Matrix2 MakeGrid(const std::vector<std::vector<double>>& rows) {
  const int nrows = static_cast<int>(rows.size());
  const int ncols = nrows > 0 ? static_cast<int>(rows[0].size()) : 0;
  Matrix2 m(1, nrows, ncols, 0);
  for (int r = 1; r <= nrows; ++r)
    for (int c = 1; c <= ncols; ++c) m[r][c] = rows[r - 1][c - 1];
  return m;
}

inline std::vector<std::vector<double>> Rows(const Matrix2& m, int nrows, int ncols) {
  std::vector<std::vector<double>> out;
  for (int r = 1; r <= nrows; ++r) {
    out.emplace_back();
    for (int c = 1; c <= ncols; ++c) out.back().push_back(m[r][c]);
  }
  return out;
}

// Runs `action`, expects FatalError with `code` and the console to show
// `text` as a whole entry (the console leaves out the "FATAL: " prefix).
inline void ExpectFatal(const std::function<void(DiagStream&)>& action, int code,
                        const std::string& text) {
  ConsoleRun run;
  run.Capture(action);
  EXPECT_EQ(run.code, code) << "expected " << text << "\nconsole: " << run.screen;
  EXPECT_NE(run.screen.find(text + "\n"), std::string::npos)
      << "expected: " << text << "\nconsole: " << run.screen;
}

// Expects ReadGrid of `path` (no retry pause) to end with `code` and `text`.
inline void ExpectReadGridFatal(const GridGeometry& g, const std::string& path, int code,
                                const std::string& text) {
  ExpectFatal(
      [&](DiagStream& d) {
        Matrix2 read;
        GridReadState state;
        GridReadOptions options;
        options.retry_wait_ms = 0;
        ReadGrid(d, g, path, read, options, state);
      },
      code, text);
}

// Expects ReadStack of `path` to end with `code` and `text`.
inline void ExpectReadStackFatal(const GridGeometry& g, const std::string& path,
                                 const StackReadOptions& options, int code,
                                 const std::string& text) {
  ExpectFatal(
      [&](DiagStream& d) {
        Matrix3 read;
        GridHeader header;
        ReadStack(d, g, path, read, options, header);
      },
      code, text);
}

// Little-endian value i (0-based) of width 4 or 8 from a byte string.
inline double ValueAt(const std::string& bytes, std::size_t i, int width) {
  if (width == 8) {
    double v;
    std::memcpy(&v, bytes.data() + i * 8, 8);
    return v;
  }
  float v;
  std::memcpy(&v, bytes.data() + i * 4, 4);
  return v;
}

}  // namespace torva::test

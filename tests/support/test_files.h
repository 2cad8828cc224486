// Readers of the files the programs write, shared by the tests: ASCII and
// double-precision binary grids and statistics tables.
#pragma once

#include <string>
#include <vector>

namespace torva::test {

// An ASCII grid: its header and its values row by row from the north.
struct AsciiGridFile {
  int ncols = 0, nrows = 0;
  double xll = 0.0, yll = 0.0, cellsize = 0.0, nodata = -9999.0;
  std::vector<double> v;
  // The value of row r (1 the north) and column c (1 the west).
  double at(int r, int c) const { return v[static_cast<std::size_t>((r - 1) * ncols + c - 1)]; }
  double& at(int r, int c) { return v[static_cast<std::size_t>((r - 1) * ncols + c - 1)]; }
  // The west edge of column c and the south edge of row r.
  double x(int c) const { return xll + (c - 1) * cellsize; }
  double y(int r) const { return yll + (nrows - r) * cellsize; }
  // The values as rows from the north.
  std::vector<std::vector<double>> Rows() const;
};

// Reads the header lines (a key and a value each, keys in any order and
// case) and the ncols x nrows values; a file that ends early fails the test.
AsciiGridFile LoadAsciiGrid(const std::string& path);
// Writes `grid` to `path`: the six header lines (xllcorner, yllcorner) and
// a line of values per row, every number with `precision` significant
// digits (17: the same doubles read back).
void WriteAsciiGrid(const std::string& path, const AsciiGridFile& grid, int precision = 17);
// The values of the ASCII grid `path`, row by row from the north.
inline std::vector<double> ReadAsciiGrid(const std::string& path) { return LoadAsciiGrid(path).v; }
// The same as rows from the north.
inline std::vector<std::vector<double>> ReadAsciiGridRows(const std::string& path) {
  return LoadAsciiGrid(path).Rows();
}

// The cells of a double-precision binary grid after its twelve header
// values. With `ncols` and `nrows` given, the header must name them and the
// file must hold their cells, which are returned.
std::vector<double> ReadDoubleGrid(const std::string& path, int ncols = 0, int nrows = 0);

// A row of a statistics table: its date and the columns after it.
struct StatRow {
  int year = 0, month = 0, day = 0, hour = 0;
  std::vector<double> v;  // v[j - 1]: the j-th column after the date
};

// The dated rows of a statistics table (lines that begin with a year and a
// tab), in order.
std::vector<StatRow> DatedStatRows(const std::string& path);
// The same without their dates.
std::vector<std::vector<double>> StatRows(const std::string& path);

}  // namespace torva::test

/*
 * Turns grid and statistics files into plain vectors that tests can compare, and writes ASCII
 * grids for them to use as input. Each reader takes the whole file in through ReadFile and parses
 * it in memory; StatRows is DatedStatRows with the dates dropped. The grid readers report bad
 * input through EXPECT, which marks the test failed but lets them go on and return a grid of the
 * expected size.
 */
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

#include "support/test_support.h"

namespace torva::test {

std::vector<std::vector<double>> AsciiGridFile::Rows() const {
  std::vector<std::vector<double>> rows;
  // Row r is the slice from r * ncols up to (r + 1) * ncols, so v must hold nrows * ncols values;
  // with 3 columns, r = 1 takes elements 3 to 5.
  for (int r = 0; r < nrows; ++r)
    rows.emplace_back(v.begin() + static_cast<std::ptrdiff_t>(r) * ncols,
                      v.begin() + static_cast<std::ptrdiff_t>(r + 1) * ncols);
  return rows;
}

AsciiGridFile LoadAsciiGrid(const std::string& path) {
  std::istringstream in(ReadFile(path));
  AsciiGridFile g;
  std::string key;
  double value = 0.0;
  // The header ends at the first token that does not begin with a letter, so keys can be left out
  // and unknown ones are skipped.
  while (in >> std::ws && std::isalpha(in.peek()) != 0 && in >> key >> value) {
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (key == "ncols") g.ncols = static_cast<int>(value);
    if (key == "nrows") g.nrows = static_cast<int>(value);
    if (key == "xllcorner" || key == "xllcenter") g.xll = value;
    if (key == "yllcorner" || key == "yllcenter") g.yll = value;
    if (key == "cellsize") g.cellsize = value;
    if (key == "nodata_value") g.nodata = value;
  }
  EXPECT_GT(g.ncols, 0) << path;
  EXPECT_GT(g.nrows, 0) << path;
  // Cells that a short file does not reach keep nodata. The max calls stop a negative count from
  // becoming a huge size.
  g.v.assign(static_cast<std::size_t>(std::max(g.ncols, 0)) * std::max(g.nrows, 0), g.nodata);
  for (double& x : g.v) in >> x;
  // A failed read sticks to the stream, so one check covers all cells; values after the last cell
  // are not looked at.
  EXPECT_FALSE(in.fail()) << path;
  return g;
}

void WriteAsciiGrid(const std::string& path, const AsciiGridFile& grid, int precision) {
  std::ostringstream out;
  out.precision(precision);
  out << "ncols " << grid.ncols << "\nnrows " << grid.nrows << "\nxllcorner " << grid.xll
      << "\nyllcorner " << grid.yll << "\ncellsize " << grid.cellsize << "\nnodata_value "
      << grid.nodata << "\n";
  // The max avoids a remainder by zero when ncols is 0.
  for (std::size_t k = 0; k < grid.v.size(); ++k)
    out << grid.v[k]
        << ((k + 1) % static_cast<std::size_t>(std::max(grid.ncols, 1)) == 0 ? "\n" : " ");
  WriteFile(path, out.str());
}

std::vector<double> ReadDoubleGrid(const std::string& path, int ncols, int nrows) {
  const std::string bytes = ReadFile(path);
  std::vector<double> values(bytes.size() / sizeof(double));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
  // The min keeps the start within a file of fewer than twelve values, which then gives no cells.
  std::vector<double> cells(values.begin() + std::min<std::ptrdiff_t>(12, values.size()),
                            values.end());
  if (ncols > 0 && nrows > 0) {
    const std::size_t n = static_cast<std::size_t>(ncols) * static_cast<std::size_t>(nrows);
    EXPECT_GE(cells.size(), n) << path;
    EXPECT_TRUE(values.size() >= 2 && values[0] == ncols && values[1] == nrows) << path;
    // Drops whatever follows the grid, or pads with zeros after a failed check, so callers can
    // index n cells.
    cells.resize(n, 0.0);
  }
  return cells;
}

std::vector<StatRow> DatedStatRows(const std::string& path) {
  std::vector<StatRow> rows;
  for (const std::string& line : Lines(ReadFile(path))) {
    // The size test comes first because line[4] and the four-digit range need five characters.
    if (line.size() < 5 || line[4] != '\t' ||
        !std::all_of(line.begin(), line.begin() + 4,
                     [](unsigned char c) { return std::isdigit(c) != 0; }))
      continue;
    std::istringstream in(line);
    StatRow row;
    // Read as doubles so that a date column written with a decimal point does not stop the
    // parsing.
    double date[4] = {};
    for (double& d : date) in >> d;
    row.year = static_cast<int>(date[0]);
    row.month = static_cast<int>(date[1]);
    row.day = static_cast<int>(date[2]);
    row.hour = static_cast<int>(date[3]);
    for (double x; in >> x;) row.v.push_back(x);
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::vector<double>> StatRows(const std::string& path) {
  std::vector<std::vector<double>> rows;
  for (StatRow& row : DatedStatRows(path)) rows.push_back(std::move(row.v));
  return rows;
}

}  // namespace torva::test

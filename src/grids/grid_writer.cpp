/*
 * Writes a model grid to a file as ASCII, binary or netCDF, and gathers the statistics that the
 * binary header carries. WriteGrid and WriteGridMatrix both pass through Write, which checks the
 * grid's width and picks the format; they differ in the text of absent rows in ASCII files and in
 * the masking that WriteGridMatrix does first. ASCII text is formatted in parallel blocks but
 * written in row order, while netCDF data are first rearranged into one array. A grid may lack
 * rows, and each format fills those with a no-data value.
 */
#include "grids/grid_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "core/signals.h"
#include "core/whole_file.h"
#include "grids/netcdf_grid.h"

namespace torva {

namespace {

// What an ASCII file shows for a row the grid does not hold: the fixed value -9999 or the model's
// own no-data value. Binary and netCDF output use the model's value in either case.
enum class AbsentRow { kLiteral, kModelNoData };

void CheckPrintf(DiagStream& diag, int result, const std::string& path) {
  if (result < 0) WriteErrorFatal(diag, path);
}

}  // namespace

void AppendG(std::string& out, double value) {
  char buffer[32];
  // Whole numbers below 10^6 in magnitude (codes, counts, cell sizes,
  // coordinates in metres) are written by "%g" as their digits; -0 keeps
  // its sign on the general path.
  if (value > -1e6 && value < 1e6 && (value != 0.0 || !std::signbit(value))) {
    // The range test above keeps this cast within 32 bits. 250.0 converts back unchanged and is
    // appended as 250; 2.5 becomes 2, differs, and goes on to the general form.
    const auto whole = static_cast<std::int32_t>(value);
    if (static_cast<double>(whole) == value) {
      const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, whole);
      out.append(buffer, static_cast<std::size_t>(r.ptr - buffer));
      return;
    }
  }
  if (std::isfinite(value)) {
    // "%g": six significant digits, the shorter of the fixed and the
    // exponent form, trailing zeros dropped; to_chars rounds exactly as
    // printf does, without its multi-precision arithmetic.
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    out.append(buffer, static_cast<std::size_t>(r.ptr - buffer));
    return;
  }
  // Infinities and NaN are left to end up here.
  const int n = std::snprintf(buffer, sizeof buffer, "%g", value);
  out.append(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

// Calls `format` once for each row 1..nrows and writes the texts in row order. Within a block
// several threads may call it at once, so it must touch no shared state except for reading; each
// row has its own string. The file is written by the calling thread after the block is formatted,
// and a short write is fatal.
void WriteRowsInBlocks(DiagStream& diag, std::FILE* f, const std::string& path, int nrows,
                       long values_per_row, const std::function<void(int, std::string&)>& format) {
  // Up to 64 rows a block, fewer where rows are long (a stack's rows hold
  // every level of their cells), so that a block's text stays near 1 MB.
  constexpr long kBlockValues = 131072;
  // 1000 values a row would allow 131 rows and are cut to 64; 5000 give 26; 100000 would give 1
  // and are raised to 8. The inner maximum guards against division by zero.
  const int block_rows =
      static_cast<int>(std::clamp(kBlockValues / std::max(1L, values_per_row), 8L, 64L));
  std::vector<std::string> text(static_cast<std::size_t>(block_rows));
  for (int r0 = 1; r0 <= nrows; r0 += block_rows) {
    const int r1 = std::min(nrows, r0 + block_rows - 1);
#pragma omp parallel for schedule(dynamic) if (values_per_row * (r1 - r0 + 1) > 100000)
    for (int r = r0; r <= r1; ++r) {
      std::string& lines = text[static_cast<std::size_t>(r - r0)];
      // Clearing leaves the string ready for the next block, which reuses the same slots for other
      // rows.
      lines.clear();
      format(r, lines);
    }
    for (int r = r0; r <= r1; ++r) {
      const std::string& lines = text[static_cast<std::size_t>(r - r0)];
      if (std::fwrite(lines.data(), 1, lines.size(), f) != lines.size())
        WriteErrorFatal(diag, path);
    }
  }
}

namespace {

void WriteAsciiGrid(DiagStream& diag, const GridGeometry& model, const std::string& path,
                    const Matrix2& grid, AbsentRow absent) {
  WholeFile file(path, "wt");
  if (!file.is_open())
    Fatal(diag, kCodeGridCreate, "error creating " + path + " for writing in text mode.");
  std::FILE* f = file.get();
  CheckPrintf(diag,
              std::fprintf(f,
                           "ncols\t%d\nnrows\t%d\nxllcorner\t%lf\nyllcorner\t%lf\ncellsize\t%lf\n"
                           "nodata_value\t%lf\n",
                           model.ncols, model.nrows, model.xllcorner, model.yllcorner,
                           model.cellsize, model.nodata),
              path);
  // Formatted once before the parallel part; the threads just read it.
  std::string absent_value;
  AppendG(absent_value, absent == AbsentRow::kLiteral ? -9999.0 : model.nodata);
  WriteRowsInBlocks(diag, f, path, model.nrows, model.ncols, [&](int r, std::string& line) {
    const bool present = grid.HasRow(r);
    // A value with the bits of its western neighbour (runs of one code, a
    // coordinate along its row) repeats that neighbour's text.
    std::uint64_t previous_bits = 0;
    std::size_t previous_start = 0;
    std::size_t previous_length = 0;
    for (int c = 1; c <= model.ncols; ++c) {
      if (present) {
        const double value = grid[r][c];
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        // Comparing bits rather than values keeps 0 and -0 apart and lets equal NaNs repeat. The
        // test c > 1 is needed because previous_bits starts at 0, which is also the bit pattern of
        // 0.0, when no text exists yet to copy.
        if (c > 1 && bits == previous_bits) {
          line.append(line, previous_start, previous_length);
        } else {
          previous_start = line.size();
          AppendG(line, value);
          previous_length = line.size() - previous_start;
          previous_bits = bits;
        }
      } else {
        line += absent_value;
      }
      line += c < model.ncols ? '\t' : '\n';
    }
  });
  file.Commit(diag);
}

// Adds the counted cells of one present row to the statistics.
void CountRow(const GridGeometry& model, const Matrix2& grid, int r,
              const GridWriteContext& context, GridStatisticsAccumulator& stats) {
  const double* row = grid[r];
  // The ranges are indexed by the row number itself, so a list for rows 1..nrows needs nrows + 1
  // elements. Rows beyond its end take a default range.
  const ColumnRange range =
      context.ranges != nullptr && static_cast<std::size_t>(r) < context.ranges->size()
          ? (*context.ranges)[static_cast<std::size_t>(r)]
          : ColumnRange{};
  // A range that ends before column 1 sets no limit here: the whole row is counted, each cell with
  // weight 1 even when relative cell areas are given.
  if (range.last < 1) {
    for (int c = 1; c <= model.ncols; ++c) {
      stats.Add(row[c], 1.0);
      if (context.counted) context.counted(row[c], 1.0);
    }
    return;
  }
  // The range is cut to the model's columns: 3..8 on a grid of 6 columns counts cells 3 to 6.
  const int first = std::max(range.first, 1);
  const int last = std::min(range.last, model.ncols);
  const Matrix2* area = context.rel_cell_area;
  // Rows for which the area grid holds no data fall back to weight 1.
  const bool weighted = area != nullptr && area->HasRow(r);
  for (int c = first; c <= last; ++c) {
    const double weight = weighted ? (*area)[r][c] : 1.0;
    stats.Add(row[c], weight);
    if (context.counted) context.counted(row[c], weight);
  }
}

void WriteBinaryGrid(DiagStream& diag, const GridGeometry& model, const std::string& path,
                     const Matrix2& grid, bool dbl, const GridWriteContext& context,
                     GridHeader* header_out) {
  const int width = dbl ? 8 : 4;
  WholeFile file(path, "wb");
  if (!file.is_open())
    Fatal(diag, kCodeGridCreate, "error creating " + path + " for writing in binary mode.");
  std::FILE* f = file.get();
  // The statistics of the header first, so that the file is written once
  // from its start to its end.
  GridStatisticsAccumulator stats(model.nodata);
  // Rows the grid does not hold are left out of the statistics, although they are written below as
  // no-data. Adding in row order on one thread keeps the floating-point sums reproducible.
  for (int r = 1; r <= model.nrows; ++r)
    if (grid.HasRow(r)) CountRow(model, grid, r, context, stats);
  const GridStatistics s = stats.Result();
  GridHeader header = GeometryHeader(model);
  header[7] = s.count;
  header[8] = s.min;
  header[9] = s.max;
  header[10] = s.sum;
  header[11] = s.mean;
  header[12] = s.stddev;
  // The header is indexed from 1, so the twelve values start at element 1: six for the geometry,
  // then count, minimum, maximum, sum, mean and standard deviation. They have the same width as
  // the data.
  WriteValues(diag, f, path, &header.value[1], 12, width);

  const std::vector<double> nodata_row(static_cast<std::size_t>(model.ncols), model.nodata);
  const std::size_t n = static_cast<std::size_t>(model.ncols);
  // Adding 1 to the row pointer skips column 0, so that exactly ncols values are written for each
  // row, whether held or not.
  for (int r = 1; r <= model.nrows; ++r)
    WriteValues(diag, f, path, grid.HasRow(r) ? grid[r] + 1 : nodata_row.data(), n, width);
  file.Commit(diag);
  // The caller's header is set after the commit and in this format alone; ASCII and netCDF output
  // leave it unchanged.
  if (header_out != nullptr) *header_out = header;
}

void Write(DiagStream& diag, const GridGeometry& model, const std::string& path,
           const Matrix2& grid, OutputFormat format, const GridWriteContext& context,
           GridHeader* header, AbsentRow absent) {
  CtrlCGuard guard;
  // The writers read columns 1..ncols of each held row without testing the width, so a narrower
  // grid would be read past its end. An empty grid passes, as it has no rows to read.
  if (!grid.empty() && grid.last_col() < model.ncols)
    Fatal(diag, kCodeWriteError,
          "cannot write grid " + path + ": its rows hold " + std::to_string(grid.last_col()) +
              " columns, the model grid " + std::to_string(model.ncols));
  if (format.netcdf)
    WriteNetcdfField(diag, model, path, FieldLayout(model, grid), format.dbl, context);
  else if (format.ascii)
    WriteAsciiGrid(diag, model, path, grid, absent);
  else
    WriteBinaryGrid(diag, model, path, grid, format.dbl, context, header);
}

}  // namespace

void GridStatisticsAccumulator::Add(double value, double weight) {
  // Values up to one above the threshold count as missing: with a no-data value of -9999, -9998 is
  // skipped and -9997 is counted. Written as a negated comparison, the test also drops NaN.
  if (!(value > threshold_ + 1.0)) return;
  w_ += weight;
  s_ += weight * value;
  q_ += weight * value * value;
  // The flag, not the weight, tells whether a value was seen, so the first one sets both extremes
  // even with weight 0.
  if (!any_ || value < min_) min_ = value;
  if (!any_ || value > max_) max_ = value;
  any_ = true;
}

GridStatistics GridStatisticsAccumulator::Result() const {
  GridStatistics r;
  // Without any counted value the result keeps the defaults of GridStatistics.
  if (!any_) return r;
  r.count = w_;
  r.min = min_;
  r.max = max_;
  r.sum = s_;
  r.mean = w_ > 0.0 ? s_ / w_ : kNoData;
  // The weights act as counts. Values 2, 4 and 6 of weight 1 give w = 3, s = 12, q = 56, so the
  // variance is (56 - 48) / 2 = 4 and the deviation 2. With a total weight of 2 or less the
  // default stays.
  if (w_ > 2.0) {
    const double variance = (q_ - s_ * s_ / w_) / (w_ - 1.0);
    r.stddev = variance > 0.0 ? std::sqrt(variance) : variance;
  }
  return r;
}

// Lays the grid out column after column, with the rows of a column next to each other. With 3
// rows, the cell in row 2, column 4 lands at 3 * 3 + 1 = 10. Cells of rows not held keep the
// no-data value.
std::vector<double> FieldLayout(const GridGeometry& model, const Matrix2& grid) {
  const auto rows = static_cast<std::size_t>(model.nrows);
  std::vector<double> field(rows * static_cast<std::size_t>(model.ncols), model.nodata);
  for (int r = 1; r <= model.nrows; ++r) {
    if (!grid.HasRow(r)) continue;
    const double* row = grid[r];
    for (int c = 1; c <= model.ncols; ++c)
      field[static_cast<std::size_t>(c - 1) * rows + static_cast<std::size_t>(r - 1)] = row[c];
  }
  return field;
}

void WriteNetcdfField(DiagStream& diag, const GridGeometry& model, const std::string& path,
                      std::span<const double> field, bool dbl, const GridWriteContext& context) {
  NetcdfGridWriter own(diag);
  // The caller's writer is used when the context names one; otherwise the local one serves this
  // call alone.
  NetcdfGridWriter& writer = context.netcdf != nullptr ? *context.netcdf : own;
  writer.SetGeoreference(model.xllcorner, model.yllcorner, model.cellsize);
  std::vector<double> latitude;
  std::vector<double> longitude;
  if (context.latitude != nullptr) latitude = FieldLayout(model, *context.latitude);
  if (context.longitude != nullptr) longitude = FieldLayout(model, *context.longitude);
  // The writer receives pointers to local vectors, which must therefore live until Write has
  // returned.
  writer.SetLatitude(context.latitude != nullptr ? &latitude : nullptr);
  writer.SetLongitude(context.longitude != nullptr ? &longitude : nullptr);
  writer.Write(dbl, field, NetcdfFileName(path), NetcdfVariableName(path), model.nodata,
               model.nrows, model.ncols);
  // A writer from the context outlives this call, so it must not keep pointers to the vectors that
  // are about to go.
  writer.SetLatitude(nullptr);
  writer.SetLongitude(nullptr);
}

void WriteGrid(DiagStream& diag, const GridGeometry& model, const std::string& path,
               const Matrix2& grid, OutputFormat format, const GridWriteContext& context,
               GridHeader* header) {
  Write(diag, model, path, grid, format, context, header, AbsentRow::kLiteral);
}

void MaskOutsideColumnRanges(const GridGeometry& model, Matrix2& grid,
                             const std::vector<ColumnRange>& ranges) {
  for (int r = 1; r <= model.nrows; ++r) {
    if (!grid.HasRow(r)) continue;
    const ColumnRange range = static_cast<std::size_t>(r) < ranges.size()
                                  ? ranges[static_cast<std::size_t>(r)]
                                  : ColumnRange{};
    double* row = grid[r];
    // Here a range that ends before column 1 blanks the whole row, whereas CountRow then counts
    // the whole row. Masking first turns those cells into no-data.
    for (int c = 1; c <= model.ncols; ++c)
      if (range.last < 1 || c < range.first || c > range.last) row[c] = model.nodata;
  }
}

void WriteGridMatrix(DiagStream& diag, const GridGeometry& model, const std::string& path,
                     Matrix2& grid, OutputFormat format, const GridWriteContext& context,
                     GridHeader* header) {
  // The masking changes the caller's grid, which is why it is taken by non-const reference, and
  // the changed values remain after the call. NetCDF output skips it and leaves the grid as it
  // was.
  if (!format.netcdf && context.ranges != nullptr)
    MaskOutsideColumnRanges(model, grid, *context.ranges);
  Write(diag, model, path, grid, format, context, header, AbsentRow::kModelNoData);
}

}  // namespace torva

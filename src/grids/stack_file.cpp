/*
 * Turns the level values of a model grid's cells into text, binary or netCDF files and reads the
 * first two kinds back. WriteStack checks the stack against the request before a file is opened,
 * then hands it to one of three writers. Reading has two steps that must run in order:
 * ProbeStackFile opens the file, settles its form and level count and leaves it at the first
 * value, and ReadStackData takes the values from that position. ReadStack joins the two and
 * allocates the stack in between. Text and binary files share one order, rows outermost and levels
 * innermost, so their writers and ReadStackValues have to change together.
 */
#include "grids/stack_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "core/signals.h"
#include "core/whole_file.h"
#include "grids/distribution.h"
#include "grids/grid_writer.h"
#include "grids/input_files.h"
#include "grids/netcdf_grid.h"

namespace torva {

namespace {

// Upper bound for rows times columns times levels read from a file: 4294967296 values, which take
// 32 GiB as doubles.
constexpr std::size_t kMaxStackValues = std::size_t{1} << 32;

// Levels count from 0, so levels = 3 means four values in a cell. The cast comes first so that
// sizes built on the result are computed in std::size_t.
std::size_t CellValues(int levels) { return static_cast<std::size_t>(levels) + 1; }

// An empty stack passes with any level count from 0 up, as the writers put no-data for rows the
// stack does not hold.
void CheckStack(DiagStream& diag, const GridGeometry& model, const std::string& path,
                const Matrix3& stack, int levels) {
  // The writers index columns up to model.ncols without a further check, so narrower rows would be
  // read past their end. Wider rows pass, and their surplus columns are not written.
  if (!stack.empty() && stack.last_col() < model.ncols)
    Fatal(diag, kCodeWriteError,
          "cannot write stack " + path + ": its rows hold " + std::to_string(stack.last_col()) +
              " columns, the model grid " + std::to_string(model.ncols));
  // Fewer levels than the stack holds are allowed: one with levels 0..5 can be written with levels
  // = 2, which leaves out 3..5.
  if (levels < 0 || (!stack.empty() && levels > stack.levels()))
    Fatal(diag, kCodeWriteError,
          "cannot write stack " + path + " with " + std::to_string(levels) +
              " levels above level 0: the stack holds " + std::to_string(stack.levels()));
}

// The first header word has to go on starting with "stack", because ReadStackHeader knows a text
// stack by those five letters. The counts are cast to double to suit the "%lf" conversions.
void WriteAsciiStack(DiagStream& diag, const GridGeometry& model, const std::string& path,
                     const Matrix3& stack, int levels) {
  WholeFile file(path, "wt");
  if (!file.is_open())
    Fatal(diag, kCodeGridCreate, "error opening " + path + WriteFailureText(errno));
  std::FILE* f = file.get();
  if (std::fprintf(f,
                   "stack_ncols\t%lf\nnrows\t%lf\nxll\t%lf\nyll\t%lf\ncs\t%lf\nnodata\t%lf\n"
                   "cnt\t%lf\nmin\t%lf\nmax\t%lf\nsum\t%lf\naverage\t%lf\nnumlevels\t%lf\n",
                   static_cast<double>(model.ncols), static_cast<double>(model.nrows),
                   model.xllcorner, model.yllcorner, model.cellsize, model.nodata, 0.0, 0.0, 0.0,
                   0.0, 0.0, static_cast<double>(levels)) < 0)
    WriteErrorFatal(diag, path);
  // One value a line, as "%g" writes it.
  std::string absent_value;
  // The text for a missing value is formatted once here and then repeated for the cells of absent
  // rows.
  AppendG(absent_value, model.nodata);
  absent_value += '\n';
  const int cell_values = levels + 1;
  // The callback has to append one line for each level of each column, also for an absent row,
  // since the reader finds a cell by counting values. A row of 3 columns with levels = 2 gives 9
  // lines.
  WriteRowsInBlocks(diag, f, path, model.nrows, static_cast<long>(model.ncols) * cell_values,
                    [&](int r, std::string& lines) {
                      if (!stack.HasRow(r)) {
                        for (int i = 0; i < model.ncols * cell_values; ++i) lines += absent_value;
                        return;
                      }
                      for (int c = 1; c <= model.ncols; ++c)
                        for (int l = 0; l <= levels; ++l) {
                          AppendG(lines, stack[r][c][l]);
                          lines += '\n';
                        }
                    });
  file.Commit(diag);
}

// Header and cells are written in the same width, 4 or 8 bytes a value. The reader depends on
// this: it finds the width from the header and applies it to the cells.
void WriteBinaryStack(DiagStream& diag, const GridGeometry& model, const std::string& path,
                      const Matrix3& stack, int levels, bool dbl) {
  const int width = dbl ? 8 : 4;
  WholeFile file(path, "wb");
  if (!file.is_open())
    Fatal(diag, kCodeGridCreate, "error opening " + path + WriteFailureText(errno));
  std::FILE* f = file.get();
  GridHeader header = GeometryHeader(model);
  // The twelfth header value carries the level count, from which ProbeStackFile sizes the stack.
  // Header values are numbered from 1, hence the start at value[1] below.
  header[12] = levels;
  WriteValues(diag, f, path, &header.value[1], 12, width);
  const std::size_t cell = CellValues(levels);
  std::vector<double> row_values(static_cast<std::size_t>(model.ncols) * cell, model.nodata);
  for (int r = 1; r <= model.nrows; ++r) {
    if (stack.HasRow(r)) {
      // The stack may hold more levels than are written: copy cell by cell.
      for (int c = 1; c <= model.ncols; ++c)
        std::memcpy(&row_values[static_cast<std::size_t>(c - 1) * cell], stack[r][c],
                    cell * sizeof(double));
    } else {
      // The buffer is reused from row to row and may still hold the cells of the last present row.
      std::fill(row_values.begin(), row_values.end(), model.nodata);
    }
    WriteValues(diag, f, path, row_values.data(), row_values.size(), width);
  }
  file.Commit(diag);
}

// Settles the form in the order text, double, single, and leaves the file at the first cell value
// in all three cases. For doubles the 96 bytes read here are exactly the header, so no seek is
// needed.
StackForm ReadStackHeader(DiagStream& diag, CFile& file, const std::string& path, GridHeader& h) {
  unsigned char head[12 * 8];
  const std::size_t got = std::fread(head, 1, sizeof head, file.get());
  if (got >= 5 && std::memcmp(head, "stack", 5) == 0) {
    // Reading starts again from the first byte in text mode, as the bytes taken above cut into the
    // text at an arbitrary place.
    file = CFile(path, "rt");
    if (!file.is_open())
      Fatal(diag, kCodeGridOpen, "error opening " + path + OpenFailureText(path));
    // The words are read but not compared: a value is known by its position among the twelve, not
    // by its label.
    for (int k = 1; k <= 12; ++k) {
      std::string word;
      if (!ReadWordToken(file.get(), word) || !ReadNumberToken(file.get(), h[k]))
        Fatal(diag, kCodeGridRead,
              "error reading ascii value #" + std::to_string(k) + " from " + path);
    }
    return StackForm::kAscii;
  }
  // A small single-precision stack can be shorter than a double header: it
  // is told by its own twelve values before a short file is refused.
  const std::span<const unsigned char> bytes(head, got);
  // The sixth header value, no-data, serves as the mark: it lies at byte 40 in a double header and
  // at byte 20 in a single one. A single-precision stack of one cell and one level has 52 bytes,
  // so it fails the first test by length and is found by the second.
  const bool dbl = got == sizeof head && HeaderValueAt(bytes, 5, 8) == kNoData;
  const bool single = !dbl && got >= 12 * 4 && HeaderValueAt(bytes, 5, 4) == kNoData;
  if (!dbl && !single && got < sizeof head)
    Fatal(diag, kCodeGridRead, "error reading from " + path);
  int width = 8;
  if (!dbl) {
    width = 4;
    if (!single)
      Fatal(diag, kCodeGridRead,
            "could not recognise file format (ascii, single float or double float) for stack " +
                path);
    // Up to 48 bytes of cell values were read along with a single header; the seek goes back to
    // byte 48, where they begin, and clears an end-of-file state left by a short file.
    if (std::fseek(file.get(), 12 * 4, SEEK_SET) != 0)
      Fatal(diag, kCodeGridRead, "error reading from " + path);
  }
  for (int k = 1; k <= 12; ++k) h[k] = HeaderValueAt(bytes, k - 1, width);
  return width == 8 ? StackForm::kDouble : StackForm::kSingle;
}

// Columns, rows and corners are compared by their whole part, cell size and no-data exactly. A
// corner of 1000.2 matches one of 1000.9, but 999.9 does not match 1000.0. The message lists the
// model's value first and the file's second.
void CheckStackGeometry(DiagStream& diag, const GridGeometry& model, const std::string& path,
                        CFile& file, const GridHeader& h, const StackReadOptions& options) {
  const bool same = std::floor(h[1]) == model.ncols && std::floor(h[2]) == model.nrows &&
                    std::floor(h[3]) == std::floor(model.xllcorner) &&
                    std::floor(h[4]) == std::floor(model.yllcorner) && h[5] == model.cellsize &&
                    h[6] == model.nodata;
  if (same) return;
  file.Close(diag, kCodeGridClose, "error closing stack (1) " + path);
  Fatal(diag, kCodeStackGeometry,
        path + " has not the specified grid measures (in " + options.module_name + ")\n" +
            LastChars(options.zone_grid_file, 35) + " " + LastChars(path, 35) + "\n" +
            std::to_string(model.ncols) + " " + StreamForm(h[1]) + "\n" +
            std::to_string(model.nrows) + " " + StreamForm(h[2]) + "\n" +
            StreamForm(model.xllcorner) + " " + StreamForm(h[3]) + "\n" +
            StreamForm(model.yllcorner) + " " + StreamForm(h[4]) + "\n" +
            StreamForm(model.cellsize) + " " + StreamForm(h[5]) + "\n" + StreamForm(model.nodata) +
            " " + StreamForm(h[6]));
}

// The stack must have exactly `levels` levels above level 0, because the binary forms fill a whole
// row as one block. With 3 columns and levels = 2 a row has 9 values and column 2 starts at
// block[3]; another level count would shift the cells.
void ReadStackValues(DiagStream& diag, std::FILE* f, const std::string& path, StackForm form,
                     const GridGeometry& model, int levels, Matrix3& stack) {
  const std::size_t cell = CellValues(levels);
  const std::size_t n = static_cast<std::size_t>(model.ncols) * cell;
  // Single values need this buffer to be widened to double; the double form is read straight into
  // the stack.
  std::vector<float> floats(form == StackForm::kSingle ? n : 0);
  for (int r = 1; r <= model.nrows; ++r) {
    const std::string at_row = path + "at row " + std::to_string(r);
    // The cells of a row lie one after the other from column 1 on.
    double* block = stack[r][1];
    switch (form) {
      case StackForm::kSingle:
        if (std::fread(floats.data(), sizeof(float), n, f) != n)
          Fatal(diag, kCodeGridRead, "error reading float stack " + at_row);
        for (std::size_t i = 0; i < n; ++i) block[i] = floats[i];
        break;
      case StackForm::kDouble:
        if (std::fread(block, sizeof(double), n, f) != n)
          Fatal(diag, kCodeGridRead, "error reading double stack " + at_row);
        break;
      case StackForm::kAscii:
        for (int c = 1; c <= model.ncols; ++c)
          for (int l = 0; l <= levels; ++l)
            if (!ReadNumberToken(f, stack[r][c][l]))
              Fatal(diag, kCodeGridRead,
                    "error reading ascii stack " + at_row + ", column " + std::to_string(c) +
                        ", level " + std::to_string(l));
        break;
    }
  }
}

void WriteNetcdfStack(DiagStream& diag, const GridGeometry& model, const std::string& path,
                      const Matrix3& stack, int levels, bool dbl, const GridWriteContext* context) {
  // One writer for all levels, so that they follow each other along t.
  NetcdfGridWriter own(diag);
  // The caller's context is const and may lack a writer, so its members are copied and the gap is
  // filled with `own`. A writer creates a file anew at its first write, so a shared one lets later
  // stacks of the run append while `own` starts the file over.
  GridWriteContext with_writer;
  if (context != nullptr) {
    with_writer.latitude = context->latitude;
    with_writer.longitude = context->longitude;
    with_writer.netcdf = context->netcdf;
  }
  if (with_writer.netcdf == nullptr) with_writer.netcdf = &own;
  const auto rows = static_cast<std::size_t>(model.nrows);
  std::vector<double> field(rows * static_cast<std::size_t>(model.ncols));
  for (int l = 0; l <= levels; ++l) {
    // Absent rows are skipped below and keep this fill; without it they would show the zeros the
    // vector starts with.
    std::fill(field.begin(), field.end(), model.nodata);
    for (int r = 1; r <= model.nrows; ++r) {
      if (!stack.HasRow(r)) continue;
      for (int c = 1; c <= model.ncols; ++c)
        field[static_cast<std::size_t>(c - 1) * rows + static_cast<std::size_t>(r - 1)] =
            stack[r][c][l];
    }
    WriteNetcdfField(diag, model, path, field, dbl, with_writer);
  }
}

}  // namespace

// netCDF wins when both format.netcdf and format.ascii are set, and format.dbl has no effect on
// text. The guard lives until the return and so spans the check and the whole write.
void WriteStack(DiagStream& diag, const GridGeometry& model, const std::string& path,
                const Matrix3& stack, int levels, OutputFormat format,
                const GridWriteContext* context) {
  CtrlCGuard guard;
  CheckStack(diag, model, path, stack, levels);
  if (format.netcdf)
    WriteNetcdfStack(diag, model, path, stack, levels, format.dbl, context);
  else if (format.ascii)
    WriteAsciiStack(diag, model, path, stack, levels);
  else
    WriteBinaryStack(diag, model, path, stack, levels, format.dbl);
}

StackFileProbe ProbeStackFile(DiagStream& diag, const GridGeometry& model, const std::string& path,
                              const StackReadOptions& options) {
  StackFileProbe probe;
  probe.path = path;
  probe.file = CFile(path, "rb");
  if (!probe.file.is_open())
    Fatal(diag, kCodeGridOpen, "error opening " + path + OpenFailureText(path));
  // A stack the run reads (a state it continues from) is one of its inputs.
  NoteStateFile(diag, path, "stack read by " + options.module_name);
  diag << "reading " + path + " for " + options.module_name + "..." << std::string(kEndEntry);
  GridHeader& h = probe.header;
  probe.form = ReadStackHeader(diag, probe.file, path, h);
  // Written as negated comparisons so that a NaN is refused too. The upper limit also keeps the
  // conversion to int below within range.
  if (!(h[12] >= 0.0) || !(h[12] < kMaxStackLevels + 1.0))
    Fatal(diag, kCodeGridRead,
          "invalid number of levels " + StreamForm(h[12]) + " in the header of stack " + path);
  probe.levels = static_cast<int>(std::floor(h[12]));
  const int levels = probe.levels;
  CheckStackGeometry(diag, model, path, probe.file, h, options);

  // The level count comes from the file, so the product is bounded before it sizes anything. 500
  // rows, 400 columns and levels = 9 give 2000000 values; an empty result is refused below.
  const auto values = CheckedProduct({model.nrows, model.ncols, static_cast<long long>(levels) + 1},
                                     kMaxStackValues);
  // A file too short for its level count is refused before the stack is
  // allocated; a binary one with the message its first short row would give.
  const long long size = FileSize(path);
  if (!values) Fatal(diag, kCodeGridRead, "stack " + path + " has too many values to read");
  // A value in text takes at least a digit and a separator, so 2000000 values need 4000000 bytes
  // or more. This is a coarse bound: a file that passes can still end early in ReadStackValues.
  if (size >= 0 && probe.form == StackForm::kAscii && *values > static_cast<std::size_t>(size) / 2)
    Fatal(diag, kCodeGridRead,
          "stack " + path + " is too short for " + std::to_string(levels) +
              " levels above level 0 in every cell");
  if (size >= 0 && probe.form != StackForm::kAscii) {
    const std::size_t width = probe.form == StackForm::kDouble ? 8 : 4;
    // The subtraction cannot wrap, as twelve values of this width were read as the header. A
    // double file of 496 bytes has 62 values, 50 of them cells.
    const std::size_t in_file = static_cast<std::size_t>(size) / width - 12;
    if (*values > in_file) {
      // With 4 columns and levels = 1 a row has 8 values, so 50 values fill 6 rows and the message
      // names row 7. The row count is not zero here, since *values exceeds in_file.
      const std::size_t row_values = *values / static_cast<std::size_t>(model.nrows);
      Fatal(diag, kCodeGridRead,
            std::string(probe.form == StackForm::kDouble ? "error reading double stack "
                                                         : "error reading float stack ") +
                path + "at row " + std::to_string(in_file / row_values + 1));
    }
  }
  return probe;
}

// `dest` must be allocated for probe.levels beforehand. A probe serves for one read, as its file
// is used up and closed here.
void ReadStackData(DiagStream& diag, const GridGeometry& model, StackFileProbe& probe,
                   Matrix3& dest) {
  ReadStackValues(diag, probe.file.get(), probe.path, probe.form, model, probe.levels, dest);
  probe.file.Close(diag, kCodeGridClose,
                   std::string(par::IsParallelBuild() ? "error closing stack (2) "
                                                      : "error closing stack (3) ") +
                       probe.path);
}

int ReadStack(DiagStream& diag, const GridGeometry& model, const std::string& path, Matrix3& dest,
              const StackReadOptions& options, GridHeader& header) {
  CtrlCGuard guard;
  StackFileProbe probe = ProbeStackFile(diag, model, path, options);
  const int levels = probe.levels;
  // A stack within the value limit can still be larger than the memory at hand, so the failure is
  // reported with its measures.
  try {
    dest = Matrix3(1, model.nrows, model.ncols, levels, 0);
  } catch (const std::bad_alloc&) {
    Fatal(diag, kCodeAllocOrInterrupt,
          "error allocating a stack of " + std::to_string(model.nrows) + " rows, " +
              std::to_string(model.ncols) + " columns and " + std::to_string(levels + 1) +
              " levels for " + path);
  }
  ReadStackData(diag, model, probe, dest);
  header = probe.header;
  return levels;
}

}  // namespace torva

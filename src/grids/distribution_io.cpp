/*
 * Moves grid and stack rows between memory and one shared binary file, each process working at
 * offsets computed from row, column and precision. Opening, sizing and closing the file are
 * collective, while the reads and writes in between are independent, so processes may hold
 * different numbers of rows or none. Writing walks the owner grid to gather one unbroken run of
 * cells per process; process 0 adds the header and the gaps and renames the finished temporary
 * file.
 */
#include "grids/distribution_io.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "core/whole_file.h"
#include "grids/cell_domain.h"
#include "grids/distribution.h"
#include "grids/distribution_comm.h"
#include "grids/distribution_strips.h"
#include "grids/grid_geometry.h"

namespace torva::par {

#ifdef TORVA_MPI

namespace {

constexpr int kHeaderValues = 12;

// An MPI file opened on every process. After a failure it is left open:
// closing is collective, and the failing process alone must not wait for the
// others (the job ends with the FATAL error anyway).
class MpiFile {
 public:
  MpiFile(DiagStream& diag, const std::string& path, int mode, int code) : diag_(diag) {
    const int result = MPI_File_open(ExchangeComm(), path.c_str(), mode, MPI_INFO_NULL, &file_);
    if (result != MPI_SUCCESS) {
      file_ = MPI_FILE_NULL;
      FailMpi(diag, result, code, "open of " + path);
    }
  }
  MpiFile(const MpiFile&) = delete;
  MpiFile& operator=(const MpiFile&) = delete;
  MPI_File get() const { return file_; }
  // Collective close; a failure is FATAL with `code`.
  void Close(const std::string& text, int code) {
    const int result = MPI_File_close(&file_);
    file_ = MPI_FILE_NULL;
    if (result != MPI_SUCCESS) FailMpi(diag_, result, code, text);
  }

 private:
  DiagStream& diag_;
  MPI_File file_ = MPI_FILE_NULL;
};

// Reads `count` values at value offset `first_value` (header included)
// into `out` as doubles; false when fewer values arrive.
bool ReadValues(DiagStream& diag, MPI_File file, long long first_value, long long count,
                bool double_precision, double* out, const std::string& what) {
  const int n = MpiCount(diag, count, kCodeGridRead);
  // Row 3 of a 10-column grid starts at value 12 + 20 = 32, which is byte 128 in single and 256 in
  // double precision. The cast comes first, so the product is formed in MPI_Offset.
  const MPI_Offset offset = static_cast<MPI_Offset>(first_value) * (double_precision ? 8 : 4);
  MPI_Status status;
  int result = MPI_SUCCESS;
  std::vector<float> floats;
  if (double_precision) {
    result = MPI_File_read_at(file, offset, out, n, MPI_DOUBLE, &status);
  } else {
    floats.resize(static_cast<std::size_t>(n));
    result = MPI_File_read_at(file, offset, floats.data(), n, MPI_FLOAT, &status);
  }
  if (result != MPI_SUCCESS) FailMpi(diag, result, kCodeGridRead, what);
  int got = 0;
  // A read past the end of the file succeeds with a smaller count, so only the count tells a short
  // read from a full one. The callers turn false into a FATAL entry.
  if (MPI_Get_count(&status, double_precision ? MPI_DOUBLE : MPI_FLOAT, &got) != MPI_SUCCESS)
    got = 0;
  if (!double_precision)
    for (int i = 0; i < std::min(got, n); ++i) out[i] = floats[static_cast<std::size_t>(i)];
  return got == n;
}

// Writes doubles at value offset `first_value` (header included), converted
// to float in single precision.
void WriteValues(DiagStream& diag, MPI_File file, long long first_value,
                 const std::vector<double>& values, bool double_precision,
                 const std::string& path) {
  if (values.empty()) return;
  const int n = MpiCount(diag, static_cast<long long>(values.size()), kCodeWriteError);
  const MPI_Offset offset = static_cast<MPI_Offset>(first_value) * (double_precision ? 8 : 4);
  MPI_Status status;
  int result = MPI_SUCCESS;
  if (double_precision) {
    result = MPI_File_write_at(file, offset, values.data(), n, MPI_DOUBLE, &status);
  } else {
    const std::vector<float> floats(values.begin(), values.end());
    result = MPI_File_write_at(file, offset, floats.data(), n, MPI_FLOAT, &status);
  }
  if (result != MPI_SUCCESS) FailMpi(diag, result, kCodeWriteError, "write of " + path);
  int put = 0;
  if (MPI_Get_count(&status, double_precision ? MPI_DOUBLE : MPI_FLOAT, &put) != MPI_SUCCESS ||
      put != n)
    Fatal(diag, kCodeWriteError,
          "error writing stack " + path + ": " + std::to_string(put) + " of " + std::to_string(n) +
              " values written");
}

// Owner number of a cell, or -1 when its row is not held or its value is at or below no-data. A
// value above no-data that fits no process number, say -5 with no-data -9999, gives INT_MAX: the
// cell counts as another process's and still ends a run.
int OwnerOf(const StripLayout& layout, int r, int c) {
  if (!layout.owners->HasRow(r)) return -1;
  const double v = (*layout.owners)[r][c];
  if (!(v > layout.nodata)) return -1;
  return v < static_cast<double>(INT_MAX) && v > -1.0 ? static_cast<int>(v) : INT_MAX;
}

// Runs of file cells (first cell index, count) outside the domain that no
// process's walk reaches: those after a process's last own row that precede
// the next process's first cell. Process 0 holds the whole owner grid.
std::vector<std::pair<long long, long long>> UncoveredCells(const StripLayout& layout, int size) {
  // The scan takes the file as running from the highest process number down to 0, hence its start
  // at size - 1. A process's walk stops at its last own row, but process 0's goes on to the
  // bottom, so nothing after its cells is uncovered. A process without cells keeps 0.
  std::vector<int> last_row(static_cast<std::size_t>(size), 0);
  for (int r = 1; r <= layout.nrows; ++r)
    for (int c = 1; c <= layout.ncols; ++c) {
      const int o = OwnerOf(layout, r, c);
      if (o >= 0 && o < size) last_row[static_cast<std::size_t>(o)] = r;
    }
  last_row[0] = layout.nrows;
  std::vector<std::pair<long long, long long>> runs;
  int previous = size - 1;
  for (int r = 1; r <= layout.nrows; ++r)
    for (int c = 1; c <= layout.ncols; ++c) {
      const int o = OwnerOf(layout, r, c);
      if (o >= 0) {
        previous = std::min(o, size - 1);
        continue;
      }
      // Up to that row the previous owner writes the cell itself. With 10 columns, process 1
      // ending in row 4 and process 0 starting at row 7, column 3, cells 40 to 61 form one run
      // (40, 22).
      if (r <= last_row[static_cast<std::size_t>(previous)]) continue;
      const long long cell = static_cast<long long>(r - 1) * layout.ncols + (c - 1);
      if (!runs.empty() && runs.back().first + runs.back().second == cell)
        ++runs.back().second;
      else
        runs.emplace_back(cell, 1);
    }
  return runs;
}

}  // namespace

void ReadGridRows(DiagStream& diag, const std::string& path, int ncols, bool double_precision,
                  int first_row, int last_row, Matrix2& grid) {
  MpiFile file(diag, path, MPI_MODE_RDONLY, kCodeGridOpen);
  const std::string what =
      std::string("error reading ") + (double_precision ? "double" : "float") + " grid " + path;
  // One read per row, straight into the grid's own memory from column 1. With first_row above
  // last_row nothing is read, but the process still takes part in the collective open and close.
  for (int r = first_row; r <= last_row; ++r) {
    if (!grid.HasRow(r) || grid.last_col() < ncols)
      Fatal(diag, kCodeGridRead, what + ": row " + std::to_string(r) + " is not held");
    const long long first = kHeaderValues + static_cast<long long>(r - 1) * ncols;
    if (!ReadValues(diag, file.get(), first, ncols, double_precision, &grid[r][1], what))
      Fatal(diag, kCodeGridRead, what);
  }
  file.Close("error closing grid " + path, kCodeGridClose);
}

void ReadStackRows(DiagStream& diag, const std::string& path, int ncols, bool double_precision,
                   int first_row, int last_row, Matrix3& stack) {
  MpiFile file(diag, path, MPI_MODE_RDONLY, kCodeGridOpen);
  const std::string what = std::string("error reading ") + (double_precision ? "double" : "float") +
                           " stack " + path + "at row ";
  const long long per_row = static_cast<long long>(ncols) * (stack.levels() + 1);
  if (last_row >= first_row) {
    for (int r = first_row; r <= last_row; ++r)
      if (!stack.HasRow(r) || stack.last_col() < ncols)
        Fatal(diag, kCodeGridRead, what + std::to_string(r) + " (row not held)");
    std::vector<double> values(static_cast<std::size_t>(per_row * (last_row - first_row + 1)));
    const long long first = kHeaderValues + static_cast<long long>(first_row - 1) * per_row;
    if (!ReadValues(diag, file.get(), first, static_cast<long long>(values.size()),
                    double_precision, values.data(), what + std::to_string(first_row))) {
      // Name the first row that did not arrive whole.
      MPI_Offset bytes = 0;
      if (MPI_File_get_size(file.get(), &bytes) != MPI_SUCCESS) bytes = 0;
      // Values in the file from first_row on. With 30 values per row and 65 of them there, 65 / 30
      // = 2 rows are whole, so first_row 5 reports row 7; a file that ends earlier reports
      // first_row itself.
      const long long have = bytes / (double_precision ? 8 : 4) - first;
      Fatal(diag, kCodeGridRead, what + std::to_string(first_row + std::max(have, 0LL) / per_row));
    }
    // Each copy covers all columns of a row, so the stack must hold a row's cells without gaps,
    // the levels of one cell side by side.
    for (int r = first_row; r <= last_row; ++r)
      std::copy_n(values.begin() + (r - first_row) * per_row, per_row, stack[r][1]);
  }
  file.Close("error closing grid " + path, kCodeGridClose);
}

void WriteStackFile(DiagStream& diag, const std::string& path, const GridGeometry& geometry,
                    bool double_precision, const StripLayout& layout, const Matrix3& stack) {
  const int rank = Rank();
  const int size = Size();
  const int levels = stack.levels();
  const int per_cell = levels + 1;
  const int ncols = layout.ncols;
  // Written under a temporary name that process 0 renames into place once
  // every process has closed it: the stack is whole or not there.
  const std::string temp = PartialName(path);
  MpiFile file(diag, temp, MPI_MODE_CREATE | MPI_MODE_WRONLY, kCodeGridCreate);
  if (rank == 0) {
    const std::vector<double> header = {static_cast<double>(geometry.ncols),
                                        static_cast<double>(geometry.nrows),
                                        geometry.xllcorner,
                                        geometry.yllcorner,
                                        geometry.cellsize,
                                        geometry.nodata,
                                        0.0,
                                        0.0,
                                        0.0,
                                        0.0,
                                        0.0,
                                        static_cast<double>(levels)};
    WriteValues(diag, file.get(), 0, header, double_precision, path);
  }

  // This process's run of file cells.
  int first = layout.first_row;
  int last = layout.last_row;
  // Tells whether cells outside the domain belong to the current run. The last process starts at
  // row 1 with it set and so takes the cells before its own; the others set it at their first own
  // cell. With owners none, none, 1, 1, none, 0, 0, none in a one-row file, process 1 writes cells
  // 0 to 4 and process 0 cells 5 to 7.
  bool include = false;
  if (size == 1) {
    first = 1;
    last = layout.nrows;
    include = true;
  } else if (rank == 0) {
    last = layout.nrows;
  } else if (rank == size - 1) {
    first = 1;
    include = true;
  }
  // This process's cells; an owner value at or below no-data is no process's.
  CellRules rules;
  rules.owner = CellRules::Owner::kAboveNoDataEqualsRank;
  const CellDomain own = OwnCellsOf(layout, rank).WithRules(rules);
  std::vector<double> buffer;
  long long start = -1;
  long long next = -1;
  // Adds one cell to the run: the first sets start, and each later one must be next in file order,
  // because the single write below places the buffer as one block. A null pointer fills the cell's
  // levels with no-data.
  auto append = [&](int r, int c, const double* values) {
    const long long cell = static_cast<long long>(r - 1) * ncols + (c - 1);
    if (start < 0) {
      start = next = cell;
    } else if (cell != next) {
      Fatal(diag, kCodeWriteError,
            "error writing stack " + path + ": the cells of process " + std::to_string(rank) +
                " are not one run in file order (row " + std::to_string(r) + ", column " +
                std::to_string(c) + ")");
    }
    ++next;
    for (int l = 0; l < per_cell; ++l) buffer.push_back(values ? values[l] : layout.nodata);
  };
  for (int r = std::max(first, 1); r <= std::min(last, layout.nrows); ++r) {
    // A row missing from the stack or the owner grid cannot be looked up; within a run it is
    // filled whole so that the run stays unbroken, otherwise it is skipped.
    if (!stack.HasRow(r) || stack.last_col() < ncols || !layout.owners->HasRow(r)) {
      if (include)
        for (int c = 1; c <= ncols; ++c) append(r, c, nullptr);
      continue;
    }
    const CellDomain::Row row = own.row(r);
    for (int c = 1; c <= ncols; ++c) {
      if (row.Owned(c)) {
        append(r, c, stack[r][c]);
        include = true;
      } else if (OwnerOf(layout, r, c) < 0) {
        // Outside the domain the stack's own values are written here, not the no-data value.
        if (include) append(r, c, stack[r][c]);
      } else {
        // Another process's cell ends the run; an own cell after it, once the run has begun, makes
        // append FATAL.
        include = false;
      }
    }
  }
  if (start >= 0)
    WriteValues(diag, file.get(), kHeaderValues + start * per_cell, buffer, double_precision, path);

  // Cells outside the domain that no process's run reaches.
  if (rank == 0 && size > 1)
    for (const auto& [cell, count] : UncoveredCells(layout, size)) {
      const std::vector<double> nodata(static_cast<std::size_t>(count * per_cell), layout.nodata);
      WriteValues(diag, file.get(), kHeaderValues + cell * per_cell, nodata, double_precision,
                  path);
    }

  // MPI_MODE_CREATE does not cut a file that is already there, so a longer leftover under the
  // temporary name would keep its tail. For 10 columns, 4 rows and 3 values per cell the size is
  // (120 + 12) * 8 = 1056 bytes in double precision.
  const MPI_Offset bytes =
      (static_cast<MPI_Offset>(ncols) * layout.nrows * per_cell + kHeaderValues) *
      (double_precision ? 8 : 4);
  CheckMpi(diag, MPI_File_set_size(file.get(), bytes), kCodeWriteError, "setting the stack size");
  file.Close("error closing stack " + path, kCodeWriteError);
  // The rename needs the collective close behind it; the barrier then holds the other processes
  // until the file stands under its final name.
  if (rank == 0) RenameStateIntoPlace(diag, temp, path);
  Barrier();
}

#else

void ReadGridRows(DiagStream&, const std::string&, int, bool, int, int, Matrix2&) {}
void ReadStackRows(DiagStream&, const std::string&, int, bool, int, int, Matrix3&) {}
void WriteStackFile(DiagStream&, const std::string&, const GridGeometry&, bool, const StripLayout&,
                    const Matrix3&) {}

#endif

}  // namespace torva::par

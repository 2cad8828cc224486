// Binary grid and stack files read and written by all processes together
// with MPI-IO: every process reads its own rows, and writes its own cells of
// a stack, at their offsets in the file, without a detour over process 0.
// Binary files hold a header of twelve values, then the cells row by row
// from the top, each row from the west, L + 1 values per cell for a stack;
// every value single (4 bytes) or double (8 bytes) precision. Collective:
// every process calls these for the same file. Every MPI-IO result is
// checked; in the serial build they do nothing.
#pragma once

#include <string>

namespace torva {

class DiagStream;
class Matrix2;
class Matrix3;
struct GridGeometry;
struct StripLayout;

namespace par {

// Reads rows first_row..last_row (ncols values each) of a binary grid into
// `grid`, which must hold them. Open failure: FATAL 21; a short or failed
// read: "error reading double grid <path>" (or float), FATAL 22; close
// failure: FATAL 23.
void ReadGridRows(DiagStream& diag, const std::string& path, int ncols, bool double_precision,
                  int first_row, int last_row, Matrix2& grid);

// The same for a stack of levels 0..stack.levels(), all values of the rows
// in one read; a short read names the first row it misses.
void ReadStackRows(DiagStream& diag, const std::string& path, int ncols, bool double_precision,
                   int first_row, int last_row, Matrix3& stack);

// Writes a binary stack: process 0 the header (geometry, five zeros, L),
// every process its cells in one write: its own cells with the cells
// outside the domain that follow them in file order (the last process also
// those before its first cell). Rows that no process covers (whole rows
// outside the domain between two processes' rows) are written as no-data by
// process 0. The file size is set to the whole file. The cells a process
// writes must be one run in file order, as the partition deals them out;
// otherwise FATAL 18. Create failure: FATAL 26; write failure: FATAL 18.
void WriteStackFile(DiagStream& diag, const std::string& path, const GridGeometry& geometry,
                    bool double_precision, const StripLayout& layout, const Matrix3& stack);

}  // namespace par
}  // namespace torva

// Stack files: a grid with the levels 0..L of every cell, as ASCII text or as
// binary values in single or double precision.
#pragma once

#include <string>

#include "grids/grid_file.h"

namespace torva {

class DiagStream;
class Matrix3;
struct GridWriteContext;

// Highest level count accepted from a stack header.
inline constexpr int kMaxStackLevels = 1000000;

// Writes levels 0..levels of every cell (absent rows as no-data) in the model
// geometry. In netCDF the levels become consecutive fields along t of
// path + ".nc", written by the context's netCDF writer (one of this call
// alone when there is no context or it holds none).
void WriteStack(DiagStream& diag, const GridGeometry& model, const std::string& path,
                const Matrix3& stack, int levels, OutputFormat format,
                const GridWriteContext* context = nullptr);

struct StackReadOptions {
  // Name of the reading module and file name of the zone grid, both named
  // when the stack's measures differ from the model grid's.
  std::string module_name;
  std::string zone_grid_file;
};

// How a stack file holds its values.
enum class StackForm { kSingle = 0, kAscii = 1, kDouble = 2 };

// What the reading process learns from a stack file before its values.
struct StackFileProbe {
  std::string path;
  StackForm form = StackForm::kDouble;
  GridHeader header;  // values 1..12
  int levels = 0;     // L
  CFile file;         // open, positioned at the first value
};

// Opens the stack, logs the read, reads and checks its header against the
// model grid and the file's length against its level count.
StackFileProbe ProbeStackFile(DiagStream& diag, const GridGeometry& model, const std::string& path,
                              const StackReadOptions& options);

// Reads the values of a probed stack into `dest`, which holds rows 1..nrows
// with its levels; closes the file.
void ReadStackData(DiagStream& diag, const GridGeometry& model, StackFileProbe& probe,
                   Matrix3& dest);

// Reads an ASCII or binary stack of the model geometry into a new stack of
// rows 1..nrows and returns its level count L. `header` receives values 1..12.
int ReadStack(DiagStream& diag, const GridGeometry& model, const std::string& path, Matrix3& dest,
              const StackReadOptions& options, GridHeader& header);

}  // namespace torva

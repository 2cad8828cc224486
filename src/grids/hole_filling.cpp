/*
 * Closes no-data holes in a grid by taking a value found nearby or a default value.
 * FillNoDataHoles first turns the file's no-data marker into the model's, then judges each cell
 * and collects the results in a second matrix, and copies that back only when a hole was found.
 * The search reads the grid and not the second matrix, so a filled cell never becomes the source
 * for another hole and the result does not depend on which hole is filled first.
 */
#include "grids/hole_filling.h"

#include <cstdio>
#include <memory>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "grids/grid_file.h"

namespace torva {

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

HoleFill HoleFillFromCode(int code) {
  if (code == 1) return HoleFill::kNeighbour;
  if (code == 2) return HoleFill::kDefault;
  return HoleFill::kNone;
}

bool FindNeighbourValue(const GridGeometry& model, const Matrix2& grid, int row, int col,
                        double& value) {
  for (int k = 1; k <= kHoleSearchDistance; ++k) {
    // With k = 1 the rows looked at are row-1 at col, row at col-1..col+1 and row+1 at
    // col-2..col+2. A larger k passes over cells already seen again, which changes nothing because
    // they held no data.
    for (int t = 0; t <= 2 * k; ++t) {
      const int r = row - k + t;
      if (r < 1 || r > model.nrows || !grid.HasRow(r)) continue;
      for (int c = std::max(col - t, 1); c <= std::min(col + t, model.ncols); ++c) {
        if (grid[r][c] != model.nodata) {
          value = grid[r][c];
          return true;
        }
      }
    }
  }
  return false;
}

void FillNoDataHoles(DiagStream& diag, const GridGeometry& model, const std::string& path,
                     Matrix2& grid, double file_nodata, const Matrix2& zone_grid,
                     const HoleFillOptions& options) {
  if (options.fill == HoleFill::kNone) return;
  if (options.verbose)
    diag << "... " + path + " checking nodata values and replace" << std::string(kEndEntry);
  // Opened before any cell is examined, so a log that cannot be opened ends the run even for a
  // grid without holes.
  std::unique_ptr<std::FILE, FileCloser> log(std::fopen(options.log_file.c_str(), "a"));
  if (!log) Fatal(diag, kCodeLogFileOpen, "error opening log file " + options.log_file);

  Matrix2 copy(1, model.nrows, model.ncols, 0);
  for (int r = 1; r <= model.nrows; ++r) {
    if (!grid.HasRow(r)) continue;
    for (int c = 1; c <= model.ncols; ++c) {
      // This changes the caller's grid directly and so lasts even when no hole is found.
      if (grid[r][c] == file_nodata) grid[r][c] = model.nodata;
      copy[r][c] = grid[r][c];
    }
  }

  long holes = 0;
  for (int r = 1; r <= model.nrows; ++r) {
    if (!grid.HasRow(r)) continue;
    for (int c = 1; c <= model.ncols; ++c) {
      if (!zone_grid.HasRow(r) || zone_grid[r][c] == model.nodata) {
        copy[r][c] = model.nodata;
        continue;
      }
      if (grid[r][c] != model.nodata) continue;
      ++holes;
      // The default is set without a search, and no line per cell is reported in this mode.
      if (options.fill == HoleFill::kDefault) {
        copy[r][c] = options.default_value;
        continue;
      }
      double found = 0.0;
      // Cells outside the domain still have their data in the grid here, so they can supply the
      // value.
      if (FindNeighbourValue(model, grid, r, c, found)) {
        // A value found nearby wins over the default value, reported or not.
        copy[r][c] = found;
        if (options.report) {
          diag << "DEBUG: y: " + std::to_string(r) + " x: " + std::to_string(c) + " in " + path +
                      ": " + StreamForm(grid[r][c]) + " replaced by " + StreamForm(found)
               << std::string(kEndEntry);
          std::fprintf(log.get(), "y: %d x: %d  in %s %lf replaced by %lf!\n", r, c, path.c_str(),
                       grid[r][c], found);
        }
      } else if (options.report) {
        std::fprintf(log.get(), "In %s is a too big hole at x/y = %d/%d\n!\n", path.c_str(), c, r);
        // Closing the log writes out the buffered line before Fatal, which does not return.
        log.reset();
        Fatal(diag, kCodeHoleTooBig,
              "In " + path + " is a too big hole at x/y = " + std::to_string(c) + "/" +
                  std::to_string(r) + "!");
      } else {
        copy[r][c] = options.default_value;
      }
    }
  }

  // Without a hole the copy is dropped, and data outside the domain stays in the grid.
  if (holes > 0) {
    diag << "DEBUG: In " + path + ": " + std::to_string(holes) + " nodata values replaced!"
         << std::string(kEndEntry);
    std::fprintf(log.get(), "in %s: %ld nodata values replaced!\n\n", path.c_str(), holes);
    for (int r = 1; r <= model.nrows; ++r)
      if (grid.HasRow(r))
        for (int c = 1; c <= model.ncols; ++c) grid[r][c] = copy[r][c];
  }
}

}  // namespace torva

/*
 * Cell sizes, corner coordinates, slope and aspect are computed here from the zone grid, the
 * elevation grid and whichever size grids were loaded. No state is kept between calls; results go
 * into the caller's matrices. Coordinates are summed from the size grids, so those have to be made
 * consistent first, and strips are handled from the bottom of the grid upwards, each handing its
 * top row to the next through a vector. Slope and aspect come from central differences, after
 * which cells lacking a neighbour are filled from nearby results.
 */
#include "control/domain_grids.h"

#include <cmath>
#include <sstream>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"

namespace torva {

namespace {

constexpr double kDegreesPerRadian = 57.29577951307855;
// An absolute limit on the relative area: against an expected 1.0, a loaded 1.000005 passes and
// 1.00002 stops the run.
constexpr double kAreaTolerance = 1e-5;

std::string ZeroCellSizeText(char axis, int r, int c, const std::string& file, bool closing) {
  std::ostringstream out;
  out << "cell size in " << axis << " direction is zero at row " << r << ", column " << c
      << ",\nread from file " << file << (closing ? "\n" : "");
  return out.str();
}

[[noreturn]] void InconsistentArea(const CellSizeGrids& g, double x, double y, double q,
                                   double area, DiagStream& diag) {
  std::ostringstream out;
  out << "Cell size Y (" << y << ", from " << g.y.file << ") times\ncell size X (" << x << ", from "
      << g.x.file << ") \ndivided by the mean cell area is " << q
      << " and differs from \nthe relative grid cell size " << area << " (from " << g.area.file
      << ") by more than 0.001%%\n";
  Fatal(diag, kCodeCellSize, out.str());
}

}  // namespace

void CheckCellSizes(const GridGeometry& geometry, RowRange rows, const Matrix2& zone,
                    CellSizeGrids& grids, DiagStream& diag) {
  const double nodata = geometry.nodata;
  const double cs = geometry.cellsize;
  const double cs2 = cs * cs;
  const bool lx = grids.x.loaded;
  const bool ly = grids.y.loaded;
  const bool la = grids.area.loaded;
  // All three matrices must exist, also for grids that were not loaded, because their computed
  // values are written here.
  Matrix2& gx = *grids.x.data;
  Matrix2& gy = *grids.y.data;
  Matrix2& ga = *grids.area.data;

  diag << "Checking cell sizes for variable Cells..."
       << "[end-entry]";
  // One cell size alone, without a relative cell area, says nothing about the
  // other direction: it takes the cell size of the header.
  if (lx != ly && !la) {
    diag << "INFO: only " << std::string(lx ? kCellSizeXId : kCellSizeYId) << " is given (from "
         << (lx ? grids.x.file : grids.y.file) << "); "
         << std::string(lx ? kCellSizeYId : kCellSizeXId) << " takes the cell size " << cs
         << " of the zone grid"
         << "[end-entry]";
  }

  for (int r = rows.first; r <= rows.last; ++r) {
    // Rows of the range that the zone matrix does not hold are skipped, leaving the three grids
    // untouched there.
    if (!zone.HasRow(r)) continue;
    for (int c = 1; c <= geometry.ncols; ++c) {
      double& x = gx[r][c];
      double& y = gy[r][c];
      double& area = ga[r][c];
      if (zone[r][c] == nodata) {
        x = nodata;
        y = nodata;
        area = nodata;
        continue;
      }
      if (lx && x == 0.0)
        Fatal(diag, kCodeCellSize, ZeroCellSizeText('x', r, c, grids.x.file, true));
      if (!lx && ly && y == 0.0)
        Fatal(diag, kCodeCellSize, ZeroCellSizeText('y', r, c, grids.y.file, false));
      if (lx && ly) {
        // The area in units of the header cell: with cs 100, sizes 50 and 200 give 10000 / 10000 =
        // 1.
        const double q = x * y / cs2;
        if (!la)
          area = q;
        else if (std::fabs(area - q) > kAreaTolerance)
          InconsistentArea(grids, x, y, q, area, diag);
      } else if (lx || ly) {
        // Whichever grid becomes `given` has passed its zero check above, so it can be divided by.
        double& given = lx ? x : y;
        double& missing = lx ? y : x;
        if (la) {
          // Solves area = x * y / cs2 for the unknown side: area 0.5, cs 100 and a given 50 yield
          // 5000 / 50 = 100.
          missing = area * cs2 / given;
        } else {
          missing = cs;
          area = given * cs / cs2;
        }
      } else {
        if (!la) area = 1.0;
        // With no side known the cell is taken as square: area 0.25 and cs 100 give two sides of
        // 50, and area 1 gives back cs.
        x = std::sqrt(cs2 * area);
        y = x;
      }
    }
  }
}

// For a strip that ends above row nrows, call this after the strip below has returned, since
// `edge` must hold that strip's result; `size_y`, if given, must then also hold row own.last + 1.
// A strip without rows leaves `edge` as it came.
void MakeCoordinates(const GridGeometry& geometry, RowRange own, const Matrix2& zone,
                     const Matrix2* size_x, const Matrix2* size_y, std::vector<double>& edge,
                     Matrix2& coord_x, Matrix2& coord_y) {
  const int ncols = geometry.ncols;
  const double nodata = geometry.nodata;
  const double cs = geometry.cellsize;
  auto regular_y = [&](int r) { return (geometry.nrows - r) * cs + geometry.yllcorner; };
  auto size_at = [&](const Matrix2* grid, int r, int c) {
    if (grid == nullptr) return cs;
    const double v = (*grid)[r][c];
    return v > nodata ? v : cs;
  };

  // x runs along each row, y up each column from the row below: rows for x
  // and blocks of columns for y are independent, the sums stay the same.
#pragma omp parallel for schedule(static)
  for (int r = own.last; r >= own.first; --r) {
    double x = geometry.xllcorner;
    coord_x[r][1] = x;
    for (int c = 2; c <= ncols; ++c) {
      // The corner moves by the width of the cell to the west: widths 10, 20, 10 from corner 0
      // give 0, 10, 30.
      x += size_at(size_x, r, c - 1);
      coord_x[r][c] = x;
    }
  }

  // Columns count from 1, so a usable edge has ncols + 1 entries; with a shorter one the bottom
  // row takes regular values.
  const bool from_edge = own.last < geometry.nrows && edge.size() > static_cast<std::size_t>(ncols);
  constexpr int kColumnBlock = 64;
  // Rounded up: 130 columns make 3 blocks, the last with columns 129 and 130 only.
  const int blocks = (ncols + kColumnBlock - 1) / kColumnBlock;
  // Unmasked y of the first own row, for the process above.
  std::vector<double> top(static_cast<std::size_t>(ncols) + 1, 0.0);
#pragma omp parallel for schedule(static)
  for (int b = 0; b < blocks; ++b) {
    const int c0 = 1 + b * kColumnBlock;
    const int c1 = std::min(ncols, c0 + kColumnBlock - 1);
    double below[kColumnBlock];
    // Rows must run upwards, as each y adds the height of the cell below to that cell's y, kept in
    // `below`. From 0, heights 10 and 20 in the two lowest rows give 0, 10, 30.
    for (int r = own.last; r >= own.first; --r) {
      for (int c = c0; c <= c1; ++c) {
        double v = regular_y(r);
        if (c >= 2) {
          if (r < own.last)
            v = below[c - c0] + size_at(size_y, r + 1, c);
          else if (from_edge)
            v = edge[c] + size_at(size_y, r + 1, c);
        }
        coord_y[r][c] = v;
        below[c - c0] = v;
      }
    }
    if (own.first <= own.last)
      for (int c = c0; c <= c1; ++c) top[c] = below[c - c0];
  }
  if (own.first <= own.last) {
    top[0] = regular_y(own.first);
    // Replaced only after the parallel loop, whose bottom row still reads the old values.
    edge = top;
  }

#pragma omp parallel for schedule(static)
  // Masking comes last, so that cells outside the domain still pass their sums on to the cells
  // above and to `edge`.
  for (int r = own.first; r <= own.last; ++r)
    for (int c = 1; c <= ncols; ++c)
      if (zone[r][c] == nodata) {
        coord_x[r][c] = nodata;
        coord_y[r][c] = nodata;
      }
}

// The aspect points downhill. With east 20, west 0, equal north and south and cell size 10, dzdx
// is 1: slope 45, aspect 180 - 0 + 90 = 270, a fall to the west. The sign term separates the two
// half circles that atan alone cannot tell apart. A level cell gets 0 for both.
SlopeAspect SlopeAspectAt(double north, double south, double west, double east, double cellsize) {
  const double dzdx = (east - west) / (2.0 * cellsize);
  const double dzdy = (north - south) / (2.0 * cellsize);
  SlopeAspect s;
  if (dzdx != 0.0 || dzdy != 0.0)
    s.slope = std::atan(std::sqrt(dzdx * dzdx + dzdy * dzdy)) * kDegreesPerRadian;
  if (dzdx != 0.0)
    s.aspect = 180.0 - std::atan(dzdy / dzdx) * kDegreesPerRadian + 90.0 * (dzdx > 0 ? 1 : -1);
  else
    s.aspect = dzdy > 0.0 ? 180.0 : 0.0;
  return s;
}

void FillFromNeighbours(const GridGeometry& geometry, int r, int c, Matrix2& grid,
                        NeighbourMean mean) {
  static constexpr int kOffsets[8][2] = {{-1, 1}, {0, 1},  {1, 1},   {1, 0},
                                         {1, -1}, {0, -1}, {-1, -1}, {-1, 0}};
  // A resultant shorter than this per vector counts as cancelled: rounding
  // leaves some 1e-13 of opposite directions.
  constexpr double kCancelled = 1e-9;
  double sum = 0.0;
  double east = 0.0;
  double north = 0.0;
  int count = 0;
  for (const auto& o : kOffsets) {
    const int i = r + o[0];
    const int j = c + o[1];
    if (i < 1 || i > geometry.nrows || j < 1 || j > geometry.ncols || !grid.HasRow(i)) continue;
    const double v = grid[i][j];
    if (v == geometry.nodata) continue;
    sum += v;
    if (mean == NeighbourMean::kDirection) {
      east += std::sin(v / kDegreesPerRadian);
      north += std::cos(v / kDegreesPerRadian);
    }
    ++count;
  }
  if (count == 0) return;
  // The result for plain values. For directions it stands only when the vectors cancel: 0 and 180
  // give 90.
  grid[r][c] = sum / count;
  // Directions are averaged as unit vectors, since 350 and 10 should give 0 and not their plain
  // mean of 180.
  if (mean == NeighbourMean::kDirection && std::hypot(east, north) > kCancelled * count) {
    double direction = std::atan2(east, north) * kDegreesPerRadian;
    // atan2 is negative for the western half, so -90 becomes 270. A tiny negative angle can round
    // to exactly 360 here, which the next line stores as 0.
    if (direction < 0.0) direction += 360.0;
    grid[r][c] = direction < 360.0 ? direction : 0.0;
  }
}

void ComputeSlopeAspect(const GridGeometry& geometry, RowRange held, const Matrix2& elevation,
                        Matrix2* slope, Matrix2* aspect, DiagStream& diag) {
  if (slope == nullptr && aspect == nullptr) return;
  const double nodata = geometry.nodata;
  const int nrows = geometry.nrows;
  const int ncols = geometry.ncols;
  diag << "calculating the lokal topography (aspect, slope ...).. "
       << "[end-entry]";

  auto set = [&](int r, int c, double s, double a) {
    if (slope) (*slope)[r][c] = s;
    if (aspect) (*aspect)[r][c] = a;
  };
  // Border cells lack at least one of the four neighbours; nodata marks them for the fill passes
  // below.
  for (int r = held.first; r <= held.last; ++r) {
    const bool border_row = r == 1 || r == nrows;
    for (int c = 1; c <= ncols; ++c)
      if (border_row || c == 1 || c == ncols) set(r, c, nodata, nodata);
  }

  // Every cell from its four neighbours' elevations: rows are independent.
#pragma omp parallel for schedule(static)
  for (int r = held.first + 1; r <= held.last - 1; ++r) {
    for (int c = 2; c <= ncols - 1; ++c) {
      const double n = elevation[r - 1][c];
      const double s = elevation[r + 1][c];
      const double w = elevation[r][c - 1];
      const double e = elevation[r][c + 1];
      if (n == nodata || s == nodata || w == nodata || e == nodata) {
        set(r, c, nodata, nodata);
        continue;
      }
      const SlopeAspect sa = SlopeAspectAt(n, s, w, e, geometry.cellsize);
      set(r, c, sa.slope, sa.aspect);
    }
  }

  // Filling works in place, so a cell may use values filled just before it; the result depends on
  // the row and column order, and the rows cannot run in parallel. The second pass reaches cells
  // that had no valid neighbour in the first; a cell that still has none keeps nodata.
  for (int pass = 0; pass < 2; ++pass) {
    for (int r = held.first; r <= held.last; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        if (elevation[r][c] == nodata) continue;
        if (aspect && (*aspect)[r][c] == nodata)
          FillFromNeighbours(geometry, r, c, *aspect, NeighbourMean::kDirection);
        if (slope && (*slope)[r][c] == nodata) FillFromNeighbours(geometry, r, c, *slope);
      }
    }
  }
}

}  // namespace torva

// Method 6 of the surface routing: the two-dimensional implicit diffusion
// wave on the water surface. The face conductances follow from the depths,
// the heads are iterated to the implicit solution of the sub-step, and the
// face discharges and velocities follow from the heads. A head that turns
// NaN or infinite writes a dump file in dump mode.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "lateral/surface_step_kernels.h"
#include "lateral/surfrout.h"

namespace torva {

namespace {

// The directions count clockwise from north in steps of 45 degrees, so the four faces have the odd
// numbers and the diagonals the even ones.
constexpr int kNorth = 1, kEast = 3, kSouth = 5, kWest = 7;
// The order north, east, south, west is shared with the face and conductance arrays below, which
// are indexed 0 to 3 in step with it.
constexpr int kFaces[4] = {kNorth, kEast, kSouth, kWest};

// Lets a unique_ptr close the file on every way out; a unique_ptr does not call its deleter for a
// null pointer.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Pads to at least two digits, so 7 becomes 07, while longer numbers are kept whole. The buffer is
// large enough for any 64-bit value.
std::string TwoDigits(long v) {
  char text[24];
  std::snprintf(text, sizeof text, "%02ld", v);
  return text;
}

}  // namespace

// Tells whether the face towards the second cell is closed: it lies outside the model, in a row
// not held here, or has no zone. The bounds are tested first, because the zone lookup relies on
// them.
bool surfaceroutingclass::NoExchangeAcross(int row, int col, int r2, int c2) const {
  const GridGeometry& g = geometry();
  if (r2 < 1 || r2 > g.nrows || c2 < 1 || c2 > g.ncols) return true;
  const Matrix2& zone = *ZoneGrid();
  if (!zone.HasRow(r2) || zone[r2][c2] == g.nodata) return true;
  // Different zones block the exchange only when zones are closed; otherwise water passes from
  // zone 3 to zone 4.
  return zones_closed_ && zone[r2][c2] != zone[row][col];
}

// Each cell stores only its east and south face. The west face is found in the cell to the left
// and the north face in the row above, so each shared face has one value for both cells.
void surfaceroutingclass::ComputeConductances() {
  const Matrix2& head = *grids_[kHead].data;
  const Matrix2& k_st = *grids_[kManning].data;
  const Matrix2& z = *elevation_;
  Matrix2& rx = *grids_[kRoughnessX].data;
  Matrix2& ry = *grids_[kRoughnessY].data;
  const CellDomain& domain = cells();
  const auto side = [&](int r, int c) {
    surface::FaceSide s;
    s.present = true;
    s.head = head[r][c];
    s.k = k_st[r][c];
    // Each side's transmissivity follows from its present head and ground, so the conductances
    // must be computed anew when the heads change.
    s.t = surface::Transmissivity(s.k, s.head, z[r][c], (CellKinds(r)[c] & kRiverCell) != 0);
    return s;
  };
  ForEachOwnRow<RowSchedule::kBlocks>(domain, [&](int r) {
    const CellDomain::Row row = domain.row(r);
    const unsigned char* kind = CellKinds(r);
    for (int c = row.first; c <= row.last; ++c) {
      if ((kind[c] & kComputedCell) == 0) continue;
      surface::FaceSide cell = side(r, c);
      // A closed face gets a default side without the present flag set, in place of a neighbour's
      // values.
      const surface::FaceSide east =
          NoExchangeAcross(r, c, r, c + 1) ? surface::FaceSide{} : side(r, c + 1);
      const surface::FaceSide south =
          NoExchangeAcross(r, c, r + 1, c) ? surface::FaceSide{} : side(r + 1, c);
      rx[r][c] = surface::FaceConductance(cell, east, true);
      ry[r][c] = surface::FaceConductance(cell, south, false);
    }
  });
}

// Computes the new heads of one row from the heads in start and returns the largest change. It
// writes only to out and, for river cells, to the old-head grid.
double surfaceroutingclass::HeadRow(int r, const double* const start[3], double* out, double dt) {
  const GridGeometry& g = geometry();
  const Matrix2& rx = *grids_[kRoughnessX].data;
  const Matrix2& ry = *grids_[kRoughnessY].data;
  const Matrix2& z = *elevation_;
  // Rows beyond the model have null pointers here, so each use below is guarded by the same row
  // test.
  const double* ground[3] = {r > 1 ? z[r - 1] : nullptr, z[r], r < g.nrows ? z[r + 1] : nullptr};
  const unsigned char* kind[3] = {r > 1 ? CellKinds(r - 1) : nullptr, CellKinds(r),
                                  r < g.nrows ? CellKinds(r + 1) : nullptr};
  const double* here = start[1];
  const double* zr = ground[1];
  const double* rx_r = rx[r];
  const double* ry_r = ry[r];
  const double* ry_above = r > 1 ? ry[r - 1] : nullptr;
  const double* size_x = cell_size_x_ != nullptr ? (*cell_size_x_)[r] : nullptr;
  const double* size_y = cell_size_y_ != nullptr ? (*cell_size_y_)[r] : nullptr;
  double* old = (*grids_[kHeadOld].data)[r];
  // The whole row is copied first, so that the cells skipped below keep their heads. The extra
  // element is the unused column 0.
  std::copy_n(here, static_cast<std::size_t>(g.ncols) + 1, out);
  const CellDomain::Row row = cells().row(r);
  double largest = 0.0;
  for (int c = row.first; c <= row.last; ++c) {
    if ((kind[1][c] & kComputedCell) == 0) continue;
    const double zc = zr[c];
    if ((kind[1][c] & kRiverCell) != 0) {
      // A river cell is held at its ground elevation, in the old heads as well, and does not count
      // towards the largest change.
      out[c] = old[c] = zc;
      continue;
    }
    const double a = size_x != nullptr ? size_x[c] : g.cellsize;
    const double b = size_y != nullptr ? size_y[c] : g.cellsize;
    const double hc = here[c];
    surface::HeadFace faces[4];
    // The stored conductances are scaled by the shape of the cell: with a = 10 and b = 20, north
    // and south faces get the factor 0.5, east and west faces 2. In the first row the cell's own
    // south value stands in for the missing one above.
    faces[0].conductance = r > 1 ? a / b * ry_above[c] : ry_r[c];
    faces[1].conductance = b / a * rx_r[c];
    faces[2].conductance = a / b * ry_r[c];
    faces[3].conductance = c > 1 ? b / a * rx_r[c - 1] : rx_r[c];
    // Without a conducting face nothing can flow, and the cell keeps the copied head.
    if (!(faces[0].conductance > 0.0 || faces[1].conductance > 0.0 || faces[2].conductance > 0.0 ||
          faces[3].conductance > 0.0))
      continue;
    const auto neighbour = [&](int dr, int cn) {
      return surface::NeighbourHead(hc, zc, start[dr + 1][cn], ground[dr + 1][cn],
                                    (kind[dr + 1][cn] & kRiverCell) != 0);
    };
    // At the model border the neighbour takes the cell's own head, so there is no head difference
    // across that face.
    faces[0].head = r > 1 ? neighbour(-1, c) : hc;
    faces[1].head = c < g.ncols ? neighbour(0, c + 1) : hc;
    faces[2].head = r < g.nrows ? neighbour(1, c) : hc;
    faces[3].head = c > 1 ? neighbour(0, c - 1) : hc;
    // The storage term starts from the old head, not from the last iterate hc, which only serves
    // to measure the change and to evaluate the neighbours.
    const double h = surface::NewHead(a * b, dt, old[c], faces, zc);
    out[c] = h;
    largest = std::max(largest, std::fabs(h - hc));
    // The negated comparison is true for NaN as well as for infinity. Columns start at 1, so 0
    // means that no bad head was found, and only the first one in a row is recorded.
    if (dump.dump_mode && !(std::fabs(h) <= DBL_MAX) && bad_columns_[std::size_t(r)] == 0) {
      bad_columns_[std::size_t(r)] = c;
      // What the dump file shows of the heads the update read.
      std::array<double, 5>& s = bad_start_[std::size_t(r)];
      // The centre comes first, then the faces in the order of kFaces; faces outside the model
      // stay no-data.
      s = {hc, kNoData, kNoData, kNoData, kNoData};
      for (int f = 0; f < 4; ++f) {
        const int dr = surface::kRowStep[std::size_t(kFaces[f])];
        const int cn = c + surface::kColStep[std::size_t(kFaces[f])];
        if (start[dr + 1] != nullptr && cn >= 1 && cn <= g.ncols)
          s[std::size_t(f) + 1] = start[dr + 1][cn];
      }
    }
  }
  return largest;
}

// Performs one iteration over the rows of this process and returns their largest head change. The
// halo rows are not exchanged here.
double surfaceroutingclass::IterateHeads(int iteration, double dt) {
  const GridGeometry& g = geometry();
  Matrix2& head = *grids_[kHead].data;
  const CellDomain& domain = cells();
  const int first = domain.first_row();
  const int last = domain.last_row();
  const auto width = static_cast<std::size_t>(g.ncols) + 1;
  // Rows from 1 to nrows index the vectors directly, so a thread can use its row number as its
  // private slot.
  const auto rows = static_cast<std::size_t>(g.nrows) + 2;
  // Allocated on the first call only; afterwards the two matrices change roles through the swap.
  if (head_next_.empty()) head_next_ = matrix(halo_first_, halo_last_, 1, g.ncols, g.nrows);
  Matrix2& next = head_next_;
  row_change_.assign(rows, 0.0);
  bad_columns_.assign(rows, 0);
  if (dump.dump_mode) bad_start_.resize(rows);
  // The rows of other processes keep their heads.
  for (int r = halo_first_; r <= halo_last_; ++r)
    if ((r < first || r > last) && head.HasRow(r)) std::copy_n(head[r], width, next[r]);
  // Every neighbour is read from the head grid, as it stood at the start of
  // the iteration; the new heads go to the other grid, so that the rows are
  // independent and the result does not depend on the threads or the
  // partition.
  ParallelRows<RowSchedule::kBlocks>(first, last, [&](int r) {
    const double* start[3] = {r > 1 ? head[r - 1] : nullptr, head[r],
                              r < g.nrows ? head[r + 1] : nullptr};
    // Slots are separate for each row, so the largest change can be collected after the parallel
    // part without locking.
    row_change_[std::size_t(r)] = HeadRow(r, start, next[r], dt);
  });
  // Puts the new heads into the head grid itself. From here on head holds the new values, so the
  // heads the update started from are available only in bad_start_ for the dump.
  std::swap(head, next);
  // The flag is reduced over the processes below. That is a collective call, made only in dump
  // mode, so the mode has to be set alike on all of them.
  bool found = false;
  for (int r = g.first_row; r <= g.last_row; ++r)
    if (bad_columns_[std::size_t(r)] != 0) {
      found = true;
      const int c = bad_columns_[std::size_t(r)];
      *diag_ << "NaN or Inf found for HEAD[" << r << "][" << c << "] (value: " << head[r][c]
             << ") in rank " << rank() << "[end-entry]";
      *diag_ << "writing dump file...[end-entry]";
      // A limit of 0 means no limit. With a limit of 2 and a count of 2, a further bad head is
      // reported but not written.
      if (dump.max_dump_files == 0 || dump_count_ < dump.max_dump_files)
        WriteDumpFile(r, c, iteration, dt, bad_start_[std::size_t(r)]);
      ++dump_count_;
    }
  // Every process stops when one of them met such a head.
  if (dump.dump_mode && par::ReduceMax(found ? 1.0 : 0.0) > 0.0 && dump.close_after_dump)
    Fatal(*diag_, kCodeCloseAfterDump,
          "\n\n -------- command line option -closeAfterDump active! "
          "---------------------------------------------\n\n"
          " a dumpfile has been written and Torva aborts now.\n"
          "-------------------------------------------------------------\n\n");
  double largest = 0.0;
  for (int r = g.first_row; r <= g.last_row; ++r)
    largest = std::max(largest, row_change_[std::size_t(r)]);
  return largest;
}

// Writes 55 raw doubles without a header: the sub-step, 25 grid values, 5 starting heads, the new
// head, 15 face values and 8 closing numbers. A reader finds them by position, so the order must
// not change.
void surfaceroutingclass::WriteDumpFile(int row, int col, int iteration, double dt,
                                        const std::array<double, 5>& start) {
  const GridGeometry& g = geometry();
  const ModelDate& d = current_date_;
  // A dump with the same row, column, iteration and hour has the same name and replaces the
  // earlier file.
  const std::string name = "surfrout_dump_row_" + std::to_string(row) + "_col_" +
                           std::to_string(col) + "_iteration_" + std::to_string(iteration) + "_" +
                           std::to_string(d.year) + TwoDigits(d.month) + TwoDigits(d.day) +
                           TwoDigits(d.hour) + ".dmp";
  const Matrix2& head = *grids_[kHead].data;
  const Matrix2& rx = *grids_[kRoughnessX].data;
  const Matrix2& ry = *grids_[kRoughnessY].data;
  const Matrix2& z = *elevation_;
  // The offsets give centre, north, east, south, west, the same order as in the stored starting
  // heads.
  const int rs[5] = {row, row - 1, row, row + 1, row};
  const int cs[5] = {col, col, col + 1, col, col - 1};
  const auto five = [&](const Matrix2& m, std::vector<double>& out) {
    for (int i = 0; i < 5; ++i) {
      const bool inside =
          rs[i] >= 1 && rs[i] <= g.nrows && cs[i] >= 1 && cs[i] <= g.ncols && m.HasRow(rs[i]);
      // A cell that cannot be read still takes its place as no-data, which keeps the later
      // positions fixed.
      out.push_back(inside ? m[rs[i]][cs[i]] : kNoData);
    }
  };
  std::vector<double> values{dt};
  // The river grids are dereferenced without a test, so BindRunoffGrids must have run before.
  const Matrix2* stencil[] = {&z, &rx, &ry, river_depth_, river_width_};
  for (const Matrix2* m : stencil) five(*m, values);
  values.insert(values.end(), start.begin(), start.end());
  values.push_back(head[row][col]);
  const double a = cell_size_x_ != nullptr ? (*cell_size_x_)[row][col] : g.cellsize;
  const double b = cell_size_y_ != nullptr ? (*cell_size_y_)[row][col] : g.cellsize;
  // Index 0 belongs to the centre and stays 0 in all three groups.
  double heads[5] = {0}, conductances[5] = {0}, products[5] = {0};
  double sum_c = 0.0, sum_p = 0.0;
  // Taken from the saved start, because the head grid already holds the bad value after the swap.
  const double hc = start[0];
  for (int f = 0; f < 4; ++f) {
    const int rn = rs[f + 1], cn = cs[f + 1];
    const bool inside = rn >= 1 && rn <= g.nrows && cn >= 1 && cn <= g.ncols;
    // Applies the same neighbour rule as HeadRow, so that the file shows the heads the update
    // worked with.
    heads[f + 1] = inside ? surface::NeighbourHead(hc, z[row][col], start[std::size_t(f) + 1],
                                                   z[rn][cn], IsRiver(rn, cn))
                          : hc;
  }
  // These four must stay equal to the face conductances in HeadRow, or the dump would no longer
  // explain the update.
  conductances[1] = row > 1 ? a / b * ry[row - 1][col] : ry[row][col];
  conductances[2] = b / a * rx[row][col];
  conductances[3] = a / b * ry[row][col];
  conductances[4] = col > 1 ? b / a * rx[row][col - 1] : rx[row][col];
  for (int f = 1; f <= 4; ++f) {
    products[f] = conductances[f] * heads[f];
    sum_c += conductances[f];
    sum_p += products[f];
  }
  for (const double* group : {heads, conductances, products})
    values.insert(values.end(), group, group + 5);
  // The sixth value is storage plus conductance: with a = b = 10, a sub-step of 5 and a sum of 4
  // it is 100 / 5 + 4 = 24.
  values.insert(values.end(), {a, b, hc, sum_c, sum_p, a * b / dt + sum_c, 0.0, 0.0});
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name.c_str(), "wb"));
  // A file that cannot be opened and an incomplete write both end the run.
  if (!file ||
      std::fwrite(values.data(), sizeof(double), values.size(), file.get()) != values.size())
    Fatal(*diag_, kCodeWriteError, "surface routing: the dump file " + name + " cannot be written");
}

// Derives discharge and velocity at the four faces of each computed cell that is no river, from
// the current heads and conductances. River cells are left to RiverFacesOfRow, which reads what is
// stored here.
void surfaceroutingclass::FluxesFromHeads() {
  const GridGeometry& g = geometry();
  const Matrix2& head = *grids_[kHead].data;
  const Matrix2& rx = *grids_[kRoughnessX].data;
  const Matrix2& ry = *grids_[kRoughnessY].data;
  const Matrix2& z = *elevation_;
  const CellDomain& domain = cells();
  const auto set_level0 = [&](int r, int c, double value) {
    fluxes_stack_[r][c][0] = value;
    fluxes_grid_[r][c] = value;
  };
  ForEachOwnRow<RowSchedule::kBlocks>(domain, [&](int r) {
    const CellDomain::Row row = domain.row(r);
    const unsigned char* kind = CellKinds(r);
    for (int c = row.first; c <= row.last; ++c) {
      // Both bits are masked, so the test passes only for a computed cell whose river bit is
      // clear.
      if ((kind[c] & (kComputedCell | kRiverCell)) != kComputedCell) continue;
      double* q = fluxes_stack_[r][c];
      double* v = velocity_stack_[r][c];
      const double a = cell_size_x_ != nullptr ? (*cell_size_x_)[r][c] : g.cellsize;
      const double b = cell_size_y_ != nullptr ? (*cell_size_y_)[r][c] : g.cellsize;
      const double hc = head[r][c];
      const double zc = z[r][c];
      const double dc = hc - zc;
      const double conductance[4] = {r > 1 ? a / b * ry[r - 1][c] : ry[r][c], b / a * rx[r][c],
                                     a / b * ry[r][c], c > 1 ? b / a * rx[r][c - 1] : rx[r][c]};
      // The diagonals have no face and stay 0, as do faces on the model border. Level 9 is not
      // touched.
      for (int l = 0; l <= 8; ++l) q[l] = v[l] = 0.0;
      if (!(conductance[0] > 0.0 || conductance[1] > 0.0 || conductance[2] > 0.0 ||
            conductance[3] > 0.0)) {
        set_level0(r, c, 0.0);
        velocity_grid_[r][c] = 0.0;
        continue;
      }
      for (int f = 0; f < 4; ++f) {
        const int d = kFaces[f];
        const int rn = r + surface::kRowStep[std::size_t(d)];
        const int cn = c + surface::kColStep[std::size_t(d)];
        if (rn < 1 || rn > g.nrows || cn < 1 || cn > g.ncols) continue;
        double h_n = head[rn][cn];
        double d_n = h_n - z[rn][cn];
        if ((CellKinds(rn)[cn] & kRiverCell) != 0) {
          // A river neighbour is taken as empty at this cell's ground level, so the full water
          // depth of the cell drives the flow.
          h_n = zc;
          d_n = 0.0;
        } else if (z[rn][cn] > hc) {
          // If the neighbour's ground lies above this head, only its water depth counts: for a
          // head of 100.2 beside ground 101 and head 101.05, the difference is 0.05 and not 0.85.
          h_n = hc + d_n;
        } else if (h_n < zc) {
          // A neighbour's head below this cell's ground is lifted to it, so the fall never exceeds
          // the own water depth: 100.2 over ground 100 gives 0.2 even beside a head of 99.
          h_n = zc;
          d_n = 0.0;
        }
        // Flows towards the south (north and south faces) or the east.
        const double flow = d == kNorth || d == kWest ? h_n - hc : hc - h_n;
        // Signs follow the compass and not the cell: inflow from the north is positive and outflow
        // to the north negative.
        q[d] = conductance[f] * flow;
        // Water crosses an east or west face over the cell's extent b, and a north or south face
        // over a.
        const double width = d == kEast || d == kWest ? b : a;
        const double mean_depth = 0.5 * (dc + d_n);
        // A face without conductance or mean depth gets no velocity, which avoids a division by
        // zero. A discharge of 0.02 over width 10 and depths 0.1 and 0.3 gives 0.02 / (10 * 0.2) =
        // 0.01.
        v[d] = conductance[f] > 0.0 && mean_depth != 0.0 ? q[d] / (width * mean_depth) : 0.0;
      }
      // Averages opposite faces and joins both axes: 3 at north and south with 4 at east and west
      // gives 5. The last test also turns a NaN into 0.
      const auto magnitude = [](const double* x) {
        const double ns = 0.5 * (std::fabs(x[kNorth]) + std::fabs(x[kSouth]));
        const double ew = 0.5 * (std::fabs(x[kEast]) + std::fabs(x[kWest]));
        const double m = std::sqrt(ns * ns + ew * ew);
        return m > 0.0 ? m : 0.0;
      };
      set_level0(r, c, magnitude(q));
      v[0] = magnitude(v);
      velocity_grid_[r][c] = v[0];
    }
  });
  // A river cell at the edge of a partition takes its faces from the row of another process, so
  // the halo has to hold the new fluxes and velocities.
  MPIExchangeHaloStack(0, &fluxes_stack_);
  MPIExchangeHaloGrid(0, &fluxes_grid_);
  MPIExchangeHaloStack(0, &velocity_stack_);
  MPIExchangeHaloGrid(0, &velocity_grid_);
}

// Fills the river cells of a row from the faces of their neighbours, and therefore needs the
// results of FluxesFromHeads, halo rows included.
void surfaceroutingclass::RiverFacesOfRow(int r) {
  const GridGeometry& g = geometry();
  const CellDomain::Row row = cells().row(r);
  const unsigned char* kind = CellKinds(r);
  for (int c = row.first; c <= row.last; ++c) {
    if ((kind[c] & (kComputedCell | kRiverCell)) != (kComputedCell | kRiverCell)) continue;
    for (Matrix3* stack : {&fluxes_stack_, &velocity_stack_}) {
      double* x = (*stack)[r][c];
      for (int l = 0; l <= 8; ++l) x[l] = 0.0;
      for (int d : kFaces) {
        const int rn = r + surface::kRowStep[std::size_t(d)];
        const int cn = c + surface::kColStep[std::size_t(d)];
        // The first test includes the model bounds, so the lookups of kind and stack below cannot
        // leave the grid.
        if (NoExchangeAcross(r, c, rn, cn) || !stack->HasRow(rn)) continue;
        // A river neighbour computes no faces: it sends nothing. (Its stack,
        // which this pass may be writing, is not read.)
        if ((CellKinds(rn)[cn] & kRiverCell) != 0) continue;
        // The river's north face is the south face of its northern neighbour. The sign carries
        // over unchanged, as it follows the compass for both cells.
        const double there = (*stack)[rn][cn][surface::Opposite(d)];
        x[d] = there == g.nodata ? 0.0 : there;
      }
      // Opposite faces are added here and not averaged as in FluxesFromHeads: 3 at north and south
      // with 4 at east and west gives 10.
      const double ns = std::fabs(x[kNorth]) + std::fabs(x[kSouth]);
      const double ew = std::fabs(x[kEast]) + std::fabs(x[kWest]);
      const double m = std::sqrt(ns * ns + ew * ew);
      x[0] = m > 0.0 ? m : 0.0;
    }
    // Copied after both stacks are done, to keep the flat grids equal to level 0.
    fluxes_grid_[r][c] = fluxes_stack_[r][c][0];
    velocity_grid_[r][c] = velocity_stack_[r][c][0];
  }
}

}  // namespace torva

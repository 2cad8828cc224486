// The groundwater solver of one sub-step: leakage, transmissivities, the
// iterations of every layer with halo exchanges and the global change, the
// oscillation count, the progress line and the Darcy fluxes.
//
// A relaxed sweep runs in red-black order (see gw::SorSweepRows): each half
// is shared over the threads by rows, and the halo rows of the heads are
// exchanged between the halves, so the heads depend neither on the number of
// threads nor on the number of processes. The row passes iterate the same
// cell equation by whole rows, in two colours like the sweeps (even rows,
// then odd rows, each reading only rows of the other colour), until the
// change is within the error limit. A row that several processes share is
// solved once across them: the rows of a colour with such borders are passed
// first, in order from north to south, on the main thread, handing the
// elimination from west to east (see gw::RowPassForward); every other row of
// the colour is passed in parallel.
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/parallel_rows.h"
#include "grids/distribution.h"
#include "grids/distribution_sweep.h"
#include "grids/grid_names.h"
#include "lateral/gwflow.h"

namespace torva {

namespace {

// Slots per thread, so that threads never write the same cache line.
constexpr std::size_t kSlotStride = 8;

std::size_t ThreadSlot() { return static_cast<std::size_t>(omp_get_thread_num()) * kSlotStride; }

std::size_t SlotCount() { return static_cast<std::size_t>(omp_get_max_threads()) * kSlotStride; }

}  // namespace

void gwflowclass::BuildCellKinds() {
  const GridGeometry& g = geometry();
  const auto width = static_cast<std::size_t>(g.ncols + 2);
  const int rows = g.last_row - g.first_row + 1;
  if (kind_rows_.empty()) {
    kind_data_.assign(width * static_cast<std::size_t>(std::max(rows, 0)), gw::kInactive);
    kind_rows_.assign(static_cast<std::size_t>(g.nrows + 2), nullptr);
    for (int r = g.first_row; r <= g.last_row; ++r)
      kind_rows_[static_cast<std::size_t>(r)] =
          kind_data_.data() + static_cast<std::size_t>(r - g.first_row) * width;
  }
  const CellDomain& own = cells();
  if (region_.empty()) {
    region_ = NewOwnGrid(kHeldGrid);
    own_region_ = NewOwnGrid(kOwnRowsGrid);
    for (int r = held_first_; r <= held_last_; ++r) {
      const CellDomain::Row row = own.row(r);
      for (int c = 1; c <= g.ncols; ++c) {
        region_[r][c] = row.Owned(c) ? rank() : -1.0;
        if (r >= g.first_row && r <= g.last_row) own_region_[r][c] = row.Own(c) ? rank() : -1.0;
      }
    }
  }
  const double nodata = g.nodata;
  const Matrix2& zone = *ZoneGrid();
  ForEachOwnRow(own, [&](int r) {
    const CellDomain::Row row = own.row(r);
    std::uint8_t* kind = kind_rows_[static_cast<std::size_t>(r)];
    for (int c = 1; c <= g.ncols; ++c) {
      const double glacier = glacier_ != nullptr ? glacier_held_[r][c] : 0.0;
      kind[c] = row.Own(c) && zone[r][c] > nodata && glacier < 1.0 ? gw::kActive : gw::kInactive;
    }
  });
}

void gwflowclass::RefreshNeighbourInputs() {
  const GridGeometry& g = geometry();
  const CellDomain& own = cells();
  const auto copy = [&](const Matrix2* from, Matrix2& to, bool clamp) {
    if (from == nullptr) return;
    if (to.empty()) to = NewOwnGrid(kHeldGrid);
    ForEachOwnRow(own, [&](int r) {
      for (int c = 0; c <= g.ncols; ++c)
        to[r][c] = clamp ? std::clamp((*from)[r][c], 0.0, 1.0) : (*from)[r][c];
    });
    MPIExchangeHaloGrid(0, &to);
  };
  copy(glacier_, glacier_held_, true);
  copy(frozen_, frozen_held_, false);
  copy(thaw_, thaw_held_, false);
}

void gwflowclass::CheckHeldRows() {
  std::string missing;
  const auto check = [&](const Matrix2* m, std::string_view id) {
    if (m != nullptr && missing.empty() && !(m->HasRow(held_first_) && m->HasRow(held_last_)))
      missing = std::string(id);
  };
  check(ZoneGrid(), kZoneGridId);
  check(cell_dx_, kCellSizeXId);
  check(cell_dy_, kCellSizeYId);
  for (int n = 1; n <= layer_count(); ++n) {
    const GroundwaterLayer& l = layer(n);
    check(l.thickness, "aquifer_thickness_" + std::to_string(n));
    check(l.kx, "gw_k_x_" + std::to_string(n));
    check(l.ky, "gw_k_y_" + std::to_string(n));
  }
  // Every process must end alike, or the others would wait for it.
  const bool any = par::ReduceMax(missing.empty() ? 0.0 : 1.0) > 0.0;
  if (!any) return;
  Fatal(*diag_, kCodeGridMissing,
        "in modul " + name_ + ": the grid " + (missing.empty() ? "of another process" : missing) +
            " must hold rows " + std::to_string(held_first_) + " to " + std::to_string(held_last_) +
            " (the own rows and their neighbours)");
}

void gwflowclass::FindSweepBorders() {
  borders_.clear();
  border_rows_.clear();
  const GridGeometry& g = geometry();
  is_border_row_.assign(static_cast<std::size_t>(g.nrows + 2), 0);
  const CellDomain& own = cells();
  const Matrix2* owners = own.grids().owners;
  if (owners == nullptr || size() < 2) return;
  for (int r = g.first_row; r <= g.last_row; ++r) {
    const CellDomain::Row row = own.row(r);
    const std::size_t before = borders_.size();
    for (int c = 1; c <= g.ncols; ++c) {
      if (!row.Own(c)) continue;
      if (c > 1 && row.InZone(c - 1) && !row.Owned(c - 1))
        borders_.push_back({r, c, static_cast<int>((*owners)[r][c - 1]), false});
      if (c < g.ncols && row.InZone(c + 1) && !row.Owned(c + 1))
        borders_.push_back({r, c, static_cast<int>((*owners)[r][c + 1]), true});
    }
    if (borders_.size() != before) {
      border_rows_.push_back(r);
      is_border_row_[static_cast<std::size_t>(r)] = 1;
    }
  }
}

gw::LayerGrid gwflowclass::Grid() const {
  gw::LayerGrid grid;
  const GridGeometry& g = geometry();
  grid.nrows = g.nrows;
  grid.ncols = g.ncols;
  grid.nodata = g.nodata;
  grid.dx = dx_;
  grid.dy = dy_;
  grid.cell_dx = cell_dx_ != nullptr ? cell_dx_->rows() : nullptr;
  grid.cell_dy = cell_dy_ != nullptr ? cell_dy_->rows() : nullptr;
  grid.kind = kind_rows_.data();
  grid.zone = ZoneGrid()->rows();
  grid.glacier = glacier_ != nullptr ? glacier_held_.rows() : nullptr;
  grid.zones_closed = zones_closed_;
  return grid;
}

gw::SorLayer gwflowclass::SorLayerOf(int k) const {
  const GroundwaterLayer& l = layers_.at(static_cast<std::size_t>(k - 1));
  gw::SorLayer s;
  s.grid = Grid();
  s.h = const_cast<Matrix2&>(l.head).rows();
  s.h0 = l.head_old.rows();
  s.h_prev = const_cast<Matrix2&>(l.head_prev_sweep).rows();
  s.tx = l.tx.rows();
  s.ty = l.ty.rows();
  s.top = l.upper.rows();
  s.storage = l.storage->rows();
  s.storage_top = layers_.front().storage->rows();
  s.fixed_head = l.fixed_head->rows();
  s.fixed_inflow = l.fixed_inflow->rows();
  s.leakage_below = k < layer_count() ? l.leakage.rows() : nullptr;
  s.leakage_above = k > 1 ? layers_.at(static_cast<std::size_t>(k - 2)).leakage.rows() : nullptr;
  s.dt = SubStepSeconds();
  s.theta = gw_.theta;
  s.omega = gw_.adaptive ? 0.0 : gw_.sor;
  return s;
}

void gwflowclass::ComputeLeakage() {
  const double nodata = geometry().nodata;
  const CellDomain& own = cells();
  const Matrix2& zone = *ZoneGrid();
  for (int k = 1; k < layer_count(); ++k) {
    GroundwaterLayer& upper = layer(k);
    const GroundwaterLayer& lower = layer(k + 1);
    ForEachOwnRow(own, [&](int r) {
      const CellDomain::Row row = own.row(r);
      for (int c = row.first; c <= row.last; ++c) {
        if (!row.Own(c)) continue;
        const double glacier = glacier_ != nullptr ? glacier_held_[r][c] : 0.0;
        if (zone[r][c] == nodata || glacier >= 1.0) {
          upper.leakage[r][c] = 0.0;
          continue;
        }
        upper.leakage[r][c] = gw::Leakage((*upper.kolmation)[r][c], upper.head[r][c],
                                          lower.head[r][c], lower.upper[r][c]);
      }
    });
  }
}

void gwflowclass::ComputeTransmissivities() {
  const GridGeometry& g = geometry();
  const CellDomain& own = cells();
  for (int k = 1; k <= layer_count(); ++k) {
    GroundwaterLayer& l = layer(k);
    gw::TransmissivityLayer t;
    t.nrows = g.nrows;
    t.ncols = g.ncols;
    t.nodata = g.nodata;
    t.zone = ZoneGrid()->rows();
    t.region = region_.rows();
    t.rank = rank();
    t.glacier = glacier_ != nullptr ? glacier_held_.rows() : nullptr;
    t.thickness = l.thickness->rows();
    t.head = l.head.rows();
    t.top = l.upper.rows();
    t.kx = l.kx->rows();
    t.ky = l.ky->rows();
    if (k == 1) {
      t.frozen = frozen_ != nullptr ? frozen_held_.rows() : nullptr;
      t.thaw = frozen_ == nullptr && thaw_ != nullptr ? thaw_held_.rows() : nullptr;
    }
    t.frozen_scaling = gw_.frozen_depth_scaling;
    t.zones_closed = zones_closed_;
    t.tx = l.tx.rows();
    t.ty = l.ty.rows();
    ForEachOwnRow(own, [&](int r) { gw::TransmissivityRows(t, r, r); });
  }
}

double gwflowclass::SolveSOR(int k) {
  GroundwaterLayer& l = layer(k);
  const gw::SorLayer s = SorLayerOf(k);
  gw::SweepResult total;
  // Per-thread slots, sized once and cleared for every sweep.
  std::vector<double>& max_change = sweep_max_change_;
  std::vector<double>& factor_sum = sweep_factor_sum_;
  std::vector<long long>& factor_count = sweep_factor_count_;
  max_change.assign(SlotCount(), 0.0);
  factor_sum.assign(SlotCount(), 0.0);
  factor_count.assign(SlotCount(), 0);
  for (int colour = 0; colour <= 1; ++colour) {
    // The second half reads the first half's new values of the cells that
    // other processes own.
    if (colour == 1) MPIExchangeHaloGrid(0, &l.head);
    ForEachOwnRow(cells(), [&](int r) {
      const gw::SweepResult row = gw::SorSweepRow(s, r, colour);
      const std::size_t slot = ThreadSlot();
      max_change[slot] = std::max(max_change[slot], row.max_change);
      factor_sum[slot] += row.factor_sum;
      factor_count[slot] += row.factor_count;
    });
  }
  for (std::size_t i = 0; i < max_change.size(); i += kSlotStride) {
    total.max_change = std::max(total.max_change, max_change[i]);
    total.factor_sum += factor_sum[i];
    total.factor_count += factor_count[i];
  }
  iterations_.factor_sum = total.factor_sum;
  iterations_.factor_count = total.factor_count;
  return total.max_change;
}

namespace {

// The messages of the row pass as values.
constexpr int kLinkValues = 6;
constexpr int kReplyValues = 2;

std::array<double, kLinkValues> LinkValues(const gw::RowPassLink& link) {
  return {link.in_run ? 1.0 : 0.0, link.zone, link.head, link.diag, link.rhs, link.upper};
}

gw::RowPassLink LinkFrom(const std::array<double, kLinkValues>& v) {
  return {v[0] != 0.0, v[1], v[2], v[3], v[4], v[5]};
}

// What is left of the way to the solution after a pass that changed the
// heads by at most `change`, the one before by `last` (0 before the first):
// change * rho / (1 - rho) with rho = change / last, and the whole change
// while it does not yet shrink.
double RemainingChange(double last, double change) {
  if (!(last > 0.0) || !(change < last)) return change;
  const double rho = change / last;
  return std::max(change, change * rho / (1.0 - rho));
}

// The row solves of a pass go in two colours, the even rows first: a row
// reads only rows of the other colour.
int RowColour(int r) { return r & 1; }

}  // namespace

double gwflowclass::SolveRows(int k) {
  const gw::RowPassLayer p = SorLayerOf(k);
  const int ncols = geometry().ncols;
  const CellDomain& own = cells();
  double result = 0.0;
  std::vector<double> max_change(SlotCount(), 0.0);
  for (int colour = 0; colour <= 1; ++colour) {
    // The rows of the second colour read the new heads of the first, also
    // in the rows of other processes.
    if (colour == 1) MPIExchangeHaloGrid(0, &layer(k).head);
    result = std::max(result, SolveBorderRows(p, colour));
    ParallelRowsWithState(
        own.first_row(), own.last_row(),
        [ncols] {
          gw::RowPassScratch scratch;
          scratch.Resize(ncols);
          return scratch;
        },
        [&](int r, gw::RowPassScratch& scratch) {
          if (RowColour(r) != colour || is_border_row_[static_cast<std::size_t>(r)] != 0) return;
          const std::size_t slot = ThreadSlot();
          max_change[slot] = std::max(max_change[slot], gw::SolveRowPass(p, r, scratch));
        });
  }
  for (std::size_t i = 0; i < max_change.size(); i += kSlotStride)
    result = std::max(result, max_change[i]);
  return result;
}

// Rows shared with other processes, in order: the forward elimination part
// by part from west to east, then the back substitution from east to west,
// each border handing its message on.
double gwflowclass::SolveBorderRows(const gw::RowPassLayer& p, int colour) {
  struct Part {
    int first = 0;
    int last = 0;
    int west = -1;  // partner across the west end; -1 none
    int east = -1;
  };
  if (border_rows_.empty()) return 0.0;
  const int ncols = geometry().ncols;
  double result = 0.0;
  std::vector<Part> parts;
  gw::RowPassScratch scratch;
  scratch.Resize(ncols);
  std::size_t b = 0;
  for (const int r : border_rows_) {
    const std::size_t first_border = b;
    while (b < borders_.size() && borders_[b].row == r) ++b;
    if (RowColour(r) != colour) continue;
    parts.clear();
    Part part{1, ncols, -1, -1};
    for (std::size_t i = first_border; i < b; ++i) {
      const SweepBorder& border = borders_[i];
      if (border.send) {
        part.last = border.col;
        part.east = border.partner;
        parts.push_back(part);
        part = {border.col + 1, ncols, -1, -1};
      } else {
        part.last = border.col - 1;
        parts.push_back(part);
        part = {border.col, ncols, border.partner, -1};
      }
    }
    parts.push_back(part);

    gw::RowPassLink from_west;
    for (const Part& q : parts) {
      if (q.west >= 0) {
        std::array<double, kLinkValues> v{};
        par::ReceiveRowPassValues(*diag_, v.data(), kLinkValues, q.west,
                                  par::RowPassMessage::kForward);
        from_west = LinkFrom(v);
      }
      gw::RowPassLink to_east;
      gw::RowPassForward(p, r, q.first, q.last, q.west >= 0 ? &from_west : nullptr,
                         q.east >= 0 ? &to_east : nullptr, scratch);
      if (q.east >= 0) {
        const std::array<double, kLinkValues> v = LinkValues(to_east);
        par::SendRowPassValues(*diag_, v.data(), kLinkValues, q.east,
                               par::RowPassMessage::kForward);
      }
    }
    for (auto q = parts.rbegin(); q != parts.rend(); ++q) {
      gw::RowPassReply from_east;
      if (q->east >= 0) {
        std::array<double, kReplyValues> v{};
        par::ReceiveRowPassValues(*diag_, v.data(), kReplyValues, q->east,
                                  par::RowPassMessage::kReply);
        from_east = {v[0] != 0.0, v[1]};
      }
      gw::RowPassReply to_west;
      result = std::max(
          result, gw::RowPassBackward(p, r, q->first, q->last, q->east >= 0 ? &from_east : nullptr,
                                      q->west >= 0 ? &to_west : nullptr, scratch));
      if (q->west >= 0) {
        const std::array<double, kReplyValues> v{to_west.joined ? 1.0 : 0.0, to_west.head};
        par::SendRowPassValues(*diag_, v.data(), kReplyValues, q->west,
                               par::RowPassMessage::kReply);
      }
    }
  }
  return result;
}

double gwflowclass::CountOscillations(int k) {
  const GroundwaterLayer& l = layer(k);
  const gw::LayerGrid grid = Grid();
  std::vector<gw::OscillationSums> slots(SlotCount());
  ForEachOwnRow(cells(), [&](int r) {
    gw::CountOscillationRows(grid, l.head.rows(), l.head_old.rows(), l.head_old_old.rows(),
                             gw_.max_error, r, r, slots[ThreadSlot()]);
  });
  gw::OscillationSums sums;
  for (std::size_t i = 0; i < slots.size(); i += kSlotStride) {
    sums.count += slots[i].count;
    sums.sum += slots[i].sum;
    sums.max = std::max(sums.max, slots[i].max);
  }
  sums.count = par::ReduceSum(sums.count);
  sums.sum = par::ReduceSum(sums.sum);
  sums.max = par::ReduceMax(sums.max);
  iterations_.oscillations = sums;
  return static_cast<double>(sums.count);
}

void gwflowclass::ComputeDarcyFluxes() {
  const GridGeometry& g = geometry();
  const CellDomain& own = cells();
  for (int k = 1; k <= layer_count(); ++k) {
    GroundwaterLayer& l = layer(k);
    gw::DarcyLayer d;
    d.nrows = g.nrows;
    d.ncols = g.ncols;
    d.nodata = g.nodata;
    d.dx = dx_;
    d.dy = dy_;
    d.cell_dx = cell_dx_ != nullptr ? cell_dx_->rows() : nullptr;
    d.cell_dy = cell_dy_ != nullptr ? cell_dy_->rows() : nullptr;
    d.zone = ZoneGrid()->rows();
    d.region = own_region_.rows();
    d.rank = rank();
    d.glacier = glacier_ != nullptr ? glacier_held_.rows() : nullptr;
    d.h = l.head.rows();
    d.kx = l.kx->rows();
    d.ky = l.ky->rows();
    d.qx = l.qx.rows();
    d.qy = l.qy.rows();
    ForEachOwnRow(own, [&](int r) { gw::DarcyFluxRows(d, r, r); });
  }
}

void gwflowclass::ExchangeLayerHalos(int k) {
  GroundwaterLayer& l = layer(k);
  MPIExchangeHaloGrid(0, &l.head);
  MPIExchangeHaloGrid(0, &l.head_old);
  MPIExchangeHaloGrid(0, &l.head_old_old);
}

bool gwflowclass::ProgressDue() const {
  const int every = GetReportInterval();
  if (omp_in_parallel() != 0 || every <= 0) return false;
  const long hour =
      current_date_.hour + static_cast<long>(std::floor(settings_.min_to_int_end / 60.0));
  return hour % every == 0;
}

void gwflowclass::IterateLayer(int k) {
  GroundwaterLayer& l = layer(k);
  const gw::LayerGrid grid = Grid();
  ForEachOwnRow(cells(), [&](int r) {
    gw::ApplyFixedHeads(grid, l.fixed_head->rows(), l.head.rows(), l.head_old.rows(),
                        l.head_old_old.rows(), r, r);
  });
  EndIfHeadsLeaveRange(k, true);
  iterations_.count = 0;
  iterations_.factor_sum = 0.0;
  iterations_.factor_count = 0;
  // A sweep that met a head that is not a number reports an infinite change
  // and ends the iterations, so the check below names the cell it began at.
  const bool iterates = gw_.sweeps() || gw_.row_pass();
  double last_change = 0.0;
  double remaining = 0.0;
  do {
    ++iterations_.count;
    ExchangeLayerHalos(k);
    double change = 0.0;
    if (gw_.sweeps()) change = SolveSOR(k);
    if (gw_.row_pass()) change = SolveRows(k);
    iterations_.max_change = par::ReduceMax(change);
    remaining = iterations_.max_change;
    // The row passes shrink the change by a steady factor rho; the heads
    // then lie about change * rho / (1 - rho) from the solution, which is
    // what must fall within the error limit.
    if (gw_.row_pass()) {
      remaining = RemainingChange(last_change, iterations_.max_change);
      last_change = iterations_.max_change;
    }
  } while (iterations_.count < gw_.max_iterations && remaining > gw_.max_error &&
           std::isfinite(iterations_.max_change) && iterates);
  EndIfHeadsLeaveRange(k, false);
  CountOscillations(k);
  if (!ProgressDue()) return;
  *diag_ << "GWlevel " << k << ", MPI-rank " << rank() << ", Steps ";
  if (iterates) {
    const gw::OscillationSums& o = iterations_.oscillations;
    *diag_ << iterations_.count << " err " << iterations_.max_change;
    if (gw_.sweeps()) {
      const double factor =
          gw_.adaptive
              ? (iterations_.factor_count > 0
                     ? iterations_.factor_sum / static_cast<double>(iterations_.factor_count)
                     : 0.0)
              : gw_.sor;
      *diag_ << ", SOR " << factor;
    }
    const double mean = o.count > 0 ? o.sum / static_cast<double>(o.count) : 0.0;
    *diag_ << ", osc. at " << o.count << " points (av: " << mean << ", max " << o.max << ")";
  }
  *diag_ << "[end-entry]";
}

void gwflowclass::EndIfHeadsLeaveRange(int k, bool at_start) {
  const GroundwaterLayer& l = layer(k);
  const GridGeometry& g = geometry();
  const auto width = static_cast<double>(g.ncols) + 1.0;
  // Per thread the first such cell as row * width + column; the rows of a
  // thread come in order, so its first find is its smallest.
  std::vector<double> first(SlotCount(), -1.0);
  ForEachOwnRow(cells(), [&](int r) {
    const std::size_t slot = ThreadSlot();
    if (first[slot] >= 0.0) return;
    const std::uint8_t* kind = kind_rows_[static_cast<std::size_t>(r)];
    for (int c = 1; c <= g.ncols; ++c) {
      if (kind[c] != gw::kActive ||
          gw::HeadInRange(l.head[r][c], l.upper[r][c], (*l.thickness)[r][c])) {
        continue;
      }
      first[slot] = r * width + c;
      return;
    }
  });
  double mine = -1.0;
  for (std::size_t i = 0; i < first.size(); i += kSlotStride)
    if (first[i] >= 0.0 && (mine < 0.0 || first[i] < mine)) mine = first[i];
  // The smallest over all processes, as the largest of the negated.
  const double found = -par::ReduceMax(mine >= 0.0 ? -mine : -1e300);
  if (found > 1e299) return;
  const int r = static_cast<int>(found / width);
  const int c = static_cast<int>(found - r * width);
  // Only the owner holds the cell; it tells the others what it found.
  const bool own = found == mine;
  const auto from_owner = [own](double v) {
    return par::ReduceMax(own ? v : -std::numeric_limits<double>::infinity());
  };
  const bool finite = from_owner(own && std::isfinite(l.head[r][c]) ? 1.0 : 0.0) > 0.0;
  if (dump_.dump_mode && own) WriteDumpFile(k, r, c, finite);
  const ModelDate& d = current_date_;
  std::string what;
  if (finite) {
    const double head = from_owner(own ? l.head[r][c] : 0.0);
    const double top = from_owner(own ? l.upper[r][c] : 0.0);
    const double thickness = from_owner(own ? (*l.thickness)[r][c] : 0.0);
    what = Format(" is %g m, further than %g km from its layer (top %g m, thickness %g m) ", head,
                  gw::kHeadRange / 1000.0, top, thickness) +
           (at_start ? "at the start of " : "after the solver in ");
  } else {
    what = at_start ? " is NaN or infinite at the start of " : " turned NaN or infinite in ";
  }
  Fatal(*diag_, kCodeGroundwaterHeadNotFinite,
        "in modul " + name_ + ": the head of layer " + std::to_string(k) + " in row " +
            std::to_string(r) + ", column " + std::to_string(c) + what + "sub-step " +
            std::to_string(sub_step_) + " of the step " + std::to_string(d.year) + "-" +
            std::to_string(d.month) + "-" + std::to_string(d.day) + " " + std::to_string(d.hour) +
            " h (solver " + std::to_string(gw_.solver_number) +
            "); the storage coefficients, conductivities, leakage coefficients and fixed " +
            "inflows of the layer give no " +
            (finite ? "heads within that range" : "finite heads"));
}

// The stencil of cell (r, c) of layer k as the solver saw it, as 8-byte
// doubles: the sub-step length; for the cell and its north, east, south and
// west neighbours (-9999 outside the grid) the head, the head at the start of
// the sub-step, the east- and south-face transmissivities, the storage
// coefficient, the layer top, the fixed head and the fixed inflow; then the
// leakage to the layer above and from the layer below (0 where none).
void gwflowclass::WriteDumpFile(int k, int r, int c, bool finite) const {
  const auto& l = layers_.at(static_cast<std::size_t>(k - 1));
  const GridGeometry& g = geometry();
  const ModelDate& d = current_date_;
  char date[16];
  std::snprintf(date, sizeof date, "%d%02d%02d%02d", d.year, d.month % 100, d.day % 100,
                d.hour % 100);
  const std::string name = "gwflow_dump_layer_" + std::to_string(k) + "_row_" + std::to_string(r) +
                           "_col_" + std::to_string(c) + "_substep_" + std::to_string(sub_step_) +
                           "_" + date + ".dmp";
  std::vector<double> v{SubStepSeconds()};
  const int rows[5] = {r, r - 1, r, r + 1, r};
  const int cols[5] = {c, c, c + 1, c, c - 1};
  const Matrix2* grids[8] = {&l.head,   &l.head_old, &l.tx,        &l.ty,
                             l.storage, &l.upper,    l.fixed_head, l.fixed_inflow};
  for (const Matrix2* m : grids)
    for (int i = 0; i < 5; ++i) {
      const bool inside = rows[i] >= 1 && rows[i] <= g.nrows && cols[i] >= 1 &&
                          cols[i] <= g.ncols && m->HasRow(rows[i]);
      v.push_back(inside ? (*m)[rows[i]][cols[i]] : -9999.0);
    }
  v.push_back(k > 1 ? layers_.at(static_cast<std::size_t>(k - 2)).leakage[r][c] : 0.0);
  v.push_back(k < layer_count() ? l.leakage[r][c] : 0.0);
  *diag_ << (finite ? "Head out of range" : "NaN or Inf") << " found for groundwater HEAD[" << r
         << "][" << c << "] of layer " << k << " in rank " << rank() << "; writing dump file "
         << name << "[end-entry]";
  // In the working directory, as the other models' dump files.
  std::FILE* f = std::fopen(name.c_str(), "wb");
  bool written = f != nullptr && std::fwrite(v.data(), sizeof(double), v.size(), f) == v.size();
  if (f != nullptr && std::fclose(f) != 0) written = false;
  if (!written)
    Fatal(*diag_, kCodeWriteError, "groundwater: the dump file " + name + " cannot be written");
}

void gwflowclass::PrepareSubStep() {
  RefreshNeighbourInputs();
  BuildCellKinds();
}

void gwflowclass::Solve() {
  if (IsActive() == 0 || layer_count() < 1) return;
  PrepareSubStep();
  ComputeLeakage();
  SolveFromStartHeads();
}

void gwflowclass::SolveFromStartHeads() {
  for (int k = 1; k <= layer_count(); ++k) ExchangeLayerHalos(k);
  ComputeTransmissivities();
  for (int k = 1; k <= layer_count(); ++k) {
    GroundwaterLayer& l = layer(k);
    for (Matrix2* m : {&l.qx, &l.qy, &l.tx, &l.ty}) MPIExchangeHaloGrid(0, m);
    IterateLayer(k);
  }
  for (int k = 1; k <= layer_count(); ++k) MPIExchangeHaloGrid(0, &layer(k).head);
  ComputeDarcyFluxes();
  for (int k = 1; k <= layer_count(); ++k) MPIExchangeHaloGrid(0, &layer(k).head);
}

}  // namespace torva

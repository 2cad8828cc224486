/*
 * Turns layer geometry and heads into face transmissivities, iterates the heads of a groundwater
 * layer over an implicit sub-step and derives fluxes from them. TransmissivityRows stores a cell's
 * east and south faces; CellConductances takes the other two from the west and north cells, so tx
 * and ty must be filled before a solve. Heads then come from SorSweep, cell by cell in two
 * colours, or from the row pass, which solves whole runs of a row at once; both update h in place
 * against an unchanged h0. A row pass split over processes needs RowPassForward from west to east,
 * then RowPassBackward from east to west, with the same scratch contents in between.
 */
#include "lateral/gwflow_kernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace torva::gw {

namespace {

// Transmissivity of one cell from its saturated thickness.
double CellTransmissivity(const FaceSide& s, bool unconfined) {
  // With the top at 10 m, a head of 8 m and 5 m of effective thickness, 3 m are saturated. A head
  // below the layer's bottom makes this negative, which FaceTransmissivity treats as dry.
  const double saturated = unconfined ? s.head - s.top + s.effective_thickness : s.thickness;
  return saturated * s.conductivity;
}

}  // namespace

double FaceTransmissivity(const FaceSide& p, const FaceSide& n, bool p_unconfined_at_margin) {
  const double limit_p = p.top + kConfinedMargin;
  const bool p_unconfined = p_unconfined_at_margin ? p.head <= limit_p : p.head < limit_p;
  double tp = p.glacier <= 0.0 ? CellTransmissivity(p, p_unconfined) : 0.0;
  const bool n_joins = n.exists && n.open;
  double tn = 0.0;
  if (n_joins && n.glacier <= 0.0) {
    tn = CellTransmissivity(n, n.head < n.top + kConfinedMargin);
  }
  // A dry cell passes on the water that flows into it from a wet neighbour.
  if (tp <= 0.0) {
    // At most one side is replaced: this needs tn above 0, and then the test on tn below cannot
    // hold. A partly glaciated p stays at 0, since its glacier fraction must be exactly 0 here.
    tp = (tn > 0.0 && n.head > p.head && p.conductivity > 0.0 && p.glacier == 0.0) ? tn : 0.0;
  }
  if (tn <= 0.0) {
    tn = (n_joins && tp > 0.0 && p.head > n.head && n.conductivity > 0.0 && !(n.glacier > 0.0))
             ? tp
             : 0.0;
  }
  // Transmissivities of 2 and 6 give 2 * 12 / 8 = 3, and a dry cell that took its neighbour's
  // value gives that value itself. The test on the sum avoids 0/0 when both sides are 0.
  return tp + tn > 0.0 ? 2.0 * tp * tn / (tp + tn) : 0.0;
}

double EffectiveTopThickness(double thickness, const double* frozen, const double* thaw,
                             double scaling, double nodata) {
  if (frozen != nullptr) {
    // With b = 2 and a scaling of 1, a frozen depth of 0.5 leaves 1.5 and a depth of 3 leaves 0.
    return *frozen > nodata ? std::max(0.0, thickness - *frozen * scaling) : thickness;
  }
  if (thaw != nullptr && *thaw > nodata) return std::min(thickness, -*thaw);
  return thickness;
}

// The faces of row r need the heads and properties of row r + 1, so the row after last_row must be
// current unless it lies outside the grid.
void TransmissivityRows(const TransmissivityLayer& l, int first_row, int last_row) {
  const double nodata = l.nodata;
  auto glacier = [&](int r, int c) {
    return l.glacier != nullptr ? std::clamp(l.glacier[r][c], 0.0, 1.0) : 0.0;
  };
  auto side = [&](int r, int c, Rows k) {
    FaceSide s;
    s.glacier = glacier(r, c);
    s.thickness = l.thickness[r][c];
    s.effective_thickness = s.glacier < 1.0 ? s.thickness : 0.0;
    if (s.glacier < 1.0 && (l.frozen != nullptr || l.thaw != nullptr)) {
      s.effective_thickness = EffectiveTopThickness(
          s.thickness, l.frozen != nullptr ? &l.frozen[r][c] : nullptr,
          l.thaw != nullptr ? &l.thaw[r][c] : nullptr, l.frozen_scaling, nodata);
    }
    s.head = l.head[r][c];
    s.top = l.top[r][c];
    s.conductivity = k[r][c];
    return s;
  };
  for (int r = first_row; r <= last_row; ++r) {
    for (int c = 1; c <= l.ncols; ++c) {
      const double zone = l.zone[r][c];
      // Cells of another rank get 0 as well, so at a process border the west or north face of an
      // own cell is right only after the owner's tx and ty have been copied in.
      if (zone == nodata || l.region[r][c] != l.rank || glacier(r, c) >= 1.0) {
        l.tx[r][c] = 0.0;
        l.ty[r][c] = 0.0;
        continue;
      }
      auto neighbour = [&](int nr, int nc, Rows k) {
        FaceSide s;
        // Beyond the last row or column no array is read; the side then does not exist and the
        // face gets 0, which the solvers rely on at the south and east edges.
        const bool inside = nr <= l.nrows && nc <= l.ncols;
        if (inside) s = side(nr, nc, k);
        s.exists = inside && l.zone[nr][nc] != nodata;
        s.open = !l.zones_closed || (inside && l.zone[nr][nc] == zone);
        return s;
      };
      l.tx[r][c] = FaceTransmissivity(side(r, c, l.kx), neighbour(r, c + 1, l.kx), true);
      l.ty[r][c] = FaceTransmissivity(side(r, c, l.ky), neighbour(r + 1, c, l.ky), false);
    }
  }
}

double Leakage(double lambda, double head_upper, double head_lower, double top_lower) {
  double d = head_lower - head_upper;
  // With the lower top at 10, the lower head at 9 and the upper head at 10.4, d is -0.4 instead of
  // -1.4. An upper head of 9.5 gives 0, because min keeps the flow from turning upwards.
  if (head_lower <= head_upper && head_lower < top_lower) d = std::min(0.0, top_lower - head_upper);
  return lambda * std::max(-1.0, std::min(1.0, d));
}

AdaptiveStep AdaptiveRelaxation(double delta, double head, double head_prev_sweep) {
  AdaptiveStep s{delta, 1.0};
  // Equal heads would divide by zero below.
  if (head == head_prev_sweep) return s;
  // After a last change of 0.4, a new step of 0.2 gives f = 1.5 and is stretched to 0.3, while a
  // step of -0.1 gives f = 0.75 and is damped to -0.075. A step of -0.5 gives f = -0.25 and stays
  // unscaled.
  const double f = delta / (head - head_prev_sweep) + 1.0;
  if (f <= 0.0) return s;  // the extrapolation would reverse the change
  if (f <= 2.0) return {delta * f, f};
  return {delta * 2.0, 2.0};
}

FaceConductances CellConductances(const SorLayer& l, int r, int c) {
  const LayerGrid& g = l.grid;
  const double dx = g.DxAt(r, c);
  const double dy = g.DyAt(r, c);
  // A neighbour outside the zones has no faces (its transmissivities are 0
  // where it is computed; a process that holds it without owning it may hold
  // no-data there).
  FaceConductances k;
  // A face's conductance is its width over the distance between cell centres, times its
  // transmissivity: dx = 100, dy = 50 and ty = 0.01 give 0.02. The edge test comes first so that
  // row 0 is not read.
  k.n = r > 1 && g.zone[r - 1][c] != g.nodata ? dx / dy * l.ty[r - 1][c] : 0.0;
  k.s = dx / dy * l.ty[r][c];
  k.w = c > 1 && g.zone[r][c - 1] != g.nodata ? dy / dx * l.tx[r][c - 1] : 0.0;
  k.e = dy / dx * l.tx[r][c];
  return k;
}

double StepStorage(const SorLayer& l, int r, int c) {
  if (l.top == nullptr || l.storage_top == nullptr) return l.storage[r][c];
  // The choice rests on h0, not on the head being iterated, so the coefficient stays the same
  // through all sweeps of a sub-step and the equation stays linear.
  return l.h0[r][c] < l.top[r][c] ? l.storage_top[r][c] : l.storage[r][c];
}

double CellSources(const SorLayer& l, int r, int c, double storage) {
  double sources = storage / l.dt * l.h0[r][c];
  // Leakage is positive upwards: what rises from below enters this cell, and what rises into the
  // layer above leaves it.
  if (l.leakage_below != nullptr) sources += l.leakage_below[r][c];
  if (l.leakage_above != nullptr) sources -= l.leakage_above[r][c];
  const double qin = l.fixed_inflow[r][c];
  return sources + (qin > l.grid.nodata ? qin : 0.0);
}

double SorCellHead(const SorLayer& l, int r, int c) {
  const LayerGrid& g = l.grid;
  const double area = g.DxAt(r, c) * g.DyAt(r, c);
  const double hp = l.h[r][c];
  const double h0p = l.h0[r][c];
  const double theta = l.theta;
  const bool has_n = r > 1;
  const bool has_s = r < g.nrows;
  const bool has_w = c > 1;
  const bool has_e = c < g.ncols;
  const FaceConductances k = CellConductances(l, r, c);
  const double csum = k.Sum();
  auto weighted = [&](double h, double h0) { return theta * h + (1.0 - theta) * h0; };
  // At the grid edge hp only fills the place of a missing neighbour; the conductance there is 0,
  // so it has no effect on the result.
  const double hn = has_n ? weighted(l.h[r - 1][c], l.h0[r - 1][c]) : hp;
  const double hs = has_s ? weighted(l.h[r + 1][c], l.h0[r + 1][c]) : hp;
  const double hw = has_w ? weighted(l.h[r][c - 1], l.h0[r][c - 1]) : hp;
  const double he = has_e ? weighted(l.h[r][c + 1], l.h0[r][c + 1]) : hp;
  const double s = StepStorage(l, r, c);
  // The cell equation solved for h, with the neighbours' current heads as known values. With area
  // 1, s/dt = 1, theta = 1, h0 = 10 and a single neighbour at 12 with conductance 1, the head is
  // (10 + 12) / (1 + 1) = 11.
  const double numerator = CellSources(l, r, c, s) * area + k.n * hn + k.s * hs + k.w * hw +
                           k.e * he - (1.0 - theta) * h0p * csum;
  // The divisor needs a positive storage coefficient or, with theta above 0, at least one
  // conducting face.
  return numerator / (area * s / l.dt + theta * csum);
}

bool HeadInRange(double head, double top, double thickness) {
  // A head that is not a number fails both comparisons and so counts as out of range. A negative
  // thickness is taken as 0.
  return head <= top + kHeadRange && head >= top - std::max(thickness, 0.0) - kHeadRange;
}

void ApplyFixedHeads(const LayerGrid& grid, Rows fixed_head, MutableRows h, MutableRows h0,
                     MutableRows h_minus, int first_row, int last_row) {
  for (int r = first_row; r <= last_row; ++r) {
    for (int c = 1; c <= grid.ncols; ++c) {
      if (grid.kind[r][c] != kActive || fixed_head[r][c] == grid.nodata) continue;
      // Setting all three time levels gives neighbours the fixed head in their old-level terms
      // too, and leaves no change in this cell for Oscillates to find.
      h[r][c] = h0[r][c] = h_minus[r][c] = fixed_head[r][c];
    }
  }
}

SweepResult SorSweepRow(const SorLayer& l, int r, int colour) {
  SweepResult result;
  const LayerGrid& g = l.grid;
  const bool adaptive = l.omega <= 0.0;
  const std::uint8_t* kind = g.kind[r];
  double* h = l.h[r];
  // The first column of the colour in this row, then every other one.
  for (int c = 1 + ((r + 1 + colour) & 1); c <= g.ncols; c += 2) {
    if (kind[c] != kActive) continue;
    if (l.fixed_head[r][c] != g.nodata) {
      h[c] = l.fixed_head[r][c];
      continue;
    }
    const double hp = h[c];
    const double h_new = SorCellHead(l, r, c);
    // The change is measured before relaxation, so neither omega nor the adaptive factor alters
    // what counts towards convergence.
    double change = std::fabs(h_new - hp);
    // A head that is not a number never counts as converged.
    if (!(change <= std::numeric_limits<double>::max()))
      change = std::numeric_limits<double>::infinity();
    // Above the top the head moves with the small confined storage; a
    // fifth of its change counts towards convergence.
    if (l.h0[r][c] >= l.top[r][c]) change /= 5.0;
    // std::max would drop a value that is not a number and keep the old maximum, which is why such
    // a change was made infinite above.
    result.max_change = std::max(result.max_change, change);
    if (adaptive) {
      const AdaptiveStep step = AdaptiveRelaxation(h_new - hp, hp, l.h_prev[r][c]);
      h[c] = hp + step.delta;
      // Stored after the step is computed: written earlier, h_prev would equal hp and the factor
      // would stay at 1.
      l.h_prev[r][c] = hp;
      result.factor_sum += step.factor;
      ++result.factor_count;
    } else if (l.omega != 1.0) {
      h[c] = hp + l.omega * (h_new - hp);
    } else {
      h[c] = h_new;
    }
  }
  return result;
}

void AddSweep(SweepResult& total, const SweepResult& part) {
  // The maximum and the sums do not depend on how rows are grouped into parts, apart from rounding
  // in factor_sum.
  total.max_change = std::max(total.max_change, part.max_change);
  total.factor_sum += part.factor_sum;
  total.factor_count += part.factor_count;
}

SweepResult SorSweepRows(const SorLayer& l, int first_row, int last_row, int colour) {
  SweepResult result;
  for (int r = first_row; r <= last_row; ++r) AddSweep(result, SorSweepRow(l, r, colour));
  return result;
}

SweepResult SorSweep(const SorLayer& l, int first_row, int last_row) {
  SweepResult result = SorSweepRows(l, first_row, last_row, 0);
  // The second half must start after the first has finished, since it reads the heads the first
  // half wrote.
  AddSweep(result, SorSweepRows(l, first_row, last_row, 1));
  return result;
}

void SolveTridiagonal(const double* lower, double* diag, const double* upper, double* rhs, int n) {
  // Each row loses its lower entry by subtracting a multiple of the row above. There is no
  // pivoting, so no diagonal may become 0 on the way.
  for (int i = 1; i < n; ++i) {
    const double m = lower[i] / diag[i - 1];
    diag[i] -= m * upper[i - 1];
    rhs[i] -= m * rhs[i - 1];
  }
  // Keeps an empty system from touching rhs[-1].
  if (n <= 0) return;
  rhs[n - 1] /= diag[n - 1];
  for (int i = n - 2; i >= 0; --i) rhs[i] = (rhs[i] - upper[i] * rhs[i + 1]) / diag[i];
}

void RowPassScratch::Resize(int ncols) {
  const auto n = static_cast<std::size_t>(ncols + 2);
  lower.resize(n);
  diag.resize(n);
  upper.resize(n);
  rhs.resize(n);
  rhs_closed.resize(n);
  start.resize(n);
  joined.resize(n);
}

namespace {

// The cells of one row as the row pass sees them.
struct PassRow {
  const RowPassLayer& l;
  const LayerGrid& g;
  int r;
  const std::uint8_t* kind;

  PassRow(const RowPassLayer& layer, int row)
      : l(layer), g(layer.grid), r(row), kind(layer.grid.kind[row]) {}

  bool Free(int c) const { return kind[c] == kActive && l.fixed_head[r][c] == g.nodata; }
  bool Conducts(int c) const {
    // The cell's own tx and ty cover its east and south faces; the west and north ones are stored
    // with those neighbours.
    return l.tx[r][c] > 0.0 || l.ty[r][c] > 0.0 || (c > 1 && l.tx[r][c - 1] > 0.0) ||
           (r > 1 && l.ty[r - 1][c] > 0.0);
  }
  bool InRun(int c) const { return Free(c) && Conducts(c); }
  // A cell outside the runs: a fixed head is set; without any conducting
  // face the leakage and the inflow fill the cell's own storage.
  void Alone(int c) const {
    if (kind[c] != kActive) return;
    const double fixed = l.fixed_head[r][c];
    if (fixed != g.nodata) {
      l.h[r][c] = fixed;
      return;
    }
    const double s = StepStorage(l, r, c);
    // Taking the storage term out again leaves leakage plus inflow. A net 1e-6 m/s over 3600 s
    // with s = 0.1 raises the head by 0.036 m; with no net flow the head is h0 and s is not
    // divided by.
    const double net = CellSources(l, r, c, s) - s / l.dt * l.h0[r][c];
    l.h[r][c] = net != 0.0 ? l.h0[r][c] + net * l.dt / s : l.h0[r][c];
  }
};

// Row r's part of the equation of cell c in a run: the west and east
// couplings (lower and upper) and the right-hand side with the north and
// south neighbours at their current heads.
struct RowCell {
  double lower = 0.0;
  double diag = 0.0;
  double upper = 0.0;
  double rhs = 0.0;
};

RowCell RowCellEquation(const RowPassLayer& l, int r, int c) {
  const LayerGrid& g = l.grid;
  const double area = g.DxAt(r, c) * g.DyAt(r, c);
  const double theta = l.theta;
  const double h0p = l.h0[r][c];
  const FaceConductances k = CellConductances(l, r, c);
  const double s = StepStorage(l, r, c);
  RowCell e;
  // With positive storage and nonnegative conductances the diagonal exceeds the sum of the two
  // couplings in size, so the elimination works without pivoting.
  e.diag = area * s / l.dt + theta * k.Sum();
  e.rhs = CellSources(l, r, c, s) * area - (1.0 - theta) * h0p * k.Sum();
  // The test on the conductance also keeps rows and columns outside the grid from being read, as
  // edge faces have conductance 0.
  if (k.n != 0.0) e.rhs += k.n * (theta * l.h[r - 1][c] + (1.0 - theta) * l.h0[r - 1][c]);
  if (k.s != 0.0) e.rhs += k.s * (theta * l.h[r + 1][c] + (1.0 - theta) * l.h0[r + 1][c]);
  if (k.w != 0.0) {
    // Only the old-level share of the west neighbour is known beforehand; its new-level share goes
    // into lower. The east side is split likewise.
    e.rhs += k.w * (1.0 - theta) * l.h0[r][c - 1];
    e.lower = -theta * k.w;
  }
  if (k.e != 0.0) {
    e.rhs += k.e * (1.0 - theta) * l.h0[r][c + 1];
    e.upper = -theta * k.e;
  }
  return e;
}

}  // namespace

void RowPassForward(const RowPassLayer& l, int r, int first_col, int last_col,
                    const RowPassLink* from_west, RowPassLink* to_east, RowPassScratch& w) {
  const PassRow row(l, r);
  const LayerGrid& g = l.grid;
  const int ncols = g.ncols;
  first_col = std::max(first_col, 1);
  last_col = std::min(last_col, ncols);
  // The run of the west partner goes on into this part.
  const bool joined = from_west != nullptr && from_west->in_run && first_col <= last_col &&
                      row.InRun(first_col) &&
                      (!g.zones_closed || g.zone[r][first_col] == from_west->zone);
  // Kept for RowPassBackward, which tells the west partner from it which form of its last equation
  // to use.
  w.joined[static_cast<std::size_t>(first_col)] = joined ? 1 : 0;
  int c = first_col;
  while (c <= last_col) {
    if (!row.InRun(c)) {
      w.start[static_cast<std::size_t>(c)] = 0;
      row.Alone(c);
      ++c;
      continue;
    }
    // The run: neighbouring free, conducting cells (of one zone with method 3).
    const int first = c;
    // A fixed head, an inactive cell or a cell without conducting faces ends the run. With closed
    // zones a change of code does too: codes 1, 1, 2 give the runs 1-2 and 3.
    while (c <= last_col && row.InRun(c) &&
           (c == first || !g.zones_closed || g.zone[r][c] == g.zone[r][c - 1])) {
      w.start[static_cast<std::size_t>(c)] = first;
      ++c;
    }
    const int last = c - 1;
    const bool open_west = joined && first == first_col;
    const bool open_east = to_east != nullptr && last == last_col;
    for (int cc = first; cc <= last; ++cc) {
      const auto k = static_cast<std::size_t>(cc);
      const RowCell e = RowCellEquation(l, r, cc);
      double west = e.lower;
      double east = e.upper;
      w.diag[k] = e.diag;
      w.rhs[k] = e.rhs;
      // Neighbours outside the run keep their heads during the pass; the
      // west neighbour of another process has had its turn already.
      if (cc == first && west != 0.0 && !open_west) {
        // The coupling is negative, so subtracting it adds inflow: a coupling of -2 to a head of
        // 10 adds 20.
        w.rhs[k] -=
            west * (first == first_col && from_west != nullptr ? from_west->head : l.h[r][cc - 1]);
        west = 0.0;
      }
      if (cc == last && open_east) {
        // Whether the run goes on across the border is known once the
        // partner has answered: both forms are kept.
        w.rhs_closed[k] = w.rhs[k];
        if (east != 0.0) w.rhs_closed[k] -= east * l.h[r][cc + 1];
      } else if (cc == last && east != 0.0) {
        w.rhs[k] -= east * l.h[r][cc + 1];
        east = 0.0;
      }
      w.lower[k] = west;
      w.upper[k] = east;
    }
    // Forward elimination of the Thomas algorithm.
    for (int cc = first; cc <= last; ++cc) {
      const auto k = static_cast<std::size_t>(cc);
      double m = 0.0;
      double prev_rhs = 0.0;
      if (cc > first) {
        m = w.lower[k] / w.diag[k - 1];
        w.diag[k] -= m * w.upper[k - 1];
        prev_rhs = w.rhs[k - 1];
      } else if (open_west) {
        // The partner's eliminated last row stands in for row k - 1, so the elimination continues
        // as if the row had not been cut.
        m = w.lower[k] / from_west->diag;
        w.diag[k] -= m * from_west->upper;
        prev_rhs = from_west->rhs;
      } else {
        continue;
      }
      w.rhs[k] -= m * prev_rhs;
      if (cc == last && open_east) w.rhs_closed[k] -= m * prev_rhs;
    }
  }
  if (to_east != nullptr && first_col <= last_col) {
    const auto k = static_cast<std::size_t>(last_col);
    to_east->in_run = w.start[k] != 0;
    to_east->zone = g.zone[r][last_col];
    // For a cell in a run this is still the head from before the pass, since runs get their new
    // heads in RowPassBackward.
    to_east->head = l.h[r][last_col];
    to_east->diag = to_east->in_run ? w.diag[k] : 0.0;
    to_east->rhs = to_east->in_run ? w.rhs[k] : 0.0;
    to_east->upper = to_east->in_run ? w.upper[k] : 0.0;
  }
}

double RowPassBackward(const RowPassLayer& l, int r, int first_col, int last_col,
                       const RowPassReply* from_east, RowPassReply* to_west, RowPassScratch& w) {
  first_col = std::max(first_col, 1);
  last_col = std::min(last_col, l.grid.ncols);
  double max_change = 0.0;
  double first_head = 0.0;
  int c = last_col;
  while (c >= first_col) {
    const auto kc = static_cast<std::size_t>(c);
    if (w.start[kc] == 0) {
      --c;
      continue;
    }
    const int first = w.start[kc];
    const int last = c;
    // Back substitution; the new heads are kept in rhs.
    if (last == last_col && from_east != nullptr) {
      // The reply must match the forward call: if to_east was given there, from_east is needed
      // here, or the last cell's open coupling would be left out.
      w.rhs[kc] = from_east->joined ? (w.rhs[kc] - w.upper[kc] * from_east->head) / w.diag[kc]
                                    : w.rhs_closed[kc] / w.diag[kc];
    } else {
      w.rhs[kc] /= w.diag[kc];
    }
    for (int cc = last - 1; cc >= first; --cc) {
      const auto k = static_cast<std::size_t>(cc);
      w.rhs[k] = (w.rhs[k] - w.upper[k] * w.rhs[k + 1]) / w.diag[k];
    }
    for (int cc = first; cc <= last; ++cc) {
      const double h_new = w.rhs[static_cast<std::size_t>(cc)];
      // The old head is still in h here, so the change has to be taken before the new head is
      // written.
      max_change = std::max(max_change, std::fabs(h_new - l.h[r][cc]));
      l.h[r][cc] = h_new;
    }
    if (first == first_col) first_head = l.h[r][first_col];
    // Jumps to the cell before the run, as start holds the run's first column for each of its
    // cells.
    c = first - 1;
  }
  if (to_west != nullptr) {
    to_west->joined = first_col <= last_col && w.joined[static_cast<std::size_t>(first_col)] != 0;
    to_west->head = to_west->joined ? first_head : 0.0;
  }
  return max_change;
}

double SolveRowPass(const RowPassLayer& l, int r, RowPassScratch& w) {
  // Without links both ends of the row are closed and no reply is needed.
  RowPassForward(l, r, 1, l.grid.ncols, nullptr, nullptr, w);
  return RowPassBackward(l, r, 1, l.grid.ncols, nullptr, nullptr, w);
}

bool Oscillates(double h, double h0, double h_minus, double limit) {
  const double d1 = h - h0;
  const double d0 = h0 - h_minus;
  // With a limit of 0.01, heads of 5.00, 5.05 and 5.00 oscillate: the changes are +0.05 and -0.05.
  // Two rises in a row do not count, whatever their size.
  return (d0 > limit && d1 < -limit) || (d0 < -limit && d1 > limit);
}

void CountOscillationRows(const LayerGrid& grid, Rows h, Rows h0, Rows h_minus, double limit,
                          int first_row, int last_row, OscillationSums& sums) {
  for (int r = first_row; r <= last_row; ++r) {
    for (int c = 1; c <= grid.ncols; ++c) {
      if (grid.kind[r][c] != kActive || !Oscillates(h[r][c], h0[r][c], h_minus[r][c], limit)) {
        continue;
      }
      const double d = std::fabs(h[r][c] - h0[r][c]);
      // The sums are added to, not reset, so the caller must start them at zero.
      ++sums.count;
      sums.sum += d;
      sums.max = std::max(sums.max, d);
    }
  }
}

void DarcyFluxRows(const DarcyLayer& l, int first_row, int last_row) {
  const double nodata = l.nodata;
  auto glacier = [&](int r, int c) { return l.glacier != nullptr ? l.glacier[r][c] : 0.0; };
  // Flux from (r, c) to the neighbour (nr, nc) over the distance `d`.
  auto flux = [&](int r, int c, int nr, int nc, bool inside, Rows k, double d) {
    const bool p_zone = l.zone[r][c] > nodata;
    // The outer edge of the grid is a closed border with flux 0, whereas a neighbour without a
    // zone value gives no-data.
    if (!inside) return p_zone ? 0.0 : nodata;
    if (!p_zone || !(l.zone[nr][nc] > nodata)) return nodata;
    if (glacier(nr, nc) >= 1.0) return 0.0;
    // Positive towards the east or south, using this cell's own conductivity rather than a mean of
    // the two: heads of 10 and 9, k = 1e-4 and d = 100 give 1e-6 m/s.
    return (l.h[r][c] - l.h[nr][nc]) * k[r][c] / d;
  };
  for (int r = first_row; r <= last_row; ++r) {
    for (int c = 1; c <= l.ncols; ++c) {
      // Cells of other processes keep what qx and qy held, unlike in TransmissivityRows, which
      // sets them to 0.
      if (l.region[r][c] != l.rank) continue;
      if (l.zone[r][c] == nodata || glacier(r, c) >= 1.0) {
        l.qx[r][c] = 0.0;
        l.qy[r][c] = 0.0;
        continue;
      }
      const double dx = l.cell_dx != nullptr ? l.cell_dx[r][c] : l.dx;
      const double dy = l.cell_dy != nullptr ? l.cell_dy[r][c] : l.dy;
      l.qx[r][c] = flux(r, c, r, c + 1, c < l.ncols, l.kx, dx);
      l.qy[r][c] = flux(r, c, r + 1, c, r < l.nrows, l.ky, dy);
    }
  }
}

}  // namespace torva::gw

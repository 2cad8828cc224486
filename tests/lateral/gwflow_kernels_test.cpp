// The groundwater solver kernels against solutions worked out independently:
// linear and parabolic steady heads, a dense Gaussian elimination of the
// implicit sub-step and of the row system, and tables of transmissivity and
// relaxation cases.
#include "lateral/gwflow_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace torva::gw {
namespace {

constexpr double kNoData = -9999.0;

// A grid of rows 0..nrows+1 and columns 0..ncols+1 reached through row
// pointers, as the kernels take it.
template <typename T>
struct Field {
  Field(int nrows, int ncols, T value)
      : width(ncols + 2),
        data(static_cast<std::size_t>((nrows + 2) * (ncols + 2)), value),
        rows(static_cast<std::size_t>(nrows + 2)) {
    Point();
  }
  Field(const Field& o) : width(o.width), data(o.data), rows(o.rows.size()) { Point(); }
  Field& operator=(const Field&) = delete;
  void Point() {
    for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = &data[r * std::size_t(width)];
  }
  T* operator[](int r) { return rows[std::size_t(r)]; }
  T* const* p() const { return rows.data(); }
  int width;
  std::vector<T> data;
  std::vector<T*> rows;
};
using Grid = Field<double>;

// Dense Gaussian elimination with partial pivoting: the independent solver
// the kernels are compared with.
std::vector<double> DenseSolve(std::vector<std::vector<double>> a, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t p = k;
    for (std::size_t i = k + 1; i < n; ++i) {
      if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
    }
    std::swap(a[k], a[p]);
    std::swap(b[k], b[p]);
    for (std::size_t i = k + 1; i < n; ++i) {
      const double m = a[i][k] / a[k][k];
      for (std::size_t j = k; j < n; ++j) a[i][j] -= m * a[k][j];
      b[i] -= m * b[k];
    }
  }
  std::vector<double> x(n);
  for (std::size_t k = n; k-- > 0;) {
    double s = b[k];
    for (std::size_t j = k + 1; j < n; ++j) s -= a[k][j] * x[j];
    x[k] = s / a[k][k];
  }
  return x;
}

// One layer of nrows x ncols cells of one process, all model cells.
struct Layer {
  Layer(int nr, int nc, double cell)
      : nrows(nr),
        ncols(nc),
        dx(cell),
        zone(nr, nc, 1.0),
        region(nr, nc, 0.0),
        kind(nr, nc, kActive),
        h(nr, nc, 0.0),
        h_start(nr, nc, 0.0),
        h0(nr, nc, 0.0),
        h_minus(nr, nc, 0.0),
        h_prev(nr, nc, 0.0),
        tx(nr, nc, 0.0),
        ty(nr, nc, 0.0),
        top(nr, nc, -50.0),
        thickness(nr, nc, 10.0),
        kx(nr, nc, 1e-4),
        ky(nr, nc, 1e-4),
        storage(nr, nc, 0.1),
        fixed_head(nr, nc, kNoData),
        fixed_inflow(nr, nc, kNoData),
        qx(nr, nc, 0.0),
        qy(nr, nc, 0.0) {}

  LayerGrid grid() const {
    LayerGrid g;
    g.nrows = nrows;
    g.ncols = ncols;
    g.nodata = kNoData;
    g.dx = g.dy = dx;
    g.kind = kind.p();
    g.zone = zone.p();
    return g;
  }
  void Transmissivities() {
    TransmissivityLayer t;
    t.nrows = nrows;
    t.ncols = ncols;
    t.nodata = kNoData;
    t.zone = zone.p();
    t.region = region.p();
    t.thickness = thickness.p();
    t.head = h.p();
    t.top = top.p();
    t.kx = kx.p();
    t.ky = ky.p();
    t.tx = tx.p();
    t.ty = ty.p();
    TransmissivityRows(t, 1, nrows);
  }
  SorLayer Sor(double dt, double theta, double omega) {
    SorLayer s;
    s.grid = grid();
    s.h = h.p();
    s.h0 = h0.p();
    s.h_prev = h_prev.p();
    s.tx = tx.p();
    s.ty = ty.p();
    s.top = top.p();
    s.storage = storage.p();
    s.storage_top = storage.p();
    s.fixed_head = fixed_head.p();
    s.fixed_inflow = fixed_inflow.p();
    s.dt = dt;
    s.theta = theta;
    s.omega = omega;
    return s;
  }
  // Sweeps until the change falls below `limit`; returns the sweeps made.
  int Converge(const SorLayer& s, double limit, int max_sweeps) {
    ApplyFixedHeads(s.grid, s.fixed_head, h.p(), h0.p(), h_minus.p(), 1, nrows);
    for (int i = 1; i <= max_sweeps; ++i)
      if (SorSweep(s, 1, nrows).max_change <= limit) return i;
    return max_sweeps + 1;
  }
  void Darcy() {
    DarcyLayer d;
    d.nrows = nrows;
    d.ncols = ncols;
    d.nodata = kNoData;
    d.dx = d.dy = dx;
    d.zone = zone.p();
    d.region = region.p();
    d.h = h.p();
    d.kx = kx.p();
    d.ky = ky.p();
    d.qx = qx.p();
    d.qy = qy.p();
    DarcyFluxRows(d, 1, nrows);
  }
  void SetHeads(double v) {
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) h[r][c] = h0[r][c] = h_minus[r][c] = h_prev[r][c] = v;
    }
  }

  int nrows, ncols;
  double dx;
  Grid zone, region;
  Field<std::uint8_t> kind;
  Grid h, h_start, h0, h_minus, h_prev, tx, ty, top, thickness, kx, ky, storage, fixed_head,
      fixed_inflow, qx, qy;
};

TEST(GroundwaterSolver, ConfinedLayerBetweenFixedHeadsIsLinearWithUniformFlux) {
  // 3 rows x 11 columns of 100 m, K = 1e-4 m/s, b = 10 m, heads 10 m and 0 m
  // held in the first and last column: h = 10 - (c - 1) and q = K * 1 m / 100 m.
  Layer l(3, 11, 100.0);
  l.SetHeads(5.0);
  for (int r = 1; r <= 3; ++r) {
    l.fixed_head[r][1] = 10.0;
    l.fixed_head[r][11] = 0.0;
  }
  l.Transmissivities();
  const SorLayer s = l.Sor(1e20, 1.0, 1.0);
  ASSERT_LE(l.Converge(s, 1e-12, 20000), 20000);
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 11; ++c) EXPECT_NEAR(l.h[r][c], 11.0 - c, 1e-8) << r << " " << c;
  }
  l.Darcy();
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 10; ++c) EXPECT_NEAR(l.qx[r][c], 1e-4 * 10.0 / 1000.0, 1e-13);
    EXPECT_EQ(l.qx[r][11], 0.0);  // east border
    for (int c = 1; c <= 11; ++c) EXPECT_NEAR(l.qy[r][c], 0.0, 1e-13);
  }
}

TEST(GroundwaterSolver, UniformInflowGivesTheParabola) {
  // One row; fixed heads 2 m at x = 0 and x = L = 12 dx; inflow q everywhere
  // between: h = h0 + q x (L - x) / (2 T), exact for the five-point scheme.
  const double dx = 50.0;
  const double q = 1e-8;
  Layer l(1, 13, dx);
  l.SetHeads(2.0);
  l.fixed_head[1][1] = 2.0;
  l.fixed_head[1][13] = 2.0;
  for (int c = 2; c <= 12; ++c) l.fixed_inflow[1][c] = q;
  l.Transmissivities();
  const double t = 10.0 * 1e-4;
  EXPECT_DOUBLE_EQ(l.tx[1][5], t);
  const SorLayer s = l.Sor(1e20, 1.0, 1.5);
  ASSERT_LE(l.Converge(s, 1e-13, 50000), 50000);
  const double length = 12 * dx;
  for (int c = 1; c <= 13; ++c) {
    const double x = (c - 1) * dx;
    EXPECT_NEAR(l.h[1][c], 2.0 + q * x * (length - x) / (2.0 * t), 1e-8) << c;
  }
}

// The implicit balance of every free cell, assembled independently.
std::vector<double> DenseSubStep(Layer& l, double dt, double theta, const Grid& leak) {
  const int n = l.nrows * l.ncols;
  auto id = [&](int r, int c) { return std::size_t((r - 1) * l.ncols + (c - 1)); };
  std::vector<std::vector<double>> a(std::size_t(n), std::vector<double>(std::size_t(n), 0.0));
  std::vector<double> b(std::size_t(n), 0.0);
  const double area = l.dx * l.dx;
  for (int r = 1; r <= l.nrows; ++r) {
    for (int c = 1; c <= l.ncols; ++c) {
      const std::size_t i = id(r, c);
      if (l.fixed_head[r][c] != kNoData) {
        a[i][i] = 1.0;
        b[i] = l.fixed_head[r][c];
        continue;
      }
      const double s = l.storage[r][c];
      a[i][i] = area * s / dt;
      b[i] = area * s / dt * l.h0[r][c] + area * leak.data[std::size_t(r * leak.width + c)];
      if (l.fixed_inflow[r][c] != kNoData) b[i] += area * l.fixed_inflow[r][c];
      struct Nb {
        int r, c;
        double cond;
      };
      const Nb nbs[] = {{r - 1, c, r > 1 ? l.ty[r - 1][c] : 0.0},
                        {r + 1, c, l.ty[r][c]},
                        {r, c - 1, c > 1 ? l.tx[r][c - 1] : 0.0},
                        {r, c + 1, l.tx[r][c]}};
      for (const Nb& nb : nbs) {
        if (nb.cond == 0.0) continue;
        // C (theta (hX - h) + (1 - theta)(h0X - h0)) moves to the left side.
        a[i][i] += theta * nb.cond;
        a[i][id(nb.r, nb.c)] -= theta * nb.cond;
        b[i] += (1.0 - theta) * nb.cond * (l.h0[nb.r][nb.c] - l.h0[r][c]);
      }
    }
  }
  return DenseSolve(a, b);
}

// Row passes over rows first..last, the even rows first, until the change
// falls below `limit`; returns the passes made.
int ConvergeRows(Layer& l, const RowPassLayer& p, double limit, int max_passes) {
  ApplyFixedHeads(p.grid, p.fixed_head, l.h.p(), l.h0.p(), l.h_minus.p(), 1, l.nrows);
  RowPassScratch scratch;
  scratch.Resize(l.ncols);
  for (int i = 1; i <= max_passes; ++i) {
    double change = 0.0;
    for (const int colour : {0, 1})
      for (int r = 1; r <= l.nrows; ++r)
        if (r % 2 == colour) change = std::max(change, SolveRowPass(p, r, scratch));
    if (change <= limit) return i;
  }
  return max_passes + 1;
}

TEST(GroundwaterSolver, OneImplicitSubStepEqualsTheDenseSolve) {
  // 4 x 5 cells with varied conductivity, storage, start heads, a fixed head,
  // inflow and leakage; the converged sweeps and the converged row passes
  // must match the dense solution within a few times the convergence limit,
  // for theta 1 and 0.6.
  for (const auto& [theta, rows] :
       {std::pair{1.0, false}, std::pair{0.6, false}, std::pair{1.0, true}, std::pair{0.6, true}}) {
    SCOPED_TRACE(rows ? "row passes" : "sweeps");
    Layer l(4, 5, 100.0);
    Grid leak(4, 5, 0.0);
    for (int r = 1; r <= 4; ++r) {
      for (int c = 1; c <= 5; ++c) {
        l.h[r][c] = l.h0[r][c] = 3.0 + 0.4 * r - 0.3 * c + 0.1 * ((r * c) % 3);
        l.h_prev[r][c] = l.h[r][c];
        l.kx[r][c] = 1e-4 * (1.0 + 0.3 * ((r + c) % 4));
        l.ky[r][c] = 2e-4 * (1.0 + 0.2 * ((2 * r + c) % 3));
        l.storage[r][c] = 0.05 + 0.01 * ((r + 2 * c) % 5);
        leak[r][c] = 1e-7 * ((r + c) % 3 - 1);
      }
    }
    l.fixed_head[2][5] = 1.0;
    l.h0[2][5] = l.h[2][5] = 1.0;  // a fixed head holds from the start of the sub-step
    l.fixed_inflow[3][2] = 5e-7;
    l.Transmissivities();
    SorLayer s = l.Sor(3600.0, theta, 1.0);
    s.leakage_below = leak.p();
    const std::vector<double> expected = DenseSubStep(l, 3600.0, theta, leak);
    const double limit = 1e-9;
    if (rows) {
      ASSERT_LE(ConvergeRows(l, s, limit, 10000), 10000);
    } else {
      ASSERT_LE(l.Converge(s, limit, 10000), 10000);
    }
    for (int r = 1; r <= 4; ++r) {
      for (int c = 1; c <= 5; ++c) {
        EXPECT_NEAR(l.h[r][c], expected[std::size_t((r - 1) * 5 + c - 1)], 5 * limit)
            << "theta " << theta << " cell " << r << " " << c;
      }
    }
  }
}

TEST(GroundwaterSolver, ThomasAlgorithmEqualsTheDenseSolve) {
  const int n = 7;
  std::vector<double> lower(n), diag(n), upper(n), rhs(n);
  std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    lower[i] = i > 0 ? 0.3 + 0.1 * i : 0.0;
    upper[i] = i < n - 1 ? 0.7 - 0.05 * i : 0.0;
    diag[i] = -(2.5 + 0.2 * i);
    rhs[i] = std::sin(1.0 + i);
    a[i][i] = diag[i];
    if (i > 0) a[i][i - 1] = lower[i];
    if (i < n - 1) a[i][i + 1] = upper[i];
  }
  const std::vector<double> expected = DenseSolve(a, rhs);
  SolveTridiagonal(lower.data(), diag.data(), upper.data(), rhs.data(), n);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(rhs[i], expected[i], 1e-12);
}

TEST(GroundwaterSolver, RowPassEqualsTheDenseRowSystem) {
  // Row 2 of three rows: the rows above and below enter at their current
  // heads, which differ from those of the start of the sub-step; a fixed head
  // in column 4 splits the row into two runs, whose end cells take the fixed
  // head on the right-hand side.
  Layer l(3, 8, 40.0);
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 8; ++c) {
      l.h[r][c] = l.h0[r][c] = 1.0 + 0.2 * r + 0.05 * c * c;
      l.kx[r][c] = 1e-4 * (1 + c % 3);
      l.storage[r][c] = 0.1 + 0.02 * c;
    }
  }
  for (int c = 1; c <= 8; ++c) {
    l.h[1][c] += 0.3 * std::sin(c);
    l.h[3][c] -= 0.2 * std::cos(c);
  }
  l.fixed_head[2][4] = 0.5;
  l.fixed_inflow[2][7] = 2e-6;
  l.Transmissivities();
  ApplyFixedHeads(l.grid(), l.fixed_head.p(), l.h.p(), l.h0.p(), l.h_minus.p(), 1, 3);
  const double dt = 900.0;
  const double area = l.dx * l.dx;
  // A s (h - h0)/dt = sum C (hX - h) + A q over the whole row, C the face
  // transmissivity (square cells), rows 1 and 3 held at their heads.
  std::vector<std::vector<double>> a(8, std::vector<double>(8, 0.0));
  std::vector<double> b(8, 0.0);
  for (int c = 1; c <= 8; ++c) {
    const std::size_t i = std::size_t(c - 1);
    if (c == 4) {
      a[i][i] = 1.0;
      b[i] = 0.5;
      continue;
    }
    const double s = l.storage[2][c];
    a[i][i] = area * s / dt + l.ty[1][c] + l.ty[2][c];
    b[i] = area * s / dt * l.h0[2][c] + l.ty[1][c] * l.h[1][c] + l.ty[2][c] * l.h[3][c] +
           (c == 7 ? area * 2e-6 : 0.0);
    if (c > 1) {
      a[i][i] += l.tx[2][c - 1];
      a[i][i - 1] = -l.tx[2][c - 1];
    }
    if (c < 8) {
      a[i][i] += l.tx[2][c];
      a[i][i + 1] = -l.tx[2][c];
    }
  }
  const std::vector<double> expected = DenseSolve(a, b);
  RowPassLayer p;
  p.grid = l.grid();
  p.h = l.h.p();
  p.h0 = l.h0.p();
  p.tx = l.tx.p();
  p.ty = l.ty.p();
  p.storage = l.storage.p();
  p.fixed_head = l.fixed_head.p();
  p.fixed_inflow = l.fixed_inflow.p();
  p.dt = dt;
  RowPassScratch scratch;
  scratch.Resize(8);
  const double change = SolveRowPass(p, 2, scratch);
  for (int c = 1; c <= 8; ++c) EXPECT_NEAR(l.h[2][c], expected[c - 1], 1e-12) << c;
  // The fixed-head cell is not part of a run and does not count.
  double largest = 0.0;
  for (int c = 1; c <= 8; ++c) {
    if (c != 4) largest = std::max(largest, std::fabs(expected[c - 1] - l.h0[2][c]));
  }
  EXPECT_NEAR(change, largest, 1e-12);
}

// Row r solved in parts that begin at the given columns, each with a scratch
// of its own as a process has: the forward elimination part by part from
// west to east, the back substitution from east to west.
double SolveRowInParts(const RowPassLayer& p, int r, const std::vector<int>& starts) {
  const int ncols = p.grid.ncols;
  const std::size_t n = starts.size();
  std::vector<RowPassScratch> scratch(n);
  std::vector<RowPassLink> links(n);
  for (std::size_t i = 0; i < n; ++i) {
    scratch[i].Resize(ncols);
    const int last = i + 1 < n ? starts[i + 1] - 1 : ncols;
    RowPassForward(p, r, starts[i], last, i > 0 ? &links[i - 1] : nullptr,
                   i + 1 < n ? &links[i] : nullptr, scratch[i]);
  }
  double change = 0.0;
  RowPassReply reply;
  for (std::size_t i = n; i-- > 0;) {
    const int last = i + 1 < n ? starts[i + 1] - 1 : ncols;
    const RowPassReply from_east = reply;
    change =
        std::max(change, RowPassBackward(p, r, starts[i], last, i + 1 < n ? &from_east : nullptr,
                                         i > 0 ? &reply : nullptr, scratch[i]));
  }
  return change;
}

TEST(GroundwaterSolver, RowPassInPartsEqualsTheWholeRow) {
  // A row cut into two or three parts anywhere gives the heads and the
  // change of the whole row bit for bit: across a cut the run goes on, or
  // ends at a fixed head, an isolated cell, a zone border (method 3) or the
  // cut itself when the cell beyond takes no part.
  enum Row { kPlain, kFixedHead, kIsolated, kZones };
  const int n = 10;
  for (const Row kind : {kPlain, kFixedHead, kIsolated, kZones}) {
    auto build = [&] {
      auto l = std::make_unique<Layer>(3, n, 30.0);
      for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= n; ++c) {
          l->h[r][c] = l->h0[r][c] = 2.0 + 0.1 * r + 0.03 * c * c - 0.2 * std::sin(c);
          l->kx[r][c] = 1e-4 * (1 + (c * r) % 4);
          l->storage[r][c] = 0.05 + 0.01 * c;
        }
      }
      l->fixed_inflow[2][3] = 1e-6;
      if (kind == kFixedHead) l->fixed_head[2][5] = 1.5;
      if (kind == kIsolated) {
        for (int r = 1; r <= 3; ++r) l->kx[r][6] = l->ky[r][6] = 0.0;
        l->fixed_inflow[2][6] = 4e-7;
      }
      if (kind == kZones) {
        for (int r = 1; r <= 3; ++r)
          for (int c = 6; c <= n; ++c) l->zone[r][c] = 2.0;
      }
      l->Transmissivities();
      ApplyFixedHeads(l->grid(), l->fixed_head.p(), l->h.p(), l->h0.p(), l->h_minus.p(), 1, 3);
      return l;
    };
    auto pass = [](Layer& l) {
      RowPassLayer p;
      p.grid = l.grid();
      p.grid.zones_closed = true;
      p.h = l.h.p();
      p.h0 = l.h0.p();
      p.tx = l.tx.p();
      p.ty = l.ty.p();
      p.storage = l.storage.p();
      p.fixed_head = l.fixed_head.p();
      p.fixed_inflow = l.fixed_inflow.p();
      p.dt = 1200.0;
      return p;
    };
    const auto whole = build();
    RowPassScratch scratch;
    scratch.Resize(n);
    const double expected = SolveRowPass(pass(*whole), 2, scratch);
    std::vector<std::vector<int>> cuts;
    for (int a = 2; a <= n; ++a) {
      cuts.push_back({1, a});
      for (int b = a + 1; b <= n; ++b) cuts.push_back({1, a, b});
    }
    for (const std::vector<int>& starts : cuts) {
      const auto parts = build();
      const double change = SolveRowInParts(pass(*parts), 2, starts);
      const std::string where = "row kind " + std::to_string(kind) + ", parts from " +
                                std::to_string(starts[1]) +
                                (starts.size() > 2 ? " and " + std::to_string(starts[2]) : "");
      EXPECT_EQ(change, expected) << where;
      for (int c = 1; c <= n; ++c) ASSERT_EQ(parts->h[2][c], whole->h[2][c]) << where << ", " << c;
    }
    EXPECT_GT(expected, 1e-6);
    // Each part solved alone, the other's heads held, is not the same.
    const auto alone = build();
    RowPassForward(pass(*alone), 2, 1, 7, nullptr, nullptr, scratch);
    RowPassBackward(pass(*alone), 2, 1, 7, nullptr, nullptr, scratch);
    EXPECT_GT(std::fabs(alone->h[2][7] - whole->h[2][7]), 1e-9) << kind;
  }
}

TEST(GroundwaterSolver, IsolatedCellWithInflowRisesByQdtOverS) {
  // No face conducts (K = 0): both solvers raise the head by Q dt / S.
  const double q = 3e-7;
  const double dt = 1800.0;
  for (const bool rows : {false, true}) {
    Layer l(3, 3, 10.0);
    l.SetHeads(4.0);
    for (int r = 1; r <= 3; ++r) {
      for (int c = 1; c <= 3; ++c) l.kx[r][c] = l.ky[r][c] = 0.0;
    }
    l.storage[2][2] = 0.2;
    l.fixed_inflow[2][2] = q;
    l.Transmissivities();
    if (rows) {
      RowPassLayer p;
      p.grid = l.grid();
      p.h = l.h.p();
      p.h0 = l.h0.p();
      p.tx = l.tx.p();
      p.ty = l.ty.p();
      p.storage = l.storage.p();
      p.fixed_head = l.fixed_head.p();
      p.fixed_inflow = l.fixed_inflow.p();
      p.dt = dt;
      RowPassScratch scratch;
      scratch.Resize(3);
      for (int r = 1; r <= 3; ++r) SolveRowPass(p, r, scratch);
    } else {
      l.Converge(l.Sor(dt, 1.0, 1.0), 1e-14, 10);
    }
    EXPECT_NEAR(l.h[2][2], 4.0 + q * dt / 0.2, 1e-12) << rows;
    EXPECT_EQ(l.h[1][1], 4.0);
  }
}

TEST(GroundwaterSolver, SweepDoesNotDependOnHowRowsAreShared) {
  // One sweep over all rows at once equals each colour's rows swept one by
  // one from the bottom: a half reads only the other colour.
  Layer a(6, 7, 25.0);
  for (int r = 1; r <= 6; ++r) {
    for (int c = 1; c <= 7; ++c) {
      a.h[r][c] = a.h0[r][c] = a.h_prev[r][c] = std::cos(0.3 * r * c) + 0.1 * r;
      a.kx[r][c] = 1e-4 * (1 + (r + c) % 3);
    }
  }
  a.h_prev[3][3] += 0.01;
  a.Transmissivities();
  Layer b = a;
  SorLayer sa = a.Sor(600.0, 0.7, 0.0);
  SorLayer sb = b.Sor(600.0, 0.7, 0.0);
  for (int sweep = 0; sweep < 3; ++sweep) {
    const SweepResult whole = SorSweep(sa, 1, 6);
    SweepResult parts;
    for (int colour = 0; colour <= 1; ++colour) {
      for (int r = 6; r >= 1; --r) {
        const SweepResult one = SorSweepRow(sb, r, colour);
        parts.max_change = std::max(parts.max_change, one.max_change);
        parts.factor_count += one.factor_count;
      }
    }
    EXPECT_EQ(whole.max_change, parts.max_change);
    EXPECT_EQ(whole.factor_count, parts.factor_count);
  }
  EXPECT_EQ(a.h.data, b.h.data);
}

struct FaceCase {
  const char* name;
  FaceSide p;
  FaceSide n;
  bool east;
  double expected;
};

FaceSide Side(double head, double top, double b, double k, double glacier = 0.0) {
  FaceSide s;
  s.head = head;
  s.top = top;
  s.thickness = b;
  s.effective_thickness = b;
  s.conductivity = k;
  s.glacier = glacier;
  return s;
}

TEST(GroundwaterSolver, FaceTransmissivityCases) {
  FaceSide reduced = Side(0.0, 5.0, 10.0, 1e-4);
  reduced.effective_thickness = 4.0;  // frozen ground takes 6 m
  FaceSide absent = Side(9.0, 5.0, 10.0, 1e-4);
  absent.exists = false;
  FaceSide other_zone = Side(9.0, 5.0, 10.0, 1e-4);
  other_zone.open = false;
  const double harmonic = 2.0 * 1e-3 * 4e-4 / (1e-3 + 4e-4);
  const FaceCase cases[] = {
      // Confined: full thickness 10 m times K.
      {"both confined", Side(9.0, 5.0, 10.0, 1e-4), Side(9.0, 5.0, 10.0, 1e-4), true, 1e-3},
      {"harmonic mean", Side(9.0, 5.0, 10.0, 1e-4), Side(9.0, 5.0, 10.0, 4e-5), true, harmonic},
      // Unconfined: h - U + b = 1 - 5 + 10 = 6 m.
      {"unconfined", Side(1.0, 5.0, 10.0, 1e-4), Side(1.0, 5.0, 10.0, 1e-4), true, 6e-4},
      // At top + 0.01 the cell counts unconfined on the east face only.
      {"margin east", Side(5.01, 5.0, 10.0, 1e-4), Side(9.0, 5.0, 10.0, 1e-4), true,
       2.0 * 10.01e-4 * 1e-3 / (10.01e-4 + 1e-3)},
      {"margin south", Side(5.01, 5.0, 10.0, 1e-4), Side(9.0, 5.0, 10.0, 1e-4), false, 1e-3},
      // Frozen ground: unconfined 0 - 5 + 4 = -1 m: dry, fed by the wet
      // higher neighbour.
      {"frozen dry fed", reduced, Side(2.0, 5.0, 10.0, 1e-4), true, 7e-4},
      {"frozen dry higher", reduced, Side(-1.0, 5.0, 10.0, 1e-4), true, 0.0},
      // Dry neighbour fed by the wet cell.
      {"dry neighbour", Side(2.0, 5.0, 10.0, 1e-4), Side(-6.0, 5.0, 10.0, 1e-4), true, 7e-4},
      {"dry neighbour K0", Side(2.0, 5.0, 10.0, 1e-4), Side(-6.0, 5.0, 10.0, 0.0), true, 0.0},
      {"both dry", Side(-6.0, 5.0, 10.0, 1e-4), Side(-7.0, 5.0, 10.0, 1e-4), true, 0.0},
      // Glacier: any fraction above 0 closes the cell's own transmissivity.
      {"glacier cell", Side(9.0, 5.0, 10.0, 1e-4, 0.3), Side(9.0, 5.0, 10.0, 1e-4), true, 0.0},
      {"glacier neighbour", Side(9.0, 5.0, 10.0, 1e-4), Side(9.0, 5.0, 10.0, 1e-4, 0.5), true, 0.0},
      {"border", Side(9.0, 5.0, 10.0, 1e-4), absent, true, 0.0},
      {"method 3 zone border", Side(9.0, 5.0, 10.0, 1e-4), other_zone, true, 0.0},
  };
  for (const FaceCase& fc : cases) {
    EXPECT_NEAR(FaceTransmissivity(fc.p, fc.n, fc.east), fc.expected, 1e-15) << fc.name;
  }
}

TEST(GroundwaterSolver, TransmissivityGridBordersGlaciersAndFrozenGround) {
  Layer l(2, 3, 10.0);
  l.SetHeads(9.0);
  for (int r = 1; r <= 2; ++r) {
    for (int c = 1; c <= 3; ++c) l.top[r][c] = 5.0;
  }
  Grid glacier(2, 3, 0.0);
  glacier[1][2] = 1.0;
  l.zone[2][3] = 2.0;  // another zone
  TransmissivityLayer t;
  t.nrows = 2;
  t.ncols = 3;
  t.nodata = kNoData;
  t.zone = l.zone.p();
  t.region = l.region.p();
  t.glacier = glacier.p();
  t.thickness = l.thickness.p();
  t.head = l.h.p();
  t.top = l.top.p();
  t.kx = l.kx.p();
  t.ky = l.ky.p();
  t.tx = l.tx.p();
  t.ty = l.ty.p();
  TransmissivityRows(t, 1, 2);
  EXPECT_EQ(l.tx[1][3], 0.0);          // east border
  EXPECT_EQ(l.ty[2][1], 0.0);          // south border
  EXPECT_EQ(l.tx[1][2], 0.0);          // fully glaciated cell
  EXPECT_EQ(l.tx[1][1], 0.0);          // towards it
  EXPECT_DOUBLE_EQ(l.tx[2][2], 1e-3);  // other zone joins without method 3
  t.zones_closed = true;
  TransmissivityRows(t, 1, 2);
  EXPECT_EQ(l.tx[2][2], 0.0);
  EXPECT_EQ(l.ty[1][3], 0.0);
  EXPECT_DOUBLE_EQ(l.ty[1][1], 1e-3);
  // Frozen soil 3 m deep scaled by 0.5 leaves 8.5 m in layer 1 when the
  // head is below the top: 4 - 5 + 8.5 = 7.5 m saturated.
  Grid frozen(2, 3, 3.0);
  l.SetHeads(4.0);
  t.frozen = frozen.p();
  t.frozen_scaling = 0.5;
  t.zones_closed = false;
  TransmissivityRows(t, 1, 2);
  EXPECT_DOUBLE_EQ(l.ty[1][1], 7.5e-4);
  // Thaw depth of -2 m instead: min(10, 2) = 2 m, saturated 1 m.
  Grid thaw(2, 3, -2.0);
  t.frozen = nullptr;
  t.thaw = thaw.p();
  TransmissivityRows(t, 1, 2);
  EXPECT_DOUBLE_EQ(l.ty[1][1], 1e-4);
}

TEST(GroundwaterSolver, AdaptiveFactorCases) {
  struct Case {
    const char* name;
    double delta, head, prev, expected_delta, expected_factor;
  } cases[] = {
      {"first sweep", 0.4, 2.0, 2.0, 0.4, 1.0}, {"same direction", 0.2, 2.0, 1.6, 0.2 * 1.5, 1.5},
      {"cap", 0.8, 2.0, 1.6, 1.6, 2.0},         {"exactly 2", 0.4, 2.0, 1.6, 0.8, 2.0},
      {"reversal", -0.8, 2.0, 1.6, -0.8, 1.0},  {"slowing", -0.1, 2.0, 1.6, -0.1 * 0.75, 0.75},
  };
  for (const Case& c : cases) {
    const AdaptiveStep s = AdaptiveRelaxation(c.delta, c.head, c.prev);
    EXPECT_NEAR(s.delta, c.expected_delta, 1e-15) << c.name;
    EXPECT_NEAR(s.factor, c.expected_factor, 1e-15) << c.name;
  }
}

TEST(GroundwaterSolver, LeakageCases) {
  struct Case {
    const char* name;
    double upper, lower, top_lower, expected;
  } cases[] = {
      {"upward", 5.0, 5.5, 4.0, 0.5e-6},
      {"upward limited", 5.0, 9.0, 4.0, 1e-6},
      {"downward full", 5.0, 4.5, 4.0, -0.5e-6},
      {"downward limited", 9.0, 4.5, 4.0, -1e-6},
      // The lower layer below its top drains by the upper head above that top.
      {"lower not full", 4.3, 2.0, 4.0, -0.3e-6},
      {"upper below top", 3.5, 2.0, 4.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(Leakage(1e-6, c.upper, c.lower, c.top_lower), c.expected, 1e-18) << c.name;
  }
}

TEST(GroundwaterSolver, HeadRangeIsTenKilometresAroundTheLayer) {
  // A layer from 100 m down to 90 m.
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double head;
    bool in;
  } cases[] = {{95.0, true},       {10100.0, true},      {10100.001, false}, {-9910.0, true},
               {-9910.001, false}, {1e22, false},        {-1e22, false},     {inf, false},
               {-inf, false},      {std::nan(""), false}};
  for (const auto& k : cases) EXPECT_EQ(HeadInRange(k.head, 100.0, 10.0), k.in) << k.head;
  // A negative thickness counts as none.
  EXPECT_FALSE(HeadInRange(-9900.5, 100.0, -5.0));
}

TEST(GroundwaterSolver, OscillationsAndFluxBorders) {
  EXPECT_TRUE(Oscillates(1.0, 1.2, 1.0, 0.1));
  EXPECT_TRUE(Oscillates(1.2, 1.0, 1.2, 0.1));
  EXPECT_FALSE(Oscillates(1.4, 1.2, 1.0, 0.1));
  EXPECT_FALSE(Oscillates(1.15, 1.2, 1.0, 0.1));
  Layer l(2, 2, 10.0);
  l.SetHeads(3.0);
  l.h[1][1] = 2.5;
  l.h_minus[1][1] = 2.0;
  l.h0[1][1] = 3.0;
  OscillationSums sums;
  CountOscillationRows(l.grid(), l.h.p(), l.h0.p(), l.h_minus.p(), 0.1, 1, 2, sums);
  EXPECT_EQ(sums.count, 1);
  EXPECT_DOUBLE_EQ(sums.max, 0.5);
  // A cell without zone: nodata fluxes from and towards it.
  l.zone[2][2] = kNoData;
  l.Darcy();
  EXPECT_DOUBLE_EQ(l.qx[1][1], (2.5 - 3.0) * 1e-4 / 10.0);
  EXPECT_EQ(l.qx[2][1], kNoData);
  EXPECT_EQ(l.qy[1][2], kNoData);
  EXPECT_EQ(l.qx[2][2], 0.0);
  EXPECT_EQ(l.qy[2][1], 0.0);  // south border
}

}  // namespace
}  // namespace torva::gw

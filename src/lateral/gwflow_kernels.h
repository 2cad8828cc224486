// Kernels of the groundwater flow solver: face transmissivities, leakage
// between layers, the cell equation of the implicit sub-step, the
// over-relaxed red-black Gauss-Seidel sweep, the tridiagonal row solve with
// the Thomas algorithm, the oscillation count and the Darcy fluxes. Pure
// functions on row-pointer arrays (rows 1..nrows, columns 1..ncols, as
// Matrix2::rows() gives them); gwflowclass owns the OpenMP loops, the halo
// exchanges and the reductions.
//
// Units: heads, elevations and thicknesses [m], conductivities [m/s],
// transmissivities [m2/s], leakage and fixed inflows [m/s], leakage
// coefficients [1/s], time steps [s], cell sizes [m].
#pragma once

#include <cstdint>
#include <vector>

namespace torva::gw {

using Rows = const double* const*;
using MutableRows = double* const*;

// Distance of the head above the layer top up to which a cell counts as
// unconfined.
inline constexpr double kConfinedMargin = 0.01;  // [m]

// ---------------------------------------------------------------------------
// Transmissivities

// One side of a face as the transmissivity sees it.
struct FaceSide {
  bool exists = true;                // inside the grid, with a zone value
  bool open = true;                  // may exchange with the other side (method 3: same zone code)
  double glacier = 0.0;              // glacier fraction, clamped to 0..1 [-]
  double thickness = 0.0;            // full layer thickness b [m]
  double effective_thickness = 0.0;  // b after the frozen-soil or thaw-depth reduction [m]
  double head = 0.0;                 // [m]
  double top = 0.0;                  // upper limit U of the layer [m]
  double conductivity = 0.0;         // [m/s]
};

// Transmissivity of the face between cell p and its east (or south)
// neighbour n: the harmonic mean of the two cell transmissivities, with a dry
// cell taking its wet neighbour's value when the water flows from the wet one
// into it. `p_unconfined_at_margin`: p counts as unconfined also when its head
// is exactly at top + kConfinedMargin (true for the east face, false for the
// south face); n counts as confined there in both.
double FaceTransmissivity(const FaceSide& p, const FaceSide& n, bool p_unconfined_at_margin);

// The thickness of a layer-1 cell after frozen ground: with a frozen-soil
// depth above nodata, max(0, b - frozen * scaling); else with a thaw depth
// above nodata (negative downwards), min(b, -thaw); else b.
double EffectiveTopThickness(double thickness, const double* frozen, const double* thaw,
                             double scaling, double nodata);

struct TransmissivityLayer {
  int nrows = 0;
  int ncols = 0;
  double nodata = -9999.0;
  Rows zone = nullptr;
  Rows region = nullptr;  // process of every cell
  int rank = 0;
  Rows glacier = nullptr;  // clamped to 0..1 where read; null: no glaciers
  Rows thickness = nullptr;
  Rows head = nullptr;
  Rows top = nullptr;
  Rows kx = nullptr;
  Rows ky = nullptr;
  // Layer 1 only: frozen-soil depth, or else thaw depth; null when absent.
  Rows frozen = nullptr;
  Rows thaw = nullptr;
  double frozen_scaling = 1.0;
  bool zones_closed = false;  // method 3
  MutableRows tx = nullptr;
  MutableRows ty = nullptr;
};

// Tx and Ty of every cell of rows first..last.
void TransmissivityRows(const TransmissivityLayer& layer, int first_row, int last_row);

// ---------------------------------------------------------------------------
// Leakage

// Leakage from layer k+1 up into layer k [m/s]: lambda times the head
// difference limited to +-1 m; a lower layer that is not full (head below its
// top) and not above the upper head drains at most by the upper head above
// its top.
double Leakage(double lambda, double head_upper, double head_lower, double top_lower);

// ---------------------------------------------------------------------------
// Shared description of one layer on the grid

// Per-cell state that the solvers need before they touch a layer.
enum CellKind : std::uint8_t {
  kInactive = 0,  // no model cell of this process, or fully glaciated
  kActive = 1,    // own model cell with a glacier fraction below 1
};

struct LayerGrid {
  int nrows = 0;
  int ncols = 0;
  double nodata = -9999.0;
  // Uniform cell size, used where cell_dx / cell_dy are null.
  double dx = 0.0;
  double dy = 0.0;
  Rows cell_dx = nullptr;
  Rows cell_dy = nullptr;
  // Per-cell kind (CellKind), rows 1..nrows, columns 1..ncols.
  const std::uint8_t* const* kind = nullptr;
  // Zone codes, for method 3 and the row pass (nodata where no model cell).
  Rows zone = nullptr;
  // Glacier fraction clamped to 0..1; null: no glaciers.
  Rows glacier = nullptr;
  bool zones_closed = false;  // method 3

  double GlacierAt(int r, int c) const { return glacier != nullptr ? glacier[r][c] : 0.0; }
  double DxAt(int r, int c) const { return cell_dx != nullptr ? cell_dx[r][c] : dx; }
  double DyAt(int r, int c) const { return cell_dy != nullptr ? cell_dy[r][c] : dy; }
};

// ---------------------------------------------------------------------------
// Over-relaxed Gauss-Seidel sweep

struct SorLayer {
  LayerGrid grid;
  MutableRows h = nullptr;       // heads, updated in place
  Rows h0 = nullptr;             // heads at the start of the sub-step
  MutableRows h_prev = nullptr;  // heads of the previous sweep (adaptive factor only)
  Rows tx = nullptr;             // east-face transmissivity
  Rows ty = nullptr;             // south-face transmissivity
  Rows top = nullptr;            // upper limit U
  Rows storage = nullptr;        // storage coefficient of this layer [-]
  Rows storage_top = nullptr;    // storage coefficient of layer 1 [-]
  Rows fixed_head = nullptr;     // nodata where the head is free
  Rows fixed_inflow = nullptr;   // nodata where there is none
  Rows leakage_below = nullptr;  // L_k, null in the last layer
  Rows leakage_above = nullptr;  // L_{k-1}, null in layer 1
  double dt = 0.0;               // [s]
  double theta = 1.0;            // weight of the new neighbour heads [-]
  double omega = 1.0;            // relaxation factor; <= 0: adaptive
};

struct SweepResult {
  double max_change = 0.0;     // largest counted head change [m]
  double factor_sum = 0.0;     // sum of the adaptive factors
  long long factor_count = 0;  // number of adaptive factors
};

// The adaptive relaxation of one cell: the step delta = h_new - h scaled by
// f = delta / (h - h_prev) + 1 (1 when h equals h_prev), f limited to 2 and
// reset to 1 (step unscaled) when it is 0 or less.
struct AdaptiveStep {
  double delta = 0.0;
  double factor = 1.0;
};
AdaptiveStep AdaptiveRelaxation(double delta, double head, double head_prev_sweep);

// The cell equation of the implicit sub-step for an active free cell P:
//   A s (h - h0)/dt = sum_X C_X [theta (h_X - h) + (1 - theta)(h0_X - h0)]
//                     + A (L_k - L_{k-1} + q).
// The conductances of the four faces [m2/s], 0 where there is no neighbour.
struct FaceConductances {
  double n = 0.0;
  double s = 0.0;
  double w = 0.0;
  double e = 0.0;
  double Sum() const { return n + s + w + e; }
};
FaceConductances CellConductances(const SorLayer& layer, int r, int c);
// The storage coefficient s of the equation: that of layer 1 where the head
// at the start of the sub-step lies below the top of the layer (the water
// table drains the pores of the top layer's material), else the layer's
// own; the layer's own where the layer gives no top or no layer-1 values.
double StepStorage(const SorLayer& layer, int r, int c);
// s/dt h0 + L_k - L_{k-1} + q of the cell [m/s].
double CellSources(const SorLayer& layer, int r, int c, double storage);

// The unrelaxed new head of an active free cell (r, c).
double SorCellHead(const SorLayer& layer, int r, int c);

// How far a head may lie above the top or below the bottom of its layer
// before it has left every physical range [m].
inline constexpr double kHeadRange = 10000.0;
// The head is a number within kHeadRange of the layer from `top` down to
// `top` - `thickness`.
bool HeadInRange(double head, double top, double thickness);

// Sets h, h0 and h_minus of every active cell of rows first..last with a
// fixed head to that head. Run before the sweeps of a layer.
void ApplyFixedHeads(const LayerGrid& grid, Rows fixed_head, MutableRows h, MutableRows h0,
                     MutableRows h_minus, int first_row, int last_row);

// A sweep in red-black order: first every cell whose row plus column is
// even (colour 0), then every odd one (colour 1). The four neighbours of a
// cell have the other colour, so each half reads only values that the half
// does not write: the cells of a half may be updated in any order, by any
// number of threads or processes, and the sweep stays a Gauss-Seidel sweep
// (which, relaxed, converges for every factor in (0, 2) on these symmetric
// positive definite equations).
//
// The cells of one colour in rows first..last.
SweepResult SorSweepRows(const SorLayer& layer, int first_row, int last_row, int colour);
// The cells of one colour in row r.
SweepResult SorSweepRow(const SorLayer& layer, int r, int colour);
// Both halves over rows first..last, one after the other (one process).
SweepResult SorSweep(const SorLayer& layer, int first_row, int last_row);
// Adds the results of a part of a sweep to `total`.
void AddSweep(SweepResult& total, const SweepResult& part);

// ---------------------------------------------------------------------------
// Row solve with the Thomas algorithm

// Solves the tridiagonal system lower[i]·x[i-1] + diag[i]·x[i] +
// upper[i]·x[i+1] = rhs[i], i = 0..n-1; x is left in rhs, diag is
// overwritten. lower[0] and upper[n-1] are not used.
void SolveTridiagonal(const double* lower, double* diag, const double* upper, double* rhs, int n);

// The row solve takes the cell equation of the relaxed sweeps (h_prev and
// omega are not used): the cells of a row together, each with its west and
// east neighbours implicit and its north and south neighbours at their
// current heads. Repeated over the rows, the north and south neighbours
// taking the heads their own rows reached, it converges to the solution of
// the sub-step's equation (a line Gauss-Seidel iteration).
using RowPassLayer = SorLayer;

// Work arrays of one thread, sized once for ncols + 2 cells and indexed by
// column, so that the parts of a row that several processes share can wait
// side by side for their partners.
struct RowPassScratch {
  std::vector<double> lower, diag, upper, rhs;
  // The right-hand side of the last cell before a process border, eliminated
  // as though the run ended there (used when it does not go on across it).
  std::vector<double> rhs_closed;
  // First column of the run of every cell; 0 outside runs.
  std::vector<int> start;
  // At the first column of a part: the run goes on from the west partner.
  std::vector<std::uint8_t> joined;
  void Resize(int ncols);
};

// One implicit solve of row r, rows r-1 and r+1 at their current heads;
// returns the largest absolute head change of the row's runs. A free cell
// without a conducting face takes h0 + (L_k - L_{k-1} + q) dt / s.
double SolveRowPass(const RowPassLayer& layer, int r, RowPassScratch& scratch);

// A row cut by process borders is solved once across them, as the pass of
// one process would solve it: its forward elimination passes from west to
// east, each process handing the state of its last cell before a border to
// the owner of the cell after it, and the back substitution returns from
// east to west.

// West to east: the last cell before a border.
struct RowPassLink {
  bool in_run = false;  // it is a free cell with a conducting face
  double zone = 0.0;
  double head = 0.0;   // its head after its own treatment in the pass [m]
  double diag = 0.0;   // eliminated diagonal (in a run)
  double rhs = 0.0;    // eliminated right-hand side, the run left open east
  double upper = 0.0;  // its coupling to the cell east of the border
};

// East to west: whether the run went on across the border, and the new head
// of the first cell east of it.
struct RowPassReply {
  bool joined = false;
  double head = 0.0;  // [m]
};

// The forward part of a pass over columns first_col..last_col of row r.
// `from_west`: the state of the cell west of first_col when another
// process owns it; `to_east` receives the state of last_col when another
// process owns the cell east of it. Cells outside any run get their new
// heads here.
void RowPassForward(const RowPassLayer& layer, int r, int first_col, int last_col,
                    const RowPassLink* from_west, RowPassLink* to_east, RowPassScratch& scratch);
// The back substitution over the same columns, after RowPassForward and,
// with `from_east`, the partner's reply; `to_west` receives the reply to the
// west partner. Returns the largest absolute head change of the runs.
double RowPassBackward(const RowPassLayer& layer, int r, int first_col, int last_col,
                       const RowPassReply* from_east, RowPassReply* to_west,
                       RowPassScratch& scratch);

// ---------------------------------------------------------------------------
// Oscillations and fluxes

struct OscillationSums {
  long long count = 0;
  double sum = 0.0;  // sum of |h - h0| of the oscillating cells [m]
  double max = 0.0;  // largest of them [m]
};

// A cell oscillates when its change of this sub-step and that of the
// previous one exceed the limit with opposite signs.
bool Oscillates(double h, double h0, double h_minus, double limit);

// Adds the oscillating active cells of rows first..last to `sums`.
void CountOscillationRows(const LayerGrid& grid, Rows h, Rows h0, Rows h_minus, double limit,
                          int first_row, int last_row, OscillationSums& sums);

struct DarcyLayer {
  int nrows = 0;
  int ncols = 0;
  double nodata = -9999.0;
  double dx = 0.0;
  double dy = 0.0;
  Rows cell_dx = nullptr;
  Rows cell_dy = nullptr;
  Rows zone = nullptr;
  Rows region = nullptr;  // process of every cell
  int rank = 0;
  Rows glacier = nullptr;  // null: no glaciers
  Rows h = nullptr;
  Rows kx = nullptr;
  Rows ky = nullptr;
  MutableRows qx = nullptr;
  MutableRows qy = nullptr;
};

// Darcy fluxes towards the east and south neighbours of the cells of rows
// first..last that belong to this process [m/s].
void DarcyFluxRows(const DarcyLayer& layer, int first_row, int last_row);

}  // namespace torva::gw

/*
 * Works out one cell's water budget over a sub-step and mixes a tracer with it. CellBalance turns
 * head differences and leakage into volumes that are positive into the cell; UpwindExchange
 * weights those volumes with the tracer value on the upstream side, and UpwindValue divides the
 * resulting mass by the water. The CellWater passed on must come from the same layer and cell,
 * because its face flags decide which neighbours are read.
 */
#include "lateral/gwflow_balance.h"

#include <algorithm>

namespace torva::gw {

namespace {

// Neighbour (r, c) takes part in an exchange: inside the grid with a zone
// value, and the flux of the face between them is not no-data.
bool Joins(const BalanceLayer& l, int r, int c, double face_flux) {
  const LayerGrid& g = l.grid;
  if (r < 1 || r > g.nrows || c < 1 || c > g.ncols) return false;
  return g.zone[r][c] != g.nodata && face_flux != g.nodata;
}

}  // namespace

CellWater CellBalance(const BalanceLayer& l, int r, int c) {
  const LayerGrid& g = l.grid;
  const double dx = g.DxAt(r, c);
  const double dy = g.DyAt(r, c);
  const double area = dx * dy;
  const double dt = l.dt;
  const double h = l.h[r][c];
  const double h0 = l.h0[r][c];
  const double top = l.top[r][c];

  CellWater w;
  // With b = 10 and the top at 100, a start head of 97 leaves 7 m saturated; a head of 88 gives
  // -2, cut to 0 below.
  const double saturated = h0 < top ? l.thickness[r][c] + (h0 - top) : l.thickness[r][c];
  w.stored = l.storage_top[r][c] * area * std::max(0.0, saturated);

  CellExchange& e = w.in;
  if (c < g.ncols && Joins(l, r, c + 1, l.qx[r][c])) {
    e.has_east = true;
    // A neighbour 1 m higher, with 100 m cells, T = 0.01 and dt = 3600, brings in 36 m3.
    e.east = -(h - l.h[r][c + 1]) / dx * l.tx[r][c] * dy * dt;
  }
  if (r < g.nrows && Joins(l, r + 1, c, l.qy[r][c])) {
    e.has_south = true;
    e.south = -(h - l.h[r + 1][c]) / dy * l.ty[r][c] * dx * dt;
  }
  if (c > 1 && Joins(l, r, c - 1, l.qx[r][c - 1])) {
    e.has_west = true;
    // A face is stored with its western or northern cell, hence column c - 1 here and row r - 1
    // for north.
    e.west = (l.h[r][c - 1] - h) / dx * l.tx[r][c - 1] * dy * dt;
  }
  if (r > 1 && Joins(l, r - 1, c, l.qy[r - 1][c])) {
    e.has_north = true;
    e.north = (l.h[r - 1][c] - h) / dy * l.ty[r - 1][c] * dx * dt;
  }
  // Leakage is positive upwards, so it is a loss through the top and a gain through the bottom.
  if (l.leakage_above != nullptr) e.above = -l.leakage_above[r][c] * area * dt;
  if (l.leakage_below != nullptr) e.below = l.leakage_below[r][c] * area * dt;
  w.water = w.stored + e.Sum();

  const bool top_layer_storage = l.unconfined_storage_of_top_layer && h0 < top;
  const double s = top_layer_storage ? l.storage_top[r][c] : l.storage[r][c];
  // A rise of 0.01 m with s = 0.2 stores 2 mm; if the exchanges bring 1.5 mm, 0.5 mm remains.
  w.balance = ((h - h0) * s - e.Sum() / area) * 1000.0;
  return w;
}

double UpwindExchange(const BalanceLayer& l, const CellWater& w, const TracerLayerValues& t, int r,
                      int c) {
  const CellExchange& e = w.in;
  const double own = t.c[r][c];
  double mass = 0.0;
  if (e.has_east) mass += e.east * (l.qx[r][c] > 0.0 ? own : t.c[r][c + 1]);
  if (e.has_south) mass += e.south * (l.qy[r][c] > 0.0 ? own : t.c[r + 1][c]);
  if (e.has_west) mass += e.west * (l.qx[r][c - 1] > 0.0 ? t.c[r][c - 1] : own);
  if (e.has_north) mass += e.north * (l.qy[r - 1][c] > 0.0 ? t.c[r - 1][c] : own);
  if (l.leakage_above != nullptr && t.above != nullptr)
    mass += e.above * (l.leakage_above[r][c] < 0.0 ? t.above[r][c] : own);
  if (l.leakage_below != nullptr && t.below != nullptr)
    mass += e.below * (l.leakage_below[r][c] < 0.0 ? own : t.below[r][c]);
  return mass;
}

double UpwindValue(const BalanceLayer& l, const CellWater& w, const TracerLayerValues& t, int r,
                   int c) {
  // Written as a negation so that NaN water also gives 0.
  if (!(w.water > 0.0)) return 0.0;
  return (t.c[r][c] * w.stored + UpwindExchange(l, w, t, r, c)) / w.water;
}

}  // namespace torva::gw

// The soil model's side of the heat in the columns: the initial temperature
// profile, the n-factor of a cell, and the profile that a glacier cell takes
// from a neighbour.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/parallel_rows.h"
#include "tables/landuse_by_day.h"
#include "tables/landuse_table.h"
#include "unsatzon/column_heat.h"
#include "unsatzon/unsatzon.h"

namespace torva {

namespace {
// Sets the starting soil temperatures, picks a cell's n-factor and gives a glacier cell the
// profile of a neighbour. GlacierDonorProfiles has to run first, because CopyGlacierTemperatures
// reads donors from that snapshot while it writes the live grid. A cell changed earlier therefore
// never passes its new values on.
std::size_t At(int i) { return static_cast<std::size_t>(i); }
}  // namespace

// Works only while the count of temperatures to initialise is non-zero, and clears it at the end
// so that a later call leaves the computed profile alone.
void unsatzonmodellklasse::InitialiseSoilTemperatures() {
  if (!heat_.active() || heat_.temperatures_to_initialise() == 0) return;
  const GridGeometry& g = geometry();
  const int layers = soil_layers_;
  UnsatzonOwnGrids& o = own_;
  const UnsatzonLinks& l = links_;
  ParallelRows(g.first_row, g.last_row, [&](int r) {
    const CellDomain::Row row = cells().row(r);
    // Allocated per row, so rows running in parallel do not share it.
    std::vector<double> heights(At(layers) + 1);
    for (int c = 1; c <= g.ncols; ++c) {
      if (!row.Own(c)) {
        for (int k = 1; k <= layers; ++k) o.temperature[r][c][k] = g.nodata;
        continue;
      }
      const double lower = (*l.lower_temperature)[r][c];
      const double air = (*l.temperature)[r][c];
      // Index 0 holds the lower boundary temperature, below layers 1 to soil_layers_.
      o.temperature[r][c][0] = lower;
      for (int k = 0; k <= layers; ++k) heights[At(k)] = o.geodetic_heads[r][c][k];
      for (int k = 1; k <= layers; ++k)
        o.temperature[r][c][k] = InitialLayerTemperature(heights, k, lower, air);
    }
  });
  heat_.SetTemperaturesToInitialise(0);
}

double unsatzonmodellklasse::CellNFactor(int r, int c, double air) const {
  const auto* table = settings_.landuse_table.get();
  // One less than kNoNFactor marks a value the land use table did not supply.
  double at_day = kNoNFactor - 1.0;
  double freezing = kNoNFactor - 1.0;
  double thawing = kNoNFactor - 1.0;
  if (table != nullptr && !links_.landuse.empty() && links_.landuse[1] != nullptr) {
    const long index = std::lround((*links_.landuse[1])[r][c]);
    // Index 0 is not a land use: a table of size 5 accepts 1 to 4.
    if (index >= 1 && At(static_cast<int>(index)) < table->size()) {
      const LanduseEntry& use = (*table)[At(static_cast<int>(index))];
      const ModelDate& d = current_date();
      at_day = NFactorAtDay(use, d);
      freezing = use.GetNfFreezing();
      thawing = use.GetNfThawing();
    }
  }
  return ChooseNFactor(at_day, freezing, thawing, heat_.nfactor_freezing, heat_.nfactor_thawing,
                       air);
}

Matrix3 unsatzonmodellklasse::GlacierDonorProfiles() {
  if (!heat_.active() || links_.glacier == nullptr) return Matrix3();
  const GridGeometry& g = geometry();
  Matrix3 copy = matrix_3d(g.first_row, g.last_row, 1, g.ncols, soil_layers_, g.nrows);
  for (int r = g.first_row; r <= g.last_row; ++r)
    for (int c = 1; c <= g.ncols; ++c)
      for (int k = 0; k <= soil_layers_; ++k) copy[r][c][k] = own_.temperature[r][c][k];
  return copy;
}

void unsatzonmodellklasse::CopyGlacierTemperatures(int r, int c, const Matrix3& start) {
  // An empty snapshot also covers the case of no glacier grid, so the dereference below relies on
  // this return.
  if (start.empty()) return;
  const GridGeometry& g = geometry();
  const Matrix2& glacier = *links_.glacier;
  const auto met = [&](int rr, int cc) { return cells().row(rr).Computed(cc); };
  // Only a cell not fully covered may donate: 0.9 qualifies, while 1.2 is clamped to 1 and does
  // not.
  const auto candidate = [&](int rr, int cc) {
    return std::clamp(glacier[rr][cc], 0.0, 1.0) < 1.0;
  };
  const auto donor = FindGlacierDonor(r, c, {g.first_row, g.last_row}, g.ncols, met, candidate);
  if (!donor) return;
  const auto [dr, dc] = *donor;
  // 0.7 K per 100 m between the tops of the two columns.
  const double shift =
      0.7 * (own_.geodetic_heads[dr][dc][1] - own_.geodetic_heads[r][c][1]) / 100.0;
  // A donor whose top lies 200 m higher gives a shift of +1.4 K, applied equally to index 0 and
  // each layer.
  for (int k = 0; k <= soil_layers_; ++k) own_.temperature[r][c][k] = start[dr][dc][k] + shift;
}

}  // namespace torva

/*
 * Moves a cell's snow layers between their stacks and the column above the soil, and routes their
 * water during the solver's steps. LoadSnowLayers fills gaps in the stored values and sets the top
 * index, CellSnowLayers percolates the water before and after each iteration, and StoreSnowLayers
 * writes the result back. The SnowLayerState is shared by all three and holds the ice and water of
 * the layers. Outflow is summed as water given to the soil or as excess.
 */
#include "unsatzon/cell_snow.h"

#include <algorithm>
#include <cstddef>

namespace torva {

namespace {
std::size_t At(int i) { return static_cast<std::size_t>(i); }
}  // namespace

void FreshSnowLevels(const SoilEntry& type, int levels, double surface, std::span<double> geodetic,
                     std::span<double> theta, std::span<double> heads) {
  geodetic[At(levels)] = surface;
  for (int m = levels - 1; m >= 0; --m)
    geodetic[At(m)] = geodetic[At(m + 1)] + type.thickness[At(m)];
  for (int m = 1; m <= levels; ++m) theta[At(m)] = type.theta_res[At(m)];
  // Each head is the layer's mid-height minus its suction, so the levels and water contents above
  // must be set first.
  for (int m = levels; m >= 1; --m)
    heads[At(m)] = 0.5 * (geodetic[At(m - 1)] + geodetic[At(m)]) -
                   type.SuctionFromWaterContent(m, theta[At(m)]);
  heads[0] = heads[1] + 0.5 * type.thickness[1];
}

int SnowTop(const SnowLayerState& state, int snow_layers) {
  const int upper = UpperSnowLevel(state, snow_layers);
  // The result is one above the uppermost snow layer's column index: with 3 layers and upper 1,
  // that layer sits at -2 and the top is -3.
  return upper > snow_layers ? 0 : upper - snow_layers - 1;
}

double LoadSnowLayers(const SoilEntry& type, bool heat, SnowCellStacks& stacks,
                      SnowLayerState& state, ColumnVectors& v) {
  const int s = v.S;
  state.solid.assign(stacks.solid.begin(), stacks.solid.end());
  state.liquid.assign(stacks.liquid.begin(), stacks.liquid.end());
  state.density.assign(stacks.density.begin(), stacks.density.end());
  for (int m = 0; m <= s; ++m) {
    const int j = m - s;
    v.layer_thickness[j] = type.thickness[At(m)];
    v.theta_sat[j] = type.theta_sat[At(m)];
    v.theta_res[j] = type.theta_res[At(m)];
    v.theta[j] = stacks.theta[At(m)];
    v.hydraulic_heads[j] = stacks.heads[At(m)];
    v.geodetic_heads[j] = stacks.geodetic[At(m)];
    v.q_down[j] = stacks.q_down[At(m)];
    if (heat) v.temperature[j] = stacks.temperature[At(m)];
  }
  *stacks.upper = s + 1;
  // Goes upward from the soil, so the layer below is ready when its temperature is borrowed and
  // the last index stored in upper is that of the highest layer with ice. For the lowest layer the
  // neighbour is soil layer 1, whose temperature must already be loaded.
  for (int m = s; m >= 1; --m) {
    const int j = m - s;
    const auto i = At(m);
    if (state.solid[i] > 0.0) {
      *stacks.upper = m;
      // Density is repaired before thickness, which divides by it: 30 mm of water at 0.3 gives 0.1
      // m, and theta_sat is then 30 / 100 = 0.3.
      if (state.density[i] <= kEmptySnow) state.density[i] = type.DryDensity[i] / 1000.0;
      if (stacks.thickness[i] <= kEmptySnow)
        stacks.thickness[i] = (state.solid[i] + state.liquid[i]) / state.density[i] / 1000.0;
      v.layer_thickness[j] = stacks.thickness[i];
      v.theta_sat[j] = (state.solid[i] + state.liquid[i]) / (stacks.thickness[i] * 1000.0);
      // The snow model adds and takes snow in the water equivalents only:
      // the layer's water content is what they hold.
      v.theta[j] = v.theta_sat[j];
      if (heat && v.temperature[j] <= kEmptySnow)
        v.temperature[j] = std::min(0.0, v.temperature[j + 1]);
    } else {
      // An empty layer: its water content marks it for the snow water.
      state.density[i] = stacks.thickness[i] = kEmptySnow;
      v.layer_thickness[j] = v.theta_sat[j] = v.theta[j] = kEmptySnow;
      if (heat) v.temperature[j] = kEmptySnow;
    }
  }
  stacks.density[0] = state.density[0];
  for (int m = 1; m <= s; ++m) stacks.density[At(m)] = state.density[At(m)];
  if (heat)
    for (int m = 1; m <= s; ++m) stacks.temperature[At(m)] = v.temperature[m - s];
  v.top = heat ? SnowTop(state, s) : 0;
  return state.liquid[0];
}

void StoreSnowLayers(const ColumnVectors& v, const SnowLayerState& state, SnowCellStacks& stacks) {
  const int s = v.S;
  double solid = 0.0;
  double liquid = 0.0;
  for (int m = 1; m <= s; ++m) {
    const int j = m - s;
    const auto i = At(m);
    stacks.theta[i] = v.theta[j];
    stacks.heads[i] = v.hydraulic_heads[j];
    stacks.geodetic[i] = v.geodetic_heads[j];
    stacks.q_down[i] = v.q_down[j];
    stacks.thickness[i] = v.layer_thickness[j];
    if (!stacks.temperature.empty()) stacks.temperature[i] = v.temperature[j];
    stacks.solid[i] = state.solid[i];
    stacks.liquid[i] = state.liquid[i];
    stacks.density[i] = state.density[i];
    solid += state.solid[i];
    liquid += state.liquid[i];
  }
  // Level 0 takes the sums here, whereas LoadSnowLayers returns its liquid value as released
  // water.
  stacks.solid[0] = solid;
  stacks.liquid[0] = liquid;
  for (int m = 1; m <= s; ++m) {
    if (state.solid[At(m)] > 0.0) {
      *stacks.upper = m;
      break;
    }
  }
}

double CellSnowLayers::Percolate(ColumnVectors& v) {
  const double out = LayeredSnowPercolation(type_, params_, state_, v);
  // Clears level 0 so that a later call does not find the same water there. The top index follows
  // because percolation may change which layers hold ice.
  state_.solid[0] = state_.liquid[0] = 0.0;
  v.top = SnowTop(state_, v.S);
  return out;
}

void CellSnowLayers::BeforeIteration(ColumnVectors& v) {
  // The next observer goes first, so any heat steps it runs have acted before the water moves.
  if (next_ != nullptr) next_->BeforeIteration(v);
  const double out = Percolate(v);
  const double rest = PlaceSnowOutflow(out, v);
  // Of 5 mm outflow with 2 mm left over, 3 mm count as taken by the soil and 2 mm as excess. Both
  // sums run on over all solver steps.
  into_soil_ += out - rest;
  excess_ += rest;
}

void CellSnowLayers::AfterIteration(const SolverStepView& view, ColumnVectors& v,
                                    double& baseflow) {
  if (next_ != nullptr) next_->AfterIteration(view, v, baseflow);
  // The iteration is over, so this outflow is not offered to the soil layers.
  excess_ += Percolate(v);
}

}  // namespace torva

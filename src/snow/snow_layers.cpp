/*
 * Applies one signed change of snow water to a cell's layer stacks, writing through the caller's
 * spans. UpdateSnowLayers checks the stored top index, then AddSnow lowers a working copy of it
 * towards 1 or RemoveSnow raises it. The solid total and the index are written back last.
 */
#include "snow/snow_layers.h"

#include <algorithm>

namespace torva::snow {

namespace {

// A thickness that marks an empty layer counts as none.
double Filled(double thickness) { return thickness <= kEmptyLayer ? 0.0 : thickness; }

void AddSnow(const SnowLayerType& type, SnowLayerColumn& c, double amount, double fresh_temperature,
             int& k) {
  const bool heat = !c.temperature.empty();
  while (amount > 0.0 && k >= 1) {
    const auto i = static_cast<std::size_t>(k);
    const double r = type.density[i] / 1000.0;
    double taken = amount;
    if (k != 1) {
      // Room left in mm of water: at density 100 with 0.1 m of 0.2 m filled, 0.1 * 0.1 * 1000 = 10
      // mm fit.
      const double capacity = (type.thickness[i] - Filled(c.thickness[i])) * r * 1000.0;
      if (capacity <= 0.0) {
        --k;
        continue;
      }
      taken = std::min(amount, capacity);
    }
    // Must run before solid grows, because the old ice is the weight; with no ice the empty marker
    // counts for nothing.
    if (heat)
      c.temperature[i] =
          (fresh_temperature * taken + c.temperature[i] * c.solid[i]) / (c.solid[i] + taken);
    c.solid[i] += taken;
    c.thickness[i] = Filled(c.thickness[i]) + taken / 1000.0 / r;
    c.density[i] =
        c.thickness[i] != 0.0 ? (c.liquid[i] + c.solid[i]) / (c.thickness[i] * 1000.0) : 0.0;
    amount -= taken;
    if (k != 1 && amount > 0.0) --k;
  }
}

void RemoveSnow(int layers, SnowLayerColumn& c, double amount, int& k) {
  const bool heat = !c.temperature.empty();
  while (amount > 0.0 && k <= layers) {
    const auto i = static_cast<std::size_t>(k);
    if (amount >= c.solid[i]) {
      amount -= c.solid[i];
      c.solid[i] = 0.0;
      c.liquid[0] += c.liquid[i];
      c.liquid[i] = 0.0;
      c.density[i] = kEmptyLayer;
      c.thickness[i] = kEmptyLayer;
      if (heat) c.temperature[i] = kEmptyLayer;
      // Emptying the last layer leaves k at layers + 1; any amount still unmet is dropped.
      ++k;
    } else {
      c.solid[i] -= amount;
      c.thickness[i] = (c.solid[i] + c.liquid[i]) / c.density[i] / 1000.0;
      amount = 0.0;
    }
  }
}

}  // namespace

void UpdateSnowLayers(const SnowLayerType& type, SnowLayerColumn column, double weight,
                      double change, double air_temperature, double fresh_offset) {
  const int layers = type.layers;
  if (layers < 1 || column.upper == nullptr) return;
  const double top = *column.upper;
  // The negated form also rejects NaN, ahead of the cast to int.
  if (!(top >= 1.0 && top < layers + 2.0)) return;
  int k = static_cast<int>(top);
  if (change >= 0.0) {
    // A column emptied to layers + 1 starts again in the bottom layer.
    k = std::min(k, layers);
    AddSnow(type, column, weight * change, std::min(0.0, air_temperature + fresh_offset), k);
  } else {
    RemoveSnow(layers, column, weight * -change, k);
  }
  double total = 0.0;
  for (int j = 1; j <= layers; ++j) total += column.solid[static_cast<std::size_t>(j)];
  column.solid[0] = total;
  *column.upper = k;
}

}  // namespace torva::snow

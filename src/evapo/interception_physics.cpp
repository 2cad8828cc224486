/*
 * Water balance of a single leaf layer, where the spill over the capacity is settled before
 * evaporation draws on what remains.
 */
#include "evapo/interception_physics.h"

#include <algorithm>

namespace torva::interception {

double Capacity(double intercep_cap, double leaf_area_index, double max_layer_thickness) {
  return intercep_cap < 0.0 ? leaf_area_index * max_layer_thickness
                            : intercep_cap * leaf_area_index;
}

LayerResult InterceptLayer(double storage, double input, double cover, double capacity,
                           double demand) {
  LayerResult out;
  out.throughfall = (1.0 - cover) * input;
  // Storage 1, input 4, cover 0.5, capacity 2 and demand 0.5 fill to 3, spill 1, evaporate 0.5 and
  // keep 1.5, with throughfall 3.
  double s = storage + cover * input;
  out.filled = s;
  const double c = std::max(0.0, capacity);
  if (s > c) {
    out.overflow = s - c;
    out.throughfall += out.overflow;
    s = c;
  }
  const double d = std::max(0.0, demand);
  out.evaporation = s <= d ? s : d;
  out.storage = s - out.evaporation;
  return out;
}

LayerResult BareLayer(double storage, double input) {
  // Everything reaches a storage of capacity 0, which spills all of it.
  return InterceptLayer(storage, input, 1.0, 0.0, 0.0);
}

}  // namespace torva::interception

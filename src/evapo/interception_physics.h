// Interception of one vegetation layer at one cell and one step: the water
// held on the leaves, what falls through, and the evaporation from the
// leaves against a demand. Pure functions; the interception sub-model calls
// them per cell and layer.
#pragma once

namespace torva::interception {

// Capacity of the leaves [mm]: the land use's capacity per unit of leaf area
// when it gives one (not negative), else the section's water layer thickness.
double Capacity(double intercep_cap,          // [mm per m2/m2], negative: not given
                double leaf_area_index,       // [m2/m2]
                double max_layer_thickness);  // [mm per m2/m2]

struct LayerResult {
  double throughfall = 0.0;  // [mm/step] leaving the layer downwards
  double storage = 0.0;      // [mm] held at the end of the step
  double evaporation = 0.0;  // [mm/step]
  double overflow = 0.0;     // [mm/step] of the throughfall spilled from a full storage
  // Storage after the input, before the spill.
  double filled = 0.0;  // [mm]
};

// The share `cover` of the input reaches the leaves, the rest falls through;
// a storage above its capacity spills the excess into the throughfall, and
// the storage then evaporates up to the demand (a negative capacity or
// demand counts as none). Input = throughfall + change of storage + evaporation.
LayerResult InterceptLayer(double storage,   // [mm] at the start of the step
                           double input,     // [mm/step]
                           double cover,     // [-] 0..1
                           double capacity,  // [mm]
                           double demand);   // [mm/step]

// A bare layer (no land use): it holds nothing and passes its input on,
// together with whatever it still held.
LayerResult BareLayer(double storage, double input);

}  // namespace torva::interception

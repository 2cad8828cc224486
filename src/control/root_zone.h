// The root zone of a torvavcz cell when its root depth changes from one day
// to the next.
#pragma once

namespace torva {

// The storages of the soil model that the root zone's depth reaches.
struct RootZoneStorage {
  double available;          // S: capacity of the root zone [mm]
  double storage;            // Q: its relative content
  double inactive_capacity;  // C: capacity of the inactive zone [mm]
  double inactive_moisture;  // W: its relative content
  double partition;          // P: share reached by the saturated zone
};

// Scales the root zone from `old_depth` to `new_depth` (nothing when the
// depth did not change). The deficit D = (1 - Q) S + (1 - W) C of the root and
// the inactive zone stays what it was, so that with the saturated zone, which
// is not touched, the cell keeps its water to round-off; the inactive zone is
// left without capacity above 0, which the soil step would otherwise refill
// from the saturated zone:
// - the root zone deepens: it takes the inactive zone in, Q = 1 - D / S' and
//   C = 0, W = 1;
// - it becomes shallower and the inactive zone's capacity with the layer the
//   roots left stays below 0: that layer goes to the inactive zone,
//   C = C + S - S', which carries the deficit of both, W = 1 - d / C with
//   d = (1 - W) C + (1 - Q) (S - S'); Q stays;
// - otherwise the inactive zone gives its capacity up as above, and its
//   deficit goes to the root zone, Q = 1 - D / S', C = 0, W = 1.
// A deficit larger than the new root zone (a dry root zone that loses much of
// its depth) leaves the root zone empty and the rest r on the inactive zone as
// C = -r, W = 2: no capacity above 0, and the soil step hands it to the
// saturated zone once that reaches the roots.
// P = 1 + (P - 1) S / S'.
void RescaleRootZone(RootZoneStorage& x, double old_depth, double new_depth);

}  // namespace torva

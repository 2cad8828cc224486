// The computations of irrigation without grids or processes: the amount of
// one cell by its entry's method and origin, the split of the zones' demand
// on reservoirs and rivers with the river withdrawals down the routing
// chains, and the amount of a cell when the rivers and reservoirs cannot
// give all that was asked for. Amounts are mm over the cell per step, dt the
// step in minutes.
#pragma once

#include <vector>

#include "core/model_date.h"

namespace torva {

struct IrrigationEntry;
struct SubbasinChannelTable;

namespace irrigation {

// What the soil model holds of a cell.
struct SoilState {
  double sb = 0.0;          // relative soil moisture of the root zone (SB_1_grid)
  double sb_low = 0.0;      // threshold below which method 3 starts (SBLOW_grid)
  double sb_high = 0.0;     // threshold up to which it refills (SBHIGH_grid)
  double etr2etp = 1.0;     // real over potential evapotranspiration (ETR2ETP)
  double root_depth = 0.0;  // of the first vegetation layer [m]
};

// The volume that brings the root zone from SB to SBHIGH, per step [mm].
double RefillAmount(const SoilState& s, double dt);

// The amount of a cell by the method of `entry` on the day and month of `date`, `current`
// being the cell's amount of the previous step (methods 3 and 4 keep a
// refill until the soil is wet enough; a method above 4 keeps it always).
double MethodAmount(const IrrigationEntry& entry, const SoilState& s, const ModelDate& date,
                    double dt, double current);

// Groundwater (origin 1) gives at most what can be pumped in the cell.
double OriginLimited(int origin, double amount, double max_pumping);

// Demand and supply of the zones 1..n (index 0: zone 0; share[0] is the
// total area in km2).
struct ZoneBudget {
  std::vector<double> demand;     // D: mean surface-water demand [mm over the zone]
  std::vector<double> value_sum;  // the demand's value sum (no demand when not above 0)
  std::vector<double> reservoir;  // S: reservoir water on offer [mm over the zone]
  std::vector<double> river;      // M: river water on offer [mm]; out: the river fractions
  std::vector<double> share;      // a: area share of the zone
  std::vector<int> target;        // T: zone that receives the zone's outflow (0 none)
};

struct ZoneSplit {
  std::vector<double> reservoir_part;  // R: what the reservoirs give [mm over the zone]
  // Some zone gets less from its rivers than it asked for, or asks more
  // than its reservoirs hold: the cell amounts are recomputed.
  bool short_step = false;
};

// The reservoir parts, the river withdrawals and the river fractions. Zone
// by zone in increasing order, a zone takes u = max(0, min(M, D - R)) from
// its own channel and that water is missing in every channel down its chain
// of receiving zones (their M lowered by a_g u / a_h); `channels` (or null)
// has the discharge of each record of a routing element lowered by the
// water taken through it. Then M of every zone becomes the share of its
// river demand that its rivers can meet (1 when they meet it or there is
// none).
ZoneSplit SplitZoneDemand(ZoneBudget& budget, double dt, SubbasinChannelTable* channels);

// The amount of a surface-water cell that asked for `amount` in a short
// step: with w the reservoir water on offer, f the river fraction and x
// the share of w that the reservoirs give, f (1 - s) P + x s P with
// s = w / (w + f), or f P when w + f is not above 0.
double ShortStepAmount(double amount, double fraction, double reservoir, double reservoir_part);

}  // namespace irrigation
}  // namespace torva

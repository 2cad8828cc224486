/*
 * Computes the irrigation water of a single cell and divides the zones' surface-water demand
 * between reservoirs and rivers. MethodAmount finds what a cell asks for and OriginLimited caps it
 * by the pumping limit; SplitZoneDemand works on the zone means of these amounts, and
 * ShortStepAmount applies its result to a cell again. Nothing is remembered between calls here: a
 * running refill lives in the caller's `current`, and the split changes the budget and channel
 * records it is given.
 */
#include "lateral/irrigation_kernels.h"

#include <algorithm>
#include <cstddef>

#include "app/base/channel_records.h"
#include "routing/routing_units.h"
#include "tables/irrigation_table.h"

namespace torva::irrigation {

namespace {
constexpr double kMinutesPerDay = 1440.0;

// A refill set in an earlier step stays until the soil is wet enough; a
// daily step applies it once.
double KeptRefill(const SoilState& s, double dt, double current) {
  // Reached when the start condition no longer holds, so a refill begun below sb_low runs on until
  // sb_high instead of stopping at once.
  if (dt >= kMinutesPerDay || s.sb >= s.sb_high) return 0.0;
  return current;
}

// The rate is fixed when the refill starts and is not recomputed as the deficit shrinks.
double StartedRefill(const SoilState& s, double dt, double current) {
  return current == 0.0 ? RefillAmount(s, dt) : current;
}

// Lowers the discharge of a record that a routing element fills by q [m3/s]
// and recomputes its flow; a channel cannot give more than it carries.
void LowerChannel(SubbasinChannelRecord& r, double q, double dt) {
  r.flowm3s -= q;
  if (r.area > 0.0) r.flow_mm[0] = ConvertM3sToMm(r.flowm3s, r.area, dt);
  // Both figures are set to 0 together so that discharge and flow stay consistent.
  if (r.flow_mm[0] < 0.0) r.flow_mm[0] = r.flowm3s = 0.0;
}

SubbasinChannelRecord* ElementRecord(SubbasinChannelTable* channels, int zone) {
  if (channels == nullptr || zone < 1 || std::size_t(zone) >= channels->records.size())
    return nullptr;
  SubbasinChannelRecord& r = channels->records[std::size_t(zone)];
  return r.element != 0 ? &r : nullptr;
}
}  // namespace

// With the root depth in metres the result is in mm: a deficit of 0.1 over 0.5 m is 50 per day, or
// about 2.08 in a 60-minute step.
double RefillAmount(const SoilState& s, double dt) {
  return (s.sb_high - s.sb) * s.root_depth * 1000.0 * dt / kMinutesPerDay;
}

double MethodAmount(const IrrigationEntry& entry, const SoilState& s, const ModelDate& date,
                    double dt, double current) {
  switch (entry.method) {
    case kIrrigationByEvents:
    case kIrrigationBySchedules:
      // Events count from 1 and the first match wins. Amounts are per day: 24 gives 1 in each
      // 60-minute step of that day.
      for (int k = 1; k <= entry.tabcnt && std::size_t(k) < entry.eventAmounts.size(); ++k)
        if (entry.eventMonths[std::size_t(k)] == date.month &&
            entry.eventDays[std::size_t(k)] == date.day)
          return entry.eventAmounts[std::size_t(k)] * dt / kMinutesPerDay;
      return 0.0;
    case kIrrigationBySuction:
      return s.sb < s.sb_low ? StartedRefill(s, dt, current) : KeptRefill(s, dt, current);
    case kIrrigationByEtRatio:
      return entry.minEtrEtpRatio > s.etr2etp ? StartedRefill(s, dt, current)
                                              : KeptRefill(s, dt, current);
    default:
      return current;
  }
}

double OriginLimited(int origin, double amount, double max_pumping) {
  return origin == 1 ? std::min(amount, max_pumping) : amount;
}

// On return b.river holds the fraction of the river demand that can be met, no longer water;
// demand and reservoir are unchanged. The vectors must have equal length, with the total area in
// share[0].
ZoneSplit SplitZoneDemand(ZoneBudget& b, double dt, SubbasinChannelTable* channels) {
  const int n = static_cast<int>(b.demand.size()) - 1;
  const double total_area = b.share[0];
  ZoneSplit out;
  out.reservoir_part.assign(b.demand.size(), 0.0);
  std::vector<double>& r = out.reservoir_part;
  for (int z = 1; z <= n; ++z) {
    const std::size_t i = std::size_t(z);
    r[i] = b.reservoir[i] > 0.0 ? std::min(b.reservoir[i], b.demand[i]) : 0.0;
  }
  for (int g = 1; g <= n; ++g) {
    const std::size_t gi = std::size_t(g);
    // The reservoir serves first and the river covers the rest. As discharge, 3 mm on a share of
    // 0.1 of 100 km2 in 60 minutes is 30 / 3.6, about 8.33 m3/s.
    const double u = std::max(0.0, std::min(b.river[gi], b.demand[gi] - r[gi]));
    if (!(u > 0.0)) continue;
    // The water taken, as discharge over the step [m3/s].
    const double q = total_area * b.share[gi] * u / (dt * 0.06);
    if (SubbasinChannelRecord* own = ElementRecord(channels, g)) LowerChannel(*own, q, dt);
    // Down the receiving zones; a network without loops ends within n links.
    int h = b.target[gi];
    for (int link = 0; h > 0 && h <= n && link < n; ++link, h = b.target[std::size_t(h)]) {
      const std::size_t hi = std::size_t(h);
      // The same volume is a different depth downstream: 3 mm from a share of 0.1 lowers a zone
      // with share 0.2 by 1.5 mm.
      if (b.share[hi] > 0.0)
        b.river[hi] = std::max(0.0, b.river[hi] - b.share[gi] * u / b.share[hi]);
      if (SubbasinChannelRecord* down = ElementRecord(channels, h)) LowerChannel(*down, q, dt);
    }
  }
  for (int l = 1; l <= n; ++l) {
    const std::size_t i = std::size_t(l);
    const double asked = b.demand[i] - r[i];
    double f = 1.0;
    if (b.value_sum[i] > 0.0 && asked > 1e-8) {
      // A river offer of 2 for 5 asked gives 0.4; the 1e-8 limit above avoids dividing by almost
      // nothing.
      f = b.river[i] / asked;
      if (f >= 1.0) {
        f = 1.0;
      } else {
        out.short_step = true;
      }
    }
    b.river[i] = f;
    // Demand beyond the reservoir sets the flag even if the river can cover it.
    if (b.demand[i] > b.reservoir[i]) out.short_step = true;
  }
  return out;
}

double ShortStepAmount(double amount, double fraction, double reservoir, double reservoir_part) {
  const double w = reservoir;
  const double f = fraction;
  const double x = w > 0.0 ? std::min(1.0, reservoir_part / w) : 0.0;
  // Avoids 0 / 0 below when there is neither reservoir nor river water. Without a reservoir the
  // result is f * amount, so 10 at 0.4 becomes 4.
  if (!(w + f > 0.0)) return f * amount;
  const double s = w / (w + f);
  return f * (1.0 - s) * amount + x * s * amount;
}

}  // namespace torva::irrigation

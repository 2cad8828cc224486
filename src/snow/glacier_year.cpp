/*
 * Finds the step in which the yearly glacier update falls and carries snow and firn water between
 * the open and the glacier part of a cell. Each storage is a depth over its own part, so depths of
 * the two parts compare only after weighting with 1 - f and f. StartGlacier builds on MoveDeepSnow
 * and leaves the stack in the form AgeFirn and KeepFirnWater keep: level 0 holds the sum of the
 * layers above it.
 */
#include "snow/glacier_year.h"

#include <algorithm>
#include <chrono>

namespace torva::snow {

namespace {

// Minutes from 1970-01-01 00:00 to 00:00 of the day.
double DayStart(int year, int month, int day) {
  using namespace std::chrono;
  const sys_days d =
      year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  return static_cast<double>(d.time_since_epoch().count()) * 1440.0;
}

}  // namespace

bool YearlyUpdateDue(const ModelDate& stamp, double interval, double shift, int eval_day,
                     int eval_month) {
  const double end = DayStart(stamp.year, stamp.month, stamp.day) + 60.0 * stamp.hour + shift;
  const double begin = end - interval;
  // The step may end in the year after the evaluation day (a daily step
  // stamped 1 January for a day of 31 December).
  for (int year : {stamp.year, stamp.year - 1}) {
    const double day_end = DayStart(year, eval_month, eval_day) + 1440.0;
    // The end of one step is the begin of the next, so a day end on the border counts for the
    // earlier step alone. With shift 0, a daily step stamped 1 January 00:00 ends exactly at the
    // day end of 31 December and is due.
    if (begin < day_end && day_end <= end) return true;
  }
  return false;
}

double MoveDeepSnow(SnowStorages& open, SnowStorages& glacier, double f, double max_pack) {
  if (open.total <= max_pack || f <= 0.0 || f >= 1.0) return 0.0;
  const double moved = open.total - max_pack;
  // Keeps the volume: with f = 0.25 and 200 mm moved, k is 3 and the glacier part gains 600 mm, as
  // 0.75 * 200 = 0.25 * 600.
  const double k = (1.0 - f) / f;
  const double solid_share = open.solid / open.total;
  const double liquid_share = open.liquid / open.total;
  glacier.total += k * moved;
  glacier.solid += k * solid_share * moved;
  glacier.liquid += k * liquid_share * moved;
  open.total -= moved;
  open.solid -= solid_share * moved;
  open.liquid -= liquid_share * moved;
  return moved;
}

double AgeFirn(std::span<double> levels, SnowStorages& snow) {
  const std::size_t L = levels.size() - 1;
  double firn = 0.0;
  // Starts at the oldest layer so that none is overwritten before it is copied; `levels` needs at
  // least two entries. Layers 10, 20, 30 and 5 mm of snow become 5, 10, 20 with 35 in level 0.
  for (std::size_t l = L; l >= 2; --l) {
    levels[l] = levels[l - 1];
    firn += levels[l];
  }
  levels[1] = snow.total;
  firn += snow.total;
  levels[0] = firn;
  snow = SnowStorages{};
  return firn;
}

double StartGlacier(SnowStorages& open, SnowStorages& glacier, std::span<double> levels, double f,
                    double max_pack) {
  // Both parts start at the same depth, which keeps the cell's mass: 1200 mm with f = 0.25 and
  // max_pack = 1000 ends as 1000 open and 1800 glacier, and 0.75 * 1000 + 0.25 * 1800 = 1200.
  glacier = open;
  const double moved = MoveDeepSnow(open, glacier, f, max_pack);
  std::fill(levels.begin(), levels.end(), 0.0);
  levels[1] = glacier.total;
  levels[0] = glacier.total;
  glacier = SnowStorages{};
  return moved;
}

double KeepSnowWater(SnowStorages& open, SnowStorages& glacier, double f_old, double f_new) {
  f_old = std::clamp(f_old, 0.0, 1.0);
  f_new = std::clamp(f_new, 0.0, 1.0);
  if (f_old == f_new) return 0.0;
  // Water of each part per cell area, then spread over the part's new area.
  const auto scale = [](SnowStorages& s, double k) {
    s.total *= k;
    s.solid *= k;
    s.liquid *= k;
  };
  const auto add = [](SnowStorages& to, const SnowStorages& from) {
    to.total += from.total;
    to.solid += from.solid;
    to.liquid += from.liquid;
  };
  scale(open, 1.0 - f_old);
  scale(glacier, f_old);
  double handed = 0.0;
  if (f_new >= 1.0) {
    handed = open.total;  // the whole cell is glacier part now
    add(glacier, open);
    open = SnowStorages{};
  } else if (f_new <= 0.0) {
    add(open, glacier);
    glacier = SnowStorages{};
  }
  // A part without area was emptied above and is skipped, so neither division meets 0. From f_old
  // = 0.2 to f_new = 0.5, 100 mm on the open part become 100 * 0.8 / 0.5 = 160 mm.
  if (f_new < 1.0) scale(open, 1.0 / (1.0 - f_new));
  if (f_new > 0.0) scale(glacier, 1.0 / f_new);
  return handed;
}

double KeepFirnWater(std::span<double> levels, double f_old, double f_new) {
  f_old = std::clamp(f_old, 0.0, 1.0);
  f_new = std::clamp(f_new, 0.0, 1.0);
  // Without an old glacier area there is no firn to spread, and k = 0 would wipe the levels.
  if (f_old <= 0.0 || f_old == f_new || levels.size() < 2) return 0.0;
  double firn = 0.0;
  if (f_new <= 0.0) {
    for (std::size_t l = 1; l < levels.size(); ++l) firn += levels[l];
    std::fill(levels.begin(), levels.end(), 0.0);
    return firn;
  }
  const double k = f_old / f_new;
  for (std::size_t l = 1; l < levels.size(); ++l) {
    levels[l] *= k;
    firn += levels[l];
  }
  levels[0] = firn;
  return 0.0;
}

}  // namespace torva::snow

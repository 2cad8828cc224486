#include "tables/phenology.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/fatal.h"

namespace torva {
namespace {

// Cold weekly means in a row after which leaf fall starts.
constexpr double kColdDaysForLeafFall = 5.0;

// Soil moisture that counts as full stress.
constexpr double kFullStressMoisture = 150.0;

// The fix-point levels of one layer that the rules may touch: levels 0..n.
struct FixDays {
  std::span<double> e;
  int n = -1;  // -1 when the layer keeps no fix-point days
  double nodata = -9999.0;
};

FixDays ViewFixDays(const PhenologyParams& p, PhenologyLayerState& s, double nodata) {
  FixDays f{s.fix_days, -1, nodata};
  if (!s.fix_days.empty()) {
    f.n = std::min({p.fix_point_count, static_cast<int>(s.fix_days.size()) - 1,
                    static_cast<int>(p.jul_days.size()) - 1});
  }
  return f;
}

// The fix point the cell is heading for: the first level not yet passed
// (later than or equal to today, or not set), never beyond level n nor past a
// level that holds the no-data value; the last such level when all passed.
int CurrentFixPoint(const FixDays& f, int day) {
  int k = 1;
  auto open = [&](int i) { return day <= f.e[i] || f.e[i] <= 0.0; };
  if (open(1)) return k;
  while (k < f.n && f.e[k + 1] > f.nodata + 1.0) {
    ++k;
    if (open(k)) break;
  }
  return k;
}

// Puts the start of the season onto the current fix point; the fix point after
// it, whose table value counts days after the start, follows from it.
void PlaceStart(const PhenologyParams& p, FixDays& f, int day) {
  if (f.n < 1) return;
  const int k = CurrentFixPoint(f, day);
  f.e[k] = day;
  if (k < f.n) f.e[k + 1] = day + p.jul_days[k + 1];
}

double StressFactor(const PhenologyParams& p, const PhenologyDay& in) {
  if (!in.root_zone_theta || *in.root_zone_theta < p.h_redu_dry) return 0.0;
  const double range = kFullStressMoisture - p.h_redu_dry;
  // A threshold at or above full stress leaves no range to weight.
  if (!(range > 0.0)) return 0.0;
  return (*in.root_zone_theta - p.h_redu_dry) / range;
}

double Weighted(const PhenologyParams& p, const PhenologyDay& in, double units) {
  if (p.stress_factor > 0.0) return units * (1.0 + StressFactor(p, in) * p.stress_factor);
  return units;
}

// The plain forcing rule. Only kDynamic1 entries and kDynamic2/kDynamic4
// entries with forcing_active come here; the latter start from the kDynamic1
// parameters until their first day of dormancy.
void Dynamic1(const PhenologyParams& p, const PhenologyDay& in, PhenologyCellState& cell,
              PhenologyLayerState& s) {
  const int d = in.day;
  FixDays f = ViewFixDays(p, s, in.nodata);
  if (s.start_day < 0.0 && d >= p.dp1_first_forcing_day) {
    s.forcing_sum += Weighted(p, in, SigmoidForcing(in.temperature, p.dp1_base_temperature));
    if (s.forcing_sum > p.f_star) {
      s.start_day = d;
      if (p.method == PhenologyMethod::kDynamic4) PlaceStart(p, f, d);
    }
  }
  if (d == p.reset_day) {
    s.forcing_sum = 0.0;
    s.start_day = -1.0;
    cell.leaf_fall_start = 0.0;
    for (int i = 1; i <= f.n; ++i) f.e[i] = p.jul_days[i];
  }
}

void Dynamic2(const PhenologyParams& p, const PhenologyDay& in, PhenologyLayerState& s) {
  const int d = in.day;
  const int t0 = p.dp2_dormancy_start;
  const int t1 = p.dp2_dormancy_end;
  if (s.start_day < 0.0 && d >= t1) {
    s.forcing_sum += Weighted(p, in, SigmoidForcing(in.temperature, p.dp2_base_temperature));
    if (s.forcing_sum > s.forcing_threshold) s.start_day = d;
  }
  // The dormancy period runs over the turn of the year.
  if (d >= t0 || d < t1) s.chilling_sum += Dynamic2Chilling(p, in.temperature);
  if (d == p.reset_day) {
    s.forcing_sum = 0.0;
    s.start_day = -1.0;
  }
  if (d == t0 - 1) s.chilling_sum = 0.0;
  if (d == t1 - 1) s.forcing_threshold = p.dp2_par_a * std::exp(s.chilling_sum * p.dp2_par_b);
}

void Dynamic3(const PhenologyParams& p, const PhenologyDay& in, PhenologyLayerState& s) {
  const int d = in.day;
  FixDays f = ViewFixDays(p, s, in.nodata);
  const auto threshold = [&](int i) {
    return i < static_cast<int>(p.forcing_thresholds.size()) ? p.forcing_thresholds[i] : -1.0;
  };
  int k = 0;
  if (f.n >= 1) {
    k = CurrentFixPoint(f, d);
    // A fix point is reached on its calendar day at the latest.
    if (p.jul_days[k] <= d && threshold(k) > 0.0) {
      f.e[k] = p.jul_days[k];
      f.e[0] = threshold(k);
    }
  }
  s.forcing_sum += Weighted(p, in, LinearForcing(in.temperature, p.dp1_base_temperature));
  if (k >= 1 && f.e[k] < 0.0 && s.forcing_sum >= threshold(k)) {
    f.e[k] = d;
    f.e[0] = threshold(k);
  }
  if (d == 1) {
    s.forcing_sum = 0.0;
    if (f.n >= 1) {
      f.e[0] = 0.0;
      for (int i = 1; i <= f.n; ++i) {
        const int jd = p.jul_days[i];
        f.e[i] = (threshold(i) < 0.0 || jd < 2) ? jd : -1.0;
      }
    }
  }
}

// Leaf fall of a kDynamic4 layer: starts after five cold weekly means in a
// row or on the calendar day of the leaf-fall fix point, and moves that fix
// point (and the one after it) to today.
void LeafFall(const PhenologyParams& p, const PhenologyDay& in, PhenologyCellState& cell,
              FixDays& f) {
  const int d = in.day;
  const int s = p.dp4_leaf_fall_fix_point;
  bool starts = false;
  bool calendar = true;
  if (in.temperature_mean7 < p.dp4_xylem_stop) {
    cell.cold_days += 1.0;
    if (cell.cold_days >= kColdDaysForLeafFall) {
      starts = true;
      calendar = false;
    }
  } else {
    cell.cold_days = 0.0;
  }
  if (calendar) starts = s <= f.n ? d >= p.jul_days[s] : true;
  if (!starts) return;
  // A negative fix point is refused by CheckPhenologyParams; it moves nothing.
  if (s >= 0 && s <= f.n) {
    if (s < f.n) f.e[s + 1] = f.e[s + 1] + d - f.e[s];
    f.e[s] = d;
    for (int i = 1; i < s; ++i) {
      if (f.e[i] > d || f.e[i] < 0.0 || f.e[i] < f.e[i - 1]) f.e[i] = d - 1;
    }
  }
  cell.leaf_fall_start = d;
}

void Dynamic4(const PhenologyParams& p, const PhenologyDay& in, PhenologyCellState& cell,
              PhenologyLayerState& s) {
  const int d = in.day;
  const int t0 = p.dp4_dormancy_start;
  const int t1 = p.dp4_dormancy_end;
  FixDays f = ViewFixDays(p, s, in.nodata);
  if (s.start_day < 0.0 && d >= t1) {
    s.forcing_sum += Weighted(p, in, LinearForcing(in.temperature, p.dp4_base_temperature));
    if (s.forcing_sum > s.forcing_threshold) {
      s.start_day = d;
      PlaceStart(p, f, d);
    }
  }
  if (d >= t0 || s.start_day < 0.0) {
    s.chilling_sum += in.temperature <= p.dp4_chill_temperature ? 1.0 : 0.0;
  }
  if (d == p.reset_day) {
    s.forcing_sum = 0.0;
    s.start_day = -1.0;
    cell.leaf_fall_start = 0.0;
    for (int i = 1; i <= f.n; ++i) f.e[i] = p.jul_days[i];
  }
  if (d == t0 - 1) s.chilling_sum = 0.0;
  if (d >= t1 - 1 && s.start_day < 0.0) {
    s.forcing_threshold =
        s.chilling_sum > 0.0 ? p.dp4_par_a + p.dp4_par_b * std::log(s.chilling_sum) : p.dp4_par_a;
  }
  if (d >= p.dp4_leaf_fall_day && cell.leaf_fall_start <= 0.0 && s.start_day > 0.0) {
    LeafFall(p, in, cell, f);
  }
}

}  // namespace

PhenologyMethod PhenologyMethodFromNumber(int landuse_method) {
  switch (landuse_method) {
    case 3:
      return PhenologyMethod::kDynamic1;
    case 4:
      return PhenologyMethod::kDynamic2;
    case 5:
      return PhenologyMethod::kDynamic3;
    case 6:
      return PhenologyMethod::kDynamic4;
    default:
      return PhenologyMethod::kNone;
  }
}

void CheckPhenologyParams(DiagStream& diag, const PhenologyParams& params,
                          std::string_view entry_name) {
  if (params.method == PhenologyMethod::kDynamic4 && params.dp4_leaf_fall_fix_point < 0) {
    Fatal(diag, kCodeTableEntry,
          "parameter \"DP4_SPSLF\" of land use " + std::string(entry_name) + " is " +
              std::to_string(params.dp4_leaf_fall_fix_point) +
              ": the fix point at which leaf fall begins must be 0 or more");
  }
}

void PhenologyEntryDay(PhenologyParams& params, int day) {
  if ((params.method == PhenologyMethod::kDynamic2 && day == params.dp2_dormancy_start) ||
      (params.method == PhenologyMethod::kDynamic4 && day == params.dp4_dormancy_start)) {
    params.forcing_active = false;
  }
}

double SigmoidForcing(double t, double b) {
  if (!(t > b)) return 0.0;
  return 28.4 / (1.0 + std::exp(-0.185 * (t - b - 18.4)));
}

double LinearForcing(double t, double b) { return t > b ? t - b : 0.0; }

double Dynamic2Chilling(const PhenologyParams& params, double t) {
  const double o1 = params.dp2_chill_lower;
  const double c = params.dp2_chill_optimum;
  const double o2 = params.dp2_chill_upper;
  if (t <= o1 || t >= o2) return 0.0;
  if (t <= c) return (t - o1) / (c - o1);
  return (t - o2) / (c - o2);
}

void PhenologyCell(const PhenologyDay& in, PhenologyCellState& cell,
                   std::span<const PhenologyLayer> layers) {
  for (const PhenologyLayer& layer : layers) {
    if (layer.landuse == nullptr || layer.state == nullptr) continue;
    const PhenologyParams& p = *layer.landuse;
    PhenologyLayerState& s = *layer.state;
    switch (p.method) {
      case PhenologyMethod::kNone:
        break;
      case PhenologyMethod::kDynamic1:
        Dynamic1(p, in, cell, s);
        break;
      case PhenologyMethod::kDynamic2:
        if (p.forcing_active) {
          Dynamic1(p, in, cell, s);
        } else {
          Dynamic2(p, in, s);
        }
        break;
      case PhenologyMethod::kDynamic3:
        Dynamic3(p, in, s);
        break;
      case PhenologyMethod::kDynamic4:
        if (p.forcing_active) {
          Dynamic1(p, in, cell, s);
        } else {
          Dynamic4(p, in, cell, s);
        }
        break;
    }
  }
}

}  // namespace torva

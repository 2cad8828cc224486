// Daily dynamic phenology of one cell. Land uses with a dynamic phenology
// start their growing season when a sum of daily forcing units, taken from
// the day's mean air temperature, passes a threshold; two of the methods
// derive that threshold from chilling units summed over a dormancy period,
// and two place the actual days of their fix points per cell. The step below
// works on one cell's state alone, so cells can be advanced from any number
// of threads; only the per-entry switch of the forcing rule is shared and is
// advanced once a day before the cells.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/error_codes.h"

namespace torva {

class DiagStream;

// Rule of a land use's season start; land-use method numbers 3..6 map to the
// four dynamic rules, every other method to none.
enum class PhenologyMethod { kNone, kDynamic1, kDynamic2, kDynamic3, kDynamic4 };

PhenologyMethod PhenologyMethodFromNumber(int landuse_method);

// Phenology parameters of one land-use entry. The lists are indexed 0..n over
// the entry's fix points (n = fix_point_count) and view the entry's storage.
struct PhenologyParams {
  PhenologyMethod method = PhenologyMethod::kNone;
  int fix_point_count = 0;
  std::span<const int> jul_days;               // day of year per fix point
  std::span<const double> forcing_thresholds;  // per fix point (kDynamic3 only)
  int reset_day = 0;                           // day forcing and start are reset
  double stress_factor = 0.0;                  // weight of soil-moisture stress
  double h_redu_dry = 0.0;                     // moisture at which stress begins
  // While set, kDynamic2 and kDynamic4 entries follow the kDynamic1 rule.
  bool forcing_active = false;
  // kDynamic1 (and the forcing rule while forcing_active is set)
  int dp1_first_forcing_day = 0;      // t1 of dormancy [day of year]
  double dp1_base_temperature = 0.0;  // [degC]; also the base of kDynamic3
  double f_star = 0.0;                // forcing sum that starts the season
  // kDynamic2
  int dp2_dormancy_start = 0;         // t0 [day of year]
  int dp2_dormancy_end = 0;           // t1 [day of year]
  double dp2_base_temperature = 0.0;  // forcing base [degC]
  double dp2_chill_optimum = 0.0;     // optimum chilling temperature [degC]
  double dp2_chill_lower = -3.4;      // lower limit of chilling [degC]
  double dp2_chill_upper = 12.0;      // upper limit of chilling [degC]
  double dp2_par_a = 0.0;
  double dp2_par_b = 0.0;
  // kDynamic4
  int dp4_dormancy_start = 0;          // t0 [day of year]
  int dp4_dormancy_end = 0;            // t1 [day of year]
  double dp4_chill_temperature = 0.0;  // a chilling day is not warmer [degC]
  double dp4_base_temperature = 0.0;   // forcing base [degC]
  double dp4_par_a = 0.0;
  double dp4_par_b = 0.0;
  double dp4_xylem_stop = 0.0;      // weekly mean below which xylem stops [degC]
  int dp4_leaf_fall_day = 0;        // first day of leaf fall [day of year]
  int dp4_leaf_fall_fix_point = 0;  // fix point at which leaf fall begins
};

// Rejects parameters the daily step cannot handle: a negative leaf-fall fix
// point of a kDynamic4 entry is fatal (kCodeTableEntry), naming the
// entry. Called once per entry before the first daily step.
void CheckPhenologyParams(DiagStream& diag, const PhenologyParams& params,
                          std::string_view entry_name);

// Per-entry part of the daily step, run once a day before the cells: the
// first day of dormancy ends the kDynamic1 rule of kDynamic2/kDynamic4 entries.
void PhenologyEntryDay(PhenologyParams& params, int day);

// The day's inputs of one cell.
struct PhenologyDay {
  int day = 1;                            // day of year D
  double temperature = 0.0;               // mean air temperature of the day [degC]
  double temperature_mean7 = 0.0;         // mean of the last seven daily means [degC]
  std::optional<double> root_zone_theta;  // soil moisture for the stress; none = no weighting
  double nodata = -9999.0;                // marks unused fix-point levels
};

// State shared by all layers of a cell.
struct PhenologyCellState {
  double cold_days = 0.0;        // consecutive days with a cold weekly mean
  double leaf_fall_start = 0.0;  // day of year leaf fall started; 0 = not yet
};

// State of one vegetation layer of a cell.
struct PhenologyLayerState {
  double forcing_sum = 0.0;
  double start_day = -1.0;  // day the season started; -1 = not yet
  double chilling_sum = 0.0;
  double forcing_threshold = 0.0;  // derived from chilling (kDynamic2, kDynamic4)
  // Actual fix-point days: level i (1..n) = day of fix point i, 0 or less = not
  // passed yet; level 0 = threshold of the last passed fix point (kDynamic3).
  // Empty when the cell keeps no fix-point days.
  std::span<double> fix_days;
};

// One layer of a cell: its land use (none for a no-data land use) and state.
struct PhenologyLayer {
  const PhenologyParams* landuse = nullptr;
  PhenologyLayerState* state = nullptr;
};

// Forcing units of a day with mean temperature t over base b.
double SigmoidForcing(double t, double b);
double LinearForcing(double t, double b);
// Chilling units of a kDynamic2 day with mean temperature t.
double Dynamic2Chilling(const PhenologyParams& params, double t);

// Advances the phenology of one cell and all its layers by the day `in`.
void PhenologyCell(const PhenologyDay& in, PhenologyCellState& cell,
                   std::span<const PhenologyLayer> layers);

}  // namespace torva

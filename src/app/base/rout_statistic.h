// Statistics table of the discharge routing: one column per routed zone
// (subbasin) and no total column, a second descriptor in the statistics list
// for the observed discharge, and at the end four blocks of goodness-of-fit
// measures of the simulated against the observed discharge for 21 lags.
//
// A measure that cannot be formed (too few values, observed values without
// variance) is written as -9999.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/base/zonal_statistic.h"

namespace torva {

// Sums of one zone at one lag: [0] number of pairs, [1] sum of the
// differences d = simulated - observed, [2] sum of d², [3] number of
// observed values, [4] sum of the observed values o, [5] sum of o².
using FitSums = std::array<double, 6>;
// Lags -10 to 10 steps, level k standing for lag k - 10.
inline constexpr int kFitLevels = 21;
// Per level, the records of zones 1..n (index 0 unused).
using FitLevels = std::vector<std::vector<FitSums>>;

class routstatistic : public zonalstatistic {
 public:
  // As zonalstatistic; `zone_weights` (zones 1..n, index 0 unused) are the
  // values the header's third line shows, the area shares of the zones.
  routstatistic(DiagStream& diag, const ZoneLayout& zones, std::span<const double> zone_weights,
                TableOutput& table, const TableFormat& format);

  // Header lines and two descriptors: the table's in the first free entry i
  // and the observed discharge's in entry i + 1. Returns i + 1, the entry the
  // owner writes observed values into; -1 when the table is off or the two
  // entries cannot be registered, which the owner must treat as fatal
  // whenever it has observed values to write.
  int WriteHeader(const std::string& grid_name, const std::string& submodel_name,
                  StatisticsList& list) override;
  // The row assembly of Reduce on this process alone, without a total.
  void AggregateInterval(const ModelDate& date);
  // Writes pending rows, then appends the blocks "lin. R-square",
  // "log. R-square", "coeff.var.lin" and "coeff.var.log". The linear
  // coefficient of variation at lag 0 is also stored in the zone records
  // (field 1, with field 0 = 1).
  void WriteRSquare(const FitLevels& lin, const FitLevels& log);
  void Finish() override;

  const StatisticsArrays* observed() const { return observed_.get(); }

  // 1 - (Σd² / (pairs - 1)) / var_o, var_o the variance of the observed values.
  static double RSquare(const FitSums& r);
  // 1 - var_d / var_o.
  static double CoefficientOfVariation(const FitSums& r);

 private:
  std::vector<double> zone_weights_;
  int observed_width_ = 0;
  std::shared_ptr<StatisticsArrays> observed_;
};

}  // namespace torva

/*
 * Builds the discharge table on top of zonalstatistic, adding a second set of arrays for observed
 * values that has the same codes and shares as the table's own. WriteHeader registers both
 * descriptors and starts the file, AggregateInterval then fills rows from the zone sums, and
 * WriteRSquare appends the fit blocks once the pending rows are out. The measures are computed
 * from running sums alone, so no time series is kept. A table whose kind is 0 or less is switched
 * off, and the writing steps then return at once.
 */
#include "app/base/rout_statistic.h"

#include <cmath>
#include <new>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/signals.h"

namespace torva {

namespace {

constexpr const char* kDashes = "----------------------\n";

// Variance of the observed values, or NaN when it cannot be formed. A
// variance that vanishes against the size of the values is no variance.
double ObservedVariance(const FitSums& r) {
  // The NaN runs on through the arithmetic of both measures until OrNoData replaces it.
  if (r[3] <= 2.0 || r[0] <= 2.0) return std::nan("");
  // Sum of squares about the mean, from the running sums. Observed values 1, 2, 3 give 14 - 6 * 6
  // / 3 = 2 and so a variance of 2 / 2 = 1.
  const double squares = r[5] - r[4] * r[4] / r[3];
  // The negated comparison also turns away a NaN, which a plain "less or equal" test would let
  // through.
  if (!(squares > 1e-12 * std::fabs(r[5]))) return std::nan("");
  return squares / (r[3] - 1.0);
}

double OrNoData(double value) { return std::isfinite(value) ? value : kStatisticsNoData; }

// A level or zone that is not there yields an all-zero record, whose counts lead to no-data in the
// table. The record is static so that the returned reference stays valid.
const FitSums& Record(const FitLevels& levels, int level, int zone) {
  static const FitSums kEmpty{};
  if (level < 0 || static_cast<std::size_t>(level) >= levels.size()) return kEmpty;
  const std::vector<FitSums>& zones = levels[static_cast<std::size_t>(level)];
  if (zone < 0 || static_cast<std::size_t>(zone) >= zones.size()) return kEmpty;
  return zones[static_cast<std::size_t>(zone)];
}

}  // namespace

routstatistic::routstatistic(DiagStream& diag, const ZoneLayout& zones,
                             std::span<const double> zone_weights, TableOutput& table,
                             const TableFormat& format)
    : zonalstatistic(diag, zones, table, format),
      zone_weights_(zone_weights.begin(), zone_weights.end()) {
  // A switched-off table never creates observed_, so a method that uses it must make this check
  // first.
  if (kind_ <= 0) return;
  if (zone_weights_.size() < static_cast<std::size_t>(zone_count_) + 1) {
    Fatal(*diag_, kCodeAllocOrInterrupt,
          "statistics table " + file_name_ + ": " + std::to_string(zone_count_) +
              " zones but weights for " +
              std::to_string(static_cast<long>(zone_weights_.size()) - 1) + " only");
  }
  --width_;  // no total column
  // Kinds 1 and 3 have a single observed column; the others have one for each zone or for each
  // listed zone.
  if (kind_ == 1 || kind_ == 3) {
    observed_width_ = 1;
  } else if (AllZoneColumns()) {
    observed_width_ = zone_count_;
  } else {
    observed_width_ = static_cast<int>(list_zones_.size());
  }
  try {
    observed_ = StatisticsArrays::Make(observed_width_);
    observed_->name = "observed Runoff";
  } catch (const std::bad_alloc&) {
    Fatal(*diag_, kCodeAllocOrInterrupt, "no free memory in zonalstatistik::zonalstatistik ");
  }
}

int routstatistic::WriteHeader(const std::string& grid_name, const std::string& submodel_name,
                               StatisticsList& list) {
  if (kind_ <= 0) return -1;
  int observed_entry = -1;
  const int entry = list.FirstFree();
  if (entry >= 0) {
    list[entry] = DescriptorEntry();
    // The observed descriptor may only go directly behind the table's. If that place is taken or
    // past the capacity, the table's entry stays registered although -1 is returned.
    if (entry + 1 < list.capacity() && list[entry + 1].free()) {
      list[entry + 1] = StatisticsListEntry{row_date_, observed_width_, observed_};
      observed_entry = entry + 1;
    }
  }
  const std::vector<int> zones = ColumnZones();
  std::string text = "YY\tMM\tDD\tHH";
  for (std::size_t k = 1; k <= zones.size(); ++k) {
    const int z = zones[k - 1];
    const double code = sums_[static_cast<std::size_t>(z)][kZoneCode];
    text += Format("\t\"%.0f\"", code);
    // Column k counts from 1 in both arrays, and the zone behind it comes from ColumnZones, so k
    // and z differ when only listed zones are written.
    for (StatisticsArrays* a : {arrays_.get(), observed_.get()}) {
      a->current[k] = 0.0;
      a->codes[k] = static_cast<int>(code);
      a->shares[k] = zone_weights_[static_cast<std::size_t>(z)];
    }
  }
  arrays_->name = grid_name + "_submodel:" + submodel_name;
  text += "\n" + arrays_->name + "\n--\t--\t--\t--";
  for (int z : zones) text += Format("\t%.7f", zone_weights_[static_cast<std::size_t>(z)]);
  text += "\n";
  CreateStatisticsFile(std::move(text));
  return observed_entry;
}

void routstatistic::AggregateInterval(const ModelDate& date) {
  if (kind_ <= 0) return;
  if (steps_per_row_ > 1) AddCarries(1);
  // With steps_per_row_ = 24, a counter at 5 keeps the carried sums and returns, while at 24 the
  // row is written. With one step per row no carries are used.
  if (step_counter_ != steps_per_row_) {
    if (steps_per_row_ > 1) KeepCarries();
    return;
  }
  StartRow(date);
  std::size_t next_list = 0;
  for (int z = 1; z <= zone_count_; ++z) PutZoneColumn(z, next_list);
  EndRow();
}

// With 3 pairs, a sum of d² of 0.75 and an observed variance of 1 the result is 1 - (0.75 / 2) / 1
// = 0.625.
double routstatistic::RSquare(const FitSums& r) {
  const double var_o = ObservedVariance(r);
  return OrNoData(1.0 - (r[2] / (r[0] - 1.0)) / var_o);
}

double routstatistic::CoefficientOfVariation(const FitSums& r) {
  const double var_o = ObservedVariance(r);
  return OrNoData(1.0 - ((r[2] - r[1] * r[1] / r[0]) / (r[0] - 1.0)) / var_o);
}

void routstatistic::WriteRSquare(const FitLevels& lin, const FitLevels& log) {
  if (kind_ <= 0) return;
  // Rows still held back must reach the file first, or they would land behind the fit blocks.
  WriteRows();
  CtrlCGuard guard;
  std::FILE* file = OpenFile("a+");
  struct Block {
    const char* label;
    const char* lag_zero_label;
    const FitLevels* levels;
    double (*measure)(const FitSums&);
  };
  const Block blocks[] = {{"lin. R-square", "LIN. R-SQUARE", &lin, &RSquare},
                          {"log. R-square", "LOG. R-SQUARE", &log, &RSquare},
                          {"coeff.var.lin", "COEFF.VAR.LIN", &lin, &CoefficientOfVariation},
                          {"coeff.var.log", "COEFF.VAR.LOG", &log, &CoefficientOfVariation}};
  const std::vector<int> zones = ColumnZones();
  for (const Block& b : blocks) {
    std::fputs(kDashes, file);
    for (int k = 0; k < kFitLevels; ++k) {
      std::fprintf(file, "%s\t%d", k == 10 ? b.lag_zero_label : b.label, k - 10);
      for (int z : zones)
        std::fprintf(file, "\t%.*f", precision_ - 1, b.measure(Record(*b.levels, k, z)));
      std::fputs("\n", file);
    }
  }
  std::fputs(kDashes, file);
  CloseFile(file);
  // The lag-0 linear coefficient of variation of every zone, written or not.
  for (int z = 1; z <= zone_count_; ++z) {
    // With a weight sum of 1, the value sum divided by it is the coefficient itself.
    ZoneSums& s = sums_[static_cast<std::size_t>(z)];
    s[kZoneValueSum] = CoefficientOfVariation(Record(lin, 10, z));
    s[kZoneWeightSum] = 1.0;
  }
}

void routstatistic::Finish() {
  if (kind_ <= 0) return;
  observed_.reset();  // a registered entry keeps its own reference
  zonalstatistic::Finish();
}

}  // namespace torva

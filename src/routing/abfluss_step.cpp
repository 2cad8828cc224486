// The routing step on process 0: the runoff of the step and the inflows, the
// elements in network order, the irrigation balance, the comparison with
// observed discharge and the statistics of routed discharge and tracers.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/base/share_weighted.h"
#include "app/base/statistics_list.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "routing/abfluss.h"
#include "routing/observed_fit.h"

namespace torva {

namespace {
// Statistics codes whose tables have a column for every zone.
bool AllZoneCode(int code) {
  return (code >= 2000 && code <= 2999) || (code >= 4000 && code <= 4999);
}
// Years of two or three digits are years after 1900.
constexpr int kLastShortYear = 999;
constexpr int kCenturyBase = 1900;
constexpr double kObservedNoData = -9999.0;
}  // namespace

void abflussmodellklasse::step(const ModelDate& date) {
  // Every process takes part in the lake-cell exchange, exactly when the
  // lakes are set up; only process 0 routes.
  const bool lakes = !lake_cells_.empty();
  if (lakes) GatherLakeCells();
  if (rank() == 0 && IsActive() != 0 && !flows_.empty()) RouteStep(date);
  if (lakes) ScatterLakePonding();
}

void abflussmodellklasse::RouteStep(const ModelDate& date) {
  teilmodellklasse::step(date);
  // What the set-up (the initial routing or the state file) left in the
  // network is where the balance starts.
  if (!balance_started_) {
    // The start (a state read or the set-up) is checked like every step's end.
    CheckFiniteElements();
    stored_volume_ = NetworkVolume();
    balance_started_ = true;
  }
  const double stored_before = stored_volume_;

  if (irrigation_withdrawals_ != nullptr) AverageWithdrawals();
  TakeRunoff();
  for (int e = 1; e <= element_count(); ++e) element(e).ReadInflows(flows_, date);
  const std::size_t sources = std::size_t(zone_count_ + network_.items.zl) + 1;
  for (std::size_t t = 0; t < flows_.size(); ++t)
    for (int k = 1; k <= sub_intervals_; ++k)
      std::copy(flows_[t].begin() + 1, flows_[t].begin() + std::ptrdiff_t(sources),
                sub_interval_flows_[t][std::size_t(k)].begin() + 1);
  for (int e = 1; e <= element_count(); ++e) {
    element(e).RouteTimeStep(date);
    if (channel_table_ != nullptr) element(e).UpdateSubbasinChannelTable();
  }
  CheckFiniteElements();
  AddBalanceRow(date, stored_before);
  if (irrigation_withdrawals_ != nullptr) AddTributaryIrrigation();
  CompareWithObserved(date);
  AddDischargeStatistics(date);
  AddTracerStatistics(date);
}

void abflussmodellklasse::CheckFiniteElements() const {
  for (std::size_t e = 1; e < elements_.size(); ++e) {
    const routingclass& el = *elements_[e];
    const char* what = !std::isfinite(el.StoredVolume())           ? "the water it holds"
                       : !std::isfinite(el.step_balance().outflow) ? "its outflow"
                                                                   : nullptr;
    if (what != nullptr)
      NonFiniteState("the routing element " + std::to_string(e) + " (subbasin " +
                     std::to_string(el.code()) + ") has " + what +
                     " in a value that is not a finite number");
  }
}

void abflussmodellklasse::TakeRunoff() {
  for (std::size_t t = 0; t < flows_.size(); ++t) {
    const bool present = source_runoff_->HasRow(int(t));
    for (int i = 1; i <= zone_count_; ++i)
      flows_[t][std::size_t(i)] = present ? (*source_runoff_)[int(t)][i] : 0.0;
  }
}

void abflussmodellklasse::AverageWithdrawals() {
  withdrawal_means_.zones = irrigation_withdrawals_->zones;
  for (int i = 1; i <= zone_count_; ++i) {
    const std::size_t z = std::size_t(i);
    for (std::vector<double>& row : max_irrigation_) row[z] = 0.0;
    if (z >= withdrawal_means_.zones.size()) continue;
    ZoneSums& w = withdrawal_means_.zones[z];
    w[kZoneValueSum] = w[kZoneWeightingSum] > 0.0 ? w[kZoneValueSum] / w[kZoneWeightingSum] : 0.0;
    w[kZoneValueSum] = std::max(0.0, w[kZoneValueSum] - max_irrigation_from_reservoirs_[0][z]);
  }
}

void abflussmodellklasse::AddTributaryIrrigation() {
  const std::vector<ZoneSums>& w = withdrawal_means_.zones;
  const std::vector<int>& tributaries = routing_target_[kTributaryZones];
  const std::vector<int>& receiving = routing_target_[kReceivingZone];
  const std::vector<int>& element_of = routing_target_[kElementOfZone];
  const auto share = [&](int z) {
    return std::size_t(z) < w.size() ? w[std::size_t(z)][kZoneShare] : 0.0;
  };
  for (int position = 1; position <= zone_count_; ++position) {
    const int l = tributaries[std::size_t(position)];
    if (l <= 0) break;
    // A tributary without element adds nothing while its runoff is not
    // negative.
    if (element_of[std::size_t(l)] < 1 || std::size_t(l) >= w.size()) continue;
    const double m = std::max(0.0, w[std::size_t(l)][kZoneValueSum]);
    // Down the chain of receiving zones; a network without loops ends
    // within Z links.
    int o = receiving[std::size_t(l)];
    for (int link = 0; o > 0 && link < zone_count_; ++link, o = receiving[std::size_t(o)])
      if (share(o) > 0.0) max_irrigation_[0][std::size_t(o)] += share(l) * m / share(o);
  }
}

double abflussmodellklasse::RoutedDischarge(int zone) const {
  const std::size_t z = std::size_t(zone);
  const double factor = routing_target_[kElementOfZone][z] >= 1 ? abfrel_[kAreaFactors][z] : 1.0;
  return RoutedDischargeInUnit(flows_[0][z], abfrel_[kAreaShares][z], abfrel_[kAreaShares][0],
                               time_interval(), factor, discharge_unit_);
}

void abflussmodellklasse::CompareWithObserved(const ModelDate& date) {
  if (observed_file_ == nullptr) return;
  if (observed_end_count_ > 9) {
    *diag_ << "INFO: observed runoff: actual date " << date.day << "." << date.month << "."
           << date.year << " " << date.hour << "h not found (end of discharge file at "
           << observed_date_.day << "." << observed_date_.month << "." << observed_date_.year
           << ", " << observed_date_.hour << "h)[end-entry]";
    AdvanceObservedWindow(false);
    return;
  }
  ++step_counter_;
  StatisticsArrays* observed = nullptr;
  if (AllZoneCode(qstat_.statcode) && observed_stat_index_ > 0)
    observed = (*statistics_)[observed_stat_index_].arrays.get();
  const std::vector<double>& current = observed_window_[kObservedWindowCentre];
  for (int i = 1; i <= zone_count_; ++i) {
    const int c = observed_column_[std::size_t(i)];
    // The step's own record, as shift 0 compares it.
    if (observed != nullptr && std::size_t(i) < observed->current.size())
      observed->current[std::size_t(i)] = c > 0 ? current[std::size_t(c)] : 0.0;
    if (c <= 0 || step_counter_ <= rsq_offset_) continue;
    const double q = RoutedDischarge(i);
    for (int j = 0; j < kObservedWindowRows; ++j)
      AddObservedPair(q, observed_window_[std::size_t(j)][std::size_t(c)],
                      rsq_lin_[std::size_t(j)][std::size_t(i)],
                      rsq_log_[std::size_t(j)][std::size_t(i)]);
  }
  AdvanceObservedWindow(true);
}

void abflussmodellklasse::AdvanceObservedWindow(bool with_record) {
  // Row k takes row k + 1 by turning the rows, without copying values.
  std::rotate(observed_window_.begin(), observed_window_.begin() + 1, observed_window_.end());
  std::vector<double>& last = observed_window_.back();
  std::fill(last.begin() + 1, last.end(), 0.0);
  if (!with_record) return;
  // Row 20 takes the record after the one the window ended with, so that
  // row j holds the record j - 10 steps from the step's own.
  TimeSeriesFile& file = *observed_file_;
  file.Next();
  if (file.state() == TimeSeriesFile::kNoRecord) {
    *diag_ << "INFO: end of discharge file reached![end-entry]";
    ++observed_end_count_;
    // Past the end nothing is observed (as when the window was filled); the
    // last record must not stand in for later dates.
    std::fill(last.begin() + 1, last.end(), kObservedNoData);
    return;
  }
  observed_date_ = file.GetDate();
  if (observed_date_.year <= kLastShortYear) observed_date_.year += kCenturyBase;
  for (long c = 1; c <= observed_columns_in_file_; ++c) last[std::size_t(c)] = file.GetValue(c - 1);
}

void abflussmodellklasse::AddDischargeStatistics(const ModelDate& date) {
  if (discharge_statistic_ == nullptr) return;
  discharge_statistic_->ResetZones();
  for (int i = 1; i <= zone_count_; ++i) {
    ZoneSums& s = statistic_sums_[std::size_t(i)];
    s[kZoneWeightSum] += 1.0;
    s[kZoneWeightingSum] += 1.0;
    s[kZoneValueSum] += RoutedDischarge(i);
  }
  discharge_statistic_->AggregateInterval(date);
}

void abflussmodellklasse::AddTracerStatistics(const ModelDate& date) {
  for (int t = 1; t <= routing_tracer_count_; ++t) {
    RoutingTracerRecord& r = routing_tracers_[std::size_t(t)];
    if (r.statistic == nullptr) continue;
    r.statistic->ResetZones();
    // The basin column: the subbasins' mean weighted by their area shares.
    for (int i = 1; i <= zone_count_; ++i)
      SetShareWeightedValue(r.zone_sums[std::size_t(i)], flows_[std::size_t(t)][std::size_t(i)]);
    // All routing data live on this process: no exchange.
    r.statistic->Reduce(date, 0);
  }
}

void abflussmodellklasse::FlushStatistics() {
  if (IsActive() == 0) return;
  if (discharge_statistic_ != nullptr) discharge_statistic_->WriteRows();
  FlushBalance();
  for (RoutingTracerRecord& r : routing_tracers_)
    if (r.statistic != nullptr) r.statistic->WriteRows();
  for (int e = 1; e <= element_count(); ++e) element(e).FlushOutputBuffers();
}

void abflussmodellklasse::RewindInputs() {
  if (IsActive() == 0) return;
  // The comparison with observed discharge describes one pass of the
  // period: its step counter and sums start afresh with each repetition.
  step_counter_ = 0;
  for (FitLevels* levels : {&rsq_lin_, &rsq_log_})
    for (std::vector<FitSums>& level : *levels) std::fill(level.begin(), level.end(), FitSums{});
  for (int e = 1; e <= element_count(); ++e) element(e).RewindInflows();
  if (observed_file_ == nullptr) return;
  TimeSeriesFile& file = *observed_file_;
  file.Close();
  file.Open(observed_file_name_, 0, kObservedBufferBytes);
  if (file.state() == TimeSeriesFile::kOpenFailed || file.state() == TimeSeriesFile::kReadError)
    Fatal(*diag_, kCodeObservedDischarge,
          "the observed discharge file " + observed_file_name_ +
              " cannot be read again for the next spin-up repetition");
  observed_end_count_ = 0;
  PlaceObservedFile();
}

}  // namespace torva

// The links of the routing model to the other sub-models: the runoff it
// routes, the irrigation exchange, the soil model's channel table, the
// reservoirs for data assimilation and the tracers.
#include <cmath>
#include <cstdio>
#include <string>

#include "app/base/tracer_settings.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/zones.h"
#include "routing/abfluss.h"

namespace torva {

namespace {
// The time interval is in minutes and half times are in days; DecayFactor divides by this before
// it compares the two.
constexpr double kMinutesPerDay = 1440.0;
// 1 / ln 2: a decay factor is 2 to the power -(time / half time).
constexpr double kInverseLn2 = 1.442695041111;
constexpr int kTracerPrecisionCode = 99;
// Size of the buffers for the file name and the header; snprintf cuts a longer text at 2400
// characters plus the closing zero.
constexpr int kTracerFileBuffer = 2401;

// Share of a tracer left after `minutes`. With a half time of 2 days, 1440 minutes give exp(-1 /
// 2.885) = 0.707, and 2880 minutes give 0.5.
double DecayFactor(double minutes, double half_time_days) {
  // The negated comparison also catches NaN. Without a positive half time the factor is 0, which
  // avoids a division by zero.
  if (!(half_time_days > 0.0)) return 0.0;
  return std::exp(-(minutes / kMinutesPerDay) / (half_time_days * kInverseLn2));
}
}  // namespace

void abflussmodellklasse::SetRunoffSource(const Matrix2* runoff) {
  if (IsActive() == 0) return;
  if (runoff == nullptr || runoff->empty())
    Fatal(*diag_, kCodeNoRunoff,
          "No valid discharges for discharge routing!\nYou have to run the model including at "
          "least precipitation interpolation and soil model\nif discharges are wished.");
  // Only the pointer is kept, and TakeRunoff reads through it in every step, so the matrix must
  // outlive the routing.
  source_runoff_ = runoff;
  const ItemCounts& c = network_.items;
  // Row 0 is water and rows 1 to n are the tracers, so InitTracers must have set the count before.
  // Two tracers, 5 zones, one ZL and one AL item give 3 rows of 10 columns. While this table is
  // empty, step() does not route.
  flows_.assign(std::size_t(routing_tracer_count_) + 1,
                std::vector<double>(std::size_t(zone_count_ + c.zl + c.al) + 3, 0.0));
}

void abflussmodellklasse::SetIrrigationLink(const IrrigationWithdrawals* withdrawals) {
  if (IsActive() == 0) return;
  irrigation_withdrawals_ = withdrawals;
  // The elements read the means that the step makes of the withdrawals.
  withdrawal_means_.zones.clear();
  // A first copy only: AverageWithdrawals takes the zones afresh in each step and turns their sums
  // into means there, leaving the source untouched.
  if (withdrawals != nullptr) withdrawal_means_.zones = withdrawals->zones;
  // The elements get the address of the member, which stays the same while its zones are replaced.
  // They must already be built, or the loop reaches none of them; a null link takes the pointer
  // away again.
  for (int i = 1; i <= element_count(); ++i)
    element(i).SetIrrigationWithdrawals(withdrawals != nullptr ? &withdrawal_means_ : nullptr);
}

void abflussmodellklasse::SetSubbasinChannelTable(SubbasinChannelTable* table) {
  if (IsActive() == 0) return;
  channel_table_ = table;
  for (int i = 1; i <= element_count(); ++i) element(i).SetSubbasinChannelTable(table, i);
}

// Hands out the member itself, so the caller sees what AverageWithdrawals clears and
// AddTributaryIrrigation adds in each step. Callers must expect null when the routing is inactive.
ZoneTracerTable* abflussmodellklasse::GetMaxIrrigation() {
  return IsActive() != 0 ? &max_irrigation_ : nullptr;
}

ZoneTracerTable* abflussmodellklasse::GetMaxIrrigationFromReservoirs() {
  return IsActive() != 0 ? &max_irrigation_from_reservoirs_ : nullptr;
}

const RoutingTargets* abflussmodellklasse::GetRoutingTargets() const {
  return IsActive() != 0 ? &routing_target_ : nullptr;
}

const ZoneAreaTable* abflussmodellklasse::GetZoneAreas() const {
  return IsActive() != 0 ? &abfrel_ : nullptr;
}

void abflussmodellklasse::CollectReservoirs(std::vector<SP_class*>& reservoirs) const {
  if (IsActive() == 0) return;
  // Entry 0 is the null placeholder that ReadDescriptions puts in front, so the loop has to start
  // at 1.
  for (std::size_t i = 1; i < elements_.size(); ++i) elements_[i]->CollectReservoirs(reservoirs);
}

void abflussmodellklasse::InitTracers(int count, const std::vector<TracerDescription>& tracers,
                                      StatisticsList& statistics) {
  try {
    routing_tracer_count_ = count;
    // The table is kept by address and passed on to each element in BuildElement, so it must live
    // as long as the routing.
    tracer_table_ = &tracers;
    routing_tracers_.clear();
    // Tracers count from 1 and record 0 stays without a statistic, which is why loops over the
    // records test for null.
    routing_tracers_.resize(std::size_t(count) + 1);
    const double dt = time_interval();
    const GridGeometry& g = geometry();
    for (int i = 1; i <= count; ++i) {
      // at() throws if the list has fewer than count + 1 entries; the handler below turns that
      // into a fatal error.
      const TracerDescription& t = tracers.at(std::size_t(i));
      RoutingTracerRecord& r = routing_tracers_[std::size_t(i)];
      if (t.radioactive == 1) {
        r.decay_per_step = DecayFactor(dt, t.half_time);
        // The factors of the K sub-intervals multiply to the factor of the step: with K = 4 and a
        // step of 60 minutes, four factors for 15 minutes each equal one for 60.
        r.decay_per_sub_interval = DecayFactor(dt / sub_intervals_, t.half_time);
      }
      // Must be filled before the statistic is built on it. AddTracerStatistics later writes the
      // concentrations into these sums and then calls Reduce.
      r.zone_sums.assign(std::size_t(zone_count_) + 1, ZoneSums{});
      for (int z = 0; z <= zone_count_ && zones_ != nullptr; ++z) {
        const ZoneRecord& zone = zones_->zones[std::size_t(z)];
        r.zone_sums[std::size_t(z)] = ZoneSums{0.0, 0.0, zone.code, zone.share, zone.weight_sum};
      }
      char file[kTracerFileBuffer];
      // The precisions cut the parts to 3, 5 and 3 characters: path "out/", name "chloride" and
      // extension "abc" give "out/chlrouti.abc".
      std::snprintf(file, sizeof file, "%s%.3s%.5s.%.3s", t.path.c_str(), t.name.c_str(),
                    "routing_model", t.statext.c_str());
      TableOutput table{file, t.statcode};
      r.statistic = std::make_unique<zonalstatistic>(
          *diag_, ZoneLayout{nullptr, g.nrows, g.ncols, r.zone_sums, zone_count_}, table,
          RunTableFormat(settings_, kTracerPrecisionCode));
      r.statistics_file = table.file;
      char header[kTracerFileBuffer];
      std::snprintf(header, sizeof header, "tracer concentration for tracer %d (%s) ", i,
                    t.name.c_str());
      r.statistic->WriteHeader(header, name_, statistics);
    }
  } catch (...) {
    RethrowAsFatal(*diag_, kCodeUnexpected, "setting up the tracers of the routing");
  }
}

void abflussmodellklasse::FreeTracers() {
  // The statistics must be finished before clear() destroys them together with their records.
  for (RoutingTracerRecord& r : routing_tracers_)
    if (r.statistic != nullptr) r.statistic->Finish();
  routing_tracers_.clear();
  // With a count of 0, AddTracerStatistics no longer reaches into the emptied records.
  routing_tracer_count_ = 0;
}

}  // namespace torva

// Construction of the routing model: the steps in their order; each concern
// lives in a file of its own (see abfluss.h).
#include "routing/abfluss.h"

#include <new>
#include <utility>

#include "app/base/tracer_settings.h"
#include "core/build_stamp.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/zones.h"

namespace torva {

// Without `soil_zones` the zones of the settings are used. Only an active process 0 runs to the
// end; on the early returns the tables sized further down stay as they were.
abflussmodellklasse::abflussmodellklasse(const ModelSettings& settings, StatisticsList& statistics,
                                         std::shared_ptr<const ZoneData> soil_zones,
                                         int tracer_count,
                                         const std::vector<TracerDescription>* tracers,
                                         StartState start)
    : teilmodellklasse(settings, "routing_model", 1, SectionUse::kRequired),
      statistics_(&statistics),
      zones_(soil_zones != nullptr ? std::move(soil_zones) : settings.zones) {
  set_start_state(start);
  // Only process 0 routes; the others keep the method for the lake exchange.
  if (rank() != 0) {
    // Taken before SwitchOff, so that the method read from the section is what is kept.
    routing_on_process_ = IsActive();
    SwitchOff();
    section().Discard();
    // The lakes' grids go to process 0, which builds the lakes now.
    if (routing_on_process_ > 0) {
      ReadLakeModelSection("[lake_model]");
      // Process 0 makes the same call under the same `lake_model_` test further down; both sides
      // have to stay in step.
      if (lake_model_ != 0) GatherLakeGrids(tracer_count);
    }
    return;
  }
  routing_on_process_ = 1;
  if (IsActive() == 0) return;

  *diag_ << "DEBUG: file abfluss, compiled at " << CompiledAt() << "[end-entry]";
  observed_as_inflow_ = IsActive() == 2 ? 1 : 0;

  zone_count_ = zones_ != nullptr ? zones_->count : 0;
  // One entry more than there are zones, so zone numbers 1..n index directly. With 3 zones the
  // tables have 4 entries, and the tributary table 2 * 3 + 1 = 7.
  const std::size_t zones = std::size_t(zone_count_) + 1;
  abfrel_[kAreaShares].assign(zones, 0.0);
  abfrel_[kAreaFactors].assign(zones, 1.0);
  // Stops at the shorter of the two lists; entries without a zone keep the share 0.
  for (std::size_t i = 0; i < zones && zones_ != nullptr && i < zones_->zones.size(); ++i)
    abfrel_[kAreaShares][i] = zones_->zones[i].share;
  routing_target_[kTributaryZones].assign(2 * std::size_t(zone_count_) + 1, 0);
  routing_target_[kReceivingZone].assign(zones, 0);
  routing_target_[kElementOfZone].assign(zones, 0);
  observed_column_.assign(zones, 0);
  start_ = settings.start;
  lake_read_grids_ = start.code();

  ReadHeaderLines();
  CountDescriptions();
  if (tracers != nullptr && tracer_count > 0) InitTracers(tracer_count, *tracers, statistics);

  // There is at least one row, even without tracers.
  const std::size_t tracer_rows = std::size_t(routing_tracer_count_) + 1;
  max_irrigation_.assign(tracer_rows, std::vector<double>(zones, 0.0));
  max_irrigation_from_reservoirs_.assign(tracer_rows, std::vector<double>(zones, 0.0));
  zone_work_row_.assign(zones, 0.0);

  ReadLakeModelSection("[lake_model]");
  RegisterPrecOnLakes();
  if (lake_model_ != 0) {
    GatherLakeGrids(tracer_count);
    LinkLakeGrids();
  }
  ReadDescriptions();

  int statistic_code = 0;
  try {
    BuildDischargeStatistic();
  } catch (const FatalError& e) {
    // The code is held back so that the discharge unit is still read; it is thrown again right
    // after that, before the discharge header is written.
    statistic_code = e.code;
  }
  ReadDischargeUnit();
  if (statistic_code != 0) throw FatalError{statistic_code};
  WriteDischargeHeader();
  NoteBalanceFile();

  // Delay lines per source and copies of the flows per sub-interval.
  const std::size_t sources = zones + std::size_t(network_.items.zl);
  // The delay lines start empty, whereas the flow copies below are filled with zeros for indices
  // 0..sub_intervals_.
  delay_lines_.assign(tracer_rows, std::vector<std::vector<double>>(sources));
  sub_interval_flows_.assign(tracer_rows,
                             std::vector<std::vector<double>>(std::size_t(sub_intervals_) + 1,
                                                              std::vector<double>(sources, 0.0)));

  OpenObservedFile();
  step_counter_ = 0;
  section().Close();
}

abflussmodellklasse::~abflussmodellklasse() = default;

int abflussmodellklasse::CountOccurrences(const std::string& text,
                                          const std::string& pattern) const {
  // The qualification is needed: the plain name would find this member and call it without end.
  return torva::CountOccurrences(text, pattern);
}

// The code map is passed as a pointer into `zones_`, so the result must not outlive those zones.
// Without zones the defaults of ZoneCodes stand.
ZoneCodes abflussmodellklasse::zone_codes() const {
  ZoneCodes codes;
  if (zones_ != nullptr) {
    codes.code_map = &zones_->code_map;
    codes.count = zones_->count;
  }
  return codes;
}

LineSource abflussmodellklasse::ControlLines() {
  // The lambda captures `this` and must not outlive the model. Each call reads from the one
  // section, so all sources made here share its read position.
  return [this] { return section().ReadLinePiece(); };
}

}  // namespace torva

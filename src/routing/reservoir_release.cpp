// The release of a reservoir in sub-steps of dTmin, by its rule table or
// over its hydraulic connection, with the abstractions that draw from it by
// rule; and the reservoir's step with its water balance.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "app/base/tracer_settings.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "routing/abstraction.h"
#include "routing/reservoir.h"
#include "routing/routing_units.h"

namespace torva {

namespace {
constexpr double kSecondsPerMinute = 60.0;
constexpr double kMinutesPerDay = 1440.0;
// A rule abstraction from a reservoir may lower the sub-step volume to this
// share of the volume its rule was evaluated with.
constexpr double kAbstractionFloor = 0.9;
// A lake's balance error up to this share of its volumes and flows is the
// round-off of their sums.
constexpr double kRoundOff = 1e-12;

bool FromReservoir(const AL_class* a) {
  return a != nullptr && a->mode() == kAbstractionInternFromReservoir;
}
}  // namespace

double SP_class::ComputeRelease(double inflow, double dt, const DelayLineTable* delay_lines,
                                std::span<AL_class* const> abstractions, const ModelDate& date) {
  sums_.assign(abstractions.size(), 0.0);
  for (AL_class* a : abstractions)
    if (FromReservoir(a)) a->amount()[0] = 0.0;
  if (connected()) return ReleaseByConnection(inflow, dt, delay_lines, abstractions, date);
  return ReleaseByTable(inflow, dt, delay_lines, abstractions, date);
}

double SP_class::ReleaseByTable(double inflow, double dt, const DelayLineTable* delay_lines,
                                std::span<AL_class* const> abstractions, const ModelDate& date) {
  const double v0 = storage_[0];
  // The running average over the last N_w volumes.
  const long window = std::max(1L, static_cast<long>(std::floor(running_average_ * 60.0 / dt)));
  volume_window_.push_back(v0);
  while (static_cast<long>(volume_window_.size()) > window) volume_window_.pop_front();
  const double average = volume_window_.size() > 1
                             ? std::accumulate(volume_window_.begin(), volume_window_.end(), 0.0) /
                                   double(volume_window_.size())
                             : v0;
  const bool by_average = running_average_ >= 2;

  const long steps = static_cast<long>(std::floor(dt * kSecondsPerMinute / dt_min_));
  if (steps < 1 || rules_.rows < 1) return 0.0;
  const RuleColumnChoice choice = ChooseRuleColumn(rules_, RuleDayOfYear(date));
  const bool active = RuleColumnActive(rules_, choice.column, date);
  const double cap = rules_.columns[std::size_t(choice.column)].target_cap;
  const double top = rules_.x[std::size_t(rules_.rows)];

  double v = v0;
  double sum = 0.0;
  double negative_rule = 0.0;  // the first negative release of the table
  for (long m = 1; m <= steps; ++m) {
    v += inflow * dt_min_;
    const double vx = by_average ? average : v;
    double e = 0.0;
    if (rules_.index_kind == 0 && v > top) {
      // Above the table a reservoir passes its inflow on; a lake follows
      // its last segment and spills above its rim.
      e = is_lake() ? LakeReleaseAboveTable(choice, inflow, v, vx) : inflow;
    } else {
      e = active ? LookupRule(rules_, choice, vx) : 0.0;
      if (e < 0.0 && negative_rule == 0.0) negative_rule = e;
    }
    if (cap > 0.0) e = std::min(e, cap);
    v -= e * dt_min_;
    if (v < 0.0) e += v / dt_min_;
    e = std::max(0.0, e);
    sum += e / double(steps);

    for (std::size_t i = 0; i < abstractions.size(); ++i) {
      AL_class* al = abstractions[i];
      if (!FromReservoir(al)) continue;
      const double va = by_average ? average : v;
      double a = al->RuleAbstraction(va, delay_lines, date) * dt_min_;
      v -= a;
      if (v < kAbstractionFloor * va) a -= kAbstractionFloor * va - v;
      sums_[i] = std::max(0.0, sums_[i]) + a;
    }
  }
  for (std::size_t i = 0; i < abstractions.size(); ++i)
    if (FromReservoir(abstractions[i]))
      abstractions[i]->amount()[0] = sums_[i] / (dt * kSecondsPerMinute);
  // A negative release would take water from downstream: none is released.
  if (negative_rule < 0.0 && date.month >= 1)
    *diag_ << "WARNING: reservoir " << number_ << " of subbasin " << links_.element_code
           << ": its rule [abstraction_rule_reservoir_" << number_ << "] gives a release of "
           << negative_rule << " m3/s on " << date.day << "." << date.month << "." << date.year
           << ", " << date.hour << " h; taken as 0[end-entry]";
  return sum;
}

double SP_class::ReleaseByConnection(double inflow, double dt, const DelayLineTable* delay_lines,
                                     std::span<AL_class* const> abstractions,
                                     const ModelDate& date) {
  const HydraulicConnection& c = rules_.connection;
  const SP_class* other = nullptr;
  if (registry_ != nullptr) {
    const auto found = registry_->find(c.target);
    if (found != registry_->end()) other = found->second;
  }
  if (other == nullptr)
    Fatal(*diag_, kCodeTableEntry,
          "the HydraulicConnection of reservoir " + std::to_string(number_) +
              " names TargetReservoir " + std::to_string(c.target) +
              ", which is no reservoir (SP item) of the routing network");
  const double h2 = other->water_level();
  double h1 = water_level_;
  double v = storage_[0];
  const long steps = static_cast<long>(std::floor(dt * kSecondsPerMinute / dt_min_));
  if (steps < 1) return 0.0;
  double sum = 0.0;
  for (long m = 1; m <= steps; ++m) {
    if (wet_area_ > 0.0) h1 += inflow * dt_min_ / wet_area_;
    double q = ConnectionFlow(c, h1, h2);
    if (wet_area_ > 0.0) h1 -= q * dt_min_ / wet_area_;
    if (h1 < c.bottom && c.bottom < water_level_) {
      q -= wet_area_ * (c.bottom - h1) / dt_min_;
      h1 = c.bottom;
    }
    v += inflow * dt_min_ - q * dt_min_;
    if (v < 0.0) q += v / dt_min_;
    sum += q / double(steps);
    for (std::size_t i = 0; i < abstractions.size(); ++i) {
      AL_class* al = abstractions[i];
      if (!FromReservoir(al)) continue;
      double a = al->RuleAbstraction(v, delay_lines, date) * dt_min_;
      v -= a;
      if (v < 0.0) a += v;
      sums_[i] = std::max(0.0, sums_[i]) + a;
    }
  }
  for (std::size_t i = 0; i < abstractions.size(); ++i)
    if (FromReservoir(abstractions[i]))
      abstractions[i]->amount()[0] = sums_[i] / (dt * kSecondsPerMinute);
  // Water drawn back from the connected reservoir would come from nowhere:
  // the release is never negative.
  if (sum < 0.0) {
    if (date.month >= 1)
      *diag_ << "WARNING: reservoir " << number_ << " of subbasin " << links_.element_code
             << ": its HydraulicConnection ([abstraction_rule_reservoir_" << number_
             << "], TargetReservoir " << c.target << ") gives a release of " << sum << " m3/s on "
             << date.day << "." << date.month << "." << date.year << ", " << date.hour
             << " h; taken as 0[end-entry]";
    sum = 0.0;
  }
  return sum;
}

void SP_class::ReservoirStep(double dt, double irrigation, double abstraction,
                             const DelayLineTable* delay_lines, const FlowTable& flows,
                             const std::vector<double>& x, std::span<AL_class* const> abstractions,
                             const ModelDate& date) {
  const double dt_s = dt * kSecondsPerMinute;
  ReservoirBalance& b = balance_;
  b = ReservoirBalance{};
  b.inflow = x[0] * dt_s;
  b.inflow_rate = x[0];
  // A lake takes its store from the water the other sub-models left on its
  // cells, with their evaporation, precipitation and groundwater exchange.
  if (is_lake() && links_.lake != nullptr) LakeStepStart(dt_s);

  // The element's withdrawals, as far as the store holds them: irrigation
  // first, then the abstractions.
  const double store = std::max(0.0, storage_[0]);
  b.irrigation = std::min(std::max(0.0, irrigation), store);
  b.abstraction = std::min(std::max(0.0, abstraction), store - b.irrigation);
  abstraction_given_ = b.abstraction;
  storage_[0] = std::max(0.0, storage_[0] - irrigation - abstraction);
  date_ = date;

  if (date.year >= 1) {
    if (decay_dt_ != dt) {
      decay_dt_ = dt;
      for (int k = 1; k <= links_.tracer_count; ++k) {
        const TracerDescription& t = links_.tracers->at(std::size_t(k));
        decay_[std::size_t(k)] = t.radioactive == 1 && t.half_time > 0.0
                                     ? std::exp2(-(dt / kMinutesPerDay) / t.half_time)
                                     : 1.0;
      }
    }
    const std::size_t o = std::size_t(links_.zone);
    // A lake's store is the pond water of its cells, which decayed in the
    // soil model's step already: it does not decay a second time.
    const bool decayed = is_lake() && links_.lake != nullptr && links_.lake->tracers.size() > 1;
    for (int k = 1; k <= links_.tracer_count; ++k) {
      const std::size_t kk = std::size_t(k);
      if (!decayed) storage_[kk] *= decay_[kk];
      const double in = kk < flows.size() && o < flows[kk].size() ? flows[kk][o] : 0.0;
      storage_[kk] = WeightedMean(storage_[kk], in, storage_[0], b.inflow);
    }
  }

  release_ = ComputeRelease(x[0], dt, delay_lines, abstractions, date);
  if (date.year < 1) {
    if (storage_[0] < release_ * dt_s) release_ = storage_[0] / dt_s;
  } else {
    // The rule abstractions take what the store and the inflow hold, and
    // hand on exactly what they took.
    double held = storage_[0] + b.inflow;
    for (AL_class* a : abstractions) {
      if (!FromReservoir(a)) continue;
      double& amount = a->amount()[0];
      const double taken = std::clamp(amount * dt_s, 0.0, std::max(0.0, held));
      amount = taken / dt_s;
      held -= taken;
      storage_[0] -= taken;
      b.abstraction += taken;
    }
    storage_[0] += b.inflow;
    if (storage_[0] < release_ * dt_s) release_ = storage_[0] / dt_s;
    storage_[0] -= release_ * dt_s;
    SetVolume(storage_[0]);
  }
  b.outflow = release_ * dt_s;
  b.outflow_rate = release_;
  if (is_lake()) {
    b.change = b.inflow + b.groundwater + b.precipitation - b.evaporation - b.irrigation -
               b.abstraction - b.outflow;
    b.error = storage_[0] - previous_storage_[0] - b.change;
    // What remains within the round-off of the volumes is no error: left in,
    // its last digits would follow the last bits of the inflow, which differ
    // with the number of processes that summed the runoff.
    const double scale = std::fabs(storage_[0]) + std::fabs(previous_storage_[0]) +
                         std::fabs(b.inflow) + std::fabs(b.groundwater) +
                         std::fabs(b.precipitation) + std::fabs(b.evaporation) +
                         std::fabs(b.irrigation) + std::fabs(b.abstraction) + std::fabs(b.outflow);
    if (std::fabs(b.error) <= kRoundOff * scale) b.error = 0.0;
  }
  b.irrigation_rate = b.irrigation / dt_s;
  b.abstraction_rate = b.abstraction / dt_s;
  b.groundwater_rate = b.groundwater / dt_s;
  b.evaporation_rate = b.evaporation / dt_s;
  b.precipitation_rate = b.precipitation / dt_s;
  b.change_rate = b.change / dt_s;
  b.error_rate = b.error / dt_s;
}

}  // namespace torva

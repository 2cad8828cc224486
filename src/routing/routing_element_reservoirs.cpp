// The abstraction elements and reservoirs of a routing element: their items,
// rules and registries at set-up, and the two last stages of the element's
// step: the abstractions at the outlet, then the reservoirs in series.
#include <algorithm>
#include <string>

#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "routing/routing_element.h"
#include "routing/routing_units.h"

namespace torva {

namespace {
// The step length `dt` is in minutes, so a rate in m3/s times `dt` times this gives m3 per step:
// 0.5 m3/s over 60 minutes is 1800 m3.
constexpr double kSecondsPerMinute = 60.0;
}  // namespace

void routingclass::SetAblaufModus(int item, const NumberedItem& al, const std::string& text,
                                  const ModelDate& start) {
  AL_class& a = abstraction(item);
  a.ReadModus(al.number, text, al.position, start);
}

// The order counts: the volume is set last, from slot 0 of the storage, so that it follows what
// the parameters and, where configured, the grids have put there.
void routingclass::SetSpeicherParams(int item, const NumberedItem& sp, const std::string& text) {
  SP_class& r = reservoir(item);
  r.ReadParams(sp.number, text, sp.position);
  r.BuildLakeWVTable();
  r.WriteOutputHeader();
  // A lake may take its water from the ponding storage of its cells.
  if (setup_.lake_read_grids != 0) r.LoadLakeStateFromGrids();
  r.SetVolume(r.storage()[0]);
}

void routingclass::ReadReservoirRules(SectionReader& control) {
  for (std::size_t i = 1; i < reservoirs_.size(); ++i)
    reservoirs_[i]->ReadAbstractionRules(control);
}

void routingclass::ReadAbstractionRules(SectionReader& control) {
  for (std::size_t i = 1; i < abstractions_.size(); ++i)
    abstractions_[i]->ReadAbstractionRules(control);
}

// Only the address is kept, so the registry must live as long as the element uses it.
void routingclass::RegisterReservoirs(ReservoirRegistry& registry) {
  reservoir_registry_ = &registry;
  for (std::size_t i = 1; i < reservoirs_.size(); ++i) reservoirs_[i]->RegisterLevel(registry);
}

// The reservoirs lie in series, so only the last one, whose release leaves the element, is
// connected. Slot 0 of the list is no reservoir, hence the test for a size above 1.
void routingclass::RegisterHydraulicConnections(OutletRegistry& registry) {
  outlet_registry_ = &registry;
  if (reservoirs_.size() > 1) reservoirs_.back()->RegisterConnection(registry, zone_);
}

void routingclass::InitLakeOutflows() {
  const double dt_s = setup_.dt * kSecondsPerMinute;
  for (std::size_t i = 1; i < reservoirs_.size(); ++i) {
    SP_class& r = *reservoirs_[i];
    double release = r.ComputeRelease(0.0, setup_.dt, nullptr, {}, ModelDate{0, 0, 0, 0});
    // The release may not empty more than the store holds within one step: with 1800 m3 stored and
    // a step of 60 minutes, 1 m3/s would need 3600 m3 and is cut to 0.5 m3/s.
    if (r.storage()[0] < release * dt_s) release = r.storage()[0] / dt_s;
    r.set_release(release);
  }
}

void routingclass::FlushOutputBuffers() {
  for (std::size_t i = 1; i < abstractions_.size(); ++i) abstractions_[i]->FlushOutput(1);
  for (std::size_t i = 1; i < reservoirs_.size(); ++i) reservoirs_[i]->FlushOutput(1);
}

// Appends to the caller's list without clearing it; the pointers stay owned by the element.
void routingclass::CollectReservoirs(std::vector<SP_class*>& reservoirs) const {
  for (std::size_t i = 1; i < reservoirs_.size(); ++i) reservoirs.push_back(reservoirs_[i].get());
}

std::vector<int> routingclass::InternalAbstractionTargets() const {
  std::vector<int> numbers;
  for (std::size_t i = 1; i < abstractions_.size(); ++i)
    if (abstractions_[i]->intern()) numbers.push_back(abstractions_[i]->number());
  return numbers;
}

// `k` counts from 0 over the internal abstractions only, in the order of
// InternalAbstractionTargets, so an index into that list fits here. If abstractions 2 and 3 are
// internal and 1 is not, k = 1 means abstraction 3. A `k` beyond them changes nothing.
void routingclass::SetAbstractionReference(int k, int receiving, int reference, double area) {
  int seen = 0;
  for (std::size_t i = 1; i < abstractions_.size(); ++i) {
    if (!abstractions_[i]->intern()) continue;
    if (seen++ == k) abstractions_[i]->SetReference(receiving, reference, area);
  }
}

// Returns the draw of one step as a volume in m3, ready to be subtracted from a storage.
double routingclass::ReservoirIrrigation(bool irrigation) const {
  // The irrigation's draw is mm over the zone it irrigates.
  if (!irrigation || max_irrigation_from_reservoirs_ == nullptr) return 0.0;
  const double mm = (*max_irrigation_from_reservoirs_)[0][std::size_t(zone_)];
  return ConvertMmToM3s(mm, own_zone_area_, setup_.dt) * setup_.dt * kSecondsPerMinute;
}

// The amount is taken from `exchange_[0]`, which the caller must set first; only the
// concentrations come as an argument. The target column lies behind the zones: with 12 zones,
// inflow number 3 is column 15.
void routingclass::FeedInternalInflow(const AL_class& a,
                                      const std::vector<double>& concentrations) {
  SubIntervalFlowTable& sub = *tables_.sub_interval_flows;
  FlowTable& flows = *tables_.flows;
  const std::size_t s = std::size_t(setup_.zone_count + a.number());
  if (s >= flows[0].size()) return;
  for (int j = 1; j <= sub_intervals_; ++j) {
    const std::size_t jj = std::size_t(j);
    sub[0][jj][s] = exchange_[0];
    for (std::size_t t = 1; t < flows.size(); ++t) sub[t][jj][s] = concentrations[t];
  }
  // The whole-step value stays in the table for a receiving element that is routed before this one
  // and takes it in the next step; WriteStorageContent saves it for that reason.
  flows[0][s] = exchange_[0];
}

// Must run before PassReservoirs in a step, which uses `taken_`, `asked_` and the concentrations
// left here. Without a reservoir the water is taken from the outflow at once; with one, a dated
// step only notes what is asked.
void routingclass::Abstract(const ModelDate& date, bool irrigation) {
  SubIntervalFlowTable& sub = *tables_.sub_interval_flows;
  FlowTable& flows = *tables_.flows;
  const std::size_t o = std::size_t(zone_);
  const std::size_t rows = flows.size();
  const double a_eff = setup_.area / setup_.area_factor;
  // A month below 1 marks an initial routing, which has no date.
  const bool dated = date.month >= 1;
  const bool stored = reservoirs_.size() > 1;
  double available = flows[0][o];
  if (stored) {
    const double v = reservoirs_.back()->storage()[0] - ReservoirIrrigation(irrigation);
    available = ConvertM3sToMm(v / setup_.dt / kSecondsPerMinute, a_eff, setup_.dt);
  }
  // The water taken carries the concentrations of the store or the outflow.
  abstraction_concentrations_.assign(rows, 0.0);
  for (std::size_t t = 1; t < rows; ++t)
    abstraction_concentrations_[t] = stored ? reservoirs_.back()->storage()[t] : flows[t][o];
  asked_.assign(abstractions_.size(), 0.0);

  for (std::size_t i = 1; i < abstractions_.size(); ++i) {
    AL_class& al = *abstractions_[i];
    // These draw from the reservoir itself and are handled after its step in PassReservoirs.
    if (al.mode() == kAbstractionInternFromReservoir) continue;
    const double a = al.ComputeAbstraction(flows, taken_, available, date);
    asked_[i] = ConvertMmToM3s(a, a_eff, setup_.dt);
    if (!stored) {
      flows[0][o] -= a;
      // Sub-interval flows are on the same scale as the whole-step flow, so each loses the full
      // amount, not a share of it: 0.2 mm taken lowers every one by 0.2 mm.
      for (int j = 1; j <= sub_intervals_; ++j) sub[0][std::size_t(j)][o] -= a;
    }
    // A reservoir may give less than was asked: its step settles the
    // amounts (an initial routing takes nothing from it).
    if (!stored || !dated) HandOver(al, asked_[i], date);
  }
}

// `amount` is in m3/s. `exchange_` is a scratch buffer shared with PassReservoirs, and its old
// content is lost here.
void routingclass::HandOver(AL_class& al, double amount, const ModelDate& date) {
  const std::size_t rows = exchange_.size();
  exchange_[0] = amount;
  for (std::size_t t = 1; t < rows; ++t) exchange_[t] = abstraction_concentrations_[t];
  if (date.month >= 1) al.AddOutputRecord(date, exchange_);
  // Water for an internal inflow stays in the model and is booked as a transfer; the rest leaves
  // it.
  const bool feeds = al.mode() == kAbstractionIntern || al.mode() == kAbstractionInternRule;
  (feeds ? balance_.transfer_out : balance_.out) += amount * setup_.dt * kSecondsPerMinute;
  if (feeds) FeedInternalInflow(al, abstraction_concentrations_);
}

// `asked` and `given` are volumes in m3, while `asked_` holds rates in m3/s. Two abstractions of
// 0.5 m3/s ask 3600 m3 in 60 minutes; if 2700 m3 are given, the first gets its 1800 m3 and the
// second the remaining 900 m3, or 0.25 m3/s. Later ones get 0 but are still handed over.
void routingclass::HandOverFromReservoir(double asked, double given, const ModelDate& date) {
  const double dt_s = setup_.dt * kSecondsPerMinute;
  // The store gave less than the abstractions asked: they get it in their
  // order, each as far as it reaches.
  const bool short_of_water = given < asked;
  double left = given;
  for (std::size_t i = 1; i < abstractions_.size(); ++i) {
    AL_class& al = *abstractions_[i];
    if (al.mode() == kAbstractionInternFromReservoir) continue;
    double amount = asked_[i];
    if (short_of_water) {
      const double volume = std::min(amount * dt_s, left);
      left -= volume;
      amount = volume / dt_s;
    }
    HandOver(al, amount, date);
  }
}

// Needs at least one reservoir. The outlet column of `flows` links the chain: each reservoir takes
// its inflow from there and leaves its release there for the next.
void routingclass::PassReservoirs(const ModelDate& date, bool irrigation) {
  SubIntervalFlowTable& sub = *tables_.sub_interval_flows;
  FlowTable& flows = *tables_.flows;
  const std::size_t o = std::size_t(zone_);
  const std::size_t rows = flows.size();
  const double a_eff = setup_.area / setup_.area_factor;
  const double dt = setup_.dt;
  const bool dated = date.month >= 1;
  const std::size_t last = reservoirs_.size() - 1;

  for (std::size_t r = 1; r <= last; ++r) {
    SP_class& sp = *reservoirs_[r];
    const bool at_outlet = r == last;
    const double withdrawal = at_outlet ? ReservoirIrrigation(irrigation && dated) : 0.0;
    exchange_[0] = ConvertMmToM3s(flows[0][o], a_eff, dt);
    const double abstraction =
        at_outlet && dated ? ConvertMmToM3s(taken_, a_eff, dt) * dt * kSecondsPerMinute : 0.0;
    // The rule abstractions draw from the reservoir at the outlet only.
    const std::span<AL_class* const> rule_abstractions =
        at_outlet ? std::span<AL_class* const>(abstraction_list_) : std::span<AL_class* const>();
    sp.ReservoirStep(dt, withdrawal, abstraction, tables_.delay_lines, flows, exchange_,
                     rule_abstractions, date);
    // Must follow the reservoir step, which settles the amount given and still needs the inflow in
    // `exchange_`. Undated steps are left out because Abstract has already handed their amounts
    // over.
    if (at_outlet && dated && abstractions_.size() > 1)
      HandOverFromReservoir(abstraction, sp.abstraction_given(), date);
    const std::vector<double>& store = sp.storage();
    const ReservoirBalance& b = sp.balance();
    balance_.in += b.precipitation + b.groundwater;
    balance_.out += b.evaporation + b.irrigation;
    if (at_outlet) {
      for (AL_class* al : abstraction_list_) {
        if (al->mode() != kAbstractionInternFromReservoir) continue;
        exchange_[0] = al->amount()[0];
        balance_.transfer_out += exchange_[0] * dt * kSecondsPerMinute;
        // `store` refers to the storage after the step, so this water carries the concentrations
        // left in the reservoir.
        for (std::size_t t = 1; t < rows; ++t) exchange_[t] = store[t];
        FeedInternalInflow(*al, store);
        if (date.year >= 1) al->AddOutputRecord(date, exchange_);
      }
    }
    flows[0][o] = ConvertM3sToMm(sp.release(), a_eff, dt);
    for (std::size_t t = 1; t < rows; ++t) flows[t][o] = store[t];
    // A reservoir is computed once per step, so all sub-intervals get the same outflow.
    for (std::size_t t = 0; t < rows; ++t)
      for (int j = 1; j <= sub_intervals_; ++j) sub[t][std::size_t(j)][o] = flows[t][o];
  }

  // An initial routing offers nothing to irrigation and writes no records.
  if (!dated) return;
  SP_class& outlet = *reservoirs_[last];
  if (max_irrigation_from_reservoirs_ != nullptr) {
    ZoneTracerTable& offer = *max_irrigation_from_reservoirs_;
    // The store as mm over the zone that irrigation draws it from.
    offer[0][o] = ConvertM3sToMm(outlet.storage()[0] / 60.0 / dt, own_zone_area_, dt);
    // The offer table may have fewer tracer rows than the flows, so both sizes limit the loop.
    for (std::size_t t = 1; t < rows && t < offer.size(); ++t) offer[t][o] = outlet.storage()[t];
  }
  for (std::size_t r = 1; r <= last; ++r) reservoirs_[r]->AddOutputRecord(date);
}

}  // namespace torva

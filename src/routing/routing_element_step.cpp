// The routing step of one element up to its outflow: irrigation withdrawal
// and river-aquifer exchange from the channel sources, the own runoff, each
// channel through its sub-channels, the element's outflow and the
// irrigation from the river; the linking of the routing model's tables,
// the steady channel storages and the river-flow records of the soil model.
#include <algorithm>
#include <new>
#include <string>

#include "app/base/channel_records.h"
#include "app/base/tracer_settings.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "routing/channel_inflow.h"
#include "routing/routing_element.h"
#include "routing/routing_units.h"

namespace torva {

namespace {
// Row of the observed window that holds the step's values.
constexpr std::size_t kObservedStepRow = 10;
constexpr double kObservedNoData = -9999.0;
// Words 0..9 of a river-flow record: water and at most nine tracers.
constexpr int kRecordTracers = 9;
// mm over 1 km2 is 1000 m3.
constexpr double kCubicMetresPerMmKm2 = 1000.0;

double OrZero(double value) { return value <= -9998.0 ? 0.0 : value; }
}  // namespace

void routingclass::LinkFlowTables(const FlowTables& tables) {
  tables_ = tables;
  FlowTable& flows = *tables.flows;
  const int tracers = setup_.tracer_count;
  const std::size_t rows = std::size_t(tracers) + 1;
  // An element without channels learns K from the routing model's table
  // (its own runoff passes through the sub-intervals as well).
  if (sub_intervals_ < 1 && !tables.sub_interval_flows->empty())
    sub_intervals_ = static_cast<int>((*tables.sub_interval_flows)[0].size()) - 1;
  const int k = sub_intervals_;

  // The inflows' start values: the constant, or the table's start record.
  for (std::size_t i = 1; i < inflows_.size(); ++i) {
    const std::size_t s = std::size_t(setup_.zone_count + inflows_[i].number);
    const double area = channels_[std::size_t(inflow_channels_[i])].table.area;
    flows[0][s] = InflowRecordMm(inflow_values_[i][0], area, setup_.dt);
    for (std::size_t t = 1; t < rows; ++t) flows[t][s] = OrZero(inflow_values_[i][t]);
  }

  // One delay line per tracer and source, as long as the longest channel
  // that the source feeds needs; every position holds the source's flow.
  try {
    DelayLineTable& lines = *tables.delay_lines;
    const auto fill = [&](int z, int length, bool observed) {
      if (lines.size() <= std::size_t(z)) lines.resize(std::size_t(z) + 1);
      std::vector<std::vector<double>>& line = lines[std::size_t(z)];
      line.resize(rows);
      for (std::size_t t = 0; t < rows; ++t) {
        double value = flows[t][std::size_t(z)];
        double seen = 0.0;
        if (t == 0 && observed && ObservedFlow(z, seen)) value = seen;
        const std::size_t size = std::max(line[t].size(), std::size_t(length) + 1);
        line[t].assign(size, value);
      }
    };
    for (std::size_t c = 1; c < channels_.size(); ++c) {
      const Channel& channel = channels_[c];
      const int length = DelayLineLength(channel.table);
      if (channel.kind == ChannelKind::kInflow)
        fill(channel.source, length, false);
      else
        ForChannelZones(channel, [&](int z) { fill(z, length, true); });
    }

    out_.assign(rows, std::vector<double>(std::size_t(k) + 1, 0.0));
    in_.assign(rows, std::vector<double>(std::size_t(k) + 1, 0.0));
    mix_.assign(rows, 0.0);
    half_lives_.assign(rows, 0.0);
    for (std::size_t t = 1; t < rows && setup_.tracers != nullptr; ++t)
      half_lives_[t] = std::max(0.0, setup_.tracers->at(t).half_time);
    withdrawn_.assign(std::size_t(setup_.zone_count) + 1, 0);
    exchanged_.assign(std::size_t(setup_.zone_count) + 1, 0);
  } catch (const std::bad_alloc&) {
    Fatal(*diag_, kCodeAllocOrInterrupt, "error allocating memory for flow-arrays");
  }
}

void routingclass::InitChannelStorages() {
  const FlowTable& flows = *tables_.flows;
  for (std::size_t c = 1; c < channels_.size(); ++c) {
    Channel& channel = channels_[c];
    channel.storages =
        torva::InitChannelStorages(channel.table, flows[0][std::size_t(channel.source)]);
  }
}

bool routingclass::ObservedFlow(int zone, double& value) const {
  if (observed_as_inflow_ != 1 || zone < 1 || zone > setup_.zone_count) return false;
  if (tables_.observed_columns == nullptr || tables_.observed_window == nullptr) return false;
  const std::vector<int>& columns = *tables_.observed_columns;
  const std::vector<std::vector<double>>& window = *tables_.observed_window;
  if (std::size_t(zone) >= columns.size() || window.size() <= kObservedStepRow) return false;
  const int column = columns[std::size_t(zone)];
  if (column <= 0 || std::size_t(column) >= window[kObservedStepRow].size()) return false;
  const double observed = window[kObservedStepRow][std::size_t(column)];
  if (!(observed > kObservedNoData)) return false;
  value = observed;
  return true;
}

void routingclass::RouteTimeStep(const ModelDate& date) {
  // Nothing to route before the routing model's tables are linked.
  if (tables_.flows == nullptr) return;
  // An initial routing (month 0) fills the channels only.
  const bool dated = date.month >= 1;
  const bool irrigation = dated && withdrawals_ != nullptr && max_irrigation_ != nullptr;
  SubIntervalFlowTable& sub = *tables_.sub_interval_flows;
  const int k = sub_intervals_;
  const std::size_t rows = out_.size();
  const std::size_t o = std::size_t(zone_);

  const double to_m3 = setup_.area / setup_.area_factor * kCubicMetresPerMmKm2;
  balance_ = ElementBalance{};
  std::fill(withdrawn_.begin(), withdrawn_.end(), 0);
  std::fill(exchanged_.begin(), exchanged_.end(), 0);
  if (irrigation) WithdrawForIrrigation();

  // The own runoff, by the own zone's share of the element's area.
  for (int j = 1; j <= k; ++j) {
    out_[0][std::size_t(j)] = sub[0][std::size_t(j)][o] * shares_[0];
    for (std::size_t t = 1; t < rows; ++t) out_[t][std::size_t(j)] = sub[t][std::size_t(j)][o];
    balance_.in += out_[0][std::size_t(j)] / k * to_m3;
  }

  DelayLineTable& lines = *tables_.delay_lines;
  for (std::size_t c = 1; c < channels_.size(); ++c) {
    Channel& channel = channels_[c];
    const std::size_t s = std::size_t(channel.source);
    if (channel.kind != ChannelKind::kInflow && dated && channel_table_ != nullptr)
      TakeRiverExchange(channel);
    double mix_weight = 0.0;
    if (!channel.tributaries.empty()) {
      BookChannelEntry(int(c), channel);
      mix_weight = MixTributaryChannel(channel);
    }
    if (channel.kind == ChannelKind::kInflow && InflowMode(int(c)) == kInflowIntern) {
      // An abstraction hands its water over in m3/s.
      for (int j = 1; j <= k; ++j) {
        double& q = sub[0][std::size_t(j)][s];
        q = ConvertM3sToMm(q, channel.table.area, setup_.dt);
      }
      FlowTable& flows = *tables_.flows;
      for (std::size_t t = 0; t < rows; ++t) flows[t][s] = sub[t][1][s];
    }
    FillChannelInflow(channel);
    if (channel.tributaries.empty()) BookChannelEntry(int(c), channel);
    if (BypassesChannel(channel)) {
      // A hydraulically connected reservoir upstream: the water passes as it
      // came, and the line keeps the step's inflow.
      for (std::size_t t = 0; t < rows; ++t)
        for (int j = 1; j <= k; ++j) lines[s][t][std::size_t(j)] = sub[t][std::size_t(j)][s];
    } else {
      RouteChannel(channel.table, channel.storages, lines[s], in_, half_lives_);
    }
    AddChannelOutflow(int(c), channel, mix_weight);
  }

  CollectOutflow();
  if (irrigation) {
    const double before = (*tables_.flows)[0][o];
    IrrigateFromRiver();
    balance_.out += (before - (*tables_.flows)[0][o]) * to_m3;
  }
  taken_ = 0.0;
  if (abstractions_.size() > 1) Abstract(date, irrigation);
  if (reservoirs_.size() > 1) PassReservoirs(date, irrigation);
  balance_.outflow = (*tables_.flows)[0][o] * to_m3;
}

bool routingclass::HasElement(int zone) const {
  const std::vector<int>* of = setup_.element_of_zone;
  return of != nullptr && zone >= 1 && std::size_t(zone) < of->size() &&
         (*of)[std::size_t(zone)] >= 1;
}

double routingclass::SourceArea(const Channel& channel) const {
  if (channel.kind == ChannelKind::kInflow) return channel.table.area;
  // A zone's flow is water over its area share of the whole, divided by the
  // area factor of its element (1 without element).
  const ZoneAreaTable& za = *setup_.zone_areas;
  double share = 0.0;
  ForChannelZones(channel, [&](int z) {
    share += za[kAreaShares][std::size_t(z)] / za[kAreaFactors][std::size_t(z)];
  });
  return share * za[kAreaShares][0];
}

void routingclass::BookChannelEntry(int c, const Channel& channel) {
  const SubIntervalFlowTable& sub = *tables_.sub_interval_flows;
  const ZoneAreaTable& za = *setup_.zone_areas;
  const double to_m3 = kCubicMetresPerMmKm2 / sub_intervals_;
  const auto book = [&](int zone, double water) {
    (HasElement(zone) ? balance_.consumed : balance_.in) += water;
  };
  if (!channel.tributaries.empty()) {
    // Each zone of the mix by its own weight, as the mix takes it.
    ForChannelZones(channel, [&](int z) {
      const std::size_t zi = std::size_t(z);
      const double area = za[kAreaShares][zi] / za[kAreaFactors][zi] * za[kAreaShares][0];
      double water = 0.0;
      for (int j = 1; j <= sub_intervals_; ++j) {
        double q = sub[0][std::size_t(j)][zi];
        double observed = 0.0;
        if (ObservedFlow(z, observed)) q = observed;
        water += q;
      }
      book(z, water * area * to_m3);
    });
    return;
  }
  double water = 0.0;
  for (int j = 1; j <= sub_intervals_; ++j) water += in_[0][std::size_t(j)];
  water *= SourceArea(channel) * to_m3;
  if (channel.kind != ChannelKind::kInflow)
    book(channel.source, water);
  else if (InflowMode(c) == kInflowIntern)
    balance_.transfer_in += water;
  else
    balance_.in += water;
}

double routingclass::StoredVolume() const {
  double volume = 0.0;
  if (tables_.delay_lines != nullptr) {
    const DelayLineTable& lines = *tables_.delay_lines;
    for (std::size_t c = 1; c < channels_.size(); ++c) {
      const Channel& channel = channels_[c];
      const std::size_t s = std::size_t(channel.source);
      if (s >= lines.size() || lines[s].empty() || channel.storages.qaus.empty()) continue;
      volume += StoredFlow(channel.table, channel.storages, lines[s][0]) * SourceArea(channel) *
                kCubicMetresPerMmKm2;
    }
  }
  for (std::size_t r = 1; r < reservoirs_.size(); ++r) {
    volume += reservoirs_[r]->storage()[0];
  }
  return volume;
}

int routingclass::InflowMode(int channel) const {
  for (std::size_t i = 1; i < inflows_.size(); ++i)
    if (inflow_channels_[i] == channel) return inflows_[i].mode;
  return 0;
}

void routingclass::WithdrawForIrrigation() {
  SubIntervalFlowTable& sub = *tables_.sub_interval_flows;
  ZoneTracerTable& available = *max_irrigation_;
  const std::size_t rows = out_.size();
  for (std::size_t c = 1; c < channels_.size(); ++c) {
    const Channel& channel = channels_[c];
    if (channel.kind == ChannelKind::kInflow) continue;
    ForChannelZones(channel, [&](int z) {
      const std::size_t zi = std::size_t(z);
      // Once per zone and step, even where its first sub-interval is dry.
      if (z < 1 || withdrawn_[zi] != 0 || available[0][zi] != 0.0) return;
      withdrawn_[zi] = 1;
      for (std::size_t t = 0; t < rows; ++t) available[t][zi] = sub[t][1][zi];
      const double taken = withdrawals_->zones[zi][kZoneValueSum];
      for (int j = 1; j <= sub_intervals_; ++j) sub[0][std::size_t(j)][zi] -= taken;
    });
  }
}

void routingclass::TakeRiverExchange(const Channel& channel) {
  SubIntervalFlowTable& sub = *tables_.sub_interval_flows;
  std::vector<SubbasinChannelRecord>& records = channel_table_->records;
  ForChannelZones(channel, [&](int z) {
    const std::size_t zi = std::size_t(z);
    // The exchange is converted in place, so a zone gives it once per step.
    if (z < 1 || zi >= records.size() || exchanged_[zi] != 0) return;
    exchanged_[zi] = 1;
    SubbasinChannelRecord& r = records[zi];
    r.exchange = ConvertM3sToMm(r.exchange, r.area, setup_.dt);
    for (int j = 1; j <= sub_intervals_; ++j) sub[0][std::size_t(j)][zi] -= r.exchange;
  });
}

double routingclass::MixTributaryChannel(const Channel& channel) {
  SubIntervalFlowTable& sub = *tables_.sub_interval_flows;
  const ZoneAreaTable& za = *setup_.zone_areas;
  const std::size_t rows = out_.size();
  const std::size_t s = std::size_t(channel.source);
  double weights = 0.0;
  for (int j = 1; j <= sub_intervals_; ++j) {
    const std::size_t jj = std::size_t(j);
    weights = 0.0;
    double flow = 0.0;
    std::fill(mix_.begin(), mix_.end(), 0.0);
    ForChannelZones(channel, [&](int z) {
      const std::size_t zi = std::size_t(z);
      const double w = za[kAreaShares][zi] / za[kAreaFactors][zi];
      double q = sub[0][jj][zi];
      double observed = 0.0;
      if (ObservedFlow(z, observed)) q = observed;
      weights += w;
      flow += w * q;
      for (std::size_t t = 1; t < rows; ++t) mix_[t] += w * q * sub[t][jj][zi];
    });
    sub[0][jj][s] = flow / weights;
    // A mix without flow carries no concentration.
    for (std::size_t t = 1; t < rows; ++t) sub[t][jj][s] = flow != 0.0 ? mix_[t] / flow : 0.0;
  }
  return weights;
}

void routingclass::FillChannelInflow(const Channel& channel) {
  const SubIntervalFlowTable& sub = *tables_.sub_interval_flows;
  const std::size_t s = std::size_t(channel.source);
  double observed = 0.0;
  const bool replaced = channel.tributaries.empty() && ObservedFlow(channel.source, observed);
  for (std::size_t t = 0; t < in_.size(); ++t)
    for (int j = 1; j <= sub_intervals_; ++j)
      in_[t][std::size_t(j)] = t == 0 && replaced ? observed : sub[t][std::size_t(j)][s];
}

bool routingclass::BypassesChannel(const Channel& channel) const {
  // The registry is keyed by the zone index of the element that holds the
  // reservoir, which is the source of an OL or SUMTRIB channel; an inflow
  // has no element and no reservoir upstream.
  if (outlet_registry_ == nullptr || channel.kind == ChannelKind::kInflow) return false;
  const auto found = outlet_registry_->find(channel.source);
  return found != outlet_registry_->end() && found->second != 0;
}

void routingclass::AddChannelOutflow(int c, const Channel& channel, double mix_weight) {
  const ZoneAreaTable& za = *setup_.zone_areas;
  const std::size_t s = std::size_t(channel.source);
  const double phi = setup_.area_factor;
  const std::size_t o = std::size_t(zone_);
  for (int j = 1; j <= sub_intervals_; ++j) {
    const std::size_t jj = std::size_t(j);
    const double q = in_[0][jj];
    double added = 0.0;
    switch (channel.kind) {
      case ChannelKind::kInflow:
        added = q * channel.table.area / setup_.area * phi;
        break;
      case ChannelKind::kTributary:
        added = shares_[std::size_t(c)] / za[kAreaFactors][s] * q;
        break;
      case ChannelKind::kSummedTributaries:
        added = q * phi / za[kAreaShares][o] * mix_weight;
        break;
    }
    for (std::size_t t = 1; t < out_.size(); ++t)
      out_[t][jj] = WeightedMean(out_[t][jj], in_[t][jj], out_[0][jj], added);
    out_[0][jj] += added;
  }
}

void routingclass::CollectOutflow() {
  SubIntervalFlowTable& sub = *tables_.sub_interval_flows;
  FlowTable& flows = *tables_.flows;
  const std::size_t o = std::size_t(zone_);
  const std::size_t rows = out_.size();
  for (std::size_t t = 0; t < rows; ++t) out_[t][0] = 0.0;
  for (int j = 1; j <= sub_intervals_; ++j) {
    for (std::size_t t = 0; t < rows; ++t) sub[t][std::size_t(j)][o] = out_[t][std::size_t(j)];
    out_[0][0] += out_[0][std::size_t(j)];
  }
  // Concentrations weighted by the flow of each sub-interval; an element
  // without outflow carries none.
  if (out_[0][0] > 0.0)
    for (int j = 1; j <= sub_intervals_; ++j)
      for (std::size_t t = 1; t < rows; ++t)
        out_[t][0] += out_[0][std::size_t(j)] / out_[0][0] * out_[t][std::size_t(j)];
  flows[0][o] = out_[0][0] / sub_intervals_;
  for (std::size_t t = 1; t < rows; ++t) flows[t][o] = out_[t][0];
}

void routingclass::IrrigateFromRiver() {
  ZoneTracerTable& available = *max_irrigation_;
  const std::size_t o = std::size_t(zone_);
  if (available[0][o] != 0.0) return;
  SubIntervalFlowTable& sub = *tables_.sub_interval_flows;
  FlowTable& flows = *tables_.flows;
  const ZoneSums& w = withdrawals_->zones[o];
  const double own_share = (*setup_.zone_areas)[kAreaShares][o];
  const double share = w[kZoneShare];
  const double phi = setup_.area_factor;
  // A zone that irrigation gives no area neither offers nor takes water.
  if (!(share > 0.0)) return;
  available[0][o] = own_share / share * flows[0][o] / phi;
  for (std::size_t t = 1; t < available.size(); ++t) available[t][o] = flows[t][o];
  const double taken = share / own_share * w[kZoneValueSum] * phi;
  // The outflow of the step stays the mean of what its sub-intervals carry
  // on, each of them lowered as far as it holds water.
  double sum = 0.0;
  for (int j = 1; j <= sub_intervals_; ++j) {
    double& q = sub[0][std::size_t(j)][o];
    q = std::max(0.0, q - taken);
    sum += q;
  }
  flows[0][o] = sum / sub_intervals_;
}

void routingclass::SetSubbasinChannelTable(SubbasinChannelTable* table, int element) {
  channel_table_ = table;
  element_number_ = element;
  if (table == nullptr) return;
  for (std::size_t c = 1; c < channels_.size(); ++c) {
    const Channel& channel = channels_[c];
    if (channel.kind == ChannelKind::kInflow) continue;
    ForChannelZones(channel, [&](int z) {
      if (z < 1 || std::size_t(z) >= table->records.size()) return;
      SubbasinChannelRecord& r = table->records[std::size_t(z)];
      r.channel = int(c);
      r.area = channel.table.area;
      r.element = element;
      FillChannelRecord(int(c), z);
    });
  }
}

void routingclass::UpdateSubbasinChannelTable() {
  if (channel_table_ == nullptr) return;
  for (std::size_t c = 1; c < channels_.size(); ++c) {
    const Channel& channel = channels_[c];
    if (channel.kind == ChannelKind::kInflow) continue;
    ForChannelZones(channel, [&](int z) { FillChannelRecord(int(c), z); });
  }
}

void routingclass::FillChannelRecord(int c, int zone) {
  if (zone < 1 || std::size_t(zone) >= channel_table_->records.size()) return;
  SubbasinChannelRecord& r = channel_table_->records[std::size_t(zone)];
  r.exchange = 0.0;
  r.exchange_sum = 0.0;
  if (tables_.flows == nullptr) return;
  const FlowTable& flows = *tables_.flows;
  const ChannelTable& table = channels_[std::size_t(c)].table;
  const std::size_t z = std::size_t(zone);
  const int tracers = std::min(setup_.tracer_count, kRecordTracers);
  for (int t = 0; t <= tracers; ++t) r.flow_mm[std::size_t(t)] = flows[std::size_t(t)][z];
  r.flowm3s = ConvertMmToM3s(flows[0][z], table.area, setup_.dt);
  r.speed = table.v[std::size_t(GetWQTableIndex(c, flows[0][z]))];
}

}  // namespace torva

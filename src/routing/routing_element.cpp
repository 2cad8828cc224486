// Construction, registries, area check and teardown of a routing element.
#include "routing/routing_element.h"

#include <algorithm>
#include <new>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"

namespace torva {

namespace {
// Tolerance of the area check [km2].
constexpr double kAreaTolerance = 0.001;
}  // namespace

// Sizes every per-item table from the item counts with one extra slot, so items are addressed from
// 1 as in the description. Channels, inflows and reservoirs get only their slots here; later calls
// such as SetChannelParams fill in the values, and CheckBasinArea relies on them.
routingclass::routingclass(const ModelSettings& settings, const Setup& setup)
    : modelobject(settings), setup_(setup) {
  name_ = "routingmodel";
  zone_ = setup_.zones.ZoneOf(setup_.code);
  const ItemCounts& c = setup_.counts;
  try {
    channels_.assign(std::size_t(c.channels()) + 1, Channel{});
    shares_.assign(std::size_t(c.ol + c.sumtrib) + 1, 0.0);
    inflows_.assign(std::size_t(c.zl) + 1, InflowItem{});
    inflow_channels_.assign(std::size_t(c.zl) + 1, 0);
    inflow_readers_.resize(std::size_t(c.zl) + 1);
    inflow_values_.assign(std::size_t(c.zl) + 1,
                          std::vector<double>(std::size_t(setup_.tracer_count) + 1, 0.0));
  } catch (const std::bad_alloc&) {
    Fatal(*diag_, kCodeAllocOrInterrupt, "routing: memory allocation error 2 ");
  }
  // Slot 0 is the element itself: its own code here and its own zone in shares_[0].
  channels_[0].source_code = setup_.code;
  // Entry 0 of the share table is the total grid area, so the product is the own zone's area in
  // km2. It is taken now because CheckBasinArea later replaces the zone's entry with the sum over
  // its catchment.
  if (setup_.zone_areas != nullptr && zone_ > 0) {
    shares_[0] = (*setup_.zone_areas)[kAreaShares][std::size_t(zone_)];
    own_zone_area_ = (*setup_.zone_areas)[kAreaShares][0] * shares_[0];
  }

  // The abstraction elements and reservoirs; their items fill them.
  abstractions_.resize(std::size_t(std::max(0, c.al)) + 1);
  reservoirs_.resize(std::size_t(std::max(0, c.sp)) + 1);
  const AL_class::Links al{diag_,
                           setup_.code,
                           setup_.tracer_count,
                           setup_.tracers,
                           setup_.area,
                           setup_.area_factor,
                           setup_.dt,
                           settings_.input_directory,
                           settings_.output_directory,
                           setup_.described_in};
  // Slot 0 stays null, so loops start at 1. abstraction_list_ holds borrowed pointers without that
  // gap: abstraction 1 is its entry 0.
  for (std::size_t i = 1; i < abstractions_.size(); ++i) {
    abstractions_[i] = std::make_unique<AL_class>();
    abstractions_[i]->Configure(al);
    abstraction_list_.push_back(abstractions_[i].get());
  }
  const SP_class::Links sp{diag_,
                           setup_.tracers,
                           setup_.tracer_count,
                           setup_.code,
                           zone_,
                           setup_.lake_model,
                           setup_.lake_grids,
                           settings_.input_directory,
                           settings_.output_directory,
                           setup_.described_in};
  for (std::size_t i = 1; i < reservoirs_.size(); ++i) {
    reservoirs_[i] = std::make_unique<SP_class>();
    reservoirs_[i]->Configure(sp);
  }
  exchange_.assign(std::size_t(setup_.tracer_count) + 1, 0.0);
}

// Channels not yet set are skipped, and a negative `count` is taken as 0.
int routingclass::GetMaxStorageElements(int count) const {
  int most = std::max(count, 0);
  for (std::size_t c = 1; c < channels_.size(); ++c)
    if (channels_[c].set) most = std::max(most, channels_[c].table.elements());
  return most;
}

// Adds the upstream shares to the own one and stores the sum under the own zone, where downstream
// elements read it. Upstream elements must therefore run first, and a second run would add the
// upstream shares again. With own share 0.2, one tributary of 0.3 and a factor of 1, the zone's
// entry becomes 0.5 and the shares 0.4 and 0.6.
void routingclass::CheckBasinArea() {
  if (setup_.zone_areas == nullptr || zone_ <= 0) return;
  std::vector<double>& za = (*setup_.zone_areas)[kAreaShares];
  std::vector<double>& factors = (*setup_.zone_areas)[kAreaFactors];
  const ItemCounts& c = setup_.counts;
  double sum = za[std::size_t(zone_)];
  shares_[0] = za[std::size_t(zone_)];
  // ZL channels come after these in channel order and have no catchment share.
  for (int k = 1; k <= c.ol + c.sumtrib; ++k) {
    const Channel& channel = channels_[std::size_t(k)];
    const int source = setup_.zones.ZoneOf(channel.source_code);
    double share = 0.0;
    if (channel.kind == ChannelKind::kSummedTributaries) {
      share = source > 0 ? za[std::size_t(source)] : 0.0;
      for (int code : channel.tributaries) {
        // A code without a zone adds nothing.
        const int z = setup_.zones.ZoneOf(code);
        if (z > 0) share += za[std::size_t(z)];
      }
    } else if (source > 0 && source != zone_) {
      share = za[std::size_t(source)];
    }
    shares_[std::size_t(k)] = share;
    sum += share;
  }
  // After this the shares add up to the area factor, not to 1.
  for (double& share : shares_) share = share / sum * setup_.area_factor;
  za[std::size_t(zone_)] = sum;
  factors[std::size_t(zone_)] = setup_.area_factor;

  if (za[0] > 0.0) {
    // A total of 200 km2 and a sum of 0.5 give 100 km2; a stated area within 0.001 km2 of that is
    // kept.
    const double grid_area = za[0] * sum;
    if (setup_.area < grid_area - kAreaTolerance || setup_.area > grid_area + kAreaTolerance) {
      *diag_ << "INFO: Basin " << setup_.code << ": area in contr.file: " << setup_.area
             << " <-> zone-grid " << grid_area << " (adjusted to the latter)"
             << "[end-entry]";
      // The abstractions were configured with the stated area, so they have to be told the new one
      // too.
      for (std::size_t i = 1; i < abstractions_.size(); ++i) abstractions_[i]->Rescale(grid_area);
      setup_.area = grid_area;
    }
  }
}

// Both tables stay owned by the caller and must outlive their use here.
void routingclass::SetIrrigationArrays(ZoneTracerTable* max_irrigation,
                                       ZoneTracerTable* from_reservoirs) {
  max_irrigation_ = max_irrigation;
  max_irrigation_from_reservoirs_ = from_reservoirs;
}

double routingclass::ScaledDifferenceRatio(double x, double y, double z) {
  // Only exact equality is caught; nearly equal values give a very large result. For x = 2, y = 3,
  // z = 1 the result is 3.
  if (y == z) return 0.0;
  return x * y / (y - z);
}

// Writes its entry while the tables still hold their items, then empties them. Afterwards
// abstraction_count() and reservoir_count() return -1.
void routingclass::DeleteModule() {
  // The tables are written before the entry begins, so that their own
  // entries stand whole.
  FlushOutputBuffers();
  *diag_ << " free memory TG " << setup_.code;
  for (std::size_t k = 1; k < channels_.size(); ++k) {
    const Channel& channel = channels_[k];
    if (channel.kind == ChannelKind::kInflow) {
      *diag_ << ", (only ZL's)";
    } else {
      *diag_ << ", OL " << static_cast<int>(k) << " (Subb. " << channel.source_code;
      for (int code : channel.tributaries) *diag_ << ", " << code;
      *diag_ << ")";
    }
  }
  // Slot 0 always exists, so a size above 1 means there is at least one item.
  if (inflows_.size() > 1) {
    *diag_ << ", --> ZLs...";
    for (std::size_t i = 1; i < inflows_.size(); ++i) *diag_ << " " << inflows_[i].number << ",";
  }
  if (abstractions_.size() > 1) {
    *diag_ << ", --> ALs...";
    for (std::size_t i = 1; i < abstractions_.size(); ++i)
      *diag_ << " " << abstractions_[i]->number() << ",";
  }
  if (reservoirs_.size() > 1) {
    *diag_ << ", --> SPs...";
    // Reservoirs are listed by position, whereas abstractions are listed by their own number.
    for (std::size_t i = 1; i < reservoirs_.size(); ++i)
      *diag_ << " " << static_cast<int>(i) << " ";
  }
  *diag_ << " Rest...";
  // The borrowed pointers go before the abstractions they point to.
  abstraction_list_.clear();
  abstractions_.clear();
  reservoirs_.clear();
  channels_.clear();
  shares_.clear();
  inflows_.clear();
  inflow_channels_.clear();
  inflow_readers_.clear();
  inflow_values_.clear();
  modelobject::DeleteModule();
  *diag_ << " ok"
         << "[end-entry]";
}

}  // namespace torva

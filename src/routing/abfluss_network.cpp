// The two passes over the routing descriptions: the first counts the items
// of the whole network, the second parses each description, builds its
// routing element and fills the routing targets; then the elements are set
// up together.
#include <set>
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/zones.h"
#include "routing/abfluss.h"

namespace torva {

namespace {
// The first entry of 0 or less from index 1 on takes `zone`; a full row
// grows.
void AddTributary(std::vector<int>& row, int zone) {
  // Entry 0 is unused and the names stand without gaps from 1 on, because AddTributaryIrrigation
  // stops at the first entry of 0 or less. Adding 9 to {0, 7, 0, 0} gives {0, 7, 9, 0}.
  for (std::size_t i = 1; i < row.size(); ++i) {
    if (row[i] <= 0) {
      row[i] = zone;
      return;
    }
  }
  row.back() = zone;
  row.push_back(0);
}
}  // namespace

// Has to run before ReadDescriptions, which needs the counts to parse the items and the row of
// tributaries to enter the names.
void abflussmodellklasse::CountDescriptions() {
  network_ = CountNetwork(*diag_, ControlLines());
  WriteNetworkCounts(*diag_, network_);
  // Every tributary name of the network, and the entry that ends the row.
  const ItemCounts& c = network_.items;
  // The 2 extra entries are the unused index 0 and the closing 0: a sum of 6 gives 8 entries, with
  // names at 1 to 6 and the end at 7.
  routing_target_[kTributaryZones].assign(std::size_t(c.ol + c.sumtrib + c.joint) + 2, 0);
}

void abflussmodellklasse::ReadDescriptions() {
  SectionReader& in = section();
  in.FindSection("[" + name_ + "]", true);
  std::string line;
  // Passes over the header that ReadHeaderLines has already evaluated, so its count of column
  // descriptors must be known: 3 descriptors mean 10 lines. A header line added to or taken from
  // the section changes the 7.
  for (int i = 0; i < column_descriptors_ + 7; ++i)
    if (!in.ReadLongLine(line))
      Fatal(*diag_, kCodeRoutingDescriptionEnd,
            "error searching the second time for routing descriptions\nthe first run was ok., "
            "but not the second");

  const std::size_t zones = std::size_t(zone_count_) + 1;
  // One row for each shift of the observed window and one entry per zone; CompareWithObserved adds
  // to the linear and the logarithmic sums in parallel.
  rsq_lin_.assign(kObservedWindowRows, std::vector<FitSums>(zones, FitSums{}));
  rsq_log_.assign(kObservedWindowRows, std::vector<FitSums>(zones, FitSums{}));

  elements_.clear();
  // The null entry makes the index of an element equal to its number, which counts from 1.
  elements_.push_back(nullptr);
  DescriptionJoiner joiner(*diag_, ControlLines(), [this] { return section().Place(); });
  // Lives across all descriptions, so that the parser can recognise an inflow that an earlier
  // description has already named.
  std::set<int> inflows_seen;
  std::string text;
  while (joiner.Next(text)) {
    // BuildElement works out the same number again, because the element is appended only at its
    // end.
    const int element = element_count() + 1;
    const DescriptionItems items = ParseDescription(*diag_, text, element, zone_codes(),
                                                    network_.items.zl, inflows_seen, name_);
    BuildElement(items, DescriptionName(element, items.code) + " in " + joiner.where());
  }
  // Only now is the element of every described zone known, so a tributary that is described too
  // late can be found.
  CheckElementOrder();
  SetUpElements();
}

void abflussmodellklasse::BuildElement(const DescriptionItems& items,
                                       const std::string& described_in) {
  const ZoneCodes codes = zone_codes();
  const int number = element_count() + 1;
  routingclass::Setup setup;
  setup.dt = time_interval();
  setup.area = items.area;
  setup.area_factor = items.area_factor;
  setup.zone_count = zone_count_;
  setup.counts = items.counts;
  setup.code = items.code;
  // This table, the lake grids and the element numbers are passed as addresses of members, so the
  // elements see later changes to them. The members must stay in place as long as the elements
  // exist.
  setup.zone_areas = &abfrel_;
  setup.zones = codes;
  // Tracer count and table are fixed here for the element, so InitTracers has to come before the
  // descriptions are read.
  setup.tracer_count = routing_tracer_count_;
  setup.tracers = tracer_table_;
  setup.lake_model = lake_model_;
  setup.lake_read_grids = lake_read_grids_;
  setup.lake_grids = lake_model_ != 0 ? &lake_grids_ : nullptr;
  setup.element_of_zone = &routing_target_[kElementOfZone];
  setup.described_in = described_in;
  auto element = std::make_unique<routingclass>(settings_, setup);

  const int zone = codes.ZoneOf(items.code);
  // The link from zone to element, used by CheckElementOrder, RoutedDischarge and
  // AddTributaryIrrigation.
  routing_target_[kElementOfZone][std::size_t(zone)] = number;
  std::vector<int>& names = routing_target_[kTributaryZones];
  std::vector<int>& receiving = routing_target_[kReceivingZone];
  int channel = 0;
  for (const ChannelItem& item : items.channels) {
    // Inflows and tributaries share one numbering from 1 in text order, so an inflow also uses up
    // a number.
    ++channel;
    // An inflow comes from a file and not from a zone, so it must not enter the tables of
    // tributaries and receiving zones.
    if (item.kind == ChannelKind::kInflow) {
      element->OpenInflowFile(channel, item.inflow, start_);
      element->SetChannelParams(channel, item.code, {}, sub_intervals_, observed_as_inflow_,
                                item.values, wq_header_, false);
      continue;
    }
    const int source = codes.ZoneOf(item.code);
    AddTributary(names, source);
    // Builds the chain downstream that AddTributaryIrrigation follows. If the element lies in zone
    // 3 and the channel brings zone 4 joined by zone 5, the entries 4 and 5 both become 3.
    receiving[std::size_t(source)] = zone;
    for (int code : item.joint) {
      const int joined = codes.ZoneOf(code);
      AddTributary(names, joined);
      receiving[std::size_t(joined)] = zone;
    }
    element->SetChannelParams(channel, item.code, item.joint, sub_intervals_, observed_as_inflow_,
                              item.values, wq_header_, true);
  }
  // All AL items before the SP items, each in text order.
  for (std::size_t i = 0; i < items.abstractions.size(); ++i)
    element->SetAblaufModus(int(i) + 1, items.abstractions[i], items.text, start_);
  for (std::size_t i = 0; i < items.reservoirs.size(); ++i)
    element->SetSpeicherParams(int(i) + 1, items.reservoirs[i], items.text);
  // Appending comes last: it raises element_count(), from which the number above was taken.
  elements_.push_back(std::move(element));
}

void abflussmodellklasse::CheckElementOrder() {
  // An element reads the outflow of its tributaries' elements from the flow
  // table in the same step, so those must be routed before it.
  const ZoneCodes codes = zone_codes();
  const std::vector<int>& element_of = routing_target_[kElementOfZone];
  for (int n = 1; n <= element_count(); ++n) {
    const routingclass& e = *elements_[std::size_t(n)];
    for (std::size_t k = 1; k < e.channels().size(); ++k) {
      const routingclass::Channel& channel = e.channels()[k];
      if (channel.kind == ChannelKind::kInflow) continue;
      // The source of the channel and all zones joined to it are checked alike, since the outflow
      // of each is needed.
      std::vector<int> named{channel.source_code};
      named.insert(named.end(), channel.tributaries.begin(), channel.tributaries.end());
      for (int code : named) {
        const int later = element_of[std::size_t(codes.ZoneOf(code))];
        // For element 2, a tributary routed by element 1 passes and one routed by element 5 is
        // fatal. Numbers below 1 pass too: such a zone has no element, and no routing has to come
        // first.
        if (later <= n) continue;
        Fatal(*diag_, kCodeInvalidTributary,
              "subbasin " + std::to_string(e.code()) + " (routing description " +
                  std::to_string(n) + ") receives the outflow of subbasin " + std::to_string(code) +
                  ", whose routing description " + std::to_string(later) +
                  " comes later.\nEvery routing description must follow the descriptions of "
                  "all its tributaries.");
      }
    }
  }
}

void abflussmodellklasse::SetUpElements() {
  // Emptied first, so that setting up again does not register reservoirs and connections twice.
  reservoir_registry_.clear();
  outlet_registry_.clear();
  const int n = element_count();
  // A loop of its own: the reservoirs and hydraulic connections of the whole network are
  // registered before the next loop sets up the first lake outflow or abstraction rule.
  for (int i = 1; i <= n; ++i) {
    routingclass& e = element(i);
    e.ReadReservoirRules(section());
    e.RegisterReservoirs(reservoir_registry_);
    e.RegisterHydraulicConnections(outlet_registry_);
  }
  for (int i = 1; i <= n; ++i) {
    element(i).InitLakeOutflows();
    element(i).ReadAbstractionRules(section());
  }
  int storage_elements = 0;
  for (int i = 1; i <= n; ++i)
    storage_elements = element(i).GetMaxStorageElements(storage_elements);
  for (int i = 1; i <= n; ++i) {
    routingclass& e = element(i);
    e.CheckBasinArea();
    e.WriteWQTable();
    // The elements share the two tables that GetMaxIrrigation and GetMaxIrrigationFromReservoirs
    // hand out, so they must not be given copies.
    e.SetIrrigationArrays(&max_irrigation_, &max_irrigation_from_reservoirs_);
  }
}

}  // namespace torva

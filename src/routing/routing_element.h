// One routing element ("TG"): a subbasin's own runoff, the channels that bring
// the outflow of upstream subbasins and inflows to its outlet, and the
// abstractions and reservoirs at the outlet. The routing model builds one
// per routing description, in the order of the descriptions, and calls it
// only through these operations.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/base/model_object.h"
#include "app/base/time_series_file.h"
#include "app/base/zonal_statistic.h"
#include "routing/abstraction.h"
#include "routing/channel_routing.h"
#include "routing/channel_table.h"
#include "routing/reservoir.h"
#include "routing/routing_description.h"
#include "routing/routing_links.h"

namespace torva {

class SectionReader;
class RoutingStateText;

struct TracerDescription;
struct SubbasinChannelTable;
struct IrrigationWithdrawals;

// Header values of "[routing_model]" line 3 that every channel receives.
struct WQTableHeader {
  double min_spec_discharge = 0.0;  // [l/s/km2]
  double max_spec_discharge = 0.0;  // [l/s/km2]
  double intervals = 0.0;
};

// The water of one routing step that crossed an element's bounds [m3].
struct ElementBalance {
  double in = 0.0;            // own runoff, runoff and inflows entering its channels, lake gains
  double out = 0.0;           // out of the network: irrigation, external abstractions, evaporation
  double outflow = 0.0;       // the element's outflow
  double consumed = 0.0;      // what its channels took of other elements' outflows
  double transfer_out = 0.0;  // handed by its internal abstractions to internal inflows
  double transfer_in = 0.0;   // taken by the channels of its internal inflows
};

class routingclass : public modelobject {
 public:
  struct Setup {
    double dt = 0.0;           // routing time step [min]
    double area = 0.0;         // A_el [km2], first value of the TG item
    double area_factor = 1.0;  // phi, second value of the TG item
    int zone_count = 0;        // Z
    ItemCounts counts;
    int code = 0;                         // subbasin code of the TG item
    ZoneAreaTable* zone_areas = nullptr;  // the routing model's abfrel, shared
    ZoneCodes zones;                      // code -> zone index
    int tracer_count = 0;
    const std::vector<TracerDescription>* tracers = nullptr;
    int lake_model = 0;
    int lake_read_grids = 0;
    // The lake grids on process 0 (null without lakes).
    const LakeGrids* lake_grids = nullptr;
    // Routing element of each zone 0..Z (0 none), shared.
    const std::vector<int>* element_of_zone = nullptr;
    // The description and where the control file holds it, for the entries
    // on the files its items name ("routing description 2 (TG 5) in
    // [routing_model], line 40 of run.ctl"); empty when not known.
    std::string described_in;
  };

  // A channel as its item gives it; the table and storages are built from
  // these values.
  struct Channel {
    ChannelKind kind = ChannelKind::kTributary;
    int source_code = 0;           // subbasin code (OL, SUMTRIB) or ZL number
    std::vector<int> tributaries;  // SUMTRIB: the codes joined with "&"
    std::array<double, kChannelValueCount> values{};
    WQTableHeader header;
    ChannelTable table;  // water-level/discharge table built from the values
    bool set = false;
    // The source (zone index, or Z + inflow number for a ZL channel) and the
    // zones of the tributary list.
    int source = 0;
    std::vector<int> tributary_zones;
    // Sub-channel storages, set by InitChannelStorages.
    ChannelStorages storages;
  };

  routingclass(const ModelSettings& settings, const Setup& setup);

  // Channel `channel` (1..C) of the element: its source code (or inflow
  // number), the joined codes of a SUMTRIB item, the ten values and the
  // table header; `tributary` is set for OL and SUMTRIB channels.
  void SetChannelParams(int channel, int source_code, std::span<const int> joint_codes,
                        int sub_intervals, int observed_as_inflow,
                        const std::array<double, kChannelValueCount>& values,
                        const WQTableHeader& header, bool tributary);
  // A WARNING for each negative Manning coefficient or slope of `channel`.
  void WarnNegativeRoughnessOrSlope(int channel, const ChannelParams& params);
  // Row of channel `channel`'s table just below `flow_mm` [mm per step].
  int GetWQTableIndex(int channel, double flow_mm) const {
    return WQTableIndex(channels_[std::size_t(channel)].table, flow_mm);
  }
  // Inflow of channel `channel` with its ZL number, mode and values; a file
  // inflow's table is opened and stands on the record of `start`. Faults of
  // the table are FATAL 37 (not opened) and 38 (start row, start date or
  // columns missing).
  void OpenInflowFile(int channel, const InflowItem& inflow, const ModelDate& start);
  // The step's records of the file inflows into `flows` [mm per step over
  // the channel's catchment]; FATAL 39 past the end of a table, 36 for a
  // record of another date.
  void ReadInflows(FlowTable& flows, const ModelDate& date);
  // The water-level/discharge table files of the channels, in the working
  // directory.
  void WriteWQTable();

  // The AL item `item` (1..AL count) of the description `text`: its
  // abstraction element reads the rest (routing_element_reservoirs.cpp).
  void SetAblaufModus(int item, const NumberedItem& al, const std::string& text,
                      const ModelDate& start);
  // The SP item `item` (1..SP count): its reservoir reads the rest, creates
  // its table and takes its initial volume.
  void SetSpeicherParams(int item, const NumberedItem& sp, const std::string& text);

  // The post-parse passes of the routing model.
  void ReadReservoirRules(SectionReader& control);
  void RegisterReservoirs(ReservoirRegistry& registry);
  // The last reservoir's connection flag under the element's zone index,
  // which is how the channels it feeds look it up.
  void RegisterHydraulicConnections(OutletRegistry& registry);
  void InitLakeOutflows();
  void ReadAbstractionRules(SectionReader& control);
  // Appends the buffered rows of the abstraction and reservoir tables.
  void FlushOutputBuffers();
  // The larger of `count` and the largest storage element count of the
  // channels.
  int GetMaxStorageElements(int count) const;
  // Shares of the channels in the element's area and the area compared with
  // the zone grid (writes abfrel of the own zone).
  void CheckBasinArea();
  void SetIrrigationArrays(ZoneTracerTable* max_irrigation, ZoneTracerTable* from_reservoirs);

  // Links of the routing model.
  void SetIrrigationWithdrawals(const IrrigationWithdrawals* withdrawals) {
    withdrawals_ = withdrawals;
  }
  // Stores the river-flow table and fills the records of the channel
  // sources; `element` is the element's number in the network.
  void SetSubbasinChannelTable(SubbasinChannelTable* table, int element);
  // Refills those records after a step.
  void UpdateSubbasinChannelTable();

  // Links the routing model's tables: the inflows' start values into the
  // flows, and a delay line per tracer for every channel source, filled with
  // the source's flow.
  void LinkFlowTables(const FlowTables& tables);
  // Steady sub-channel storages for the sources' current flows.
  void InitChannelStorages();
  // One routing step up to the element's outflow; a month below 1 marks an
  // initial routing, which leaves the irrigation arrays and the river-flow
  // records alone.
  void RouteTimeStep(const ModelDate& date);
  // The water the channels and reservoirs hold [m3].
  double StoredVolume() const;
  // What crossed the element's bounds in the last routing step.
  const ElementBalance& step_balance() const { return balance_; }
  // Appends every reservoir of the element, in SP order.
  void CollectReservoirs(std::vector<SP_class*>& reservoirs) const;
  // Numbers of the intern inflows, in item order.
  std::vector<int> InternInflowNumbers() const;
  // The inflow numbers that the internal abstractions feed, in item order.
  std::vector<int> InternalAbstractionTargets() const;
  // The internal abstraction `k` (0-based, in the order of
  // InternalAbstractionTargets) feeds an inflow of the element in zone
  // `receiving` (first OL tributary `reference`, area [km2]).
  void SetAbstractionReference(int k, int receiving, int reference, double area);
  // The longest travel time at the smallest discharge over the channels,
  // truncated to whole hours.
  int LongestTravelHours() const;
  // The file inflows and the abstractions' input tables stand on the start
  // date again, as after the set-up.
  void RewindInflows();

  // The element's block of the storage-content file (routing_element_state.cpp).
  void WriteStorageContent(std::FILE* file) const;
  // Reads the block back line by line, each value line found by its label:
  // a value that is unreadable, missing, extra, not finite or below 0 is
  // FATAL 71 naming the file, the element and the line.
  void ReadStorageContent(RoutingStateText& text);
  void ReadChannelStorages(RoutingStateText& text, Channel& channel, int& position);
  void ReadReservoirStates(RoutingStateText& text);
  // The values of the next line that is not empty, which must carry a label
  // holding `label` and `count` values before it, each finite and 0 or more.
  std::vector<double> ReadLabelledValues(RoutingStateText& text, const std::string& label,
                                         std::size_t count, const std::string& what);
  // The same for `line`, the text's current line.
  std::vector<double> LabelledValues(const RoutingStateText& text, const std::string& line,
                                     const std::string& label, std::size_t count,
                                     const std::string& what);
  // The `length` values of a delay line, ten to a line; a last line of
  // fewer values may go on with the next header.
  void ReadDelayLine(RoutingStateText& text, std::vector<double>& values, int length,
                     const std::string& what);
  // `word` of the text's current line as a stored flow, share, volume or
  // delay-line value: a finite number of 0 or more, else FATAL 71 as above.
  double UsableStateValue(const RoutingStateText& text, const std::string& what,
                          const std::string& word);
  [[noreturn]] void StateValueFault(const RoutingStateText& text, const std::string& what,
                                    const std::string& problem);

  // Frees the element with its entry " free memory TG ...".
  void DeleteModule() override;

  static double Multiply(double x, double y) { return x * y; }
  // x y / (y - z); 0 when y equals z.
  static double ScaledDifferenceRatio(double x, double y, double z);

  int code() const { return setup_.code; }
  int zone() const { return zone_; }
  double area() const { return setup_.area; }
  double area_factor() const { return setup_.area_factor; }
  const ItemCounts& counts() const { return setup_.counts; }
  int sub_intervals() const { return sub_intervals_; }
  int observed_as_inflow() const { return observed_as_inflow_; }
  // Channels 1..C (entry 0 holds the own code).
  const std::vector<Channel>& channels() const { return channels_; }
  // Shares 0..OL + SUMTRIB, entry 0 the own zone.
  const std::vector<double>& shares() const { return shares_; }
  // Inflows 1..ZL count.
  const std::vector<InflowItem>& inflows() const { return inflows_; }
  int abstraction_count() const { return static_cast<int>(abstractions_.size()) - 1; }
  int reservoir_count() const { return static_cast<int>(reservoirs_.size()) - 1; }
  // Abstraction elements and reservoirs 1..count.
  AL_class& abstraction(int i) { return *abstractions_.at(std::size_t(i)); }
  SP_class& reservoir(int i) { return *reservoirs_.at(std::size_t(i)); }
  // The area of the own zone in the zone grid [km2].
  double own_zone_area() const { return own_zone_area_; }
  // Values of inflow i at the start date (0 m3/s, then the concentrations).
  const std::vector<double>& inflow_values(int i) const {
    return inflow_values_.at(std::size_t(i));
  }

 private:
  Setup setup_;
  int zone_ = 0;  // o, zone index of the own code
  int sub_intervals_ = 0;
  int observed_as_inflow_ = 0;
  std::vector<Channel> channels_;
  std::vector<double> shares_;
  std::vector<InflowItem> inflows_;
  std::vector<int> inflow_channels_;  // channel of each inflow
  // The open table of each file inflow, and each inflow's values at the
  // start date (0 m3/s, then the concentrations).
  std::vector<std::unique_ptr<TimeSeriesFile>> inflow_readers_;
  std::vector<std::vector<double>> inflow_values_;
  ModelDate start_;
  ReservoirRegistry* reservoir_registry_ = nullptr;
  OutletRegistry* outlet_registry_ = nullptr;
  ZoneTracerTable* max_irrigation_ = nullptr;
  ZoneTracerTable* max_irrigation_from_reservoirs_ = nullptr;
  const IrrigationWithdrawals* withdrawals_ = nullptr;
  SubbasinChannelTable* channel_table_ = nullptr;
  int element_number_ = 0;

  // routing_element_inflows.cpp: puts an open file inflow on the record of
  // the start date and takes that record's values.
  void PlaceInflowFile(std::size_t slot, TimeSeriesFile& file, int head_lines);

  // routing_element_step.cpp
  void WithdrawForIrrigation();
  void TakeRiverExchange(const Channel& channel);
  double MixTributaryChannel(const Channel& channel);
  // The area over which the flows of a channel's source are counted [km2].
  double SourceArea(const Channel& channel) const;
  bool HasElement(int zone) const;
  // Books the water entering channel `c` in this step.
  void BookChannelEntry(int c, const Channel& channel);
  bool ObservedFlow(int zone, double& value) const;
  void FillChannelInflow(const Channel& channel);
  bool BypassesChannel(const Channel& channel) const;
  void AddChannelOutflow(int c, const Channel& channel, double mix_weight);
  void CollectOutflow();
  void IrrigateFromRiver();
  void FillChannelRecord(int c, int zone);
  // routing_element_reservoirs.cpp: the abstractions and the reservoirs of
  // the step.
  void Abstract(const ModelDate& date, bool irrigation);
  void PassReservoirs(const ModelDate& date, bool irrigation);
  // Books, records and, for an internal abstraction, feeds `amount` [m3/s]
  // taken by `al`.
  void HandOver(AL_class& al, double amount, const ModelDate& date);
  // Hands on what the last reservoir gave [m3] of the volume asked [m3].
  void HandOverFromReservoir(double asked, double given, const ModelDate& date);
  // m3/s into the flows of the internal inflow that abstraction `a` feeds.
  void FeedInternalInflow(const AL_class& a, const std::vector<double>& concentrations);
  // The irrigation's withdrawal from the last reservoir [m3].
  double ReservoirIrrigation(bool irrigation) const;
  int InflowMode(int channel) const;
  // The zones of a channel's tributary list, then its source.
  template <typename Visit>
  void ForChannelZones(const Channel& channel, Visit visit) const {
    for (int z : channel.tributary_zones) visit(z);
    visit(channel.source);
  }

  FlowTables tables_;
  // Per tracer 0..n: the element's outflow per sub-interval 0..K and the
  // channel work array 1..K.
  std::vector<std::vector<double>> out_;
  std::vector<std::vector<double>> in_;
  // Half-lives of the tracers 1..n [d] (0 none).
  std::vector<double> half_lives_;
  // Zones whose irrigation withdrawal and river exchange the step has taken.
  std::vector<char> withdrawn_;
  std::vector<char> exchanged_;
  // Per tracer 0..n: the flow-weighted sums of a tributary mix.
  std::vector<double> mix_;

  // Abstraction elements and reservoirs 1..count (entry 0 empty), and the
  // abstractions as the reservoirs take them.
  std::vector<std::unique_ptr<AL_class>> abstractions_;
  std::vector<std::unique_ptr<SP_class>> reservoirs_;
  std::vector<AL_class*> abstraction_list_;
  double own_zone_area_ = 0.0;  // [km2]
  // X: what the abstractions took in the step [mm over A_eff].
  double taken_ = 0.0;
  // Per abstraction 1..count the amount it asked in the step [m3/s], and
  // the concentrations of the water taken.
  std::vector<double> asked_;
  std::vector<double> abstraction_concentrations_;
  // The exchange vector x[0..n] (x[0] in m3/s).
  std::vector<double> exchange_;
  ElementBalance balance_;
};

}  // namespace torva

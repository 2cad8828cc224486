// A routing element on tables the test fills: the table files of its
// channels, its inflows, and its routing step from the sources to its
// outflow (irrigation, river exchange, tributary mixing, observed inflow,
// the channels through their delay lines and storages).
#include "routing/routing_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/base/channel_records.h"
#include "app/base/model_fixture.h"
#include "app/base/tracer_settings.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

namespace fs = std::filesystem;
using test::FatalCode;
using test::Has;

// Expected texts and values evaluated independently by reference/wq_table.py
// and reference/reach_pulse.py.
#include "reference/reach_pulse_expected.inc"
#include "reference/wq_table_expected.inc"

using Values = std::array<double, kChannelValueCount>;

// Channel of the reach in reference/reach_pulse.py: 10 m wide, 5 m deep,
// 50 km2, one table row of 100 l/s/km2; storage constant and length vary.
Values Reach(double k_hours, double length, double area = 50.0) {
  return {k_hours, k_hours, 10, 10, 5, 30, 30, 0.001, length, area};
}
const WQTableHeader kOneRow{100.0, 100.0, 1.0};
// Short storages and no delay at dt = 60 min and K = 4 (or less).
const Values kFast = Reach(0.01, 250.0);

// The routing model's tables for zones 1..Z and `extra` inflow sources.
struct Tables {
  Tables(int zones, int extra, int tracers, int k)
      : flows(std::size_t(tracers) + 1, std::vector<double>(std::size_t(zones + extra) + 1, 0.0)),
        sub(std::size_t(tracers) + 1,
            std::vector<std::vector<double>>(std::size_t(k) + 1, flows[0])),
        window(21, std::vector<double>(3, -9999.0)),
        columns(std::size_t(zones) + 1, 0) {}
  FlowTables Links() { return {&flows, &sub, &lines, &window, &columns}; }
  // What the routing model does before the elements' steps.
  void Spread() {
    for (std::size_t t = 0; t < sub.size(); ++t)
      for (std::size_t j = 1; j < sub[t].size(); ++j) sub[t][j] = flows[t];
  }
  FlowTable flows;
  SubIntervalFlowTable sub;
  DelayLineTable lines;
  std::vector<std::vector<double>> window;
  std::vector<int> columns;
};

// An element over zones whose codes are their indices 1..Z.
struct Element : test::ModelFixture {
  Element(int zones, ItemCounts counts, int code, double area, std::vector<double> shares,
          double dt = 60.0, double area_factor = 1.0, int tracers = 1)
      : code_map(std::size_t(zones) + 1) {
    for (int z = 0; z <= zones; ++z) code_map[std::size_t(z)] = z;
    areas[kAreaShares] = std::move(shares);
    areas[kAreaFactors].assign(std::size_t(zones) + 1, 1.0);
    descriptions.resize(std::size_t(tracers) + 1);
    for (std::size_t t = 1; t < descriptions.size(); ++t) descriptions[t].half_time = -9999.0;
    routingclass::Setup s;
    s.dt = dt;
    s.area = area;
    s.area_factor = area_factor;
    s.zone_count = zones;
    s.counts = counts;
    s.code = code;
    s.zone_areas = &areas;
    s.zones = ZoneCodes{&code_map, zones};
    s.tracer_count = tracers;
    s.tracers = &descriptions;
    element = std::make_unique<routingclass>(settings, s);
  }
  routingclass& operator*() { return *element; }
  routingclass* operator->() { return element.get(); }

  std::vector<int> code_map;
  ZoneAreaTable areas;
  std::vector<TracerDescription> descriptions;
  std::unique_ptr<routingclass> element;
};

ItemCounts Counts(int ol, int sumtrib = 0, int zl = 0) {
  ItemCounts c;
  c.ol = ol;
  c.sumtrib = sumtrib;
  c.zl = zl;
  return c;
}

using test::InDirectory;

constexpr ModelDate kStepDate{1, 1, 5, 2020};

// ---------------------------------------------------------------------------
// Table files and row lookup.

Values ValuesOf(const ChannelParams& p) {
  return {p.k_main,       p.k_flood,       p.width_main, p.width_flood, p.depth_main,
          p.manning_main, p.manning_flood, p.slope,      p.length,      p.area};
}

TEST(RoutingElement, WritesTheTableFileOfEveryChannelIntoTheWorkingDirectory) {
  struct Case {
    const char* file;
    const char* heading;
    const char* table;
  };
  const ChannelParams no_spill{2, 4, 20, 40, 5, 30, 20, 0.001, 5000, 50, 1, 1000, 10};
  const ChannelParams spill{2, 4, 5, 40, 0.5, 30, 15, 0.002, 8000, 200, 5, 2000, 8};
  const ChannelParams defaults{0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 1, 100, 5};
  const ChannelParams many{1, 1, 10, 30, 1, 25, 15, 0.0005, 60000, 100, 0.5, 500, 12};
  const auto header = [](const ChannelParams& p) {
    return WQTableHeader{p.q_min, p.q_max, p.intervals};
  };
  // Zone indices differ from the codes: 11, 23, 37, 42, 58 are zones 1..5.
  const std::vector<int> codes = {0, 11, 23, 37, 42, 58};
  const auto with_codes = [&](Element& e) {
    e.code_map.assign(59, 0);
    for (int z = 1; z <= 5; ++z) e.code_map[std::size_t(codes[std::size_t(z)])] = z;
  };

  // OL 58 and inflow 3 into 11; SUMTRIB 42 & 58 & 23 into 37 with the area
  // factor 2; OL 11 at a daily step into 23; OL 23 at K = 2 into 58.
  Element a(5, Counts(1, 0, 1), 11, 1.0, {}, 60.0);
  with_codes(a);
  a->SetChannelParams(1, 58, {}, 4, 0, ValuesOf(no_spill), header(no_spill), true);
  a->SetChannelParams(2, 3, {}, 4, 0, ValuesOf(no_spill), header(no_spill), false);
  Element b(5, Counts(0, 1), 37, 1.0, {}, 60.0, 2.0);
  with_codes(b);
  const std::vector<int> joint = {58, 23};
  b->SetChannelParams(1, 42, joint, 4, 0, ValuesOf(spill), header(spill), true);
  Element c(5, Counts(1), 23, 1.0, {}, 1440.0);
  with_codes(c);
  c->SetChannelParams(1, 11, {}, 1, 0, ValuesOf(defaults), header(defaults), true);
  Element d(5, Counts(1), 58, 1.0, {}, 60.0);
  with_codes(d);
  d->SetChannelParams(1, 23, {}, 2, 0, ValuesOf(many), header(many), true);

  test::TempDir dir;
  {
    InDirectory here(dir.path());
    for (Element* e : {&a, &b, &c, &d}) (*e)->WriteWQTable();
  }
  const Case cases[] = {
      {"wq_table.005",
       "waterlevel-discharge-table for the channel of subbasin 58 to the outlet of subbasin 11\n",
       kNoSpill},
      {"wq_tabZL.003",
       "waterlevel-discharge-table for the channel of inflow 3 to the outlet of subbasin 11\n",
       kNoSpill},
      {"wq_table.004",
       "waterlevel-discharge-table for the channel of subbasins 42, 58 and 23 to the outlet of "
       "subbasin 37\n",
       kSpill},
      {"wq_table.001",
       "waterlevel-discharge-table for the channel of subbasin 11 to the outlet of subbasin 23\n",
       kDefaults},
      {"wq_table.002",
       "waterlevel-discharge-table for the channel of subbasin 23 to the outlet of subbasin 58\n",
       kManySubChannels},
  };
  EXPECT_EQ(test::FilesIn(dir.path()).size(), std::size(cases));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    EXPECT_EQ(test::ReadFile(dir.file(k.file)), std::string(k.heading) + k.table);
  }

  // A file that cannot be written is a lost output: FATAL 18 naming it.
  test::TempDir blocked;
  fs::create_directory(blocked.path() / "wq_table.005");
  {
    InDirectory here(blocked.path());
    EXPECT_EQ(FatalCode([&] { a->WriteWQTable(); }), 18);
  }
  EXPECT_TRUE(Has(a.screen.str(), "wq_table.005")) << a.screen.str();
  EXPECT_TRUE(fs::is_directory(blocked.path() / "wq_table.005"));
}

TEST(RoutingElement, LooksUpTheRowJustBelowTheDischarge) {
  // 1 .. 1000 l/s/km2 in 10 steps of ln(1000)/10 at dt = 60 min; the lookup
  // takes 1 mm per step as 16666.668 / 60 l/s/km2.
  Element e(2, Counts(2), 1, 1.0, {1.0, 0.5, 0.5});
  const Values v = {2, 4, 20, 40, 5, 30, 20, 0.001, 5000, 50};
  e->SetChannelParams(1, 2, {}, 4, 0, v, {1.0, 1000.0, 10.0}, true);
  e->SetChannelParams(2, 2, {}, 4, 0, v, {50.0, 50.0, 4.0}, true);
  const double step = std::log(1000.0) / 10.0;
  const double mm = 60.0 / 16666.668;
  struct Case {
    int channel;
    double flow_mm;
    int row;
  };
  const Case cases[] = {
      {1, 0.0, 1},
      {1, mm * std::exp(step) * (1 - 1e-9), 1},
      {1, mm * std::exp(step) * (1 + 1e-9), 2},
      {1, mm * 1000.0 * (1 + 1e-9), 11},
      {1, mm * 1e6, 11},
      {2, 0.0, 1},
      {2, mm * 50.0, 1},
      {2, mm * 1e4, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(e->GetWQTableIndex(c.channel, c.flow_mm), c.row) << c.channel << " " << c.flow_mm;
}

// ---------------------------------------------------------------------------
// One reach: OL 2 into element 1, whose own zone holds 0.25 of its 1 km2.

struct ReachRun {
  ReachRun(int k, const Values& values) : element(2, Counts(1), 1, 1.0, {1.0, 0.25, 0.75}) {
    element->SetChannelParams(1, 2, {}, k, 0, values, kOneRow, true);
    element->CheckBasinArea();
  }
  // Links the tables with zone 2 carrying `base` and sets the storages.
  void Start(double base) {
    tables.flows[0][2] = base;
    element->LinkFlowTables(tables.Links());
    element->InitChannelStorages();
  }
  // One step with zone 2's inflow per sub-interval; the element's outflow.
  double Step(const std::vector<double>& inflow) {
    tables.flows[0][1] = 0.0;
    tables.Spread();
    for (std::size_t j = 0; j < inflow.size(); ++j) tables.sub[0][j + 1][2] = inflow[j];
    element->RouteTimeStep(kStepDate);
    return tables.flows[0][1];
  }
  Element element;
  Tables tables{2, 0, 1, 4};
};

TEST(RoutingElement, AReachRoutesAPulseOnABaseAsTheDelayedLinearStorage) {
  struct Case {
    int k;
    int delta;
    const double* expected;
  };
  const Case cases[] = {{1, kDeltaK1, kOutflowK1}, {4, kDeltaK4, kOutflowK4}};
  const double base = 0.2, pulse = 1.7, share = 0.75;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    ReachRun run(c.k, Reach(1.5, 6300.0));
    ASSERT_EQ(run.element->channels()[1].table.delta[1], c.delta);
    run.Start(base);
    double volume = 0.0;
    for (int n = 0; n < 60; ++n) {
      const double q = n == 3 ? base + pulse : base;
      const double out = run.Step(std::vector<double>(std::size_t(c.k), q));
      ASSERT_NEAR(out, c.expected[n], 1e-12) << "step " << n;
      volume += out - share * base;
    }
    // The pulse has left the reach whole.
    EXPECT_NEAR(volume, share * pulse, 1e-12);
  }
}

TEST(RoutingElement, TheWaterOfOwnRunoffTributaryAndInflowLeavesTheElementWhole) {
  // Element 1 (1 km2, own zone 0.25) with OL 2 (0.75) and inflow 1 on a
  // channel of 50 km2; each source carries a base and a pulse of its own.
  Element e(2, Counts(1, 0, 1), 1, 1.0, {1.0, 0.25, 0.75});
  e->SetChannelParams(1, 2, {}, 4, 0, Reach(1.5, 6300.0), kOneRow, true);
  InflowItem inflow;
  inflow.number = 1;
  inflow.mode = kInflowConstant;
  inflow.constant = 0.5;  // 0.036 mm per hour over 50 km2
  e->OpenInflowFile(2, inflow, kStepDate);
  e->SetChannelParams(2, 1, {}, 4, 0, Reach(2.0, 3000.0), kOneRow, false);
  e->CheckBasinArea();
  Tables tables(2, 1, 1, 4);
  const std::vector<double> base = {0.0, 0.3, 0.2, 0.036};
  const std::vector<double> pulse = {0.0, 1.1, 2.3, 0.4};
  tables.flows[0] = base;
  e->LinkFlowTables(tables.Links());
  ASSERT_NEAR(tables.flows[0][3], 0.036, 1e-15);
  e->InitChannelStorages();
  // Inflow and outflow in mm over the element, in double precision.
  double in = 0.0, out = 0.0;
  for (int n = 0; n < 80; ++n) {
    for (std::size_t s = 1; s <= 3; ++s)
      tables.flows[0][s] = base[s] + (n == int(s) ? pulse[s] : 0.0);
    in += 0.25 * tables.flows[0][1] + 0.75 * tables.flows[0][2] + 50.0 * tables.flows[0][3];
    tables.Spread();
    e->RouteTimeStep(kStepDate);
    out += tables.flows[0][1];
  }
  // Both channels hold their base again at the end, as at the start.
  EXPECT_NEAR(tables.flows[0][1], 0.25 * 0.3 + 0.75 * 0.2 + 50.0 * 0.036, 1e-12);
  EXPECT_NEAR(out, in, 1e-10);
  EXPECT_NEAR(in - 80.0 * (0.075 + 0.15 + 1.8), 0.25 * 1.1 + 0.75 * 2.3 + 50.0 * 0.4, 1e-10);
}

TEST(RoutingElement, ShortStoragesPassTheStepAtOnceWithoutDelayAndOneStepLaterWithDelayK) {
  for (double length : {250.0, 2750.0}) {
    SCOPED_TRACE(length);
    ReachRun run(4, Reach(0.01, length));
    const int delta = run.element->channels()[1].table.delta[1];
    ASSERT_EQ(delta, length < 1000.0 ? kDeltaFast0 : kDeltaFastK);
    run.Start(0.0);
    run.Step({1.0, 2.0, 3.0, 4.0});
    const std::vector<std::vector<double>> first = run.tables.sub[0];
    run.Step({0.0, 0.0, 0.0, 0.0});
    const std::vector<std::vector<double>> second = run.tables.sub[0];
    const auto& now = delta == 0 ? first : second;
    const auto& later = delta == 0 ? second : first;
    for (int j = 1; j <= 4; ++j) {
      EXPECT_NEAR(now[std::size_t(j)][1], 0.75 * j, 1e-12) << j;
      EXPECT_NEAR(later[std::size_t(j)][1], 0.0, 1e-12) << j;
    }
  }
}

TEST(RoutingElement, AHydraulicallyConnectedReservoirUpstreamBypassesTheChannel) {
  // Zone 2's element (code 2) has a reservoir; with its flag set the slow
  // reach is not routed and its line takes the step's inflow.
  for (const int flag : {1, 0}) {
    SCOPED_TRACE(flag);
    ReachRun run(4, Reach(1.5, 6300.0));
    OutletRegistry outlets{{2, flag}};
    run.element->RegisterHydraulicConnections(outlets);
    run.Start(0.2);
    const double out = run.Step({1.0, 2.0, 3.0, 4.0});
    if (flag == 0) {
      // Routed: the delayed base still leaves.
      EXPECT_NEAR(out, 0.75 * 0.2, 1e-12);
      continue;
    }
    EXPECT_NEAR(out, 0.75 * 2.5, 1e-12);
    for (int j = 1; j <= 4; ++j) {
      EXPECT_NEAR(run.tables.sub[0][std::size_t(j)][1], 0.75 * j, 1e-12);
      EXPECT_EQ(run.tables.lines[2][0][std::size_t(j)], double(j));
    }
  }
}

// ---------------------------------------------------------------------------
// Element 1 with OL 2 and SUMTRIB 3 & 2 over zones of 0.25, 0.25 and 0.5:
// its upstream area is 1.25, the shares 0.2 (own), 0.2 (OL) and 0.6.

struct MixedRun {
  explicit MixedRun(int observed = 0, double scale = 1.0)
      : element(3, Counts(1, 1), 1, 1.25, {1.0, 0.25, 0.25, 0.5}) {
    const std::vector<int> joint = {2};
    element->SetChannelParams(1, 2, {}, 2, observed, kFast, kOneRow, true);
    element->SetChannelParams(2, 3, joint, 2, observed, kFast, kOneRow, true);
    element->CheckBasinArea();
    // Flows 1, 2, 4 mm (times `scale`) with concentrations 10, 20, 40.
    tables.flows[0] = {0.0, scale, 2.0 * scale, 4.0 * scale};
    tables.flows[1] = {0.0, 10.0, 20.0, 40.0};
    element->LinkFlowTables(tables.Links());
    element->InitChannelStorages();
    tables.Spread();
  }
  Element element;
  Tables tables{3, 0, 1, 2};
};

TEST(RoutingElement, TributaryMixAndObservedInflowJoinTheOutflowByTheirShares) {
  struct Case {
    const char* what;
    double observed;  // zone 2's observed value of the step
    double flow, concentration, mix_flow, mix_concentration;
  };
  // By hand: OL 2 adds 0.2 q2; the mix of zones 2 (weight 0.25) and 3 (0.5)
  // carries P/W and adds it times W / 1.25; the own zone adds 0.2 * 1.
  const Case cases[] = {
      // q2 = 2: mix (0.5 + 2) / 0.75, conc (0.5*20 + 2*40) / 2.5 = 36;
      // outflow 0.2 + 0.4 + 2.0, conc (0.2*10 + 0.4*20 + 2*36) / 2.6.
      {"simulated", -9999.0, 2.6, 82.0 / 2.6, 2.5 / 0.75, 36.0},
      // q2 observed 5: mix (1.25 + 2) / 0.75, conc (1.25*20 + 2*40) / 3.25;
      // outflow 0.2 + 1.0 + 2.6, conc (2 + 20 + 2.6 * 105 / 3.25) / 3.8.
      {"observed", 5.0, 3.8, (22.0 + 2.6 * 105.0 / 3.25) / 3.8, 3.25 / 0.75, 105.0 / 3.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MixedRun run(1);
    run.tables.columns[2] = 1;
    for (auto& row : run.tables.window) row[1] = c.observed;
    run.element->RouteTimeStep(kStepDate);
    EXPECT_NEAR(run.tables.flows[0][1], c.flow, 1e-12);
    EXPECT_NEAR(run.tables.flows[1][1], c.concentration, 1e-12);
    for (int j = 1; j <= 2; ++j) {
      EXPECT_NEAR(run.tables.sub[0][std::size_t(j)][3], c.mix_flow, 1e-12);
      EXPECT_NEAR(run.tables.sub[1][std::size_t(j)][3], c.mix_concentration, 1e-12);
    }
  }

  // Without any water the mix and the outflow carry no concentration.
  MixedRun dry(0, 0.0);
  dry.element->RouteTimeStep(kStepDate);
  EXPECT_EQ(dry.tables.flows[0][1], 0.0);
  EXPECT_EQ(dry.tables.flows[1][1], 0.0);
  EXPECT_EQ(dry.tables.sub[0][1][3], 0.0);
  EXPECT_EQ(dry.tables.sub[1][1][3], 0.0);
}

TEST(RoutingElement, ASourceNamedByTwoChannelsHasOneLineAsLongAsTheLongerNeeds) {
  Element e(3, Counts(1, 1), 1, 1.25, {1.0, 0.25, 0.25, 0.5});
  const std::vector<int> joint = {2};
  e->SetChannelParams(1, 2, {}, 2, 0, kFast, kOneRow, true);
  // A slower channel lists zone 2 too.
  e->SetChannelParams(2, 3, joint, 2, 0, Reach(1.0, 6300.0), kOneRow, true);
  Tables tables(3, 0, 1, 2);
  tables.flows[0][2] = 2.0;
  e->LinkFlowTables(tables.Links());
  const int shorter = DelayLineLength(e->channels()[1].table);
  const int longer = DelayLineLength(e->channels()[2].table);
  ASSERT_LT(shorter, longer);
  for (int t = 0; t <= 1; ++t)
    EXPECT_EQ(tables.lines[2][std::size_t(t)].size(), std::size_t(longer) + 1);
  EXPECT_EQ(tables.lines[2][0][std::size_t(longer)], 2.0);
}

TEST(RoutingElement, IrrigationTakesItsWithdrawalOnceFromEachSourceAndFromTheOutflow) {
  for (const bool dated : {true, false}) {
    SCOPED_TRACE(dated ? "step" : "initial routing");
    MixedRun run;
    IrrigationWithdrawals w;
    w.zones.assign(4, ZoneSums{});
    w.zones[1][kZoneValueSum] = 0.1;
    w.zones[1][kZoneShare] = 0.5;
    w.zones[2][kZoneValueSum] = 0.5;
    w.zones[3][kZoneValueSum] = 0.25;
    ZoneTracerTable available(2, std::vector<double>(4, 0.0));
    ZoneTracerTable from_reservoirs = available;
    run.element->SetIrrigationWithdrawals(&w);
    run.element->SetIrrigationArrays(&available, &from_reservoirs);
    run.element->RouteTimeStep(dated ? kStepDate : ModelDate{});
    if (!dated) {
      // Nothing taken: 0.2 + 0.4 + 2.0 as without irrigation.
      EXPECT_EQ(available, ZoneTracerTable(2, std::vector<double>(4, 0.0)));
      EXPECT_NEAR(run.tables.flows[0][1], 2.6, 1e-12);
      continue;
    }
    // Zone 2 (in both channels) gives 0.5 once: 1.5; zone 3 gives 0.25.
    EXPECT_NEAR(available[0][2], 2.0, 1e-15);
    EXPECT_NEAR(available[1][2], 20.0, 1e-15);
    EXPECT_NEAR(available[0][3], 4.0, 1e-15);
    EXPECT_NEAR(run.tables.sub[0][2][2], 1.5, 1e-12);
    // Outflow before the river irrigation: 0.2 + 0.2*1.5 + mix (0.375 +
    // 1.875) / 0.75 = 3 times 0.6 = 2.3; the zone offers 1.25 / 0.5 * 2.3
    // and its outflow loses 0.5 / 1.25 * 0.1 = 0.04.
    EXPECT_NEAR(available[0][1], 5.75, 1e-12);
    EXPECT_NEAR(run.tables.flows[0][1], 2.26, 1e-12);
    for (int j = 1; j <= 2; ++j) EXPECT_NEAR(run.tables.sub[0][std::size_t(j)][1], 2.26, 1e-12);
    // Concentration: (2 + 0.3*20 + 1.8*(7.5 + 75) / 2.25) / 2.3.
    EXPECT_NEAR(available[1][1], (2.0 + 6.0 + 1.8 * 82.5 / 2.25) / 2.3, 1e-12);
    EXPECT_EQ(from_reservoirs, ZoneTracerTable(2, std::vector<double>(4, 0.0)));
  }
}

TEST(RoutingElement, RiverExchangeLeavesTheSourcesAndTheRecordsCarryTheChannels) {
  // OL 2 (50 km2) and OL 3 (20 km2) into element 1, shares 0.25, 0.25, 0.5.
  for (const bool dated : {true, false}) {
    SCOPED_TRACE(dated ? "step" : "initial routing");
    Element e(3, Counts(2), 1, 1.0, {1.0, 0.25, 0.25, 0.5});
    e->SetChannelParams(1, 2, {}, 2, 0, kFast, kOneRow, true);
    e->SetChannelParams(2, 3, {}, 2, 0, Reach(0.01, 250.0, 20.0), kOneRow, true);
    e->CheckBasinArea();
    Tables tables(3, 0, 1, 2);
    tables.flows[0] = {0.0, 1.0, 2.0, 4.0};
    tables.flows[1] = {0.0, 10.0, 20.0, 40.0};
    e->LinkFlowTables(tables.Links());
    e->InitChannelStorages();
    SubbasinChannelTable records;
    records.records.assign(4, SubbasinChannelRecord{});
    e->SetSubbasinChannelTable(&records, 7);
    const SubbasinChannelRecord& r2 = records.records[2];
    EXPECT_EQ(r2.element, 7);
    EXPECT_EQ(r2.channel, 1);
    EXPECT_EQ(records.records[3].channel, 2);
    EXPECT_EQ(r2.area, 50.0);
    EXPECT_EQ(records.records[3].area, 20.0);
    EXPECT_EQ(r2.flow_mm[0], 2.0);
    EXPECT_EQ(r2.flow_mm[1], 20.0);
    // 2 mm per hour over 50 km2.
    EXPECT_NEAR(r2.flowm3s, 2.0 * 50.0 / 3.6, 1e-6);
    EXPECT_EQ(r2.speed, e->channels()[1].table.v[1]);
    EXPECT_EQ(records.records[1].element, 0);

    // The soil model leaves 0.5 and 0.1 m3/s of exchange.
    records.records[2].exchange = 0.5;
    records.records[3].exchange = 0.1;
    const SubbasinChannelTable before = records;
    tables.Spread();
    e->RouteTimeStep(dated ? kStepDate : ModelDate{});
    if (!dated) {
      // The records are the same to the byte.
      EXPECT_EQ(std::memcmp(before.records.data(), records.records.data(),
                            sizeof(SubbasinChannelRecord) * records.records.size()),
                0);
      EXPECT_NEAR(tables.flows[0][1], 0.25 + 0.5 + 2.0, 1e-12);
      continue;
    }
    // 0.5 m3/s for an hour over 50 km2 is 0.036 mm, 0.1 over 20 km2 0.018.
    EXPECT_NEAR(records.records[2].exchange, 0.036, 1e-15);
    EXPECT_NEAR(records.records[3].exchange, 0.018, 1e-15);
    EXPECT_NEAR(tables.sub[0][1][2], 2.0 - 0.036, 1e-15);
    EXPECT_NEAR(tables.flows[0][1], 0.25 + 0.25 * 1.964 + 0.5 * 3.982, 1e-12);

    // The refill after the step takes the sources' flows again.
    tables.flows[0][2] = 3.6;
    e->UpdateSubbasinChannelTable();
    EXPECT_EQ(records.records[2].exchange, 0.0);
    EXPECT_EQ(records.records[2].exchange_sum, 0.0);
    EXPECT_EQ(records.records[2].flow_mm[0], 3.6);
    EXPECT_NEAR(records.records[2].flowm3s, 50.0, 1e-6);
    EXPECT_EQ(records.records[2].channel, 1);
  }
}

// ---------------------------------------------------------------------------
// Inflows: element 1 (Z = 1) with one ZL channel of 12 km2 at a daily step.

struct InflowRun {
  InflowRun() : element(1, Counts(0, 0, 1), 1, 12.0, {12.0, 1.0}, 1440.0) {}
  // Sets inflow 1 up; the code it ends with (-1 none).
  int Open(const InflowItem& item, const ModelDate& start) {
    return FatalCode([&] {
      element->OpenInflowFile(1, item, start);
      element->SetChannelParams(1, item.number, {}, 1, 0, Reach(0.01, 250.0, 12.0), kOneRow, false);
      element->CheckBasinArea();
    });
  }
  InflowItem File(const std::string& text, int start_row = 0, int column = 5) {
    test::WriteFile(dir.file("inflow.txt"), text);
    InflowItem item;
    item.number = 1;
    item.mode = kInflowExtern;
    item.file = dir.file("inflow.txt");
    item.start_row = start_row;
    item.column = column;
    return item;
  }
  int Read(const ModelDate& date) {
    return FatalCode([&] { element->ReadInflows(tables.flows, date); });
  }
  std::string screen() { return element.screen.str(); }
  test::TempDir dir;
  Element element;
  Tables tables{1, 1, 1, 1};
};

// Two head lines, records on lines 3 to 6 with two-digit years.
const std::string kInflowTable =
    "inflow at the gauge\n"
    "YY MM DD HH Q C\n"
    "95 5 1 0 1.0 3.0\n"
    "95 5 2 0 2.0 4.0\n"
    "95 5 3 0 -9999 5.0\n"
    "95 5 4 0 2.0 -9999\n";

ModelDate Day(int day) { return ModelDate{0, day, 5, 1995}; }

TEST(RoutingElement, AConstantInflowBecomesMillimetresOverItsChannel) {
  InflowRun run;
  InflowItem item;
  item.number = 1;
  item.mode = kInflowConstant;
  item.constant = 2.0;
  ASSERT_EQ(run.Open(item, Day(1)), -1);
  run.element->LinkFlowTables(run.tables.Links());
  // 2 m3/s for a day over 12 km2: 172800 m3 are 14.4 mm.
  EXPECT_NEAR(run.tables.flows[0][2], 14.4, 1e-12);
  // The channel passes it on at once; the element holds only it.
  run.element->InitChannelStorages();
  run.tables.Spread();
  run.element->RouteTimeStep(ModelDate{0, 1, 5, 1995});
  EXPECT_NEAR(run.tables.flows[0][1], 14.4, 1e-12);
  run.tables.flows[0][2] = 7.0;
  EXPECT_EQ(run.Read(Day(2)), -1);
  EXPECT_EQ(run.tables.flows[0][2], 7.0);
}

TEST(RoutingElement, AnInflowTableIsReadStepByStepFromTheStartDate) {
  InflowRun run;
  // The search starts at line 4, whose record is the start date itself.
  ASSERT_EQ(run.Open(run.File(kInflowTable, 4), Day(2)), -1) << run.screen();
  EXPECT_EQ(run.element->inflow_values(1), (std::vector<double>{2.0, 4.0}));
  run.element->LinkFlowTables(run.tables.Links());
  EXPECT_NEAR(run.tables.flows[0][2], 14.4, 1e-12);
  struct Step {
    int day;
    double flow, concentration;
  };
  // The start record again, then a missing discharge and a missing
  // concentration, each counted as 0.
  const Step steps[] = {{2, 14.4, 4.0}, {3, 0.0, 5.0}, {4, 14.4, 0.0}};
  for (const Step& s : steps) {
    ASSERT_EQ(run.Read(Day(s.day)), -1) << run.screen();
    EXPECT_NEAR(run.tables.flows[0][2], s.flow, 1e-12) << s.day;
    EXPECT_EQ(run.tables.flows[1][2], s.concentration) << s.day;
  }
  const std::string file = run.dir.file("inflow.txt");
  EXPECT_EQ(run.Read(Day(5)), 39);
  EXPECT_TRUE(Has(run.screen(), "error reading from " + file +
                                    " (or from its buffer) for inflow 1\nreached end of file!"));
}

TEST(RoutingElement, InflowTableFaultsEndTheRunWithTheirCodes) {
  struct Case {
    const char* what;
    std::string table;
    int start_row, column;
    ModelDate start;
    int code;
    std::string text;  // after the file name
  };
  const std::string no_start = " not found (search started at row ";
  const Case cases[] = {
      {"missing file", "", 0, 5, Day(1), 37, " for inflow 1"},
      {"row beyond the table", kInflowTable, 9, 5, Day(1), 38, " for row 9\nactual reached row: 5"},
      {"start date before the start row", kInflowTable, 4, 5, Day(1), 38, no_start + "4)"},
      {"start date after the table", kInflowTable, 0, 5, Day(9), 38, no_start + "0)"},
      {"no record at all", "head line\nanother\n", 0, 5, Day(1), 38, no_start + "0)"},
      {"too few columns", kInflowTable, 0, 6, Day(1), 38,
       " for reading ZL[1] and the follwoing 1 tracer values starting from column 6"},
      {"a date column", kInflowTable, 0, 4, Day(1), 38,
       " for reading ZL[1] is a date column; the discharge must stand in column 5 or after it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InflowRun run;
    InflowItem item = run.File(c.table, c.start_row, c.column);
    if (c.code == 37) item.file = run.dir.file("absent.txt");
    EXPECT_EQ(run.Open(item, c.start), c.code);
    std::string expected;
    const std::string date = std::to_string(c.start.day) + ".5.1995, 0. h in ";
    if (c.code == 37)
      expected = "error opening " + item.file + c.text;
    else if (c.text.rfind(no_start, 0) == 0)
      expected = "starting date " + date + item.file + c.text;
    else if (c.start_row == 9)
      expected = "error searching in " + item.file + c.text;
    else if (c.column == 6)
      expected = "there is not the required number of columns in " + item.file + c.text;
    else
      expected = "column 4 of " + item.file + c.text;
    EXPECT_TRUE(Has(run.screen(), expected)) << run.screen();
  }

  // A record of another date than the step's.
  InflowRun run;
  ASSERT_EQ(run.Open(run.File(kInflowTable), Day(2)), -1);
  EXPECT_EQ(run.Read(Day(3)), 36);
  EXPECT_TRUE(Has(run.screen(), "error comparing dates in " + run.dir.file("inflow.txt") +
                                    ":\n     read: 1995.5.2, 0. h,\nshould be: 1995.5.3, 0. h.\n"));
}

}  // namespace
}  // namespace torva

// Construction of the routing model on control files written by the tests,
// with the zones of five subbasins whose codes differ from their indices:
// codes 11, 23, 37, 42, 58 are zones 1..5 with 5, 3, 4, 4 and 3 cells of
// 0.01 km2 (0.19 km2 in all).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/base/statistics_list.h"
#include "app/base/teilmodell_fixture.h"
#include "app/base/tracer_settings.h"
#include "grids/zones.h"
#include "routing/abfluss.h"
#include "routing/routing_model_fixture.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::FatalCode;
using test::Has;

using test::FiveSubbasins;
// The sum over all five zones: 19 cells of 0.01 km2 give 0.19 km2.
constexpr double kTotalArea = test::kBasinArea;  // [km2]

// The text starts with a blank and has no line break, so it can be appended directly to an OL,
// SUMTRIB or ZL entry. The model stores the values in this order from index 0: kh=1 is values[0]
// and L=300 is values[8]. Reordering the text would break the checks on those indices.
const std::string kValues = " (kh=1, kv=5, Bm=2, Bv=10, Tm=0.5, Mm=25, Mv=15, I=0.01, L=300, AE=1)";

// The network of the test bench: 58 and 42 into 37, 37 and 23 into 11.
const std::string kNetwork =
    "TG 58 (AE=0.03, f=1.0)\n"
    "TG 42 (AE=0.04, f=1.0)\n"
    "TG 37 (AE=0.11, f=0.5)\n"
    " OL 58" +
    kValues + "\n" + " OL 42" + kValues + "\n" +
    "TG 23 (AE=0.03, f=1.0)\n"
    "TG 11 (AE=0.25, f=1.0)\n"
    " OL 37" +
    kValues + "\n" + " OL 23" + kValues + "\n";

// Holds what one construction of the routing model needs. A test adjusts the members first,
// composes a control text with Section and hands it to Build; changes to settings, tracers or the
// observed file must be made before Build, since the constructor reads them.
struct RoutingSetup : test::SubModelFixture {
  RoutingSetup() {
    settings.zones = test::Borrow(zones);
    settings.output_directory = dir.path().string() + "/";
    // Hour, day, month and year: 0:00 on 1 May 2020. Observed files write the same date in the
    // opposite order, as "2020 5 1 0".
    settings.start = ModelDate{0, 1, 5, 2020};
  }

  // "[output_interval]" with the unit, "[routing_model]" with its lines and
  // the descriptions, then a line without keyword.
  std::string Section(const std::string& descriptions, const std::string& columns = "0\n",
                      const std::string& line3 = "0.001 1000 40 2", int method = 1,
                      int interval = 60, const std::string& observed = "", int unit = 0) const {
    // The content of `observed` does not matter, only whether it is empty. Empty names a file that
    // the tests here do not create, so opening it fails; anything else names observed.txt, which
    // the test must have written before Build.
    const std::string file = observed.empty() ? dir.file("none.txt") : dir.file("observed.txt");
    return "[output_interval]\n1\n0\n" + std::to_string(unit) + "  unit\n0\n" +
           "[routing_model]\n" + std::to_string(method) + " method\n" + std::to_string(interval) +
           " interval\n" + line3 + "  line 3\nQstat.dat 2001\n" + file + "\n" + columns +
           "0  rsq offset\n" + descriptions + "end of the descriptions\n";
  }

  // Builds the routing on the control text; the code it ends with (-1 none).
  int Build(const std::string& control) {
    WriteControl(control);
    // If the constructor ends with a fatal code, the assignment is not reached and `routing` stays
    // null. Tests therefore assert -1 before they use it.
    return FatalCode([&] {
      routing = std::make_unique<abflussmodellklasse>(settings, statistics, nullptr, tracer_count,
                                                      &tracers, StartState());
    });
  }

  ZoneData zones = FiveSubbasins();
  StatisticsList statistics;
  // Tracers count from 1, so element 0 only fills the place. A test that appends one description
  // gets it as tracer 1 and must set tracer_count to match.
  std::vector<TracerDescription> tracers{1};
  int tracer_count = 0;
  // Declared last so that it is destroyed first, while the zones, statistics and tracers handed to
  // its constructor still exist.
  std::unique_ptr<abflussmodellklasse> routing;
};

// Elements count in description order (58, 42, 37, 23, 11), zones in ascending code order, which
// is exactly the reverse here. An index of the wrong kind therefore shows up for every subbasin
// but 37, which is number 3 in both.
TEST(RoutingSetup, BuildsTheNetworkInDescriptionOrder) {
  RoutingSetup s;
  ASSERT_EQ(s.Build(s.Section(kNetwork)), -1) << s.screen.str();
  abflussmodellklasse& r = *s.routing;
  ASSERT_EQ(r.element_count(), 5);
  const int codes[] = {58, 42, 37, 23, 11};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(r.element(i).code(), codes[i - 1]);

  const RoutingTargets& t = *r.GetRoutingTargets();
  // Tributaries in reading order: 58, 42 (zones 5, 4), then 37, 23 (3, 2).
  EXPECT_EQ(t[kTributaryZones], (std::vector<int>{0, 5, 4, 3, 2, 0}));
  // Indexed by zone: zones 2 and 3 (23, 37) drain into zone 1, zones 4 and 5 (42, 58) into zone 3.
  // Zone 1 is the outlet and has 0.
  EXPECT_EQ(t[kReceivingZone], (std::vector<int>{0, 0, 1, 1, 3, 3}));
  // Also indexed by zone: zone 1 (code 11) is described last and so is element 5, while zone 5
  // (code 58) is element 1.
  EXPECT_EQ(t[kElementOfZone], (std::vector<int>{0, 5, 4, 3, 2, 1}));

  // Upstream area shares: 37 holds 4 + 3 + 4 cells, 11 all 19.
  const ZoneAreaTable& a = *r.GetZoneAreas();
  // Entry 0 is the total area in km2; the entries from 1 on are fractions of it, by zone. Zone 3
  // gets 11/19 because 58 and 42 drain through it.
  const double expected[] = {kTotalArea, 1.0, 3 / 19.0, 11 / 19.0, 4 / 19.0, 3 / 19.0};
  for (int i = 0; i <= 5; ++i) EXPECT_NEAR(a[kAreaShares][std::size_t(i)], expected[i], 1e-12) << i;
  EXPECT_EQ(a[kAreaFactors], (std::vector<double>{1.0, 1.0, 1.0, 0.5, 1.0, 1.0}));

  // Channel shares times the area factor: own zone first.
  const std::vector<double>& s37 = r.element(3).shares();
  // One share for the element's own zone and one per OL channel. They add up to the area factor,
  // here 0.5, not to 1.
  ASSERT_EQ(s37.size(), 3u);
  EXPECT_NEAR(s37[0], 4 / 11.0 * 0.5, 1e-12);
  EXPECT_NEAR(s37[1], 3 / 11.0 * 0.5, 1e-12);
  EXPECT_NEAR(s37[2], 4 / 11.0 * 0.5, 1e-12);
  const std::vector<double>& s11 = r.element(5).shares();
  // The channel from 37 counts with the whole 11 cells upstream of its outlet, not with the 4 of
  // its own zone: 5 + 11 + 3 = 19. The factor 0.5 of 37 does not carry over to this element.
  EXPECT_NEAR(s11[0], 5 / 19.0, 1e-12);
  EXPECT_NEAR(s11[1], 11 / 19.0, 1e-12);
  EXPECT_NEAR(s11[2], 3 / 19.0, 1e-12);

  // Only subbasin 11 is given another area than its zones hold.
  const std::string screen = s.screen.str();
  // AE is compared with the upstream area, not with the element's own zone: 0.11 for 37 agrees
  // with its 11 cells and gives no message. Only 0.25 against 0.19 differs.
  EXPECT_EQ(test::CountOf(screen, "Basin "), 1u);
  EXPECT_TRUE(Has(screen,
                  "Basin 11: area in contr.file: 0.25 <-> zone-grid 0.19 "
                  "(adjusted to the latter)\n"));
  EXPECT_NEAR(r.element(5).area(), kTotalArea, 1e-12);
  EXPECT_DOUBLE_EQ(r.element(3).area(), 0.11);

  EXPECT_TRUE(Has(screen,
                  "number inbetween areas (routings)    : 5\n"
                  "number tributaries  total      (OL)  : 4\n"));
  EXPECT_TRUE(Has(screen, "reading routing description 5\n"));
  // Channels keep their item's values and the table header of line 3.
  const routingclass::Channel& ol58 = r.element(3).channels()[1];
  // Channel 1 is the first OL line of the element. Its source is kept as the subbasin code 58, not
  // as zone index 5.
  EXPECT_EQ(ol58.kind, ChannelKind::kTributary);
  EXPECT_EQ(ol58.source_code, 58);
  EXPECT_DOUBLE_EQ(ol58.values[0], 1.0);
  EXPECT_DOUBLE_EQ(ol58.values[8], 300.0);
  EXPECT_DOUBLE_EQ(ol58.header.min_spec_discharge, 0.001);
  EXPECT_DOUBLE_EQ(ol58.header.intervals, 40.0);
  EXPECT_EQ(r.element(3).sub_intervals(), 2);
  EXPECT_EQ(r.sub_intervals(), 2);
  EXPECT_DOUBLE_EQ(r.wq_header().max_spec_discharge, 1000.0);
}

TEST(RoutingSetup, SumtribAndInflowChannels) {
  RoutingSetup s;
  const std::string network = "TG 11 (AE=0.19, f=1)\n OL 23" + kValues + "\n SUMTRIB 37&42" +
                              kValues + "\n ZL 1 = constant (q=0.5)" + kValues + "\n";
  ASSERT_EQ(s.Build(s.Section(network)), -1) << s.screen.str();
  abflussmodellklasse& r = *s.routing;
  const RoutingTargets& t = *r.GetRoutingTargets();
  // The two codes joined by SUMTRIB share one channel but take an entry each, zones 3 and 4, after
  // zone 2 of the OL channel. The ZL adds no tributary zone.
  EXPECT_EQ(t[kTributaryZones], (std::vector<int>{0, 2, 3, 4, 0}));
  // Zone 5 (code 58) is not in this network and has 0, just as the outlet zone 1 has.
  EXPECT_EQ(t[kReceivingZone], (std::vector<int>{0, 0, 1, 1, 1, 0}));
  // SUMTRIB share: (4 + 4 cells) of the 5 + 3 + 8 the element holds.
  const std::vector<double>& shares = r.element(1).shares();
  EXPECT_NEAR(shares[0], 5 / 16.0, 1e-12);
  EXPECT_NEAR(shares[1], 3 / 16.0, 1e-12);
  EXPECT_NEAR(shares[2], 8 / 16.0, 1e-12);
  // Inflows count from 1, so a single ZL gives a size of 2.
  ASSERT_EQ(r.element(1).inflows().size(), 2u);
  EXPECT_DOUBLE_EQ(r.element(1).inflows()[1].constant, 0.5);

  // The report of the freed elements is printed by this call, so the screen can be checked only
  // after it. The SUMTRIB channel is listed with both of its codes.
  r.DeleteModule();
  EXPECT_TRUE(Has(s.screen.str(),
                  " free memory TG 11, OL 1 (Subb. 23), OL 2 (Subb. 37, 42), "
                  "(only ZL's), --> ZLs... 1, Rest...deleting module routingmodel\n ok\n"))
      << s.screen.str();
}

// A negative Manning coefficient or slope keeps the channel table's default,
// with a WARNING naming the channel, the element and the value; 0 takes the
// default without one, as it always has.
TEST(RoutingSetup, ANegativeRoughnessOrSlopeIsWarnedAndTakesTheDefault) {
  struct Case {
    std::string from, to;
    std::string warning;
  };
  const std::string channel = "channel 1 of routing element 11: the ";
  const Case cases[] = {
      {"Mm=25", "Mm=-25",
       channel + "Manning coefficient of the main channel -25 is negative; the default 1 is used"},
      {"Mv=15", "Mv=-0.5",
       channel + "Manning coefficient of the flood plain -0.5 is negative; the default 1 is used"},
      {"I=0.01", "I=-0.01", channel + "slope -0.01 is negative; the default 0.00099856 is used"},
      {"Mm=25", "Mm=0", ""},
  };
  // A fresh setup for each case keeps the screen free of the warnings of the cases before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    RoutingSetup s;
    const std::string network =
        "TG 11 (AE=0.19, f=1)\n OL 23" + test::With(kValues, c.from, c.to) + "\n";
    // A negative value is no fatal error: construction must still finish with -1.
    ASSERT_EQ(s.Build(s.Section(network)), -1) << s.screen.str();
    // An empty expected warning needs its own branch, because an empty string is found in any text
    // and the check would pass whatever was printed.
    if (c.warning.empty())
      EXPECT_FALSE(Has(s.screen.str(), "is negative")) << s.screen.str();
    else
      EXPECT_TRUE(Has(s.screen.str(), c.warning)) << s.screen.str();
    s.routing->DeleteModule();
  }
}

TEST(RoutingSetup, AnElementMustFollowItsTributaries) {
  RoutingSetup s;
  const std::string network = "TG 11 (AE=0.19, f=1)\n OL 37" + kValues + "\nTG 37 (AE=0.04, f=1)\n";
  // 11 is description 1 and names 37, which only follows as description 2.
  EXPECT_EQ(s.Build(s.Section(network)), 41);
  EXPECT_TRUE(Has(s.screen.str(),
                  "subbasin 11 (routing description 1) receives the outflow of subbasin "
                  "37, whose routing description 2 comes later.\nEvery routing description must "
                  "follow the descriptions of all its tributaries.\n"));
  // A joined code counts as well.
  RoutingSetup joined;
  // The order fault comes from 42, the second of the joined codes, which is described after 11. 23
  // has no description at all, which alone is no fault: SumtribAndInflowChannels builds with such
  // tributaries.
  const std::string via_sumtrib =
      "TG 11 (AE=0.19, f=1)\n SUMTRIB 23&42" + kValues + "\nTG 42 (AE=0.04, f=1)\n";
  EXPECT_EQ(joined.Build(joined.Section(via_sumtrib)), 41);
}

TEST(RoutingSetup, HeaderFaults) {
  const char* line3 =
      "values for min/max specific discharge and/or discharge and time interval "
      "splitting   \nnot found in control file\n";
  struct Case {
    const char* what;
    std::string line3;
    std::string columns;
    int code;
    std::string screen;
  } cases[] = {
      {"three values", "0.001 1000 40", "0\n", 17, line3},
      {"K = 0", "0.001 1000 40 0", "0\n", 17, line3},
      {"q_min = 0", "0 1000 40 2", "0\n", 17, line3},
      {"q_max < 0", "0.001 -1 40 2", "0\n", 17, line3},
      {"n = 0", "0.001 1000 0 2", "0\n", 17, line3},
      {"subbasin code unreadable", "0.001 1000 40 2", "1\nx 1\n", 17,
       "error reading a subbasin index for column indexing in routing model\n"},
      {"column unreadable", "0.001 1000 40 2", "1\n11 x\n", 17,
       "error reading a column number for column indexing in routing model\n"},
      {"code of no zone", "0.001 1000 40 2", "1\n12 1\n", 17,
       "error in column descriptor 1 of the routing model: subbasin 12 is no zone of the "
       "soil model\n"},
      {"negative descriptor count", "0.001 1000 40 2", "-1\n", 17,
       "error in control file, number column descriptors for routing_model is negative: -1\n"},
      {"negative column", "0.001 1000 40 2", "2\n11 1\n37 -2\n", 17,
       "error in column descriptor 2 of the routing model: column -2 of subbasin 37 is "
       "negative (0 = no observed discharge)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoutingSetup s;
    EXPECT_EQ(s.Build(s.Section(kNetwork, c.columns, c.line3)), c.code);
    EXPECT_TRUE(Has(s.screen.str(), c.screen)) << s.screen.str();
  }
}

TEST(RoutingSetup, StatisticsHeaderNamesTheUnit) {
  // The unit is read from [output_interval], not from [routing_model]. An unknown unit such as 2
  // does not end the construction; it only changes the header text.
  const std::pair<int, std::string> units[] = {
      {0, "routed discharge [mm per subbasin] _submodel:routing_model"},
      {1, "routed discharge [ m3 per sec ] _submodel:routing_model"},
      {2, "routed discharge (unknown measure)_submodel:routing_model"}};
  for (const auto& [unit, line] : units) {
    SCOPED_TRACE(unit);
    RoutingSetup s;
    ASSERT_EQ(s.Build(s.Section(kNetwork, "0\n", "0.001 1000 40 2", 1, 60, "", unit)), -1)
        << s.screen.str();
    EXPECT_EQ(s.routing->discharge_unit(), unit);
    // The file is read while the model still exists, so the header has to be on disk once the
    // constructor returns.
    const std::vector<std::string> lines = test::Lines(test::ReadFile(s.dir.file("Qstat.dat")));
    ASSERT_GE(lines.size(), 2u);
    // The columns follow the zones, that is ascending codes, and not the order of the
    // descriptions.
    EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\t\"11\"\t\"23\"\t\"37\"\t\"42\"\t\"58\"");
    EXPECT_EQ(lines[1], line);
  }
}

TEST(RoutingSetup, ObservedFileIsSearchedForTheStartDate) {
  RoutingSetup s;
  // Set before Build, which searches the file for this date. The file's two-digit year 99 has to
  // match 1999.
  s.settings.start = ModelDate{0, 1, 5, 1999};
  test::WriteFile(s.dir.file("observed.txt"),
                  "observed\nYY MM DD HH a b\n"
                  "99 4 30 22 0.5 0.6\n99 4 30 23 0.5 0.6\n"
                  "99 5 1 0 1.0 2.0\n99 5 1 1 1.1 2.1\n99 5 1 2 1.2 2.2\n");
  ASSERT_EQ(s.Build(s.Section(kNetwork, "3\n11 1\n37 2\n42 3\n", "0.001 1000 40 2", 2, 60, "x")),
            -1)
      << s.screen.str();
  const abflussmodellklasse& r = *s.routing;
  const std::string name = s.dir.file("observed.txt");
  EXPECT_TRUE(Has(s.screen.str(), "looking for starting date in " + name + "\n.\n"));
  // Column 3 is beyond the file's two columns.
  EXPECT_EQ(r.observed_columns(), (std::vector<int>{0, 1, 0, 2, 0, 0}));
  const auto& w = r.observed_window();
  // Row 10 holds the start hour. The rows before it repeat its values, rows 11 and 12 hold the
  // next two hours, and -9999 marks hours without data. Column 0 is not used for a discharge.
  ASSERT_EQ(w.size(), 21u);
  for (int row = 0; row <= 10; ++row)
    EXPECT_EQ(w[std::size_t(row)], (std::vector<double>{0, 1.0, 2.0}));
  EXPECT_EQ(w[11], (std::vector<double>{0, 1.1, 2.1}));
  EXPECT_EQ(w[12], (std::vector<double>{0, 1.2, 2.2}));
  for (int row = 13; row <= 20; ++row)
    EXPECT_EQ(w[std::size_t(row)], (std::vector<double>{0, -9999, -9999}));
  // Rows 13 to 20 lie past the end of the file.
  EXPECT_EQ(r.observed_end_count(), 8);
  // Method 2 feeds the observed discharge in as inflow, provided that the observed file could be
  // opened; the next test shows 0 without it.
  EXPECT_EQ(r.observed_as_inflow(), 1);
}

TEST(RoutingSetup, WithoutObservedFileNoComparison) {
  RoutingSetup s;
  ASSERT_EQ(s.Build(s.Section(kNetwork, "0\n", "0.001 1000 40 2", 2)), -1) << s.screen.str();
  // Named with the line of [routing_model] that names it (line 11 of the file).
  EXPECT_TRUE(Has(s.screen.str(), "error opening " + s.dir.file("none.txt") +
                                      " (No such file or directory) named in [routing_model], "
                                      "line 11 of " +
                                      s.settings.control_file +
                                      "\nRouting will be done without comparison to observed "
                                      "discharge data!\n"))
      << s.screen.str();
  // Method 2 was asked for, but without the file the inflow is switched off and the window stays
  // empty, so it must not be indexed.
  EXPECT_EQ(s.routing->observed_end_count(), 10);
  EXPECT_EQ(s.routing->observed_as_inflow(), 0);
  EXPECT_TRUE(s.routing->observed_window().empty());
}

TEST(RoutingSetup, MalformedObservedFileIs203) {
  RoutingSetup s;
  test::WriteFile(s.dir.file("observed.txt"),
                  "head\n2020 4 30 23 0.5 0.6\n2020 5 1 0 1.0\n2020 5 1 1 1.1 2.1\n");
  // The second data row, the start hour, has one value where the row above has two.
  EXPECT_EQ(s.Build(s.Section(kNetwork, "0\n", "0.001 1000 40 2", 1, 60, "x")), 203);
  EXPECT_TRUE(Has(s.screen.str(), "error analysing or reading " + s.dir.file("observed.txt") +
                                      " at row 4 or before \n(e.g. due to wrong formatting or "
                                      "wrong number of columns or start date not found)\n"));
}

TEST(RoutingSetup, RadioactiveTracerDecaysPerStepAndSubInterval) {
  RoutingSetup s;
  TracerDescription t;
  t.name = "na_";
  t.radioactive = 1;
  t.half_time = 10.0;  // [d]
  t.statext = "stat";
  s.tracers.push_back(t);
  // The count is passed to the constructor separately from the vector and has to be raised with
  // it.
  s.tracer_count = 1;
  ASSERT_EQ(s.Build(s.Section(kNetwork, "0\n", "0.001 1000 40 2", 1, 1440)), -1) << s.screen.str();
  const RoutingTracerRecord& r = s.routing->routing_tracer(1);
  // A step of 1440 minutes is 1 day, a tenth of the half-life: 2^(-1/10) = 0.933. With two
  // sub-intervals each takes the square root, 2^(-1/20) = 0.966, so both together decay as much as
  // one step.
  EXPECT_NEAR(r.decay_per_step, std::pow(2.0, -0.1), 1e-9);
  EXPECT_NEAR(r.decay_per_sub_interval, std::pow(2.0, -0.05), 1e-9);
  EXPECT_EQ(r.statistics_file, "na_routi.sta");
}

TEST(RoutingSetup, LinksAndTheirAbsence) {
  RoutingSetup s;
  ASSERT_EQ(s.Build(s.Section(kNetwork)), -1) << s.screen.str();
  EXPECT_EQ(FatalCode([&] { s.routing->SetRunoffSource(nullptr); }), 43);
  EXPECT_TRUE(Has(s.screen.str(),
                  "No valid discharges for discharge routing!\nYou have to run the model "
                  "including at least precipitation interpolation and soil model\nif discharges "
                  "are wished.\n"));
  Matrix2 runoff(0, 0, 5, 0);
  // The refused call before leaves the model usable, so it can still be linked to a valid matrix.
  s.routing->SetRunoffSource(&runoff);
  // Zones 1..5, one inflow entry per ZL and two more.
  ASSERT_EQ(s.routing->flows().size(), 1u);
  // Index 0 counts too: 0..5 are six entries, there is no ZL, and two more make 8. The outer size
  // of 1 is the water alone, without tracers.
  EXPECT_EQ(s.routing->flows()[0].size(), 8u);
  EXPECT_NE(s.routing->GetMaxIrrigation(), nullptr);

  // Switched off: nothing after the header is read and there is nothing to get.
  RoutingSetup off;
  ASSERT_EQ(off.Build("[routing_model]\n0 off\n60\n"), -1) << off.screen.str();
  EXPECT_EQ(off.routing->GetRoutingTargets(), nullptr);
  EXPECT_EQ(off.routing->GetZoneAreas(), nullptr);
  EXPECT_EQ(off.routing->GetMaxIrrigation(), nullptr);
  EXPECT_EQ(off.routing->GetMaxIrrigationFromReservoirs(), nullptr);
  std::vector<SP_class*> reservoirs;
  off.routing->CollectReservoirs(reservoirs);
  EXPECT_TRUE(reservoirs.empty());
  // With routing switched off a missing runoff is accepted; the same call ended with code 43
  // above.
  off.routing->SetRunoffSource(nullptr);
}

TEST(RoutingSetup, WithoutLakeGridLakesStayOff) {
  RoutingSetup s;
  // The fixture provides no lake grid. That is reported but is no error, and construction goes on
  // without lakes.
  ASSERT_EQ(s.Build(s.Section(kNetwork)), -1);
  EXPECT_TRUE(Has(s.screen.str(),
                  "no LAKE-grid was found in routing_model\nLake modelling is switched off "
                  "for routing_model.\n\n"));
  EXPECT_EQ(s.routing->lake_model(), 0);
}

}  // namespace
}  // namespace torva

// The network check and the initial routing: the pairing of intern inflows
// with internal abstractions, the number of initial routings from the
// channels' travel times, and what the initial routing leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "routing/internal_connections.h"
#include "routing/routing_model_fixture.h"

namespace torva {
namespace {

using test::Has;
using test::kZone11;
using test::kZone37;
using test::RoutingModelFixture;

// Starts with a space so that it can be appended directly to an inflow line of a routing
// description.
const std::string kValues =
    " (kh=1, kv=5, Bm=2, Bv=10, Tm=0.5, Mm=25, Mv=15, I=0.01, L=300, AE=0.11)";

// Each element is written as its zone code, its intern inflows and its internal abstractions. The
// messages name an element both by its position, counted from 1, and by its zone code, so "routing
// description 3 for TG 37" is the third entry with code 37.
TEST(InternalConnections, EveryInternInflowHasExactlyOneAbstraction) {
  const std::string lead =
      "\n ---> Error in connecting internal abstractions with internal inflows:\n";
  struct Case {
    const char* what;
    std::vector<ConnectionElement> network;
    int code;
    std::string message;
  };
  // Each fault has its own code, 300 to 303. With two abstractions for inflow 2, the second
  // element takes the inflow and the third is the one reported. The pair with number 4 matches,
  // but is refused because both ends lie in the same element.
  const std::vector<Case> cases = {
      {"no intern inflows, no abstractions", {{11, {}, {}}, {23, {}, {}}}, 0, ""},
      // The order of the elements plays no part.
      {"element 3 feeds element 1", {{11, {2}, {}}, {23, {}, {}}, {37, {}, {2}}}, 0, ""},
      {"two abstractions for one inflow",
       {{11, {2}, {}}, {23, {}, {2}}, {37, {}, {2}}},
       300,
       lead + "in routing description 3 for TG 37:\nInflow 2 is already connected to an internal "
              "abstraction.\nEach abstaction (AL-element) must be conencted to exactly one "
              "internal inflow(ZL-element)\n"},
      {"abstraction and inflow in one element",
       {{23, {}, {}}, {11, {4}, {4}}},
       301,
       lead + "Abstraction AL 4 from routing description 2 and inflow ZL 4 are both defined for "
              "the same routing-subbasin TG 11.\nthis is not allowed\n"},
      {"inflow without abstraction",
       {{23, {}, {}}, {11, {1}, {}}},
       302,
       lead + "in routing description 2 for TG 11:\nInternal Inflow ZL 1 has no conenction to "
              "an internal abstraction.\nthis is not allowed\n"},
      {"abstraction without inflow",
       {{23, {}, {5}}, {11, {}, {}}},
       303,
       lead + "in routing description 1 for TG 23:\nInternal abstraction AL 5 is not connected "
              "to any internal inflow.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ConnectionResult r = PairInternalInflows(c.network);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.message, c.message);
  }
  // Takes the second case by its index, so a case inserted before it would change what is checked
  // here. The abstraction of the third element must lead to element 1, the one with the inflow.
  const ConnectionResult paired = PairInternalInflows(cases[1].network);
  EXPECT_EQ(paired.connected_to[2], (std::vector<int>{1}));
}

// A negative roughness or slope takes the table's default, and is told.
TEST(InitialRouting, NegativeRoughnessOrSlopeIsWarnedAndTakesTheDefault) {
  // Build gives -1 when no fatal code came up, so both negative values only cause warnings. The
  // channel is reported under element 37, the element it flows into, although it carries the water
  // of 58.
  RoutingModelFixture f;
  ASSERT_EQ(f.Build(f.Section("TG 58 (AE=0.03, f=1)\nTG 37 (AE=0.11, f=1)\n OL 58 (kh=1, kv=5, "
                              "Bm=2, Bv=10, Tm=0.5, Mm=-25, Mv=15, I=-0.01, L=300, AE=0.03)\n",
                              {})),
            -1)
      << f.screen.str();
  const std::string screen = f.screen.str();
  EXPECT_TRUE(Has(screen,
                  "channel 1 of routing element 37: the Manning coefficient of the main "
                  "channel -25 is negative; the default 1 is used"))
      << screen;
  EXPECT_TRUE(Has(screen,
                  "channel 1 of routing element 37: the slope -0.01 is negative; the "
                  "default 0.00099856 is used"))
      << screen;
  // The flood plain's roughness Mv is positive, so it must not be warned about along with the main
  // channel's.
  EXPECT_FALSE(Has(screen, "flood plain")) << screen;
}

TEST(InitialRouting, InternInflowWithoutAbstractionEndsWith302) {
  RoutingModelFixture f;
  // Reading the section succeeds even though inflow 1 has no partner. The pairing is checked only
  // by Link, which returns the code.
  ASSERT_EQ(f.Build(f.Section("TG 58 (AE=0.03, f=1)\n ZL 1 = intern" + kValues + "\n", {})), -1)
      << f.screen.str();
  EXPECT_EQ(f.Link(), 302);
  EXPECT_TRUE(Has(f.screen.str(),
                  "\n ---> Error in connecting internal abstractions with internal "
                  "inflows:\nin routing description 1 for TG 58:\nInternal Inflow ZL 1 has no "
                  "conenction to an internal abstraction.\nthis is not allowed\n"));
  EXPECT_TRUE(Has(f.screen.str(), "checking connection of internal inflows and abstractions\n"));
}

// 58 into 37 and 37 into 11 over long, slow channels.
std::string SlowNetwork() {
  // Each OL line belongs to the TG line above it and names the element that flows in. The elements
  // run downstream, so 11 is the third and its first channel carries the water of 37.
  return "TG 58 (AE=0.03, f=1)\nTG 37 (AE=0.07, f=1)\n OL 58 (kh=1, kv=5, Bm=2, Bv=10, Tm=0.5, "
         "Mm=25, Mv=15, I=0.01, L=650, AE=0.03)\nTG 11 (AE=0.19, f=1)\n OL 37 (kh=1, kv=5, "
         "Bm=2, Bv=10, Tm=0.5, Mm=25, Mv=15, I=0.01, L=500, AE=0.07)\n";
}

// The travel time t [h] of row 1 of a "wq_table" file: the tenth column of
// the row numbered 1.
double TravelTimeOfRow1(const std::string& file) {
  // A row is recognised by its number 1 between blanks and by its exactly 12 values, so another
  // line with the same start is passed over. Without a match the test is marked as failed and 0 is
  // returned, which the caller's check for at least one hour then stops.
  for (const std::string& line : test::Lines(test::ReadFile(file))) {
    if (line.rfind("  1  ", 0) != 0) continue;
    std::istringstream row(line);
    std::vector<double> values;
    double v = 0.0;
    while (row >> v) values.push_back(v);
    if (values.size() == 12) return values[9];
  }
  ADD_FAILURE() << "no row 1 in " << file;
  return 0.0;
}

TEST(InitialRouting, RoundsFromTheSlowestChannelOfEveryElement) {
  // At 60 minutes the rounds equal the whole hours, so only the 45-minute run shows whether the
  // interval enters the count.
  for (int dt : {60, 45}) {
    SCOPED_TRACE(dt);
    RoutingModelFixture f;
    RoutingModelFixture::Options o;
    o.interval = dt;
    // Must come before Build and last through the iteration, so that the channel tables are
    // written to the directory they are read back from.
    const test::InDirectory here(f.dir.path());
    ASSERT_EQ(f.Build(f.Section(SlowNetwork(), o)), -1) << f.screen.str();
    // The channels' table files name them by the upstream zone: 58 is
    // zone 5, 37 zone 3.
    const double t58 = TravelTimeOfRow1(f.dir.file("wq_table.005"));
    const double t37 = TravelTimeOfRow1(f.dir.file("wq_table.003"));
    // Away from whole hours, where two printed decimals could mislead.
    for (double t : {t58, t37}) {
      // At least one hour each, so that both channels contribute to the sum below after their
      // fractions are cut off.
      ASSERT_GE(t, 1.0);
      ASSERT_GT(t - std::floor(t), 0.01);
      ASSERT_LT(t - std::floor(t), 0.99);
    }
    // Each travel time is cut to whole hours before adding, and the number of rounds is then
    // rounded up. Times of 1.6 and 1.7 hours, for example, give 2 hours and not 3, which makes 2
    // rounds at 60 minutes and ceil(120 / 45) = 3 at 45.
    const int hours = int(t58) + int(t37);
    const int rounds = int(std::ceil(60.0 * hours / dt));
    ASSERT_EQ(f.Link(), -1) << f.screen.str();
    EXPECT_EQ(f.routing->initial_rounds(), rounds);
    // One dot is printed per round, so the screen has to agree with the counter.
    EXPECT_TRUE(Has(f.screen.str(), "routing the initialization discharges (" +
                                        std::to_string(rounds) + " times)\n" +
                                        std::string(std::size_t(rounds), '.') + "\n"));
  }
}

TEST(InitialRouting, ZonesGetTheirRunoffBackAndChannelsKeepTheRounds) {
  RoutingModelFixture f;
  ASSERT_EQ(f.Build(f.Section(SlowNetwork(), {})), -1) << f.screen.str();
  // Set between Build and Link because Link runs the initial routing on these values. Each zone
  // gets a different runoff, so a value handed back to the wrong zone would be noticed.
  for (int z = 1; z <= 5; ++z) f.runoff[0][z] = 0.1 * z;
  ASSERT_EQ(f.Link(), -1) << f.screen.str();
  for (int z = 1; z <= 5; ++z) EXPECT_DOUBLE_EQ(f.routing->flows()[0][std::size_t(z)], 0.1 * z);
  // The rounds filled the channel of 37 with 37's outflow, not its runoff.
  const routingclass::Channel& ol37 = f.routing->element(3).channels()[1];
  EXPECT_NE(ol37.storages.qaus[1][1], 0.1 * kZone37);
}

TEST(InitialRouting, LeftOutWhenTheLakeStateIsReadFromGrids) {
  RoutingModelFixture f;
  // The second argument switches on reading the lake state from grids, which the next line
  // confirms before the test relies on it.
  ASSERT_EQ(f.Build(f.Section(SlowNetwork(), {}), 1), -1) << f.screen.str();
  ASSERT_EQ(f.routing->lake_read_grids(), 1);
  for (int z = 1; z <= 5; ++z) f.runoff[0][z] = 0.1 * z;
  ASSERT_EQ(f.Link(), -1) << f.screen.str();
  EXPECT_EQ(f.routing->initial_rounds(), 0);
  EXPECT_FALSE(Has(f.screen.str(), "routing the initialization discharges"));
  // Linked and filled: the channel of 37 holds 37's runoff.
  const routingclass::Channel& ol37 = f.routing->element(3).channels()[1];
  // The opposite of the test above: without any rounds the channel still holds the plain runoff of
  // 37, since nothing has been routed through it.
  EXPECT_DOUBLE_EQ(ol37.storages.qaus[1][1], 0.1 * kZone37);
  EXPECT_DOUBLE_EQ(f.routing->flows()[0][kZone11], 0.1 * kZone11);
}

}  // namespace
}  // namespace torva

// The surface routing on small grids: its construction, the per-cell
// operations on its grids and the flow travel time zones. The grids of the
// soil model ("directflow", "interflow") are put into the table by the tests.
#include "lateral/surfrout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "grids/distribution.h"
#include "support/test_support.h"
#include "surfrout_fixture.h"

namespace torva {
namespace {

using test::FatalCode;
using test::Section;
using test::SurfaceRoutingTest;
// Marks no-data cells in the grid literals below, so that the rows still read like a map.
constexpr double X = kNoData;

TEST_F(SurfaceRoutingTest, SwitchedOffReadsNothingAndMakesNoGrids) {
  InitSmall();
  // The construction must succeed without this grid; with the model switched on the same gap ends
  // it with code 33.
  Remove("directflow");  // not looked for
  fx_->WriteControl("[SurfaceRoutingModel]\n0\n60\n");
  auto m = std::make_unique<surfaceroutingclass>(fx_->settings, statistics_, 1);
  EXPECT_EQ(m->FlowControl(), 0);
  EXPECT_EQ(Count("SurfaceRoutingVelocity"), 0);
  EXPECT_EQ(Count("SurfaceRoutingHead"), 0);
  const std::vector<double> qbb(3, 1.0);
  // While the model is off the setters drop their argument: base_flow() and direct_constants()
  // still give null afterwards.
  m->SetQBb(&qbb);
  m->SetKelsqd(&qbb);
  EXPECT_EQ(m->base_flow(), nullptr);
  EXPECT_EQ(m->direct_constants(), nullptr);
  std::vector<TracerDescription> none(1);
  // The tracer set-up has to return early as well, leaving the cascade empty and the runoff array
  // null.
  m->InitTracers(0, none, statistics_);
  EXPECT_TRUE(m->direct_cascade().empty());
  EXPECT_EQ(m->GetQg(), nullptr);
  // The caller runs the whole step sequence whether the model is on or off, so each of these calls
  // has to cope with the absent grids.
  m->BeginStep({1, 1, 5, 2020});
  m->step({1, 1, 5, 2020});
  m->EndOfStep({1, 1, 5, 2020});
  m->FinishModel(0);
}

// The step here is 3600 s. The longest bound is rounded down to a whole fraction: 3600 / 700 =
// 5.14, so 6 parts of 600 s. The shortest is rounded up: 3600 / 0.7 = 5142.9, so 5142 parts of
// 0.700117 s. Bounds longer than the step itself end at one part, 3600 s, and bounds that already
// divide the step stay as they are without a message.
TEST_F(SurfaceRoutingTest, SubStepBoundsBecomeWholeFractionsOfTheStep) {
  struct Case {
    double shortest, longest, new_shortest, new_longest;
    std::string info, warning;
  } cases[] = {
      {0.7, 700.0, 3600.0 / 5142, 600.0,
       "longest allowed subtimestep changed from 700 to 600. Must be integer fraction of "
       "time step in seconds.",
       "shortest allowed subtimestep changed from 0.7 to 0.700117. Must be integer "
       "fraction of time step in seconds."},
      {10.0, 600.0, 10.0, 600.0, "", ""},
      {4000.0, 5000.0, 3600.0, 3600.0, "longest allowed subtimestep changed from 5000 to 3600.",
       "shortest allowed subtimestep changed from 4000 to 3600."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortest);
    // Each case needs a new set-up: the second one expects no message at all and would fail if the
    // screen text of the first were still there.
    InitSmall();
    Section s;
    s.shortest = c.shortest;
    s.longest = c.longest;
    auto m = Build(s);
    EXPECT_DOUBLE_EQ(m->section_values().shortest_substep, c.new_shortest);
    EXPECT_DOUBLE_EQ(m->section_values().longest_substep, c.new_longest);
    if (c.info.empty()) {
      EXPECT_EQ(Screen().find("subtimestep"), std::string::npos);
    } else {
      EXPECT_NE(Screen().find(c.info), std::string::npos) << Screen();
      EXPECT_NE(Screen().find(c.warning), std::string::npos) << Screen();
    }
  }
}

// Each case spoils one thing in an otherwise valid set-up, so the fatal code and the message can
// be traced to that one fault. A null remove or add leaves the grid table alone.
TEST_F(SurfaceRoutingTest, SectionAndGridFaultsEndTheConstruction) {
  struct Case {
    const char* what;
    int flow_path;
    const char* remove;
    const char* add;
    int code;
    const char* entry;
  } cases[] = {
      {"flow path 7", 7, nullptr, nullptr, 10,
       "\n-----------------error------------\ninvalid method (7) read for "
       "SurfaceRoutingModel\n"},
      {"flow path 0", 0, nullptr, nullptr, 10, "invalid method (0)"},
      {"glacier grid", 2, nullptr, "GlacierizedCells", 2,
       "error: Surface routing module cannot be used when glacier model is active."},
      {"no directflow", 2, "directflow", nullptr, 33, "directflow"},
      {"no river width", 2, "river_width", nullptr, 33, "river_width"},
      {"no sealing storage", 2, "SurfStorSiltingUp", nullptr, 33, "SurfStorSiltingUp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitSmall();
    if (c.remove != nullptr) Remove(c.remove);
    if (c.add != nullptr) Put(c.add, 1.0);
    Section s;
    s.flow_path = c.flow_path;
    EXPECT_EQ(BuildCode(s), c.code);
    EXPECT_NE(Screen().find(c.entry), std::string::npos) << Screen();
    // Whatever model the fixture still holds goes before the next case sets up its grids again.
    model_.reset();
  }
}

// A file name without a code counts as no statistics: the code stays 0, just as for an empty line.
TEST_F(SurfaceRoutingTest, StorageStatisticsNeedsNameAndCode) {
  const struct {
    const char* line;
    int code;
  } cases[] = {{"", 0}, {"storage.stat\n", 0}, {"storage.stat 1002\n", 1002}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    InitSmall();
    Section s;
    s.line21 = c.line;
    auto m = Build(s);
    EXPECT_EQ(m->section_values().storage.statcode, c.code);
  }
}

TEST_F(SurfaceRoutingTest, CreatesItsGridsAndTakesOverThoseThatExist) {
  InitSmall();
  // Four grids exist before the construction, with values that differ from the model's own initial
  // ones, so overwriting them would show.
  Matrix2* curvature = Put("Plancurvature", 0.5);
  Matrix2* qin = Put("SurfaceRoutingQIn", 1.0);
  Matrix2* qout = Put("SurfaceRoutingQOut", 2.0);
  Matrix2* shear = Put("CriticalShearStress", 3.0);
  auto m = Build(Section{});
  // Comparing addresses shows that the model works on the grid in the table and not on a copy of
  // it.
  EXPECT_EQ(m->grid("Plancurvature"), curvature);
  EXPECT_EQ(m->grid("SurfaceRoutingQIn"), qin);
  EXPECT_EQ(m->grid("SurfaceRoutingQOut"), qout);
  EXPECT_EQ(m->grid("CriticalShearStress"), shear);
  // One entry per name, both for the grids taken over and for those the model adds; a second entry
  // would make a search by name ambiguous.
  for (const char* id :
       {"Plancurvature", "SurfaceRoutingQIn", "SurfaceRoutingQOut", "CriticalShearStress",
        "SurfaceRoutingVelocity", "SurfaceRoutingFluxes", "SurfaceRoutingWeights",
        "SurfaceRoutingHead", "SurfaceRoutingHeadOld", "SurfaceRoutingRoughnessX",
        "SurfaceRoutingRoughnessY", "SurfaceRoutingManningCoeff"})
    EXPECT_EQ(Count(id), 1) << id;
  EXPECT_EQ((*curvature)[2][2], 0.5);  // unchanged

  // Made by the model: the initial values.
  m.reset();
  // A new table is needed here, otherwise the grids put in above would be taken over again and
  // hide the initial values.
  InitSmall();
  m = Build(Section{});
  // Despite its name the grid holds the Strickler coefficient, the reciprocal of Manning's n: a
  // larger value means faster flow.
  const Matrix2& k_st = *m->grid("SurfaceRoutingManningCoeff");
  const Matrix2& rx = *m->grid("SurfaceRoutingRoughnessX");
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 4; ++c) {
      EXPECT_EQ(k_st[r][c], 25.0);
      EXPECT_EQ(rx[r][c], 10.0);
      EXPECT_EQ((*m->grid("CriticalShearStress"))[r][c], 0.9);
      EXPECT_EQ((*m->grid("SurfaceRoutingHead"))[r][c], 0.0);
      for (int l = 0; l <= 9; ++l) EXPECT_EQ(m->velocity_stack()[r][c][l], 0.0);
    }
}

TEST_F(SurfaceRoutingTest, StricklerComesFromTheTopLayerWithLandUse) {
  Init(1, 4, {1, 1, 1, X}, {10, 9, 8, 7});
  Remove("landuse1");
  // Land use 1 gives 25 and land use 2 gives 8. Cell 3 lies in the model but has no land use, cell
  // 4 has neither land use nor a zone, which separates the default from the untouched 0.
  Put("landuse1", {1, 2, X, X});
  auto m = Build(Section{});
  const Matrix2& k_st = *m->grid("SurfaceRoutingManningCoeff");
  EXPECT_EQ(k_st[1][1], 25.0);
  EXPECT_EQ(k_st[1][2], 8.0);
  EXPECT_EQ(k_st[1][3], 10.0);  // no land use: the default
  EXPECT_EQ(k_st[1][4], 0.0);   // outside the model
}

TEST_F(SurfaceRoutingTest, PlanCurvatureOfAQuadraticSurfaceAndItsBorderFill) {
  // z = A x^2 + B y^2 + D x, x east and y north of cell (3, 3).
  const double A = 1e-3, B = 2e-3, D = 0.1, L = 100.0;
  std::vector<double> zones(25, 1.0), z(25);
  for (int r = 1; r <= 5; ++r)
    for (int c = 1; c <= 5; ++c) {
      // Rows count from the north, so y falls as r grows, while x grows with c.
      const double x = (c - 3) * L, y = (3 - r) * L;
      z[std::size_t((r - 1) * 5 + c - 1)] = 500.0 + A * x * x + B * y * y + D * x;
    }
  Init(5, 5, zones, z);
  auto m = Build(Section{});
  // Central differences are exact for a quadratic surface, which is why the tolerance can be as
  // tight as 1e-12.
  const Matrix2& k = *m->grid("Plancurvature");
  Matrix2 expected(1, 5, 5, 5);
  for (int r = 2; r <= 4; ++r)
    for (int c = 2; c <= 4; ++c) {
      const double x = (c - 3) * L, y = (3 - r) * L;
      // The term D keeps the slope in x away from zero at every inner cell (-0.1, 0.1 and 0.3 for
      // columns 2 to 4). Without it the centre cell would be flat and the quotient below 0 / 0.
      const double zx = 2 * A * x + D, zy = 2 * B * y;
      // The surface has no mixed derivative, so that term is missing here. At the centre zx = 0.1
      // and zy = 0, which leaves 2 B = 0.004.
      expected[r][c] = (2 * A * zy * zy + 2 * B * zx * zx) / (zx * zx + zy * zy);
      EXPECT_NEAR(k[r][c], expected[r][c], 1e-12) << r << "," << c;
    }
  // Border cells take the mean of their valid neighbours, row by row, a
  // cell filled before counting for the later ones.
  const double first = (expected[2][2]) / 1.0;
  EXPECT_NEAR(k[1][1], first, 1e-12);
  // Cell (1,2) sees the corner filled just before it and the inner cells (2,2) and (2,3). Its
  // neighbours (1,3) and (2,1) are still no-data at that moment and do not count, so a different
  // fill order would change the result.
  EXPECT_NEAR(k[1][2], (first + expected[2][2] + expected[2][3]) / 3.0, 1e-12);

  // A single row: no cell has a valid neighbour, all stay no-data.
  m.reset();
  Init(1, 4, {1, 1, 1, 1}, {10, 9, 8, 7});
  m = Build(Section{});
  for (int c = 1; c <= 4; ++c) EXPECT_EQ((*m->grid("Plancurvature"))[1][c], X);
}

// A V-shaped valley: the sides fall 1 m per cell towards the channel in
// column 4 and the whole valley 0.2 m per row towards the north.
TEST_F(SurfaceRoutingTest, VShapedCatchmentDrainsToTheChannelAndAlongIt) {
  std::vector<double> zones(6 * 7, 1.0), z(6 * 7);
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 7; ++c)
      z[std::size_t((r - 1) * 7 + c - 1)] = 100 + 0.2 * r + std::abs(c - 4);
  Init(6, 7, zones, z);
  for (int flow_path : {1, 2}) {
    SCOPED_TRACE(flow_path);
    Section s;
    s.flow_path = flow_path;
    auto m = Build(s);
    // Inner cells only, as the slope is taken from the surrounding cells.
    for (int r = 2; r <= 5; ++r)
      for (int c = 2; c <= 6; ++c) {
        SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
        const surface::SlopeAspect sa = m->SlopeAndAspect(r, c);
        const surface::FlowWeightResult w = m->FlowWeights(r, c, sa, 0);
        // Directions run clockwise from north: 1 is north, 3 east, 7 west. On the sides the drop
        // across is 1 m in 100 m (0.01), steeper than the diagonal with 1.2 m in 141 m (0.0085),
        // so the main direction points straight at the channel. In the channel only the 0.2 m per
        // row to the north is left.
        const int main = c < 4 ? 3 : c > 4 ? 7 : 1;
        EXPECT_EQ(w.main_direction, main);
        // FlowWeights also records the main direction in layer 0 of the velocity stack; layers 1
        // to 8 belong to the directions.
        EXPECT_EQ(m->velocity_stack()[r][c][0], main);
        EXPECT_GT(w.weights[main], 0.0);
        double sum = 0.0;
        for (int d = 1; d <= 8; ++d) sum += w.weights[d];
        // The shares must add up to one, otherwise routing would create or lose water.
        EXPECT_NEAR(sum, 1.0, 1e-12);
        // Flow path 2 sends everything in a single direction. Flow path 1 may spread it, so there
        // the main direction only has to get some share.
        if (flow_path == 2) {
          EXPECT_EQ(w.weights[main], 1.0);
        }
      }
    m.reset();
  }
}

// The travel-time classes of a 4 x 4 grid: subbasin 12 (left half) has two
// cells of class 1, two without a class (0 and no-data: zone 1), three of
// class 2 and one of class 3; subbasin 20 (right half) has one zone.
class TravelTimeTest : public SurfaceRoutingTest {
 protected:
  void SetUp() override {
    Init(4, 4, {12, 12, 20, 20, 12, 12, 20, 20, 12, 12, 20, 20, 12, 12, 20, 20},
         std::vector<double>(16, 100.0));
    flow_times_ = Put("flow_times", {1, 1, 1, 1,  //
                                     X, 0, 1, 1,  //
                                     2, 2, 1, 1,  //
                                     3, 2, 1, 1});
    // The log is opened by a bare name, so the model has to run inside the fixture's directory for
    // Log() to find it.
    in_dir_.emplace(fx_->dir.path());
  }
  // Released here, while the fixture and its directory still exist.
  void TearDown() override { in_dir_.reset(); }
  // Spreads the rows over the processes (row r to process (r - 1) % size).
  void Partition() {
    std::vector<double> owners(16);
    // With 3 processes rows 1 and 4 go to process 0, row 2 to process 1 and row 3 to process 2;
    // with one process everything stays on 0. Both subbasins are thereby split, and the counts
    // must be summed over the processes.
    for (int i = 0; i < 16; ++i) owners[std::size_t(i)] = (i / 4) % par::Size();
    Put("MPIRegions", owners);
  }
  std::string Log() const { return test::ReadFile(fx_->dir.file("modell_0.log")); }

  // Points at the grid in the table, so a test can change cells in place before the tracer set-up
  // reads them.
  Matrix2* flow_times_ = nullptr;
  std::optional<test::InDirectory> in_dir_;
};

TEST_F(TravelTimeTest, ZoneSharesAndTheirLogLine) {
  Partition();
  auto m = Build(Section{});
  std::vector<TracerDescription> none(1);
  m->InitTracers(0, none, statistics_);
  // Subbasins count from 1 in the order 12, 20; slot 0 is extra.
  ASSERT_EQ(m->zone_counts().size(), 3u);
  EXPECT_EQ(m->zone_counts()[1], 3.0);
  EXPECT_EQ(m->zone_counts()[2], 1.0);
  if (par::Rank() == 0) {
    // Shares of the 8 cells of subbasin 12: 4 / 8, 3 / 8 and 1 / 8. The two cells without a class
    // are already in zone 1.
    EXPECT_EQ(Log(),
              "Flow time distribution:\n"
              "TG\t  12\t(  3\tZonen):\t0.500\t0.375\t0.125\n"
              "TG\t  20\t(  1\tZonen):\t1.000\n");
  }
  // Zones 1..3 of subbasin 12: 4, 3 and 1 cells, summed towards zone 1.
  const auto qd = m->direct_cascade().records(0, 1);
  const auto qi = m->inter_cascade().records(0, 1);
  ASSERT_EQ(qd.size(), 4u);
  // Each zone holds its own cells plus those of all zones further away, as their water passes
  // through it: 4 + 3 + 1 = 8, 3 + 1 = 4, 1. Slot 0 is not used.
  const double cells[] = {0, 8, 4, 1};
  // The share, in contrast, covers the zone's own cells only.
  const double rel[] = {0, 0.5, 0.375, 0.125};
  for (int j = 1; j <= 3; ++j) {
    SCOPED_TRACE(j);
    // The two cascades start differently: n is 0 for direct flow but already holds the summed
    // cells for interflow.
    EXPECT_EQ(qd[std::size_t(j)].n, 0.0);
    EXPECT_EQ(qd[std::size_t(j)].RelCellSum, cells[j]);
    EXPECT_EQ(qi[std::size_t(j)].n, cells[j]);
    EXPECT_EQ(qi[std::size_t(j)].RelCellSum, cells[j]);
    EXPECT_EQ(qd[std::size_t(j)].rel, rel[j]);
    EXPECT_EQ(qi[std::size_t(j)].zonenwert, j);
  }
  EXPECT_EQ(m->direct_cascade().records(0, 2)[1].rel, 1.0);
}

TEST_F(TravelTimeTest, WaterOfZoneThreeReachesZoneOneAfterTwoSteps) {
  auto m = Build(Section{});
  std::vector<TracerDescription> none(1);
  m->InitTracers(0, none, statistics_);
  auto qd = m->direct_cascade().records(0, 1);
  // The records are a view into the cascade, not a copy: clearing them here changes the model, and
  // the checks below see what BeginStep does.
  for (auto& r : qd) r.n = r.sx = r.RelCellSum = 0.0;
  qd[3].sx = 5.0;
  qd[3].RelCellSum = 2.0;
  // Every step moves the contents one zone down and empties the last one, so water must be taken
  // from zone 1 before the next BeginStep.
  m->BeginStep({1, 1, 5, 2020});
  EXPECT_EQ(qd[2].sx, 5.0);
  EXPECT_EQ(qd[3].sx, 0.0);
  EXPECT_EQ(qd[1].sx, 0.0);
  m->BeginStep({2, 1, 5, 2020});
  EXPECT_EQ(qd[1].sx, 5.0);
  EXPECT_EQ(qd[1].RelCellSum, 2.0);
  EXPECT_EQ(qd[2].sx, 0.0);
  // Shares and zone numbers stay where they are.
  EXPECT_EQ(qd[3].zonenwert, 3.0);
  m->BeginStep({3, 1, 5, 2020});
  // Zone 1 is replaced by what zone 2 held, not added to, so the 5.0 are gone after the third
  // step.
  EXPECT_EQ(qd[1].sx, 0.0);
}

// Cells without a class join zone 1 only if their subbasin has some cell with a class. If none has
// one, the run ends with code 6; 0.5 is below the first class and counts as none. Classes that
// leave zone 1 empty end it with code 61.
TEST_F(TravelTimeTest, EmptySubbasinsAndEmptyFirstZonesStopTheRun) {
  struct Case {
    std::vector<double> right;  // flow_times of subbasin 20, row by row
    int code;
    std::string entry;
  } cases[] = {
      {{X, X, 0, 0.5, X, X, X, X}, 6, "all cells in flow_times.asc, subbasin 20 are NODATA!"},
      {{2, 2, 3, 2, 2, 2, 2, 2},
       61,
       "in flow-travel-time grid: the first time zone of subbasin 20 has no cells!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    for (int r = 1; r <= 4; ++r)
      for (int col = 3; col <= 4; ++col)
        (*flow_times_)[r][col] = c.right[std::size_t((r - 1) * 2 + col - 3)];
    auto m = Build(Section{});
    std::vector<TracerDescription> none(1);
    // The construction passes with such a grid; the fault only shows when the tracer set-up counts
    // the zones.
    EXPECT_EQ(FatalCode([&] { m->InitTracers(0, none, statistics_); }), c.code);
    EXPECT_NE(Screen().find(c.entry), std::string::npos) << Screen();
  }
}

TEST_F(TravelTimeTest, WithoutTheGridEverySubbasinHasOneZone) {
  Remove("flow_times");
  auto m = Build(Section{});
  std::vector<TracerDescription> none(1);
  m->InitTracers(0, none, statistics_);
  for (int z = 1; z <= 2; ++z) {
    // Guards the access to record 1 below, and a single zone must then carry the whole share.
    ASSERT_EQ(m->direct_cascade().zones(z), 1);
    EXPECT_EQ(m->direct_cascade().records(0, z)[1].rel, 1.0);
    EXPECT_EQ(m->inter_cascade().records(0, z)[1].rel, 1.0);
  }
  if (par::Rank() == 0) {
    EXPECT_EQ(Log(),
              "flow time distribution will not be calculated (no flow time grid provided)\n");
  }
  // The runoff array is made by InitTracers, so it is there even without a flow time grid.
  ASSERT_NE(m->GetQg(), nullptr);
  EXPECT_EQ(m->GetQg()->HasRow(0), true);
}

TEST_F(TravelTimeTest, SettersKeepTheSoilModelArrays) {
  auto m = Build(Section{});
  const std::vector<double> qbb{0, 1, 2}, kd{0, 60, 60}, ki{0, 600, 600};
  // The model keeps the address and no copy: the vectors stay with the caller, and later changes
  // to them are seen by the model.
  m->SetQBb(&qbb);
  m->SetKelsqd(&kd);
  m->SetKelsqi(&ki);
  EXPECT_EQ(m->base_flow(), &qbb);
  EXPECT_EQ(m->direct_constants(), &kd);
  EXPECT_EQ(m->inter_constants(), &ki);
  // Before the tracer set-up there is no runoff array.
  EXPECT_EQ(FatalCode([&] { m->GetQg(); }), 57);
}

}  // namespace
}  // namespace torva

namespace torva {
namespace {

// The same valley with a film of 1 cm on every cell and flow path 2: the
// film flows at K_St h^(2/3) sqrt(I) (k = K_St = 25 for the meadow, the
// depth capped at the film), and the stable sub-step is the cell size over
// the fastest of them, on the sides (I = 0.01) rather than in the channel
// (I = 0.002).
TEST_F(SurfaceRoutingTest, FilmVelocitiesAndTheStableSubStepOnTheGrids) {
  std::vector<double> zones(6 * 7, 1.0), z(6 * 7);
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 7; ++c)
      z[std::size_t((r - 1) * 7 + c - 1)] = 100 + 0.2 * r + std::abs(c - 4);
  Init(6, 7, zones, z);
  auto m = Build(Section{});
  const double h = 0.01, k_st = 25.0;
  // The film goes straight into the head grid in the table, after the construction, which fills
  // that grid with zeros.
  Matrix2& head = *fx_->grids[fx_->grids.Search("SurfaceRoutingHead")].data;
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 7; ++c) head[r][c] = h;
  for (int r = 2; r <= 5; ++r)
    for (int c = 2; c <= 6; ++c) {
      // The order matters: the slope feeds the weights, and their kind and main direction select
      // what DirectionalFluxes computes. All cells must be done before StableSubStep looks for the
      // fastest flow.
      const surface::SlopeAspect sa = m->SlopeAndAspect(r, c);
      const surface::FlowWeightResult w = m->FlowWeights(r, c, sa, 0);
      m->DirectionalFluxes(r, c, 0, 0, w.kind, w.main_direction);
    }
  // The exponent has to be the rounded 0.66667. With 2.0 / 3.0 the velocity would differ by about
  // 2e-6, far beyond the tolerance of 1e-12.
  const auto film = [&](double I) { return k_st * std::pow(h, 0.66667) * std::sqrt(I); };
  for (int r = 2; r <= 5; ++r)
    for (int c = 2; c <= 6; ++c) {
      SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
      const int main = c < 4 ? 3 : c > 4 ? 7 : 1;
      // About 0.116 m/s on the sides and 0.052 m/s in the channel.
      const double v = film(c == 4 ? 0.002 : 0.01);
      EXPECT_NEAR(m->velocity_stack()[r][c][main], v, 1e-12);
      // Velocity times cell width times depth; as 100 m times 0.01 m is 1, flux and velocity have
      // the same number here.
      EXPECT_NEAR(m->fluxes_stack()[r][c][main], v * 100.0 * h, 1e-12);
      // Layer 0 of the flux stack holds a flow, unlike layer 0 of the velocity stack, which holds
      // the direction number.
      EXPECT_EQ(m->fluxes_stack()[r][c][0], m->fluxes_stack()[r][c][main]);
    }
  // 100 m / 0.116 m/s is about 862 s. The channel alone would allow some 1927 s, so taking the
  // wrong cells would show.
  EXPECT_NEAR(m->StableSubStep(), 100.0 / film(0.01), 1e-9);
}

}  // namespace
}  // namespace torva

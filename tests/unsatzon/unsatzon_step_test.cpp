// The time step of the soil model on 1, 2 and 3 processes (rows dealt out
// to the processes by "MPIRegions"): flow-time zones and their shares, the
// runoff concentration with its linear storages, base flow and total
// runoff, glacier runoff, surface routing, the runoff arrays and the water
// input, and the response-unit copy of a spin-up.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/base/tracer_settings.h"
#include "grids/distribution.h"
#include "soil_model_fixture.h"

namespace torva {
namespace {

using test::FatalCode;
using test::Has;
using test::MethodTwo;
using test::SoilModelFixture;

constexpr ModelDate kDate{14, 3, 7, 2021};
const std::vector<TracerDescription> kNoTracers;

using test::InDirectory;

// Method 2 without the parts that are not built yet; subbasin 1 (rows 1-3)
// has kelsqd 1 h = the step, subbasin 2 (row 4) 2 h; kelsqi 3 h and 4 h;
// base flow Q0 0.01 and 0.02 mm, k 0.25 and 0.
test::UnsatzonBodyOptions Options() {
  test::UnsatzonBodyOptions o = MethodTwo();
  o.reinfiltration = 0;
  return o;
}

struct StepFixture : SoilModelFixture {
  StepFixture() {
    // Row r belongs to process (r - 1) modulo the process count.
    Matrix2& owners = AddGrid(5, "MPIRegions", 0.0);
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 3; ++c) owners[r][c] = (r - 1) % par::Size();
    AddGrid(6, "precipitation", 0.0);
  }
  std::unique_ptr<unsatzonmodellklasse> Build(int sub_steps = 1, bool surface_routing = false) {
    Write(Options(), more);
    auto model = std::make_unique<unsatzonmodellklasse>(settings, statistics, test::kNoChains,
                                                        test::kNoGroups, sub_steps);
    // As the application: before the flow-time queues are set up.
    if (surface_routing) model->SetSurfaceRoutingActive(1);
    model->SelectInputGrid(0);
    model->InitTracers(0, kNoTracers, statistics);
    model->SetInitialized(1);
    return model;
  }
  // One step whose sub-steps give every cell of subbasin `zone` (0: all)
  // the direct runoff `direct` and interflow `inter` [mm per step], and no
  // base flow; `glacier` is written into the total runoff in between.
  void Step(unsatzonmodellklasse& m, double direct, double inter = 0.0, int zone = 0,
            double glacier = 0.0) {
    m.BeginStep(kDate);
    const int k = m.GetSubSteps();
    for (int s = 1; s <= k; ++s) {
      for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 3; ++c) {
          const bool in = zone == 0 || (zone == 1) == (r <= 3);
          Grid("directflow")[r][c] = in ? direct / k : 0.0;
          Grid("interflow")[r][c] = in ? inter / k : 0.0;
          Grid("baseflow")[r][c] = 0.0;
        }
      m.AddSubStepResults();
    }
    if (glacier != 0.0) (*m.GetQg())[0][1] += glacier;
    m.ComputeSoilStorage();
    m.EndOfStep(kDate);
  }
  std::string more;
};

TEST(UnsatzonStep, WithoutFlowTimesAPulseLeavesTheStorageOfKelsqdEqualToTheStep) {
  StepFixture fx;
  const auto m = fx.Build();
  ASSERT_EQ(m->flow_zone_counts(), (std::vector<double>{0, 1, 1}));
  const double pulse = 6.0;
  std::vector<double> routed;
  fx.Step(*m, pulse, 0.0, 1);
  routed.push_back(m->routed_direct()[0][1]);
  for (int step = 2; step <= 4; ++step) {
    fx.Step(*m, 0.0);
    routed.push_back(m->routed_direct()[0][1]);
  }
  if (par::Rank() != 0) return;  // process 0 concentrates the runoff
  EXPECT_DOUBLE_EQ((*m->GetQD())[0][1], 0.0);
  EXPECT_NEAR(routed[0], 0.632 * pulse, 0.001);
  EXPECT_DOUBLE_EQ(routed[0], (1.0 - std::exp(-1.0)) * pulse);
  for (std::size_t step = 1; step < routed.size(); ++step)
    EXPECT_NEAR(routed[step] / routed[step - 1], 0.368, 0.0005) << step;
  // Subbasin 2 got nothing.
  EXPECT_EQ(m->routed_direct()[0][2], 0.0);
}

TEST(UnsatzonStep, TotalRunoffIsRoutedDirectRunoffPlusInterflowPlusBaseFlow) {
  StepFixture fx;
  const auto m = fx.Build();
  fx.Step(*m, 3.0, 2.0);
  if (par::Rank() != 0) return;
  const Matrix2& qg = *m->GetQg();
  for (int z = 1; z <= 2; ++z) {
    const double fd = std::exp(-60.0 / (60.0 * z));
    const double fi = std::exp(-60.0 / (60.0 * (z + 2)));
    EXPECT_DOUBLE_EQ(m->routed_direct()[0][z], (1.0 - fd) * 3.0) << z;
    EXPECT_DOUBLE_EQ(m->routed_interflow()[0][z], (1.0 - fi) * 2.0) << z;
    EXPECT_DOUBLE_EQ((*m->GetQBb())[std::size_t(z)], 0.0);
    EXPECT_DOUBLE_EQ(qg[0][z], (1.0 - fd) * 3.0 + (1.0 - fi) * 2.0) << z;
  }
}

TEST(UnsatzonStep, GlacierRunoffWrittenIntoQgDuringAStepIsAddedOnceInThatStep) {
  StepFixture fx;
  const auto m = fx.Build();
  fx.Step(*m, 0.0, 0.0, 0, 5.0);
  if (par::Rank() == 0) {
    EXPECT_DOUBLE_EQ((*m->GetQg())[0][1], 5.0);
  }
  fx.Step(*m, 0.0);
  if (par::Rank() == 0) {
    EXPECT_DOUBLE_EQ((*m->GetQg())[0][1], 0.0);
  }
}

TEST(UnsatzonStep, WithSurfaceRoutingDirectRunoffAndInterflowEqualTheirInflows) {
  StepFixture fx;
  const auto m = fx.Build();
  m->SetSurfaceRoutingActive(1);
  fx.Step(*m, 4.0, 1.5);
  if (par::Rank() != 0) return;
  for (int z = 1; z <= 2; ++z) {
    EXPECT_DOUBLE_EQ(m->routed_direct()[0][z], 4.0);
    EXPECT_DOUBLE_EQ(m->routed_interflow()[0][z], 1.5);
    EXPECT_DOUBLE_EQ((*m->GetQg())[0][z], 5.5);
  }
}

TEST(UnsatzonStep, TheInitialBaseFlowFollowsTheGroundwaterDistanceAndStartsQg) {
  StepFixture fx;
  Matrix2& area = fx.AddGrid(7, "RelCellArea", 1.0);
  area[2][2] = 3.0;
  area[4][1] = 0.5;
  fx.Write(Options());
  auto m = fx.SoilModelFixture::Build();
  Matrix2& distance = fx.Grid("groundwater_distance");
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 3; ++c) distance[r][c] = 0.5 * r + 0.1 * c;
  m->SelectInputGrid(0);
  m->InitTracers(0, kNoTracers, fx.statistics);
  const double q0[] = {0.0, 0.01, 0.02};
  const double k[] = {0.0, 0.25, 0.0};
  std::vector<double> sum(3, 0.0), weight(3, 0.0);
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 3; ++c) {
      const int z = r <= 3 ? 1 : 2;
      const double d = 0.5 * r + 0.1 * c;
      if ((r - 1) % par::Size() == par::Rank()) {
        EXPECT_DOUBLE_EQ(fx.Grid("baseflow")[r][c], q0[z] * std::exp(d * k[z])) << r << c;
      }
      sum[std::size_t(z)] += q0[z] * std::exp(d * k[z]) * area[r][c];
      weight[std::size_t(z)] += area[r][c];
    }
  // The mean over all the subbasin's cells, on every process.
  for (int z = 1; z <= 2; ++z)
    EXPECT_NEAR((*m->GetQg())[0][z], sum[std::size_t(z)] / weight[std::size_t(z)], 1e-15) << z;
}

// Before the first end of step the total runoff carries the base flow's
// tracer: the groundwater's starting concentration (gwini, per litre also
// for a tracer stored as an amount, cut at max_conc).
TEST(UnsatzonStep, TheTotalRunoffStartsWithTheConcentrationOfTheGroundwater) {
  StepFixture fx;
  Matrix2& area = fx.AddGrid(7, "RelCellArea", 1.0);
  area[2][2] = 3.0;
  fx.AddGrid(20, "concflux_tracer_1_input", 0.0);
  fx.AddGrid(21, "concflux_tracer_2_input", 0.0);
  fx.Write(Options());
  auto m = fx.SoilModelFixture::Build();
  m->SelectInputGrid(0);
  std::vector<TracerDescription> tracers(3);
  for (int t = 1; t <= 2; ++t) {
    TracerDescription& d = tracers[std::size_t(t)];
    d.name = t == 1 ? "amount" : "concentration";
    d.evaporating = t - 1;
    d.soilini = 1.0;
    d.path = fx.dir.path().string() + "/";
    d.statext = "stat";
    d.gridext = "stk";
    d.statcode = 0;
  }
  tracers[1].gwini = 5.0;
  tracers[2].gwini = 7.0;
  tracers[2].max_conc = 4.0;
  m->InitTracers(2, tracers, fx.statistics);
  const Matrix2& qg = *m->GetQg();
  for (int z = 1; z <= 2; ++z) {
    EXPECT_GT(qg[0][z], 0.0) << z;
    EXPECT_NEAR(qg[1][z], 5.0, 1e-14) << z;
    EXPECT_NEAR(qg[2][z], 4.0, 1e-14) << z;
  }
  m->FreeTracers();
}

TEST(UnsatzonStep, TheRunoffArraysNeedTheSecondPhase) {
  StepFixture fx;
  fx.Write(Options());
  auto m = fx.SoilModelFixture::Build();
  EXPECT_EQ(FatalCode([&] { m->GetQg(); }), kCodeRunoffArrayMissing);
  EXPECT_TRUE(Has(fx.screen.str(),
                  "Qg not initialized (may be, tracer module not linked? -> programmers "
                  "error!)"))
      << fx.screen.str();
  EXPECT_EQ(FatalCode([&] { m->GetQBb(); }), kCodeRunoffArrayMissing);
  EXPECT_EQ(FatalCode([&] { m->GetQD(); }), kCodeRunoffArrayMissing);
  EXPECT_EQ(FatalCode([&] { m->GetQI(); }), kCodeRunoffArrayMissing);
  EXPECT_TRUE(Has(fx.screen.str(), "QBb not initialized")) << fx.screen.str();
  // The arrays keep their addresses once made.
  m->InitTracers(0, kNoTracers, fx.statistics);
  Matrix2* qg = m->GetQg();
  fx.Step(*m, 1.0);
  EXPECT_EQ(m->GetQg(), qg);
}

TEST(UnsatzonStep, SwitchedOffTheModelHandsOutNothing) {
  StepFixture fx;
  fx.WriteControl("[unsatzon_model]\n0\n60\n");
  auto m = fx.SoilModelFixture::Build();
  m->InitTracers(0, kNoTracers, fx.statistics);
  m->SelectInputGrid(1);
  EXPECT_EQ(m->GetQg(), nullptr);
  EXPECT_EQ(m->GetQBb(), nullptr);
  EXPECT_EQ(m->GetQD(), nullptr);
  EXPECT_EQ(m->water_input(), nullptr);
  m->BeginStep(kDate);
  m->step(kDate);
  m->EndOfStep(kDate);
  m->FlushStatistics();
}

TEST(UnsatzonStep, TheWaterInputIsTheFirstGridOfTheOrderOfInterceptionAndSnow) {
  struct Case {
    std::vector<std::string> grids;
    int interception_before_snow;
    std::string chosen;
  };
  const Case cases[] = {
      {{"throughfall0", "snowcover_outflow"}, 0, "throughfall0"},
      {{"throughfall0", "snowcover_outflow"}, 1, "snowcover_outflow"},
      {{"snowcover_outflow"}, 0, "snowcover_outflow"},
      {{"throughfall0"}, 1, "throughfall0"},
      {{}, 0, "precipitation"},
      {{}, 1, "precipitation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen + " " + std::to_string(c.interception_before_snow));
    StepFixture fx;
    int index = 8;
    for (const std::string& g : c.grids) fx.AddGrid(index++, g, 0.0);
    fx.Write(Options());
    auto m = fx.SoilModelFixture::Build();
    m->SelectInputGrid(c.interception_before_snow);
    EXPECT_EQ(m->water_input(), &fx.Grid(c.chosen));
    EXPECT_EQ(m->interception_before_snow(), c.interception_before_snow);
    // A second call keeps the grid and stores the flag.
    m->SelectInputGrid(1 - c.interception_before_snow);
    EXPECT_EQ(m->water_input(), &fx.Grid(c.chosen));
    EXPECT_EQ(m->interception_before_snow(), 1 - c.interception_before_snow);
  }
}

TEST(UnsatzonStep, WithoutAnyWaterInputGridTheSelectionEnds) {
  SoilModelFixture fx;
  fx.Write(Options());
  auto m = fx.Build();
  EXPECT_EQ(FatalCode([&] { m->SelectInputGrid(0); }), kCodeGridMissing);
}

// Flow times of subbasin 1 (rows 1-3) in seconds: zones 1, 1, 2 / 1, 2, 3 /
// 2, 2, 3 at hourly steps; subbasin 2 all in zone 1 (row 4: 0 s).
struct FlowTimeFixture : StepFixture {
  FlowTimeFixture() {
    Matrix2& t = AddGrid(9, "flow_times", 0.0);
    const double seconds[3][3] = {{0, 3600, 3601}, {10, 7200, 7201}, {5000, 4000, 9000}};
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 3; ++c) t[r][c] = seconds[r - 1][c - 1];
  }
};

TEST(UnsatzonFlowTimes, ZoneSharesGoToTheModelLogOfProcessZero) {
  FlowTimeFixture fx;
  InDirectory here(fx.dir.path().string());
  const auto m = fx.Build();
  EXPECT_EQ(m->flow_zone_counts(), (std::vector<double>{0, 3, 1}));
  // Shares from the grid: zone 1 holds 3 of 9 cells, zone 2 four, zone 3 two.
  const std::vector<FlowTimeRecord>& q = m->direct_queue(1);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_DOUBLE_EQ(q[1][kQueueShare], 3.0 / 9.0);
  EXPECT_DOUBLE_EQ(q[2][kQueueShare], 4.0 / 9.0);
  EXPECT_DOUBLE_EQ(q[3][kQueueShare], 2.0 / 9.0);
  EXPECT_EQ(q[2][kQueueZone], 2.0);
  // Travel time 0 is zone 1: record 0 stays empty.
  EXPECT_EQ(q[0][kQueueWeights], 0.0);
  // The grid now holds the zone numbers in the own cells.
  if ((3 - 1) % par::Size() == par::Rank()) {
    EXPECT_EQ(fx.Grid("flow_times")[3][3], 3.0);
  }
  if (par::Rank() == 0) {
    EXPECT_TRUE(Has(test::ReadFile(fx.dir.file("modell_0.log")),
                    "\nflow time distribution:\n"
                    "TG\t   1\t(  3\tZonen):\t0.333\t0.444\t0.222\n"
                    "TG\t   2\t(  1\tZonen):\t1.000\n"));
    // The warm-start weights, K times, are process 0's only.
    EXPECT_EQ(q[1][kQueueWeights], 9.0);
    EXPECT_EQ(q[2][kQueueWeights], 6.0);
  } else {
    EXPECT_EQ(q[1][kQueueWeights], 0.0);
  }
}

// With surface routing a subbasin's direct runoff and interflow of a step
// are those its cells gave in the step, from the first step on: no weights
// of cells in later flow-time zones thin them while the queues fill.
TEST(UnsatzonFlowTimes, WithSurfaceRoutingEveryStepPassesOnTheRunoffOfItsCells) {
  FlowTimeFixture fx;
  InDirectory here(fx.dir.path().string());
  const auto m = fx.Build(2, true);
  ASSERT_EQ(m->flow_zone_counts(), (std::vector<double>{0, 3, 1}));
  for (int step = 1; step <= 3; ++step) {
    SCOPED_TRACE(step);
    fx.Step(*m, 4.0 * step, 1.5, 1);
    if (par::Rank() != 0) continue;
    EXPECT_DOUBLE_EQ(m->routed_direct()[0][1], 4.0 * step);
    EXPECT_DOUBLE_EQ(m->routed_interflow()[0][1], 1.5);
    EXPECT_DOUBLE_EQ(m->routed_direct()[0][2], 0.0);
  }
}

TEST(UnsatzonFlowTimes, WithoutTheGridOneZoneAndTheLogSaysSo) {
  StepFixture fx;
  InDirectory here(fx.dir.path().string());
  const auto m = fx.Build();
  EXPECT_EQ(m->direct_queue(2)[1][kQueueShare], 1.0);
  if (par::Rank() == 0) {
    EXPECT_TRUE(Has(test::ReadFile(fx.dir.file("modell_0.log")),
                    "\nflow time distribution will not be calculated since no flow time grid was "
                    "provided\n"));
  }
}

// Under a steady runoff r of every cell the concentrated runoff of
// subbasin 1 grows zone by zone, r * (weights of zones 1..s) / all, and is
// r from step 3 on; the same for 1 and 2 sub-steps and on every process
// count.
TEST(UnsatzonFlowTimes, SteadyRunoffArrivesZoneByZoneWhateverTheSubSteps) {
  const double r = 2.0;
  const double expected[] = {r * 3.0 / 9.0, r * 7.0 / 9.0, r, r, r};
  for (int k : {1, 2}) {
    SCOPED_TRACE(k);
    FlowTimeFixture fx;
    InDirectory here(fx.dir.path().string());
    const auto m = fx.Build(k);
    for (int step = 0; step < 5; ++step) {
      fx.Step(*m, r, r);
      if (par::Rank() != 0) continue;
      EXPECT_NEAR((*m->GetQD())[0][1], expected[step], 1e-14) << step;
      EXPECT_NEAR((*m->GetQI())[0][1], expected[step], 1e-14) << step;
      // Subbasin 2 has one zone: steady from the first step.
      EXPECT_NEAR((*m->GetQD())[0][2], r, 1e-14) << step;
    }
  }
}

// The queues deliver every cell's runoff once: a pulse P of every cell in
// one step reaches the outlet zone by zone, P times each zone's share, and
// the linear storage passes on all of it over the following steps.
TEST(UnsatzonFlowTimes, APulseLeavesThroughTheZonesAndTheStorageExactlyOnce) {
  FlowTimeFixture fx;
  InDirectory here(fx.dir.path().string());
  const auto m = fx.Build(2);
  const double pulse = 5.0;
  const double shares[] = {3.0 / 9.0, 4.0 / 9.0, 2.0 / 9.0, 0.0, 0.0};
  double concentrated = 0.0;
  double routed = 0.0;
  for (int step = 0; step < 120; ++step) {
    fx.Step(*m, step == 0 ? pulse : 0.0, step == 0 ? pulse : 0.0);
    if (par::Rank() != 0) continue;
    if (step < 5) {
      EXPECT_NEAR((*m->GetQD())[0][1], pulse * shares[step], 1e-14) << step;
    }
    concentrated += (*m->GetQD())[0][1];
    routed += m->routed_interflow()[0][1];
  }
  if (par::Rank() != 0) return;
  EXPECT_NEAR(concentrated, pulse, 1e-13);
  // Interflow storage of 3 h: 120 steps leave exp(-40) of it behind.
  EXPECT_NEAR(routed, pulse, 1e-12);
}

TEST(UnsatzonFlowTimes, ANegativeTravelTimeAtAModelCellEndsTheSetUp) {
  FlowTimeFixture fx;
  InDirectory here(fx.dir.path().string());
  fx.Grid("flow_times")[2][3] = -9999.0;
  EXPECT_EQ(FatalCode([&] { fx.Build(); }), kCodeFlowTimesNoData);
  if ((2 - 1) % par::Size() == par::Rank()) {
    EXPECT_TRUE(Has(fx.screen.str(), "negative flow travel time -9999 s in")) << fx.screen.str();
  }
  if ((2 - 1) % par::Size() == par::Rank()) {
    EXPECT_TRUE(Has(fx.screen.str(), "at row 2, column 3")) << fx.screen.str();
  }
}

TEST(UnsatzonFlowTimes, ASubbasinWithoutCellsInItsFirstZoneEndsTheSetUp) {
  FlowTimeFixture fx;
  InDirectory here(fx.dir.path().string());
  for (int c = 1; c <= 3; ++c) fx.Grid("flow_times")[4][c] = 5000.0;
  EXPECT_EQ(FatalCode([&] { fx.Build(); }), kCodeFlowTimesFirstZoneEmpty);
  EXPECT_TRUE(Has(fx.screen.str(),
                  "in flow-travel-time grid: the first time zone of subbasin 2 has no "
                  "cells!"))
      << fx.screen.str();
}

TEST(UnsatzonSecondPhase, PartsNotBuiltYetEndTheRunBeforeTheFirstStep) {
  {
    // Re-infiltration along the river links is built: switch 2 sets up.
    SCOPED_TRACE("reinfiltration");
    StepFixture fx;
    test::UnsatzonBodyOptions o = Options();
    o.reinfiltration = 2;
    fx.Write(o, fx.more);
    auto m = fx.SoilModelFixture::Build();
    EXPECT_NO_THROW(m->InitTracers(0, kNoTracers, fx.statistics));
    EXPECT_FALSE(Has(fx.screen.str(), "re-infiltration")) << fx.screen.str();
  }
  {
    // The coupling with the groundwater model is built: it needs the
    // groundwater model's grids.
    SCOPED_TRACE("groundwater");
    StepFixture fx;
    fx.Write(Options());
    auto m = fx.SoilModelFixture::Build();
    m->groundwater_flag = 1;
    EXPECT_EQ(FatalCode([&] { m->InitTracers(0, kNoTracers, fx.statistics); }), kCodeGridMissing);
    EXPECT_TRUE(Has(fx.screen.str(), "aquifer_thickness_1")) << fx.screen.str();
  }
  {
    // The dump mode is built: the second phase goes on.
    SCOPED_TRACE("dump mode");
    StepFixture fx;
    fx.Write(Options());
    auto m = fx.SoilModelFixture::Build();
    DumpOptions dump;
    dump.dump_mode = true;
    m->SetDumpMode(dump);
    EXPECT_EQ(FatalCode([&] { m->InitTracers(0, kNoTracers, fx.statistics); }), -1);
    EXPECT_FALSE(Has(fx.screen.str(), "dump mode")) << fx.screen.str();
  }
}

}  // namespace
}  // namespace torva

// The sub-step loop of the surface routing and its runoff hand-over on small
// grids spread over the processes that run the test: the water balance of
// every method, closed forms of the kinematic wave and of the linear
// storages, the diffusion wave of method 6 and its dump file. The soil model
// is played by the test: it puts the runoff of each soil sub-step into
// "directflow" (the water left on the surface included) and "interflow",
// and hands in the base flow and the storage constants.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "grids/distribution_sweep.h"
#include "lateral/surface_step_kernels.h"
#include "support/test_support.h"
#include "surfrout_fixture.h"

namespace torva {
namespace {

using test::FatalCode;
using test::Section;

class SurfaceStepTest : public test::SurfaceRoutingTest {
 protected:
  void TearDown() override { in_dir_.reset(); }
  // The grids, the partition and a working directory of this process (the
  // model log, dump and state files go there). The rows are padded with
  // cells outside the model up to 12 columns, so that the partition can
  // split a row between three processes.
  void Basin(int nrows, int ncols, const std::vector<double>& zones,
             const std::vector<double>& elevation) {
    in_dir_.reset();
    ncols_ = ncols;
    const int width = std::max(ncols, 12);
    std::vector<double> z(std::size_t(nrows * width), kNoData), e = z;
    for (int r = 0; r < nrows; ++r)
      for (int c = 0; c < ncols; ++c) {
        z[std::size_t(r * width + c)] = zones[std::size_t(r * ncols + c)];
        e[std::size_t(r * width + c)] = elevation[std::size_t(r * ncols + c)];
      }
    Init(nrows, width, z, e);
    Partition();
    in_dir_.emplace(fx_->dir.path());
  }
  void Rivers(const std::function<bool(int, int)>& river) {
    const GridGeometry& g = fx_->settings.geometry;
    for (int r = 1; r <= g.nrows; ++r)
      for (int c = 1; c <= g.ncols; ++c) {
        const double v = c <= ncols_ && river(r, c) ? 1.0 : 0.0;
        Grid("river_depth")[r][c] = v;
        Grid("river_width")[r][c] = v;
      }
  }
  // Tracer set-up (descriptions 0..T, none by default) and the soil
  // model's arrays.
  void Ready(surfaceroutingclass& m, double qbb = 0.0, double kd = 0.0, double ki = 0.0,
             const std::vector<TracerDescription>& tracers = std::vector<TracerDescription>(1)) {
    m.InitTracers(static_cast<int>(tracers.size()) - 1, tracers, statistics_);
    const std::size_t n = static_cast<std::size_t>(fx_->settings.zones->count) + 1;
    qbb_.assign(n, qbb);
    kd_.assign(n, kd);
    ki_.assign(n, ki);
    m.SetQBb(&qbb_);
    m.SetKelsqd(&kd_);
    m.SetKelsqi(&ki_);
    m.SetInitialized(1);
  }
  // f(r, c) on the own cells of this process.
  void Own(const surfaceroutingclass& m, const std::function<void(int, int)>& f) {
    ForEachOwnCell(m.cells(), f);
  }
  // The sum over the model cells of all processes; `which`: 0 every cell,
  // 1 river cells, 2 the others.
  double Total(const surfaceroutingclass& m, const Matrix2& grid, int which = 0) {
    double s = 0.0;
    Own(m, [&](int r, int c) {
      if ((which == 1 && !m.IsRiver(r, c)) || (which == 2 && m.IsRiver(r, c))) return;
      s += grid[r][c];
    });
    return par::ReduceSum(s);
  }
  // The soil model's part of a sub-step: what stays on the surface plus
  // `input` [mm] becomes the direct runoff of every cell.
  void Rain(const surfaceroutingclass& m, double input) {
    Matrix2& df = Grid("directflow");
    const Matrix2& storage = Grid("SurfStorSiltingUp");
    Own(m, [&](int r, int c) { df[r][c] = storage[r][c] + input; });
  }

  // Three rows of seven cells falling 1 m per 100 m to a river in column 7.
  void TiltedPlane() {
    std::vector<double> z(21);
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 7; ++c) z[std::size_t((r - 1) * 7 + c - 1)] = 100.0 - (c - 1);
    Basin(3, 7, std::vector<double>(21, 1.0), z);
    Rivers([](int, int c) { return c == 7; });
  }

  std::unique_ptr<surfaceroutingclass> DrainPonded(const std::function<double(int, int)>& ponded,
                                                   double& share);

  std::optional<test::InDirectory> in_dir_;
  int ncols_ = 0;
  std::vector<double> qbb_, kd_, ki_;
};

const ModelDate kDate{1, 1, 5, 2020};

TEST(SurfaceStepKernels, SubStepLengthAndCount) {
  const struct {
    double step, stable, shortest, longest, dt;
    int count;
  } cases[] = {
      {3600, 700, 10, 600, 600, 7},    // six parts of 600 s
      {3600, 1e36, 10, 600, 600, 7},   // nothing flows: the longest
      {3600, 5, 10, 600, 10, 361},     // never below the shortest
      {3600, 1000, 10, 3600, 900, 5},  // 3600 / (3 + 1)
      {1800, 1800, 1800, 1800, 1800, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stable);
    const surface::SubStepPlan p = surface::PlanSubSteps(c.step, c.stable, c.shortest, c.longest);
    EXPECT_DOUBLE_EQ(p.dt, c.dt);
    EXPECT_EQ(p.count, c.count);
  }
}

TEST(SurfaceStepKernels, StorageOutflowAndLinearStorage) {
  EXPECT_EQ(surface::OutflowScale(300.0, 100.0), 100.0 / 300.0);
  EXPECT_EQ(surface::OutflowScale(50.0, 100.0), 1.0);
  EXPECT_EQ(surface::OutflowScale(5.0, 0.0), 0.0);
  const surface::StorageBalance deficit = surface::BalanceStorage(2.0, 1.0, 5.0);
  EXPECT_EQ(deficit.storage, 0.0);
  EXPECT_EQ(deficit.outflow, 3.0);
  const surface::StorageBalance kept = surface::BalanceStorage(2.0, 1.0, 0.5);
  EXPECT_EQ(kept.storage, 2.5);
  EXPECT_EQ(kept.outflow, 0.5);
  // b = exp(-60 / 120).
  const double b = std::exp(-0.5);
  EXPECT_DOUBLE_EQ(surface::LinearStorage(4.0, 1.0, 120.0, 60.0), 4.0 * (1 - b) + b);
  EXPECT_EQ(surface::LinearStorage(4.0, 1.0, 0.0, 60.0), 4.0);
}

TEST_F(SurfaceStepTest, DryHourRunsSixSubStepsOfTheLongestLength) {
  Basin(3, 4, {1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2},
        {40, 30, 20, 10, 41, 31, 21, 11, 42, 32, 22, 12});
  Section s;
  s.shortest = 10.0;
  s.longest = 600.0;
  auto m = Build(s);
  Ready(*m);
  m->BeginStep(kDate);
  Rain(*m, 0.0);
  m->step(kDate);
  EXPECT_EQ(m->substeps_done(), 6);
  EXPECT_EQ(m->last_substep(), 600.0);
}

// A plane falling 1 m per 100 m to a river in column 7 (method 2, K_St 25)
// under the depth whose kinematic velocity K_St h^(2/3) s^(1/2) crosses a
// cell in 700 s: the hour is split into six sub-steps of 600 s.
TEST_F(SurfaceStepTest, StableStepOf700SecondsGivesSixSubStepsOf600) {
  TiltedPlane();
  Section s;
  s.shortest = 10.0;
  s.longest = 600.0;
  auto m = Build(s);
  Ready(*m);
  const double v = 100.0 / 700.0;                    // [m/s]
  const double h = std::pow(v / (25.0 * 0.1), 1.5);  // [m]
  m->BeginStep(kDate);
  Rain(*m, h * 1000.0);
  m->step(kDate);
  EXPECT_NEAR(m->stable_substep(), 700.0, 7.0);
  EXPECT_EQ(m->substeps_done(), 6);
  EXPECT_EQ(m->last_substep(), 600.0);
}

// Three rows falling east to a river in column 4. Cell 1 holds 10 mm but
// its discharge would carry three times that in the sub-step: it gives
// what it holds, and its neighbour receives exactly that.
TEST_F(SurfaceStepTest, ACellThatWouldOverDrainGivesWhatItHolds) {
  Basin(3, 4, std::vector<double>(12, 1.0), {4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1});
  Rivers([](int, int c) { return c == 4; });
  auto m = Build(Section{});
  Ready(*m);
  Matrix2& storage = Grid("SurfStorSiltingUp");
  Matrix3& q = m->fluxes_stack();
  const double dt = 100.0;
  Own(*m, [&](int r, int c) {
    storage[r][c] = c == 1 ? 10.0 : c == 3 ? 5.0 : 0.0;
    for (int l = 0; l <= 8; ++l) q[r][c][l] = 0.0;
    if (c == 1) q[r][c][3] = q[r][c][0] = 3.0;  // 300 m3 of 100 m3
    if (c == 3) q[r][c][3] = q[r][c][0] = 0.2;  // 20 m3 of 50 m3
  });
  const double before = Total(*m, storage);
  m->MoveByDirections(dt);
  const Matrix2& df = Grid("directflow");
  Own(*m, [&](int r, int c) {
    SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
    const double expected[] = {0, 0.0, 10.0, 3.0, 0.0};
    EXPECT_NEAR(storage[r][c], expected[c], 1e-12);
    EXPECT_EQ(df[r][c], c == 4 ? 2.0 : 0.0);
    if (c == 1) {
      EXPECT_NEAR(q[r][c][3], 1.0, 1e-15);
    }
  });
  EXPECT_NEAR(Total(*m, storage) + Total(*m, df), before, 1e-12 * before);
}

// A slope falling west to a river in column 1 with a pit in it: whatever
// the method, the direct runoff taken over is the surface storage plus what
// the river cells received, in every call.
TEST_F(SurfaceStepTest, MethodsOneToFiveKeepTheWater) {
  std::vector<double> z(36);
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 6; ++c) z[std::size_t((r - 1) * 6 + c - 1)] = 10 + 0.5 * (c - 1) + 0.2 * r;
  z[3 * 6 + 2] = 9.0;  // the pit at (4, 3)
  for (int method = 1; method <= 5; ++method) {
    SCOPED_TRACE(method);
    Basin(6, 6, std::vector<double>(36, 1.0), z);
    Rivers([](int, int c) { return c == 1; });
    Section s;
    s.flow_path = method;
    auto m = Build(s, 2);
    Ready(*m);
    const Matrix2& storage = Grid("SurfStorSiltingUp");
    const Matrix2& df = Grid("directflow");
    double delivered = 0.0;
    double input = 0.0;
    for (int step = 0; step < 3; ++step) {
      m->BeginStep(kDate);
      for (int k = 0; k < 2; ++k) {
        Rain(*m, 5.0);
        const double taken = Total(*m, df);
        input += 36 * 5.0;
        m->step(kDate);
        const double rivers = Total(*m, df, 1);
        delivered += rivers;
        EXPECT_NEAR(Total(*m, storage) + rivers, taken, 1e-10 * taken);
        EXPECT_EQ(Total(*m, df, 2), 0.0);
        Own(*m, [&](int r, int c) { EXPECT_GE(storage[r][c], 0.0); });
      }
      m->EndOfStep(kDate);
    }
    EXPECT_GT(delivered, 0.0);
    EXPECT_NEAR(delivered + Total(*m, storage), input, 1e-10 * input);
    m.reset();
  }
}

// A plane of six cells falling 1 m per 100 m to a river in column 7, under
// 10 mm/h in steps of a minute (method 2, K_St 25): the steady depth at
// distance x from the top is (i x / (K_St s^1/2))^(3/5) and the river
// receives i times the area of the plane.
TEST_F(SurfaceStepTest, TiltedPlaneReachesTheKinematicSteadyState) {
  TiltedPlane();
  Section s;
  s.interval = 5;
  s.shortest = 300.0;
  s.longest = 300.0;
  auto m = Build(s);
  Ready(*m);
  const double i = 10.0 / 3600.0 / 1000.0;     // [m/s]
  const double per_step = i * 300.0 * 1000.0;  // [mm]
  const double L = 100.0, k_st = 25.0, slope = 0.01;
  const Matrix2& df = Grid("directflow");
  const Matrix2& storage = Grid("SurfStorSiltingUp");
  double delivered = 0.0;
  for (int step = 0; step < 60; ++step) {
    m->BeginStep(kDate);
    Rain(*m, per_step);
    m->step(kDate);
    delivered = Total(*m, df, 1);
    m->EndOfStep(kDate);
  }
  // [m3/s] over the 21 cells, the river cells' own rain included.
  EXPECT_NEAR(delivered / 1000.0 * L * L / 300.0, i * 21 * L * L, 0.005 * i * 21 * L * L);
  Own(*m, [&](int r, int c) {
    if (c == 7) return;
    SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
    // The depth the discharge is computed from: after the input.
    const double h = (storage[r][c] + per_step) / 1000.0;
    const double x = c * L;
    EXPECT_NEAR(h, std::pow(i * x / (k_st * std::sqrt(slope)), 0.6), 0.01 * h);
  });
}

// A V-shaped valley: sides of three cells falling 1 m per cell to a river
// in column 4, under 10 mm/h. The delivery approaches the input once the
// side plane's kinematic time of concentration has passed.
TEST_F(SurfaceStepTest, VShapedCatchmentDeliversTheInputAfterTheTimeOfConcentration) {
  std::vector<double> z(6 * 7);
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 7; ++c)
      z[std::size_t((r - 1) * 7 + c - 1)] = 100 + 0.2 * r + std::abs(c - 4);
  Basin(6, 7, std::vector<double>(42, 1.0), z);
  Rivers([](int, int c) { return c == 4; });
  Section s;
  s.interval = 5;
  s.shortest = 300.0;
  s.longest = 300.0;
  auto m = Build(s);
  Ready(*m);
  const double i = 10.0 / 3600.0 / 1000.0;
  const double per_step = i * 300.0 * 1000.0;
  // t_c = (L / (alpha i^(m - 1)))^(1/m), alpha = K_St s^1/2, m = 5/3.
  const double t_c = std::pow(300.0 / (25.0 * 0.1 * std::pow(i, 2.0 / 3.0)), 0.6);
  const Matrix2& df = Grid("directflow");
  std::vector<double> fraction;  // delivery / input after each call of five minutes
  for (int step = 0; step < static_cast<int>(3 * t_c / 300.0); ++step) {
    m->BeginStep(kDate);
    Rain(*m, per_step);
    m->step(kDate);
    fraction.push_back(Total(*m, df, 1) / (42 * per_step));
    m->EndOfStep(kDate);
  }
  const auto at = [&](double t) { return fraction.at(std::size_t(t / 300.0) - 1); };
  EXPECT_LT(at(0.25 * t_c), 0.6);
  EXPECT_GT(at(2.5 * t_c), 0.97);
  std::size_t reached = 0;
  while (reached < fraction.size() && fraction[reached] < 0.9) ++reached;
  const double t90 = 300.0 * double(reached + 1);
  EXPECT_GT(t90, 0.5 * t_c);
  EXPECT_LT(t90, 2.0 * t_c);
}

// Only river cells, two soil sub-steps per hour: a pulse of 6 mm and 1 mm
// of interflow in every sub-step. The inputs are the step's sums, the
// linear storages let them decay by b = exp(-60 / k) per step, and Qg adds
// the base flow.
TEST_F(SurfaceStepTest, PulseDecaysInTheLinearStoragesAndQgAddsTheBaseFlow) {
  Basin(3, 2, std::vector<double>(6, 1.0), std::vector<double>(6, 10.0));
  Rivers([](int, int) { return true; });
  auto m = Build(Section{}, 2);
  Ready(*m, 0.5, 120.0, 60.0);
  const double bd = std::exp(-60.0 / 120.0), bi = std::exp(-60.0 / 60.0);
  Matrix2& inter = Grid("interflow");
  for (int step = 0; step <= 4; ++step) {
    SCOPED_TRACE(step);
    m->BeginStep(kDate);
    for (int k = 0; k < 2; ++k) {
      Own(*m, [&](int r, int c) { inter[r][c] = step == 0 ? 1.0 : 0.0; });
      Rain(*m, step == 0 && k == 0 ? 6.0 : 0.0);
      m->step(kDate);
    }
    m->EndOfStep(kDate);
    if (step == 0) {
      EXPECT_NEAR(m->direct_input()[0][1], 6.0, 1e-12);
      EXPECT_NEAR(m->inter_input()[0][1], 2.0, 1e-12);
    }
    const double qd = 6.0 * (1 - bd) * std::pow(bd, step);
    const double qi = 2.0 * (1 - bi) * std::pow(bi, step);
    EXPECT_NEAR(m->direct_runoff()[0][1], qd, 1e-12);
    EXPECT_NEAR(m->inter_runoff()[0][1], qi, 1e-12);
    EXPECT_NEAR((*m->GetQg())[0][1], qd + qi + 0.5, 1e-12);
  }
}

TEST_F(SurfaceStepTest, HandOverNeedsTheSoilModelArrays) {
  Basin(3, 2, std::vector<double>(6, 1.0), std::vector<double>(6, 10.0));
  auto m = Build(Section{});
  std::vector<TracerDescription> none(1);
  m->InitTracers(0, none, statistics_);
  m->BeginStep(kDate);
  EXPECT_EQ(FatalCode([&] { m->EndOfStep(kDate); }), 57);
}

// The slope with the pit of the water test in two subbasins (rows 1 to 3
// and 4 to 6), each with its river cells in column 1, closed against each
// other (flow control 3), routed by the diffusion wave with two tracers:
// tracer 1 has the concentration 3 everywhere and stays at 3 on every wet
// cell and in the runoff of every river cell; tracer 2 varies from cell to
// cell, and in every subbasin and call the mass taken over equals the mass
// left on the surface plus the mass in the runoff of the river cells.
TEST_F(SurfaceStepTest, DiffusionWaveCarriesTracersAndKeepsTheirMassInEverySubbasin) {
  std::vector<double> z(36), zones(36);
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 6; ++c) {
      z[std::size_t((r - 1) * 6 + c - 1)] = 10 + 0.5 * (c - 1) + 0.2 * r;
      zones[std::size_t((r - 1) * 6 + c - 1)] = r <= 3 ? 1.0 : 2.0;
    }
  z[3 * 6 + 2] = 9.0;
  Basin(6, 6, zones, z);
  Rivers([](int, int c) { return c == 1; });
  for (const char* id : {"_CONC_QD_1_", "_CONC_QI_1_", "_CONC_QD_2_", "_CONC_QI_2_"}) Put(id, 0.0);
  Section s;
  s.method = 3;
  s.flow_path = 6;
  auto m = Build(s, 2);
  std::vector<TracerDescription> tracers(3);
  tracers[1].name = "cl_";
  tracers[2].name = "br_";
  Ready(*m, 0.0, 0.0, 0.0, tracers);
  const Matrix2& storage = Grid("SurfStorSiltingUp");
  Matrix2& df = Grid("directflow");
  Matrix2& c1 = Grid("_CONC_QD_1_");
  Matrix2& c2 = Grid("_CONC_QD_2_");
  const Matrix2& s1 = *m->grid("concstor_tracer_1_SiltingUpModel");
  const Matrix2& s2 = *m->grid("concstor_tracer_2_SiltingUpModel");
  const auto subbasin = [](int r) { return r <= 3 ? 0 : 1; };
  double delivered = 0.0;
  for (int step = 0; step < 3; ++step) {
    m->BeginStep(kDate);
    for (int k = 0; k < 2; ++k) {
      // The soil model mixes the water left on the surface with 5 mm of
      // runoff of concentration 3 (tracer 1) and r + 2c (tracer 2).
      double taken[2] = {0.0, 0.0};
      Own(*m, [&](int r, int c) {
        const double left = m->IsRiver(r, c) ? 0.0 : storage[r][c];
        df[r][c] = left + 5.0;
        c1[r][c] = 3.0;
        c2[r][c] = (left * (m->IsRiver(r, c) ? 0.0 : s2[r][c]) + 5.0 * (r + 2 * c)) / df[r][c];
        taken[subbasin(r)] += df[r][c] * c2[r][c];
      });
      m->step(kDate);
      double kept[2] = {0.0, 0.0};
      Own(*m, [&](int r, int c) {
        SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
        if (m->IsRiver(r, c)) {
          // The runoff's mass is the difference of the subbasin's masses
          // before and after a sub-step: rounding of those, not of it.
          if (df[r][c] > 0.0) {
            EXPECT_NEAR(c1[r][c], 3.0, 1e-10);
          }
          kept[subbasin(r)] += df[r][c] * c2[r][c];
          delivered += df[r][c];
        } else {
          if (storage[r][c] > 1e-6) {
            EXPECT_NEAR(s1[r][c], 3.0, 1e-12);
          }
          EXPECT_EQ(c1[r][c], 0.0);
          kept[subbasin(r)] += storage[r][c] * s2[r][c];
        }
      });
      for (int b = 0; b < 2; ++b) {
        const double in = par::ReduceSum(taken[b]);
        EXPECT_NEAR(par::ReduceSum(kept[b]), in, 1e-9 * in) << "subbasin " << b + 1;
      }
    }
    m->EndOfStep(kDate);
  }
  // Water reached the rivers.
  EXPECT_GT(par::ReduceSum(delivered), 1.0);
}

// Flow control 3 on the tilted plane: columns 1 to 3 form subbasin 1,
// without river, columns 4 to 7 subbasin 2, with the river in column 7. No
// water crosses the border: subbasin 1 holds all the rain it got, piled up
// against the border, and the faces on the border carry nothing.
TEST_F(SurfaceStepTest, FlowControl3KeepsTheWaterOfEachSubbasinOnItsSide) {
  std::vector<double> z(21), zones(21);
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 7; ++c) {
      z[std::size_t((r - 1) * 7 + c - 1)] = 100.0 - (c - 1);
      zones[std::size_t((r - 1) * 7 + c - 1)] = c <= 3 ? 1.0 : 2.0;
    }
  Basin(3, 7, zones, z);
  Rivers([](int, int c) { return c == 7; });
  Section s;
  s.method = 3;
  s.flow_path = 6;
  s.velocity_iterations = 100;
  s.velocity_tolerance = 0.0;
  s.shortest = 300.0;
  auto m = Build(s);
  Ready(*m);
  const Matrix2& storage = Grid("SurfStorSiltingUp");
  for (int step = 1; step <= 3; ++step) {
    m->BeginStep(kDate);
    Rain(*m, 10.0);
    m->step(kDate);
    m->EndOfStep(kDate);
    double held = 0.0;
    Own(*m, [&](int r, int c) {
      if (c > 3) return;
      held += storage[r][c];
      // Nothing flows over the border faces.
      if (c == 3) {
        EXPECT_EQ(m->fluxes_stack()[r][c][3], 0.0) << r;
      }
    });
    // 10 mm on each of the 9 cells of subbasin 1 per step.
    EXPECT_NEAR(par::ReduceSum(held), 90.0 * step, 1e-9 * 90.0 * step) << step;
  }
  Own(*m, [&](int r, int c) {
    if (c == 4) {
      EXPECT_EQ(m->fluxes_stack()[r][c][7], 0.0) << r;
    }
  });
  // Piled against the border: the border cells hold more than the others,
  // which drained towards them.
  double border = 0.0, upslope = 0.0;
  Own(*m, [&](int r, int c) {
    if (c == 3) border += storage[r][c];
    if (c == 1) upslope += storage[r][c];
  });
  EXPECT_GT(par::ReduceSum(border), 1.5 * par::ReduceSum(upslope));
}

// The slope with the pit of the water test and two tracers: tracer 1 has
// the concentration 3 everywhere and stays at 3 on every wet cell and in
// the runoff of every river cell; tracer 2 varies from cell to cell and its
// mass is kept as the water is: the mass taken over equals the mass on the
// surface plus the mass in the runoff of the river cells, in every call.
TEST_F(SurfaceStepTest, TracersMoveWithTheWaterInMethodsOneToFive) {
  std::vector<double> z(36);
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 6; ++c) z[std::size_t((r - 1) * 6 + c - 1)] = 10 + 0.5 * (c - 1) + 0.2 * r;
  z[3 * 6 + 2] = 9.0;
  for (int method = 1; method <= 5; ++method) {
    SCOPED_TRACE(method);
    Basin(6, 6, std::vector<double>(36, 1.0), z);
    Rivers([](int, int c) { return c == 1; });
    for (const char* id : {"_CONC_QD_1_", "_CONC_QI_1_", "_CONC_QD_2_", "_CONC_QI_2_"})
      Put(id, 0.0);
    Section s;
    s.flow_path = method;
    auto m = Build(s, 2);
    std::vector<TracerDescription> tracers(3);
    tracers[1].name = "cl_";
    tracers[2].name = "br_";
    Ready(*m, 0.0, 0.0, 0.0, tracers);
    const Matrix2& storage = Grid("SurfStorSiltingUp");
    Matrix2& df = Grid("directflow");
    Matrix2& c1 = Grid("_CONC_QD_1_");
    Matrix2& c2 = Grid("_CONC_QD_2_");
    const Matrix2& s1 = *m->grid("concstor_tracer_1_SiltingUpModel");
    const Matrix2& s2 = *m->grid("concstor_tracer_2_SiltingUpModel");
    for (int step = 0; step < 3; ++step) {
      m->BeginStep(kDate);
      for (int k = 0; k < 2; ++k) {
        // The soil model mixes the water left on the surface with 5 mm of
        // runoff of concentration 3 (tracer 1) and r + 2c (tracer 2).
        double taken = 0.0;
        Own(*m, [&](int r, int c) {
          const double left = m->IsRiver(r, c) ? 0.0 : storage[r][c];
          df[r][c] = left + 5.0;
          c1[r][c] = 3.0;
          c2[r][c] = (left * (m->IsRiver(r, c) ? 0.0 : s2[r][c]) + 5.0 * (r + 2 * c)) / df[r][c];
          taken += df[r][c] * c2[r][c];
        });
        taken = par::ReduceSum(taken);
        m->step(kDate);
        double kept = 0.0;
        Own(*m, [&](int r, int c) {
          SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
          if (m->IsRiver(r, c)) {
            if (df[r][c] > 0.0) {
              EXPECT_NEAR(c1[r][c], 3.0, 1e-12);
            }
            kept += df[r][c] * c2[r][c];
          } else {
            if (storage[r][c] > 1e-6) {
              EXPECT_NEAR(s1[r][c], 3.0, 1e-8);
            }
            EXPECT_EQ(c1[r][c], 0.0);
            kept += storage[r][c] * s2[r][c];
          }
        });
        EXPECT_NEAR(par::ReduceSum(kept), taken, 1e-10 * taken);
      }
      m->EndOfStep(kDate);
    }
    m.reset();
  }
}

// The pulse of the linear-storage test carries a tracer: 4 in the direct
// runoff, 2 in the interflow. Each storage gives out what it was given, so
// its concentration stays, and Qg mixes them with the base flow, which the
// soil model hands without tracer: (4 QD + 2 QI) / (QD + QI + QB) in every
// step (with two soil sub-steps, not twice that).
TEST_F(SurfaceStepTest, TracerPulseLeavesTheLinearStoragesAtItsConcentration) {
  Basin(3, 2, std::vector<double>(6, 1.0), std::vector<double>(6, 10.0));
  Rivers([](int, int) { return true; });
  Put("_CONC_QD_1_", 0.0);
  Put("_CONC_QI_1_", 0.0);
  auto m = Build(Section{}, 2);
  std::vector<TracerDescription> tracers(2);
  tracers[1].name = "cl_";
  Ready(*m, 0.5, 120.0, 60.0, tracers);
  const double bd = std::exp(-60.0 / 120.0), bi = std::exp(-60.0 / 60.0);
  Matrix2& inter = Grid("interflow");
  for (int step = 0; step <= 3; ++step) {
    SCOPED_TRACE(step);
    m->BeginStep(kDate);
    for (int k = 0; k < 2; ++k) {
      Own(*m, [&](int r, int c) {
        inter[r][c] = step == 0 ? 1.0 : 0.0;
        Grid("_CONC_QI_1_")[r][c] = 2.0;
        Grid("_CONC_QD_1_")[r][c] = 4.0;
      });
      Rain(*m, step == 0 && k == 0 ? 6.0 : 0.0);
      m->step(kDate);
    }
    m->EndOfStep(kDate);
    const double qd = 6.0 * (1 - bd) * std::pow(bd, step);
    const double qi = 2.0 * (1 - bi) * std::pow(bi, step);
    EXPECT_NEAR(m->direct_runoff()[1][1], 4.0, 1e-12);
    EXPECT_NEAR(m->inter_runoff()[1][1], 2.0, 1e-12);
    EXPECT_NEAR((*m->GetQg())[1][1], (4.0 * qd + 2.0 * qi) / (qd + qi + 0.5), 1e-12);
  }
}

// Without the sealing model the surface routing keeps its own storage
// grid of a tracer and decays a radioactive one there over each soil
// sub-step: after the take-over of a flat basin without rivers (no water
// moves) the concentration is c · exp(-t / (1.442695041111 · half time))
// with t the soil sub-step in days.
TEST_F(SurfaceStepTest, RadioactiveTracerDecaysOverTheSoilSubStep) {
  Basin(3, 2, std::vector<double>(6, 1.0), std::vector<double>(6, 10.0));
  Rivers([](int, int) { return false; });
  Put("_CONC_QD_1_", 0.0);
  Put("_CONC_QI_1_", 0.0);
  Put("_CONC_QD_2_", 0.0);
  Put("_CONC_QI_2_", 0.0);
  auto m = Build(Section{}, 2);
  std::vector<TracerDescription> tracers(3);
  tracers[1].name = "tri";
  tracers[1].radioactive = 1;
  tracers[1].half_time = 0.5;  // [d]
  tracers[2].name = "cl_";
  tracers[2].half_time = -9999.0;
  Ready(*m, 0.0, 0.0, 0.0, tracers);
  m->BeginStep(kDate);
  Own(*m, [&](int r, int c) {
    Grid("_CONC_QD_1_")[r][c] = 8.0;
    Grid("_CONC_QD_2_")[r][c] = 8.0;
  });
  Rain(*m, 2.0);
  m->step(kDate);
  const double t = 60.0 / 2.0 / 60.0 / 24.0;
  Own(*m, [&](int r, int c) {
    EXPECT_NEAR((*m->grid("concstor_tracer_1_SiltingUpModel"))[r][c],
                8.0 * std::exp(-t / (1.442695041111 * 0.5)), 1e-12);
    EXPECT_EQ((*m->grid("concstor_tracer_2_SiltingUpModel"))[r][c], 8.0);
  });
}

// A bowl of 5 x 5 cells around a river cell in its centre.
std::vector<double> Bowl() {
  std::vector<double> z(25);
  for (int r = 1; r <= 5; ++r)
    for (int c = 1; c <= 5; ++c)
      z[std::size_t((r - 1) * 5 + c - 1)] = 10.0 + 0.1 * ((r - 3) * (r - 3) + (c - 3) * (c - 3));
  return z;
}

TEST_F(SurfaceStepTest, DiffusionWaveKeepsDryCellsAtTheGround) {
  Basin(5, 5, std::vector<double>(25, 1.0), Bowl());
  Rivers([](int r, int c) { return r == 3 && c == 3; });
  Section s;
  s.flow_path = 6;
  auto m = Build(s);
  Ready(*m);
  m->BeginStep(kDate);
  Rain(*m, 0.0);
  m->step(kDate);
  const Matrix2& head = *m->grid("SurfaceRoutingHead");
  const Matrix2& z = Grid("elevation");
  Own(*m, [&](int r, int c) {
    EXPECT_EQ(head[r][c], z[r][c]);
    for (int l = 0; l <= 8; ++l) {
      EXPECT_EQ(m->fluxes_stack()[r][c][l], 0.0);
      EXPECT_EQ(m->velocity_stack()[r][c][l], 0.0);
    }
  });
  EXPECT_EQ(Total(*m, Grid("directflow")), 0.0);
}

// Two neighbouring river cells on the dry bowl, with a discharge across
// their common face left in the fluxes stack (as a stack read at the start
// may hold): a river cell computes no faces, so neither receives anything
// from the other and the face holds 0 after the call.
TEST_F(SurfaceStepTest, RiverCellsSendEachOtherNothing) {
  Basin(5, 5, std::vector<double>(25, 1.0), Bowl());
  Rivers([](int r, int c) { return c == 3 && (r == 3 || r == 4); });
  Section s;
  s.flow_path = 6;
  auto m = Build(s);
  Ready(*m);
  Matrix3& fluxes = m->fluxes_stack();
  if (fluxes.HasRow(3)) fluxes[3][3][5] = 1.0;
  if (fluxes.HasRow(4)) fluxes[4][3][1] = 1.0;
  m->BeginStep(kDate);
  Rain(*m, 0.0);
  m->step(kDate);
  Own(*m, [&](int r, int c) {
    if (c != 3 || (r != 3 && r != 4)) return;
    for (int l = 0; l <= 8; ++l) EXPECT_EQ(m->fluxes_stack()[r][c][l], 0.0) << r << " " << l;
  });
}

// Method 6 with its iteration run to convergence, `ponded` [mm] standing on
// each cell at the start: in each of three calls without input the river
// cells receive what the surface lost. `share`: of the water, what was
// delivered.
std::unique_ptr<surfaceroutingclass> SurfaceStepTest::DrainPonded(
    const std::function<double(int, int)>& ponded, double& share) {
  Section s;
  s.flow_path = 6;
  s.velocity_iterations = 200;
  s.velocity_tolerance = 1e-9;
  auto m = Build(s);
  Ready(*m);
  const Matrix2& storage = Grid("SurfStorSiltingUp");
  const Matrix2& df = Grid("directflow");
  Own(*m, [&](int r, int c) { Grid("SurfStorSiltingUp")[r][c] = ponded(r, c); });
  const double initial = Total(*m, storage);
  double delivered = 0.0;
  for (int step = 0; step < 3; ++step) {
    m->BeginStep(kDate);
    Rain(*m, 0.0);
    const double taken = Total(*m, df);
    m->step(kDate);
    delivered += Total(*m, df, 1);
    EXPECT_NEAR(Total(*m, df, 1) + Total(*m, storage), taken, 1e-6 * initial) << step;
    m->EndOfStep(kDate);
  }
  EXPECT_NEAR(delivered + Total(*m, storage), initial, 1e-6 * initial);
  share = delivered / initial;
  return m;
}

// 100 mm ponded on every cell of the bowl drains to the river cell: what it
// received plus what still stands equals what was there, call by call.
TEST_F(SurfaceStepTest, PondedBowlDrainsToItsRiverCell) {
  Basin(5, 5, std::vector<double>(25, 1.0), Bowl());
  Rivers([](int r, int c) { return r == 3 && c == 3; });
  double share = 0.0;
  DrainPonded([](int r, int c) { return r == 3 && c == 3 ? 0.0 : 100.0; }, share);
  EXPECT_GT(share, 0.1);
}

// Three rows of two subbasins: subbasin 1 (columns 1 and 2) drains west to
// its river in column 1 and east over its border into subbasin 2 (columns 3
// and 4, without river), which holds what it receives. Subbasin 1 loses
// more than its river receives: the rivers get only what the surface as a
// whole lost, call by call.
TEST_F(SurfaceStepTest, WaterPassingIntoAnotherSubbasinReachesNoRiverTwice) {
  Basin(3, 4, {1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2},
        {10, 12, 11, 10.5, 10.1, 12.1, 11.1, 10.6, 10.2, 12.2, 11.2, 10.7});
  Rivers([](int, int c) { return c == 1; });
  double share = 0.0;
  const auto m = DrainPonded([](int, int c) { return c == 2 ? 100.0 : 0.0; }, share);
  EXPECT_GT(share, 0.1);
  const Matrix2& storage = Grid("SurfStorSiltingUp");
  double passed = 0.0;  // what stands in subbasin 2
  Own(*m, [&](int r, int c) {
    if (c >= 3) passed += storage[r][c];
  });
  EXPECT_GT(par::ReduceSum(passed), 0.01 * 300.0);
}

// Three rows of two subbasins: subbasin 2 (columns 3 and 4) has no river
// and drains west over its border into subbasin 1, whose river is column 1.
// What subbasin 2 loses reaches that river: delivered plus remaining water
// is the initial volume, call by call.
TEST_F(SurfaceStepTest, SubbasinWithoutRiverDrainsIntoItsNeighboursRiver) {
  Basin(3, 4, {1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2},
        {10, 10.5, 11, 11.5, 10.1, 10.6, 11.1, 11.6, 10.2, 10.7, 11.2, 11.7});
  Rivers([](int, int c) { return c == 1; });
  double share = 0.0;
  DrainPonded([](int, int c) { return c >= 3 ? 100.0 : 0.0; }, share);
  EXPECT_GT(share, 0.1);
}

// Method 6 on 40 rows with river cells, dry cells and ponded water: the
// heads, runoff and stacks after two calls are bit for bit the same on one
// thread and on four, which take the rows in blocks as they come free while
// every cell reads its neighbours' heads of the iteration's start.
TEST_F(SurfaceStepTest, DiffusionWaveGivesTheSameResultsOnOneAndFourThreads) {
  constexpr int kRows = 40, kCols = 9;
  std::vector<double> z(std::size_t(kRows * kCols));
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      z[std::size_t((r - 1) * kCols + c - 1)] = 100.0 + 0.3 * r - 0.5 * c + 2.0 * std::sin(0.7 * r);
  const int threads_before = omp_get_max_threads();
  bool moved = false;
  const auto run = [&](int threads) {
    Basin(kRows, kCols, std::vector<double>(z.size(), 1.0), z);
    Rivers([](int r, int c) { return c == 5 || (r == 20 && c == 2); });
    Section s;
    s.flow_path = 6;
    s.velocity_iterations = 12;
    s.velocity_tolerance = 0.0;
    auto m = Build(s);
    Ready(*m);
    // Every fifth cell or so dry, the others 20 mm deep.
    Own(*m, [&](int r, int c) {
      Grid("SurfStorSiltingUp")[r][c] = (7 * r + 3 * c) % 5 == 0 ? 0.0 : 20.0;
    });
    omp_set_num_threads(threads);
    for (int step = 0; step < 2; ++step) {
      m->BeginStep(kDate);
      Rain(*m, step == 0 ? 0.0 : 1.0);
      m->step(kDate);
      m->EndOfStep(kDate);
    }
    omp_set_num_threads(threads_before);
    std::vector<double> out;
    const Matrix2& head = *m->grid("SurfaceRoutingHead");
    Own(*m, [&](int r, int c) {
      out.push_back(head[r][c]);
      out.push_back(Grid("directflow")[r][c]);
      out.push_back(Grid("SurfStorSiltingUp")[r][c]);
      for (int l = 0; l <= 8; ++l) {
        out.push_back(m->fluxes_stack()[r][c][l]);
        out.push_back(m->velocity_stack()[r][c][l]);
      }
      moved = moved || m->fluxes_stack()[r][c][0] > 0.0;
    });
    return out;
  };
  const std::vector<double> one = run(1);
  const std::vector<double> four = run(4);
  ASSERT_EQ(one.size(), four.size());
  int differ = 0;
  for (std::size_t i = 0; i < one.size(); ++i) differ += one[i] == four[i] ? 0 : 1;
  EXPECT_EQ(differ, 0);
  // Water moved: some cell has a discharge.
  EXPECT_TRUE(par::ReduceMax(moved ? 1.0 : 0.0) > 0.0);
}

// An infinite Strickler coefficient on a wet cell makes its heads NaN: in
// dump mode the dump file is written and -closeAfterDump ends with 199.
TEST_F(SurfaceStepTest, NaNHeadWritesTheDumpFileAndStopsAfterIt) {
  Basin(5, 5, std::vector<double>(25, 1.0), Bowl());
  Rivers([](int r, int c) { return r == 3 && c == 3; });
  Section s;
  s.flow_path = 6;
  auto m = Build(s);
  Ready(*m);
  m->SetDumpMode({true, true, false, 0});
  // Every process that holds the cell, halo copies included.
  Matrix2& k_st = const_cast<Matrix2&>(*m->grid("SurfaceRoutingManningCoeff"));
  if (k_st.HasRow(2)) k_st[2][2] = std::numeric_limits<double>::infinity();
  // The first head of row 1 that turns NaN is that of (1, 2), the cell's
  // northern neighbour.
  bool mine = false;
  Own(*m, [&](int r, int c) { mine = mine || (r == 1 && c == 2); });
  m->BeginStep(kDate);
  Rain(*m, 50.0);
  EXPECT_EQ(FatalCode([&] { m->step(kDate); }), 199);
  EXPECT_NE(Screen().find("command line option -closeAfterDump active!"), std::string::npos);
  if (mine) {
    EXPECT_NE(Screen().find("NaN or Inf found for HEAD[1][2] (value: "), std::string::npos)
        << Screen();
    const std::string file = "surfrout_dump_row_1_col_2_iteration_1_2020050101.dmp";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The sub-step, six groups of five, the new head, three groups of five
    // and eight single values, as doubles.
    EXPECT_EQ(std::filesystem::file_size(file), 55u * sizeof(double));
  }
}

// The state section of one subbasin without tracers and travel-time zones:
// nine lines and an empty one. A model whose set-up did not finish writes
// none.
TEST_F(SurfaceStepTest, StateSectionOfOneSubbasinHasNineLines) {
  Basin(3, 2, std::vector<double>(6, 1.0), std::vector<double>(6, 10.0));
  for (int initialised : {1, 0}) {
    SCOPED_TRACE(initialised);
    std::filesystem::remove("state.txt");
    auto m = Build(Section{});
    Ready(*m);
    m->SetInitialized(initialised);
    m->ReadStorageContent("state.txt", StartState::Decode(0));
    m->FinishModel(0);
    if (initialised == 0) {
      EXPECT_FALSE(std::filesystem::exists("state.txt"));
      continue;
    }
    EXPECT_EQ(test::ReadFile("state.txt"),
              "[SurfaceRoutingModel]\n"
              "1 (number of subasins)\n"
              "0 (number of tracers)\n"
              "0 (0=runoff, 1...9 = tracers)\n"
              "1 1 (zone 1 and maxzeit)\n"
              "0 0 0 1 0 (zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)\n"
              "0 0 0 1 0 (zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)\n"
              "0 (QDd[0][1])\n"
              "0 (QIi[0][1])\n"
              "\n");
  }
}

// A basin of one subbasin with three travel-time zones and a river in
// column 1, method 5.
class SurfaceStateTest : public SurfaceStepTest {
 protected:
  void SetUp() override {
    std::vector<double> z(16);
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 4; ++c) z[std::size_t((r - 1) * 4 + c - 1)] = 10.0 + c + 0.1 * r;
    Basin(4, 4, std::vector<double>(16, 1.0), z);
    Rivers([](int, int c) { return c == 1; });
    std::vector<double> times(16 * 3, kNoData);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) times[std::size_t(r * 12 + c)] = c < 2 ? 1 : c == 2 ? 2 : 3;
    Put("flow_times", times);
  }
  std::unique_ptr<surfaceroutingclass> Model() {
    Section s;
    s.flow_path = 5;
    auto m = Build(s);
    Ready(*m, 0.3, 120.0, 90.0);
    return m;
  }
  // Model steps first..last with inputs that change from step to step; the
  // Qg of each step.
  std::vector<double> Run(surfaceroutingclass& m, int first, int last) {
    std::vector<double> qg;
    Matrix2& inter = Grid("interflow");
    for (int n = first; n <= last; ++n) {
      m.BeginStep(kDate);
      Own(m, [&](int r, int c) { inter[r][c] = 0.5 * (n % 3) + 0.1 * c; });
      Rain(m, 2.0 * (n + 1));
      m.step(kDate);
      m.EndOfStep(kDate);
      qg.push_back((*m.GetQg())[0][1]);
    }
    return qg;
  }
};

TEST_F(SurfaceStateTest, RunChainedThroughTheStateFileReproducesQg) {
  auto whole = Model();
  const std::vector<double> expected = Run(*whole, 0, 5);
  whole->FinishModel(0);
  whole.reset();
  Grid("SurfStorSiltingUp").Fill(0.0);

  auto first = Model();
  first->ReadStorageContent("state.txt", StartState::Decode(0));
  std::vector<double> chained = Run(*first, 0, 2);
  first->FinishModel(0);
  first.reset();
  auto second = Model();
  second->ReadStorageContent("state.txt", StartState::Decode(1));
  for (double q : Run(*second, 3, 5)) chained.push_back(q);
  // The state file holds six significant digits ("%g"): so many agree.
  ASSERT_EQ(chained.size(), expected.size());
  for (std::size_t n = 0; n < expected.size(); ++n)
    EXPECT_NEAR(chained[n], expected[n], 1e-5 * expected[n]) << n;
  // Without the state the second half differs.
  second->FinishModel(0);
  second.reset();
  Grid("SurfStorSiltingUp").Fill(0.0);
  auto fresh = Model();
  Run(*fresh, 0, 2);
  fresh->FinishModel(0);
  fresh.reset();
  auto restarted = Model();
  const std::vector<double> cold = Run(*restarted, 3, 5);
  EXPECT_LT(cold[0], 0.99 * expected[3]);
}

TEST_F(SurfaceStateTest, StateOfAnotherZoneCountStopsTheRun) {
  test::WriteFile(
      "state.txt",
      "[routing_model]\nanything\n\n[SurfaceRoutingModel]\n1 (number of subasins)\n"
      "0 (number of tracers)\n0 (0=runoff, 1...9 = tracers)\n1 2 (zone 1 and maxzeit)\n");
  auto m = Model();
  EXPECT_EQ(FatalCode([&] { m->ReadStorageContent("state.txt", StartState::Decode(1)); }), 71);
  EXPECT_NE(Screen().find("error in storage file content reading maxzeit of actual "
                          "subbasin:\nvalue in actual control is:   3\nbut value in storage "
                          "file is: 2\nTorva throws..."),
            std::string::npos)
      << Screen();
}

TEST_F(SurfaceStateTest, ReadControlParameterSaysWhetherTheSectionIsRead) {
  test::WriteFile("state.txt", "[SurfaceRoutingModel]\nnot a number\n");
  test::WriteFile("other.txt", "[routing_model]\n\n");
  const struct {
    const char* file;
    int mode;
    int code;
    const char* entry;
  } cases[] = {
      {"state.txt", 0, -1, nullptr},
      {"state.txt", 2, -1, nullptr},
      {"state.txt", 4, -1, nullptr},
      {"state.txt", 1, 71, "number of subbasins"},
      {"state.txt", 3, 71, "number of subbasins"},
      {"missing.txt", 1, -1,
       "error opening storage content file missing.txt (No such file or directory). This "
       "means that the actual model run will not initialize the flow "
       "travel time zones"},
      {"other.txt", 3, -1,
       "error locking for the section [SurfaceRoutingModel] in "
       "other.txt. This means"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.mode));
    auto m = Model();
    fx_->screen.str("");
    EXPECT_EQ(FatalCode([&] { m->ReadStorageContent(c.file, StartState::Decode(c.mode)); }),
              c.code);
    if (c.entry != nullptr) {
      EXPECT_NE(Screen().find(c.entry), std::string::npos) << Screen();
    } else {
      EXPECT_EQ(Screen().find("storage"), std::string::npos) << Screen();
    }
    // Leaves the file as it is.
    m->SetInitialized(0);
    m->FinishModel(0);
  }
}

}  // namespace
}  // namespace torva

// One cell's column stepped through sub-steps by the column solver: the water
// balance of every solver step over a wetting and drying series, the step
// counts of the dynamic scheme, and the Richards solution against closed
// forms and an independent fine-grid solver.
#include "unsatzon/column_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "column_fixture.h"
#include "grids/distribution.h"
#include "support/test_support.h"
#include "unsatzon/soil_column.h"

namespace torva {
namespace {

using test::Column;
using test::LayerSpec;
using test::Uniform;

double SoilWater(const ColumnVectors& v) {
  double sum = 0.0;
  for (int j = 1; j <= v.L; ++j) sum += v.theta[j] * v.layer_thickness[j];
  return sum * 1000.0;
}

// Checks input - ET - direct runoff - interflow - baseflow against the
// change of soil water and pond of every solver step.
class BalanceCheck : public SolverStepObserver {
 public:
  BalanceCheck(double water, double pond) : water_(water), pond_(pond) {}
  void AfterSolverStep(const SolverStepReport& r, const ColumnVectors& v) override {
    const double water = SoilWater(v);
    const double moved = r.input - r.evapotranspiration - r.directflow - r.interflow - r.baseflow;
    const double stored = water - water_ + r.pond - pond_;
    worst = std::max(worst, std::fabs(moved - stored));
    total.input += r.input;
    total.evapotranspiration += r.evapotranspiration;
    total.directflow += r.directflow;
    total.interflow += r.interflow;
    ++steps;
    passes = std::max(passes, r.passes);
    water_ = water;
    pond_ = r.pond;
  }
  double worst = 0.0;
  SolverStepReport total;
  int steps = 0;
  int passes = 0;

 private:
  double water_;
  double pond_;
};

struct Scenario {
  const char* name;
  bool dynamic;
  bool ponding;
  bool drainage;
  bool macropores;
  bool big_rise;
  SiltingUp silting;
};

class ColumnBalance : public ::testing::TestWithParam<Scenario> {};

TEST_P(ColumnBalance, EverySolverStepClosesItsBalance) {
  const Scenario s = GetParam();
  Column col(test::WettingLayers());
  SoilEntry& e = col.entry;
  e.EvapMaxDepth = 0.2;
  if (s.macropores) {
    e.PMacroThresh = 2e-6;
    e.MacroCapacity = 2e-5;
    e.MacroDepth = 0.6;
    e.CapacityRedu = 0.5;
  }
  ColumnVectors& v = col.v;
  col.StartWettingSeries(s.drainage);

  const SolverControl control = test::HourlyControl(s.dynamic);
  test::WettingInputs w(s.ponding, s.silting, 2);
  BaseflowSource& source = w.source;
  source.from_groundwater = s.big_rise;
  CellState& state = w.state;
  CellInputs& in = w.in;
  in.has_snow_solid = true;
  in.snow_solid = 25.0;
  in.snow_runoff_share = 0.1;

  BalanceCheck check(SoilWater(v), state.pond);
  CellOutputs out;
  double rose = 0.0;
  double out_macropore = 0.0;
  double drained = 0.0;
  for (int h = 0; h < 48; ++h) {
    w.SetHour(h);
    // Groundwater pushing up far more than the column can hold.
    if (s.big_rise) state.baseflow_flux = h > 30 ? -3e-5 : 1e-7;
    SolveCellSubStep({control, source, in, col.soil, col.settings}, {col.cell, state, v}, out,
                     &check);
    if (out.baseflow < 0.0) rose += out.baseflow;
    out_macropore += out.macropore;
    // The drain gives no more than its layer's lateral outflow moved.
    ASSERT_LE(out.drainage, out.interflow + 1e-12) << "hour " << h;
    drained += out.drainage;
    for (int j = 1; j <= v.L; ++j) {
      ASSERT_GE(v.theta[j], v.theta_res[j] - 1e-12) << "hour " << h << " layer " << j;
      ASSERT_LE(v.theta[j], v.theta_sat[j] + 1e-12) << "hour " << h << " layer " << j;
    }
    if (s.ponding) {
      ASSERT_GE(state.pond, -1e-12);
      ASSERT_LE(state.pond, in.pond_capacity + 1e-12);
    }
  }
  EXPECT_LT(check.worst, 1e-9) << s.name;
  // Every path the water takes was used.
  EXPECT_GT(check.total.evapotranspiration, 5.0);
  EXPECT_GT(check.total.directflow, 1.0);
  EXPECT_GT(check.total.interflow, 0.1);
  if (s.macropores) {
    EXPECT_GT(out_macropore, 0.0);
  }
  if (s.drainage) {
    EXPECT_GT(drained, 0.1);
  }
  EXPECT_GE(check.steps, 48);
  if (s.dynamic) {
    EXPECT_GT(check.steps, 48);
  }
  if (s.big_rise) {
    // The rise filled the column and ran off at the surface.
    EXPECT_LT(rose, -100.0);
    for (int j = 1; j <= v.L; ++j) EXPECT_GT(v.theta[j], 0.9995 * v.theta_sat[j] - 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(
    WettingAndDrying, ColumnBalance,
    ::testing::Values(
        Scenario{"fixed", false, false, false, false, false, SiltingUp::kNone},
        Scenario{"dynamic", true, false, false, false, false, SiltingUp::kNone},
        Scenario{"pond", false, true, false, false, false, SiltingUp::kSurfaceStorage},
        Scenario{"pond3", true, true, false, true, false, SiltingUp::kDirectRunoff},
        Scenario{"drain", false, false, true, false, false, SiltingUp::kDirectRunoff},
        Scenario{"drain3", true, false, true, true, false, SiltingUp::kSurfaceStorage},
        Scenario{"macro", false, false, false, true, false, SiltingUp::kNone},
        Scenario{"rise", false, false, false, false, true, SiltingUp::kNone},
        Scenario{"rise3pond", true, true, true, true, true, SiltingUp::kNone}),
    [](const auto& info) { return std::string(info.param.name); });

// A uniform van Genuchten column without evapotranspiration; the baseflow
// flux comes from the groundwater model and is set before every sub-step.
struct PlainColumn {
  PlainColumn(int layers, LayerSpec spec) : col(Uniform(layers, spec)) {
    control.sub_step_seconds = 3600.0;
    control.max_iterations = 100;
    source.from_groundwater = true;
    in.vegetation.resize(1);
  }
  void Run(int sub_steps, double input_mm, double baseflow) {
    for (int k = 0; k < sub_steps; ++k) {
      in.water_input = input_mm;
      state.baseflow_flux = baseflow;
      SolveCellSubStep({control, source, in, col.soil, col.settings}, {col.cell, state, col.v}, out,
                       nullptr);
      infiltration += out.total_infiltration;
    }
  }
  Column col;
  SolverControl control;
  BaseflowSource source;
  CellState state;
  CellInputs in;
  CellOutputs out;
  double infiltration = 0.0;
};

double VanGenuchtenTheta(const LayerSpec& s, double suction) {
  const double m = 1.0 - 1.0 / s.n;
  const double se = suction > 0.0 ? std::pow(1.0 + std::pow(s.alpha * suction, s.n), -m) : 1.0;
  return s.theta_res + (s.theta_sat - s.theta_res) * se;
}

// Mualem's relative conductivity with tortuosity 0.5.
double MualemK(const LayerSpec& s, double theta) {
  const double m = 1.0 - 1.0 / s.n;
  const double se = (theta - s.theta_res) / (s.theta_sat - s.theta_res);
  const double inner = 1.0 - std::pow(1.0 - std::pow(se, 1.0 / m), m);
  return s.ksat * std::sqrt(se) * inner * inner;
}

// Layers of 5 cm, conductivity 1e-5 m/s, van Genuchten alpha 3 /m and n 2.
LayerSpec FiveCentimetreLayers() {
  LayerSpec spec;
  spec.thickness = 0.05;
  spec.ksat = 1e-5;
  spec.alpha = 3.0;
  spec.n = 2.0;
  return spec;
}

TEST(RichardsColumn, ConstantFluxBelowKsatGivesTheContentWhoseConductivityIsTheFlux) {
  const LayerSpec spec = FiveCentimetreLayers();
  PlainColumn pc(40, spec);
  for (int j = 1; j <= 40; ++j) pc.col.SetTheta(j, j >= 36 ? 0.449 : 0.2);
  pc.state.groundwater_level = 36;
  pc.state.groundwater_distance = -1.75;
  const double q = 0.2 * spec.ksat;  // [m/s]
  pc.Run(24 * 30, q * 3600.0 * 1000.0, q);
  // Unit gradient: K(theta) = q, by bisection on Mualem's curve.
  double lo = spec.theta_res + 1e-9;
  double hi = spec.theta_sat;
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2.0;
    (MualemK(spec, mid) < q ? lo : hi) = mid;
  }
  const double expected = (lo + hi) / 2.0;
  for (int j = 2; j <= 15; ++j) EXPECT_NEAR(pc.col.v.theta[j], expected, 0.005) << "layer " << j;
}

TEST(RichardsColumn, WithoutFluxesAUniformStartTendsToTheHydrostaticProfile) {
  const LayerSpec spec = FiveCentimetreLayers();
  PlainColumn pc(30, spec);
  for (int j = 1; j <= 30; ++j) pc.col.SetTheta(j, j >= 25 ? 0.449 : 0.3);
  pc.state.groundwater_level = 25;
  pc.state.groundwater_distance = -1.22;
  pc.Run(24 * 40, 0.0, 0.0);
  // The written table interpolates linearly within its 5 cm layer; a
  // centimetre there moves the curve by up to 0.005 where it is steepest.
  const double table = pc.col.v.geodetic_heads[0] + pc.state.groundwater_distance;
  int checked = 0;
  for (int j = 1; j <= 30; ++j) {
    const double zc = pc.col.Zc(j);
    if (zc - table < 0.1) continue;
    EXPECT_NEAR(pc.col.v.theta[j], VanGenuchtenTheta(spec, zc - table), 0.015) << "layer " << j;
    ++checked;
  }
  EXPECT_GE(checked, 15);
}

// Van Genuchten-Mualem water content, capacity and conductivity of a head
// for the fine-grid solvers below (alpha, n, m, tr, ts and ks set before).
const std::string kVanGenuchtenPy = R"PY(
def theta_of(h):
    s = np.where(h < 0, (1 + (alpha * np.abs(h)) ** n) ** -m, 1.0)
    return tr + (ts - tr) * s

def cap_of(h):
    a = alpha * np.abs(h)
    c = (ts - tr) * m * n * alpha * a ** (n - 1) * (1 + a ** n) ** (-m - 1)
    return np.where(h < 0, c, 1e-12)

def k_of(h):
    s = np.where(h < 0, (1 + (alpha * np.abs(h)) ** n) ** -m, 1.0)
    return ks * s ** 0.5 * (1 - (1 - s ** (1 / m)) ** m) ** 2
)PY";

// The fine-grid solver; it prints "variant time infiltration mean1..mean6".
const std::string kReferenceSolver = std::string(R"PY(
# Fine-grid mixed-form Richards solver (Celia et al. 1990): head 0 at the
# surface, no flux at the bottom, van Genuchten-Mualem soil. Prints, per
# variant and output time, the cumulative infiltration [mm] and the mean
# water content of 5 cm bins from the surface.
import sys
import numpy as np
from scipy.linalg import solve_banded

alpha, n, tr, ts, ks = 4.0, 2.0, 0.05, 0.45, 1e-5
m = 1.0 - 1.0 / n
depth, dz = 1.0, 0.002
theta0 = 0.12
times = [600.0, 1800.0, 3600.0]
bins = 6  # 5 cm each

)PY") + kVanGenuchtenPy + R"PY(

def run(k_factor, gravity):
    N = int(round(depth / dz))
    z = -(np.arange(N) + 0.5) * dz           # cell centres, upward positive
    se0 = (theta0 - tr) / (ts - tr)
    h0 = -((se0 ** (-1 / m) - 1) ** (1 / n)) / alpha
    h = np.full(N, h0)
    g = 1.0 if gravity else 0.0
    t, dt = 0.0, 0.05
    out = []
    for tout in times:
        while t < tout - 1e-9:
            step = min(dt, tout - t)
            th_old = theta_of(h)
            hm = h.copy()
            ok = False
            for it in range(40):
                k = k_of(hm) * k_factor
                kf = 0.5 * (k[:-1] + k[1:])            # faces between cells
                ks0 = 0.5 * (ks * k_factor + k[0])     # surface face
                c = cap_of(hm)
                a_up = np.zeros(N); a_dn = np.zeros(N); diag = np.zeros(N); rhs = np.zeros(N)
                # dz (theta^{m+1} - theta^n)/dt = q_top - q_bottom, q downward
                # q(i->i+1) = kf (H_i - H_{i+1}) / dz, H = h + g z.
                diag += dz * c / step
                rhs += dz * c / step * hm - dz * (theta_of(hm) - th_old) / step
                # faces between cells
                w = kf / dz
                diag[:-1] += w; a_dn[:-1] -= w; rhs[:-1] -= w * g * (z[:-1] - z[1:])
                diag[1:] += w; a_up[1:] -= w; rhs[1:] += w * g * (z[:-1] - z[1:])
                # surface: H_s = 0 at z = 0
                w0 = ks0 / (dz / 2)
                diag[0] += w0; rhs[0] += w0 * (0.0 - g * z[0])
                ab = np.zeros((3, N))
                ab[0, 1:] = a_dn[:-1]
                ab[1] = diag
                ab[2, :-1] = a_up[1:]
                hn = solve_banded((1, 1), ab, rhs)
                hn = np.minimum(hn, 0.0)
                if np.max(np.abs(hn - hm)) < 1e-7:
                    hm = hn; ok = True; break
                hm = hn
            if not ok:
                dt = max(dt / 2, 1e-3)
                continue
            h = hm
            t += step
            dt = min(dt * 1.3 if it < 6 else dt, 5.0)
        th = theta_of(h)
        infil = np.sum(th - theta0) * dz * 1000.0
        per_bin = int(round(0.05 / dz))
        means = [np.mean(th[b * per_bin:(b + 1) * per_bin]) for b in range(bins)]
        out.append((tout, infil, means))
    return out

variants = {"reference": (1.0, True), "half": (0.5, True), "double": (2.0, True),
            "nogravity": (1.0, False)}
for name, (kf, grav) in variants.items():
    for tout, infil, means in run(kf, grav):
        print(name, "%.0f" % tout, "%.6f" % infil, " ".join("%.6f" % x for x in means))
)PY";

struct Profile {
  double infiltration = 0.0;  // [mm]
  std::vector<double> bins;   // mean water content of 5 cm bins
};

TEST(RichardsColumn, InfiltrationIntoADryColumnFollowsAFineGridSolver) {
  if (par::Size() > 1) GTEST_SKIP() << "the same on every process";
  test::TempDir dir;
  const std::string script = dir.file("richards_reference.py");
  test::WriteFile(script, kReferenceSolver);
  std::map<std::string, std::map<int, Profile>> reference;
  {
    std::FILE* pipe = popen(("/usr/bin/python3 " + script).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      std::istringstream words(line);
      std::string name;
      int time = 0;
      Profile p;
      words >> name >> time >> p.infiltration;
      double x = 0.0;
      while (words >> x) p.bins.push_back(x);
      reference[name][time] = p;
    }
    ASSERT_EQ(pclose(pipe), 0);
  }
  ASSERT_EQ(reference.size(), 4u);

  // The same soil in 1 cm layers, 30 s sub-steps, rain of 50 Ksat without
  // a pond: the surface stays saturated, as with head 0.
  LayerSpec spec;
  spec.thickness = 0.01;
  spec.ksat = 1e-5;
  spec.alpha = 4.0;
  spec.n = 2.0;
  PlainColumn pc(100, spec);
  for (int j = 1; j <= 100; ++j) pc.col.SetTheta(j, 0.12);
  pc.state.groundwater_level = 100;
  pc.state.groundwater_distance = -1.0;
  pc.control.sub_step_seconds = 30.0;
  std::map<int, Profile> model;
  int done = 0;
  for (const int time : {600, 1800, 3600}) {
    pc.Run(time / 30 - done, 50.0 * spec.ksat * 30.0 * 1000.0, 0.0);
    done = time / 30;
    Profile p;
    p.infiltration = pc.infiltration;
    for (int b = 0; b < 6; ++b) {
      double sum = 0.0;
      for (int j = 5 * b + 1; j <= 5 * b + 5; ++j) sum += pc.col.v.theta[j];
      p.bins.push_back(sum / 5.0);
    }
    model[time] = p;
  }

  // Within 22 % of the infiltration and 0.1 of every bin's mean content at
  // every time. Above the water table the model takes the larger of two
  // layers' conductivities where the reference takes their mean, so its front
  // runs a little ahead (most at the start). A halved or doubled
  // conductivity, or no gravity, misses by more at one time at least.
  const auto misses = [](const std::map<int, Profile>& a, const std::map<int, Profile>& b) {
    double worst = 0.0;
    for (const auto& [time, p] : a) {
      const Profile& r = b.at(time);
      worst = std::max(worst, std::fabs(p.infiltration - r.infiltration) / r.infiltration / 0.22);
      for (std::size_t k = 0; k < r.bins.size(); ++k)
        worst = std::max(worst, std::fabs(p.bins[k] - r.bins[k]) / 0.1);
    }
    return worst;
  };
  const auto& ref = reference.at("reference");
  for (const auto& [time, p] : model) {
    std::ostringstream text;
    text << time << " s: " << p.infiltration << " mm (" << ref.at(time).infiltration << ")";
    for (std::size_t k = 0; k < p.bins.size(); ++k)
      text << " " << p.bins[k] << " (" << ref.at(time).bins[k] << ")";
    SCOPED_TRACE(text.str());
    EXPECT_LE(misses({{time, p}}, ref), 1.0);
  }
  for (const char* variant : {"half", "double", "nogravity"})
    EXPECT_GT(misses(reference.at(variant), ref), 1.0) << variant;
}

class PassCount : public SolverStepObserver {
 public:
  void AfterSolverStep(const SolverStepReport& r, const ColumnVectors& /*v*/) override {
    passes.push_back(r.passes);
    errors.push_back(r.error);
  }
  std::vector<int> passes;
  std::vector<double> errors;
};

TEST(RichardsColumn, TheIterationStopsAtItsLimitOrItsTolerance) {
  LayerSpec spec;
  spec.thickness = 0.05;
  PlainColumn pc(20, spec);
  for (int j = 1; j <= 20; ++j) pc.col.SetTheta(j, 0.15 + 0.01 * j);
  pc.state.groundwater_level = 20;
  pc.state.groundwater_distance = -1.0;
  pc.in.water_input = 5.0;
  struct Case {
    double max_error;
    double max_iterations;
    int passes;
  };
  // With a tolerance of 0 the limit decides; a limit of 0 still runs one
  // pass; 7.5 stops after the eighth.
  for (const Case k :
       {Case{0.0, 0.0, 1}, Case{0.0, 7.0, 7}, Case{0.0, 7.5, 8}, Case{0.0, 101, 101}}) {
    PassCount count;
    pc.control.max_error = k.max_error;
    pc.control.max_iterations = k.max_iterations;
    CellState state = pc.state;
    ColumnVectors v = pc.col.v;
    SolveCellSubStep({pc.control, pc.source, pc.in, pc.col.soil, pc.col.settings},
                     {pc.col.cell, state, v}, pc.out, &count);
    ASSERT_EQ(count.passes.size(), 1u);
    EXPECT_EQ(count.passes[0], k.passes) << k.max_iterations;
  }
  // A loose tolerance ends it early, with the last error within it.
  PassCount count;
  pc.control.max_error = 1e-3;
  pc.control.max_iterations = 100;
  SolveCellSubStep({pc.control, pc.source, pc.in, pc.col.soil, pc.col.settings},
                   {pc.col.cell, pc.state, pc.col.v}, pc.out, &count);
  EXPECT_LT(count.passes[0], 100);
  EXPECT_LE(count.errors[0], count.passes[0] >= 21 ? 5e-3 : 1e-3);
}

TEST(ColumnSurface, APondOfOneMillimetreOnALakeCellStopsTheMacropores) {
  LayerSpec spec;
  spec.thickness = 0.1;
  struct Case {
    double water;     // reaches the pond of the step [mm]
    bool lake;        // lake method 1 on a lake cell
    bool macropores;  // expected
  };
  for (const Case k : {Case{1.0, true, false}, Case{0.99, true, true}, Case{1.0, false, true}}) {
    PlainColumn pc(10, spec);
    pc.col.entry.PMacroThresh = 1e-8;
    pc.col.entry.MacroCapacity = 1e-5;
    pc.col.entry.MacroDepth = 0.5;
    for (int j = 1; j <= 10; ++j) pc.col.SetTheta(j, 0.2);
    pc.state.groundwater_level = 10;
    pc.state.groundwater_distance = -1.0;
    pc.in.pond_capacity = 20.0;
    pc.in.macropores_below_pond = k.lake;
    pc.Run(1, k.water, 0.0);
    EXPECT_EQ(pc.out.macropore > 0.0, k.macropores) << k.water << " " << k.lake;
  }
}

// The fine-grid solver of rain faster than the soil takes it: flux at the
// surface while the soil takes it all, head 0 once the surface ponds (what
// does not enter runs off); no flux at the bottom. Prints the cumulative
// infiltration [mm] at the end of the rain.
const std::string kPondingReference = std::string(R"PY(
import sys
import numpy as np
from scipy.linalg import solve_banded

alpha, n, tr, ts, ks = 3.0, 2.0, 0.05, 0.45, float(sys.argv[1])
rain = float(sys.argv[2])     # [m/s]
hours = float(sys.argv[3])
m = 1.0 - 1.0 / n
depth, dz, theta0 = 1.5, 0.01, 0.15

)PY") + kVanGenuchtenPy + R"PY(

N = int(round(depth / dz))
z = -(np.arange(N) + 0.5) * dz
se0 = (theta0 - tr) / (ts - tr)
h = np.full(N, -((se0 ** (-1 / m) - 1) ** (1 / n)) / alpha)
t, dt, end = 0.0, 0.05, hours * 3600.0
while t < end - 1e-9:
    step = min(dt, end - t)
    th_old = theta_of(h)
    hm = h.copy()
    ok = False
    for it in range(40):
        k = k_of(hm)
        kf = 0.5 * (k[:-1] + k[1:])
        c = cap_of(hm)
        lo = np.zeros(N); up = np.zeros(N); diag = dz * c / step
        rhs = dz * c / step * hm - dz * (theta_of(hm) - th_old) / step
        w = kf / dz
        diag[:-1] += w; up[:-1] -= w; rhs[:-1] -= w * (z[:-1] - z[1:])
        diag[1:] += w; lo[1:] -= w; rhs[1:] += w * (z[:-1] - z[1:])
        # Head 0 at the surface unless that takes in more than the rain.
        w0 = 0.5 * (ks + k[0]) / (dz / 2)
        if w0 * (0.0 - hm[0] - z[0]) >= rain:
            rhs[0] += rain
        else:
            diag[0] += w0; rhs[0] += w0 * (0.0 - z[0])
        ab = np.zeros((3, N))
        ab[0, 1:] = up[:-1]
        ab[1] = diag
        ab[2, :-1] = lo[1:]
        hn = np.minimum(solve_banded((1, 1), ab, rhs), 0.0)
        if np.max(np.abs(hn - hm)) < 1e-7:
            hm = hn; ok = True; break
        hm = hn
    if not ok:
        dt = max(dt / 2, 1e-3)
        continue
    h = hm
    t += step
    dt = min(dt * 1.3 if it < 6 else dt, 10.0)
print("%.6f" % (np.sum(theta_of(h) - theta0) * dz * 1000.0))
)PY";

double PondingReference(double ksat, double rain, int hours) {
  test::TempDir dir;
  const std::string script = dir.file("ponding_reference.py");
  test::WriteFile(script, kPondingReference);
  std::ostringstream command;
  command << "/usr/bin/python3 " << script << " " << ksat << " " << rain << " " << hours;
  std::FILE* pipe = popen(command.str().c_str(), "r");
  if (pipe == nullptr) return -1.0;
  double infiltration = -1.0;
  if (std::fscanf(pipe, "%lf", &infiltration) != 1) infiltration = -1.0;
  return pclose(pipe) == 0 ? infiltration : -1.0;
}

// Rain at 1.7 Ksat on 5 cm layers, hourly sub-steps without further
// division: the top layer must not fill within one solver step, or the
// surface takes in less than a saturated top layer conducts. A day's
// infiltration (all of it during the rain) within 10 % of the fine grid,
// for fixed and dynamic solver steps.
TEST(RichardsColumn, RainAboveKsatInfiltratesAsOnAFineGrid) {
  if (par::Size() > 1) GTEST_SKIP() << "the same on every process";
  LayerSpec spec;
  spec.thickness = 0.05;
  spec.ksat = 1.2e-5;  // 43 mm/h
  spec.alpha = 3.0;
  spec.n = 2.0;
  const int hours = 4;
  const double rain = 1.7 * spec.ksat;  // [m/s]
  const double reference = PondingReference(spec.ksat, rain, hours);
  ASSERT_GT(reference, 0.0);
  // A saturated top layer conducts at least Ksat (unit gradient).
  ASSERT_GT(reference, hours * 3600.0 * spec.ksat * 1000.0);
  for (const bool dynamic : {false, true}) {
    PlainColumn pc(30, spec);
    for (int j = 1; j <= 30; ++j) pc.col.SetTheta(j, 0.15);
    pc.state.groundwater_level = 30;
    pc.state.groundwater_distance = -1.5;
    pc.control = test::HourlyControl(dynamic);
    // Fixed steps read no least step: the solver's own shortest applies.
    if (!dynamic) pc.control.min_step = 0.0;
    for (int h = 0; h < hours; ++h) {
      pc.Run(1, rain * 3600.0 * 1000.0, 0.0);
      // Below a ponded surface at least what a saturated top layer conducts.
      EXPECT_GT(pc.out.total_infiltration, 3600.0 * spec.ksat * 1000.0) << "hour " << h;
    }
    pc.Run(24 - hours, 0.0, 0.0);
    EXPECT_NEAR(pc.infiltration, reference, 0.1 * reference) << (dynamic ? "method 3" : "method 2");
  }
}

// Below Ksat the solver steps stay as they were: one with fixed steps, the
// layer's thickness over Ksat with dynamic ones.
TEST(SolverStepCount, InputBelowKsatKeepsTheSteps) {
  LayerSpec spec;
  spec.thickness = 0.05;
  spec.ksat = 1.2e-5;
  test::Column col(test::Uniform(10, spec));
  for (int j = 1; j <= 10; ++j) col.SetTheta(j, 0.15);
  SolverControl control = test::HourlyControl(false);
  control.min_step = 60.0;
  const double below = 0.9 * spec.ksat * 3600.0 * 1000.0;  // [mm]
  EXPECT_EQ(SolverStepCount(control, below, 10, col.soil, col.v), 1);
  control.dynamic_step = true;
  // 0.05 / 1.2e-5 = 4167 s is longer than the hour.
  EXPECT_EQ(SolverStepCount(control, below, 10, col.soil, col.v), 1);
  // Above Ksat both schemes divide the hour.
  const double above = 1.7 * spec.ksat * 3600.0 * 1000.0;
  EXPECT_GT(SolverStepCount(control, above, 10, col.soil, col.v), 1);
  control.dynamic_step = false;
  EXPECT_GT(SolverStepCount(control, above, 10, col.soil, col.v), 1);
}

// A column at rest in its start-of-run state (hydrostatic above a
// groundwater surface in layer 5, no input, no evapotranspiration, no
// baseflow) books no groundwater recharge in its first step: the start
// state places the groundwater surface as the step does.
TEST(RichardsColumn, AColumnAtRestBooksNoRechargeInItsFirstStep) {
  LayerSpec spec;
  spec.thickness = 0.1;
  spec.ksat = 2e-6;
  spec.alpha = 5.0;
  spec.n = 2.0;
  spec.theta_sat = 0.4;
  PlainColumn pc(10, spec);
  std::vector<double> h(11);
  for (int j = 0; j <= 10; ++j) h[std::size_t(j)] = pc.col.v.geodetic_heads[j];
  const soil_column::ColumnProfile p = soil_column::HydrostaticProfile(pc.col.entry, h, 4);
  for (int j = 1; j <= 10; ++j) pc.col.SetTheta(j, p.theta[std::size_t(j)]);
  const soil_column::GroundwaterSurface gw =
      soil_column::FindGroundwaterSurface(pc.col.entry, h, p.theta);
  pc.state.groundwater_level = gw.level;
  pc.state.groundwater_distance = gw.distance;
  pc.state.theta_in_gwlevel = gw.theta_above;
  pc.Run(1, 0.0, 0.0);
  EXPECT_NEAR(pc.out.groundwater_recharge, 0.0, 1e-3);
  EXPECT_EQ(pc.state.groundwater_level, gw.level);
  EXPECT_NEAR(pc.state.groundwater_distance, gw.distance, 1e-6);
}

}  // namespace
}  // namespace torva

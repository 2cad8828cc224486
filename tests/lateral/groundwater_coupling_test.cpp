// The soil columns and the aquifer below them stepped together, as the
// application does: a soil sub-step of every cell with the "baseflow" of the
// groundwater model, then a groundwater sub-step from the soil's water table.
// The water of both together changes only by what crosses the outer
// boundary, also when a dry column cannot drain what the aquifer gave away
// and when irrigation is pumped from the groundwater. A tracer of the same
// concentration in all water keeps it, decaying by its half-life only.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/base/tracer_settings.h"
#include "grids/distribution.h"
#include "grids/input_files.h"
#include "gwflow_basin.h"
#include "gwflow_fixture.h"
#include "support/shared_dir.h"
#include "support/test_support.h"
#include "unsatzon/cell_tracers.h"
#include "unsatzon/column_fixture.h"
#include "unsatzon/column_solver.h"
#include "unsatzon/soil_tracers.h"

namespace torva {
namespace {

constexpr int kCells = 3;
constexpr double kCellSize = 10.0;  // [m]
constexpr double kArea = kCellSize * kCellSize;
constexpr double kDt = 3600.0;  // one sub-step [s]
constexpr int kHours = 12;
constexpr double kLayer2Head = 99.6;  // above the top of layer 2 at 99 m
constexpr double kStorage2 = 0.1;

struct Case {
  const char* name;
  double well;     // fixed inflow of layer 1 in the dry middle cell [m/s]
  int pumped;      // cell whose irrigation is pumped from groundwater (0: none)
  double pumping;  // [m/s]
};

// The soil of the fixture's soil type: ten layers of 0.1 m.
test::LayerSpec ProfileLayer() {
  test::LayerSpec s;
  s.thickness = 0.1;
  s.ksat = 2e-6;
  s.alpha = 5.0;
  s.n = 2.0;
  s.theta_res = 0.05;
  s.theta_sat = 0.4;
  return s;
}

double ColumnWater(const ColumnVectors& v) {  // [m]
  double sum = 0.0;
  for (int j = 1; j <= v.L; ++j) sum += v.theta[j] * v.layer_thickness[j];
  return sum;
}

struct CoupledRun {
  explicit CoupledRun(const Case& k) : fx(1, kCells, 2, kCellSize), c(k) {
    fx.elevation->Fill(100.0);
    fx.Grid("gw_storage_coeff_2").Fill(kStorage2);
    fx.Grid("gw_boundary_fix_q_1")[1][2] = k.well == 0.0 ? kNoData : k.well;
    // Heads are written exactly, so that a restart from them is exact, and
    // where every process reads them.
    fx.settings.write_double_grids = true;
    fx.settings.output_directory = fx.settings.input_directory = shared.path() + "/";
    section.layers = 2;
    section.max_error = 1e-13;
    section.max_iterations = 100000;
    section.sor = 1.2;
    const test::ConsoleRun run = fx.TryBuild(section);
    EXPECT_EQ(run.code, -1) << run.screen;
    for (int i = 0; i < kCells; ++i) {
      columns[i] = std::make_unique<test::Column>(test::Uniform(10, ProfileLayer()));
      test::Column& col = *columns[i];
      // Cells 1 and 3 hold groundwater in their lower layers; the middle
      // column is drained to field capacity throughout.
      for (int j = 1; j <= 10; ++j) {
        const double fc = DrainableLimit(col.soil, j);
        col.SetTheta(j, i == 1 ? fc : (j > 4 + 2 * i ? 0.4 : 0.2));
      }
      states[i].groundwater_level = i == 1 ? 10 : 4 + 2 * i;
      states[i].theta_in_gwlevel = col.v.theta[static_cast<int>(states[i].groundwater_level)];
      states[i].groundwater_distance = i == 1 ? -1.0 : -0.6 + 0.2 * i;
    }
    control.sub_step_seconds = kDt;
    control.max_iterations = 100;
    source.from_groundwater = true;
    for (GroundwaterLayer* l : {&fx.model->layer(2)})
      for (int col = 1; col <= kCells; ++col) l->head[1][col] = l->head_old[1][col] = kLayer2Head;
  }

  // Water of the soil and the aquifer below it [m3]. Layer 1 is the soil's
  // saturated zone less the "baseflow" the soil has yet to drain.
  double Water() {
    double w = 0.0;
    const Matrix2& baseflow = fx.Grid("baseflow");
    for (int i = 0; i < kCells; ++i) {
      w += (ColumnWater(columns[i]->v) - baseflow[1][i + 1] * kDt) * kArea;
      w += kStorage2 * fx.model->layer(2).head[1][i + 1] * kArea;
    }
    return w;
  }

  // `begin`: the model step starts as the application starts it (the wells'
  // tracer table then holds the hour's).
  void Hour(int h, std::array<std::unique_ptr<CellTracers>, kCells>* tracers = nullptr,
            bool begin = false) {
    if (begin) fx.model->BeginStep(ModelDate{h, 4, 5, 2020});
    Matrix2& baseflow = fx.Grid("baseflow");
    for (int i = 0; i < kCells; ++i) {
      test::Column& col = *columns[i];
      BaseflowSource cell_source = source;
      cell_source.pumping = c.pumped == i + 1 ? c.pumping : 0.0;
      CellInputs in;
      in.vegetation.resize(1);
      // The pumped water is the cell's irrigation of the step.
      in.water_input = cell_source.pumping * kDt * 1000.0;
      irrigation += in.water_input / 1000.0 * kArea;
      const double asked = baseflow[1][i + 1];
      states[i].baseflow_flux = asked;
      if (tracers != nullptr) (*tracers)[i]->SetAskedWater(asked * kDt * 1000.0);
      CellOutputs out;
      SolveCellSubStep({control, cell_source, in, col.soil, col.settings},
                       {col.cell, states[i], col.v}, out, nullptr,
                       tracers != nullptr ? (*tracers)[i].get() : nullptr);
      pumped += out.pumped / 1000.0 * kArea;
      surface += (out.directflow + out.interflow) / 1000.0 * kArea;
      refused += std::max(0.0, asked * kDt - out.baseflow / 1000.0) * kArea;
      (*fx.distance)[1][i + 1] = states[i].groundwater_distance;
      baseflow[1][i + 1] = out.baseflow;
      fx.Grid("gw_storage_coeff_1")[1][i + 1] = out.storage_coefficient;
    }
    fx.model->step(ModelDate{h, 4, 5, 2020});
  }

  // The end of a run after hour h, which writes the heads, and the start of
  // the next from them. The soil's state, with the "baseflow" it has yet to
  // drain, is kept as it stands, as its state files give it back.
  void Restart(int h) {
    const ModelDate date{h, 4, 5, 2020};
    fx.model->BeginStep(date);
    fx.model->EndOfStep(date);
    par::Barrier();
    fx.model->DeleteModule();
    fx.model.reset();
    section.grid_read = 1;
    const test::ConsoleRun run = fx.TryBuild(section);
    ASSERT_EQ(run.code, -1) << run.screen;
  }

  test::TwoThreads threads;
  test::SharedDir shared;
  test::GwFixture fx;
  test::GwSection section;
  Case c;
  std::array<std::unique_ptr<test::Column>, kCells> columns;
  std::array<CellState, kCells> states;
  SolverControl control;
  BaseflowSource source;
  double irrigation = 0.0;  // water input from the pumping [m3]
  double pumped = 0.0;      // what the columns gave for it [m3]
  double surface = 0.0;     // direct runoff and interflow [m3]
  double refused = 0.0;     // "baseflow" the columns could not drain [m3]
};

class GroundwaterCoupling : public ::testing::TestWithParam<Case> {};

TEST_P(GroundwaterCoupling, SoilAndAquiferTogetherChangeByTheBoundaryFlowsOnly) {
  const Case k = GetParam();
  CoupledRun run(k);
  const double start = run.Water();
  for (int h = 1; h <= kHours; ++h) run.Hour(h);
  const double change = run.Water() - start;
  // The well is the only boundary; the irrigation leaves and re-enters.
  const double boundary = k.well * kArea * kDt * kHours - run.surface;
  const double scale = std::fabs(k.well) * kArea * kDt * kHours + k.pumping * kArea * kDt * kHours;
  EXPECT_NEAR(change, boundary, 1e-9 * scale) << k.name;
  EXPECT_NEAR(run.pumped, run.irrigation, 1e-12 * scale);
  // The dry column was asked for more than it held.
  if (k.well < 0.0) {
    EXPECT_GT(run.refused, 0.1 * std::fabs(k.well) * kArea * kDt * kHours);
  }
}

// A run stopped while the dry column still owes the aquifer water and
// started again from the written heads goes on as the run that was not
// stopped: the water still owed is part of the "baseflow" the soil keeps in
// its state.
TEST(GroundwaterCouplingRestart, WaterStillOwedAtTheStopIsAskedForAgain) {
  const Case k{"well_under_a_dry_column", -1e-6, 0, 0.0};
  CoupledRun whole(k);
  CoupledRun split(k);
  const double start = split.Water();
  double refused_before = 0.0;
  for (int h = 1; h <= kHours; ++h) {
    whole.Hour(h);
    split.Hour(h);
    if (h == kHours / 2 - 1) refused_before = split.refused;
    if (h == kHours / 2) {
      // The column could not drain all it was asked for in the last hour.
      EXPECT_GT(split.refused, refused_before);
      split.Restart(h);
    }
  }
  for (int n = 1; n <= 2; ++n)
    for (int col = 1; col <= kCells; ++col) {
      SCOPED_TRACE("layer " + std::to_string(n) + ", cell " + std::to_string(col));
      const GroundwaterLayer& a = whole.fx.model->layer(n);
      const GroundwaterLayer& b = split.fx.model->layer(n);
      EXPECT_EQ(b.head[1][col], a.head[1][col]);
      EXPECT_EQ(b.balance[1][col], a.balance[1][col]);
    }
  EXPECT_EQ(split.refused, whole.refused);
  const double boundary = k.well * kArea * kDt * kHours - split.surface;
  EXPECT_NEAR(split.Water() - start, boundary, 1e-9 * std::fabs(k.well) * kArea * kDt * kHours);
}

// One non-evaporating tracer of the coupled run, set up in the aquifer
// with `gwini` in every layer (radioactive with `half_time` [d] when that is
// above 0), and carried through each column by a hook of its own that the
// runs hand to the soil: the layers' amounts from conc(cell, layer), the
// direct runoff's and the interflow's tracer added up over the run.
struct CoupledTracer {
  CoupledTracer(CoupledRun& run, double gwini, double half_time,
                const std::function<double(int, int)>& conc) {
    d[1].name = "trc";
    d[1].radioactive = half_time > 0.0 ? 1 : 0;
    d[1].half_time = half_time;
    d[1].gwini = gwini;
    d[1].max_conc = 1000.0;
    // Where every process reads what process 0 wrote.
    d[1].path = run.shared.path() + "/";
    d[1].statext = "stat";
    d[1].gridext = "asc";
    d[1].gridcode = 1;  // every grid written at the end of each step
    kind.radioactive = half_time > 0.0;
    kind.max_conc = d[1].max_conc;
    if (kind.radioactive) kind.decay = TracerDecayPerSubStep(60.0, 1, half_time);
    for (int i = 0; i < kCells; ++i) {
      const ColumnVectors& v = run.columns[i]->v;
      values[i].assign(static_cast<std::size_t>(v.L) + 1, 0.0);
      for (int j = 1; j <= v.L; ++j)
        values[i][static_cast<std::size_t>(j)] =
            conc(i, j) * 1000.0 * v.theta[j] * v.layer_thickness[j];
    }
    Attach(run);
  }

  // The groundwater model's tracer set up (read back from the files of the
  // last step after a restart) and the columns' hooks pointed at it; the
  // soil's tracer stays as it stands, as its state gives it back.
  void Attach(CoupledRun& run) {
    run.fx.model->InitTracers(1, d, run.fx.statistics);
    aquifer = &run.fx.model->gw_tracer(1);
    for (int i = 0; i < kCells; ++i) {
      CellTracers::Tracer t;
      t.kind = kind;
      t.values = values[i].data();
      t.aquifer = &aquifer->layers[0].stored[1][i + 1];
      t.watertable = &aquifer->watertable[1][i + 1];
      t.qd = &qd[i];
      t.qi = &qi[i];
      hooks[i] = std::make_unique<CellTracers>(std::vector<CellTracers::Tracer>{t},
                                               run.fx.Grid("aquifer_thickness_1")[1][i + 1]);
    }
  }
  std::vector<TracerDescription> d = std::vector<TracerDescription>(2);
  TracerKind kind;
  GroundwaterTracer* aquifer = nullptr;
  std::array<std::vector<double>, kCells> values;
  std::array<double, kCells> qd{}, qi{};
  std::array<std::unique_ptr<CellTracers>, kCells> hooks;
};

// A non-evaporating tracer stored as an amount in the soil and as a
// concentration in the aquifer, the same concentration everywhere at the
// start (the aquifer's layers from gwini): whatever water moves between
// the columns and the two aquifer layers, every value stays that
// concentration, decayed by the half-life of the hours passed. Tracer made
// or lost where the two models meet (an amount taken for a concentration,
// the tracer of water the groundwater raised into a layer or drained from
// it before the step) would show as a change of it.
TEST(GroundwaterTracerCoupling, AUniformTracerStaysUniformThroughSoilAndAquifer) {
  constexpr double kConc = 2.0;        // per litre
  constexpr double kHalfTime = 0.125;  // [d]: 3 h
  CoupledRun run(Case{"well_under_a_dry_column", -1e-6, 0, 0.0});
  CoupledTracer tracer(run, kConc, kHalfTime, [](int, int) { return kConc; });
  gwflowclass& gw = *run.fx.model;
  GroundwaterTracer& aquifer = *tracer.aquifer;
  std::array<std::vector<double>, kCells>& values = tracer.values;
  for (int h = 1; h <= kHours; ++h) {
    run.Hour(h, &tracer.hooks);
    // Half-lives as both models count them: e-folding time 1.442695041111
    // half-lives (1 / ln 2 to 1e-10).
    const double expected = kConc * std::exp(-h / 24.0 / (1.442695041111 * kHalfTime));
    for (int i = 0; i < kCells; ++i) {
      SCOPED_TRACE("hour " + std::to_string(h) + ", cell " + std::to_string(i + 1));
      const ColumnVectors& v = run.columns[i]->v;
      for (int j = 1; j <= v.L; ++j)
        if (v.theta[j] > 0.001) {
          const double c =
              values[i][static_cast<std::size_t>(j)] / (1000.0 * v.theta[j] * v.layer_thickness[j]);
          EXPECT_NEAR(c, expected, 1e-12 * expected) << "layer " << j;
        }
      EXPECT_NEAR(aquifer.layers[0].stored[1][i + 1], expected, 1e-12 * expected);
      EXPECT_NEAR(aquifer.layers[1].stored[1][i + 1], expected, 1e-12 * expected);
    }
  }
  // Water did move between the layers of the aquifer and the columns.
  EXPECT_NE(gw.layer(2).head[1][1], kLayer2Head);
  EXPECT_GT(run.refused, 0.0);
  gw.FreeTracers();
}

// The tracer of the coupled run [value x litres]: the soil's (its layers'
// values, the aquifer's share below the profile, what waits at the water
// table), what ran off, each lower layer's value in the water the
// groundwater model mixes it in, and what the wells drew.
double TracerMass(CoupledRun& run, const CoupledTracer& tracer) {
  gwflowclass& gw = *run.fx.model;
  const GroundwaterTracer& aquifer = *tracer.aquifer;
  double m = 0.0;
  for (int i = 0; i < kCells; ++i) {
    const ColumnVectors& v = run.columns[i]->v;
    const int g = static_cast<int>(run.states[i].groundwater_level);
    // The aquifer's value in the saturated porosity of the groundwater
    // layer over the depth the profile leaves of the top layer.
    const double below = run.fx.Grid("aquifer_thickness_1")[1][i + 1] -
                         (v.geodetic_heads[0] - v.geodetic_heads[v.L]);
    double cell = aquifer.watertable[1][i + 1] + tracer.qd[i] + tracer.qi[i] +
                  aquifer.wells[1][i + 1] +
                  aquifer.layers[0].stored[1][i + 1] * v.theta_sat[g] * 1000.0 * below;
    for (const double x : tracer.values[i]) cell += x;
    m += cell * kArea;
    for (int k = 2; k <= gw.layer_count(); ++k)
      m += aquifer.layers[static_cast<std::size_t>(k - 1)].stored[1][i + 1] *
           gw.tracer_water(k)[1][i + 1] * 1000.0;
  }
  return m;
}

struct MassCase {
  const char* name;
  double leakage;  // between layers 1 and 2 [1/s]
  double well_1;   // fixed inflow of layer 1 in the dry middle cell [m/s]
  double well_2;   // of layer 2 in cell 3 [m/s]
};

class GroundwaterTracerMass : public ::testing::TestWithParam<MassCase> {};

// A non-evaporating tracer of 1 unit per litre in the soil above the
// water table and 2, 4 and 7 in the saturated zones (and the aquifer's
// layer 1) of the three cells, 5, 1 and 3 in layer 2: the water the
// aquifer moves between the cells and the layers carries the tracer of the
// cell it leaves, the soil of the cell it reaches takes it with that water,
// also the dry middle column, which takes it only as it drains, and a well
// takes the tracer of its cell. Soil, aquifer, runoff and wells keep the
// sum of their tracer.
TEST_P(GroundwaterTracerMass, TracerOfDifferentConcentrationsKeepsItsMass) {
  const MassCase k = GetParam();
  CoupledRun run(Case{k.name, k.well_1, 0, 0.0});
  run.fx.Grid("gw_kolmation_1").Fill(k.leakage);
  if (k.well_2 != 0.0) run.fx.Grid("gw_boundary_fix_q_2")[1][3] = k.well_2;
  const std::array<double, kCells> saturated{2.0, 4.0, 7.0};
  const std::array<double, kCells> lower{5.0, 1.0, 3.0};
  CoupledTracer tracer(run, 3.0, 0.0, [&](int i, int j) {
    return j < static_cast<int>(run.states[i].groundwater_level) ? 1.0 : saturated[i];
  });
  GroundwaterTracer& aquifer = *tracer.aquifer;
  for (int i = 0; i < kCells; ++i) {
    aquifer.layers[0].stored[1][i + 1] = saturated[i];
    aquifer.layers[1].stored[1][i + 1] = lower[i];
  }
  const double start = TracerMass(run, tracer);
  double moved = 0.0;
  double mixed = 0.0;
  for (int h = 1; h <= kHours; ++h) {
    run.Hour(h, &tracer.hooks);
    EXPECT_NEAR(TracerMass(run, tracer), start, 1e-9 * start) << "hour " << h;
    moved = std::max(moved, std::fabs(aquifer.layers[0].stored[1][2] - saturated[1]));
    mixed = std::max(mixed, std::fabs(aquifer.layers[1].stored[1][2] - lower[1]));
  }
  // Tracer of the neighbours reached the middle column's saturated zone,
  // and water it could not drain held some of its own back.
  EXPECT_GT(moved, 1e-3);
  EXPECT_GT(run.refused, 0.0);
  if (k.leakage > 0.0) {
    // The leakage changed the lower layer's values.
    EXPECT_GT(mixed, 1e-3);
  }
  double drawn = 0.0;
  for (int i = 0; i < kCells; ++i) drawn += aquifer.wells[1][i + 1] * kArea;
  if (k.well_1 != 0.0 || k.well_2 != 0.0) {
    EXPECT_GT(drawn, 1e-3 * start);
  } else {
    EXPECT_EQ(drawn, 0.0);
  }
  run.fx.model->FreeTracers();
}

INSTANTIATE_TEST_SUITE_P(LayersAndWells, GroundwaterTracerMass,
                         ::testing::Values(MassCase{"layers_apart", 0.0, 0.0, 0.0},
                                           MassCase{"leakage_and_wells", 1e-6, -5e-7, -1e-6},
                                           MassCase{"leakage_and_a_lower_well", 1e-5, 0.0, -2e-6}),
                         [](const auto& info) { return std::string(info.param.name); });

// A run with tracers in the soil and the aquifer's two layers, stopped
// after hour 6 and started again from what its last step wrote (the heads,
// the tracer's values of both layers, what waits at the water table and
// the water its lower layer is mixed in; the soil's tracer as its state
// keeps it) writes at its end the same files as the run that was not
// stopped.
TEST(GroundwaterTracerCouplingRestart, ASplitRunWritesTheFilesOfTheWholeRun) {
  const Case k{"well_under_a_dry_column", -1e-6, 0, 0.0};
  CoupledRun whole(k);
  CoupledRun split(k);
  const std::array<double, kCells> saturated{2.0, 4.0, 7.0};
  std::array<std::unique_ptr<CoupledTracer>, 2> tracers;
  std::array<CoupledRun*, 2> runs{&whole, &split};
  for (std::size_t n = 0; n < 2; ++n) {
    CoupledRun& run = *runs[n];
    run.fx.Grid("gw_boundary_fix_q_2")[1][3] = -1e-6;
    tracers[n] = std::make_unique<CoupledTracer>(run, 3.0, 0.0, [&](int i, int j) {
      return j < static_cast<int>(run.states[i].groundwater_level) ? 1.0 : saturated[i];
    });
    for (int i = 0; i < kCells; ++i) {
      tracers[n]->aquifer->layers[0].stored[1][i + 1] = saturated[i];
      tracers[n]->aquifer->layers[1].stored[1][i + 1] = 6.0 - 2.0 * i;
    }
  }
  for (int h = 1; h <= kHours; ++h) {
    whole.Hour(h, &tracers[0]->hooks, true);
    split.Hour(h, &tracers[1]->hooks, true);
    if (h == kHours / 2) {
      split.Restart(h);
      tracers[1]->Attach(split);
      // The state read back may be written over by the run continued in
      // place, as any state grid.
      for (const char* name : {"trc0grou.asc", "tracer_water_2grou.asc"}) {
        test::ConsoleRun check;
        check.Capture([&](DiagStream& diag) {
          CheckNotAnInput(diag, split.shared.path() + "/" + name, "state grid", true);
        });
        EXPECT_EQ(check.code, -1) << check.screen;
      }
    }
  }
  for (std::size_t n = 0; n < 2; ++n) {
    const ModelDate date{kHours, 4, 5, 2020};
    runs[n]->fx.model->EndOfStep(date);
  }
  par::Barrier();
  const std::string a = whole.shared.path() + "/";
  const std::string b = split.shared.path() + "/";
  for (const std::string name : {"trc1grou.asc", "trc2grou.asc", "trc0grou.asc", "trcwgrou.asc",
                                 "tracer_water_2grou.asc", "head1.asc", "head2.asc"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(std::filesystem::exists(a + name));
    EXPECT_EQ(test::ReadFile(b + name), test::ReadFile(a + name));
  }
  // The wells drew tracer in the last hour.
  EXPECT_GT(tracers[0]->aquifer->wells[1][3], 0.0);
  for (CoupledRun* run : runs) run->fx.model->FreeTracers();
}

INSTANTIATE_TEST_SUITE_P(DryAndPumped, GroundwaterCoupling,
                         ::testing::Values(Case{"well_under_a_dry_column", -1e-6, 0, 0.0},
                                           Case{"pumping_from_a_wet_column", 0.0, 1, 3e-7},
                                           Case{"pumping_from_the_dry_column", -5e-7, 2, 3e-7}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace torva

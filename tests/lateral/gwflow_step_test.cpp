// The groundwater sub-step as a whole: the balances and "baseflow" worked
// out from the heads it writes, the order of the leakage and the start heads,
// the tracers, the control-point file, and the same results on any number of
// threads and processes.
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/base/tracer_settings.h"
#include "core/error_codes.h"
#include "grids/distribution.h"
#include "gwflow_basin.h"
#include "gwflow_fixture.h"
#include "support/fatal_code.h"
#include "support/test_files.h"

namespace torva {
namespace {

using test::GwFixture;
using test::GwSection;
using test::kStripCols;
using test::kStripRows;

constexpr double kDt = 3600.0;  // one sub-step of 60 minutes [s]

// A confined layer (the soil profile, 1 m) of 3 x 6 cells of 10 m, top far
// below the start heads of 5 m, K = 1e-3 m/s, S = 0.1: a fixed head of 10 m
// in column 1 and a fixed inflow at (2, 4) fill it noticeably in one hour.
struct ConfinedBlock {
  explicit ConfinedBlock(int solver = 1, int nrows = 3) : fx(nrows, 6, 1, 10.0) {
    fx.elevation->Fill(-100.0);
    fx.distance->Fill(105.0);
    fx.Grid("gw_k_x_1").Fill(1e-3);
    fx.Grid("gw_k_y_1").Fill(1e-3);
    for (int r = 1; r <= nrows; ++r) fx.Grid("gw_boundary_fix_h_1")[r][1] = 10.0;
    fx.Grid("gw_boundary_fix_q_1")[nrows > 1 ? 2 : 1][4] = kInflow;
    section.solver = solver;
    section.alpha = 1.0;
    section.max_error = 1e-12;
    section.max_iterations = 100000;
    section.sor = 1.2;
  }
  gwflowclass& Build() {
    const test::ConsoleRun run = fx.TryBuild(section);
    EXPECT_EQ(run.code, -1) << run.screen;
    return *fx.model;
  }
  static constexpr double kInflow = 2e-6;  // [m/s]
  test::TwoThreads threads;
  GwFixture fx;
  GwSection section;
};

bool FixedHead(GwFixture& fx, int r, int c) {
  return fx.Grid("gw_boundary_fix_h_1")[r][c] != kNoData;
}

TEST(GroundwaterStep, StorageChangeEqualsTheFixedHeadExchangeAndTheInflow) {
  ConfinedBlock b;
  gwflowclass& m = b.Build();
  m.BeginStep(ModelDate{1, 1, 5, 2020});
  m.step(ModelDate{1, 1, 5, 2020});
  const GroundwaterLayer& l = m.layer(1);
  const double t = 1.0 * 1e-3;  // b K [m2/s]
  const double area = 100.0;
  double storage = 0.0;   // [m3]
  double exchange = 0.0;  // over the faces to fixed-head cells [m3]
  double inflow = 0.0;
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 6; ++c) {
      if (FixedHead(b.fx, r, c)) continue;
      storage += (l.head[r][c] - l.head_old[r][c]) * 0.1 * area;
      // Only column 2 borders the fixed heads, to the west; dx = dy.
      if (c == 2) exchange += (l.head[r][1] - l.head[r][2]) * t * kDt;
      const double q = b.fx.Grid("gw_boundary_fix_q_1")[r][c];
      if (q != kNoData) inflow += q * area * kDt;
    }
  EXPECT_GT(storage, 1.0);
  EXPECT_NEAR(storage, exchange + inflow, 1e-9 * storage);
}

TEST(GroundwaterStep, BalanceAndBaseflowOfTheCells) {
  ConfinedBlock b;
  gwflowclass& m = b.Build();
  m.step(ModelDate{1, 1, 5, 2020});
  const GroundwaterLayer& l = m.layer(1);
  const Matrix2& baseflow = b.fx.Grid("baseflow");
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 6; ++c) {
      SCOPED_TRACE(std::to_string(r) + " " + std::to_string(c));
      const double start = FixedHead(b.fx, r, c) ? 10.0 : 5.0;
      EXPECT_EQ(l.head_old[r][c], start);
      EXPECT_NEAR(baseflow[r][c], (l.head_old[r][c] - l.head[r][c]) * 0.1 / kDt, 1e-18);
      if (FixedHead(b.fx, r, c)) continue;
      // The inflow is the only water the exchanges do not explain.
      const double expected = r == 2 && c == 4 ? ConfinedBlock::kInflow * kDt * 1000.0 : 0.0;
      EXPECT_NEAR(l.balance[r][c], expected, 1e-6);
    }
  // The heads rose.
  EXPECT_LT(baseflow[2][2], -1e-6);
}

TEST(GroundwaterStep, RowPassBalancesEveryFreeCell) {
  ConfinedBlock b(2, 1);
  gwflowclass& m = b.Build();
  m.step(ModelDate{1, 1, 5, 2020});
  const GroundwaterLayer& l = m.layer(1);
  EXPECT_GT(l.head[1][2] - l.head_old[1][2], 0.1);
  for (int c = 2; c <= 6; ++c) {
    if (c == 4) continue;
    SCOPED_TRACE(c);
    // Round-off of heads near 5 m over a storage change of 0.1 [mm].
    EXPECT_NEAR(l.balance[1][c], 0.0, 1e-9);
  }
  EXPECT_NEAR(l.balance[1][4], ConfinedBlock::kInflow * kDt * 1000.0, 1e-9);
}

TEST(GroundwaterStep, EndOfStepWritesHeadsAndBaseflowByWriteCode) {
  ConfinedBlock b;
  GridTable& grids = b.fx.grids;
  grids[grids.Search("baseflow")].ones = 1;
  b.fx.settings.write_ascii_grids = true;
  gwflowclass& m = b.Build();
  const ModelDate date{1, 1, 5, 2020};
  m.SetWriteDate(date);
  m.BeginStep(date);
  m.step(date);
  m.EndOfStep(date);
  // Written at the end of the run (the write date) under their own names,
  // by process 0.
  if (par::Rank() != 0) return;
  const std::vector<double> heads = test::ReadAsciiGrid(b.fx.dir.file("head1.asc"));
  const std::vector<double> old_heads = test::ReadAsciiGrid(b.fx.dir.file("head1_old.asc"));
  const std::vector<double> baseflow = test::ReadAsciiGrid(b.fx.dir.file("baseflow.asc"));
  ASSERT_EQ(heads.size(), 18u) << b.fx.screen.str();
  ASSERT_EQ(old_heads.size(), 18u);
  ASSERT_EQ(baseflow.size(), 18u);
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 6; ++c) {
      const auto i = static_cast<std::size_t>((r - 1) * 6 + c - 1);
      const double h = m.layer(1).head[r][c];
      EXPECT_NEAR(heads[i], h, 1e-5 * std::fabs(h)) << r << " " << c;
      EXPECT_EQ(old_heads[i], FixedHead(b.fx, r, c) ? 10.0 : 5.0) << r << " " << c;
      // (h0 - h) S / dt from the heads as written.
      EXPECT_NEAR(baseflow[i], (old_heads[i] - heads[i]) * 0.1 / kDt, 1e-9) << r << " " << c;
    }
}

// One model cell with two layers and nothing around it. The water table
// lies 0.5 m below the surface of 100 m: half of the 1 m soil column (layer
// 1) is saturated, and layer 2 below it is full (confined).
struct IsolatedCell {
  IsolatedCell() : fx(3, 3, 2) {
    fx.zone->Fill(kNoData);
    (*fx.zone)[2][2] = 1.0;
    fx.distance->Fill(-0.5);
    fx.Grid("gw_storage_coeff_2").Fill(0.2);
    section.layers = 2;
    section.max_error = 1e-13;
  }
  gwflowclass& Build() {
    const test::ConsoleRun run = fx.TryBuild(section);
    EXPECT_EQ(run.code, -1) << run.screen;
    return *fx.model;
  }
  test::TwoThreads threads;
  GwFixture fx;
  GwSection section;
};

TEST(GroundwaterStep, CellWithoutExchangeBooksTheStorageChangeOfTheSolver) {
  // A full lower layer stores with its own coefficient; one whose head
  // starts below its top (98 m < 99 m) with that of layer 1, as the sweeps
  // do, so its inflow is again the only water left unexplained.
  const struct {
    double distance;  // [m]
    double storage;   // coefficient the sweeps take in layer 2
  } cases[] = {{-0.5, 0.2}, {-2.0, 0.1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.distance);
    IsolatedCell cell;
    cell.fx.distance->Fill(k.distance);
    cell.fx.Grid("gw_kolmation_1").Fill(0.0);
    cell.fx.Grid("gw_boundary_fix_q_2")[2][2] = 1e-6;
    gwflowclass& m = cell.Build();
    m.step(ModelDate{1, 1, 5, 2020});
    const GroundwaterLayer& lower = m.layer(2);
    const double rise = lower.head[2][2] - lower.head_old[2][2];
    EXPECT_NEAR(rise, 1e-6 * kDt / k.storage, 1e-12);
    EXPECT_NEAR(lower.balance[2][2], rise * k.storage * 1000.0, 1e-9);
    EXPECT_NEAR(lower.balance[2][2], 1e-6 * kDt * 1000.0, 1e-6);
    EXPECT_NEAR(m.layer(1).balance[2][2], 0.0, 1e-9);
  }
}

TEST(GroundwaterStep, LeakageComesFromTheHeadsBeforeTheTopHeadIsReset) {
  IsolatedCell cell;
  constexpr double lambda = 1e-6;  // [1/s]
  cell.fx.Grid("gw_kolmation_1").Fill(lambda);
  gwflowclass& m = cell.Build();
  // The start heads are 99.5 m in both layers. The top layer's head left at
  // the end of the last sub-step lies 0.4 m lower.
  m.layer(1).head[2][2] = 99.1;
  m.step(ModelDate{1, 1, 5, 2020});
  // From the reset heads there would be no leakage at all.
  EXPECT_NEAR(m.layer(1).leakage[2][2], lambda * 0.4, 1e-18);
  // The lower layer gave that water up: 0.4e-6 m/s for an hour from S = 0.2.
  const GroundwaterLayer& lower = m.layer(2);
  EXPECT_NEAR(lower.head[2][2] - lower.head_old[2][2], -lambda * 0.4 * kDt / 0.2, 1e-10);
  EXPECT_NEAR(lower.balance[2][2], 0.0, 1e-6);
  // The top layer restarted from the soil model's water table and took the
  // water up: 0.4e-6 m/s for an hour into S = 0.1.
  const GroundwaterLayer& top = m.layer(1);
  EXPECT_EQ(top.head_old[2][2], 99.5);
  EXPECT_NEAR(top.head[2][2] - top.head_old[2][2], lambda * 0.4 * kDt / 0.1, 1e-10);
  EXPECT_NEAR(top.balance[2][2], 0.0, 1e-6);
}

TEST(GroundwaterStep, StartHeadWithThePondOfACellAtTheSurface) {
  GwFixture fx(1, 2, 1);
  fx.distance->Fill(0.0);
  (*fx.distance)[1][2] = -0.5;
  fx.Add("ponding_storage", 40.0);  // [mm]
  GwSection s;
  s.pond_line = "1 ponds\n";
  s.solver = 3;  // leaves the heads as they start
  ASSERT_EQ(fx.TryBuild(s).code, -1) << fx.screen.str();
  fx.distance->Fill(0.0005);
  (*fx.distance)[1][2] = -0.5;
  fx.model->step(ModelDate{1, 1, 5, 2020});
  EXPECT_DOUBLE_EQ(fx.model->layer(1).head_old[1][1], 100.0005 + 0.04);
  EXPECT_DOUBLE_EQ(fx.model->layer(1).head_old[1][2], 99.5);
}

// ---------------------------------------------------------------------------
// Tracers

std::vector<TracerDescription> Tracers(const std::string& path, int radioactive, double half_time,
                                       int evaporating, int statcode) {
  std::vector<TracerDescription> t(2);
  t[1].name = "caesium";
  t[1].radioactive = radioactive;
  t[1].half_time = half_time;
  t[1].evaporating = evaporating;
  t[1].gwini = 3.0;
  t[1].path = path;
  t[1].statext = "stat";
  t[1].gridext = "asc";
  t[1].statcode = statcode;
  return t;
}

TEST(GroundwaterTracers, RadioactiveTracerDecaysByHalfLivesPerSubStep) {
  IsolatedCell cell;
  cell.fx.Grid("gw_kolmation_1").Fill(0.0);
  gwflowclass& m = cell.Build();
  m.SetSubSteps(2);
  const double half_time = 0.25;  // [d]
  const auto tracers = Tracers("", 1, half_time, 0, 0);
  m.InitTracers(1, tracers, cell.fx.statistics);
  GroundwaterTracer& t = m.gw_tracer(1);
  // gwini as it stands, a concentration, also for a non-evaporating tracer.
  const double start1 = 3.0;
  const double start2 = 3.0;
  ASSERT_NEAR(t.layers[0].stored[2][2], start1, 1e-9);
  ASSERT_NEAR(t.layers[1].stored[2][2], start2, 1e-9);
  for (int step = 1; step <= 3; ++step) {
    m.step(ModelDate{1, 1, 5, 2020});
    // Half an hour of six hours' half-life per sub-step.
    const double left = std::pow(2.0, -step * (30.0 / 60.0 / 24.0) / half_time);
    EXPECT_NEAR(t.layers[0].stored[2][2], start1 * left, 1e-9 * start1) << step;
    EXPECT_NEAR(t.layers[1].stored[2][2], start2 * left, 1e-9 * start2) << step;
  }
  EXPECT_EQ(t.layers[0].stored[1][1], kNoData);
}

TEST(GroundwaterTracers, UniformValueStaysUniformThroughTheTransport) {
  test::TwoThreads threads;
  test::WholeBasin basin(1, 1.3);
  gwflowclass& m = *basin.fx.model;
  const auto tracers = Tracers("", 0, kNoData, 1, 0);
  m.InitTracers(1, tracers, basin.fx.statistics);
  for (int step = 1; step <= 2; ++step) m.step(ModelDate{1, 1, 5, 2020});
  // Water did move.
  EXPECT_NE(m.layer(1).head[4][6], m.layer(1).head_old_old[4][6]);
  for (int k = 1; k <= 2; ++k)
    for (int r = 1; r <= kStripRows; ++r)
      for (int c = 1; c <= kStripCols; ++c) {
        const double v = m.gw_tracer(1).layers[static_cast<std::size_t>(k - 1)].stored[r][c];
        if (m.cells().Own(r, c))
          EXPECT_NEAR(v, 3.0, 1e-12) << k << " " << r << " " << c;
        else
          EXPECT_EQ(v, kNoData);
      }
}

TEST(GroundwaterTracers, FileNamesOfTheStatisticsAndGrids) {
  IsolatedCell cell;
  gwflowclass& m = cell.Build();
  const std::string path = cell.fx.dir.path().string() + "/";
  const auto tracers = Tracers(path, 0, kNoData, 0, 1001);
  m.InitTracers(1, tracers, cell.fx.statistics);
  GroundwaterTracer& t = m.gw_tracer(1);
  // Three letters of the tracer, four of the module, the layer, the
  // extension as given.
  EXPECT_EQ(t.layers[0].statistics_file, path + "caegrou1.stat");
  EXPECT_EQ(t.layers[1].statistics_file, path + "caegrou2.stat");
  EXPECT_EQ(t.layers[1].grid_file, path + "cae2grou.asc");
  // Process 0 writes the statistics.
  if (par::Rank() == 0) {
    EXPECT_TRUE(std::filesystem::exists(path + "caegrou2.stat"));
    const std::string header = test::ReadFile(path + "caegrou2.stat");
    EXPECT_TRUE(test::Has(header, "tracer concentration for tracer 1 in layer 2 (caesium) "))
        << header;
  }
  GridTable& grids = cell.fx.grids;
  EXPECT_NE(grids.Search("concstor_tracer_1_layer_2_groundwater_flow"), 0);
  EXPECT_NE(grids.Search("concflux_tracer_1_groundwater_flow"), 0);
  m.FreeTracers();
  EXPECT_EQ(grids.Search("concstor_tracer_1_layer_2_groundwater_flow"), 0);
  EXPECT_EQ(grids.Search("concflux_tracer_1_groundwater_flow"), 0);
}

// ---------------------------------------------------------------------------
// Control point

// Two layers on 3 x 4 cells with the control cell given.
struct ControlPoint {
  explicit ControlPoint(const std::string& cell) : fx(3, 4, 2) {
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 4; ++c) (*fx.elevation)[r][c] = 100.0 + r + 0.1 * c;
    section.layers = 2;
    section.control_cell = cell;
    section.solver = 3;  // the heads stay as they start
  }
  gwflowclass& Build() {
    const test::ConsoleRun run = fx.TryBuild(section);
    EXPECT_EQ(run.code, -1) << run.screen;
    return *fx.model;
  }
  std::string File() const { return test::ReadFile(fx.dir.file("cp.txt")); }
  test::TwoThreads threads;
  GwFixture fx;
  GwSection section;
};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
    fields.push_back(line.substr(from, tab - from));
  fields.push_back(line.substr(from));
  return fields;
}

TEST(GroundwaterControlPoint, RecordsTheNeighboursOrMinus8888AtTheBorders) {
  const struct { int r, c; } cells[] = {{2, 2}, {1, 3}, {2, 4}, {3, 2}, {2, 1}};
  for (const auto& cell : cells) {
    SCOPED_TRACE(std::to_string(cell.r) + " " + std::to_string(cell.c));
    ControlPoint p(std::to_string(cell.r) + " " + std::to_string(cell.c));
    gwflowclass& m = p.Build();
    p.fx.Grid("baseflow").Fill(kNoData);  // the model writes it
    m.BeginStep(ModelDate{7, 3, 5, 2020});
    m.step(ModelDate{7, 3, 5, 2020});
    m.FlushStatistics();
    const std::vector<std::string> lines = test::Lines(p.File());
    ASSERT_EQ(lines.size(), 2u);
    const std::string expected_header =
        "YY\tMM\tDD\tHH\tcontrol_point_fluxes[" + std::to_string(cell.r) + "][" +
        std::to_string(cell.c) +
        "][lr: 1, 1]\t[lr: 1, 2]\t[lr: 1, 3]\t[lr: 1, 4]\t[lr: 1, up]\t[lr: 1, down]\t"
        "[lr: 2, 1]\t[lr: 2, 2]\t[lr: 2, 3]\t[lr: 2, 4]\t[lr: 2, up]\t[lr: 2, down]\t";
    EXPECT_EQ(lines[0], expected_header);
    const std::vector<std::string> f = Fields(lines[1]);
    ASSERT_EQ(f.size(), 4u + 6u * 2u) << lines[1];
    EXPECT_EQ(f[0] + " " + f[1] + " " + f[2] + " " + f[3], "2020 5 3 7");
    // Heads are elevation - 2 m in both layers; nothing moves.
    const auto head = [](int r, int c) {
      char text[32];
      std::snprintf(text, sizeof text, "%g", 100.0 + r + 0.1 * c - 2.0);
      return std::string(text);
    };
    for (int k = 0; k < 2; ++k) {
      const std::size_t o = 4 + 6 * static_cast<std::size_t>(k);
      EXPECT_EQ(f[o], head(cell.r, cell.c));
      EXPECT_EQ(f[o + 1], cell.r == 1 ? "-8888" : head(cell.r - 1, cell.c));
      EXPECT_EQ(f[o + 2], cell.c == 4 ? "-8888" : head(cell.r, cell.c + 1));
      EXPECT_EQ(f[o + 3], cell.r == 3 ? "-8888" : head(cell.r + 1, cell.c));
      EXPECT_EQ(f[o + 4], cell.c == 1 ? "-8888" : head(cell.r, cell.c - 1));
      // The left neighbour's "baseflow", 0 where no head moved.
      EXPECT_EQ(f[o + 5], cell.c == 1 ? "-8888" : "0");
    }
  }
}

// One thread: the buffer fills after some 15000 sub-steps.
struct OneThread {
  OneThread() { omp_set_num_threads(1); }
  ~OneThread() { omp_set_num_threads(threads); }
  int threads = omp_get_max_threads();
};

TEST(GroundwaterControlPoint, BufferIsWrittenWhenFullAtFlushAndAtTeardownWhenInitialised) {
  ControlPoint p("2 2");
  const OneThread one;
  gwflowclass& m = p.Build();
  const long capacity = m.control_point_buffer().capacity;
  // 2097152 bytes over records of 13 reals and 32 bytes.
  EXPECT_EQ(capacity, 2097152L / (13 * 8 + 32));
  for (long i = 1; i < capacity; ++i) m.step(ModelDate{1, 1, 5, 2020});
  EXPECT_EQ(test::Lines(p.File()).size(), 1u);
  p.fx.screen.str("");
  m.step(ModelDate{1, 1, 5, 2020});
  EXPECT_EQ(test::Lines(p.File()).size(), static_cast<std::size_t>(capacity) + 1);
  EXPECT_EQ(m.control_point_buffer().count, 0);
  const std::string bytes = std::to_string(17L * capacity * 8);
  EXPECT_TRUE(test::Has(p.fx.screen.str(), "(" + bytes + " of 2097152 buffer-bytes)"))
      << p.fx.screen.str();

  m.step(ModelDate{1, 1, 5, 2020});
  m.FlushStatistics();
  EXPECT_EQ(test::Lines(p.File()).size(), static_cast<std::size_t>(capacity) + 2);

  // Not marked initialised: the teardown drops the pending record.
  m.step(ModelDate{1, 1, 5, 2020});
  ControlPoint q("2 2");
  gwflowclass& n = q.Build();
  n.step(ModelDate{1, 1, 5, 2020});
  n.SetInitialized(1);
  m.DeleteModule();
  n.DeleteModule();
  EXPECT_EQ(test::Lines(p.File()).size(), static_cast<std::size_t>(capacity) + 2);
  EXPECT_EQ(test::Lines(q.File()).size(), 2u);
}

TEST(GroundwaterControlPoint, FileThatCannotBeAppendedEndsWithCode65) {
  ControlPoint p("2 2");
  gwflowclass& m = p.Build();
  m.step(ModelDate{1, 1, 5, 2020});
  const std::string file = p.fx.dir.file("cp.txt");
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  p.fx.screen.str("");
  EXPECT_EQ(test::FatalCode([&] { m.FlushStatistics(); }), kCodeSpecialOutputAppend);
  // The FATAL entry stands on its own, after the entry of the write.
  const std::vector<std::string> lines = test::Lines(p.fx.screen.str());
  ASSERT_GE(lines.size(), 2u) << p.fx.screen.str();
  EXPECT_EQ(lines[0], "write " + file);
  EXPECT_EQ(lines[1], "error opening file " + file + " (Is a directory)");
}

// ---------------------------------------------------------------------------
// The same results on any number of threads and processes.

void ExpectSameStep(gwflowclass& a, gwflowclass& b, const Matrix2& baseflow_a,
                    const Matrix2& baseflow_b, bool own_cells_of_a) {
  for (int k = 1; k <= 2; ++k)
    for (int r = 1; r <= kStripRows; ++r)
      for (int c = 1; c <= kStripCols; ++c) {
        if (own_cells_of_a && !a.cells().Own(r, c)) continue;
        if (!a.cells().InZone(r, c)) continue;
        SCOPED_TRACE(std::to_string(k) + " " + std::to_string(r) + " " + std::to_string(c));
        ASSERT_EQ(a.layer(k).head[r][c], b.layer(k).head[r][c]);
        ASSERT_EQ(a.layer(k).balance[r][c], b.layer(k).balance[r][c]);
        if (k == 1) {
          ASSERT_EQ(baseflow_a[r][c], baseflow_b[r][c]);
        }
        for (int t = 1; t <= a.gw_tracer_count(); ++t) {
          const auto at = static_cast<std::size_t>(k - 1);
          ASSERT_EQ(a.gw_tracer(t).layers[at].stored[r][c], b.gw_tracer(t).layers[at].stored[r][c]);
        }
      }
}

// Tracer 1 starts higher in the east half, so the transport changes it.
void StartTracer(gwflowclass& m, test::GwFixture& fx) {
  static const auto tracers = Tracers("", 1, 2.0, 1, 0);
  m.InitTracers(1, tracers, fx.statistics);
  for (GroundwaterTracer::Layer& l : m.gw_tracer(1).layers)
    for (int r = l.stored.first_row(); r <= l.stored.last_row(); ++r)
      for (int c = 6; c <= kStripCols; ++c)
        if (l.stored[r][c] != kNoData) l.stored[r][c] = 10.0;
}

TEST(GroundwaterStep, ResultsDoNotDependOnTheNumberOfThreads) {
  const int threads = omp_get_max_threads();
  test::WholeBasin one(1, 1.3);
  test::WholeBasin four(1, 1.3);
  StartTracer(*one.fx.model, one.fx);
  StartTracer(*four.fx.model, four.fx);
  for (int step = 1; step <= 2; ++step) {
    omp_set_num_threads(1);
    one.fx.model->step(ModelDate{1, 1, 5, 2020});
    omp_set_num_threads(4);
    four.fx.model->step(ModelDate{1, 1, 5, 2020});
  }
  omp_set_num_threads(threads);
  ExpectSameStep(*one.fx.model, *four.fx.model, one.fx.Grid("baseflow"), four.fx.Grid("baseflow"),
                 false);
  const auto& a = one.fx.model->gw_tracer(1).layers[0].zone_sums[0];
  const auto& b = four.fx.model->gw_tracer(1).layers[0].zone_sums[0];
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << i;
  // The tracer moved west.
  EXPECT_GT(one.fx.model->gw_tracer(1).layers[0].stored[2][5], 0.0);
}

TEST(GroundwaterStep, ResultsDoNotDependOnTheNumberOfProcesses) {
  const test::TwoThreads threads;
  test::PartitionedBasin shared(1, 1.3);
  test::WholeBasin whole(1, 1.3);
  StartTracer(*shared.fx.model, shared.fx);
  StartTracer(*whole.fx.model, whole.fx);
  for (int step = 1; step <= 2; ++step) {
    shared.fx.model->step(ModelDate{1, 1, 5, 2020});
    whole.fx.model->step(ModelDate{1, 1, 5, 2020});
  }
  ExpectSameStep(*shared.fx.model, *whole.fx.model, shared.fx.Grid("baseflow"),
                 whole.fx.Grid("baseflow"), true);
}

}  // namespace
}  // namespace torva

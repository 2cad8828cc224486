// Re-infiltration along the river links (switch 2) on 1, 2 and 3 processes:
// the set-up of the ghost rows and exchange buffers, and sub-steps whose
// chain cells are computed in the ghost row of the process that takes their
// chain, with the river water they take booked in the channel records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/base/tracer_settings.h"
#include "grids/distribution.h"
#include "soil_model_fixture.h"
#include "support/fatal_code.h"

namespace torva {
namespace {

using test::FatalCode;
using test::Has;
using test::SoilModelFixture;

constexpr ModelDate kDate{14, 3, 7, 2021};
const std::vector<TracerDescription> kNoTracers;
constexpr double kSendMarker = -987654321.0;
constexpr double kReceiveMarker = 123456789.0;

// A river in column 2 (link 1 in rows 1-3, link 2 in row 4) whose bed lies
// 0.05 m below the surface, above the water table at 2.5 m: the river water
// infiltrates. Rows are dealt out to the processes by "MPIRegions".
struct ChainFixture : SoilModelFixture {
  ChainFixture() {
    DealRowsToProcesses();
    AddRiverGrids(0.05, 1e-5);
  }
  static RiverCell Cell(int r, int link, int link_owner) {
    RiverCell cell;
    cell.row = r;
    cell.col = 2;
    cell.link = link;
    cell.data_owner = (r - 1) % par::Size();
    cell.link_owner = link_owner;
    return cell;
  }
  // The two links as the partition makes them: link 1 computed by the last
  // process, link 2 by process 0.
  void TwoLinks() {
    const int last = par::Size() - 1;
    chains.assign(2, RiverLink{});
    chains[0] = RiverLink(1);
    chains[0].owner = last;
    chains[0].SetCells({Cell(1, 1, last), Cell(2, 1, last), Cell(3, 1, last)});
    chains[1] = RiverLink(2);
    chains[1].owner = 0;
    chains[1].SetCells({Cell(4, 2, 0)});
    groups = GroupRiverCells(chains, par::Rank(), par::Size());
  }
  // One single-cell chain per process: process p computes the cell of row
  // p + 1.
  void ChainPerProcess() {
    chains.clear();
    for (int p = 0; p < par::Size(); ++p) {
      RiverLink link(p + 1);
      link.owner = p;
      link.SetCells({Cell(p + 1, 1, p)});
      chains.push_back(link);
    }
    groups = GroupRiverCells(chains, par::Rank(), par::Size());
  }
  std::unique_ptr<unsatzonmodellklasse> Build(int reinfiltration, int method = 2, int sub_steps = 1,
                                              const std::string& more = "") {
    test::UnsatzonBodyOptions o = test::MethodTwo();
    o.method = method;
    o.method3_lines = method == 3;
    o.reinfiltration = reinfiltration;
    Write(o, more);
    auto model =
        std::make_unique<unsatzonmodellklasse>(settings, statistics, chains, groups, sub_steps);
    model->groundwater_flag = 1;
    model->SelectInputGrid(0);
    model->InitTracers(0, kNoTracers, statistics);
    model->SetInitialized(1);
    return model;
  }
  std::vector<RiverLink> chains;
  RiverGroups groups;
};

// The smallest and the largest of the processes' values.
std::array<double, 2> Range(double value) {
  return {-par::ReduceMax(-value), par::ReduceMax(value)};
}

TEST(Reinfiltration, SwitchZeroOrOneSetsNothingUp) {
  for (int reinfiltration : {0, 1}) {
    SCOPED_TRACE(reinfiltration);
    ChainFixture fx;
    fx.TwoLinks();
    const auto m = fx.Build(reinfiltration);
    EXPECT_EQ(m->prepareMPIReinfiltration(), 0);
    const ReinfiltrationExchange& x = m->reinfiltration();
    EXPECT_EQ(x.count, 0);
    EXPECT_TRUE(x.grid_rows.empty());
    EXPECT_TRUE(x.send.empty());
    EXPECT_TRUE(x.receive.empty());
  }
}

// With heat transfer the six soil stacks of L = 10 layers add 6 x 11 = 66
// doubles to R; every grid of the record one. R is the same everywhere, and
// no marker of the set-up's exchange survives it: the ghost cells hold the
// state of the cells they copy, in chain order, and the owners their own.
TEST(Reinfiltration, SetUpGivesACommonRecordAndGhostCopiesOfTheChainCells) {
  ChainFixture fx;
  fx.TwoLinks();
  const auto m = fx.Build(2, 2, 1, test::HeatSection(1));
  const long long record = m->prepareMPIReinfiltration();
  const ReinfiltrationExchange& x = m->reinfiltration();
  EXPECT_EQ(x.stacks.size(), 6U);
  EXPECT_EQ(record, static_cast<long long>(x.grids.size()) + 66);
  EXPECT_EQ(record, x.record);
  const auto range = Range(static_cast<double>(record));
  EXPECT_EQ(range[0], range[1]);

  const int rank = par::Rank();
  const int last = par::Size() - 1;
  // Ghost cells: link 2 on process 0, then link 1 on the last process.
  int expected = 0;
  if (rank == last) expected += 3;
  if (rank == 0) expected += 1;
  ASSERT_EQ(x.count, expected);
  std::vector<int> ghost_rows;
  for (const RiverLink& chain : fx.chains)
    if (chain.owner == rank)
      for (const RiverCell& cell : chain.GetCells()) ghost_rows.push_back(cell.row);

  const auto& o = m->own_grids();
  const auto no_marker = [](double v) { return v != kSendMarker && v != kReceiveMarker; };
  for (std::size_t i = 0; i < x.grids.size(); ++i)
    for (int k = 0; k < x.count; ++k) EXPECT_TRUE(no_marker(x.grid_rows[i][k])) << i << " " << k;
  const auto ghost = [&](std::size_t i) {
    return StackRow(x.stack_blocks[i].get(), x.stacks[i]->stride());
  };
  for (std::size_t i = 0; i < x.stacks.size(); ++i)
    for (int k = 0; k < x.count; ++k)
      for (int l = 0; l <= 10; ++l) EXPECT_TRUE(no_marker(ghost(i)[k][l]));
  for (const auto* buffers : {&x.send, &x.receive})
    for (const std::vector<double>& b : *buffers)
      EXPECT_TRUE(std::all_of(b.begin(), b.end(), no_marker));
  // The owners keep their state (the start is the same in every own cell).
  const auto& zone = fx.Grid("zonegrid_soilmodel");
  const auto& owners = fx.Grid("MPIRegions");
  for (int r = 1; r <= 4; ++r) {
    if (!fx.OwnsRow(r)) continue;
    EXPECT_EQ(o.groundwater_level[r][2], o.groundwater_level[r][1]);
    for (int l = 0; l <= 10; ++l) EXPECT_EQ(o.theta[r][2][l], o.theta[r][1][l]) << r << " " << l;
  }
  // The ghost cells: the zone and owner of the cells they copy, their state.
  const auto index = [&](const Matrix2& grid) {
    return std::find(x.grids.begin(), x.grids.end(), &grid) - x.grids.begin();
  };
  const auto zi = static_cast<std::size_t>(index(zone));
  const auto oi = static_cast<std::size_t>(index(owners));
  const auto gi = static_cast<std::size_t>(index(o.groundwater_level));
  ASSERT_LT(zi, x.grids.size());
  ASSERT_LT(oi, x.grids.size());
  ASSERT_LT(gi, x.grids.size());
  const int some_own_row = rank + 1;
  for (int k = 0; k < x.count; ++k) {
    const int r = ghost_rows[static_cast<std::size_t>(k)];
    EXPECT_EQ(x.grid_rows[zi][k], r <= 3 ? 1.0 : 2.0) << k;
    EXPECT_EQ(x.grid_rows[oi][k], (r - 1) % par::Size()) << k;
    EXPECT_EQ(x.grid_rows[gi][k], o.groundwater_level[some_own_row][1]) << k;
    for (int l = 0; l <= 10; ++l)
      EXPECT_EQ(ghost(0)[k][l], o.theta[some_own_row][1][l]) << k << " " << l;
  }
}

// The record of every own cell of the 4 x 3 grid, bit for bit.
std::vector<double> OwnRecords(const ChainFixture& fx, const unsatzonmodellklasse& m) {
  std::vector<double> records(12 * static_cast<std::size_t>(m.reinfiltration().record));
  std::size_t position = 0;
  for (int r = 1; r <= 4; ++r)
    if (fx.OwnsRow(r))
      for (int c = 1; c <= 3; ++c) position = m.PackExchangeCells(r, c, records.data(), position);
  records.resize(position);
  return records;
}

// The record is collected without the switch too, so that cells can be
// solved elsewhere without chains: it lacks only the four river grids
// (depth, width, links, bed conductance) that switch 0 leaves unread. A
// set-up made again, with a ghost row
// re-sized in between, computes the sub-step the set-up made once computes.
TEST(Reinfiltration, TheRecordStandsWithoutTheSwitchAndTheSetUpCanBeMadeAgain) {
  ChainFixture off;
  off.TwoLinks();
  const auto m0 = off.Build(0);
  const long long record = m0->CollectExchangeRecord();
  EXPECT_EQ(m0->prepareMPIReinfiltration(), 0);
  EXPECT_EQ(m0->reinfiltration().count, 0);

  ChainFixture once;
  once.TwoLinks();
  const auto m1 = once.Build(2);
  const long long with_links = m1->prepareMPIReinfiltration();
  EXPECT_EQ(with_links, record + 4);
  const int count = m1->reinfiltration().count;

  ChainFixture again;
  again.TwoLinks();
  const auto m2 = again.Build(2);
  m2->prepareMPIReinfiltration();
  const ReinfiltrationExchange& x = m2->reinfiltration();
  for (const int cells : {7, 0}) {
    m2->SizeGhostRow(cells);
    EXPECT_EQ(x.count, cells);
    EXPECT_EQ(x.grid_rows.size(), cells > 0 ? x.grids.size() : 0U);
    EXPECT_EQ(x.stack_blocks.size(), cells > 0 ? x.stacks.size() : 0U);
  }
  EXPECT_EQ(m2->prepareMPIReinfiltration(), with_links);
  EXPECT_EQ(x.count, count);
  EXPECT_EQ(x.grid_rows.size(), count > 0 ? x.grids.size() : 0U);

  for (auto* m : {m1.get(), m2.get()}) {
    m->BeginStep(kDate);
    m->step(kDate);
  }
  const std::vector<double> a = OwnRecords(once, *m1);
  const std::vector<double> b = OwnRecords(again, *m2);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
}

TEST(Reinfiltration, TracersEndTheSetUpOnProcessesWithGhostCells) {
  ChainFixture fx;
  fx.ChainPerProcess();
  const auto m = fx.Build(2);
  std::vector<TracerDescription> tracers(2);
  tracers[1].name = "tri";
  tracers[1].path = fx.dir.path().string() + "/";
  tracers[1].statext = "txt";
  tracers[1].gridext = "asc";
  m->teilmodellklasse::InitTracers(1, tracers, fx.statistics);
  EXPECT_EQ(FatalCode([&] { m->prepareMPIReinfiltration(); }), 1150);
  EXPECT_TRUE(Has(fx.screen.str(), "prepareMPIReinfiltration() doesn't allow tracers yet"))
      << fx.screen.str();
  m->teilmodellklasse::FreeTracers();
}

// The processes' sum of the values.
double Sum(double value) {
  std::array<double, 5> record{value, 0.0, 0.0, 0.0, 0.0};
  par::ReduceStatisticsSums(record.data(), 1);
  return record[0];
}

// Methods 2 and 3, K = 2: each sub-step a subbasin's river cells take at
// most word 10 / K; word 13 on process 0 is the step's mean rate of the
// written "river_infiltration" [m3/s].
TEST(Reinfiltration, WordThirteenIsTheRateOfTheWrittenInfiltrationWithinTheCap) {
  for (int method : {2, 3}) {
    SCOPED_TRACE(method);
    ChainFixture fx;
    fx.TwoLinks();
    constexpr int kSubSteps = 2;
    const auto m = fx.Build(2, method, kSubSteps);
    m->prepareMPIReinfiltration();
    std::vector<SubbasinChannelRecord>& records = m->GetSubbasinChannelTable()->records;
    // Subbasin 1 a river whose cap binds, subbasin 2 one with water to spare.
    constexpr std::array<double, 3> kFlow{0.0, 2e-6, 5.0};
    if (par::Rank() == 0)
      for (int z = 1; z <= 2; ++z) {
        records[static_cast<std::size_t>(z)].flowm3s = kFlow[static_cast<std::size_t>(z)];
        records[static_cast<std::size_t>(z)].speed = 1.0;
      }
    m->BeginStep(kDate);
    const double cs = fx.settings.geometry.cellsize;
    const double sub_step_seconds = 3600.0 / kSubSteps;
    std::array<double, 3> mean{};
    for (int s = 1; s <= kSubSteps; ++s) {
      m->step(kDate);
      const Matrix2& in = fx.Grid("river_infiltration");
      for (int z = 1; z <= 2; ++z) {
        double rate = 0.0;  // [m3/s]
        for (int r = 1; r <= 4; ++r)
          if (fx.OwnsRow(r) && (r <= 3 ? 1 : 2) == z)
            rate += in[r][2] / 1000.0 / sub_step_seconds * cs * cs;
        rate = Sum(rate);
        if (par::Rank() == 0) {
          EXPECT_GT(rate, 0.0) << z;
          EXPECT_LE(rate, kFlow[static_cast<std::size_t>(z)] / kSubSteps * (1.0 + 1e-12)) << z;
        }
        mean[static_cast<std::size_t>(z)] += rate / kSubSteps;
      }
    }
    if (par::Rank() == 0) {
      EXPECT_NEAR(mean[1], kFlow[1] / kSubSteps, 1e-6 * kFlow[1]);
    }
    m->ComputeSoilStorage();
    m->EndOfStep(kDate);
    if (par::Rank() != 0) continue;
    for (std::size_t z = 1; z <= 2; ++z)
      EXPECT_NEAR(records[z].exchange, mean[z], 1e-9 * mean[z]) << z;
  }
}

// A link code of 0.5 names no subbasin: FATAL 199 from the solver's parallel
// loop on every process (each computes one chain cell).
TEST(Reinfiltration, ALinkCodeOfOneHalfEndsTheSubStepWith199) {
  ChainFixture fx;
  fx.ChainPerProcess();
  for (int r = 1; r <= 4; ++r) fx.Grid("river_links")[r][2] = 0.5;
  const auto m = fx.Build(2);
  m->prepareMPIReinfiltration();
  m->BeginStep(kDate);
  EXPECT_EQ(FatalCode([&] { m->step(kDate); }), 199);
  EXPECT_TRUE(Has(fx.screen.str(), "There is a river link \"0\" from the river link grid"))
      << fx.screen.str();
  // The strip has its own row above it again.
  EXPECT_FALSE(m->reinfiltration().mapped);
}

}  // namespace
}  // namespace torva

// The groundwater model on the 4 x 10 grid of the hand-made partitions: two
// layers with varied elevations, a fixed head and fixed inflows, held whole
// by every process or shared by the processes that run the test.
#pragma once

#include <omp.h>

#include "grids/distribution.h"
#include "grids/distribution_fixture.h"
#include "grids/distribution_strips.h"
#include "gwflow_fixture.h"

namespace torva::test {

// Two threads for the tests that sweep many times: under mpirun every
// process starts its own threads, and more would only wait for cores.
struct TwoThreads {
  TwoThreads() { omp_set_num_threads(2); }
  ~TwoThreads() { omp_set_num_threads(threads); }
  int threads = omp_get_max_threads();
};

// Two layers on the 4 x 10 grid of the hand-made partitions, with varied
// elevations, a fixed head and a fixed inflow.
inline void FillBasin(GwFixture& fx, const HandPartition& hand) {
  for (int r = 1; r <= kStripRows; ++r)
    for (int c = 1; c <= kStripCols; ++c) {
      (*fx.zone)[r][c] = HandOwner(hand, r, c) >= 0 ? 1.0 : kNoData;
      (*fx.elevation)[r][c] = 100.0 + 0.3 * r + 0.2 * c + 0.05 * ((r * c) % 3);
    }
  fx.distance->Fill(-0.5);
  fx.Grid("gw_k_x_1").Fill(1e-3);
  fx.Grid("gw_k_y_1").Fill(5e-4);
  fx.Grid("gw_k_x_2").Fill(2e-4);
  fx.Grid("gw_boundary_fix_h_1")[2][5] = 99.0;
  fx.Grid("gw_boundary_fix_q_1")[3][8] = 1e-6;
  fx.Grid("gw_boundary_fix_q_2")[1][4] = -2e-6;
}

inline GwSection BasinSection(int solver, double sor) {
  GwSection s;
  s.layers = 2;
  s.solver = solver;
  s.sor = sor;
  s.alpha = 0.7;
  s.max_iterations = 25;
  s.max_error = 1e-12;
  return s;
}

struct WholeBasin {
  WholeBasin(int solver, double sor) : fx(kStripRows, kStripCols, 2, 10.0) {
    FillBasin(fx, PartitionFor(1));
    EXPECT_EQ(fx.TryBuild(BasinSection(solver, sor)).code, -1) << fx.screen.str();
  }
  GwFixture fx;
};

// The model on this process's part of the hand-made partition of the
// processes that run the test.
struct PartitionedBasin {
  PartitionedBasin(int solver, double sor)
      : part(par::Rank(), par::Size()), fx(kStripRows, kStripCols, 2, 10.0) {
    FillBasin(fx, part.hand);
    const auto rank = static_cast<std::size_t>(par::Rank());
    GridGeometry& g = fx.settings.geometry;
    g.first_row = part.hand.first_row[rank];
    g.last_row = part.hand.last_row[rank];
    fx.settings.halo_send = part.hand.send[rank];
    fx.settings.halo_receive = part.hand.receive[rank];
    fx.registrar->RegisterGrid(fx.next_index++, GridSpec{.file = "regions",
                                                         .data = &part.owners,
                                                         .identifier = "MPIRegions",
                                                         .rows = RowRange{part.owners.first_row(),
                                                                          part.owners.last_row()}});
    fx.registrar->RegisterGrid(
        fx.next_index++, GridSpec{.file = "helper",
                                  .data = &part.table,
                                  .identifier = kStripTableId,
                                  .rows = RowRange{part.table.first_row(), part.table.last_row()}});
    EXPECT_EQ(fx.TryBuild(BasinSection(solver, sor)).code, -1) << fx.screen.str();
  }
  ProcessPartition part;
  GwFixture fx;
};

}  // namespace torva::test

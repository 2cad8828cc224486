// The program's own partition of a groundwater fixture's zone grid over the
// processes that run it (every process equally fast), registered as the
// owner grid and strip table of the fixture, with this process's rows and
// halo lists in its settings. Every process calls it at the same point.
#pragma once

#include <string>

#include "control/partition.h"
#include "grids/distribution.h"
#include "grids/distribution_strips.h"
#include "gwflow_fixture.h"

namespace torva::test {

struct ProgramPartition {
  explicit ProgramPartition(GwFixture& fx) {
    GridGeometry& g = fx.settings.geometry;
    const bool root = par::Rank() == 0;
    p = par::Size() > 1 ? PartitionProcesses(fx.diag, g, root ? fx.zone : nullptr,
                                             root ? fx.elevation : nullptr, nullptr, 1.0)
                        : PartitionOneProcess(fx.diag, g, *fx.zone, *fx.elevation, nullptr);
    g.first_row = p.first_row;
    g.last_row = p.last_row;
    fx.settings.cells_per_process = p.cells_per_process;
    fx.settings.halo_send = p.halo_send;
    fx.settings.halo_receive = p.halo_receive;
    fx.registrar->RegisterGrid(fx.next_index++, "regions", &p.owners, nullptr, 1, "MPIRegions", 0,
                               p.owners.first_row(), p.owners.last_row());
    fx.registrar->RegisterGrid(fx.next_index++, "helper", &p.strips, nullptr, 1, kStripTableId, 0,
                               p.strips.first_row(), p.strips.last_row());
  }
  ProgramPartition(const ProgramPartition&) = delete;
  ProgramPartition& operator=(const ProgramPartition&) = delete;

  Partition p;
};

}  // namespace torva::test

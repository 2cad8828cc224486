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
#include "support/grid_bench.h"

namespace torva::test {

struct ProgramPartition {
  explicit ProgramPartition(GwFixture& fx) {
    SetPartition(p, fx.diag, fx.settings, *fx.registrar, *fx.zone, *fx.elevation,
                 [&] { return fx.next_index++; });
  }
  ProgramPartition(const ProgramPartition&) = delete;
  ProgramPartition& operator=(const ProgramPartition&) = delete;

  Partition p;
};

}  // namespace torva::test

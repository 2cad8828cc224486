// The snow model's fixture on the hand-made partitions of the 4 x 10 grid:
// this process's rows, the partition grids registered as the program
// registers them, and one meadow land use.
#pragma once

#include <sstream>
#include <vector>

#include "grids/distribution.h"
#include "grids/distribution_fixture.h"
#include "grids/distribution_strips.h"
#include "lateral/landuse_entry.h"
#include "snow/snowmod_fixture.h"
#include "tables/landuse_table.h"

namespace torva::test {

class SnowMpiFixture : public SnowFixture {
 protected:
  // Land use 1 for every cell: a meadow.
  void UseMeadow() {
    std::istringstream lu("[landuse_table]\n1\n" + ConstantLanduseEntry(1, "meadow"));
    lu.ignore(1000, '\n');
    landuse_ = ReadLanduseTable(fx_->diag, lu, ProgramVariant::kRichards);
    fx_->settings.landuse_table = Borrow(landuse_);
  }
  // Registers the owner and helper grids of the partition and gives the
  // geometry this process's rows.
  void RegisterPartition() {
    const int first = HeldFirst(part.hand, rank), last = HeldLast(part.hand, rank);
    registrar_->RegisterGrid(fx_->grids.FirstFreeIndex(), GridSpec{.file = "regions",
                                                                   .data = &part.owners,
                                                                   .identifier = "MPIRegions",
                                                                   .rows = RowRange{first, last}});
    registrar_->RegisterGrid(
        fx_->grids.FirstFreeIndex(),
        GridSpec{.file = "helper",
                 .data = &part.table,
                 .identifier = kStripTableId,
                 .rows = RowRange{part.table.first_row(), part.table.last_row()}});
    GridGeometry& g = fx_->settings.geometry;
    g.first_row = part.hand.first_row[static_cast<std::size_t>(rank)];
    g.last_row = part.hand.last_row[static_cast<std::size_t>(rank)];
  }

  int rank = par::Rank();
  int size = par::Size();
  ProcessPartition part{rank, size};
  std::vector<LanduseEntry> landuse_;
};

}  // namespace torva::test

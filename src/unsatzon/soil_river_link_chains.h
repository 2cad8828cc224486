// The river-link chains of the soil model as a role of its own: the chains
// and their send and receive lists (kept by the set-up for the whole run),
// the exchange of the chain cells' records through the ghost row
// (unsatzon_reinfiltration.cpp) and the soil cells lent between processes,
// which the ghost row takes after the chains' (unsatzon_lending.cpp).
#pragma once

#include <cstddef>
#include <vector>

#include "control/partition.h"
#include "core/matrix.h"
#include "unsatzon/column_lending.h"
#include "unsatzon/unsatzon_reinfiltration.h"

namespace torva {

class SoilRiverLinkChains {
 public:
  SoilRiverLinkChains(const std::vector<RiverLink>& chains, const RiverGroups& groups)
      : chains_(&chains), groups_(&groups) {}

  const std::vector<RiverLink>* chains() const { return chains_; }
  const RiverGroups& groups() const { return *groups_; }
  ReinfiltrationExchange& exchange() { return exchange_; }
  const ReinfiltrationExchange& exchange() const { return exchange_; }
  ColumnLending& lending() { return lending_; }
  const ColumnLending& lending() const { return lending_; }

  // Whether the own cell (r, c) of a grid of `ncols` columns is left to a
  // ghost row (of this or another process).
  bool SolvedInGhostRow(int r, int c, int ncols) const;
  // Row `row` of array i of the record (row 0: its ghost row).
  double* GridRow(std::size_t i, int row) const;
  StackRow StackRowOf(std::size_t i, int row) const;
  // The ghost row in place of row `ghost_row` of every array of the record,
  // and back; nothing without ghost cells.
  void MapGhostRow(int ghost_row);
  void UnmapGhostRow(int ghost_row);

 private:
  const std::vector<RiverLink>* chains_;
  const RiverGroups* groups_;
  ReinfiltrationExchange exchange_;
  ColumnLending lending_;
};

}  // namespace torva

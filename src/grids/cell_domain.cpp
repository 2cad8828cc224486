/*
 * Resolves the grids and the rules into tests for one row at a time. row() turns each grid into
 * either a pointer to that row's values or one fixed answer for the whole row, which the inline
 * tests of Row then pick between by a null check. Columns() gives the range to visit, and the
 * single-cell Owned() adds a column check that Row leaves to its caller.
 */
#include "grids/cell_domain.h"

#include <algorithm>

namespace torva {

CellDomain::CellDomain(const GridGeometry& geometry, int rank, const CellGrids& grids,
                       const CellRules& rules)
    : geometry_(geometry), rank_(rank), grids_(grids), rules_(rules) {}

ColumnRange CellDomain::Columns(int r) const {
  const std::vector<ColumnRange>* ranges = grids_.columns;
  if (ranges == nullptr || ranges->empty()) return {1, geometry_.ncols};
  if (r < 0 || static_cast<std::size_t>(r) >= ranges->size()) return {};
  const ColumnRange range = (*ranges)[static_cast<std::size_t>(r)];
  // With 100 columns a stored range of 0..120 becomes 1..100, while a reversed range such as 5..3
  // stays empty.
  return {std::max(range.first, 1), std::min(range.last, geometry_.ncols)};
}

CellDomain::Row CellDomain::row(int r) const {
  Row row;
  const ColumnRange columns = Columns(r);
  row.first = columns.first;
  row.last = columns.last;
  row.nodata_ = geometry_.nodata;
  row.rank_ = static_cast<double>(rank_);
  row.zone_above_ = rules_.zone == CellRules::Zone::kAboveNoData;
  row.owner_above_ = rules_.owner == CellRules::Owner::kAboveNoDataEqualsRank;

  if (const Matrix2* zone = grids_.zone; zone == nullptr)
    row.zone_default_ = rules_.domain_without_zone_grid;
  else if (zone->HasRow(r))
    row.zone_ = (*zone)[r];
  else
    row.zone_default_ = false;

  if (const Matrix2* owners = grids_.owners; owners == nullptr)
    row.owner_default_ =
        rules_.without_owner_grid == CellRules::WithoutOwnerGrid::kEveryProcess || rank_ == 0;
  else if (owners->HasRow(r))
    row.owner_ = (*owners)[r];
  else
    row.owner_default_ = rules_.own_where_owner_grid_lacks_row;

  if (const Matrix2* master = grids_.master_units; master == nullptr)
    row.master_default_ = true;
  else if (master->HasRow(r))
    row.master_ = (*master)[r];
  else
    row.master_default_ = false;
  return row;
}

bool CellDomain::Owned(int r, int c) const {
  const Matrix2* owners = grids_.owners;
  // Row::Owned indexes the owner row unchecked, so a column beyond last_col() has to be answered
  // here, before the row is read.
  if (owners != nullptr && owners->HasRow(r) && (c < 0 || c > owners->last_col()))
    return rules_.own_where_owner_grid_lacks_row;
  return row(r).Owned(c);
}

}  // namespace torva

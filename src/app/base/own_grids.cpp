// Allocation, start values and registration of the grids a sub-model owns,
// as their descriptions (own_grids.h) give them.
#include "app/base/own_grids.h"

#include <string>
#include <utility>

#include "app/base/teilmodell.h"
#include "grids/cell_domain.h"

namespace torva {

// An explicit row_range wins over the row set. For kOwnAndHalo the range grows by one row on each
// side but stops at the edges of the grid: with nrows 100, a process holding rows 26 to 50 gets 25
// to 51, one holding 1 to 25 gets 1 to 26.
RowRange teilmodellklasse::OwnGridRows(const OwnGridDescription& d) const {
  if (d.row_range) return *d.row_range;
  const GridGeometry& g = geometry();
  switch (d.rows) {
    case GridRowSet::kOwnAndHalo:
      return {g.first_row > 1 ? g.first_row - 1 : g.first_row,
              g.last_row < g.nrows ? g.last_row + 1 : g.last_row};
    // Processes other than 0 leave the switch and fall through to their own rows, so one
    // description gives different row counts on different processes.
    case GridRowSet::kWholeOnFirst:
      if (rank() == 0) return {1, g.nrows};
      break;
    case GridRowSet::kOwn:
      break;
  }
  return {g.first_row, g.last_row};
}

namespace {

// Calls inside(c) for the columns of row r whose cells are inside the
// domain as `cells` reads it, outside(c) for the others.
template <typename Inside, typename Outside>
void VisitRow(const OwnGridDescription& d, const CellDomain& domain, const Matrix2* zone,
              const GridGeometry& g, int r, Inside&& inside, Outside&& outside) {
  // Without a zone grid, or in a row it does not hold, the whole row counts as outside. HasRow has
  // to be asked before the row is indexed.
  if (d.inside_cells == InsideCells::kZone) {
    const bool zone_row = zone != nullptr && zone->HasRow(r);
    for (int c = d.first_column; c <= g.ncols; ++c)
      if (zone_row && (*zone)[r][c] != g.nodata)
        inside(c);
      else
        outside(c);
    return;
  }
  const CellDomain::Row row = domain.row(r);
  for (int c = d.first_column; c <= g.ncols; ++c)
    if (c >= row.first && c <= row.last && row.Own(c))
      inside(c);
    else
      outside(c);
}

}  // namespace

Matrix2 teilmodellklasse::NewOwnGrid(const OwnGridDescription& d) {
  const GridGeometry& g = geometry();
  const RowRange rows = OwnGridRows(d);
  // An empty optional means no-data, so a description that sets neither value starts with 0 inside
  // and no-data outside.
  const double inside = d.inside.value_or(g.nodata);
  const double outside = d.outside.value_or(g.nodata);
  Matrix2 grid = matrix(rows.first, rows.last, 1, g.ncols, g.nrows);
  const CellDomain& domain = cells();
  const Matrix2* zone = d.zone != nullptr ? d.zone : ZoneGrid();
  for (int r = rows.first; r <= rows.last; ++r) {
    double* cell = grid[r];
    VisitRow(
        d, domain, zone, g, r, [&](int c) { cell[c] = inside; }, [&](int c) { cell[c] = outside; });
  }
  return grid;
}

Matrix3 teilmodellklasse::NewOwnStack(const OwnGridDescription& d) {
  const GridGeometry& g = geometry();
  const RowRange rows = OwnGridRows(d);
  const double inside = d.inside.value_or(g.nodata);
  const double outside = d.outside.value_or(g.nodata);
  Matrix3 stack = matrix_3d(rows.first, rows.last, 1, g.ncols, d.levels, g.nrows);
  const CellDomain& domain = cells();
  const Matrix2* zone = d.zone != nullptr ? d.zone : ZoneGrid();
  for (int r = rows.first; r <= rows.last; ++r)
    VisitRow(
        d, domain, zone, g, r,
        [&](int c) {
          // Only levels 0 to filled_levels - 1 are set here; the higher ones keep what matrix_3d
          // left in them. With the default filled_levels of 0 nothing is written inside the
          // domain.
          for (int l = 0; l < d.filled_levels; ++l) stack[r][c][l] = inside;
        },
        [&](int c) {
          for (int l = 0; l <= d.levels; ++l) stack[r][c][l] = outside;
        });
  return stack;
}

GridRegistration teilmodellklasse::RegisterOwn(Matrix2* grid, const OwnGridDescription& d,
                                               Matrix3* stack, std::optional<int> index) {
  // The entry rows come from a fresh description that carries the row set alone, so a row_range in
  // d does not affect them.
  const GridSpec spec{.file = d.file,
                      .data = grid,
                      .stack = stack,
                      .levels = d.levels,
                      .identifier = d.name,
                      .write_code = d.write_code,
                      .rows = d.entry_rows ? OwnGridRows({.rows = *d.entry_rows}) : OwnGridRows(d)};
  if (index) return RegisterOwnGridAt(*index, spec);
  return RegisterOwnGrid(spec, d.full_table_text);
}

void teilmodellklasse::MakeOwnGrid(OwnedGrid& g, const OwnGridDescription& d) {
  MakeOwnGrid(g, d, NewOwnGrid(d));
}

void teilmodellklasse::MakeOwnGrid(OwnedGrid& g, const OwnGridDescription& d, Matrix2 made) {
  g.own = std::move(made);
  g.entry = RegisterOwn(&g.own, d);
  g.data = &g.own;
}

void teilmodellklasse::MakeOwnGrid(OwnStatisticGrid& g, const OwnGridDescription& d) {
  g.data = NewOwnGrid(d);
  g.entry = RegisterOwn(&g.data, d);
}

}  // namespace torva

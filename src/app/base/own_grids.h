// The description of a grid a sub-model owns: which rows it holds, what its
// cells start with inside the domain and outside it, the stack levels, the
// name it is registered under and its output. teilmodellklasse allocates,
// fills and registers the grid from it (NewOwnGrid, RegisterOwn, MakeOwnGrid):
//
//   MakeOwnGrid(storage_, {.name = "interception_storage0",
//                          .file = out.file,
//                          .write_code = out.write_code,
//                          .rows = GridRowSet::kWholeOnFirst});
#pragma once

#include <optional>
#include <string_view>

#include "core/matrix.h"
#include "grids/grid_geometry.h"

namespace torva {

// The rows an own grid holds on this process.
enum class GridRowSet {
  kOwn,           // the process's rows
  kOwnAndHalo,    // and the row next to them on either side, where there is one
  kWholeOnFirst,  // every row on process 0, the process's rows elsewhere
};

// The cells that take the fill inside the domain.
enum class InsideCells {
  kOwn,   // the process's own cells of the domain (CellDomain::Own)
  kZone,  // the cells of a zone grid that are not no-data, whoever computes them
};

struct OwnGridDescription {
  // Identifier of the grid-table entry.
  std::string_view name{};
  // Output file (empty for none) and write code of the entry.
  std::string_view file{};
  int write_code = 0;
  GridRowSet rows = GridRowSet::kOwn;
  // Rows the sub-model gives itself; they take the place of `rows`.
  std::optional<RowRange> row_range{};
  // The rows of the grid-table entry where they are not the grid's: the
  // process's rows of a grid that holds its halo rows for the exchange.
  std::optional<GridRowSet> entry_rows{};
  // The start value inside the domain, and outside it; no-data when none.
  std::optional<double> inside = 0.0;
  std::optional<double> outside{};
  InsideCells inside_cells = InsideCells::kOwn;
  // The zone grid of kZone, the model's when null.
  const Matrix2* zone = nullptr;
  // The first column the fills cover: 0 for a grid whose column 0 is read.
  int first_column = 1;
  // Levels of a stack (NewOwnStack, and the entry of a stack); a stack's
  // levels below `filled_levels` take the inside fill, and every level of a
  // cell outside takes the outside fill.
  int levels = 1;
  int filled_levels = 0;
  // The text of FATAL 12 when the grid table is full; RegisterGrid's when
  // empty.
  std::string_view full_table_text{};
};

}  // namespace torva

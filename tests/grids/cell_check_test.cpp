// The look over a grid's cells: the first refused value in row and column
// order, named with its cell; no-data and the values that pass are left.
#include "grids/cell_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/diag_stream.h"
#include "support/fatal_code.h"

namespace torva {
namespace {

TEST(CheckGridCells, TheFirstRefusedValueIsNamedWithItsCell) {
  struct Case {
    double value;
    const char* entry;  // empty: taken
  } const cases[] = {
      {0.0, ""},
      {17.5, ""},
      {-9999.0, ""},  // no data
      {-1e-300, "holds -1e-300 at row 2, column 3; expected a count, 0 or more"},
      {std::nan(""), "holds nan at row 2, column 3; expected a count, 0 or more"},
      {HUGE_VAL, "holds inf at row 2, column 3; expected a count, 0 or more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Matrix2 grid(1, 3, 4, 3);
    grid.Fill(1.0);
    grid[2][3] = c.value;
    grid[3][1] = -2.0;  // a later cell
    test::ConsoleRun run;
    run.Capture([&](DiagStream& diag) {
      CheckGridCells(diag, grid, 1, 2, 4, -9999.0, FiniteAndNotNegative, "days.asc",
                     "a count, 0 or more");
    });
    if (*c.entry == 0) {
      EXPECT_EQ(run.code, -1) << run.screen;
      continue;
    }
    EXPECT_EQ(run.code, 22);
    EXPECT_EQ(run.screen, std::string("the grid days.asc ") + c.entry + "\n");
  }
}

}  // namespace
}  // namespace torva

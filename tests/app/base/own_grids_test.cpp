// The own-grid surface of the sub-model base: the rows a description gives,
// the fills inside and outside the domain, stacks and their levels, and the
// grid-table entry under the grid's name with its release.
#include "app/base/own_grids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/base/teilmodell.h"
#include "grids/grid_names.h"
#include "teilmodell_fixture.h"

namespace torva {
namespace {

using test::FatalCode;
using test::SubModelFixture;

// A short name for no-data, so that the value tables below stay aligned and their gaps stand out.
constexpr double X = kNoData;

// The using declarations stand in the public part, so the tests can call the base's own-grid
// functions directly on the model.
class OwnGridModel : public teilmodellklasse {
 public:
  OwnGridModel(const ModelSettings& settings, std::string_view section)
      : teilmodellklasse(settings, section, 1, SectionUse::kRequired) {}
  using teilmodellklasse::MakeOwnGrid;
  using teilmodellklasse::NewOwnGrid;
  using teilmodellklasse::NewOwnStack;
  using teilmodellklasse::OwnGridRows;
  using teilmodellklasse::RegisterOwn;
};

// A 5 x 3 grid of which this process (0) holds rows 2..4. The zone grid has
// no-data at (2,3) and (4,1); process 1 owns (3,2) and the whole of row 5.
constexpr int kRows = 5;
constexpr int kCols = 3;
const std::vector<double> kZone = {
    1, 1, 1,  //
    1, 1, X,  //
    2, 2, 2,  //
    X, 2, 2,  //
    2, 2, 2,  //
};
const std::vector<double> kOwners = {
    0, 0, 0,  //
    0, 0, 0,  //
    0, 1, 0,  //
    0, 0, 0,  //
    1, 1, 1,  //
};

// Rows and columns count from 1 while the list counts from 0, so cell (r, c) comes from index (r -
// 1) * 3 + c - 1; cell (2, 3) takes index 5. The list must hold all 15 values, and column 0 is not
// set.
Matrix2 WholeGrid(const std::vector<double>& values) {
  Matrix2 m(1, kRows, kCols, kRows);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) m[r][c] = values[std::size_t((r - 1) * kCols + c - 1)];
  return m;
}

// Sets up a process with rows 2..4 of a domain of 5, so rows 1 and 5 are its halo. The grid table
// is given the addresses of zone_ and owners_, which therefore have to stay in place while the
// model uses them.
class OwnGridTest : public testing::Test {
 protected:
  OwnGridTest() : fx_(kRows, kCols) {
    fx_.settings.geometry.first_row = 2;
    fx_.settings.geometry.last_row = 4;
    zone_ = WholeGrid(kZone);
    owners_ = WholeGrid(kOwners);
    registrar_.RegisterGrid(kZoneGridIndex, GridSpec{.file = "zones.asc",
                                                     .data = &zone_,
                                                     .identifier = "zonegrid",
                                                     .rows = RowRange{1, kRows}});
    registrar_.RegisterGrid(
        2, GridSpec{.data = &owners_, .identifier = kOwnerGridId, .rows = RowRange{1, kRows}});
    fx_.WriteSection("own_model", 1, 60.0);
    model_ = std::make_unique<OwnGridModel>(fx_.settings, "own_model");
  }

  SubModelFixture fx_;
  test::NamedModelObject registrar_{fx_.settings, "defaultini"};
  Matrix2 zone_;
  Matrix2 owners_;
  std::unique_ptr<OwnGridModel> model_;
};

// The expected values span the whole domain even when a case covers rows 2..4, so one index
// formula serves all cases. Rows 1 and 5 are then mere placeholders.
struct FillCase {
  const char* name;
  OwnGridDescription description;
  RowRange rows;
  // Columns 1..3 of rows 1..5; only the rows in `rows` are looked at.
  std::vector<double> expected;
};

TEST_F(OwnGridTest, RowsAndFillsFollowTheDescription) {
  // A value other than no-data marks a zone cell, here (2,2) and (4,1). Cell (4,1) is no-data in
  // the registered zone grid, so a fill there shows that the given grid replaces the registered
  // one.
  const Matrix2 other_zone = WholeGrid({
      X, X, X,  //
      X, 7, X,  //
      X, X, X,  //
      7, X, X,  //
      X, X, X,  //
  });
  // By default an inside cell needs a zone value and owner 0: (2,3) fails the first condition,
  // (3,2) the second. With kZone the owner does not count, so (3,2) and the whole of row 5 are
  // filled too.
  const FillCase cases[] = {
      {"own rows, own cells 0, no-data elsewhere",
       {},
       {2, 4},
       {
           0, 0, 0,  //
           0, 0, X,  //
           0, X, 0,  //
           X, 0, 0,  //
           0, 0, 0,  //
       }},
      {"halo rows take the outside fill where the cells are not this process's",
       {.rows = GridRowSet::kOwnAndHalo, .inside = 5.0, .outside = -1.0},
       {1, 5},
       {
           5, 5, 5,     //
           5, 5, -1,    //
           5, -1, 5,    //
           -1, 5, 5,    //
           -1, -1, -1,  //
       }},
      {"whole grid on process 0, zone cells whoever owns them",
       {.rows = GridRowSet::kWholeOnFirst, .inside = 2.0, .inside_cells = InsideCells::kZone},
       {1, 5},
       {
           2, 2, 2,  //
           2, 2, X,  //
           2, 2, 2,  //
           X, 2, 2,  //
           2, 2, 2,  //
       }},
      {"given rows and a zone grid of the sub-model's own",
       {.row_range = RowRange{2, 4},
        .inside = 3.0,
        .outside = 0.0,
        .inside_cells = InsideCells::kZone,
        .zone = &other_zone},
       {2, 4},
       {
           0, 0, 0,  //
           0, 3, 0,  //
           0, 0, 0,  //
           3, 0, 0,  //
           0, 0, 0,  //
       }},
      {"no-data inside as well",
       {.inside = std::nullopt, .outside = 0.0},
       {2, 4},
       {
           0, 0, 0,  //
           X, X, 0,  //
           X, 0, X,  //
           0, X, X,  //
           0, 0, 0,  //
       }},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RowRange rows = model_->OwnGridRows(c.description);
    EXPECT_EQ(rows.first, c.rows.first);
    EXPECT_EQ(rows.last, c.rows.last);
    const Matrix2 grid = model_->NewOwnGrid(c.description);
    // ASSERT rather than EXPECT, because the loop below indexes the grid by these rows and could
    // reach outside it if they differed.
    ASSERT_EQ(grid.first_row(), c.rows.first);
    ASSERT_EQ(grid.last_row(), c.rows.last);
    for (int r = c.rows.first; r <= c.rows.last; ++r)
      for (int col = 1; col <= kCols; ++col)
        EXPECT_EQ(grid[r][col], c.expected[std::size_t((r - 1) * kCols + col - 1)])
            << "row " << r << ", column " << col;
  }
}

TEST_F(OwnGridTest, ColumnZeroIsFilledOnlyWhenAsked) {
  // Unless asked otherwise, both fills start at column 1 and leave column 0 alone. Starting at 0
  // gives it the outside fill, here the default no-data.
  const Matrix2 from_one = model_->NewOwnGrid({.inside = 4.0});
  const Matrix2 from_zero = model_->NewOwnGrid({.inside = 4.0, .first_column = 0});
  for (int r = 2; r <= 4; ++r) {
    EXPECT_EQ(from_one[r][0], 0.0);  // as allocated
    // Column 0 is outside every zone.
    EXPECT_EQ(from_zero[r][0], X);
    EXPECT_EQ(from_zero[r][1], from_one[r][1]);
  }
}

TEST_F(OwnGridTest, StackFillsTheGivenLevelsInsideAndEveryLevelOutside) {
  // The loop below reads levels 0..3, so 3 is the highest level, not their number. The inside fill
  // covers two levels, 0 and 1, and leaves 2 and 3 at 0, while the outside fill reaches all four.
  const Matrix3 stack =
      model_->NewOwnStack({.inside = 1.5, .outside = -2.0, .levels = 3, .filled_levels = 2});
  ASSERT_EQ(stack.first_row(), 2);
  ASSERT_EQ(stack.last_row(), 4);
  // (2,1) is an own cell, (2,3) lies outside the zones, (3,2) is process 1's.
  const double inside[] = {1.5, 1.5, 0.0, 0.0};
  for (int l = 0; l <= 3; ++l) {
    SCOPED_TRACE(l);
    EXPECT_EQ(stack[2][1][l], inside[l]);
    EXPECT_EQ(stack[2][3][l], -2.0);
    EXPECT_EQ(stack[3][2][l], -2.0);
  }
}

TEST_F(OwnGridTest, RegistersUnderItsNameAndReleasesTheEntry) {
  OwnedGrid g;
  // The rows of the matrix and those of the table entry are asked for separately, so the grid can
  // store its halo while the entry shows only the process's rows.
  model_->MakeOwnGrid(g, {.name = "own_storage",
                          .file = "storage.asc",
                          .write_code = 21,
                          .rows = GridRowSet::kOwnAndHalo,
                          .entry_rows = GridRowSet::kOwn,
                          .inside = 6.0});
  ASSERT_TRUE(g.entry.registered());
  EXPECT_EQ(g.data, &g.own);
  const int index = model_->grid_table().Search("own_storage");
  ASSERT_EQ(index, g.entry.index());
  const GridTableEntry& e = model_->grid_table()[index];
  EXPECT_EQ(e.data, &g.own);
  EXPECT_EQ(e.file_name, "storage.asc");
  EXPECT_EQ(e.owner, "own_model");
  // The write code is split into its digits: 21 gives ones 1 and tens 2.
  EXPECT_EQ(e.ones, 1);
  EXPECT_EQ(e.tens, 2);
  // The grid holds the halo rows, the entry the process's rows.
  EXPECT_EQ(g.own.first_row(), 1);
  EXPECT_EQ(g.own.last_row(), 5);
  EXPECT_EQ(e.first_row, 2);
  EXPECT_EQ(e.last_row, 4);
  EXPECT_EQ(g.own[2][1], 6.0);

  // A stack with its grid, at a given entry.
  Matrix2 level_sum = model_->NewOwnGrid({});
  Matrix3 stack = model_->NewOwnStack({.levels = 4});
  // The last argument asks for a given index. The registration is declared after both matrices, so
  // it is destroyed before the memory its entry points to.
  GridRegistration stacked =
      model_->RegisterOwn(&level_sum, {.name = "own_stack", .levels = 4}, &stack, index + 5);
  EXPECT_EQ(stacked.index(), index + 5);
  EXPECT_EQ(model_->grid_table()[index + 5].stack, &stack);
  EXPECT_EQ(model_->grid_table()[index + 5].levels, 4);

  g.entry.Release();
  // Search answers 0 for a name it does not find. Releasing one entry must leave the other one
  // where it is.
  EXPECT_EQ(model_->grid_table().Search("own_storage"), 0);
  EXPECT_FALSE(model_->grid_table()[index].in_use);
  EXPECT_EQ(model_->grid_table().Search("own_stack"), index + 5);
}

TEST_F(OwnGridTest, FullTableEndsWithTheDescriptionsText) {
  // Marking the indices from the first free one up to just below kGridTableFullIndex as in use
  // leaves no place for the next registration.
  for (int i = model_->grid_table().FirstFreeIndex(); i < kGridTableFullIndex; ++i)
    model_->grid_table()[i].in_use = true;
  OwnedGrid g;
  const int code =
      FatalCode([&] { model_->MakeOwnGrid(g, {.name = "late", .full_table_text = "no room"}); });
  EXPECT_EQ(code, kCodeGridTableFull);
  EXPECT_NE(fx_.screen.str().find("no room"), std::string::npos);
  EXPECT_FALSE(g.entry.registered());
}

}  // namespace
}  // namespace torva

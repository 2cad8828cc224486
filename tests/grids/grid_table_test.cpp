/*
 * Tests the table of grids that model parts share: registering a grid at an index, finding it by
 * identifier, releasing it and using the entry again. The tests act through the model object obj_
 * and read the result from the table fx_.grids. Entries point at matrices owned by the fixture or
 * the test, so releasing an entry leaves the data alone. FatalCode turns a fatal error into its
 * code, while the message collects in fx_.screen until a test clears it. The later tests cover
 * GridRegistration, a handle that gives its entry back when it is destroyed.
 */
#include "grids/grid_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "app/base/model_fixture.h"

namespace torva {
namespace {

using test::FatalCode;
using test::ModelFixture;
using test::NamedModelObject;

// GoogleTest builds a new fixture for each test, so a test starts with an empty table. fx_ has to
// be declared before obj_, because obj_ is constructed from its settings.
class GridTableTest : public testing::Test {
 protected:
  // Registers a grid with data at `index`.
  void Add(int index, const std::string& id, int write_code = 0) {
    // Write code 0 asks for no period matrices. Tests that need sums or extremes pass another
    // code.
    obj_.RegisterGrid(index, GridSpec{.file = id + ".asc",
                                      .data = &data_,
                                      .identifier = id,
                                      .write_code = write_code,
                                      .rows = RowRange{1, 4}});
  }
  // Leaves data unset, so the entry has only a stack. FindGrid treats such entries differently
  // from those with a plain matrix.
  void AddStack(int index, const std::string& id) {
    obj_.RegisterGrid(index, GridSpec{.file = id + ".stk",
                                      .stack = &stack_,
                                      .levels = 5,
                                      .identifier = id,
                                      .rows = RowRange{1, 4}});
  }
  // Four rows and three columns, which the row ranges 1..4 and the matrices below have to match.
  ModelFixture fx_{4, 3};
  NamedModelObject obj_{fx_.settings, "snow_model"};
  Matrix2 data_{1, 4, 3, 4};
  Matrix3 stack_{1, 4, 3, 5, 4};
};

TEST_F(GridTableTest, NewTableHasItsStartValues) {
  // Samples both ends of the index range and its middle. Indices start at 1 and the last is 1000.
  for (int i : {1, 500, 1000}) {
    const GridTableEntry& e = fx_.grids[i];
    EXPECT_FALSE(e.in_use);
    EXPECT_EQ(e.levels, 1);
    // An unused entry starts at 1.0, but a registered or released one holds 0.0, so a released
    // entry does not return to its start values.
    EXPECT_EQ(e.summed_steps, 1.0);
    EXPECT_EQ(e.period_count, -1);
    EXPECT_EQ(e.period_counter, -1);
    EXPECT_TRUE(e.persistent);
    EXPECT_EQ(e.read_code, 1);
  }
}

// A write code and the decimal digits expected from it. The hundreds digit has no field of its
// own; it shows up as the two flags, where 1 sets the minimum, 2 the maximum and 3 both.
struct CodeCase {
  int code;
  int ones, tens;
  bool minimum, maximum;
  int thousands;
};

TEST_F(GridTableTest, WriteCodeDigitsDecideTheMatrices) {
  // For 1325 the digits are ones 5, tens 2, hundreds 3 and thousands 1, so both flags are set. In
  // 415 and 918 the hundreds digits 4 and 9 set neither flag. 51325 gives the same result as 1325,
  // because the digit above the thousands is ignored.
  const CodeCase cases[] = {
      {1325, 5, 2, true, true, 1},   {0, 0, 0, false, false, 0},   {415, 5, 1, false, false, 0},
      {918, 8, 1, false, false, 0},  {110, 0, 1, true, false, 0},  {200, 0, 0, false, true, 0},
      {2003, 3, 0, false, false, 2}, {51325, 5, 2, true, true, 1},
  };
  // Each case gets its own entry, so no matrix left from an earlier code can satisfy a later
  // check.
  int index = 1;
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.code);
    Add(index, "g" + std::to_string(index), c.code);
    const GridTableEntry& e = fx_.grids[index];
    EXPECT_EQ(e.ones, c.ones);
    EXPECT_EQ(e.tens, c.tens);
    EXPECT_EQ(e.minimum_flag, c.minimum);
    EXPECT_EQ(e.maximum_flag, c.maximum);
    EXPECT_EQ(e.thousands, c.thousands);
    // A matrix is allocated exactly when its digit or flag asks for it. The ones digit allocates
    // none: case 2003 has ones 3 but only a vegetation sum.
    EXPECT_EQ(!e.sum.empty(), c.tens != 0);
    EXPECT_EQ(!e.minimum.empty(), c.minimum);
    EXPECT_EQ(!e.maximum.empty(), c.maximum);
    EXPECT_EQ(!e.vegetation_sum.empty(), c.thousands != 0);
    EXPECT_EQ(e.sum_name, c.tens != 0 ? e.file_name : "");
    EXPECT_EQ(e.summed_steps, 0.0);
    ++index;
  }
  // Period matrices hold the grid's rows and columns 0..ncols.
  const GridTableEntry& e = fx_.grids[1];
  EXPECT_EQ(e.sum.first_row(), 1);
  EXPECT_EQ(e.sum.last_row(), 4);
  EXPECT_EQ(e.sum.last_col(), 3);
  EXPECT_EQ(e.sum.capacity(), 4);
}

TEST_F(GridTableTest, PeriodMatricesOfAStripHoldItsRows) {
  // The data cover rows 1 to 4 but only 2 and 3 are registered, as for a process that holds a
  // strip of the model. Code 10 has tens digit 1, which asks for the sum matrix.
  obj_.RegisterGrid(1, GridSpec{.file = "a.asc",
                                .data = &data_,
                                .identifier = "a",
                                .write_code = 10,
                                .rows = RowRange{2, 3}});
  const Matrix2& sum = fx_.grids[1].sum;
  // Runs one row beyond the strip on the upper side and two below its start, so a matrix sized
  // from the data instead of the registered rows would be noticed.
  for (int r = 0; r <= 4; ++r) EXPECT_EQ(sum.HasRow(r), r == 2 || r == 3) << r;
  EXPECT_EQ(fx_.grids[1].first_row, 2);
  EXPECT_EQ(fx_.grids[1].last_row, 3);
}

TEST_F(GridTableTest, FullTableIsFatal) {
  // Fills every entry, since FirstFreeIndex returns its marker for a full table only when none is
  // left.
  for (int i = 1; i <= kLastGridIndex; ++i) Add(i, "g" + std::to_string(i));
  EXPECT_EQ(fx_.grids.FirstFreeIndex(), kGridTableFullIndex);
  // The marker can be passed straight on to RegisterGrid, which ends with the fatal error. Callers
  // need no check of their own between the two calls.
  EXPECT_EQ(FatalCode([&] { Add(fx_.grids.FirstFreeIndex(), "one_more"); }), kCodeGridTableFull);
  EXPECT_EQ(fx_.screen.str(), "no free grid in memory,(max. 1000)!\n");
  // One release in the middle is enough to make the table usable again, at exactly that index.
  obj_.ReleaseGrid(500);
  EXPECT_EQ(fx_.grids.FirstFreeIndex(), 500);
}

TEST_F(GridTableTest, RegisteringTwiceKeepsTheFirstOutputName) {
  Add(3, "first", 10);
  // The entry is still in use here, so this replaces a live registration without a release in
  // between.
  obj_.RegisterGrid(
      3, GridSpec{
             .file = "second.asc", .data = &data_, .identifier = "second", .rows = RowRange{1, 4}});
  const GridTableEntry& e = fx_.grids[3];
  EXPECT_EQ(e.file_name, "second.asc");
  EXPECT_EQ(e.identifier, "second");
  // The output name is set by the first registration and survives the second, while file name and
  // identifier follow the newest one.
  EXPECT_EQ(e.output_name, "first.asc");
  EXPECT_EQ(obj_.FindGrid("second", false), 3);
  // The old identifier is gone, and 0 is the result for a grid that is not found. That works
  // because valid indices start at 1.
  EXPECT_EQ(obj_.FindGrid("first", false), 0);
}

TEST_F(GridTableTest, ReleaseFreesTheEntryAndKeepsTheOtherDigits) {
  // Code 1325 allocates the sum, minimum, maximum and vegetation matrices, so the release has all
  // four to free.
  Add(2, "temperature", 1325);
  obj_.ReleaseGrid(2);
  const GridTableEntry& e = fx_.grids[2];
  EXPECT_FALSE(e.in_use);
  EXPECT_EQ(e.file_name, "");
  EXPECT_EQ(e.identifier, "");
  EXPECT_EQ(e.output_name, "");
  EXPECT_EQ(e.data, nullptr);
  EXPECT_EQ(e.stack, nullptr);
  // Zero, not the 1 of an entry that was never used.
  EXPECT_EQ(e.levels, 0);
  EXPECT_EQ(e.ones, 0);
  EXPECT_EQ(e.summed_steps, 0.0);
  EXPECT_TRUE(e.sum.empty());
  EXPECT_TRUE(e.minimum.empty());
  EXPECT_TRUE(e.maximum.empty());
  EXPECT_TRUE(e.vegetation_sum.empty());
  // These digits outlive the matrices they asked for. After a release they say nothing about what
  // is allocated, so code has to test the matrix itself.
  EXPECT_EQ(e.tens, 2);
  EXPECT_TRUE(e.minimum_flag);
  EXPECT_TRUE(e.maximum_flag);
  EXPECT_EQ(e.thousands, 1);
  EXPECT_FALSE(data_.empty());  // the data stay with their owner
  // Entry 2 is free as well, but the lowest free index wins and entry 1 was never taken.
  EXPECT_EQ(fx_.grids.FirstFreeIndex(), 1);

  Add(1, "kept");
  // 1001 and 0 lie just outside the valid range 1..1000. Releasing them must leave the registered
  // grid untouched.
  obj_.ReleaseGrid(1001);
  obj_.ReleaseGrid(0);
  EXPECT_EQ(obj_.FindGrid("kept", false), 1);
}

TEST_F(GridTableTest, FindGridStopsAtAStackOnlyEntryUnlessAskedNotTo) {
  Add(1, "zones");
  AddStack(2, "soil_layers");
  Add(3, "after_stack");
  // With false the search ends at entry 2, which has a stack but no matrix, and so never reaches
  // entry 3. The same stop hides soil_layers itself two lines on.
  EXPECT_EQ(obj_.FindGrid("after_stack", false), 0);
  EXPECT_EQ(obj_.FindGrid("after_stack", true), 3);
  EXPECT_EQ(obj_.FindGrid("soil_layers", false), 0);
  EXPECT_EQ(obj_.FindGrid("soil_layers", true), 2);
  EXPECT_EQ(obj_.FindGrid("zones", false), 1);
  // GridIndex looks past stack-only entries, as FindGrid does when given true.
  EXPECT_EQ(obj_.GridIndex("after_stack"), 3);
}

TEST_F(GridTableTest, FirstEntryIsAlwaysCompared) {
  // Entry 1 is an exception to the stop at stack-only entries: it is found even with false, and
  // the search goes on from it to entry 2.
  AddStack(1, "stack_first");
  Add(2, "second");
  EXPECT_EQ(obj_.FindGrid("stack_first", false), 1);
  EXPECT_EQ(obj_.FindGrid("second", false), 2);
}

TEST_F(GridTableTest, SearchesPassOverReleasedEntries) {
  Add(1, "a");
  Add(2, "b");
  Add(3, "c");
  Add(4, "d");
  // Leaves a gap of two released entries between b's neighbours. They have neither matrix nor
  // stack, and must not end the search the way a stack-only entry does.
  obj_.ReleaseGrid(2);
  obj_.ReleaseGrid(3);
  EXPECT_EQ(obj_.FindGrid("d", false), 4);
  EXPECT_EQ(obj_.FindGrid("d", true), 4);
  EXPECT_EQ(obj_.FindGrid("b", true), 0);
  EXPECT_EQ(obj_.FindGrid("", true), 0);
  EXPECT_EQ(obj_.GridIndex("d"), 4);
  // b and c were released, so the first identifier that still has an entry is d.
  EXPECT_EQ(obj_.FirstGrid({"b", "c", "d"}), 4);
  EXPECT_EQ(fx_.grids.FirstFreeIndex(), 2);
}

TEST_F(GridTableTest, FirstGridTakesTheFirstIdentifierFound) {
  // The identifiers sit in the table in the reverse of alphabetical order, which lets the checks
  // tell argument order from table order.
  Add(2, "c");
  Add(5, "b");
  Add(7, "a");
  EXPECT_EQ(obj_.FirstGrid({"x", "b", "c"}), 5);  // b wins although c comes first
  // The grid a has the highest index of the three and still wins, because it is named first.
  EXPECT_EQ(obj_.FirstGrid({"a", "b", "c"}), 7);
  EXPECT_EQ(obj_.FirstGrid({"x", "y", "c"}), 2);
  EXPECT_EQ(obj_.FirstGrid({"w", "x", "y", "b"}), 5);
  EXPECT_EQ(obj_.FirstGrid({"c", "x", "y", "a"}), 2);
}

TEST_F(GridTableTest, MissingGridIsFatalAndNamesTheModule) {
  // The error code alone does not say which grid was wanted, so the text is checked too. Its
  // module name is the one obj_ was given in the fixture.
  EXPECT_EQ(FatalCode([&] { obj_.GridIndex("radiation"); }), kCodeGridMissing);
  EXPECT_EQ(fx_.screen.str(),
            "\n---------------- !!! ERROR !!!  --------------------------\n"
            "radiation not found in memory,\n"
            "These data are needed within snow_model \n"
            "if they are interpolated data, please specify an interpolator for\n"
            "radiation in the control file or read it in as a standardfile,\n"
            "-----------------------------------------------------------\n\n");
}

TEST_F(GridTableTest, NoneOfSeveralGridsIsFatal) {
  // The message joins the identifiers with commas and puts "or" before the last. Lists of three,
  // four and two are tried, since two need no comma at all.
  EXPECT_EQ(FatalCode([&] { obj_.FirstGrid({"a", "b", "c"}); }), kCodeGridMissing);
  EXPECT_EQ(fx_.screen.str(),
            "\n---------------- !!! ERROR !!!  ------------------------------------\n"
            "Wether a, b or c \n"
            "where found in memory,\n"
            "One of these data sets has to be present within snow_model \n"
            "If the data are to be interpolated, please specify an interpolatior for\n"
            "a, b or c in the control file,\n"
            "or read it as a standard grid \n"
            "-----------------------------------------------------------------------\n\n");
  // The screen text accumulates over calls. Without clearing it, the searches below could match
  // the message of the previous error.
  fx_.screen.str("");
  EXPECT_EQ(FatalCode([&] { obj_.FirstGrid({"a", "b", "c", "d"}); }), kCodeGridMissing);
  EXPECT_NE(fx_.screen.str().find("Wether a, b, c or d \n"), std::string::npos);
  EXPECT_NE(fx_.screen.str().find("for\na, b, c or d in the control file,\n"), std::string::npos);
  fx_.screen.str("");
  EXPECT_EQ(FatalCode([&] { obj_.FirstGrid({"a", "b"}); }), kCodeGridMissing);
  EXPECT_NE(fx_.screen.str().find("Wether a or b \n"), std::string::npos);
}

// The set-up keeps the zone and elevation grids in their own entries; the
// accessors find them there and nowhere else.
TEST_F(GridTableTest, ZoneAndElevationGridsAreTheirEntries) {
  // Before the set-up has registered them, both accessors return null rather than raising a fatal
  // error.
  EXPECT_EQ(obj_.ZoneGrid(), nullptr);
  EXPECT_EQ(obj_.ElevationGrid(), nullptr);
  Matrix2 zones{1, 4, 3, 4};
  // An ordinary grid close to the reserved entry, which neither accessor may pick up.
  Add(kZoneGridIndex + 2, "not_the_zones");
  obj_.RegisterGrid(kZoneGridIndex, GridSpec{.file = "zones.asc",
                                             .data = &zones,
                                             .identifier = "[zone_grid]",
                                             .rows = RowRange{1, 4}});
  // The address is compared, so the accessor has to return the registered matrix itself and not a
  // copy.
  EXPECT_EQ(obj_.ZoneGrid(), &zones);
  EXPECT_EQ(obj_.ElevationGrid(), nullptr);
  obj_.RegisterGrid(kElevationGridIndex, GridSpec{.file = "dem.asc",
                                                  .data = &data_,
                                                  .identifier = "[elevation_model]",
                                                  .rows = RowRange{1, 4}});
  EXPECT_EQ(obj_.ElevationGrid(), &data_);
  EXPECT_EQ(fx_.grids.zone_entry().file_name, "zones.asc");
  EXPECT_EQ(fx_.grids.elevation_entry().file_name, "dem.asc");
}

TEST_F(GridTableTest, OwnGridTakesTheFirstFreeEntryAndReleasesItWhenItGoes) {
  // Entries 1 and 3 are taken, which leaves a gap at 2. The first own grid has to fill it and the
  // second has to go on to 4.
  Add(1, "zones");
  Add(3, "kept");
  {
    // The handle must be kept in a variable. A discarded one would be destroyed at the end of the
    // statement and release the entry at once.
    const GridRegistration own = obj_.RegisterOwnGrid(GridSpec{.file = "own.asc",
                                                               .data = &data_,
                                                               .identifier = "own",
                                                               .write_code = 10,
                                                               .rows = RowRange{1, 4}});
    EXPECT_EQ(own.index(), 2);
    EXPECT_TRUE(own.registered());
    const GridTableEntry& e = fx_.grids[2];
    EXPECT_TRUE(e.in_use);
    EXPECT_EQ(e.identifier, "own");
    EXPECT_EQ(e.data, &data_);
    EXPECT_FALSE(e.sum.empty());  // registered as RegisterGrid does, write code and all
    const GridRegistration stack = obj_.RegisterOwnGrid(GridSpec{.file = "own.stk",
                                                                 .stack = &stack_,
                                                                 .levels = 5,
                                                                 .identifier = "own_stack",
                                                                 .rows = RowRange{1, 4}});
    EXPECT_EQ(stack.index(), 4);
    EXPECT_EQ(fx_.grids[4].stack, &stack_);
  }
  // Both handles were destroyed at the closing brace. Their entries are free, while the grids
  // registered without a handle stay.
  EXPECT_FALSE(fx_.grids[2].in_use);
  EXPECT_TRUE(fx_.grids[2].sum.empty());
  EXPECT_FALSE(fx_.grids[4].in_use);
  EXPECT_EQ(obj_.FindGrid("kept", false), 3);
  EXPECT_EQ(obj_.FindGrid("zones", false), 1);
  EXPECT_EQ(fx_.grids.FirstFreeIndex(), 2);
}

TEST_F(GridTableTest, OwnGridAtAGivenEntry) {
  {
    // The caller chooses the index here, so entry 1 stays free although it is lower.
    const GridRegistration own = obj_.RegisterOwnGridAt(
        7,
        GridSpec{.file = "own.asc", .data = &data_, .identifier = "own", .rows = RowRange{1, 4}});
    EXPECT_EQ(own.index(), 7);
    EXPECT_EQ(obj_.FindGrid("own", true), 7);
    EXPECT_EQ(fx_.grids.FirstFreeIndex(), 1);
  }
  EXPECT_FALSE(fx_.grids[7].in_use);
}

// Only the last holder of a moved handle releases, once; an entry that
// another grid took after an early release stays with that grid.
TEST_F(GridTableTest, OwnGridHandleReleasesOnceWhereverItWasMoved) {
  {
    GridRegistration first = obj_.RegisterOwnGrid(
        GridSpec{.file = "a.asc", .data = &data_, .identifier = "a", .rows = RowRange{1, 4}});
    // Moving hands entry 1 over and leaves the source unregistered with index 0, so its destructor
    // has nothing to release.
    GridRegistration second = std::move(first);
    EXPECT_FALSE(first.registered());
    EXPECT_EQ(first.index(), 0);
    EXPECT_EQ(second.index(), 1);
    { const GridRegistration last(std::move(second)); }
    // The handle called last took the entry from second and released it at its own closing brace,
    // while first and second still exist but hold nothing.
    EXPECT_FALSE(fx_.grids[1].in_use);
    Add(1, "other");  // the entry is free for another grid
  }
  // The destructors of first and second have run by now. Had either still remembered index 1, it
  // would have removed the grid other.
  EXPECT_EQ(obj_.FindGrid("other", false), 1);

  GridRegistration x = obj_.RegisterOwnGrid(
      GridSpec{.file = "x.asc", .data = &data_, .identifier = "x", .rows = RowRange{1, 4}});
  GridRegistration y = obj_.RegisterOwnGrid(
      GridSpec{.file = "y.asc", .data = &data_, .identifier = "y", .rows = RowRange{1, 4}});
  // The checks below name entries 2 and 3 directly, so the test stops here if the handles got
  // different ones.
  ASSERT_EQ(x.index(), 2);
  ASSERT_EQ(y.index(), 3);
  x = std::move(y);  // x lets go of its own entry first
  EXPECT_FALSE(fx_.grids[2].in_use);
  EXPECT_EQ(x.index(), 3);
  EXPECT_TRUE(fx_.grids[3].in_use);
  x.Release();
  EXPECT_FALSE(fx_.grids[3].in_use);
  EXPECT_FALSE(x.registered());
  Add(3, "later");
  // Entry 3 now belongs to later. A second release, and then the assignment of an empty handle,
  // must both leave it in place.
  x.Release();
  x = GridRegistration();
  EXPECT_EQ(obj_.FindGrid("later", false), 3);
  EXPECT_EQ(obj_.FindGrid("other", false), 1);
}

TEST_F(GridTableTest, FullTableForAnOwnGridIsFatalWithTheCallersText) {
  for (int i = 1; i <= kLastGridIndex; ++i) Add(i, "g" + std::to_string(i));
  struct Case {
    std::string text;
    std::string screen;
  };
  // A text given by the caller replaces the standard message, and the line break is added to it.
  const Case cases[] = {
      {"", "no free grid in memory,(max. 1000)!\n"},
      {"no room for the rotated grid", "no room for the rotated grid\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fx_.screen.str("");
    EXPECT_EQ(
        FatalCode([&] {
          const GridRegistration own = obj_.RegisterOwnGrid(
              GridSpec{
                  .file = "own.asc", .data = &data_, .identifier = "own", .rows = RowRange{1, 4}},
              c.text);
        }),
        kCodeGridTableFull);
    EXPECT_EQ(fx_.screen.str(), c.screen);
  }
  // The failed attempts took no entry and freed none, so the table is still full.
  EXPECT_EQ(fx_.grids.FirstFreeIndex(), kGridTableFullIndex);
}

}  // namespace
}  // namespace torva

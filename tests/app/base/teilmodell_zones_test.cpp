/*
 * Checks RankZones, which turns a grid of zone codes into a table of zones numbered from 1 in
 * ascending order of code, with a map from code to number. Each test builds a grid, ranks it and
 * compares the records, or the failure code and the screen message. Entry 0 of the records is no
 * zone: its share field holds the total area in km2.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/base/teilmodell.h"
#include "teilmodell_fixture.h"

namespace torva {
namespace {

using test::FatalCode;
using test::SubModelFixture;
using test::TestSubModel;

constexpr double X = kNoData;

// A sub-model with a grid "zonegrid_soilmodel" and, when given, a grid
// "RelCellArea" of cell weights.
class ZoneRankingTest : public testing::Test {
 protected:
  // Can be called several times in one test; each call starts from a new fixture. Values are
  // listed row by row, and without weights no weight grid is registered, so each cell counts as 1.
  void Build(int nrows, int ncols, const std::vector<double>& zones,
             const std::vector<double>& weights = {}) {
    // The model and the registrar were built on the settings of the old fixture, so they must go
    // before it is replaced.
    model_.reset();
    registrar_.reset();
    fx_ = std::make_unique<SubModelFixture>(nrows, ncols);
    registrar_ = std::make_unique<test::NamedModelObject>(fx_->settings, "defaultini");
    zone_grid_ = Fill(nrows, ncols, zones);
    registrar_->RegisterGrid(1, GridSpec{.file = "soilzones.asc",
                                         .data = &zone_grid_,
                                         .identifier = "zonegrid_soilmodel",
                                         .rows = RowRange{1, nrows}});
    if (!weights.empty()) {
      weight_grid_ = Fill(nrows, ncols, weights);
      registrar_->RegisterGrid(2, GridSpec{.file = "area.asc",
                                           .data = &weight_grid_,
                                           .identifier = "RelCellArea",
                                           .rows = RowRange{1, nrows}});
    }
    fx_->WriteSection("unsatzon_model", 1, 60.0);
    model_ = std::make_unique<TestSubModel>(fx_->settings, "unsatzon_model");
  }

  static Matrix2 Fill(int nrows, int ncols, const std::vector<double>& values) {
    Matrix2 m(1, nrows, ncols, nrows);
    for (int r = 1; r <= nrows; ++r)
      for (int c = 1; c <= ncols; ++c) m[r][c] = values[std::size_t((r - 1) * ncols + c - 1)];
    return m;
  }

  std::unique_ptr<SubModelFixture> fx_;
  std::unique_ptr<test::NamedModelObject> registrar_;
  Matrix2 zone_grid_;
  Matrix2 weight_grid_;
  std::unique_ptr<TestSubModel> model_;
};

// Cells of codes 3, 5 and 7 (6.6 rounds to 7) in a 4 x 3 grid of 100 m cells.
const std::vector<double> kZones = {
    7,   3, X,  //
    5,   7, 7,  //
    3,   X, 5,  //
    6.6, 3, 5,
};

void ExpectRecord(const ZoneRecord& got, const ZoneRecord& expected) {
  EXPECT_DOUBLE_EQ(got.area, expected.area);
  EXPECT_DOUBLE_EQ(got.cells, expected.cells);
  EXPECT_DOUBLE_EQ(got.code, expected.code);
  EXPECT_DOUBLE_EQ(got.share, expected.share);
  EXPECT_DOUBLE_EQ(got.weight_sum, expected.weight_sum);
}

TEST_F(ZoneRankingTest, ZonesInAscendingOrderOfTheirCodes) {
  Build(4, 3, kZones);
  const RankedZones ranked = model_->RankZones();
  // The result points to the registered grid itself, not to a copy.
  EXPECT_EQ(ranked.grid, &zone_grid_);
  const ZoneData& z = ranked.zones;
  EXPECT_EQ(z.count, 3);
  EXPECT_EQ(z.max_code, 7);
  // The index is the code and the value its zone number: code 5 is the second zone, so position 5
  // holds 2. A 0 means that no zone has this code.
  EXPECT_EQ(z.code_map, (std::vector<int>{0, 0, 0, 1, 0, 2, 0, 3}));
  ASSERT_EQ(z.zones.size(), 4u);
  // Ten cells of 0.01 km2; zones of 3, 3 and 4 cells.
  ExpectRecord(z.zones[0], {0, 0, 1, 0.1, 0});
  ExpectRecord(z.zones[1], {3, 3, 3, 0.3, 3});
  ExpectRecord(z.zones[2], {3, 3, 5, 0.3, 3});
  ExpectRecord(z.zones[3], {4, 4, 7, 0.4, 4});
  EXPECT_NE(fx_->screen.str().find("ranking zones from soilzones.asc for unsatzon_model\n"),
            std::string::npos);
}

TEST_F(ZoneRankingTest, CellWeightsGiveTheAreas) {
  Build(4, 3, kZones,
        {
            1,
            1,
            1,  //
            0.5,
            0.5,
            0.5,  //
            2,
            2,
            2,  //
            1,
            1,
            1,
        });
  const ZoneData z = model_->RankZones().zones;
  // Code 3: 1 + 2 + 1, code 5: 0.5 + 2 + 1, code 7: 1 + 0.5 + 0.5 + 1; total 10.5.
  ExpectRecord(z.zones[0], {0, 0, 1, 0.105, 0});
  // Area and weight sum add up the weights, while the second field still counts cells: code 3 has
  // 3 cells of weight 4 in all, a share of 4 / 10.5.
  ExpectRecord(z.zones[1], {4, 3, 3, 4 / 10.5, 4});
  ExpectRecord(z.zones[2], {3.5, 3, 5, 3.5 / 10.5, 3.5});
  ExpectRecord(z.zones[3], {3, 4, 7, 3 / 10.5, 3});
}

TEST_F(ZoneRankingTest, OnlyTheValidColumnsOfEachRowCount) {
  Build(4, 3, kZones);
  // Row 2 ends at column 2 and row 4 is left out.
  ZoneData domain;
  // Entries are first and last column, indexed by row from 1, with entry 0 as a filler. A last
  // column below the first, as in {0, -1}, makes the row empty.
  domain.columns = {{0, -1}, {1, 2}, {1, 2}, {1, 3}, {0, -1}};
  fx_->settings.zones = test::Borrow(domain);
  TestSubModel model(fx_->settings, "unsatzon_model");
  const ZoneData z = model.RankZones().zones;
  // Code 3 at (1,2) (3,1); code 5 at (2,1) (3,3); code 7 at (1,1) (2,2).
  ASSERT_EQ(z.count, 3);
  // The column ranges of the domain are passed on with the ranked zones.
  EXPECT_EQ(z.columns.size(), 5u);
  EXPECT_EQ(z.columns[2].last, 2);
  ExpectRecord(z.zones[0], {0, 0, 1, 0.06, 0});
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(z.zones[k].cells, 2.0) << k;
    EXPECT_DOUBLE_EQ(z.zones[k].share, 1.0 / 3.0) << k;
  }
}

TEST_F(ZoneRankingTest, CodeLimits) {
  struct Case {
    double value;
    int code;
  };
  // Values are rounded before the range check: 32767.4 becomes 32767 and passes, 32767.5 becomes
  // 32768 and fails; -0.4 becomes 0 and passes, -0.6 becomes -1 and fails.
  const Case cases[] = {
      {32767, -1}, {32767.4, -1}, {32767.5, 3}, {32768, 3}, {-0.4, -1}, {-0.6, 3}, {0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Build(2, 2, {1, X, c.value, 1});
    EXPECT_EQ(FatalCode([&] { model_->RankZones(); }), c.code);
    if (c.code == 3) {
      EXPECT_NE(fx_->screen.str().find(
                    "wrong zone index in soilzones.asc!\n Zones have to range from 0 to 32767!"),
                std::string::npos);
    }
  }
  Build(2, 2, {1, X, 32767, 1});
  const ZoneData z = model_->RankZones().zones;
  EXPECT_EQ(z.max_code, 32767);
  // The map runs from code 0 to the highest code, so it needs one element more than that code.
  EXPECT_EQ(z.code_map.size(), 32768u);
  EXPECT_EQ(z.code_map[32767], 2);
  EXPECT_EQ(z.code_map[1], 1);
}

TEST_F(ZoneRankingTest, NumberOfZones) {
  struct Case {
    int distinct;
    int code;
    const char* entry;
  };
  // Two limits apply. Up to 16000 different codes are counted in full, and the count is then held
  // against 10000; at 16001 the other message appears, without a count.
  const Case cases[] = {
      {10000, -1, ""},
      {10001, 4, "too much subbasins (10001) in unsatzon_model (max. 10000). Ende!\n"},
      {16000, 4, "too much subbasins (16000) in unsatzon_model (max. 10000). Ende!\n"},
      {16001, 4, "too much zones in soilzones.asc, (max. 16000!)\n"},
  };
  // 101 x 160 gives 16160 cells, enough for the largest case of 16001 different codes.
  const int nrows = 101;
  const int ncols = 160;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distinct);
    // Codes counting down, so that the ranking has to sort them.
    std::vector<double> values(std::size_t(nrows * ncols), X);
    for (int i = 0; i < c.distinct; ++i) values[std::size_t(i)] = c.distinct - 1 - i;
    Build(nrows, ncols, values);
    int count = 0;
    // The checks inside run only if the ranking returns. Code 0 is in the last filled cell yet
    // must become zone 1, which shows that order in the grid does not matter.
    EXPECT_EQ(FatalCode([&] {
                const ZoneData z = model_->RankZones().zones;
                count = z.count;
                EXPECT_EQ(z.zones[1].code, 0.0);
                EXPECT_EQ(z.zones[std::size_t(c.distinct)].code, c.distinct - 1.0);
                EXPECT_EQ(z.code_map[0], 1);
              }),
              c.code);
    if (c.code == -1) {
      EXPECT_EQ(count, c.distinct);
    }
    EXPECT_NE(fx_->screen.str().find(c.entry), std::string::npos);
  }
}

TEST_F(ZoneRankingTest, NoValidCellOrNoGrid) {
  Build(2, 2, {X, X, X, X});
  EXPECT_EQ(FatalCode([&] { model_->RankZones(); }), 7);
  EXPECT_NE(fx_->screen.str().find("all cells in soilzones.asc are NODATA!\n"), std::string::npos);

  // Cells with zero weight only.
  Build(2, 2, {1, 2, X, X}, {0, 0, 1, 1});
  EXPECT_EQ(FatalCode([&] { model_->RankZones(); }), 7);

  // This fixture has no registrar, so no zone grid is in the table at all, which is reported under
  // a code of its own.
  SubModelFixture fx;
  fx.WriteSection("unsatzon_model", 1, 60.0);
  TestSubModel model(fx.settings, "unsatzon_model");
  EXPECT_EQ(FatalCode([&] { model.RankZones(); }), kCodeGridMissing);
}

}  // namespace
}  // namespace torva

/*
 * Checks how a sub-model sets up and releases its tracers. InitTracers takes a concentration and a
 * flux grid per tracer from the grid table shared through the settings, works out file names and
 * the decay factor, and opens a zone statistic or reads a stored grid where asked; FreeTracers
 * gives the slots back. The zone grid already sits in slot 1, so tracer grids start at slot 2.
 * FatalCode is expected to give -1 when a set-up goes through, otherwise the failure's code.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/base/teilmodell.h"
#include "app/base/tracer_settings.h"
#include "teilmodell_fixture.h"

namespace torva {
namespace {

using test::FatalCode;
using test::SubModelFixture;
using test::TestSubModel;

// The decay factor is left at its default, since a later test checks that set-up does not write it
// into the shared description.
TracerDescription Tracer(const std::string& name, int radioactive, double half_time) {
  TracerDescription d;
  d.name = name;
  d.radioactive = radioactive;
  d.half_time = half_time;
  d.path = "out/";
  d.statext = "stat";
  d.gridext = "grd";
  d.statcode = 1000;  // no statistics table
  d.gridcode = 21;
  return d;
}

// A 3 x 2 grid whose zone grid (entry 1) leaves cell (2, 1) and row 3
// outside the domain; zones with codes 4 and 9.
class TracerTest : public testing::Test {
 protected:
  TracerTest() : fx_(3, 2) {
    zone_grid_ = Matrix2(1, 3, 2, 3);
    const double cells[3][2] = {{4, 9}, {kNoData, 9}, {kNoData, kNoData}};
    // The matrix counts rows and columns from 1, the literal array from 0, hence the shift by one
    // in both indices.
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 2; ++c) zone_grid_[r][c] = cells[r - 1][c - 1];
    zones_.count = 2;
    zones_.max_code = 9;
    // Entry 0 stands for the whole domain and is not counted in count, so two zones need three
    // entries. One cell has code 4 and two have code 9, which gives the shares 1/3 and 2/3; the
    // 0.03 is three cells of 0.01 km2.
    zones_.zones = {{0, 0, 1, 0.03, 0}, {1, 1, 4, 1.0 / 3, 1}, {2, 2, 9, 2.0 / 3, 2}};
    fx_.settings.zones = test::Borrow(zones_);
    registrar_ = std::make_unique<test::NamedModelObject>(fx_.settings, "defaultini");
    registrar_->RegisterGrid(kZoneGridIndex, GridSpec{.file = "zones.asc",
                                                      .data = &zone_grid_,
                                                      .identifier = "[zone_grid]",
                                                      .rows = RowRange{1, 3}});
    // The blank entry 0 keeps the tracer number equal to the vector index. The half-life of -9999
    // belongs to a tracer that does not decay.
    tracers_ = {TracerDescription{}, Tracer("chl", 0, -9999), Tracer("h3_", 1, 10.0)};
  }

  // The interval is in minutes: 1440 is a day, 60 an hour. The section is written first, under the
  // same name the model is then built with.
  std::unique_ptr<TestSubModel> Model(const std::string& name, double interval) {
    fx_.WriteSection(name, 1, interval);
    return std::make_unique<TestSubModel>(fx_.settings, name);
  }

  // Members are destroyed in reverse order, so the registrar goes before the zone grid it points
  // to and the settings it was built from.
  SubModelFixture fx_;
  Matrix2 zone_grid_;
  ZoneData zones_;
  std::unique_ptr<test::NamedModelObject> registrar_;
  std::vector<TracerDescription> tracers_;
  StatisticsList list_;
};

// File names join the path, the tracer name and the first five characters of the model name:
// "out/" + "chl" + "snow_" + ".grd". The statistics extension "stat" is cut to three letters.
TEST_F(TracerTest, RegistersAConcentrationAndAFluxGridPerTracer) {
  auto m = Model("snow_model", 1440.0);
  ASSERT_EQ(FatalCode([&] { m->InitTracers(2, tracers_, list_); }), -1);
  ASSERT_EQ(m->tracer_count(), 2);
  struct Expected {
    int conc;
    int flux;
    const char* conc_id;
    const char* flux_id;
    const char* grid_file;
    const char* stat_file;
  };
  const Expected expected[] = {
      {},
      {2, 3, "concstor_tracer_1_snow_model", "concflux_tracer_1_snow_model", "out/chlsnow_.grd",
       "out/chlsnow_.sta"},
      {4, 5, "concstor_tracer_2_snow_model", "concflux_tracer_2_snow_model", "out/h3_snow_.grd",
       "out/h3_snow_.sta"},
  };
  const GridTable& grids = fx_.grids;
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    const TracerGridRecord& r = m->tracer(i);
    const Expected& e = expected[i];
    EXPECT_EQ(r.concentration_entry.index(), e.conc);
    EXPECT_EQ(r.flux_entry.index(), e.flux);
    EXPECT_EQ(r.grid_file, e.grid_file);
    EXPECT_EQ(r.statistics_file, e.stat_file);
    EXPECT_EQ(grids[e.conc].identifier, e.conc_id);
    EXPECT_EQ(grids[e.flux].identifier, e.flux_id);
    EXPECT_EQ(grids[e.conc].file_name, e.grid_file);
    EXPECT_EQ(grids[e.flux].file_name, e.grid_file);
    // The table holds pointers to the matrices inside the record, so a record must not move in
    // memory while its slots are in use.
    EXPECT_EQ(grids[e.conc].data, &r.concentration);
    EXPECT_EQ(grids[e.flux].data, &r.flux);
    // Write code 21 of the concentration grid, 0 of the flux grid.
    EXPECT_EQ(grids[e.conc].ones, 1);
    EXPECT_EQ(grids[e.conc].tens, 2);
    EXPECT_EQ(grids[e.flux].ones, 0);
    EXPECT_EQ(grids[e.flux].tens, 0);
    // 0 inside the domain, no-data outside; the flux starts at 0.
    const double conc[3][2] = {{0, 0}, {kNoData, 0}, {kNoData, kNoData}};
    for (int row = 1; row <= 3; ++row)
      for (int col = 1; col <= 2; ++col) {
        EXPECT_EQ(r.concentration[row][col], conc[row - 1][col - 1]) << row << "," << col;
        EXPECT_EQ(r.flux[row][col], 0.0);
      }
    // Zone sums start from the zone table's codes and shares.
    ASSERT_EQ(r.zone_sums.size(), 3u);
    // Only code and share are taken over and the other fields start at 0: {1, 1, 4, 1/3, 1} in the
    // zone table becomes {0, 0, 4, 1/3, 0}.
    const std::array<double, 5> sums[3] = {
        {0, 0, 1, 0.03, 0}, {0, 0, 4, 1.0 / 3, 0}, {0, 0, 9, 2.0 / 3, 0}};
    for (int z = 0; z <= 2; ++z) EXPECT_EQ(r.zone_sums[z], sums[z]) << z;
  }

  // A second set-up takes the same slots again.
  ASSERT_EQ(FatalCode([&] { m->InitTracers(2, tracers_, list_); }), -1);
  // If the first set-up had kept its slots, the second would have taken 6 to 9 and this index
  // would be 9.
  EXPECT_EQ(m->tracer(2).flux_entry.index(), 5);
  EXPECT_EQ(fx_.grids.FirstFreeIndex(), 6);

  m->FreeTracers();
  EXPECT_EQ(m->tracer_count(), 0);
  // Only the four slots of the tracers are released; the zone grid belongs to the registrar and
  // has to stay.
  for (int slot = 2; slot <= 5; ++slot) EXPECT_FALSE(fx_.grids[slot].in_use) << slot;
  EXPECT_TRUE(fx_.grids.zone_entry().in_use);
}

// Both models are set up from the same descriptions. A factor stored there would be overwritten by
// the second model, so each keeps its own in its tracer records.
TEST_F(TracerTest, EachModelDecaysOverItsOwnTimeStep) {
  auto daily = Model("snow_model", 1440.0);
  auto hourly = Model("unsatzon_model", 60.0);
  ASSERT_EQ(FatalCode([&] { daily->InitTracers(2, tracers_, list_); }), -1);
  ASSERT_EQ(FatalCode([&] { hourly->InitTracers(2, tracers_, list_); }), -1);
  // Half-life 10 d: a day leaves 2^(-1/10), an hour 2^(-1/240).
  EXPECT_NEAR(daily->tracer(2).decay_factor, 0.93303299153680741, 1e-9);
  EXPECT_NEAR(hourly->tracer(2).decay_factor, 0.9971160533345892, 1e-9);
  // A tracer that is not radioactive keeps the factor 1, whatever its half-life says.
  EXPECT_EQ(daily->tracer(1).decay_factor, 1.0);
  // The shared description is left alone by both.
  EXPECT_EQ(tracers_[2].decay_factor, 0.0);
  hourly->FreeTracers();
  daily->FreeTracers();
}

// With slot 3 occupied, the concentration grid gets 2 and the flux grid 4, so code must not assume
// that the flux index is the concentration index plus one.
TEST_F(TracerTest, FluxGridTakesTheNextFreeSlot) {
  Matrix2 other(1, 3, 2, 3);
  registrar_->RegisterGrid(
      3, GridSpec{.file = "x.asc", .data = &other, .identifier = "taken", .rows = RowRange{1, 3}});
  auto m = Model("snow_model", 60.0);
  ASSERT_EQ(FatalCode([&] { m->InitTracers(1, tracers_, list_); }), -1);
  EXPECT_EQ(m->tracer(1).concentration_entry.index(), 2);
  EXPECT_EQ(m->tracer(1).flux_entry.index(), 4);
  EXPECT_EQ(fx_.grids[3].identifier, "taken");
  m->FreeTracers();
  EXPECT_TRUE(fx_.grids[3].in_use);
}

TEST_F(TracerTest, FailuresAreThrownAsCodes) {
  struct Case {
    const char* name;
    int free_slots;  // slots left free at the end of the table
    int statcode;
    int readgrid;
    int code;
    const char* entry;
  };
  const Case cases[] = {
      {"table full", 0, 1000, 0, 12,
       "no free grid left. Please contact the author to set the number of available grids to "
       "a larger value 1000\n"},
      {"no slot for the flux grid", 1, 1000, 0, 12, "no free grid in memory,(max. 1000)!\n"},
      {"output-list code without a zone", 5, 2001, 0, 1,
       "there is a code in the output list which no zone exists for (5)\n"},
      {"stored concentration grid missing", 5, 1000, 1, kCodeGridOpen, "out/chlsnow_.grd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SubModelFixture fx(3, 2);
    fx.settings.zones = test::Borrow(zones_);
    // Code 4 has a zone and code 5 has none, so the message names 5. The list matters only in the
    // case whose statcode asks for a table.
    fx.settings.output_list = {4, 5};
    test::NamedModelObject registrar(fx.settings, "defaultini");
    Matrix2 grid(1, 3, 2, 3);
    // Slots are filled from 1 upwards, so the free ones lie at the end. All of them share one
    // matrix, as only their being occupied counts here.
    for (int slot = 1; slot <= kLastGridIndex - c.free_slots; ++slot)
      registrar.RegisterGrid(slot, GridSpec{.file = "g.asc",
                                            .data = &grid,
                                            .identifier = "g" + std::to_string(slot),
                                            .rows = RowRange{1, 3}});
    fx.WriteSection("snow_model", 1, 60.0);
    TestSubModel m(fx.settings, "snow_model");
    m.set_start_state(StartState::Decode(c.readgrid));
    // A fresh copy for each case keeps a changed statcode from reaching the next one.
    std::vector<TracerDescription> tracers = tracers_;
    tracers[1].statcode = c.statcode;
    StatisticsList list;
    EXPECT_EQ(FatalCode([&] { m.InitTracers(1, tracers, list); }), c.code);
    EXPECT_NE(fx.screen.str().find(c.entry), std::string::npos) << fx.screen.str();
    // Freeing must also work after a set-up that failed halfway: with one free slot the
    // concentration grid has taken it before the flux grid fails, and it has to be free again
    // afterwards.
    m.FreeTracers();
    EXPECT_EQ(fx.grids.FirstFreeIndex(),
              c.free_slots == 0 ? kGridTableFullIndex : kLastGridIndex - c.free_slots + 1);
  }
}

TEST_F(TracerTest, ZoneStatisticPerTracer) {
  fx_.settings.output_directory = fx_.dir.path().string() + "/";
  tracers_[1].path = "";
  tracers_[1].statcode = 2001;  // every zone and the total, a row per step
  auto m = Model("snow_model", 60.0);
  ASSERT_EQ(FatalCode([&] { m->InitTracers(2, tracers_, list_); }), -1);
  const std::string file = fx_.dir.file("chlsnow_.sta");
  EXPECT_EQ(m->tracer(1).statistics_file, file);
  ASSERT_TRUE(m->tracer(1).statistic);
  EXPECT_TRUE(m->tracer(1).statistic->on());
  // Tracer 2 keeps statcode 1000, so its statistic object exists but is switched off and takes no
  // entry in the list.
  EXPECT_FALSE(m->tracer(2).statistic->on());
  const char* header =
      "YY\tMM\tDD\tHH\t\"4\"\t\"9\"\ttot_average\n"
      "tracer concentration for tracer 1 (chl) _submodel:snow_model\n"
      "--\t--\t--\t--\t0.3333333\t0.6666667\t1.0000\n";
  EXPECT_EQ(test::ReadFile(file), header);
  ASSERT_FALSE(list_[0].free());
  EXPECT_EQ(list_[0].arrays->name, "tracer concentration for tracer 1 (chl) _submodel:snow_model");
  EXPECT_TRUE(list_[1].free());

  // A row of mean concentrations, written when the tracers are freed.
  zonalstatistic& stat = *m->tracer(1).statistic;
  stat.ResetZones();
  // The third argument is the rank of the zone, not its code. Zone 1 (code 4) averages 2, zone 2
  // (code 9) averages (4 + 6) / 2 = 5, and the total is (2 + 4 + 6) / 3 = 4.
  stat.AddValue(1, 1, 1, 2.0, 1.0);
  stat.AddValue(1, 2, 2, 4.0, 1.0);
  stat.AddValue(2, 2, 2, 6.0, 1.0);
  stat.Reduce({.hour = 24, .day = 2, .month = 1, .year = 2000}, 0);
  m->FreeTracers();
  EXPECT_EQ(test::ReadFile(file), std::string(header) + "2000\t 1\t 2\t24\t2\t5\t4\n");
}

TEST_F(TracerTest, StoredConcentrationIsReadInReadgridMode1) {
  fx_.settings.geometry.nodata = kNoData;
  tracers_[1].path = fx_.dir.path().string() + "/";
  test::WriteFile(fx_.dir.file("chlsnow_.grd"),
                  "ncols 2\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\n"
                  "nodata_value -9999\n0.5 1.5\n-9999 2.5\n-9999 -9999\n");
  auto m = Model("snow_model", 60.0);
  m->set_start_state(StartState::Decode(1));
  ASSERT_EQ(FatalCode([&] { m->InitTracers(1, tracers_, list_); }), -1);
  const Matrix2& c = m->tracer(1).concentration;
  const double expected[3][2] = {{0.5, 1.5}, {kNoData, 2.5}, {kNoData, kNoData}};
  for (int row = 1; row <= 3; ++row)
    for (int col = 1; col <= 2; ++col) EXPECT_EQ(c[row][col], expected[row - 1][col - 1]);
  // Reading the file must fill the registered matrix in such a way that the table entry still
  // points to it.
  EXPECT_EQ(fx_.grids[m->tracer(1).concentration_entry.index()].data, &c);
  m->FreeTracers();
}

TEST_F(TracerTest, NoTracersSetUpNothing) {
  auto m = Model("snow_model", 60.0);
  EXPECT_EQ(FatalCode([&] { m->InitTracers(0, tracers_, list_); }), -1);
  EXPECT_EQ(m->tracer_count(), 0);
  // The first free slot is still the one after the zone grid, and freeing without any tracers has
  // to be harmless.
  EXPECT_EQ(fx_.grids.FirstFreeIndex(), 2);
  m->FreeTracers();
}

}  // namespace
}  // namespace torva

// The surface routing on small grids held whole by every process: a section
// whose values the tests change, a land-use table of two entries, the zone,
// elevation and land-use grids, the grids of the soil model and the sealing
// model that the routing looks up ("directflow", "interflow",
// "SurfStorSiltingUp", the river grids), and the program's own partition of
// the rows over the processes that run the test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/statistics_list.h"
#include "app/base/teilmodell_fixture.h"
#include "app/base/tracer_settings.h"
#include "control/partition.h"
#include "grids/distribution.h"
#include "grids/distribution_strips.h"
#include "grids/zones.h"
#include "landuse_entry.h"
#include "lateral/surfrout.h"
#include "support/fatal_code.h"
#include "tables/landuse_table.h"

namespace torva::test {

using test::FatalCode;
constexpr double X = kNoData;

// The values of the section that the tests change.
struct Section {
  int method = 1;
  int flow_path = 2;
  int interval = 60;  // [min]
  double shortest = 10.0;
  double longest = 600.0;
  int velocity_iterations = 30;
  double velocity_tolerance = 0.0001;
  std::string statistics = "0";  // code of the QD, QI, QB and QG statistics
  std::string line21;

  std::string Text() const {
    return "[SurfaceRoutingModel]\n" + std::to_string(method) + "   method\n" +
           std::to_string(interval) + "   interval\n" + std::to_string(flow_path) +
           "   flow path\nqd.stat " + statistics + "\nqi.stat " + statistics + "\nqb.stat " +
           statistics + "\nqg.stat " + statistics +
           "\nvelocity.stk\n0\nfluxes.stk\n0\n0.001   A_NL\n20\n" +
           std::to_string(velocity_tolerance) + "   velocity\n" +
           std::to_string(velocity_iterations) + "\n" + std::to_string(shortest) + "   shortest\n" +
           std::to_string(longest) +
           "   longest\n0.01   crop depth\n1   concentration\n0   readgrid\n" + line21 +
           "[irrigation]\n0\n60\n";
  }
};

const std::string kLanduse = "[landuse_table]\n2\n" +
                             ConstantLanduseEntry(1, "meadow", "  SR_K_ST = 25;\n") +
                             ConstantLanduseEntry(2, "field", "  SR_K_ST = 8;\n");

class SurfaceRoutingTest : public testing::Test {
 protected:
  // Zone codes and elevations row by row; land use 1 everywhere in the zone.
  void Init(int nrows, int ncols, const std::vector<double>& zones,
            const std::vector<double>& elevation) {
    model_.reset();
    registrar_.reset();
    partition_.reset();
    grids_.clear();
    fx_ = std::make_unique<SubModelFixture>(nrows, ncols);
    std::istringstream lu(kLanduse);
    lu.ignore(1000, '\n');
    landuse_ = ReadLanduseTable(fx_->diag, lu, ProgramVariant::kRichards);
    fx_->settings.landuse_table = Borrow(landuse_);
    fx_->settings.end = {23, 2, 5, 2020};
    registrar_ = std::make_unique<NamedModelObject>(fx_->settings, "defaultini");
    Put(1, "zones.asc", "zone_grid", zones);
    Put(2, "elevation.asc", "elevation", elevation);
    fx_->settings.zones = std::make_shared<const ZoneData>(
        RankZones(fx_->settings.geometry, *grids_[0], nullptr, "zones.asc", "test", fx_->diag));
    std::vector<double> landuse(zones.size(), 1.0);
    for (std::size_t i = 0; i < zones.size(); ++i)
      if (zones[i] == X) landuse[i] = X;
    Put("landuse1", landuse);
    for (const char* id : {"vegetation_coverage_degree1", "soil_types", "SurfStorSiltingUp",
                           "directflow", "interflow", "river_depth", "river_width", "river_links"})
      Put(id, 0.0);
  }

  Matrix2* Put(int index, const std::string& file, const std::string& id,
               const std::vector<double>& values) {
    const GridGeometry& g = fx_->settings.geometry;
    grids_.push_back(std::make_unique<Matrix2>(1, g.nrows, g.ncols, g.nrows));
    Matrix2& m = *grids_.back();
    for (int r = 1; r <= g.nrows; ++r)
      for (int c = 1; c <= g.ncols; ++c)
        m[r][c] = values[static_cast<std::size_t>((r - 1) * g.ncols + c - 1)];
    registrar_->RegisterGrid(index, file, &m, nullptr, 1, id, 0, 1, g.nrows);
    return &m;
  }
  Matrix2* Put(const std::string& id, const std::vector<double>& values) {
    return Put(fx_->grids.FirstFreeIndex(), id + ".asc", id, values);
  }
  Matrix2* Put(const std::string& id, double value) {
    const GridGeometry& g = fx_->settings.geometry;
    return Put(id, std::vector<double>(static_cast<std::size_t>(g.nrows * g.ncols), value));
  }
  void Remove(const std::string& id) {
    const int index = fx_->grids.Search(id);
    ASSERT_NE(index, 0) << id;
    fx_->grids.Release(index);
  }
  int Count(const std::string& id) const {
    int n = 0;
    for (int i = 1; i < kGridTableSize; ++i)
      if (fx_->grids[i].identifier == id) ++n;
    return n;
  }

  std::unique_ptr<surfaceroutingclass> Build(const Section& s, int sub_steps = 1) {
    fx_->WriteControl(s.Text());
    return std::make_unique<surfaceroutingclass>(fx_->settings, statistics_, sub_steps);
  }
  int BuildCode(const Section& s) {
    fx_->WriteControl(s.Text());
    return FatalCode(
        [&] { model_ = std::make_unique<surfaceroutingclass>(fx_->settings, statistics_, 1); });
  }
  std::string Screen() const { return fx_->screen.str(); }

  // A 3 x 4 grid, zones 1 and 2, falling to the east.
  void InitSmall() {
    Init(3, 4, {1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2},
         {40, 30, 20, 10, 41, 31, 21, 11, 42, 32, 22, 12});
  }

  // The program's partition of the zone grid over the processes, with the
  // owner grid and strip table in the table and this process's rows in the
  // settings; call after Init and before Build.
  void Partition() {
    GridGeometry& g = fx_->settings.geometry;
    const bool root = par::Rank() == 0;
    partition_ = std::make_unique<torva::Partition>(
        par::Size() > 1 ? PartitionProcesses(fx_->diag, g, root ? grids_[0].get() : nullptr,
                                             root ? grids_[1].get() : nullptr, nullptr, 1.0)
                        : PartitionOneProcess(fx_->diag, g, *grids_[0], *grids_[1], nullptr));
    torva::Partition& p = *partition_;
    g.first_row = p.first_row;
    g.last_row = p.last_row;
    fx_->settings.cells_per_process = p.cells_per_process;
    fx_->settings.halo_send = p.halo_send;
    fx_->settings.halo_receive = p.halo_receive;
    registrar_->RegisterGrid(fx_->grids.FirstFreeIndex(), "regions", &p.owners, nullptr, 1,
                             "MPIRegions", 0, p.owners.first_row(), p.owners.last_row());
    registrar_->RegisterGrid(fx_->grids.FirstFreeIndex(), "helper", &p.strips, nullptr, 1,
                             kStripTableId, 0, p.strips.first_row(), p.strips.last_row());
  }
  Matrix2& Grid(const std::string& id) {
    const int index = fx_->grids.Search(id);
    EXPECT_NE(index, 0) << id;
    return *fx_->grids[index].data;
  }

  std::unique_ptr<SubModelFixture> fx_;
  std::unique_ptr<torva::Partition> partition_;
  std::vector<LanduseEntry> landuse_;
  std::unique_ptr<NamedModelObject> registrar_;
  std::deque<std::unique_ptr<Matrix2>> grids_;
  StatisticsList statistics_;
  std::unique_ptr<surfaceroutingclass> model_;
};

}  // namespace torva::test

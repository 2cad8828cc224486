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
#include "support/grid_bench.h"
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

class SurfaceRoutingTest : public testing::Test, public GridBench {
 protected:
  // Zone codes and elevations row by row; land use 1 everywhere in the zone.
  void Init(int nrows, int ncols, const std::vector<double>& zones,
            const std::vector<double>& elevation) {
    model_.reset();
    NewBench(nrows, ncols);
    std::istringstream lu(kLanduse);
    lu.ignore(1000, '\n');
    landuse_ = ReadLanduseTable(fx_->diag, lu, ProgramVariant::kRichards);
    fx_->settings.landuse_table = Borrow(landuse_);
    fx_->settings.end = {23, 2, 5, 2020};
    PutZones(zones, elevation);
    std::vector<double> landuse(zones.size(), 1.0);
    for (std::size_t i = 0; i < zones.size(); ++i)
      if (zones[i] == X) landuse[i] = X;
    Put("landuse1", landuse);
    for (const char* id : {"vegetation_coverage_degree1", "soil_types", "SurfStorSiltingUp",
                           "directflow", "interflow", "river_depth", "river_width", "river_links"})
      Put(id, 0.0);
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

  // A 3 x 4 grid, zones 1 and 2, falling to the east.
  void InitSmall() {
    Init(3, 4, {1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2},
         {40, 30, 20, 10, 41, 31, 21, 11, 42, 32, 22, 12});
  }

  std::vector<LanduseEntry> landuse_;
  StatisticsList statistics_;
  std::unique_ptr<surfaceroutingclass> model_;
};

}  // namespace torva::test

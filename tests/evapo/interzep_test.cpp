// Construction of the interception sub-model: the section with its method
// check, the links by method and their failures, the grids and statistics
// of every layer and of the canopy snow, and the teardown.
#include "evapo/interzep.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/error_codes.h"
#include "interzep_fixture.h"

namespace torva {
namespace {

using test::InterceptionSection;

class InterceptionSetUp : public testing::Test, public test::InterceptionGrids {
 protected:
  void TearDown() override { Release(); }
  bool Contains(const std::string& text) const {
    return fx_->screen.str().find(text) != std::string::npos;
  }
};

TEST_F(InterceptionSetUp, SwitchedOffReadsOnlyTheHeader) {
  const int entries = fx_->grids.FirstFreeIndex();
  ASSERT_EQ(Build("[interception_model]\n0 off\n60 interval\n"), -1) << fx_->screen.str();
  EXPECT_EQ(model_->GetMethod(), 0);
  EXPECT_EQ(model_->FlowControl(), 0);
  EXPECT_EQ(fx_->grids.FirstFreeIndex(), entries);
  model_->step(ModelDate{1, 1, 5, 2020});
  model_->FlushStatistics();
}

TEST_F(InterceptionSetUp, MethodsOutsideTheEightEndBeforeAnyFileName) {
  PutLayers(1);
  PutMeteo();
  for (int method : {0, 3, 13, 33}) {
    SCOPED_TRACE(method);
    fx_->screen.str("");
    // Nothing follows the method: a file name read would end with code 17.
    EXPECT_EQ(
        Build("[interception_model]\n1 on\n60 interval\n" + std::to_string(method) + " method\n"),
        kCodeInterceptionMethod);
    EXPECT_TRUE(Contains("method " + std::to_string(method) +
                         " is not supported in interception model (use one of 1, 2, 11, 12, 21, "
                         "22, 31, 32)"))
        << fx_->screen.str();
  }
}

TEST_F(InterceptionSetUp, MissingLinesAndGrids) {
  PutLayers(1);
  // Methods 1 and 2 take the precipitation without a snow cover outflow;
  // with neither the construction fails.
  EXPECT_EQ(Build(InterceptionSection(1, 60)), kCodeGridMissing);
  EXPECT_TRUE(Contains("snowcover_outflow")) << fx_->screen.str();
  Put("precipitation", 1.0);
  ASSERT_EQ(Build(InterceptionSection(1, 60)), -1) << fx_->screen.str();
  Release();
  // A section that ends early.
  const std::string full = InterceptionSection(12, 60);
  EXPECT_EQ(Build(full.substr(0, full.find("0.2 thickness"))), kCodeControlFile);
  // The canopy snow needs the meteorological grids.
  EXPECT_EQ(Build(InterceptionSection(22, 60)), kCodeGridMissing);
}

TEST_F(InterceptionSetUp, AFullGridTableEndsWithCode12) {
  PutLayers(1);
  Put("precipitation", 1.0);
  // Room for the layer grids of layer 0 but not of layer 1.
  for (int i = fx_->grids.FirstFreeIndex() + 3; i < kGridTableFullIndex; ++i) {
    fx_->grids[i].identifier = "taken";
    fx_->grids[i].in_use = true;
  }
  EXPECT_EQ(Build(InterceptionSection(11, 60)), kCodeGridTableFull);
  EXPECT_TRUE(Contains("no free grid left1000")) << fx_->screen.str();
}

TEST_F(InterceptionSetUp, EnergyBalanceNeedsTheSnowGridsInTurn) {
  PutLayers(1);
  PutMeteo();
  struct Case {
    const char* add;
    const char* message;
  };
  const Case cases[] = {
      {"albedo",
       "Albedo not available in advanced snow interception model with canopy energy "
       "balance (should be available when an extended snow model is used)"},
      {"snow_storage_total",
       "total snow storage not available in advanced snow interception model with canopy "
       "energy balance (use any snow model to have this grid been created for you)"},
      {"surftemp",
       "snow surface temperatur not available in advanced snow interception model with "
       "canopy energy balance (in snow model, an energy balance approach should be used)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.add);
    fx_->screen.str("");
    EXPECT_EQ(Build(InterceptionSection(31, 60)), kCodeInterceptionSnowGrid);
    EXPECT_TRUE(Contains(c.message)) << fx_->screen.str();
    Put(c.add, 0.0);
  }
  ASSERT_EQ(Build(InterceptionSection(32, 60)), -1) << fx_->screen.str();
}

TEST(InterceptionGridsTest, LayerAndCanopyGridsEachInAnEntryOfTheirOwn) {
  struct Case {
    int method;
    int layers;
    std::vector<const char*> canopy;
  };
  const std::vector<const char*> snow = {
      "Snow_canopy_load",        "Snow_canopy_albedo",       "Snow_canopy_age",
      "Snow_canopy_sublim",      "Snow_canopy_unload_solid", "Snow_canopy_unload_liquid",
      "Snow_canopy_temperature", "Snow_canopy_rh",           "Snow_canopy_rad",
      "Snow_canopy_wind",        "Snow_canopy_IR_radiation"};
  std::vector<const char*> balance = snow;
  for (const char* id : {"Canopy_Energy_balance", "CEB_Canopy_Temperature",
                         "CEB_Canopy_Temperature_Old", "CEB_DUMMY"})
    balance.push_back(id);
  for (const Case& k : {Case{2, 1, {}}, Case{22, 1, snow}, Case{31, 3, balance}}) {
    SCOPED_TRACE(k.method);
    test::InterceptionGrids g;
    if (k.layers > 1) g.UseMultilayer(k.layers);
    g.PutLayers(k.layers);
    g.PutMeteo();
    for (const char* id : {"albedo", "snow_storage_total", "surftemp"}) g.Put(id, 0.0);
    // A taken entry in the middle of the table: the grids take the free
    // entries around it.
    const int first_free = g.fx_->grids.FirstFreeIndex();
    g.fx_->grids[first_free + 2].identifier = "taken";
    g.fx_->grids[first_free + 2].in_use = true;
    ASSERT_EQ(g.Build(InterceptionSection(k.method, 60)), -1) << g.fx_->screen.str();
    EXPECT_EQ(g.model_->layer_count(), k.layers);
    for (int l = 0; l <= k.layers; ++l)
      for (const char* kind : {"interception_storage", "interception_evaporation", "throughfall"})
        EXPECT_TRUE(g.Has(kind + std::to_string(l))) << kind << l;
    EXPECT_FALSE(g.Has("interception_storage" + std::to_string(k.layers + 1)));
    // Layer 0 keeps the names read, layers 1..n get "_Layer_<l>" before the
    // extension.
    EXPECT_EQ(g.fx_->grids[g.fx_->grids.Search("interception_storage0")].file_name, "istor.asc");
    EXPECT_EQ(g.fx_->grids[g.fx_->grids.Search("throughfall1")].file_name, "through_Layer_1.asc");
    for (const char* id : k.canopy) EXPECT_TRUE(g.Has(id)) << id;
    EXPECT_EQ(g.Has("Snow_canopy_load"), k.method > 20);
    EXPECT_EQ(g.Has("CEB_DUMMY"), k.method > 30);
    if (k.method > 20) {
      EXPECT_EQ(g.fx_->grids[g.fx_->grids.Search("Snow_canopy_IR_radiation")].file_name, "SCN_IR");
      // Load, age and albedo come from the three load lines in this order.
      EXPECT_EQ(g.fx_->grids[g.fx_->grids.Search("Snow_canopy_age")].file_name, "scn_age.asc");
      EXPECT_EQ(g.fx_->grids[g.fx_->grids.Search("Snow_canopy_albedo")].file_name,
                "scn_albedo.asc");
      const Matrix2& albedo = g.Grid("Snow_canopy_albedo");
      EXPECT_EQ(albedo[1][1], 0.2);
      EXPECT_EQ(albedo[3][2], test::kNoData);
      ASSERT_NE(g.model_->temperature_stack(), nullptr);
      EXPECT_EQ(g.model_->temperature_stack()->capacity(), 24);
    }
    EXPECT_EQ(g.Grid("interception_storage1")[2][2], 0.0);
    EXPECT_EQ(g.Grid("interception_storage1")[3][2], test::kNoData);
    // The statistics files of layer 1 are derived too.
    EXPECT_TRUE(std::filesystem::exists(g.fx_->dir.path() / "istor_Layer_1.stat"));
    EXPECT_TRUE(std::filesystem::exists(g.fx_->dir.path() / "ievap.stat"));
    // The teardown releases every entry.
    g.Release();
    EXPECT_FALSE(g.Has("interception_storage0"));
    EXPECT_FALSE(g.Has("Snow_canopy_load"));
    EXPECT_EQ(g.fx_->grids.FirstFreeIndex(), first_free);
  }
}

TEST(InterceptionGridsTest, TimeStepsSetTheTemperatureStack) {
  for (const auto& [interval, capacity] : {std::pair{60.0, 24}, {1440.0, 1}, {2880.0, 1}}) {
    SCOPED_TRACE(interval);
    test::InterceptionGrids g;
    g.PutLayers(1);
    g.PutMeteo();
    ASSERT_EQ(g.Build(InterceptionSection(21, interval)), -1) << g.fx_->screen.str();
    EXPECT_EQ(g.model_->temperature_stack()->capacity(), capacity);
    g.Release();
  }
}

}  // namespace
}  // namespace torva

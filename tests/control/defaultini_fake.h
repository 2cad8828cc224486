// A default-initialisation object whose grid, table, zone, partition and
// coupling operations only record that they were called, so that the
// staged set-up can run through all its steps in a test. Each record is the
// operation's name, its argument where it has one, and " open" when the
// control file was open at the call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/base/model_fixture.h"
#include "control/defaultini.h"

namespace torva::test {

class RecordingSetUp : public defaultini {
 public:
  RecordingSetUp(ModelFixture& fx, const std::string& control_file, ProgramVariant variant)
      : defaultini(fx.diag, control_file, nullptr, 200, variant, fx.grids) {}

  std::vector<std::string> calls;
  // Run where the standard grids are loaded (step 8), e.g. to register grids.
  std::function<void(RecordingSetUp&)> load_grids;
  // What the table readers find.
  int irrigation_switch = 0;
  bool irrigation_table = false;
  int multilayer_layers = 0;
  double maximum = 0.0;
  // The domain header that process 0 reads.
  GridGeometry header;

  bool control_open() const { return control_file_.is_open(); }
  bool keeps_irrigation_table() const { return has_irrigation_table_; }
  void SetGeometry(const GridGeometry& g) { settings_.geometry = g; }
  void SetGridCount(int count) { settings_.grid_count = count; }
  using modelobject::RegisterGrid;

  void ReadModelTime() override {
    Note("ReadModelTime");
    defaultini::ReadModelTime();
  }
  void ReadRadiationCorrection() override {
    Note("ReadRadiationCorrection");
    defaultini::ReadRadiationCorrection();
  }
  void ReadStandardGrids() override { Note("ReadStandardGrids"); }
  void ReadMultilayerLanduse() override {
    Note("ReadMultilayerLanduse", Variant());
    has_multilayer_table_ = multilayer_layers > 0;
    multilayer_layer_count_ = multilayer_layers;
  }
  void ReadLanduseTable() override { Note("ReadLanduseTable", Variant()); }
  void ReadSoilTable() override { Note("ReadSoilTable", Variant()); }
  void ReadIrrigationTable() override {
    Note("ReadIrrigationTable", Variant());
    irrigation_switch_ = irrigation_switch;
    has_irrigation_table_ = irrigation_table;
  }
  void ReadDomainHeader() override {
    Note("ReadDomainHeader");
    settings_.geometry = header;
  }
  void ReadBaseGrids() override { Note("ReadBaseGrids"); }
  void BalanceMpiLoad() override { Note("BalanceMpiLoad"); }
  void RankZones() override { Note("RankZones"); }
  void WriteRegionGrid() override { Note("WriteRegionGrid"); }
  void DistributeBaseGrids() override { Note("DistributeBaseGrids"); }
  void LoadStandardGrids() override {
    Note("LoadStandardGrids");
    if (load_grids) load_grids(*this);
  }
  void ReadVariableGrids() override { Note("ReadVariableGrids"); }
  void CheckCellSizes() override { Note("CheckCellSizes"); }
  void MakeCoordinateGrids() override { Note("MakeCoordinateGrids"); }
  double GridMaximum(int index) override {
    Note("GridMaximum", index);
    return maximum;
  }
  void check_Landuse_Codes(int index) override { Note("check_Landuse_Codes", index); }
  void MakeLanduseLayerGrids() override { Note("MakeLanduseLayerGrids"); }
  void generateMultiLayerParameterGrids(int layers) override {
    Note("generateMultiLayerParameterGrids", layers);
  }
  void check_irrig_Codes(int index) override { Note("check_irrig_Codes", index); }
  void check_SOIL_Codes(int index) override { Note("check_SOIL_Codes", index); }
  void make_nFK_kWert_and_Na() override { Note("make_nFK_kWert_and_Na"); }
  void make_Slope_and_Aspect() override { Note("make_Slope_and_Aspect"); }
  void check_ice_firn_grid() override { Note("check_ice_firn_grid"); }
  void MakeRegionWeightGrids() override { Note("MakeRegionWeightGrids"); }
  // Like the coupling reader, leaves the control file open.
  void GetCouplingParameters() override {
    control_file_.Open(settings().control_file);
    Note("GetCouplingParameters");
  }

  // Runs the steps until the set-up is done; returns the number of calls.
  int RunAll() {
    bool done = false;
    int calls_made = 0;
    while (!done && calls_made < 100) {
      InitStep(done);
      ++calls_made;
    }
    return calls_made;
  }

 private:
  void Note(const std::string& what) { calls.push_back(what + (control_open() ? " open" : "")); }
  // The program variant of the settings, as its number.
  int Variant() const { return static_cast<int>(settings().variant); }
  void Note(const std::string& what, int argument) {
    Note(what + "(" + std::to_string(argument) + ")");
  }
};

}  // namespace torva::test

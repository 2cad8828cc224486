// The parameter tables of the set-up (land use, multilayer land use, soil,
// irrigation), the checks of the code grids against them, and the coupling
// settings.
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "control/defaultini.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/distribution_records.h"
#include "tables/code_checks.h"
#include "tables/irrigation_table.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"

namespace torva {

namespace {

// The control file read from where the open file stands (on the line after a
// section header).
std::ifstream StreamAt(const SectionReader& file) {
  // The second stream has its own position, so whatever a table reader consumes from it leaves the
  // open control file where it stood.
  std::ifstream in(file.path());
  in.seekg(file.Tell());
  return in;
}

}  // namespace

void defaultini::ReadMultilayerLanduse() {
  // Cleared first, so that a control file without the section leaves no table, a false flag and
  // zero layers. check_Landuse_Codes chooses its branch by the pointer, MakeLanduseLayers by the
  // flag.
  multilayer_table_.reset();
  has_multilayer_table_ = false;
  multilayer_layer_count_ = 0;
  if (!control_file_.FindSection("[multilayer_landuse]", false)) return;
  std::ifstream in = StreamAt(control_file_);
  // The qualifier is needed: inside the member, the bare name would find the member itself instead
  // of the free function that parses the table.
  multilayer_table_ = std::make_shared<std::vector<MultilayerLanduseEntry>>(
      torva::ReadMultilayerLanduse(diag(), in, control_file_.path()));
  has_multilayer_table_ = true;
  // Records count from 1, so a size of 1 means no entries and the count stays 0. The first
  // record's layer count stands for the whole table.
  if (multilayer_table_->size() > 1) multilayer_layer_count_ = (*multilayer_table_)[1].layerCount;
}

void defaultini::ReadLanduseTable() {
  control_file_.FindSection("[landuse_table]", true);
  std::ifstream in = StreamAt(control_file_);
  landuse_table_ = std::make_shared<std::vector<LanduseEntry>>(
      torva::ReadLanduseTable(diag(), in, settings_.variant, control_file_.path()));
}

void defaultini::ReadSoilTable() {
  // The soil reader takes the open control file itself, so no section is sought and no second
  // stream is made here.
  soil_table_ = std::make_shared<std::vector<SoilEntry>>(
      torva::ReadSoilTable(diag(), control_file_, settings_.variant));
}

void defaultini::ReadIrrigationTable() {
  // This return leaves the switch at the 0 set by ReadIrrigationAndRadiation, so
  // CheckIrrigationCodes later skips its check and irrigation_table_ is not needed.
  if (settings_.variant == ProgramVariant::kTopmodel) return;
  control_file_.FindSection("[irrigation]", true);
  control_file_.ReadValue(irrigation_switch_, "irrigation switch ");
  if (irrigation_switch_ == 0) return;
  control_file_.FindSection("[irrigation_table]", true);
  // Months fill positions 1 to 12; position 0 keeps its zero.
  MonthLengths months{};
  for (int m = 1; m <= 12; ++m) months[static_cast<std::size_t>(m)] = MonthLength(m);
  std::ifstream in = StreamAt(control_file_);
  irrigation_table_ = std::make_shared<std::vector<IrrigationEntry>>(
      torva::ReadIrrigationTable(diag(), in, months, control_file_.path()));
  has_irrigation_table_ = true;
}

void defaultini::check_Landuse_Codes(int index) {
  if (index == 0) return;
  const CodeCheckArea area{geometry(), *ZoneGrid()};
  std::vector<int> codes;
  for (std::size_t j = 1; j < landuse_table_->size(); ++j)
    codes.push_back((*landuse_table_)[j].GetCode());
  if (!multilayer_table_) {
    torva::check_Landuse_Codes(diag(), grid_table(), index, area, codes);
    ShareCheckedGrid(index, false);
    return;
  }
  std::vector<MultilayerLayerCodes> layers;
  for (std::size_t j = 1; j < multilayer_table_->size(); ++j) {
    // Taken by non-const reference because the check rewrites the layer list, and ShareCheckedGrid
    // afterwards broadcasts it from the table.
    MultilayerLanduseEntry& e = (*multilayer_table_)[j];
    layers.push_back(MultilayerLayerCodes{e.code, e.layerCodes, e.layerCodesAsRead});
  }
  torva::check_Landuse_Codes(diag(), grid_table(), index, area, codes, layers);
  ShareCheckedGrid(index, true);
}

void defaultini::check_SOIL_Codes(int index) {
  // Index 0 is FindGrid's answer for a grid that was not found; then there is nothing to check or
  // to share.
  if (index == 0) return;
  torva::check_SOIL_Codes(diag(), grid_table(), index, CodeCheckArea{geometry(), *ZoneGrid()},
                          SoilCodes(*soil_table_));
  ShareCheckedGrid(index, false);
}

void defaultini::check_irrig_Codes(int index) {
  if (index == 0) return;
  std::vector<int> codes;
  for (std::size_t j = 1; j < irrigation_table_->size(); ++j)
    codes.push_back((*irrigation_table_)[j].code);
  torva::check_irrig_Codes(diag(), grid_table(), index, CodeCheckArea{geometry(), *ZoneGrid()},
                           codes);
  ShareCheckedGrid(index, false);
}

// Process 0 checked and rewrote the grid (and the layer lists) alone.
void defaultini::ShareCheckedGrid(int index, bool layer_lists) {
  // A span cannot grow, so the lists must already have equal lengths on every process. They do
  // because each process parsed the same control file.
  if (layer_lists && multilayer_table_)
    for (std::size_t j = 1; j < multilayer_table_->size(); ++j)
      par::Broadcast(diag(), std::span<int>((*multilayer_table_)[j].layerCodes));
  ShareRows(GridData(index));
}

// Without [ExternalCoupling], or with mode 0, the coupling is off. The file
// stays open for the closing call of the set-up.
void defaultini::GetCouplingParameters() {
  coupling_.ReadSettings(control_file_, settings_.control_file);
}

}  // namespace torva

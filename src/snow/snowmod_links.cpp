// The links the application makes after the snow model is built: radiation,
// runoff, the choice of interception before snow with the input grids it
// selects, lakes, heat transfer and layered snow, dump switches; and the
// seasonal functions and the layer stack update that the step uses.
#include <string>

#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_names.h"
#include "snow/snow_layers.h"
#include "snow/snowmod.h"
#include "tables/layered_snow_table.h"

namespace torva {

void schneemodellklasse::SetRadiationGrid(const Matrix2* radiation) {
  if (active()) radiation_ = radiation;
}

const Matrix2* schneemodellklasse::GetSolidSnowStorage() const {
  return active() ? grid(SnowGrid::kSolid) : nullptr;
}

void schneemodellklasse::SetQg(Matrix2* runoff) {
  if (!active()) return;
  runoff_ = runoff;
  SetInitialized(1);
}

int schneemodellklasse::GetSnowMethod() const { return IsActive() > 0 ? snow_.method.number : 0; }

const Matrix2* schneemodellklasse::night_temperature() const {
  return night_temperature_ != nullptr ? night_temperature_ : inputs_.temperature;
}

void schneemodellklasse::SetInterceptionBeforeSnow(bool interception_first) {
  if (!active()) return;
  interception_before_snow_ = interception_first;
  if (!inputs_selected_) SelectInputGrid(interception_first);
}

void schneemodellklasse::SelectInputGrid(bool interception_first) {
  const auto data = [this](int index) -> Matrix2* { return grid_table()[index].data; };
  inputs_.precipitation = data(WaterInputGridIndex(interception_first ? 1 : 0, WaterUser::kSnow));
  inputs_.canopy_unload = Optional(kCanopySnowUnloadId);
  inputs_.canopy_longwave = Optional(kCanopyLongwaveId);
  if (snow_.method.wind) inputs_.wind = data(FirstGrid({kCanopyWindId, kWindSpeedId}));
  if (snow_.method.energy_balance) {
    inputs_.humidity = data(FirstGrid({kCanopyHumidityId, kAirHumidityId}));
    inputs_.radiation = data(FirstGrid({kCanopyRadiationId, kCorrectedRadiationId}));
  }
  inputs_.temperature = data(
      FirstGrid({kCanopyTemperatureId, kCorrectedTemperatureId, kTemperatureId, kTemperature14Id}));
  inputs_selected_ = true;
}

void schneemodellklasse::InitLakeModel(std::string_view section_name) {
  if (FindLakeGrid() == 0) return;
  const std::string& path = settings_.control_file;
  SectionReader reader(*diag_, name_);
  OpenControlSection(reader, section_name);
  reader.ReadValue(lake_switch_, "flow control parameter for ");
  if (settings_.spin_up != 0) {
    lake_switch_ = 0;
  } else if (lake_switch_ != 0) {
    lake_codes_ = Required(kLakeCodesId);
    ponding_ = Optional(kPondingStorageId);
    if (ponding_ == nullptr) ponding_ = Optional(kPondingStorageTopId);
    if (ponding_ == nullptr)
      Fatal(*diag_, kCodeControlOpen,
            "\n\n=======================================\n"
            "!!!! ERROR !!!! \n\n"
            "\nLAKE-grid was found, but no POND-Grid. For using lakes,"
            "\nboth grids as well as the MAXPOND grid must be present."
            "\n\n=======================================\n");
  }
  if (!reader.TryClose())
    Fatal(*diag_, kCodeControlClose,
          "error closing " + path + "after reading initialization method for " +
              std::string(section_name));
}

void schneemodellklasse::LinkLayeredSnowModel(bool on, const LayeredSnowTable* table,
                                              double fresh_snow_offset) {
  layered_snow_ = on;
  if (!on) return;
  snow_types_ = table;
  const auto stack = [this](std::string_view id) { return grid_table()[GridIndex(id)].stack; };
  layers_.solid = stack(kSnowLayerSolidId);
  layers_.liquid = stack(kSnowLayerLiquidId);
  layers_.upper_index = grid_table()[GridIndex(kUpperSnowLayerId)].data;
  layers_.thickness = stack(kSnowLayerThicknessId);
  layers_.density = stack(kSnowLayerDensityId);
  if (heat_transfer_) layers_.temperature = stack(kSnowLayerTemperatureId);
  fresh_snow_offset_ = fresh_snow_offset;
  CheckLayeredSnow();
}

// The layer update reads S + 1 levels of every stack and the thickness and
// density of layers 1..S of the first snow type.
void schneemodellklasse::CheckLayeredSnow() const {
  const SoilEntry* type =
      snow_types_ != nullptr && snow_types_->types.size() > 1 ? &snow_types_->types[1] : nullptr;
  const int s = type != nullptr ? type->layerCount : 0;
  const auto too_short = [s](const std::vector<double>& v) {
    return v.size() <= static_cast<std::size_t>(s);
  };
  if (type == nullptr || s < 1 || too_short(type->thickness) || too_short(type->DryDensity))
    Fatal(*diag_, kCodeTableEntry,
          "the layered snow model of " + name_ +
              " needs a first snow type with layers, their thickness and DryDensity");
  for (const Matrix3* stack :
       {layers_.solid, layers_.liquid, layers_.thickness, layers_.density, layers_.temperature})
    if (stack != nullptr && stack->levels() < s)
      Fatal(*diag_, kCodeGridMissing,
            "a layered snow stack holds the levels 0.." + std::to_string(stack->levels()) +
                ", but the first snow type has " + std::to_string(s) + " layers (" + name_ + ")");
  if (layers_.solid == nullptr || layers_.liquid == nullptr || layers_.thickness == nullptr ||
      layers_.density == nullptr || layers_.upper_index == nullptr ||
      (heat_transfer_ && layers_.temperature == nullptr))
    Fatal(*diag_, kCodeGridMissing,
          "a layered snow stack that " + name_ + " needs is registered without its data");
}

void schneemodellklasse::UpdateLayerStack(int row, int col, bool skip, int /*mode*/, double weight,
                                          double change, double air_temperature) {
  if (skip || !layered_snow_) return;
  const SoilEntry& type = snow_types_->types[1];
  const int s = type.layerCount;
  const auto levels = [&](Matrix3* stack) -> std::span<double> {
    if (stack == nullptr || !stack->HasRow(row)) return {};
    return {(*stack)[row][col], static_cast<std::size_t>(s) + 1};
  };
  snow::SnowLayerColumn column{levels(layers_.solid),       levels(layers_.liquid),
                               levels(layers_.thickness),   levels(layers_.density),
                               levels(layers_.temperature), nullptr};
  // A row the process does not hold has no model cells.
  if (column.solid.empty() || column.liquid.empty() || column.thickness.empty() ||
      column.density.empty() || !layers_.upper_index->HasRow(row))
    return;
  column.upper = &(*layers_.upper_index)[row][col];
  const snow::SnowLayerType layer_type{s, type.thickness, type.DryDensity};
  snow::UpdateSnowLayers(layer_type, column, weight, change, air_temperature, fresh_snow_offset_);
}

double schneemodellklasse::SeasonalFactor(const ModelDate& date) const {
  return melt_factor_.At(date);
}

double schneemodellklasse::SeasonalIceRadiationFactor(const ModelDate& date) const {
  return ice_radiation_.At(date);
}

double schneemodellklasse::SeasonalSnowRadiationFactor(const ModelDate& date) const {
  return snow_radiation_.At(date);
}

double schneemodellklasse::SaturationVapourPressureIce(double t) const {
  return snow::SaturationVapourPressureIce(t);
}

}  // namespace torva

// Construction of the evapotranspiration sub-model: the layer count, the
// section, the meteorological input it finds, the grids it links, and the
// links the application hands over.
#include "evapo/etpetr.h"

#include <string>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "evapo/etpetr_section.h"
#include "grids/grid_names.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"

namespace torva {

namespace {
// Above this interval [min] Penman-Monteith reads a night temperature.
constexpr double kHalfDay = 720.0;
}  // namespace

// Builds the sub-model in a fixed order: the layer count goes into the section reader, the method
// read there decides which input FindMeteoInput looks for, and the flags it sets decide what
// LinkInputGrids links. While the sub-model is off, nothing is read and the links stay null.
verdunstungsmodellklasse::verdunstungsmodellklasse(const ModelSettings& settings,
                                                   StatisticsList& statistics)
    : teilmodellklasse(settings, "evapotranspiration", 1, SectionUse::kRequired) {
  if (IsActive() == 0) return;
  // Every type of the multilayer table has the same number of layers.
  multilayer_table_ = settings.multilayer_table.get();
  landuse_table_ = settings.landuse_table.get();
  // The count comes from place 1 of the table, so a table holding place 0 alone is treated like
  // none and gives a single layer.
  layers_ = multilayer_table_ != nullptr && multilayer_table_->size() > 1
                ? (*multilayer_table_)[1].layerCount
                : 1;
  values_ =
      EtSectionReader(section(), *diag_, name_, settings_.control_file, time_interval(), layers_)
          .Read();
  FindMeteoInput();
  LinkInputGrids();
  RegisterOwnGrids(statistics);
  LinkFurtherGrids();
}

verdunstungsmodellklasse::~verdunstungsmodellklasse() = default;

Matrix2* verdunstungsmodellklasse::Required(std::string_view id) {
  return grid_table()[GridIndex(id)].data;
}

// Index 0 means not found, so place 0 of the grid table never serves as a grid; callers must
// expect nullptr.
Matrix2* verdunstungsmodellklasse::Optional(std::string_view id) const {
  const int index = FindGrid(id, true);
  return index != 0 ? grid_table()[index].data : nullptr;
}

// Sets the has_ flags by method and stops the run when the input is too poor. Flags a method does
// not ask for stay false, so a global radiation grid is ignored under Hamon or Haude.
void verdunstungsmodellklasse::FindMeteoInput() {
  const EtMethod method = values_.method;
  const auto present = [&](std::string_view id) { return FindGrid(id, true) != 0; };
  if (method == EtMethod::kPenmanMonteith) {
    has_air_pressure_ = present("air_pressure");
    has_wind_ = present(kWindSpeedId);
    has_humidity_ = present(kAirHumidityId);
    has_vapour_pressure_ = present(kVaporPressureId);
  } else if (method == EtMethod::kHaude) {
    has_humidity_ = present("air_humidity_14");
    has_vapour_pressure_ = present("vapor_pressure_14");
  }
  if (NeedsRadiation(method)) {
    net_radiation_input_ = present("net_radiation");
    // Net radiation also counts as radiation, and it wins when global radiation is present too.
    has_radiation_ = net_radiation_input_ || present(kGlobalRadiationId);
    has_sunshine_ = present(kSunshineDurationId);
  }
  // An unknown method needs neither radiation nor humidity by the helper functions, so without its
  // own test here it would pass both checks.
  if (!IsEtMethod(method) || (NeedsRadiation(method) && !has_radiation_ && !has_sunshine_)) {
    std::string text =
        "--------------------------- ERROR ----------------------------------------\n"
        "Evapotranspiration requires at least one of the following entities\n"
        "erlative sunshine duration (SSD, in 1/1)  or global radiation  (RG, in Wh/m^2).\n"
        "or net radiation (RN, in Wh/m^2) (either RG or RN!)\n" +
        std::string(67, '-');
    if (!IsEtMethod(method))
      text += "\nunknown method " + std::to_string(static_cast<int>(method)) +
              "; valid: " + kEtMethodNumbers;
    Fatal(*diag_, kCodeEtMeteoInput, text);
  }
  if (NeedsHumidity(method) && !has_vapour_pressure_ && !has_humidity_)
    Fatal(*diag_, kCodeEtMeteoInput,
          "---------------------------- ERROR ---------------------------------------\n"
          "Evapotranspiration requires at least one of the following entities\n"
          "vapor pressure (e, in mbar) or relative air humidity (RLF, in 1/1).\n" +
              std::string(67, '-'));
}

// Relies on the flags of FindMeteoInput: a grid whose flag is false is not looked up and its
// pointer stays null, which is how an absent optional input shows later.
void verdunstungsmodellklasse::LinkInputGrids() {
  const EtMethod method = values_.method;
  temperature_ = method == EtMethod::kHaude
                     ? Required(kTemperature14Id)
                     : grid_table()[FirstGrid({kCorrectedTemperatureId, kTemperatureId})].data;
  elevation_ = ElevationGrid();
  if (elevation_ == nullptr) elevation_ = Required(kElevationGridId);
  if (layers_ > 1) multilayer_codes_ = Required(kLanduseId);
  // One place more than there are layers, so that layer l sits at place l: three layers make four
  // places, and place 0 keeps empty links.
  layer_links_.assign(static_cast<std::size_t>(layers_) + 1, VegetationLayerLinks{});
  for (int l = 1; l <= layers_; ++l)
    layer_links_[std::size_t(l)].landuse = Required(std::string(kLanduseId) + std::to_string(l));
  for (int l = 1; l <= layers_; ++l) {
    VegetationLayerLinks& k = layer_links_[std::size_t(l)];
    const std::string n = std::to_string(l);
    k.leaf_area_index = Required(std::string(kLeafAreaIndexId) + n);
    k.root_depth = Required(std::string(kRootDepthId) + n);
    k.cover = Required(std::string(kVegetationCoverId) + n);
    k.canopy_resistance = Required(std::string(kCanopyResistanceId) + n);
    k.interception_resistance = Required(std::string(kInterceptionResistanceId) + n);
    k.roughness = Required(std::string(kRoughnessLengthId) + n);
  }
  if (method == EtMethod::kPenmanMonteith) {
    wind_ = Required(kWindSpeedId);
    soil_resistance_ = Required(kSurfaceEvaporationResistanceId);
  }
  if (NeedsRadiation(method)) albedo_ = Required(kAlbedoId);
  // The limit itself is excluded: a Penman-Monteith step of 720 min still shares the grid of
  // temperature_, one of 1440 min requires a night grid. In the shared case both pointers name the
  // same matrix, so a change through one is seen through the other.
  night_temperature_ = method == EtMethod::kPenmanMonteith && time_interval() > kHalfDay
                           ? Required(kTemperatureNightId)
                           : temperature_;
  if (has_radiation_)
    radiation_ = Required(net_radiation_input_ ? "net_radiation" : kGlobalRadiationId);
  if (has_sunshine_) sunshine_ = Required(kSunshineDurationId);
  if (has_vapour_pressure_)
    vapour_pressure_ =
        Required(method == EtMethod::kHaude ? "vapor_pressure_14" : kVaporPressureId);
  if (has_humidity_)
    humidity_ = Required(method == EtMethod::kHaude ? "air_humidity_14" : kAirHumidityId);
  if (has_air_pressure_) air_pressure_ = Required("air_pressure");
}

// The glacier share is optional: the second name is tried when the first is missing, and the
// pointer stays null without either. The response unit grids are linked for a spin-up alone.
void verdunstungsmodellklasse::LinkFurtherGrids() {
  glacier_fraction_ = Optional(kGlacierizedCellsId);
  if (glacier_fraction_ == nullptr) glacier_fraction_ = Optional(kIceFirnId);
  if (settings_.spin_up != 0) {
    response_unit_grid_ = Required(kHruGridId);
    master_units_ = Required(kMasterUnitsGridId);
  }
}

// Keeps the pointer, not a copy, so the grid must outlive its use here; nullptr takes the link
// away.
void verdunstungsmodellklasse::SetRadiationGrid(const Matrix2* correction) {
  if (IsActive() != 0) radiation_correction_ = correction;
}

// The storage is recognised by its address, not by its values: a copy with equal contents matches
// no entry and ends the run.
void verdunstungsmodellklasse::SetSolidSnowStorage(const Matrix2* storage) {
  if (IsActive() == 0) return;
  // Cleared before the search, so that handing over nullptr unlinks an earlier storage.
  solid_snow_ = nullptr;
  if (storage == nullptr) return;
  // The snow evaporation reduces the storage in place: it is written
  // through the snow model's entry of the grid table, which holds it.
  GridTable& table = grid_table();
  for (int i = 1; i < kGridTableSize; ++i)
    if (table[i].data == storage) {
      solid_snow_ = table[i].data;
      return;
    }
  Fatal(*diag_, kCodeGridMissing,
        name_ + ": the solid snow storage handed over is not a grid of the grid table");
}

// Separate from the constructor's links: the caller chooses the moment, and both grids are looked
// up as required ones.
void verdunstungsmodellklasse::LinkSoilStorage() {
  if (IsActive() == 0) return;
  soil_storage_ = Required(kSoilStorageId);
  available_soil_moisture_ = Required(kAvailableSoilMoistureId);
}

// Statistics are finished first, while the grids still exist. For each grid the entry is released
// before the matrix is freed, so the order within the loops matters.
void verdunstungsmodellklasse::DeleteModule() {
  if (IsActive() != 0) {
    FinishStatistics();
    for (auto* list : {&etp_, &etr_, &eip_})
      for (OwnGrid& g : *list) {
        g.entry.Release();
        free_matrix(g.data);
      }
    for (OwnGrid& g : step_grids_) {
      g.entry.Release();
      free_matrix(g.data);
    }
    etp_.clear();
    etr_.clear();
    eip_.clear();
    layer_links_.clear();
  }
  // Outside the test because the lake settings may be read while the sub-model is off. These grids
  // belong to other objects, so the pointers are dropped and nothing is freed.
  radiation_correction_ = nullptr;
  solid_snow_ = nullptr;
  glacier_snow_evaporation_ = nullptr;
  glacier_solid_snow_ = nullptr;
  interception_evaporation_ = nullptr;
  soil_storage_ = nullptr;
  available_soil_moisture_ = nullptr;
  lake_codes_ = nullptr;
  pond_ = nullptr;
  teilmodellklasse::DeleteModule();
}

}  // namespace torva

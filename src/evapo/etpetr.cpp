// Construction of the evapotranspiration sub-model: the layer count, the
// section, the meteorological input it finds, the grids it links, and the
// links the application hands over.
#include "evapo/etpetr.h"

#include <string>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "evapo/etpetr_section.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"

namespace torva {

namespace {
// Above this interval [min] Penman-Monteith reads a night temperature.
constexpr double kHalfDay = 720.0;
}  // namespace

verdunstungsmodellklasse::verdunstungsmodellklasse(const ModelSettings& settings,
                                                   StatisticsList& statistics)
    : teilmodellklasse(settings, "evapotranspiration", 1, SectionUse::kRequired) {
  if (IsActive() == 0) return;
  // Every type of the multilayer table has the same number of layers.
  multilayer_table_ = settings.multilayer_table.get();
  landuse_table_ = settings.landuse_table.get();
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

Matrix2* verdunstungsmodellklasse::Optional(std::string_view id) const {
  const int index = FindGrid(id, true);
  return index != 0 ? grid_table()[index].data : nullptr;
}

void verdunstungsmodellklasse::FindMeteoInput() {
  const int method = values_.method;
  const auto present = [&](std::string_view id) { return FindGrid(id, true) != 0; };
  if (method == 1) {
    has_air_pressure_ = present("air_pressure");
    has_wind_ = present("wind_speed");
    has_humidity_ = present("air_humidity");
    has_vapour_pressure_ = present("vapor_pressure");
  } else if (method == 4) {
    has_humidity_ = present("air_humidity_14");
    has_vapour_pressure_ = present("vapor_pressure_14");
  }
  if (method == 1 || method == 3) {
    net_radiation_input_ = present("net_radiation");
    has_radiation_ = net_radiation_input_ || present("global_radiation");
    has_sunshine_ = present("sunshine_duration");
  }
  const bool needs_radiation = method == 1 || method == 3;
  if (method < 1 || method > 4 || (needs_radiation && !has_radiation_ && !has_sunshine_))
    Fatal(*diag_, kCodeEtMeteoInput,
          "--------------------------- ERROR ----------------------------------------\n"
          "Evapotranspiration requires at least one of the following entities\n"
          "erlative sunshine duration (SSD, in 1/1)  or global radiation  (RG, in Wh/m^2).\n"
          "or net radiation (RN, in Wh/m^2) (either RG or RN!)\n" +
              std::string(67, '-'));
  if ((method == 1 || method == 4) && !has_vapour_pressure_ && !has_humidity_)
    Fatal(*diag_, kCodeEtMeteoInput,
          "---------------------------- ERROR ---------------------------------------\n"
          "Evapotranspiration requires at least one of the following entities\n"
          "vapor pressure (e, in mbar) or relative air humidity (RLF, in 1/1).\n" +
              std::string(67, '-'));
}

void verdunstungsmodellklasse::LinkInputGrids() {
  const int method = values_.method;
  temperature_ =
      method == 4
          ? Required("temperature_14")
          : grid_table()[GridIndexOf3("corr_temperature", "temperature", "temperature")].data;
  elevation_ = ElevationGrid();
  if (elevation_ == nullptr) elevation_ = Required("[elevation_model]");
  if (layers_ > 1) multilayer_codes_ = Required("landuse");
  layer_links_.assign(static_cast<std::size_t>(layers_) + 1, LayerLinks{});
  for (int l = 1; l <= layers_; ++l)
    layer_links_[std::size_t(l)].landuse = Required("landuse" + std::to_string(l));
  for (int l = 1; l <= layers_; ++l) {
    LayerLinks& k = layer_links_[std::size_t(l)];
    const std::string n = std::to_string(l);
    k.leaf_area_index = Required("leaf_area_index" + n);
    k.root_depth = Required("root_depth" + n);
    k.cover = Required("vegetation_coverage_degree" + n);
    k.canopy_resistance = Required("SurfaceCanopyResistance" + n);
    k.interception_resistance = Required("SurfaceIntercepResistance" + n);
    k.roughness = Required("RoughnessLength" + n);
  }
  if (method == 1) {
    wind_ = Required("wind_speed");
    soil_resistance_ = Required("SurfaceEvaporationResistance");
  }
  if (method == 1 || method == 3) albedo_ = Required("albedo");
  night_temperature_ =
      method == 1 && time_interval() > kHalfDay ? Required("temperature_night") : temperature_;
  if (has_radiation_)
    radiation_ = Required(net_radiation_input_ ? "net_radiation" : "global_radiation");
  if (has_sunshine_) sunshine_ = Required("sunshine_duration");
  if (has_vapour_pressure_)
    vapour_pressure_ = Required(method == 4 ? "vapor_pressure_14" : "vapor_pressure");
  if (has_humidity_) humidity_ = Required(method == 4 ? "air_humidity_14" : "air_humidity");
  if (has_air_pressure_) air_pressure_ = Required("air_pressure");
}

void verdunstungsmodellklasse::LinkFurtherGrids() {
  glacier_fraction_ = Optional("GlacierizedCells");
  if (glacier_fraction_ == nullptr) glacier_fraction_ = Optional("ice_firn");
  if (settings_.spin_up != 0) {
    response_unit_grid_ = Required("HydrologicResponseUnits");
    master_units_ = Required("MasterHydrologicResponseUnits");
  }
}

void verdunstungsmodellklasse::SetRadiationGrid(const Matrix2* correction) {
  if (IsActive() != 0) radiation_correction_ = correction;
}

void verdunstungsmodellklasse::SetSolidSnowStorage(const Matrix2* storage) {
  if (IsActive() == 0) return;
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

void verdunstungsmodellklasse::LinkSoilStorage() {
  if (IsActive() == 0) return;
  soil_storage_ = Required("soil_storage");
  available_soil_moisture_ = Required("available_soil_moisture");
}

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

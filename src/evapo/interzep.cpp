// Construction of the interception sub-model: the layer count, the section,
// the grids of the other sub-models it links, its own grids and statistics,
// and the teardown.
#include "evapo/interzep.h"

#include <algorithm>
#include <string>

#include "core/build_stamp.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "grids/grid_names.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"

namespace torva {

namespace {
constexpr double kMinutesPerDay = 1440.0;
}  // namespace

// The order of the steps matters: the layer count sizes the link lists, the section decides which
// grids are linked, and LinkGrids creates the temperature stack that the window is read into.
interzeptionsmodellklasse::interzeptionsmodellklasse(const ModelSettings& settings,
                                                     StatisticsList& statistics)
    : teilmodellklasse(settings, kInterceptionModelName, 1, SectionUse::kRequired) {
  if (IsActive() == 0) return;
  *diag_ << "file interzep, compiled at " << CompiledAt() << "[end-entry]";
  landuse_table_ = settings.landuse_table.get();
  // Every type of the multilayer table has the same number of layers.
  const auto* multilayer = settings.multilayer_table.get();
  // Entry 1 is the one read, so a table holding only entry 0 counts as having no types and gives
  // one layer.
  layers_ = multilayer != nullptr && multilayer->size() > 1 ? (*multilayer)[1].layerCount : 1;
  ReadSection();
  // The tracers' storage concentrations start from files with the storages.
  set_start_state(section_.start_state.ReadsWholeState() ? section_.start_state : StartState());
  LinkGrids();
  SetUpLayerGrids(statistics);
  if (section_.method.canopy_snow) {
    SetUpCanopyGrids(statistics);
    if (section_.start_state.ReadsWholeState()) ReadTemperatureWindow();
  }
  // The glacierized cells take precedence over the ice and firn grid. With neither present the
  // pointer stays null and construction goes on.
  glacier_fraction_ = Optional(kGlacierizedCellsId);
  if (glacier_fraction_ == nullptr) glacier_fraction_ = Optional(kIceFirnId);
  // The returned pointers are dropped, so these two calls serve only for the lookup itself.
  if (settings_.spin_up != 0) {
    Required(kHruGridId);
    Required(kMasterUnitsGridId);
  }
}

interzeptionsmodellklasse::~interzeptionsmodellklasse() = default;

Matrix2* interzeptionsmodellklasse::Required(std::string_view id) {
  // The index is used untested, so a caller that can do without the grid must go through Optional
  // instead.
  return grid_table()[GridIndex(id)].data;
}

Matrix2* interzeptionsmodellklasse::Optional(std::string_view id) const {
  const int index = FindGrid(id, true);
  // Index 0 stands for a grid that was not found, so it must not be used to read the table.
  return index != 0 ? grid_table()[index].data : nullptr;
}

void interzeptionsmodellklasse::LinkGrids() {
  const InterceptionMethod& m = section_.method;
  // One element more than there are layers lets both lists be indexed by layer number. Element 0
  // stays empty here but is filled in demand_links_.
  layer_links_.assign(static_cast<std::size_t>(layers_) + 1, VegetationLayerLinks{});
  demand_links_.assign(static_cast<std::size_t>(layers_) + 1, DemandLinks{});
  for (int l = 1; l <= layers_; ++l) {
    VegetationLayerLinks& k = layer_links_[std::size_t(l)];
    const std::string n = std::to_string(l);
    k.landuse = Required(std::string(kLanduseId) + n);
    k.leaf_area_index = Required(std::string(kLeafAreaIndexId) + n);
    k.cover = Required(std::string(kVegetationCoverId) + n);
    k.roughness = Required(std::string(kRoughnessLengthId) + n);
    k.canopy_resistance = Required(std::string(kCanopyResistanceId) + n);
    k.interception_resistance = Required(std::string(kInterceptionResistanceId) + n);
  }
  // Unlike the loop above, this one starts at 0: with two layers it links the grids ending in 0, 1
  // and 2.
  for (int l = 0; l <= layers_; ++l) {
    DemandLinks& k = demand_links_[std::size_t(l)];
    const std::string n = std::to_string(l);
    k.transpiration = Required(std::string(kPotTranspirationId) + n);
    k.interception = Required("potential_InterceptionEvap" + n);
    k.real_transpiration = Required(std::string(kRealTranspirationId) + n);
  }
  input_ = grid_table()[WaterInputGridIndex(m.before_snow ? 1 : 0, WaterUser::kInterception)].data;
  if (m.canopy_snow) {
    temperature_ =
        grid_table()[FirstGrid({kCorrectedTemperatureId, kTemperatureId, kTemperature14Id})].data;
    radiation_ = Required(kCorrectedRadiationId);
    wind_ = Required(kWindSpeedId);
    humidity_ = Required(kAirHumidityId);
    cloudiness_ = Required(kCloudinessId);
    const GridGeometry& g = geometry();
    // A step longer than a day keeps the current grid.
    const int window = std::max(1, static_cast<int>(kMinutesPerDay / time_interval()));
    // A 60-minute step gives a window of 24 grids. A 2880-minute step gives 0.5, cut to 0 and
    // raised to 1. The stack takes its capacity from the levels of this matrix.
    temperature_stack_ = std::make_unique<GridStack>(
        matrix_3d(g.first_row, g.last_row, 1, g.ncols, window, g.nrows));
  }
  // These grids are looked up as optional and tested here, so that a missing one is reported
  // together with the kind of snow model that supplies it.
  if (m.energy_balance) {
    snow_albedo_ = Optional(kAlbedoId);
    if (snow_albedo_ == nullptr)
      Fatal(*diag_, kCodeInterceptionSnowGrid,
            "Albedo not available in advanced snow interception model with canopy energy "
            "balance (should be available when an extended snow model is used)");
    snow_storage_ = Optional(kSnowStorageTotalId);
    if (snow_storage_ == nullptr)
      Fatal(*diag_, kCodeInterceptionSnowGrid,
            "total snow storage not available in advanced snow interception model with canopy "
            "energy balance (use any snow model to have this grid been created for you)");
    snow_surface_temperature_ = Optional(kSnowSurfaceTemperatureId);
    if (snow_surface_temperature_ == nullptr)
      Fatal(*diag_, kCodeInterceptionSnowGrid,
            "snow surface temperatur not available in advanced snow interception model with "
            "canopy energy balance (in snow model, an energy balance approach should be used)");
  }
  // The grid looked up by name is only the fallback for when ElevationGrid gives none.
  elevation_ = ElevationGrid();
  if (elevation_ == nullptr) elevation_ = Required(kElevationGridId);
}

void interzeptionsmodellklasse::DeleteModule() {
  if (IsActive() != 0) {
    // The statistics are finished while the grids and their entries still exist, so this call has
    // to stay ahead of the loop below.
    FinishStatistics();
    temperature_stack_.reset();
    for (auto* list : {&canopy_, &throughfall_, &evaporation_, &storage_})
      for (OwnGrid& g : *list) {
        // The entry is released before the data it belongs to is freed.
        g.entry.Release();
        free_matrix(g.data);
      }
    // Emptying the lists drops the freed pointers, so another pass over them would find nothing to
    // free a second time.
    canopy_.clear();
    storage_.clear();
    evaporation_.clear();
    throughfall_.clear();
    // The links point to grids owned by other models, so only the records are dropped and no
    // matrix is freed.
    layer_links_.clear();
    demand_links_.clear();
    tracer_inputs_.clear();
  }
  // The base teardown runs last, and also for an inactive model, which has set up nothing of its
  // own.
  teilmodellklasse::DeleteModule();
}

}  // namespace torva

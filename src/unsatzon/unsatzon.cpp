// Construction of the soil model in its fixed order, and what it hands out.
#include "unsatzon/unsatzon.h"

#include <algorithm>

#include "control/domain.h"
#include "core/build_stamp.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_names.h"
#include "tables/multilayer_landuse.h"

namespace torva {

namespace {

// The largest layer count of the soil table: the model's L.
int LargestLayerCount(const std::vector<SoilEntry>* table) {
  // Stays 0 for a null table or one with entry 0 alone: counting starts at index 1, as soil types
  // do.
  int layers = 0;
  if (table != nullptr)
    for (std::size_t j = 1; j < table->size(); ++j)
      layers = std::max(layers, (*table)[j].layerCount);
  return layers;
}

}  // namespace

unsatzonmodellklasse::unsatzonmodellklasse(const ModelSettings& settings,
                                           StatisticsList& statistics,
                                           const std::vector<RiverLink>& chains,
                                           const RiverGroups& groups, int sub_steps)
    : teilmodellklasse(settings, "unsatzon_model", sub_steps, SectionUse::kRequired),
      river_chains_(chains, groups),
      stats_(statistics) {
  // Set before the activity check, so soil_table() hands out the shared table even when the model
  // is off.
  soil_table_ = settings_.soil_table;
  if (IsActive() == 0) return;
  Construct();
}

// Runs only for an active model. The order matters, since later calls use members that earlier
// ones set.
void unsatzonmodellklasse::Construct() {
  *diag_ << "file unsatzon, compiled at " << CompiledAt() << "[end-entry]";

  // Grids that need the neighbours' values take one row more on each side.
  const GridGeometry& g = geometry();
  // Own rows 5..8 of a grid with 10 rows become 4..9; a strip that already starts at row 1 or ends
  // at the last row is not widened there.
  halo_rows_.first = g.first_row > 1 ? g.first_row - 1 : g.first_row;
  halo_rows_.last = g.last_row < g.nrows ? g.last_row + 1 : g.last_row;

  // Entry 1 sets the count; without it vegetation_layers_ keeps its default of 1.
  if (settings_.multilayer_table != nullptr && settings_.multilayer_table->size() > 1)
    vegetation_layers_ = (*settings_.multilayer_table)[1].layerCount;

  ranked_ = RankZones();
  ReadModelSection(ranked_);
  ReadHeatAndTuning();
  ReadPermafrostValue();

  LinkGrids();
  CreateZoneStatistics();

  // L is the maximum over all soil types, so layer counts of 20 and 30 give 30.
  soil_layers_ = LargestLayerCount(settings_.soil_table.get());
  SetUpInitialState();

  RegisterRemainingGrids();
  CreateDrainageAndPondStatistics();

  InitLakes("[lake_model]");

  OpenDetailFiles();

  const UnsatzonSection& s = section_values_;
  OptionFlags options;
  // FindGrid returns a table index, with 0 for a grid that is absent.
  options.flow_times = FindGrid(kFlowTimesId, false) != 0;
  options.irrigation = settings_.irrigation_table != nullptr;
  options.reinfiltration = s.reinfiltration;
  options.drainage = s.drainage == 1;
  options.clay = s.clay == 1;
  options.ponding = s.pond == 1;
  option_tag_ = OptionTag(options);

  FillSoilTableHeatValues();

  PrepareGlacierRecords();
  LogStartWaterContents();

  LinkResponseUnits();

  // With the switch at 0, neither the snow-type table nor the snow grids are made.
  if (ReadLayeredSnowModel() > 0) {
    ReadLayeredSnowProperties();
    RegisterSnowGrids();
  }
}

void unsatzonmodellklasse::LinkResponseUnits() {
  // Only a spin-up needs the units, and a second call keeps the links already made.
  if (settings_.spin_up == 0 || units_.linked()) return;
  const Matrix2* units = nullptr;
  const Matrix2* masters = nullptr;
  // A missing grid leaves its pointer null, and Link receives it that way.
  if (const int index = FindGrid(kHruGridId, false); index != 0) units = grid_table()[index].data;
  if (const int index = FindGrid(kMasterUnitsGridId, false); index != 0)
    masters = grid_table()[index].data;
  units_.Link(units, masters);
}

// Points into this object's own settings, so it must not outlive the model.
const std::vector<double>* unsatzonmodellklasse::GetKelsqd() const {
  return IsActive() != 0 ? &section_values_.subbasins.kelsqd : nullptr;
}

const std::vector<double>* unsatzonmodellklasse::GetKelsqi() const {
  return IsActive() != 0 ? &section_values_.subbasins.kelsqi : nullptr;
}

}  // namespace torva

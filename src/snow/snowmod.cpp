// Construction of the snow model in its fixed order, and the step entries.
#include "snow/snowmod.h"

#include <string>

#include "core/build_stamp.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_names.h"
#include "grids/zones.h"
#include "snow/snowmod_glacier_state.h"
#include "snow/snowmod_glaciers.h"
#include "tables/multilayer_landuse.h"

namespace torva {

namespace {
// The first process holds the redistribution grids whole.
constexpr int kFirstProcess = 0;
}  // namespace

schneemodellklasse::schneemodellklasse(const ModelSettings& settings, StatisticsList& statistics)
    : teilmodellklasse(settings, kSnowModelName, 1, SectionUse::kRequired) {
  first_row_ = geometry().first_row;
  last_row_ = geometry().last_row;
  // With the model off, construction ends here with the row range set: no section is read and no
  // statistic is created.
  if (!active()) return;
  Build(statistics);
}

schneemodellklasse::~schneemodellklasse() = default;

void schneemodellklasse::Build(StatisticsList& statistics) {
  *diag_ << "file snowmod, compiled at " << CompiledAt() << "[end-entry]";

  elevation_ = ElevationGrid();
  subbasins_ = RankZones();

  const auto& multilayer = settings_.multilayer_table;
  // Element 1 of the table supplies the count, raised to at least 1; without a table, or with
  // element 0 alone, it is 1.
  landuse_layer_count_ =
      multilayer && multilayer->size() > 1 ? std::max(1, (*multilayer)[1].layerCount) : 1;
  // One element more than there are layers, because layers count from 1: three layers need four
  // elements.
  landuse_layers_.assign(static_cast<std::size_t>(landuse_layer_count_) + 1, nullptr);

  ReadSection();
  // Has to follow ReadSection, which supplies the method, and precede the grid set-up, which uses
  // these rows. Other processes keep their own strip.
  if (snow_.method.redistribution && rank() == kFirstProcess) {
    first_row_ = 1;
    last_row_ = geometry().nrows;
    whole_grid_ = true;
  }
  // Read before the section is closed, since both blocks belong to it.
  if (snow_.method.second_block) ReadSecondBlock();
  if (!section().TryClose())
    Fatal(*diag_, kCodeControlClose, "cannot close " + settings_.control_file);

  CreateStatistics(statistics);
  melt_factor_ = snow::SinusoidBetween(snow_.RMFMIN, snow_.RMFMAX);

  BindLanduseGrids();
  SetUpGlacierModel(statistics);
  if (snow_.method.vapour_pressure) vapor_pressure_ = Required(kVaporPressureId);
  // Strictly greater: at an interval of exactly 720 the grid is not required here and the pointer
  // stays null.
  if (time_interval() > 720.0) night_temperature_ = Required(kTemperatureNightId);

  CheckFreeGridEntry();
  BindMethodGrids();
  SetUpStateGrids();
  if (snow_.method.energy_balance) SetUpEnergyBalance();
  if (snow_.method.redistribution) SetUpRedistributionGrids();
  SetUpFluxGrids();
  RegisterGlacierGrids();
  SetUpPermafrost(statistics);

  CheckThresholds();
  SetInitialized(0);
  if (settings_.spin_up != 0) BindSpinUpGrids();
}

void schneemodellklasse::CheckThresholds() {
  // Equal thresholds pass unchanged. With T0R 0 and T0 1 the entry is written and T0R becomes 1,
  // so T0R is never below T0 afterwards.
  if (snow_.T0 <= snow_.T0R) return;
  *diag_ << "ERROR: \n-----------------------------------------------------------------------\n"
            "   T0R (threshold temperature rain/snow) < T0 (threshold temperature snow melt)  \n"
            "   because these thresholds are contradicting each other, T0R was set to T0!      "
            "              \n"
            "-----------------------------------------------------------------------"
         << "[end-entry]";
  snow_.T0R = snow_.T0;
}

}  // namespace torva

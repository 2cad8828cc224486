// Construction of the torvavzo application, in the fixed order, with the
// links between the sub-models.
#include "app/vzo/modapuzr.h"

#include <array>
#include <string>
#include <string_view>

#include "app/base/statistics_list.h"
#include "app/base/teilmodell.h"
#include "app/base/tracer_settings.h"
#include "app/special_output.h"
#include "control/coupling.h"
#include "control/defaultini.h"
#include "core/build_stamp.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "evapo/etpetr.h"
#include "evapo/interzep.h"
#include "grids/distribution.h"
#include "grids/grid_names.h"
#include "grids/grid_table.h"
#include "grids/input_files.h"
#include "lateral/gwflow.h"
#include "lateral/irrigate.h"
#include "lateral/siltingup.h"
#include "lateral/surfrout.h"
#include "meteo/expokorr.h"
#include "routing/abfluss.h"
#include "snow/snowmod.h"
#include "unsatzon/unsatzon.h"

namespace torva {

namespace {

// The names of the dump files of the soil, snow, surface-routing and
// groundwater models, which they make in the working folder as they go.
bool IsDumpFileName(std::string_view name) {
  return (name.starts_with("MPI_") && name.find("_dump_row_") != std::string_view::npos) ||
         name.starts_with("surfrout_dump_row_") || name.starts_with("gwflow_dump_layer_");
}

}  // namespace

std::unique_ptr<ModellApplication> MakeModellApplication(DiagStream& diag) {
  return std::make_unique<RichardsApplication>(diag);
}

RichardsApplication::RichardsApplication(DiagStream& diag) : ModellApplication(diag) {}

RichardsApplication::~RichardsApplication() = default;

std::unique_ptr<unsatzonmodellklasse> RichardsApplication::MakeSoilModel(int sub_steps) {
  return BuildSubModel<unsatzonmodellklasse>(diag(), kCodeUnexpected, *settings_, *statistics_,
                                             setup_->river_links(), setup_->river_groups(),
                                             sub_steps);
}

std::unique_ptr<surfaceroutingclass> RichardsApplication::MakeSurfaceRouting(int sub_steps) {
  return BuildSubModel<surfaceroutingclass>(diag(), kCodeUnexpected, *settings_, *statistics_,
                                            sub_steps);
}

// The routing (on process 0 only) and what links it to the surface
// routing, the soil, the groundwater and the irrigation; true when the
// routing is on.
bool RichardsApplication::BuildRoutingAndLinks() {
  BuildRouting(soil_->start_state());
  // Readgrid 1 and 3 go on from the state grids of an earlier run.
  if (soil_->start_state().ReadsStateGrids()) evapo_->ResumeSunshineFromState();
  const bool routing_active = routing_->FlowControl() != 0;
  if (surface_->FlowControl() != 0) {
    surface_->SetQBb(soil_->GetQBb());
    surface_->SetKelsqd(soil_->GetKelsqd());
    surface_->SetKelsqi(soil_->GetKelsqi());
    surface_->ReadStorageContent(soil_->GetStorageFileName(), soil_->start_state());
    if (routing_active) routing_->SetRunoffSource(surface_->GetQg());
  } else if (routing_active) {
    routing_->SetRunoffSource(soil_->GetQg());
  }
  if (routing_active) {
    routing_->CheckConnectionsAndInitRouting();
    routing_->SetIrrigationLink(irrigation_->GetWithdrawals());
    groundwater_->SetSubbasinChannelTable(soil_->GetSubbasinChannelTable());
    routing_->SetSubbasinChannelTable(soil_->GetSubbasinChannelTable());
    routing_->ReadStorageContent(soil_->GetStorageFileName(), soil_->start_state());
    routing_->SetInitialized(1);
  }
  // After the routing state: its lakes' volumes are on their cells, which
  // the set-up of the lake-cell exchange sends to the other processes.
  routing_->InitLakeModel(interception_before_snow_);

  irrigation_->SetSubbasinChannelTable(soil_->GetSubbasinChannelTable());
  irrigation_->SetQg(soil_->GetQg());
  irrigation_->LinkSoilTracers();
  // Irrigation takes river and reservoir water from the routing, which runs
  // on process 0: the other processes hold no routing arrays, and checking
  // them there would end every process but 0 with "routing needed".
  if (par::Rank() == 0) {
    irrigation_->SetMaxIrrigation(routing_->GetMaxIrrigation(),
                                  routing_->GetMaxIrrigationFromReservoirs());
    irrigation_->SetRoutingTargets(routing_->GetRoutingTargets());
    irrigation_->SetZoneAreas(routing_->GetZoneAreas());
  }
  irrigation_->SetInitialized(1);
  groundwater_->SetQg(soil_->GetQg());
  groundwater_->SetInitialized(1);
  return routing_active;
}

void RichardsApplication::Build(int /*argc*/, const char* const* argv, int index) {
  diag() << "file modapuzr, compiled at " << CompiledAt() << "[end-entry]";
  BuildFrame(argv[index], ProgramVariant::kRichards);
  spin_up_ = ReadSpinUp();
  BuildInterpolators();
  BuildTracerSettings();
  BuildSuperposition();
  BuildPrecipitationCorrection();
  BuildRadiationCorrection();
  BuildEvapotranspiration();
  BuildSnow();
  BuildInterception();

  siltingup_ = BuildSubModel<siltingupclass>(diag(), kCodeUnexpected, *settings_, *statistics_);
  siltingup_->SelectInputGrid(interception_before_snow_);

  sub_steps_ = setup_->ReadSubsteps();
  soil_ = MakeSoilModel(sub_steps_);
  soil_->ComputeSoilStorage();
  soil_->SelectInputGrid(interception_before_snow_);
  soil_->SetDumpMode(dump_);

  evapo_->InitLakeModel("[lake_model]");
  snow_->InitLakeModel("[lake_model]");
  snow_->SetHeatTransfer(soil_->IsHeatTransferActive());
  snow_->LinkLayeredSnowModel(soil_->IsLayeredSnowActive(), soil_->GetLayeredSnowTable(),
                              soil_->GetTOffsetFreshSnow());
  snow_->SetDumpMode(dump_);

  surface_ = MakeSurfaceRouting(sub_steps_);
  surface_->dump = dump_;
  irrigation_ = BuildSubModel<irrigationclass>(diag(), kCodeUnexpected, *settings_, *statistics_);
  groundwater_ =
      BuildSubModel<gwflowclass>(diag(), kCodeUnexpected, *settings_, *statistics_, sub_steps_);
  groundwater_->SetDumpMode(dump_);
  evapo_->SetSubSteps(sub_steps_);
  soil_->SetGroundwaterActive(groundwater_->IsActive() != 0);
  // Before the soil's flow-time queues are set up, which start otherwise.
  if (surface_->FlowControl() != 0) soil_->SetSurfaceRoutingActive(1);

  InitTracersOf(*irrigation_, tracers_->count());
  // The sub-model that runs second links the tracer flux of the first.
  if (interception_before_snow_) {
    InitTracersOf(*interception_, tracers_->count());
    InitTracersOf(*snow_, tracers_->count());
  } else {
    InitTracersOf(*snow_, tracers_->count());
    InitTracersOf(*interception_, tracers_->count());
  }
  interception_->SetInitialized(1);
  InitTracersOf(*siltingup_, tracers_->count());
  siltingup_->SetInitialized(1);
  InitTracersOf(*groundwater_, tracers_->count());
  InitTracersOf(*soil_, tracers_->count());
  soil_->SetInitialized(1);
  InitTracersOf(*surface_, tracers_->count());
  surface_->SetInitialized(1);

  const bool routing_active = BuildRoutingAndLinks();

  if (snow_->FlowControl() != 0) {
    snow_->SetQg(soil_->GetQg());
    snow_->ReadStorageContent(soil_->GetStorageFileName(), soil_->start_state());
    snow_->SetInitialized(1);
  }
  // The soil computed the step with the shares the snow step kept; the
  // yearly update at the snow model's end of step may have changed them.
  if (const int old = grids_->Search(kGlacierizedCellsOldId); old != 0)
    evapo_->SetStepGlacierShares((*grids_)[old].data);

  BuildSpecialOutput(sub_steps_);
  // With groundwater flow, "baseflow" holds that model's exchange as a rate.
  if (groundwater_->IsActive() != 0)
    special_->SumRateAsMillimetres(kBaseflowId, groundwater_->SubStepSeconds());
  if (routing_active) routing_->CollectReservoirs(reservoirs_);
  BuildDataAssimilation(sub_steps_);

  if (soil_->FlowControl() != 0) {
    soil_->KeepLayerFluxes(special_->SamplesLevelsOf(soil_->layer_fluxes()));
    soil_->KeepLayerHeights(special_->SamplesLevelsOf(soil_->layer_heights()));
    diag() << "initializing re-infiltration in-order-processing...[end-entry]";
    soil_->prepareMPIReinfiltration();
  }
  // The floating-point-exception handler raises the flags of these.
  const std::array<teilmodellklasse*, 8> watched{
      expokorr_.get(), evapo_.get(),      snow_.get(),        interception_.get(),
      soil_.get(),     irrigation_.get(), groundwater_.get(), routing_.get()};
  for (teilmodellklasse* model : watched) model->WatchFloatingPointExceptions();
  setup_->coupling().BindExternalNames(*statistics_, StatisticsList::kDefaultCapacity);
  if (dump_.dump_mode) NoteOutputNames(diag(), "", IsDumpFileName, "dump file of the dump mode");
  CheckOutputsAgainstInputs();
  WriteGridMemory();
  diag() << "end of initialization reached...[end-entry]";
  state_ = 1;
}

}  // namespace torva

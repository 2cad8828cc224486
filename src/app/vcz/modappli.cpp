// Construction, time loop with the Ctrl-C menu, and end of run of the
// torvavcz application.
#include "app/vcz/modappli.h"

#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <string>

#include "app/base/statistics_list.h"
#include "app/base/teilmodell.h"
#include "app/base/tracer_settings.h"
#include "app/special_output.h"
#include "control/defaultini.h"
#include "core/build_stamp.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/signals.h"
#include "core/state_manifest.h"
#include "core/whole_file.h"
#include "evapo/etpetr.h"
#include "evapo/interzep.h"
#include "grids/grid_names.h"
#include "grids/grid_table.h"
#include "meteo/expokorr.h"
#include "meteo/meteointerpol.h"
#include "meteo/precicorr.h"
#include "meteo/superposition.h"
#include "routing/abfluss.h"
#include "routing/dataassim.h"
#include "snow/snowmod.h"
#include "topmodel/bodenmod.h"

namespace torva {

namespace {
// Characters taken from one answer; the rest of a longer word stays in the input stream.
constexpr std::size_t kMaxAnswerLength = 300;
}  // namespace

std::unique_ptr<ModellApplication> MakeModellApplication(DiagStream& diag) {
  return std::make_unique<TopmodelApplication>(diag);
}

TopmodelApplication::TopmodelApplication(DiagStream& diag) : ModellApplication(diag) {}

// Defined here because the header only forward-declares the class behind soil_, and unique_ptr
// needs the complete type to delete it.
TopmodelApplication::~TopmodelApplication() = default;

// Virtual, so that a derived application can put in another soil model; Build takes whatever this
// returns.
std::unique_ptr<infiltrationsmodellklasse> TopmodelApplication::MakeSoilModel() {
  return BuildSubModel<infiltrationsmodellklasse>(diag(), kCodeUnexpected, *settings_,
                                                  *statistics_);
}

// Creates the sub-models first and then links them through pointers and shared grids, so the order
// matters: a sub-model has to exist before another one is handed its data. The soil model comes
// after evapotranspiration, snow and interception, and routing after the soil model, whose start
// state it needs.
void TopmodelApplication::Build(int /*argc*/, const char* const* argv, int index) {
  diag() << "file modappli, compiled at " << CompiledAt() << "[end-entry]";
  BuildFrame(argv[index], ProgramVariant::kTopmodel);
  BuildInterpolators();
  // The run has no tracers, whatever the section says.
  BuildTracerSettings();
  BuildSuperposition();
  BuildPrecipitationCorrection();
  BuildRadiationCorrection();
  BuildEvapotranspiration();
  evapo_->LinkSoilStorage();
  BuildSnow();
  BuildInterception();

  soil_ = MakeSoilModel();
  // Without an active soil model the evapotranspiration keeps the root zone table; SoilStep makes
  // the same choice at every step.
  if (soil_->IsActive() == 0) evapo_->MakeRootZoneStatistic(*statistics_);
  soil_->SelectInputGrid(interception_before_snow_);
  InitTracersOf(*snow_, 0);
  InitTracersOf(*interception_, 0);
  interception_->SetInitialized(1);
  InitTracersOf(*soil_, 0);
  soil_->SetInitialized(1);
  evapo_->InitLakeModel("[lake_model]");
  snow_->InitLakeModel("[lake_model]");

  BuildRouting(soil_->start_state());
  // Read control parameter 1 goes on from the state grids of an earlier run.
  if (soil_->start_state().ReadsWholeState()) evapo_->ResumeSunshineFromState();
  routing_->InitLakeModel(interception_before_snow_);
  const bool routing_active = routing_->FlowControl() != 0;
  // The routing section, when there is one, opens the storage-content file.
  soil_->SetStorageSectionFirst(!routing_active);
  // Routing takes its runoff from the soil model's grid and reads its stored contents from the
  // file the soil model names. With flow control 0 all of this is left out.
  if (routing_active) {
    routing_->SetRunoffSource(soil_->GetQg());
    routing_->CheckConnectionsAndInitRouting();
    routing_->SetSubbasinChannelTable(nullptr);
    routing_->ReadStorageContent(soil_->GetStorageFileName(), soil_->start_state());
    routing_->SetInitialized(1);
  }
  if (snow_->FlowControl() != 0) {
    snow_->SetQg(soil_->GetQg());
    soil_->TakeGlacierRunoff();
    evapo_->SetStepGlacierShares(soil_->step_glacier_shares());
    snow_->ReadStorageContent(soil_->GetStorageFileName(), soil_->start_state());
    snow_->SetInitialized(1);
  }
  // Special output entities look up their grid by name once, when they are constructed. A grid
  // entered in the table after this point would not be found, and its columns would hold -9999.
  BuildSpecialOutput(1);
  if (routing_active) routing_->CollectReservoirs(reservoirs_);
  BuildDataAssimilation(1);
  CheckOutputsAgainstInputs();
  state_ = 1;
}

// The end of the period is tested before the menu, so a pending interrupt is no longer asked about
// once the run is over. The menu comes up between two steps, when no sub-model is halfway through
// its work.
int TopmodelApplication::Loop() {
  for (;;) {
    if (end_of_period_ != 0) return command_state_;
    if (command_state_ == kStateInterrupt) Menu();
    TakeDate();
    Step();
    WriteStateManifests();
    AdvanceInputs();
  }
}

void TopmodelApplication::Step() {
  BeginStep();
  SnowAndInterception(date_);
  SoilStep(date_);
  RouteAndWrite(date_);
  setup_->RenewLanduseDayGrids();
}

// In either order the soil model takes the glacier shares after the snow step and before the snow
// model closes it, although the soil model itself steps only later, in SoilStep.
void TopmodelApplication::SnowAndInterception(const ModelDate& d) {
  evapo_->SnowEvaporation(d);
  if (interception_before_snow_ != 0) {
    interception_->step(d);
    snow_->SnowStep(d);
    soil_->KeepGlacierShares();
    snow_->EndOfStep(d);
  } else {
    snow_->SnowStep(d);
    soil_->KeepGlacierShares();
    snow_->EndOfStep(d);
    interception_->step(d);
  }
  evapo_->ReportSnowModelEvaporation(d);
}

void TopmodelApplication::SoilStep(const ModelDate& d) {
  soil_->step(d);
  evapo_->RealEvapotranspiration(d);
  // The root zone at the end of the step, after the evapotranspiration drew
  // from it: the soil model's table, or without it the evapotranspiration's.
  if (soil_->IsActive() != 0)
    soil_->RootZoneStatistic(d);
  else
    evapo_->RootZoneStatistic(d);
}

void TopmodelApplication::UpdateVegetation(const ModelDate& date, int minutes) {
  const auto grid = [this](std::string_view identifier) -> Matrix2* {
    // Index 0 means that the table has no such grid; the update then gets a null pointer.
    const int index = grids_->Search(identifier);
    return index != 0 ? (*grids_)[index].data : nullptr;
  };
  setup_->UpdateDynamicPhenologyFromGrids(
      date, minutes, grid(kSoilStorageOldId), grid(kSaturatedSoilPartitionId),
      grid(kInactiveFieldCapacityId), grid(kInactiveSoilMoistureId));
}

int TopmodelApplication::AskUser() {
  diag() << "SKIP: \nCtrl-C: cancel the model? \n0 = no (continue)\n1 = cancel with next "
            "interval (writing all grids and buffers)\n2 = cancel now without saving buffers!\n3 "
            "= flush buffers and go on with simulation\n\nchoose one of the above options: "
         << "[end-entry]";
  std::string word;
  // End of input or a failed read counts as 0, so the run goes on. Otherwise the leading digits
  // decide: "3x" gives 3 and "abc" gives 0.
  if (!(std::cin >> std::setw(static_cast<int>(kMaxAnswerLength)) >> word)) return 0;
  return static_cast<int>(std::strtol(word.c_str(), nullptr, 10));
}

// The number typed is compared directly with the state constants, so the numbers in AskUser's text
// and the constants must stay in step. An answer without a case of its own, such as 0 or 7, simply
// continues the run.
void TopmodelApplication::Menu() {
  command_state_ = kStateNone;
  command_state_ = AskUser();
  switch (command_state_) {
    case kStateInterrupt:
      StopAtThisStep({expokorr_.get(), superposition_.get(), evapo_.get(), snow_.get(),
                      interception_.get(), soil_.get(), routing_.get(), setup_.get(),
                      special_.get()});
      // Returns without resetting command_state_, so the interrupt state remains for Loop to
      // return as its result. The Ctrl-C handler is not armed again on this path.
      return;
    case kStateStopNow:
      diag() << "WARNING: program manually killed by pressing Ctrl-C and selecting 2![end-entry]";
      // Leaves the loop by exception, without any of the flushes that answer 3 makes.
      throw FatalError{kCodeStoppedNow};
    case kStateFlush:
      FlushInterpolators();
      superposition_->FlushStatistics();
      evapo_->FlushStatistics();
      snow_->FlushStatistics();
      interception_->FlushStatistics();
      soil_->FlushStatistics();
      routing_->FlushStatistics();
      // Loop takes the date only after the menu, so it is fetched here already for the special
      // output.
      TakeDate();
      special_->SetWriteDate(date_);
      SetUpFlushStatistics();
      break;
    default:
      break;
  }
  // Reset before the handler is armed again, so that a new interrupt arriving from then on is not
  // wiped out.
  command_state_ = kStateNone;
  ArmCtrlCHandler();
}

// Ends the run in stages: flush the buffers, free the tracers, let the modules write their end
// state and shut down, and only then destroy the objects. All sub-models still exist while any of
// them writes.
void TopmodelApplication::Clear() {
  if (ReachedEndWithData()) diag() << "end of simulation reached successfully![end-entry]";
  diag() << "free memory ...[end-entry]";
  FlushInterpolators();
  evapo_->FlushStatistics();
  snow_->FlushStatistics();
  interception_->FlushStatistics();
  soil_->FlushStatistics();
  routing_->FlushStatistics();
  superposition_->FlushStatistics();
  // Must come before the tables are released, as SpecialOutputFile::Release discards rows that are
  // still buffered.
  special_->Flush();
  assimilation_->FlushStatistics();
  SetUpFlushStatistics();
  DeleteInterpolators();
  diag() << "meteointerpolators are freed...[end-entry]";
  snow_->FreeTracers();
  interception_->FreeTracers();
  soil_->FreeTracers();
  // The storage file: routing, soil model and snow model write their
  // sections in this order into one temporary file, which replaces the file
  // of the earlier run once the last is written.
  StateFileStage stage(diag());
  // Every file written from here on is the end state of the run.
  StateWriteScope end_state;
  routing_->DeleteModule();
  soil_->DeleteModule();
  interception_->DeleteModule();
  snow_->DeleteModule();
  // Has to follow the snow model, the last of the three that write a section.
  stage.Commit();
  evapo_->DeleteModule();
  expokorr_->DeleteModule();
  superposition_->DeleteModule();
  precicorr_->DeleteModule();
  tracers_->DeleteModule();
  special_->DeleteModule();
  assimilation_->DeleteModule();
  setup_->DeleteModule();
  // Comes after the last DeleteModule, so that files written during shutdown are there, and still
  // within the scope of end_state.
  WriteStateManifests();
  diag() << "o.k.[end-entry]";
  diag() << "now removing modules...";
  DestroyFirstObjects();
  // soil_ belongs to this class and not to the base, so it is destroyed here by hand, between the
  // two groups that the base class handles.
  soil_.reset();
  DestroyLastObjects();
  diag() << "o.k.\n\nthe end.[end-entry]";
}

}  // namespace torva

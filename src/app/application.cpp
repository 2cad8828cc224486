// Construction steps of the application that both programs share, and the
// failure reports around construction, time loop and end of run.
#include "app/application.h"

#include <new>
#include <string>

#include "app/base/section_reader.h"
#include "app/base/statistics_list.h"
#include "app/base/teilmodell.h"
#include "app/base/tracer_settings.h"
#include "app/special_output.h"
#include "control/defaultini.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/state_manifest.h"
#include "evapo/etpetr.h"
#include "evapo/interzep.h"
#include "grids/distribution.h"
#include "grids/grid_names.h"
#include "grids/grid_table.h"
#include "grids/input_files.h"
#include "meteo/expokorr.h"
#include "meteo/meteointerpol.h"
#include "meteo/precicorr.h"
#include "meteo/superposition.h"
#include "routing/abfluss.h"
#include "routing/dataassim.h"
#include "snow/snowmod.h"

namespace torva {

// Builds the parts of a simulation, runs it and takes it apart again. init(), run() and
// ClearMemory() wrap Build, Loop and Clear and report a FatalError under its own code. BuildFrame
// has to come first, as it makes the grid table, statistics and settings the other steps use.
// Later steps also lean on earlier ones: radiation correction comes before evapotranspiration,
// that before snow, and snow before interception. The Destroy methods release the sub-models
// before the set-up, statistics and grids.
ModellApplication::ModellApplication(DiagStream& diag) : memory_handling(diag) {
  date_ = ModelDate{-1, -1, -1, -1};
}

// The manifests are the run's: writers and readers used after it leave and
// check none.
ModellApplication::~ModellApplication() {
  SetManifestWriter(false, "torva");
  SetManifestReader(false, "torva", {});
}

void ModellApplication::init(int argc, const char* const* argv, int index) {
  try {
    // The inputs of an earlier control file may be this run's outputs.
    ForgetInputFiles();
    ForgetStateManifests();
    // The set-up's output files wait until every file it reads is known.
    const OutputHold hold;
    Build(argc, argv, index);
    // Reached only when Build returns; a FatalError from it skips this call. The hold is still in
    // scope here.
    CreateHeldOutputs();
  } catch (const FatalError& failure) {
    Fatal(diag(), failure.code, "exceptions in ModellApplication::init() caught!");
  }
}

// The state from the loop has priority. Only when it is kStateNone does the early end of the input
// count, and only after that an interrupt that was kept.
int ModellApplication::run() {
  try {
    const int state = Loop();
    // A run whose input ran out before the end of its period ends with the
    // outputs of the steps it made, but not with success.
    if (!ReachedEndWithData() && state == kStateNone) return kCodeMeteoEndsEarly;
    // An interrupt kept for a check that never came was never shown either.
    return state == kStateNone && interrupt_kept_ ? kStateInterrupt : state;
  } catch (const FatalError& failure) {
    // The method has no return after this call, so it relies on Fatal not returning.
    Fatal(diag(), failure.code, "Exception in Modellapplication::run() caught!");
  }
}

void ModellApplication::ClearMemory() {
  try {
    Clear();
  } catch (const FatalError& failure) {
    Fatal(diag(), failure.code, "Exception in Modellapplication::ClearMemory() caught!");
  }
}

// Hands over the statistics list and the grid table, so BuildFrame creates both before calling
// this.
std::unique_ptr<defaultini> ModellApplication::MakeSetUp(const std::string& control_file,
                                                         ProgramVariant variant) {
  return std::make_unique<defaultini>(diag(), control_file, statistics_.get(),
                                      StatisticsList::kDefaultCapacity, variant, *grids_);
}

std::unique_ptr<meteointerpol> ModellApplication::MakeInterpolator(const std::string& name,
                                                                   int grid_index) {
  return std::make_unique<meteointerpol>(*settings_, *statistics_, name, grid_index);
}

std::unique_ptr<schneemodellklasse> ModellApplication::MakeSnow() {
  return BuildSubModel<schneemodellklasse>(diag(), kCodeUnexpected, *settings_, *statistics_);
}

std::unique_ptr<interzeptionsmodellklasse> ModellApplication::MakeInterception() {
  return BuildSubModel<interzeptionsmodellklasse>(diag(), kCodeUnexpected, *settings_,
                                                  *statistics_);
}

std::unique_ptr<abflussmodellklasse> ModellApplication::MakeRouting(StartState start) {
  // The soil model's zones are those of the zone grid until a soil model
  // hands its own.
  const bool tracers = tracers_ != nullptr;
  // Without tracer settings the routing gets a count of 0 and a null table, so BuildTracerSettings
  // has to run first if tracers are to reach it.
  return BuildSubModel<abflussmodellklasse>(diag(), kCodeUnexpected, *settings_, *statistics_,
                                            settings_->zones, tracers ? tracers_->count() : 0,
                                            tracers ? &tracers_->table() : nullptr, start);
}

// Grid table, statistics list and the staged set-up; the settings of the run
// are taken from it.
void ModellApplication::BuildFrame(const std::string& control_file, ProgramVariant variant) {
  // Resets what an earlier run may have left, before anything is built.
  command_state_ = kStateNone;
  end_of_period_ = 0;
  state_ = 0;
  control_file_name_ = control_file;
  try {
    grids_ = std::make_unique<GridTable>();
  } catch (const std::bad_alloc&) {
    Fatal(diag(), kCodeAllocOrInterrupt,
          variant == ProgramVariant::kTopmodel ? "no free grid found in memory(1) \n"
                                               : "no free memory for creating grids ");
  }
  statistics_ = std::make_unique<StatisticsList>(StatisticsList::kDefaultCapacity);

  setup_ = MakeSetUp(control_file, variant);
  // One run per output folder, before the set-up writes into it.
  setup_->OnOutputDirectory(
      [this](const std::string& directory) { output_lock_.Take(diag(), directory); });
  // Each InitStep call may do a part of the set-up; the loop ends when one sets done. The folder
  // callback must be in place before the first call.
  bool done = false;
  while (!done) setup_->InitStep(done);
  setup_->CreateStatistics();
  // Made only after the last stage. Sub-models are constructed from *settings_, so none can be
  // built before this line.
  settings_ = std::make_unique<ModelSettings>(setup_->GetSettings());
  const std::string program = variant == ProgramVariant::kTopmodel ? "torvavcz" : "torvavzo";
  // Only process 0 writes manifests, while the reader is switched on in every process. Both get
  // the same program name.
  SetManifestWriter(par::Rank() == 0, program);
  SetManifestReader(true, program, settings_->start);
  setup_->SetInitialized(1);
  // With a grid count of 40 this is 42; BuildInterpolators replaces it by the index of each
  // interpolator it makes.
  next_free_grid_ = settings_->grid_count + 2;
}

void ModellApplication::BuildInterpolators() {
  const ProgramVariant variant = settings_->variant;
  const bool quiet_irrigation_amounts = variant == ProgramVariant::kRichards;
  interpolators_.clear();
  for (const std::string& name : settings_->meteo_names) {
    // Asked anew for each name, since the interpolator of the previous pass may have taken the
    // last index. An index at or above kGridTableFullIndex ends the set-up.
    const int index = grids_->FirstFreeIndex();
    if (index >= kGridTableFullIndex)
      Fatal(diag(), kCodeGridTableFull,
            "no more free grids in memeory, (max. " + std::to_string(kGridTableFullIndex) + ")!" +
                (variant == ProgramVariant::kTopmodel ? "\n" : ""));
    next_free_grid_ = index;
    std::unique_ptr<meteointerpol> interpolator = MakeInterpolator(name, index);
    interpolator->SetWarningFlag(settings_->station_warnings);
    // The division by 60.0 turns minutes into hours and keeps the fraction: 90 gives 1.5.
    interpolator->SetMinToIntEndHours(settings_->min_to_int_end / 60.0);
    // Must follow the general warning flag, which it overrides with 0. The identifier may stand
    // anywhere in the name.
    if (quiet_irrigation_amounts && name.find(kIrrigationAmountsId) != std::string::npos)
      interpolator->SetWarningFlag(0);
    interpolator->SetInitialized(1);
    // Keeps the order of meteo_names; BuildPrecipitationCorrection passes both lists side by side.
    interpolators_.push_back(std::move(interpolator));
  }
}

void ModellApplication::BuildTracerSettings() {
  tracers_ = std::make_unique<tracer_ini_class>(*settings_);
  tracers_->SetInitialized(1);
}

void ModellApplication::BuildSuperposition() {
  superposition_ =
      BuildSubModel<RegionalSuperposition>(diag(), kCodeUnexpected, *settings_, *statistics_);
}

void ModellApplication::BuildPrecipitationCorrection() {
  // Plain pointers, with ownership staying in interpolators_. Before BuildInterpolators has run,
  // the list would be empty.
  std::vector<meteointerpol*> interpolators;
  for (auto& interpolator : interpolators_) interpolators.push_back(interpolator.get());
  precicorr_ = BuildSubModel<precicorrclass>(diag(), kCodeUnexpected, *settings_, interpolators,
                                             settings_->meteo_names);
  // The maximum comes from the set-up object, which therefore has to be alive at this point.
  precicorr_->SetMaxElevation(setup_->GetGridMaximum());
  precicorr_->SetInitialized(1);
}

void ModellApplication::BuildRadiationCorrection() {
  expokorr_ = BuildSubModel<expokorrklasse>(diag(), kCodeUnexpected, *settings_, *statistics_);
  expokorr_->SetInitialized(1);
}

void ModellApplication::BuildEvapotranspiration() {
  evapo_ =
      BuildSubModel<verdunstungsmodellklasse>(diag(), kCodeUnexpected, *settings_, *statistics_);
  // Needs expokorr_ from BuildRadiationCorrection. The model is not marked initialized here;
  // BuildSnow does that after giving it the snow storage and method.
  evapo_->SetRadiationGrid(expokorr_->GetCorrectedRadiation());
}

// Connects the models both ways: snow reads the corrected radiation, and evapotranspiration gets
// the solid storage and the method of the snow model. Both expokorr_ and evapo_ must exist.
void ModellApplication::BuildSnow() {
  snow_ = MakeSnow();
  snow_->SetRadiationGrid(expokorr_->GetCorrectedRadiation());
  evapo_->SetSolidSnowStorage(snow_->GetSolidSnowStorage());
  evapo_->SetSnowMethod(snow_->GetSnowMethod());
  evapo_->SetInitialized(1);
}

void ModellApplication::BuildInterception() {
  interception_ = MakeInterception();
  interception_method_ = interception_->FlowControl();
  interception_before_snow_ = 0;
  // If interception comes before snow, it needs the snow model's transzone and T0R values, so the
  // snow model must be built already.
  if (InterceptionMethod::Of(interception_method_).before_snow) {
    interception_->SetSnowParameters(snow_->transzone(), snow_->T0R());
    interception_before_snow_ = 1;
  }
  interception_->SetSnowModelActive(snow_->FlowControl() != 0);
  // Passed on in both cases, so the snow model is also told when the flag is 0.
  snow_->SetInterceptionBeforeSnow(interception_before_snow_);
}

void ModellApplication::BuildRouting(StartState start) { routing_ = MakeRouting(start); }

void ModellApplication::BuildSpecialOutput(int sub_steps) {
  special_ = BuildSubModel<SpecialOutputClass>(diag(), kCodeUnexpected, *settings_, *statistics_,
                                               sub_steps);
}

void ModellApplication::BuildDataAssimilation(int sub_steps) {
  // Routing is optional here: without it the lake cells are passed as null. If it is wanted, it
  // must be built earlier.
  assimilation_ = BuildSubModel<data_assimilation>(
      diag(), kCodeUnexpected, *settings_, *statistics_, reservoirs_,
      routing_ != nullptr ? routing_->lake_cells_per_process() : nullptr, sub_steps);
}

// Reads the tracer table without checking for it, so BuildTracerSettings must have run, even for a
// count of 0.
void ModellApplication::InitTracersOf(teilmodellklasse& model, int count) {
  model.InitTracers(count, tracers_->table(), *statistics_);
}

// Takes the interpolators off the back, so the last one built goes first.
void ModellApplication::DestroyFirstObjects() {
  while (!interpolators_.empty()) interpolators_.pop_back();
  tracers_.reset();
  routing_.reset();
}

// The sub-models go first because they were built with the statistics list. The set-up holds a
// pointer to that list and was given the grid table, so it goes before both, and the grid table
// goes last.
void ModellApplication::DestroyLastObjects() {
  interception_.reset();
  snow_.reset();
  evapo_.reset();
  expokorr_.reset();
  superposition_.reset();
  precicorr_.reset();
  special_.reset();
  assimilation_.reset();
  setup_.reset();
  reservoirs_.clear();
  statistics_.reset();
  grids_.reset();
}

void ModellApplication::FlushInterpolators() {
  for (auto& interpolator : interpolators_) interpolator->FlushStatistics();
}

// Runs in reverse order of building, and only calls DeleteModule: the objects stay in the list
// until DestroyFirstObjects removes them.
void ModellApplication::DeleteInterpolators() {
  for (auto it = interpolators_.rbegin(); it != interpolators_.rend(); ++it) (*it)->DeleteModule();
}

}  // namespace torva

// Time-loop pieces that both programs share: the date of the step, the
// command state shared over the processes with the Ctrl-C menu, the stop at
// the end of a step, the meteorological start of a step and its routing and
// outputs at the end.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <string>

#include "app/application.h"
#include "app/base/model_object.h"
#include "app/special_output.h"
#include "core/diag_stream.h"
#include "core/signals.h"
#include "core/state_manifest.h"
#include "evapo/etpetr.h"
#include "evapo/interzep.h"
#include "grids/distribution.h"
#include "grids/distribution_records.h"
#include "meteo/expokorr.h"
#include "meteo/input_text.h"
#include "meteo/interpolation_method.h"
#include "meteo/meteo_input.h"
#include "meteo/meteointerpol.h"
#include "meteo/precicorr.h"
#include "meteo/superposition.h"
#include "routing/abfluss.h"
#include "routing/dataassim.h"
#include "snow/snowmod.h"

namespace torva {

namespace {
constexpr int kNoDate = -9999;
// The step of the daily grids while evapotranspiration is off [min].
constexpr int kMinutesPerDay = 1440;

bool NeedsRegression(const meteointerpol& interpolator) {
  return interpolator.method() == InterpolationMethod::kElevationRegression ||
         interpolator.method() == InterpolationMethod::kIdwElevationRegression;
}
}  // namespace

void ModellApplication::TakeDate() {
  if (interpolators_.empty()) {
    date_ = ModelDate{kNoDate, kNoDate, kNoDate, kNoDate};
    return;
  }
  date_ = interpolators_.front()->GetDataDate();
}

// The largest of the processes' states, the same on every process.
int ModellApplication::SharedMaximum(int own) { return par::ReduceMaxInt(own); }

void ModellApplication::WriteStateManifests() {
  const std::vector<std::string> lines = par::GatherTextToRoot(diag(), TakePendingStateLines());
  // The step length of the run: that of the first sub-model that runs.
  double minutes = 60.0;
  const std::initializer_list<const teilmodellklasse*> models = {
      evapo_.get(), snow_.get(), interception_.get(), routing_.get()};
  for (const teilmodellklasse* m : models)
    if (m != nullptr && m->IsActive() != 0 && m->time_interval() > 0.0) {
      minutes = m->time_interval();
      break;
    }
  const long hours = std::max(1L, std::lround(minutes / 60.0));
  torva::WriteStateManifests(diag(), lines, date_, hours);
}

void ModellApplication::ShareCommandState() {
  command_state_ = SharedMaximum(static_cast<int>(command_state_));
}

void ModellApplication::MakeRequestsCommon() {
  // The request is taken and reset in one step: an interrupt that arrives
  // while the processes agree or the menu waits is not lost, it is kept for
  // the check of the next step.
  int own = ExchangeCommandState(command_state_, kStateNone);
  if (interrupt_kept_) own = std::max(own, kStateInterrupt);
  interrupt_kept_ = false;
  const int highest = SharedMaximum(own);
  int answer = kStateNone;
  // Every process knows `highest`: only an interrupt asks process 0's user,
  // whose answer then reaches the others.
  if (highest == kStateInterrupt) {
    if (par::Rank() == 0) answer = AskUser();
    answer = SharedMaximum(answer);
  }
  if (ExchangeCommandState(command_state_, answer) == kStateInterrupt) interrupt_kept_ = true;
}

int ModellApplication::AskUser() {
  diag() << "SKIP: \n\nCtrl-C: cancel the model? \n0 = no (continue)\n1 = cancel with next "
            "interval (writing all grids and buffers)\n2 = cancel now without saving buffers!\n3 "
            "= flush buffers and go on\n\nchoose one of the above options: "
         << "[end-entry]";
  char answer = 0;
  if (!(std::cin >> answer)) return 0;
  return std::isdigit(static_cast<unsigned char>(answer)) != 0 ? answer - '0' : 0;
}

void ModellApplication::StopAtThisStep(const std::vector<modelobject*>& targets) {
  for (auto& interpolator : interpolators_) interpolator->SetWriteDateToCurrent();
  if (!interpolators_.empty()) date_ = interpolators_.front()->GetDataDate();
  for (modelobject* target : targets)
    if (target != nullptr) target->SetWriteDate(date_);
  command_state_ = kStateStopAccepted;
  ArmCtrlCHandler();
}

void ModellApplication::Meteorology() {
  for (auto& interpolator : interpolators_)
    if (NeedsRegression(*interpolator)) interpolator->ComputeRegression(0);
  const bool superposition_on = superposition_->IsActive() != 0;
  if (!superposition_on) precicorr_->CorrectStations();
  for (auto& interpolator : interpolators_) interpolator->Interpolate(date_);
  superposition_->step(date_);
  if (superposition_on || precicorr_->grid_only()) precicorr_->CorrectGrid();
}

void ModellApplication::WriteMeteorology() {
  for (auto& interpolator : interpolators_) interpolator->WriteResult();
  superposition_->WriteOutputs();
}

void ModellApplication::BeginStep() {
  Meteorology();
  SetUpPeriodicGrids(date_, evapo_->IsActive() != 0 ? evapo_->GetTimeInterval() : kMinutesPerDay);
  assimilation_->step(date_);
  WriteMeteorology();
  expokorr_->step(date_);
  evapo_->PotentialEvapotranspiration(date_);
}

void ModellApplication::RouteAndWrite(const ModelDate& date) {
  routing_->step(date);
  SetUpStepOutputs(date);
  special_->Collect(date, 0, 0);
}

void ModellApplication::AdvanceInputs() {
  bool all_ended = true;
  for (auto& interpolator : interpolators_) {
    interpolator->ReadNext();
    if (!interpolator->EndOfData())
      all_ended = false;
    else if (short_input_.empty())
      NoteShortInput(*interpolator);
  }
  end_of_period_ = all_ended ? 1 : 0;
}

void ModellApplication::NoteShortInput(meteointerpol& interpolator) {
  const MeteoInput& input = interpolator.input();
  if (input.short_input().empty()) return;
  short_input_ = input.short_input();
  const ModelDate& last = input.short_date();
  const ModelDate& end = settings_->end;
  diag() << "ERROR: the meteorological input " << short_input_ << " of [" << interpolator.name()
         << "] ends with its record of " << DayMonthYear(last) << ", " << last.hour
         << ". h, before the end of the model period in [model_time] (" << DayMonthYear(end) << ", "
         << end.hour << ". h): the run cannot reach the end of its period[end-entry]";
}

void ModellApplication::RewindInputs() {
  for (auto& interpolator : interpolators_) {
    interpolator->Rewind();
    interpolator->ReadNext();
  }
  // The routing's inflow tables and observed discharge start over as well.
  if (routing_ != nullptr) routing_->RewindInputs();
}

}  // namespace torva

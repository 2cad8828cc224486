// Time loop, requests, temperature pre-spin-up and end of run of the
// torvavzo application.
#include <algorithm>
#include <iomanip>
#include <string>

#include "app/base/statistics_list.h"
#include "app/base/sync_files.h"
#include "app/base/tracer_settings.h"
#include "app/base/zonal_statistic.h"
#include "app/special_output.h"
#include "app/vzo/modapuzr.h"
#include "control/coupling.h"
#include "control/defaultini.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/signals.h"
#include "core/state_manifest.h"
#include "core/whole_file.h"
#include "evapo/etpetr.h"
#include "evapo/interzep.h"
#include "grids/distribution.h"
#include "grids/grid_names.h"
#include "grids/grid_table.h"
#include "lateral/gwflow.h"
#include "lateral/irrigate.h"
#include "lateral/siltingup.h"
#include "lateral/surfrout.h"
#include "meteo/expokorr.h"
#include "meteo/interpolation_method.h"
#include "meteo/meteointerpol.h"
#include "meteo/precicorr.h"
#include "meteo/superposition.h"
#include "routing/abfluss.h"
#include "routing/dataassim.h"
#include "snow/snowmod.h"
#include "unsatzon/unsatzon.h"

namespace torva {

namespace {
constexpr double kHoursPerDay = 24.0;
constexpr int kProgressWidth = 20;
}  // namespace

int RichardsApplication::Loop() {
  if (spin_up_.spin_up > 0) {
    if (spin_up_.temperature_pre_spin_up > 0) TemperaturePreSpinUp();
    // A stop accepted during the pre-spin-up ends the run there.
    if (command_state_ == kStateStopAccepted || spin_up_.repeat_count <= 0) {
      end_of_period_ = 1;
      return command_state_;
    }
  }
  if (end_of_period_ != 0) return command_state_;
  repetition_ = 1;
  const ExternalCoupling& coupling = setup_->coupling();
  for (;;) {
    MakeRequestsCommon();
    TakeDate();
    if (coupling.IsCouplingActive()) {
      coupling_letter_ = coupling.GetCouplingGridMode();
      if (CouplingDue(coupling_letter_)) WaitForPartner();
    }
    HandleRequest(false);
    Step();
    WriteStateManifests();
    AdvanceInputs();
    // A stop accepted in this step ends the run, also within a spin-up.
    const bool repeat = spin_up_.spin_up == 1 && end_of_period_ != 0 &&
                        spin_up_.repeat_count > repetition_ && command_state_ != kStateStopAccepted;
    // The partner gets its finish files once, when the run really ends.
    if (coupling.IsCouplingActive()) AnswerPartner(end_of_period_ != 0 && !repeat);
    if (repeat) {
      diag() << "INFO: SpinUp reached end of defined time range for run #" << repetition_
             << ", resetting inputs and starting again now (repetition " << repetition_ + 1
             << " of " << spin_up_.repeat_count << ")[end-entry]";
      ++repetition_;
      end_of_period_ = 0;
      RewindInputs();
      continue;
    }
    if (end_of_period_ != 0) return command_state_;
  }
}

bool RichardsApplication::CouplingDue(char letter) const {
  switch (letter) {
    case 'I':
      return true;
    case 'H':
      return date_.hour != sync_date_.hour;
    case 'D':
      return date_.day != sync_date_.day;
    case 'M':
      return date_.month != sync_date_.month;
    case 'Y':
      return date_.year != sync_date_.year;
    default:
      return false;
  }
}

void RichardsApplication::WaitForPartner() {
  ExternalCoupling& coupling = setup_->coupling();
  if (par::Rank() == 0)
    WaitForFile(diag(), coupling.GetSemaphoreFile(), coupling.GetCouplingWaitInterval(),
                command_state_);
  par::Barrier();
  ShareCommandState();
  sync_date_ = date_;
  coupling.ExchangeExternalGrids(date_);
  if (coupling.HasExternalGroundwaterTable())
    soil_->UpdateStorageCoefficients(coupling.GetExternalTimeStep());
}

void RichardsApplication::AnswerPartner(bool last_step) {
  ExternalCoupling& coupling = setup_->coupling();
  // The answer carries the date of the coming step.
  if (!interpolators_.empty()) date_ = interpolators_.front()->GetDataDate();
  coupling_letter_ = coupling.GetCouplingGridMode();
  const bool ended = end_of_period_ != 0;
  const bool hour = ended || date_.hour != sync_date_.hour;
  const bool day = ended || date_.day != sync_date_.day;
  const bool month = ended || date_.month != sync_date_.month;
  const bool year = ended || date_.year != sync_date_.year;
  bool due = ended || coupling_letter_ == 'I';
  if (coupling_letter_ == 'H') due = due || hour;
  if (coupling_letter_ == 'D') due = due || day;
  if (coupling_letter_ == 'M') due = due || month;
  if (coupling_letter_ == 'Y') due = due || year;
  if (!due) {
    coupling.AccumulateExternalStats();
    return;
  }
  coupling.WriteExternalStats(date_, hour, day, month, year);
  if (par::Rank() == 0) {
    const std::string& reply = coupling.GetInformSemaphoreFile();
    if (last_step) {
      WriteFinishSemaphore(diag(), reply);
      WriteFinishSemaphore(diag(), reply + "_Done");
    } else {
      WriteSemaphore(diag(), reply, coupling.GetInformSemaphoreContent());
    }
  }
  par::Barrier();
}

void RichardsApplication::Step() {
  // The sub-models' statistics tables are reduced over the processes
  // together, in one message after the end of the step, before the routing
  // and the outputs read them.
  StatisticsBatch statistics;
  BeginStep();
  WaterAtTheSurface(date_);
  SoilSubSteps(date_);
  EndOfStep(date_);
  statistics.Flush();
  RouteAndWrite(date_);
  setup_->RenewLanduseDayGrids();
}

void RichardsApplication::WaterAtTheSurface(const ModelDate& d) {
  irrigation_->step(d);
  evapo_->SnowEvaporation(d);
  if (interception_before_snow_ != 0) {
    interception_->step(d);
    snow_->SnowStep(d);
  } else {
    snow_->SnowStep(d);
    interception_->step(d);
  }
  evapo_->ReportSnowModelEvaporation(d);
  siltingup_->step(d);
}

void RichardsApplication::SoilSubSteps(const ModelDate& d) {
  soil_->BeginStep(d);
  surface_->BeginStep(d);
  evapo_->BeginRealEvapotranspiration(d);
  groundwater_->BeginStep(d);
  const int sub_steps = soil_->GetSubSteps();
  for (int k = 1; k <= sub_steps; ++k) {
    soil_->step(d);
    surface_->step(d);
    evapo_->SubStep(d);
    groundwater_->step(d);
    special_->Collect(d, 1, k);
  }
}

void RichardsApplication::EndOfStep(const ModelDate& d) {
  snow_->EndOfStep(d);
  soil_->ComputeSoilStorage();
  soil_->EndOfStep(d);
  surface_->EndOfStep(d);
  evapo_->EndOfStep(d);
  groundwater_->EndOfStep(d);
}

void RichardsApplication::UpdateVegetation(const ModelDate& date, int minutes) {
  setup_->UpdateDynamicPhenology(date, minutes);
}

void RichardsApplication::HandleRequest(bool pre_spin_up) {
  switch (command_state_) {
    case kStateInterrupt: {
      std::vector<modelobject*> targets;
      for (const SubModelRow& row : SubModels(kInterruptPass))
        if (!pre_spin_up || row.object != assimilation_.get()) targets.push_back(row.object);
      StopAtThisStep(targets);
      return;
    }
    case kStateStopNow:
      diag() << "WARNING: program manually killed by pressing Ctrl-C and selecting 2![end-entry]";
      diag().close();
      // Every process holds the same answer: all end here together.
      par::AbortAll(kCodeStoppedNow);
    case kStateFlush:
      FlushAll(!pre_spin_up);
      command_state_ = kStateNone;
      ArmCtrlCHandler();
      return;
    default:
      if (command_state_ > kStateFlush) {
        command_state_ = kStateNone;
        ArmCtrlCHandler();
      }
  }
}

std::vector<RichardsApplication::SubModelRow> RichardsApplication::SubModels(
    SubModelPass pass) const {
  // The rows in the order of the interrupt's targets; a column per pass
  // gives each row's place in it. The passes keep the orders they have had:
  // a flush writes an entry per table ("write <file>") and appends to files
  // that two tables could share, the teardown writes an entry per object
  // and the sections of the storage file in its order (routing, soil model,
  // surface routing, snow). The flush at the end of the run takes
  // irrigation before the sealing, the flush asked for during the run the
  // sealing first.
  // clang-format off
  const std::vector<SubModelRow> table = {
      //                                                interrupt flush end tracers teardown
      {expokorr_.get(),      expokorr_.get(),      {    1,       0,    0,    0,      9}},
      {superposition_.get(), superposition_.get(), {    2,       1,    1,    6,     10}},
      {evapo_.get(),         evapo_.get(),         {    3,       2,    2,    0,      8}},
      {snow_.get(),          snow_.get(),          {    4,       3,    3,    1,      7}},
      {interception_.get(),  interception_.get(),  {    5,       4,    4,    2,      5}},
      {siltingup_.get(),     siltingup_.get(),     {    6,       5,    6,    3,      3}},
      {irrigation_.get(),    irrigation_.get(),    {    7,       6,    5,    4,      6}},
      {soil_.get(),          soil_.get(),          {    8,       7,    7,    0,      2}},
      {surface_.get(),       surface_.get(),       {    9,       8,    8,    0,      4}},
      {groundwater_.get(),   groundwater_.get(),   {   10,       9,    9,    5,     12}},
      {routing_.get(),       routing_.get(),       {   11,      10,   10,    0,      1}},
      {setup_.get(),         nullptr,              {   12,      11,   13,    0,     16}},
      {special_.get(),       special_.get(),       {   13,      12,   11,    0,     14}},
      {assimilation_.get(),  assimilation_.get(),  {   14,      13,   12,    7,     15}},
      {precicorr_.get(),     nullptr,              {    0,       0,    0,    0,     11}},
      {tracers_.get(),       nullptr,              {    0,       0,    0,    0,     13}},
  };
  // clang-format on
  std::vector<SubModelRow> rows;
  for (const SubModelRow& row : table)
    if (row.place[pass] > 0) rows.push_back(row);
  std::sort(rows.begin(), rows.end(), [pass](const SubModelRow& a, const SubModelRow& b) {
    return a.place[pass] < b.place[pass];
  });
  return rows;
}

void RichardsApplication::FlushRow(const SubModelRow& row) {
  if (row.object == setup_.get()) {
    SetUpFlushStatistics();
  } else if (row.object == special_.get()) {
    special_->Flush();
  } else {
    row.model->FlushStatistics();
  }
}

void RichardsApplication::FlushAll(bool with_assimilation) {
  FlushInterpolators();
  for (const SubModelRow& row : SubModels(kFlushPass))
    if (with_assimilation || row.object != assimilation_.get()) FlushRow(row);
}

void RichardsApplication::TemperaturePreSpinUp() {
  if (interpolators_.empty() || interpolators_.front()->name() != kTemperatureId)
    Fatal(diag(), kCodeNoTemperatureForPreSpinUp,
          "temperature interpolation not found. This is required for pre-SpinUp! (no regions "
          "should be used for pre-SpinUp)");
  meteointerpol& temperature = *interpolators_.front();
  const double shift_hours = settings_->min_to_int_end / 60.0;
  while (end_of_period_ == 0) {
    MakeRequestsCommon();
    HandleRequest(true);
    date_ = temperature.GetDataDate();
    if (temperature.method() == InterpolationMethod::kElevationRegression ||
        temperature.method() == InterpolationMethod::kIdwElevationRegression)
      temperature.ComputeRegression(0);
    if (date_.hour + shift_hours == kHoursPerDay)
      diag() << std::setw(kProgressWidth) << "temperature pre-SpinUp " << date_.day << "."
             << date_.month << "." << date_.year << " " << date_.hour << ". h [end-entry]";
    temperature.Interpolate(date_);
    temperature.WriteResult();
    soil_->PreSpinUpStep(date_);
    temperature.ReadNext();
    if (temperature.EndOfData()) end_of_period_ = 1;
  }
  // A stop accepted here ends the run with this step: the stop dates stay.
  if (command_state_ == kStateStopAccepted) return;
  diag() << "INFO: pre-SpinUp reached end of defined time range. Soil-temperatures are going to "
            "be set now.[end-entry]";
  soil_->FinishPreSpinUp();
  end_of_period_ = 0;
  temperature.Rewind();
  temperature.ReadNext();
}

void RichardsApplication::Clear() {
  if (ReachedEndWithData()) diag() << "reached end of simulation sucessfully[end-entry]";
  FlushInterpolators();
  for (const SubModelRow& row : SubModels(kEndFlushPass)) FlushRow(row);

  DeleteInterpolators();
  for (const SubModelRow& row : SubModels(kTracerPass)) row.model->FreeTracers();

  // The storage file: the routing starts it when it runs, the soil model
  // appends to it then or starts it itself, the surface routing follows,
  // the snow model always appends. The sections go to temporary files that
  // replace the files of the earlier run together, once the last is written.
  // The storage files are one per process: not in the state manifest, which
  // is the same for every process count.
  StateFileStage stage(diag(), false);
  // Every file written from here on is the end state of the run.
  StateWriteScope end_state;
  int written = routing_->FlowControl() != 0 ? 1 : 0;
  for (const SubModelRow& row : SubModels(kTeardownPass)) {
    if (row.object == soil_.get()) {
      soil_->FinishModel(written);
      if (soil_->FlowControl() != 0) written = 1;
    } else if (row.object == surface_.get()) {
      surface_->FinishModel(written);
    } else {
      if (row.object == setup_.get()) setup_->coupling().Release();
      row.object->DeleteModule();
    }
    // The snow model's section is the last of the storage files.
    if (row.object == snow_.get()) stage.Commit();
  }
  WriteStateManifests();
  diag() << "o.k.\n[end-entry]";
  diag() << "deleting modules...[end-entry]";

  DestroyFirstObjects();
  groundwater_.reset();
  irrigation_.reset();
  siltingup_.reset();
  surface_.reset();
  soil_.reset();
  DestroyLastObjects();
}

}  // namespace torva

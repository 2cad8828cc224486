// Operations of the set-up that the frame calls: the spin-up settings after
// the staged initialisation, the periodic grids at the start of a step, the
// output and zone statistics of the set-up grids at its end, and their
// flush.
#include "app/application.h"
#include "control/defaultini.h"
#include "core/diag_stream.h"

namespace torva {

SpinUpSettings ModellApplication::ReadSpinUp() {
  const SpinUpSettings s = setup_->CreateHRUs(response_units_);
  settings_->spin_up = s.spin_up;
  return s;
}

void ModellApplication::SetUpPeriodicGrids(const ModelDate& date, int minutes) {
  setup_->UpdatePeriodicGrids(date);
  UpdateVegetation(date, minutes);
}

void ModellApplication::SetUpStepOutputs(const ModelDate& date) {
  setup_->WriteStandardGrids(date);
  setup_->WriteVariableGrids(date);
  setup_->ResetStatistics();
  setup_->CollectStatistics();
  setup_->ReduceStatistics(date);
}

void ModellApplication::SetUpFlushStatistics() { setup_->FlushStatistics(); }

}  // namespace torva

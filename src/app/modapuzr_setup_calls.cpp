// Operations of the set-up that the frame calls and that are not part of
// the set-up's build yet: the spin-up and coupling switches, and the
// per-step outputs of the set-up grids. A control file that needs any of
// them ends the run with a FATAL entry naming it; one that does not needs
// nothing from them.
#include <string>

#include "app/diag_stream.h"
#include "app/fatal.h"
#include "app/grid_table.h"
#include "app/modapuzr.h"
#include "app/modapuzr_unavailable.h"
#include "app/teilmodell.h"
#include "control/defaultini.h"

namespace torva {

namespace {
// The first value of an optional section; 0 when the section is absent.
int OptionalSwitch(defaultini& setup, const std::string& control_file, const char* section,
                   const char* description) {
  ControlFile file(control_file);
  if (!file.is_open()) Fatal(setup.diag(), kCodeControlFileOpen, "error opening " + control_file);
  if (!setup.FindSection(file, section, false)) return 0;
  int value = 0;
  std::string rest;
  setup.ReadValue(file, value, description, rest);
  return value;
}
}  // namespace

SpinUpSwitches ModellApplication::ReadSpinUp() {
  const int on = OptionalSwitch(*setup_, settings_->control_file, "[SpinUp]", "switch ");
  EndIfSwitchedOn(diag(), on, "SpinUp", "the spin-up with its response units");
  return {};
}

int ModellApplication::ReadCouplingMode() {
  const int mode =
      OptionalSwitch(*setup_, settings_->control_file, "[ExternalCoupling]", "Coupling mode ");
  EndIfSwitchedOn(diag(), mode, "ExternalCoupling", "the external coupling");
  return 0;
}

// The set-up grids are entries 1 to grid_count + 2; a write code, a
// statistics table or a period of re-reading there needs the per-step
// operations of the set-up.
void ModellApplication::CheckSetUpStepOutputs() {
  const int last = std::min(settings_->grid_count + 2, kLastGridIndex);
  for (int i = 1; i <= last; ++i) {
    const GridTableEntry& e = (*grids_)[i];
    if (!e.in_use) continue;
    if (e.ones != 0 || e.tens != 0 || e.thousands != 0 || !e.statistics_file_name.empty())
      Fatal(diag(), kCodeNotAvailable,
            "the per-step output of the set-up grid " + e.identifier +
                " (write code or statistics file) is not available yet in this build");
    if (e.period_count > 0 || !e.period_unit.empty())
      Fatal(diag(), kCodeNotAvailable,
            "the periodic re-reading of the set-up grid " + e.identifier +
                " is not available yet in this build");
  }
}

// Nothing to do: CheckSetUpStepOutputs made sure that no set-up grid is
// written or summed per step.
void ModellApplication::SetUpStepOutputs(const ModelDate& /*date*/) {}

}  // namespace torva

#include "topmodel/bodenmod.h"

#include <cstdio>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "app/modapuzr_unavailable.h"

namespace torva {

bodenmodellklasse::bodenmodellklasse(const ModelSettings& settings, StatisticsList& /*statistics*/)
    : teilmodellklasse(settings, "soil_model", 1, SectionUse::kRequired) {
  EndIfSwitchedOn(*this, "the TOPMODEL-type soil model");
}

infiltrationsmodellklasse::infiltrationsmodellklasse(const ModelSettings& settings,
                                                     StatisticsList& statistics)
    : bodenmodellklasse(settings, statistics) {
  name_ = "infiltration_model";
  diag() << "initialisieren " << name_ << "[end-entry]";
  const std::string& path = settings_.control_file;
  if (!control_file_.Open(path)) {
    diag() << "ERROR: error opening " << path << "[end-entry]";
    throw FatalError{kCodeControlOpen};
  }
  FindSection(control_file_, "[infiltration_model]", true);
  std::string rest;
  ReadValue(control_file_, switch_, "ignoranzparameter fuer Infiltrationsmodell, dem Vorfahr vom ",
            rest);
  if (IsActive() == 0 && switch_ == 1) {
    diag() << "ERROR: ------------ Fehler in der Steuerdatei! ----------------\n"
           << "Das Infiltrationsmodell kann nur ausgefuehrt werden, wenn\n"
           << "auch das Bodenmodell ausgefuehrt wird. Da hier das Bodenmodell\n"
           << "nicht ausgefuehrt werden soll, kann das Modell nicht ordentlich\n"
           << "abgearbeitet werden. Ende...[end-entry]";
    throw FatalError{kCodeInfiltrationWithoutSoil};
  }
  const bool failed = std::ferror(control_file_.handle()) != 0;
  control_file_.Close();
  if (failed) {
    diag() << "ERROR: error closing " << path << "[end-entry]";
    throw FatalError{kCodeControlClose};
  }
  EndIfSwitchedOn(diag(), switch_, name_, "the infiltration model");
}

}  // namespace torva

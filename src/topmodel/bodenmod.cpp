#include "topmodel/bodenmod.h"

#include "core/diag_stream.h"
#include "core/fatal.h"

namespace torva {

bodenmodellklasse::bodenmodellklasse(const ModelSettings& settings, StatisticsList& /*statistics*/)
    : teilmodellklasse(settings, "soil_model", 1, SectionUse::kRequired) {
  EndIfSwitchedOn("the TOPMODEL-type soil model");
}

infiltrationsmodellklasse::infiltrationsmodellklasse(const ModelSettings& settings,
                                                     StatisticsList& statistics)
    : bodenmodellklasse(settings, statistics) {
  name_ = "infiltration_model";
  diag() << "initialisieren " << name_ << "[end-entry]";
  const std::string& path = settings_.control_file;
  SectionReader& reader = section();
  if (!reader.Open(path)) {
    diag() << "ERROR: error opening " << path << "[end-entry]";
    throw FatalError{kCodeControlOpen};
  }
  reader.FindSection("[infiltration_model]", true);
  reader.ReadValue(switch_, "ignoranzparameter fuer Infiltrationsmodell, dem Vorfahr vom ");
  if (IsActive() == 0 && switch_ == 1) {
    diag() << "ERROR: ------------ Fehler in der Steuerdatei! ----------------\n"
           << "Das Infiltrationsmodell kann nur ausgefuehrt werden, wenn\n"
           << "auch das Bodenmodell ausgefuehrt wird. Da hier das Bodenmodell\n"
           << "nicht ausgefuehrt werden soll, kann das Modell nicht ordentlich\n"
           << "abgearbeitet werden. Ende...[end-entry]";
    throw FatalError{kCodeInfiltrationWithoutSoil};
  }
  if (!reader.TryClose()) {
    diag() << "ERROR: error closing " << path << "[end-entry]";
    throw FatalError{kCodeControlClose};
  }
  torva::EndIfSwitchedOn(diag(), switch_, name_, "the infiltration model");
}

}  // namespace torva

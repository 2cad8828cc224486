#include "meteo/precicorr.h"

#include <cstdio>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "app/modapuzr_unavailable.h"
#include "app/teilmodell.h"

namespace torva {

precicorrclass::precicorrclass(const ModelSettings& settings, const std::vector<std::string>& names)
    : modelobject(settings) {
  name_ = "precipitation_correction";
  const std::string& path = settings_.control_file;
  if (!control_file_.Open(path)) Fatal(diag(), kCodeControlOpen, "error opening " + path);
  FindSection(control_file_, "[precipitation_correction]", true);
  std::string rest;
  double threshold = 0.0;  // [degC]
  double rain_constant = 0.0;
  double rain_slope = 0.0;
  double snow_constant = 0.0;
  double snow_slope = 0.0;
  ReadValue(control_file_, switch_, "do_it fuer ", rest);
  ReadValue(control_file_, threshold, "Grenztemperatur fuer ", rest);
  ReadValue(control_file_, rain_constant, "Konstante Regen fuer ", rest);
  ReadValue(control_file_, rain_slope, "Anstieg Regen fuer ", rest);
  ReadValue(control_file_, snow_constant, "Konstante Schnee fuer ", rest);
  ReadValue(control_file_, snow_slope, "Anstieg Schnee fuer ", rest);
  const bool failed = std::ferror(control_file_.handle()) != 0;
  control_file_.Close();
  if (failed) Fatal(diag(), kCodeControlClose, "error closing " + path);
  for (const std::string& n : names)
    if (n == "precipitation") no_precipitation_interpolator_ = false;
  EndIfSwitchedOn(diag(), switch_, name_, "the precipitation correction");
}

}  // namespace torva

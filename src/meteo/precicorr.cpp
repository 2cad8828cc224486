#include "meteo/precicorr.h"

#include "app/section_reader.h"
#include "app/teilmodell.h"
#include "core/diag_stream.h"
#include "core/fatal.h"

namespace torva {

precicorrclass::precicorrclass(const ModelSettings& settings, const std::vector<std::string>& names)
    : modelobject(settings) {
  name_ = "precipitation_correction";
  const std::string& path = settings_.control_file;
  SectionReader section(diag(), name_);
  if (!section.Open(path)) Fatal(diag(), kCodeControlOpen, "error opening " + path);
  section.FindSection("[precipitation_correction]", true);
  double threshold = 0.0;  // [degC]
  double rain_constant = 0.0;
  double rain_slope = 0.0;
  double snow_constant = 0.0;
  double snow_slope = 0.0;
  section.ReadValue(switch_, "do_it fuer ");
  section.ReadValue(threshold, "Grenztemperatur fuer ");
  section.ReadValue(rain_constant, "Konstante Regen fuer ");
  section.ReadValue(rain_slope, "Anstieg Regen fuer ");
  section.ReadValue(snow_constant, "Konstante Schnee fuer ");
  section.ReadValue(snow_slope, "Anstieg Schnee fuer ");
  section.Close();
  for (const std::string& n : names)
    if (n == "precipitation") no_precipitation_interpolator_ = false;
  EndIfSwitchedOn(diag(), switch_, name_, "the precipitation correction");
}

}  // namespace torva

// The section [interception_model] after its header: the method (checked
// at once, code 1161), the three layer outputs, the capacity per leaf area
// and the read switch, then the canopy-snow lines (methods 21 and above) and
// the energy-balance lines (31 and above).
#include <string>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "evapo/interzep.h"

namespace torva {

// Turns the control-file section into the settings that the grid set-up and the step work from.
// The method number comes first because it decides which later lines are read: Valid rejects
// unknown numbers, then Of splits the number into flags. ReadSection takes the lines in a fixed
// order and uses ReadOutput for each group that describes a grid and its statistics table. The
// results are kept in section_, with the canopy outputs stored by their CanopyGrid index.
bool InterceptionMethod::Valid(int number) {
  switch (number) {
    case 1:
    case 2:
    case 11:
    case 12:
    case 21:
    case 22:
    case 31:
    case 32:
      return true;
    default:
      return false;
  }
}

// The last digit picks the demand and the tens add features on top of each other, so an energy
// balance implies canopy snow, which implies running before the snow model. Method 22 gives
// interception demand, before_snow and canopy_snow, but no energy_balance. Numbers are not checked
// here.
InterceptionMethod InterceptionMethod::Of(int number) {
  InterceptionMethod m;
  m.number = number;
  m.interception_demand = number % 10 == 2;
  m.before_snow = number > 10;
  m.canopy_snow = number > 20;
  m.energy_balance = number > 30;
  return m;
}

// Reads the grid's name and write code first, then the table's name and statistics code, so the
// lines have to stand in that order.
InterceptionOutput interzeptionsmodellklasse::ReadOutput(std::string_view name_text,
                                                         std::string_view code_text,
                                                         std::string_view stat_text) {
  InterceptionOutput out;
  out.grid = ReadGridOutput(section(), name_text, code_text);
  out.table = ReadTableOutput(section(), stat_text, std::string(stat_text) + " (statistics code)");
  return out;
}

void interzeptionsmodellklasse::ReadSection() {
  SectionReader& s = section();
  int number = 0;
  s.ReadValue(number, " method for ");
  // The check has to come before Of, which would derive flags from an unknown number too: 13 would
  // pass as a method before the snow model.
  if (!InterceptionMethod::Valid(number))
    Fatal(*diag_, kCodeInterceptionMethod,
          "method " + std::to_string(number) +
              " is not supported in interception model (use one of 1, 2, 11, 12, 21, 22, 31, "
              "32)");
  InterceptionSection& v = section_;
  v.method = InterceptionMethod::Of(number);
  v.throughfall = ReadOutput("name outflow grid for ", "write code outflow grid for ",
                             "name outflow statistics file for ");
  v.evaporation = ReadOutput("name potential interception evaporation grid for ",
                             "write code potential interception evaporation grid for ",
                             "name potential interception statistics file for ");
  v.storage =
      ReadOutput("name interception storage grid for ", "write code interception storage grid for ",
                 "name interception storage statistics file for ");
  // LayerCapacity passes this on together with the land-use table's capacity per leaf area, or
  // with -1.0 when there is no table.
  s.ReadValue(v.max_water_layer_thickness,
              "parameter interception storage maximum water layer thickness for ");
  int start_code = 0;
  s.ReadValue(start_code, "readgrid parameter for ");
  // Decides in the grid set-up whether the storages and the readable canopy grids start from files
  // or from their initial values.
  v.start_state = StartState::Decode(start_code);
  if (v.method.canopy_snow) {
    const auto sub_canopy = [&](CanopyGrid g, const std::string& what, const char* stat_what) {
      v.canopy[std::size_t(g)] =
          ReadOutput("name " + what + " grid for ", "write code " + what + " grid for ", stat_what);
    };
    sub_canopy(CanopyGrid::kTemperature, "sub-canopy temperature",
               "name sub-canopy stemperature statistics file for ");
    sub_canopy(CanopyGrid::kHumidity, "sub-canopy relative humidity",
               "name sub-canopy relative humidity statistics file for ");
    sub_canopy(CanopyGrid::kRadiation, "sub-canopy shortwave radiation",
               "name sub-canopy shortwave radiation statistics file for ");
    sub_canopy(CanopyGrid::kWind, "sub-canopy windspeed",
               "name sub-canopy windspeed statistics file for ");
    // These four outputs share the same description texts, so only the order in this list ties
    // each group of lines to its grid.
    for (CanopyGrid g :
         {CanopyGrid::kLoad, CanopyGrid::kAge, CanopyGrid::kAlbedo, CanopyGrid::kSublimation})
      v.canopy[std::size_t(g)] =
          ReadOutput("name snow canopy load grid for ", "write code snow canopy load grid for ",
                     "name snow canopy load statistics file for ");
    sub_canopy(CanopyGrid::kUnloadSolid, "snow canopy unload (snow)",
               "name snow canopy unload (snow) statistics file for ");
    sub_canopy(CanopyGrid::kUnloadLiquid, "snow canopy liquid water output",
               "name snow canopy liquid water output statistics file for ");
    // Both minima have to be exceeded: a cell whose value equals one of them bypasses the snow
    // model.
    s.ReadValue(v.min_lai_for_snow_canopy,
                "minimum LAI value above which the snow canopy model will be started for");
    s.ReadValue(v.min_z0_for_snow_canopy,
                "minimum z0 value above which the snow canopy model will be started for");
    // Applied only to the leaf area given to the snow physics; the minimum above is compared with
    // the unscaled sum.
    s.ReadValue(v.lai_scaling_factor, "LAI scaling factor for the snow canopy model for");
    // The section has no lines for the longwave grid, so its file name is set here for the grid
    // set-up.
    v.canopy[std::size_t(CanopyGrid::kLongwave)].grid.file = "SCN_IR";
  }
  // These lines follow the canopy-snow lines, which have been read by now because methods above 30
  // set both flags.
  if (v.method.energy_balance)
    for (CanopyGrid g : {CanopyGrid::kBalance, CanopyGrid::kCanopyTemperature,
                         CanopyGrid::kCanopyTemperatureOld, CanopyGrid::kDifference})
      v.canopy[std::size_t(g)] = ReadOutput(
          "name canopy energy balance grid for ", "write code canopy energy balance grid for ",
          "name canopy energy balance output statistics file for ");
  if (!s.TryClose()) Fatal(*diag_, kCodeControlClose, "error closing " + settings_.control_file);
}

}  // namespace torva

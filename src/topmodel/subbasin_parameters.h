// The subbasin parameter table of "[soil_model]": a row of subbasin codes and
// fourteen rows of one value per listed code. A subbasin whose code is not
// listed takes every value of the nearest listed code below it.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace torva {

class DiagStream;
class SectionReader;
struct ZoneData;

// The parameters of one subbasin as the model keeps them: converted to the
// time step of the model.
struct SubbasinParameters {
  double m = 0.0;        // recession parameter of the saturated zone [mm]
  double t_korr = 0.0;   // scaling of the transmissivity [-]
  double k_korr = 0.0;   // scaling of the percolation from SUZ [-]
  double k_qd = 0.0;     // recession constant of direct runoff [min]
  double sh_max = 0.0;   // largest interflow storage [mm]
  double f_qi = 0.0;     // share of interflow storage left after a step [-]
  double k_qbb = 0.0;    // recession constant of delayed base flow [min]
  double alpha = 0.0;    // recharge of delayed base flow [1/step]
  double qbb_ini = 0.0;  // initial delayed base flow [mm/step]
  double suz_ini = 0.0;  // initial interflow storage [mm]
  double sd_ini = 0.0;   // initial deficit as a share of nFK [-]
  double p_grenz = 0.0;  // threshold of macropore flow [mm/step]
  double r_rueck = 0.0;  // reinfiltrating share [-]
  double qd_snow = 0.0;  // surface-runoff share of snowmelt [-]
};

// The value rows in their order, with the names the messages use.
inline constexpr int kParameterRows = 14;
inline constexpr std::array<std::string_view, kParameterRows> kParameterNames = {
    "m",     "Tkorr",  "Kkorr",  "k_ELS_QD", "SHmax",  "k_ELS_QI", "k_ELS_QBB",
    "alpha", "QBBini", "SUZini", "SDini",    "Pgrenz", "Rrueck",   "QDsnow"};

// Row `row` (0 = m) as the model keeps it, from its value as read; dt [min].
void StoreParameter(SubbasinParameters& p, int row, double value, double dt);

// The help text that every error of the table ends with.
std::string ParameterTableHelp();

// Reads the table at the current position of `in` for the subbasins 1..n of
// `zones`: element j of the result holds subbasin j (element 0 is unused),
// and codes[j] its zone code. `module` and `control_file` name the model and
// the file in the messages. Faults are FATAL: 10 for a code or value that
// cannot be read, a code that is no zone, or a code row that does not begin
// with the smallest code and rise, and a negative Tkorr; 1 for m <= 0.
std::vector<SubbasinParameters> ReadSubbasinParameters(SectionReader& in, DiagStream& diag,
                                                       const ZoneData& zones, double dt,
                                                       const std::string& module,
                                                       const std::string& control_file,
                                                       std::vector<int>& codes);

}  // namespace torva

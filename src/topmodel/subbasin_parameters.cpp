/*
 * Reads the soil model's parameter table and hands back one converted set per subbasin. The code
 * row comes first and marks which subbasins have columns of their own; each value row is then read
 * across those columns, while the others copy their predecessor. This filling works only because
 * the codes must rise from the smallest to the largest code of the zone grid. Every value read
 * passes through StoreParameter, which depends on the row number and partly on the time step.
 * Faults end the run through Fatal.
 */
#include "topmodel/subbasin_parameters.h"

#include <cmath>
#include <sstream>
#include <string>

#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/zones.h"
#include "topmodel/topmodel_physics.h"

namespace torva {

namespace {

constexpr double kMmPerMeter = 1000.0;
constexpr const char* kErrorHead = "\n-----------------error------------\n";

// Rounds to the nearest integer, so a code stored as 6.9999 becomes 7, where a plain cast would
// give 6.
int RoundedCode(double value) { return static_cast<int>(std::floor(value + 0.5)); }

// Does not return, which lets the callers go on using a value right after its check.
[[noreturn]] void TableError(DiagStream& diag, const std::string& text) {
  Fatal(diag, kCodeSettingValue, kErrorHead + text + ParameterTableHelp());
}

}  // namespace

std::string ParameterTableHelp() {
  return "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the "
         "first AND the last subbasin code have\nto be specified with all their parameters like "
         "this:\n(if the smallest code is 1 and the largest code is "
         "8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0.01\t0.01\n0.1\t0.1\n..\t..\nThen, to all "
         "subcatchments with zone-codes ranging from 1 to 7 the \nparameters of subbasin 1 will "
         "be assigned!";
}

// The row number is the only link between a table line and its field, so the cases must keep the
// order of kParameterNames. Rows 5, 7 and 11 also depend on dt; a row outside 0..13 changes
// nothing.
void StoreParameter(SubbasinParameters& p, int row, double value, double dt) {
  using namespace topmodel;
  switch (row) {
    case 0:
      p.m = value * kMmPerMeter;
      break;
    case 1:
      p.t_korr = value;
      break;
    case 2:
      p.k_korr = value;
      break;
    case 3:
      p.k_qd = RecessionMinutes(value);
      break;
    case 4:
      p.sh_max = value;
      break;
    case 5:
      p.f_qi = InterflowFactor(value, dt);
      break;
    case 6:
      p.k_qbb = RecessionMinutes(value);
      break;
    case 7:
      p.alpha = PerStep(value, dt);
      break;
    case 8:
      p.qbb_ini = value;
      break;
    case 9:
      p.suz_ini = value;
      break;
    case 10:
      p.sd_ini = value;
      break;
    case 11:
      p.p_grenz = MacroporeThreshold(value, dt);
      break;
    case 12:
      p.r_rueck = value;
      break;
    case 13:
      p.qd_snow = value;
      break;
    default:
      break;
  }
}

std::vector<SubbasinParameters> ReadSubbasinParameters(SectionReader& in, DiagStream& diag,
                                                       const ZoneData& zones, double dt,
                                                       const std::string& module,
                                                       const std::string& control_file,
                                                       std::vector<int>& codes) {
  const int n = zones.count;
  // Subbasins count from 1, so the arrays get one extra element and index 0 stays free.
  codes.assign(static_cast<std::size_t>(n) + 1, 0);
  for (int j = 1; j <= n; ++j)
    codes[std::size_t(j)] = RoundedCode(zones.zones.at(std::size_t(j)).code);
  const int smallest = n >= 1 ? codes[1] : 0;

  // The code row: up to the largest code of the zone grid.
  std::vector<bool> listed(static_cast<std::size_t>(n) + 1, false);
  // Until a first code is read, this value serves only the error message; from the second code on
  // it holds the code before, for the order check.
  int last = n + 1;
  for (bool first = true;; first = false) {
    int code = 0;
    if (!in.Scan(code))
      TableError(diag, "error reading code[" + std::to_string(last) + "] for " + module);
    // The bounds are tested before code_map is indexed, and the short-circuit order must stay that
    // way. An entry of 0 means that no subbasin has this code.
    const bool zone = code >= 1 && code <= zones.max_code &&
                      std::size_t(code) < zones.code_map.size() &&
                      zones.code_map[std::size_t(code)] != 0;
    if (!zone)
      TableError(diag, "error! there is no code " + std::to_string(code) + " (from " +
                           control_file + ") for a subbasin in " + module);
    // Without the smallest code first and rising codes the subbasins below a
    // code would take values that were never read.
    if ((first && code != smallest) || (!first && code <= last))
      TableError(diag, "error! the code " + std::to_string(code) + " (from " + control_file +
                           ") for a subbasin in " + module +
                           " is out of order: the codes have to rise and begin with the "
                           "smallest code " +
                           std::to_string(smallest));
    // Marked by subbasin number, not by code: with zone codes 1, 3 and 8, a code row "1 8" marks
    // subbasins 1 and 3.
    listed[std::size_t(zones.code_map[std::size_t(code)])] = true;
    last = code;
    // The largest code ends the row, so it has to be listed even if its subbasin shares all values
    // with the one below.
    if (code == zones.max_code) break;
  }
  in.SkipLine();

  std::vector<SubbasinParameters> p(static_cast<std::size_t>(n) + 1);
  // One pass per value row, subbasins in rising order, so a predecessor is complete for the
  // current row when it is copied. With zone codes 1, 3 and 8, code row "1 8" and m values "0.01
  // 0.02", subbasins 1 and 2 get 10 mm and subbasin 3 gets 20 mm.
  for (int row = 0; row < kParameterRows; ++row) {
    const std::string name(kParameterNames[std::size_t(row)]);
    for (int j = 1; j <= n; ++j) {
      SubbasinParameters& here = p[std::size_t(j)];
      // Copies the whole set, which is harmless: earlier rows are already equal and later rows are
      // still to be filled. Subbasin 1 does not reach this branch, since the code row must begin
      // with its code.
      if (!listed[std::size_t(j)]) {
        // The stored value of the subbasin before: converted once.
        here = p[std::size_t(j) - 1];
        continue;
      }
      double value = 0.0;
      if (!in.Scan(value))
        Fatal(diag, kCodeSettingValue,
              kErrorHead + std::string("error reading ") + name + "[" +
                  std::to_string(codes[std::size_t(j)]) + "] for " + module + ParameterTableHelp() +
                  (row == 0 ? "\n" : ""));
      // Tests the value as read, before the conversion to mm; the negated form also refuses NaN.
      if (row == 0 && !(value > 0.0)) {
        std::ostringstream text;
        text << "recession parameter m for subbasin " << codes[std::size_t(j)] << " is negative! ("
             << value << ")";
        Fatal(diag, kCodeAllocOrInterrupt, text.str());
      }
      // The base flow at zero deficit takes the logarithm of Tkorr.
      if (row == 1 && value < 0.0)
        TableError(diag, "error! Tkorr[" + std::to_string(codes[std::size_t(j)]) + "] for " +
                             module + " is " + std::to_string(value) +
                             ": the scaling of the transmissivity has to be 0 or more");
      StoreParameter(here, row, value, dt);
    }
    // Drops whatever follows the last value needed, so that the next row starts on its own line.
    in.SkipLine();
  }
  return p;
}

}  // namespace torva

// The text of [unsatzon_model] after its header, for two subbasins of codes
// 1 and 2: statistics k with the code 100 + k, grids k with 200 + k.
#pragma once

#include <string>

namespace torva::test {

// The defaults describe a complete method 3 section that fits a grid of at least 2 rows and 3
// columns. A test changes only the fields it is about.
struct UnsatzonBodyOptions {
  int method = 3;
  int row = 2;
  int col = 3;
  // Not tied to method: a method 2 body needs this set to false, or the sub-step lines stay behind
  // unread.
  bool method3_lines = true;
  int readgrid = 1;
  int reinfiltration = 2;
  std::string codes = "1 2";
  std::string storage = "storage.ftz";
  // Kept as text so that it reaches the body exactly as typed; std::to_string would turn 2.5 into
  // "2.500000".
  std::string ini_gw_level = "2.5";
  int pond = 1;
  int drainage = 0;
  int statistics_code_base = 100;
  // Must end with a separator, as the file name follows directly.
  std::string detail_directory;       // put in front of the detail file names
  bool layer_fluxes_written = true;   // false: "qunten" with write code 0
  bool layer_heights_written = true;  // false: "hgeo" with write code 0
};

// Writes the values in the order the reader takes them, so a line added or moved here needs the
// same change there.
inline std::string UnsatzonBody(const UnsatzonBodyOptions& o) {
  std::string t = std::to_string(o.method) + " method\n" + std::to_string(o.reinfiltration) +
                  " reinfiltration\n" + std::to_string(o.pond) + " pond\n" +
                  std::to_string(o.drainage) + " drainage\n1 clay\n1e-09 ksat clay\n" +
                  o.ini_gw_level + " ini_gw_level\n";
  const char* statistics[] = {"qdrain", "gwstand", "gwn", "sb1", "sb2",  "root", "infex", "pond",
                              "qd",     "qi",      "qb",  "qg",  "gwin", "gwex", "macro", "infilt"};
  int k = 0;
  for (const char* s : statistics)
    t += std::string(s) + ".stat " + std::to_string(o.statistics_code_base + k++) + " statistics\n";
  const char* grids[] = {"sb05",   "sb1",     "wurz",    "theta",  "hh",      "hgeo",
                         "qunten", "gwstand", "gwtheta", "gwn",    "gwlevel", "qdrain",
                         "satt",   "infex",   "qd",      "qi",     "deltagw", "gwin",
                         "gwex",   "pond",    "uprise",  "percol", "macro",   "irrig"};
  k = 0;
  // The copy into std::string makes the comparisons below compare text; on the array's char
  // pointers they would compare addresses.
  for (const std::string g : grids) {
    const bool unwritten =
        (g == "qunten" && !o.layer_fluxes_written) || (g == "hgeo" && !o.layer_heights_written);
    const int code = unwritten ? 0 : 200 + k;
    t += g + " name\n" + std::to_string(code) + " code\n";
    // Counts unwritten grids too, so the others keep their codes: with "hgeo" (205) set to 0,
    // "qunten" is still 206.
    ++k;
  }
  t += std::to_string(o.row) + " " + std::to_string(o.col) + " control point\n";
  for (const char* f : {"qbottom", "theta", "hhyd", "other", "etr", "interflow"})
    t += o.detail_directory + f + ".txt detail file\n";
  // These lines hold exactly two values each, so codes must also name two subbasins.
  t += o.codes +
       " codes\n1 2 kelsqd\n3 4 kelsqi\n0.5 0.7 density\n4 -1 kelsqlat\n0.01 0.02 QB\n"
       "0.1 0.2 snow\n";
  t += std::to_string(o.readgrid) + " readgrid\n" + o.storage + " storage file\n";
  if (o.method3_lines) t += "30 min step\nsubsteps.stat 5 statistics\nsubsteps\n6\n";
  return t;
}

}  // namespace torva::test

// A land-use table entry of constant parameters for the lateral sub-models'
// tests: the year-round values every entry shares, then `more` (lines of
// the sub-model's own keys, each ending in a line break).
#pragma once

#include <string>

namespace torva::test {

inline std::string ConstantLanduseEntry(int code, const std::string& name,
                                        const std::string& more = "") {
  return std::to_string(code) + " " + name +
         " {method = VariableDayCount;\n"
         "  JulDays = 1 366;\n"
         "  Albedo = 0.2 0.2;\n"
         "  rsc = 60 60;\n"
         "  rs_interception = 20 20;\n"
         "  rs_evaporation = 250 250;\n"
         "  LAI = 1 1;\n"
         "  Z0 = 0.02 0.02;\n"
         "  VCF = 0.5 0.5;\n"
         "  RootDepth = 0.3 0.3;\n"
         "  AltDep = 0 0;\n"
         "  RootDist = 1.0;\n"
         "  HReduDry = 3.45;\n"
         "  TReduWet = 0.95;\n"
         "  LimitReduWet = 0.5;\n"
         "  ETPHamonFactor = 1.0;\n" +
         more + "}\n";
}

}  // namespace torva::test

// The [ice_firn] section of the glacier tests: the values they change and
// fixed values for every other line.
#pragma once

#include <string>

namespace torva::test {

// The values of [ice_firn] that the tests change.
struct IceFirn {
  // Below 10, Text() stops after qglac.stat, so with this default the firn, evaluation, va and
  // line53 values do not reach the text.
  int method = 1;
  double DDFice = 6.0;
  double DDFfirn = 4.0;
  double DDFsnow = 3.0;
  double k_ice = 5.0;
  double k_firn = 10.0;
  double k_snow = 3.0;
  double Q0 = 0.0;
  // This and the next three strings carry their own newline. Text() joins them as they are, so a
  // replacement must end with one too.
  std::string firn_line = "3 2000 0.5   firn_levels, firn_base, deltafirnper100m\n";
  std::string eval_line = "1 10\n";
  std::string va_line = "28.5 1.36 1 0\n";
  std::string line53 = "1000 0.25\n";
  std::string dir;

  // The lines are positional, so their order matters. std::to_string writes six decimals: 0.25
  // becomes 0.250000 and 1e-7 becomes zero. dir goes straight before the file names and needs its
  // trailing separator.
  std::string Text() const {
    auto n = [](double v) { return std::to_string(v) + "\n"; };
    std::string t = "[ice_firn]\n" + std::to_string(method) + "   method\n" + n(DDFice) +
                    n(DDFfirn) + n(DDFsnow) + "2.0\n0.01\n0.01\n0.005\n0.005\n" + n(k_ice) +
                    n(k_firn) + n(k_snow) + n(Q0) + n(Q0) + n(Q0);
    t += dir + "firnmelt.asc\n0\n" + dir + "qfirn.stat 0\n" + dir + "icemelt.asc\n0\n" + dir +
         "qice.stat 0\n" + dir + "qglac.stat 0\n";
    if (method < 10) return t;
    t += dir + "qsnow.stat 0\n0   readgrid\n" + firn_line + eval_line + va_line;
    t += dir + "firn.stack\n0\n" + dir + "firn.stat 0\n" + dir + "mb.asc\n0\n" + dir +
         "oldmb.asc\n0\n" + dir + "mb1.stat 0\n" + dir + "mb2.stat 0\n1.0\n" + dir +
         "without.stat 0\n";
    for (const char* g : {"solid", "liquid", "total", "melt", "surftemp", "snowtemp", "evap"})
      t += dir + g + "_on_glacier.asc\n0\n";
    return t + line53;
  }
};

}  // namespace torva::test

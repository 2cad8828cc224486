#include "snow/snow_season.h"

#include <array>
#include <cmath>

namespace torva::snow {

namespace {
constexpr std::array<int, 13> kMonthDays = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
}  // namespace

int SeasonalDayNumber(int day, int month) {
  if (month <= 1) return day;
  const int days = month <= 12 ? kMonthDays[static_cast<std::size_t>(month)] : 0;
  return day + (month - 1) * days;
}

double SeasonalSinusoid::At(int day, int month) const {
  const double d = SeasonalDayNumber(day, month);
  return mean + amplitude * std::sin((d - kSeasonPhaseDay) * kSeasonFrequency);
}

SeasonalSinusoid SinusoidBetween(double lower, double upper) {
  return {(lower + upper) / 2.0, (upper - lower) / 2.0};
}

double SaturationVapourPressureIce(double t) { return 6.1078 * std::exp(21.874 * t / (265.5 + t)); }

}  // namespace torva::snow

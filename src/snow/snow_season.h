// The seasonal sinusoids of the snow model (radiation melt factor, radiation
// coefficients of snow and ice on glaciers): a mean and an amplitude over a
// year with its low at day 80 - 365.25 / 4.
#pragma once

#include "core/model_date.h"

namespace torva::snow {

// Angular frequency of the seasonal sinusoids [1/day].
inline constexpr double kSeasonFrequency = 0.017214206;
inline constexpr double kSeasonPhaseDay = 80.0;

// The sinusoids take the calendar's seasonal day of the date.
struct SeasonalSinusoid {
  double mean = 0.0;
  double amplitude = 0.0;
  double At(const ModelDate& date) const;
};

// The sinusoid between a lower and an upper value.
SeasonalSinusoid SinusoidBetween(double lower, double upper);

// Saturation vapour pressure over ice [hPa] at t [degC].
double SaturationVapourPressureIce(double t);

}  // namespace torva::snow

/*
 * Turns the sun of a step and the measurements of one cell into relative sunshine, corrected and
 * shortwave radiation and cloudiness. ComputeCellRadiation leads the way: it asks
 * StepSun::ClearSky whether a clear-sky sum is due, has ClearSkyRadiation form it, and ends with
 * Cloudiness. Nothing is kept between calls; the sunshine sum comes in with the input and goes out
 * with the result.
 */
#include "evapo/cell_radiation.h"

#include <algorithm>
#include <cmath>

namespace torva::evapo {

namespace {

constexpr double kSolarConstant = 1367.0;  // [W/m2]

double Cubic(const std::array<double, 4>& k, double x) {
  return k[0] + k[1] * x + k[2] * x * x + k[3] * x * x * x;
}

}  // namespace

bool StepSun::ClearSky() const {
  // The count is tested before the span is read, so a step without sub-intervals touches no
  // element. The middle is n / 2 + 1: place 13 for n = 24, place 1 for n = 1.
  return !night && !radiation_and_sunshine && sub_intervals > 0 &&
         sun_sine[std::size_t(sub_intervals / 2 + 1)] > kMinSunSine;
}

double ClearSkyRadiation(const StepSun& sun, double pressure) {
  double r0 = 0.0;
  for (int i = 1; i <= sun.sub_intervals; ++i) {
    const double sine = sun.sun_sine[std::size_t(i)];
    // A sub-interval with the sun below the horizon brings nothing.
    if (sine <= 0.0) continue;
    // A low sun lengthens the path through the air: at 1013 hPa a sine of 0.5 gives the exponent
    // 2, so a transmissivity of 0.7 passes 0.49.
    r0 += kSolarConstant * sun.sub_interval_hours *
          std::pow(sun.transmissivity, pressure / 1013.0 / sine) * sine;
  }
  return r0;
}

double Cloudiness(double ratio) {
  const double d = ratio;
  // The polynomial peaks at about 1.03 near D = 0.16, hence the cap at 1.
  return d > 1.0 ? 0.0 : std::min(1.0, 0.4473 * d + 0.997 - 1.4059 * d * d);
}

CellRadiation ComputeCellRadiation(const StepSun& sun, const RadiationCoefficients& k,
                                   const CellRadiationInput& in) {
  CellRadiation out;
  out.measured = in.radiation.value_or(0.0);
  out.sunshine_accumulator = in.sunshine_accumulator;
  if (sun.night) {
    out.sunshine = in.sunshine_accumulator;
    out.cloudiness = kNightCloudiness;
    return out;
  }
  double s = 0.0;  // relative sunshine [-]
  double d = 0.0;  // radiation ratio D [-]
  const double r0 = sun.ClearSky() ? ClearSkyRadiation(sun, in.pressure) : 0.0;
  // Measured sunshine takes precedence over measured radiation. With neither, or with radiation
  // but R0 = 0, s and D stay 0.
  if (in.sunshine) {
    s = *in.sunshine;
    d = Cubic(k.c, s);
  } else if (r0 > 0.0 && in.radiation) {
    const double x = *in.radiation / r0;
    d = x < 0.0 ? 0.0 : std::min(1.0, x);
    s = d > k.sunshine_threshold ? std::clamp(Cubic(k.cs, d), 0.0, 1.0) : 0.0;
  }
  double corrected = 0.0;
  if (in.radiation) {
    if (in.exposition) {
      // The exposition acts on the direct share of the radiation only.
      const double f = *in.exposition;
      // With c0 = 0.2, s = 0.5 and f = 1.5 the factor is 1 + 0.8 * 0.5 * 0.5 = 1.2; without
      // sunshine the radiation stays as measured.
      corrected = (1.0 + (1.0 - k.c[0]) * s * (f - 1.0)) * *in.radiation;
      out.measured = corrected;
    } else {
      corrected = *in.radiation;
    }
  } else if (in.exposition) {
    const double f = *in.exposition;
    corrected = r0 * (k.c[0] + (k.c[1] * s + k.c[2] * s * s + k.c[3] * s * s * s) * f);
  } else {
    corrected = r0 * d;
  }
  out.sunshine = s;
  out.ratio = d;
  out.clear_sky = r0;
  out.sunshine_accumulator = in.sunshine_accumulator + s;
  out.corrected = std::min(corrected, sun.max_radiation);
  out.albedo = in.albedo;
  out.shortwave = (1.0 - in.albedo) * out.corrected;
  out.cloudiness = Cloudiness(d);
  return out;
}

}  // namespace torva::evapo

/*
 * Converts hourly and per-second parameters into amounts per step of dt minutes and evaluates the
 * exponential relation between deficit and base flow. The functions hold no state; InterflowFactor
 * builds on RecessionMinutes, and BaseFlow takes the zero-deficit flow as its q0.
 */
#include "topmodel/topmodel_physics.h"

#include <climits>
#include <cmath>

namespace torva::topmodel {

namespace {
constexpr double kMinutesPerHour = 60.0;
constexpr double kSecondsPerMinute = 60.0;
// m/s to mm per minute.
constexpr double kMmPerMinutePerMeterPerSecond = 60000.0;
// Transmissivity of the saturated zone at zero deficit and an index of 0,
// per minute of the step [mm].
constexpr double kTransmissivityPerMinute = 6e7;
constexpr double kMacroporeExponent = 0.6;
}  // namespace

double RecessionMinutes(double hours) {
  return hours < kMinRecessionHours ? kMinutesPerHour : kMinutesPerHour * hours;
}

double InterflowFactor(double hours, double dt) { return std::exp(-dt / RecessionMinutes(hours)); }

double PerStep(double per_hour, double dt) { return per_hour * dt / kMinutesPerHour; }

double MacroporeThreshold(double mm_per_hour, double dt) {
  // For 10 mm/h and 15 minutes this gives about 4.35 mm, more than the 2.5 mm of a linear
  // conversion.
  return mm_per_hour * std::pow(dt / kMinutesPerHour, kMacroporeExponent);
}

double ConductivityPerStep(double m_per_s, double dt) {
  return m_per_s * dt * kMmPerMinutePerMeterPerSecond;
}

int TravelTimeZone(double seconds, double dt) {
  if (!(seconds > kSecondsPerMinute * dt)) return 1;
  const double steps = std::ceil(seconds / kSecondsPerMinute / dt);
  // The range is checked before the cast, since converting a double beyond int is undefined.
  return steps < static_cast<double>(INT_MAX) ? static_cast<int>(steps) : INT_MAX;
}

double BaseFlowAtZeroDeficit(double t_korr, double lambda, double dt) {
  // Equals the transmissivity term times exp(-lambda); t_korr and dt must be positive for the
  // logarithm.
  return std::exp(std::log(kTransmissivityPerMinute * dt * t_korr) - lambda);
}

double BaseFlow(double q0, double sd_mean, double m) { return q0 * std::exp(-sd_mean / m); }

double ScaledIndex(double index, double lambda, double m) { return (index - lambda) * m; }

}  // namespace torva::topmodel

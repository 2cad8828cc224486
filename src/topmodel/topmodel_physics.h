// Per-subbasin and per-cell formulas of the TOPMODEL-type soil model that the
// set-up uses: the conversions of the subbasin parameters to the model's
// time step, the flow travel time zone of a cell and the TOPMODEL relations
// between the topographic index, the saturation deficit and base flow. Time
// steps dt are in minutes.
#pragma once

namespace torva::topmodel {

// Recession constants below this many hours fall back to one hour.
inline constexpr double kMinRecessionHours = 0.001;

// A recession constant given in hours as minutes [min]; 60 below
// kMinRecessionHours.
double RecessionMinutes(double hours);
// Share of the interflow storage left after one step: exp(-dt / k) with k
// the recession constant in minutes [-].
double InterflowFactor(double hours, double dt);
// A rate per hour as a rate per step.
double PerStep(double per_hour, double dt);
// The threshold intensity of macropore flow [mm/h] as mm per step: the
// intensity scales with the step length to the power 0.6.
double MacroporeThreshold(double mm_per_hour, double dt);
// Saturated conductivity [m/s] as mm per step.
double ConductivityPerStep(double m_per_s, double dt);

// The flow travel time zone of a cell: its travel time [s] in whole steps,
// at least 1. Every time up to one step (also 0, negative and no-data
// values) is zone 1; a zone beyond the int range is INT_MAX.
int TravelTimeZone(double seconds, double dt);

// Base flow at zero mean deficit [mm/step] of a subbasin with the mean
// topographic index lambda [ln(m)] and the transmissivity scaling t_korr.
double BaseFlowAtZeroDeficit(double t_korr, double lambda, double dt);
// Base flow [mm/step] at the mean deficit sd_mean [mm]; m [mm].
double BaseFlow(double q0, double sd_mean, double m);
// The topographic index of a cell relative to its subbasin's mean, in mm of
// deficit: (index - lambda) * m.
double ScaledIndex(double index, double lambda, double m);

}  // namespace torva::topmodel

// The canopy snow formulas written out a second time, independently of
// src/snow, for the tests to compare with. Temperatures in K, humidity in %,
// radiation in W/m2, time in s, water in mm.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace torva::snow::reference {

inline constexpr double kSigma = 5.67e-8;

// Saturation vapour pressure [hPa]: Magnus over water from 0 degC (273.15 K)
// up, over ice below.
inline double Esat(double kelvin) {
  const double c = kelvin - 273.15;
  if (c >= 0.0) return 6.112 * std::exp(17.62 * c / (243.12 + c));
  return 6.112 * std::exp(22.46 * c / (272.62 + c));
}

inline double LongwaveIn(double kelvin, double rh, double precip, double cloud) {
  double k = 0.08;
  if (precip != 0.0) {
    k = 0.24;
  } else if (cloud >= 0.6) {
    k = 0.2;
  } else if (cloud > 0.2) {
    k = 0.17;
  }
  const double e = Esat(kelvin) * rh / 100.0;
  return kSigma * std::pow(kelvin, 4) * (0.61 + 0.05 * std::sqrt(e)) * (1.0 + k * cloud * cloud);
}

// Aerodynamic resistance [s/m] of the log profile up to the measuring
// height h from the roughness length that makes 10 m alike to the 15 m
// profile over a 10 m canopy: ln((15 - 6.7) / 1.23) = ln(10 / z0).
inline double Ra(double h, double u) {
  if (u == 0.0) u = 0.01;
  const double z0 = 10.0 * 1.23 / 8.3;
  if (h <= z0) return std::numeric_limits<double>::infinity();
  return std::pow(std::log(h / z0), 2) / (0.16 * u);
}

// Inputs of one canopy cell and step, named as in the formulas; the
// constants default to those of the interception step.
struct Canopy {
  double t = 0;         // air temperature above the canopy
  double tm = 0;        // mean air temperature of the last day
  double dtc = 0;       // temperature offset of the canopy air
  double rh = 0;        // relative humidity above the canopy
  double p = 0;         // precipitation
  double snow = 0;      // snowfall above the canopy
  double rain = 0;      // rainfall above the canopy
  double sw = 0;        // shortwave above the canopy
  double u = 0;         // wind above the canopy
  double cloud = 0;     // cloudiness
  double dt = 3600;     // time step
  double lai = 0;       // leaf area index
  double height = 10;   // canopy height
  double albedo = 0;    // albedo of canopy snow
  double load0 = 0;     // load at the start of the step
  double age = 0;       // age of canopy snow
  double amin = 0.1;    // minimum albedo
  double dalpha = 0.7;  // fresh snow increment
  double kwarm = 0.3;   // decay at or above 273.16 K
  double kcold = 0.1;   // decay below 273.16 K
  double kt = 0.025;    // temperature melt factor
  double kr = 0.005;    // radiation melt factor
};

// What one step of canopy snow gives.
struct CanopyResult {
  double t_in = 0, rh_in = 0, sw_below = 0, u_in = 0, lw_below = 0;
  double snow_out = 0, rain_out = 0;
  double albedo = 0, age = 0;
  double load = 0, melt = 0, unload = 0, sublimation = 0;
  double raw_loss = 0;  // sublimation before its limit to the load
  double load_after_interception = 0;
};

inline CanopyResult Step(const Canopy& c) {
  CanopyResult r;
  // Albedo.
  const double days = c.dt / 86400.0;
  r.albedo = c.albedo;
  r.age = c.age;
  if (c.snow / c.dt > 1.389e-4) {
    r.albedo = c.amin + c.dalpha;
    r.age = days;
  } else {
    if (r.albedo > c.amin && r.age > 0.0) {
      const double k = c.t >= 273.16 ? c.kwarm : c.kcold;
      r.albedo = c.amin + (r.albedo - c.amin) * std::exp(-k * days);
    }
    r.age += days;
  }
  // Radiation and closure; no leaves: closure 0.
  const double tau = std::exp(-0.41 * c.lai);
  r.sw_below = c.sw * tau;
  const double closure =
      c.lai > 0.0 ? std::min(1.0, std::max(0.0, 0.29 * std::log(c.lai) + 0.55)) : 0.0;
  r.lw_below =
      LongwaveIn(c.t, c.rh, c.p, c.cloud) * (1.0 - closure) + kSigma * std::pow(c.t, 4) * closure;
  // Wind at 0.6 of the height: exp(-0.9 LAI (1 - 0.6)).
  const double share = c.height != 0.0 ? 0.6 * c.height / c.height : 0.6;
  r.u_in = c.u * std::exp(-0.9 * c.lai * (1.0 - share));
  const double re = std::min(10.0, std::max(0.7, r.u_in * 0.001 / 1.3e-5));
  const double nu = 1.79 + 0.606 * std::sqrt(re);
  // Air inside.
  r.rh_in = std::min(100.0, (1.0 + 0.1 * closure) * c.rh);
  const double target = 0.8 * (c.t - c.tm) + c.tm - c.dtc;
  r.t_in = c.t - closure * (c.t - target);
  const double t = r.t_in;
  // Interception.
  double load = 0.0;
  const double imax = 4.4 * c.lai;
  if (c.lai > 0.0) {
    load = c.load0 + 0.7 * (imax - c.load0) * (1.0 - std::exp(-c.snow / imax));
  }
  r.load_after_interception = load;
  // Sublimation of spheres of r = 0.0005 m with pi = 3.14159.
  if (load > 0.0) {
    const double pi = 3.14159;
    const double radius = 0.0005;
    const double ce = std::pow(load / imax, -0.4);
    const double omega = (51067.355 / (8.313 * t) - 1.0) / (nu * 0.024 * t);
    const double rho_v =
        0.622 * 611.15 * std::exp(22.452 * (t - 273.16) / (t - 0.61)) / (287.0 * t);
    const double dv = 2.06e-5 * std::pow(t / 273.0, 1.75);
    const double dmdt = (2.0 * pi * radius * (r.rh_in / 100.0 - 1.0) -
                         pi * radius * radius * (1.0 - r.albedo) * c.sw * omega) /
                        (2835500.0 * omega + 1.0 / (rho_v * dv * nu));
    const double mass = 4.0 / 3.0 * pi * radius * radius * radius * 917.0;
    r.raw_loss = -dmdt / mass * ce * 0.01 * load * c.dt;
    r.sublimation = std::min(r.raw_loss, load);
    load -= r.sublimation;
  }
  // Melt and unloading.
  if (t > 273.16) {
    const double rate = std::trunc(c.dt) * (c.kr / 3600.0 * (1.0 - r.albedo) * (c.sw * tau) +
                                            c.kt / 3600.0 * (t - 273.16));
    const double released = std::max(0.0, std::min(load, 3.3 * rate));
    if (released > 0.0) r.rh_in = 100.0;
    load -= released;
    r.melt = released / 3.3;
    r.unload = released * 2.3 / 3.3;
  }
  r.rain_out = c.rain + r.melt;
  r.snow_out = r.unload + c.snow - (r.load_after_interception - c.load0);
  r.load = load;
  if (load == 0.0) {
    r.albedo = c.amin;
    r.age = 0.0;
  }
  return r;
}

// The air and canopy of one energy balance.
struct Balance {
  double t_in = 0;      // air inside the canopy
  double t_above = 0;   // air above the canopy
  double rh_above = 0;  // humidity above the canopy
  double u_above = 0;   // wind above the canopy
  double rho = 0, cp = 0;
  double p = 0, cloud = 0, dt = 0;
  double lai = 0, height = 0;
  double canopy_albedo = 0, ground_albedo = 0;
  double ground_t = 0;  // -9999 when unknown
  double tc_old = 0;
  double sw = 0;  // shortwave above the canopy
};

// Energy balance [W/m2] of the canopy at canopy temperature tc.
inline double CanopyBalance(const Balance& b, double tc) {
  const double lw = LongwaveIn(b.t_above, b.rh_above, b.p, b.cloud);
  const double tau = std::exp(-0.41 * b.lai);
  const double absorbed =
      b.sw * (1.0 - b.canopy_albedo) * (1.0 - tau) *
      (1.0 + tau * b.ground_albedo / (1.0 - b.canopy_albedo * b.ground_albedo * (1.0 - tau)));
  double tg = b.ground_t <= -9999.0 ? b.t_in - 0.5 : b.ground_t;
  if (tg == -9999.0) tg = 273.16;
  const double net_lw = (1.0 - tau) * (lw + kSigma * std::pow(tg, 4) - 1.134e-7 * std::pow(tc, 4));
  // A canopy without height exchanges no sensible heat.
  const double sensible =
      b.height > 0.0 ? b.rho * b.cp * (tc - b.t_above) / Ra(b.height, b.u_above) : 0.0;
  const double capacity = 900.0 * 2800.0 * (0.001 * b.lai + 0.0015 * b.height);
  const double storage = (tc - b.tc_old) * capacity / b.dt;
  return absorbed + net_lw - sensible - storage;
}

// Long-wave below the canopy at canopy temperature tc.
inline double LongwaveBelow(const Balance& b, double tc) {
  const double lw = LongwaveIn(b.t_above, b.rh_above, b.p, b.cloud);
  const double d = b.lai > 0.0 ? std::min(1.0, std::max(0.0, 0.35 + 0.29 * std::log(b.lai))) : 0.0;
  return 0.98 * kSigma * std::pow(tc, 4) * d + (1.0 - d) * lw;
}

}  // namespace torva::snow::reference

/*
 * Turns the heat fluxes at the snow surface into changes of a cell's storages and temperatures.
 * EnergyBalancePart is the entry: it fills in absent temperature states and turns away cells
 * without solid snow, so both branches can divide by a positive storage. MeltBranch warms the pack
 * with surplus heat and returns the melt without taking it from the storages; ColdBranch looks for
 * the surface temperature with ColdBalance and books deposition and refreezing itself. With
 * layered_heat and no distributed_input, pack temperature, melt and refreezing are left alone
 * here. Water in mm counts as kg/m2, so J/m2 divided by J/kg gives mm.
 */
#include "snow/snow_energy_balance.h"

#include <algorithm>
#include <cmath>

#include "snow/snow_physics.h"

namespace torva::snow {

namespace {

constexpr double kHeatCapacityIce = 2100.0;       // [J/(kg K)]
constexpr double kHeatCapacityWater = 4180.0;     // [J/(kg K)]
constexpr double kLatentSublimation = 2835500.0;  // [J/kg]
constexpr double kLatentFusion = 337500.0;        // [J/kg]
constexpr double kGroundHeatFlux = 1.0;           // [W/m2]
// A surface temperature state below this is taken as degC.
constexpr double kCelsiusBelow = 100.0;
// The surface temperature search: first step, and how far the surface may
// fall below the air.
constexpr double kFirstStep = -10.0;   // [K]
constexpr double kMaxBelowAir = 13.0;  // [K]
constexpr int kMaxWetBulbUpdates = 15;
constexpr double kWetBulbStep = 0.025;  // [K]

// 0 K cannot occur in a pack, so a grid still at 0 reads as having no temperature, just like
// nodata.
bool Missing(double v, double nodata) { return v == 0.0 || v == nodata; }

// Exchange coefficient of the turbulent fluxes [W/(m2 K) per 18.85].
double Exchange(double wind) { return 0.18 + 0.098 * wind; }

// Latent heat flux towards the surface [W/m2] at a surface vapour pressure.
double Latent(double a, double e, double e_surface) { return 32.82 * a * (e - e_surface); }

double SurfaceVapourPressure(double ts) {  // [hPa] at ts [K]
  const double t = ts - kMeltingPoint;
  return 6.1071 * std::exp(22.4429 * t / (t + 172.44));
}

// Incoming long-wave radiation [W/m2], or the canopy's when it is given.
double Longwave(const EnergyBalanceSettings& s, const EnergyBalanceForcing& f, double e) {
  if (f.has_canopy_longwave && s.LWINcorr * f.canopy_longwave > 0.0)
    return s.LWINcorr * f.canopy_longwave;
  return s.LWINcorr *
         IncomingLongwaveAt(f.temperature + kMeltingPoint, e, f.precipitation, f.cloudiness);
}

// Heat of the radiation, the ground and the precipitation [W/m2]; the
// surface-temperature terms are added by the callers.
double FixedTerms(const EnergyBalanceSettings& s, const EnergyBalanceForcing& f, double longwave) {
  const double seconds = 60.0 * s.time_step;
  // Radiation comes as Wh/m2 per step and needs 60 / time_step to become W/m2: 100 Wh/m2 in 30
  // minutes are 200 W/m2. Precipitation brings heat relative to 0 degC, so snowfall in frost
  // counts negative.
  return (1.0 - f.albedo) * f.radiation * 60.0 / s.time_step + longwave +
         f.temperature * kHeatCapacityIce * f.snowfall / seconds +
         f.temperature * kHeatCapacityWater * f.rainfall / seconds + kGroundHeatFlux;
}

// Nodata makes the next call start the temperatures afresh through Missing, so new snow does not
// inherit those of a vanished pack.
void ClearTemperatures(const EnergyBalanceSettings& s, EnergyBalanceCell& cell) {
  cell.surface_temperature = s.nodata;
  cell.snow_temperature = s.nodata;
}

EnergyBalanceResult MeltBranch(const EnergyBalanceSettings& s, const EnergyBalanceForcing& f,
                               EnergyBalanceCell& cell, double ts0, double tp) {
  EnergyBalanceResult r;
  const double t = f.temperature;
  const double tk = t + kMeltingPoint;
  const double w = f.weight;
  const double seconds = 60.0 * s.time_step;
  const double e = EnergyBalanceSaturationPressure(t) * f.humidity;
  // Melting snow is taken to be at the melting point unless a surface temperature is given.
  const double ts = f.has_surface_temperature ? ts0 : kMeltingPoint;
  const double a = Exchange(f.wind);
  const double sensible = 18.85 * a * (tk - ts);
  const double latent = Latent(a, e, 6.1071);
  double q =
      s.EnBalScaling * (FixedTerms(s, f, Longwave(s, f, e)) -
                        s.LWOUTcorr * kStefanBoltzmann * std::pow(ts, 4) + sensible + latent);
  double sublimation = seconds * latent * w / kLatentSublimation;
  const bool layered = s.layered_heat && !f.distributed_input;
  // Lets tp rise above the melting point for now; the melt below is derived from that excess. The
  // storage test keeps the divisor positive.
  if (!layered && q > 0.0 && (cell.liquid > 0.0 || cell.solid > 0.0))
    tp += seconds * w * q / (kHeatCapacityIce * cell.solid + kHeatCapacityWater * cell.liquid);

  r.wet_bulb = EnergyBalanceWetBulb(t, e, f.elevation);
  double melt = 0.0;
  if (r.wet_bulb <= 0.0) {
    // Too dry to melt: the heat sublimates snow instead.
    sublimation = (sublimation - seconds * w * q / kLatentSublimation) * w;
    q = 0.0;
  } else if (!layered) {
    // Heat stored above the melting point becomes melt: 100 mm of solid snow 1.5 K too warm give
    // 1.5 * 2100 * 100 / 337500 = 0.93 mm. A pack still colder gives 0.
    melt = std::max(0.0, (tp - kMeltingPoint) * kHeatCapacityIce * cell.solid / kLatentFusion);
  }
  if (!layered) tp = kMeltingPoint;

  if (sublimation < 0.0) {
    // The loss is limited to the solid storage, which therefore cannot turn negative. A flux
    // towards the surface leaves the storages of this branch unchanged.
    const double taken = std::min(-sublimation, cell.solid);
    cell.solid -= taken;
    cell.total = cell.solid + cell.liquid;
    cell.snow_evaporation += taken;
    r.sublimation_change = -taken;
  }
  cell.surface_temperature = ts;
  if (!layered) cell.snow_temperature = tp;
  if (cell.total <= 0.0) ClearTemperatures(s, cell);
  cell.energy_balance = q;
  r.surface_temperature = ts;
  r.melt = melt * w;
  return r;
}

EnergyBalanceResult ColdBranch(const EnergyBalanceSettings& s, const EnergyBalanceForcing& f,
                               EnergyBalanceCell& cell, double ts0, double tp) {
  EnergyBalanceResult r;
  const double tk = f.temperature + kMeltingPoint;
  const double w = f.weight;
  const double seconds = 60.0 * s.time_step;
  const double e = EnergyBalanceSaturationPressure(f.temperature) * f.humidity;
  const double a = Exchange(f.wind);

  double ts = kMeltingPoint;
  // A dry pack starts 2 K below the air, or at the given temperature. With liquid water the
  // surface stays at the melting point, and the balance there drives the refreezing.
  if (cell.liquid <= 0.0 && tk <= kMeltingPoint + 2.0)
    ts = f.has_surface_temperature ? ts0 : tk - 2.0;

  // The surface temperature at which the balance closes: steps that halve
  // or turn back once the sign has changed, the last ones interpolated.
  const bool search = (cell.liquid <= 0.0 || s.layered_heat) && !f.has_surface_temperature;
  double step = kFirstStep;
  double previous = 0.0;
  bool crossed = false;
  double latent = 0.0;
  double b = 0.0;
  for (int i = 1;; ++i) {
    b = ColdBalance(s, f, ts, latent);
    r.evaluations = i;
    if (std::fabs(b) <= kBalanceTolerance || i == kMaxBalanceEvaluations || !search) break;
    if ((b < 0.0 && previous > 0.0) || (b >= 0.0 && previous <= 0.0 && i != 1)) {
      // Linear interpolation back to the zero between the last two points: with previous = 60, b =
      // -20 and a step of 10, ratio is 20 / 80 = 0.25 and the next step is -2.5.
      const double ratio = std::fabs(b / (b - previous));
      step *= ratio < 1.0 ? -ratio : -0.5;
      crossed = true;
    } else if (b >= 0.0 && previous <= 0.0) {  // the first evaluation
      // Surplus heat at the start means the surface is warmer than assumed, so the search goes up
      // instead of down.
      step = crossed ? -0.5 * step : -step;
    } else if (crossed) {
      step /= 2.0;
    }
    previous = b;
    ts += step;
  }
  if (!f.has_surface_temperature) {
    // The limits apply after the search, so the latent flux is computed again for the moved ts;
    // otherwise sublimation would belong to another temperature. `b` keeps the value of the last
    // evaluation.
    if (tk - ts > kMaxBelowAir) {
      ts = tk - kMaxBelowAir;
      latent = Latent(a, e, SurfaceVapourPressure(ts));
    }
    if (ts > kMeltingPoint) {
      ts = kMeltingPoint;
      latent = Latent(a, e, 6.1071);
    }
  }
  r.balance = b;
  r.surface_temperature = ts;

  // Conduction between the surface and the pack, never beyond the surface.
  double tn =
      tp + (2.0 * 0.3 * seconds * w * 1000.0 / (kHeatCapacityIce * cell.total * cell.total)) * 0.3 *
               (ts - tp);
  // The conduction term grows with 1 / total^2 and can overshoot in thin snow. In a full one-hour
  // step it closes about 3 % of the gap to ts for 100 mm, but 3.1 times the gap for 10 mm, which
  // this cuts back to ts.
  tn = tp < ts ? std::min(tn, ts) : std::max(tn, ts);
  tn = std::min(tn, kMeltingPoint);

  // Sublimation (negative) or deposition (positive).
  double d = seconds * latent * w / kLatentSublimation;
  // Sublimation takes at most the solid snow there is.
  if (cell.solid + d < 0.0) d = -cell.solid;
  cell.solid += d;
  cell.snow_evaporation -= d;
  r.sublimation_change = d;

  const bool layered = s.layered_heat && !f.distributed_input;
  if (!layered) {
    // A heat deficit freezes water: b = -50 W/m2 over one hour gives 50 * 3600 / 337500 = 0.53 mm.
    // A surplus gives a negative amount and freezes nothing.
    const double freeze = -b * seconds * w / kLatentFusion;
    if (freeze > 0.0 && cell.liquid > 0.0) {
      if (cell.liquid < freeze) {
        // The heat the water releases in freezing warms the pack.
        tn += cell.liquid * kLatentFusion / ((cell.solid + cell.liquid) * kHeatCapacityIce);
        r.frozen = cell.liquid;
        cell.solid += cell.liquid;
        cell.liquid = 0.0;
        tn = tn < ts - 3.0 ? ts - 3.0 : std::min(tn, kMeltingPoint);
      } else {
        r.frozen = freeze;
        cell.liquid -= freeze;
        cell.solid += freeze;
      }
    }
  }
  cell.total = cell.solid + cell.liquid;
  cell.surface_temperature = ts;
  if (!layered) cell.snow_temperature = tn;
  cell.energy_balance = 0.0;
  if (cell.total <= 0.0) ClearTemperatures(s, cell);
  return r;
}

}  // namespace

double EnergyBalanceSaturationPressure(double t) {
  if (t + kMeltingPoint <= kMeltingPoint) return 6.1071 * std::exp(22.4429 * t / (t + 172.44));
  return 6.1078 * std::exp(17.08085 * t / (t + 234.175));
}

double EnergyBalanceWetBulb(double t, double e, double z) {
  const double p = 1013.25 * std::pow(1.0 - 0.0065 * z / 288.15, 5.255);  // [hPa]
  const double q = 0.622 * e / (p - e);
  // p * q / (q + 0.622) equals e again, so l is ln(e / 6.112) and the next line inverts the vapour
  // pressure formula for the dew point. It needs e above 0.
  const double l = std::log(p * q / ((q + 0.622) * 6.112));
  const double dew_point = 272.62 * l / (22.46 - l);
  // First guess, a third of the way from the air temperature to the dew point.
  double tw = (dew_point + 2.0 * t) / 3.0;
  double step = (t + tw) / 2.0;
  for (int k = 1; k <= kMaxWetBulbUpdates; ++k) {
    // Vapour pressure the air would have if tw were its wet-bulb temperature; above e, tw is too
    // warm.
    const double at_tw = 6.1115 * std::exp(22.46 * tw / (272.62 + tw)) -
                         (1.0 + 0.00115 * tw) * p * (t - tw) * 0.00066;
    step = e < at_tw ? -step : std::fabs(step) / 2.0;
    tw += step;
    if (std::fabs(step) <= kWetBulbStep) break;
  }
  return tw;
}

double ColdBalance(const EnergyBalanceSettings& s, const EnergyBalanceForcing& f, double ts,
                   double& latent) {
  const double tk = f.temperature + kMeltingPoint;
  const double e = EnergyBalanceSaturationPressure(f.temperature) * f.humidity;
  const double a = Exchange(f.wind);
  // Handed back through `latent` because ColdBranch needs the flux at the ts evaluated last for
  // the sublimation.
  latent = Latent(a, e, SurfaceVapourPressure(ts));
  return FixedTerms(s, f, Longwave(s, f, e)) - s.LWOUTcorr * kStefanBoltzmann * std::pow(ts, 4) +
         18.85 * a * (tk - ts) + latent;
}

EnergyBalanceResult EnergyBalancePart(const EnergyBalanceSettings& s, const EnergyBalanceForcing& f,
                                      EnergyBalanceCell& cell) {
  const double tk = f.temperature + kMeltingPoint;
  cell.total = cell.solid + cell.liquid;
  if (Missing(cell.surface_temperature, s.nodata)) cell.surface_temperature = tk - 3.0;
  double ts0 = cell.surface_temperature;
  // Values below 100 are read as degC: -2 is converted, 271 is kept as K. The cap below then holds
  // the surface at or below the melting point.
  if (f.has_surface_temperature)
    ts0 = f.surface_temperature < kCelsiusBelow ? f.surface_temperature + kMeltingPoint
                                                : f.surface_temperature;
  ts0 = std::min(ts0, kMeltingPoint);
  // A new pack takes the air temperature, but no more than the melting point.
  const double tp = Missing(cell.snow_temperature, s.nodata) ? std::min(tk, kMeltingPoint)
                                                             : cell.snow_temperature;
  // Liquid water without solid snow ends here too and stays in the cell.
  if (cell.solid <= 0.0) {
    ClearTemperatures(s, cell);
    return {};
  }
  if (f.temperature > s.T0) return MeltBranch(s, f, cell, ts0, tp);
  return ColdBranch(s, f, cell, ts0, tp);
}

}  // namespace torva::snow

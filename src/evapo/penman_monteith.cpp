/*
 * Computes potential evaporation from a radiation term and a vapour-deficit term, both expressed
 * in mm. `PenmanMonteithCell` walks the layers downwards and evaluates the dark and the daylight
 * part of each with `PenmanMonteith`. The carry links these calls: the top layer sets the
 * radiation and the aerodynamic resistance that lower layers start from, so the order of the
 * layers matters. Each part of the step has its own remaining radiation in the carry.
 */
#include "evapo/penman_monteith.h"

#include <algorithm>
#include <cmath>

#include "evapo/evapo_physics.h"

namespace torva::evapo {

namespace {
constexpr double kKelvin = 273.15;
constexpr double kStefanBoltzmann = 5.67e-8;          // [W/(m2 K4)]
constexpr double kDefaultSurfaceResistance = 2500.0;  // [s/m]

// Latent heat of vaporisation as the radiation that evaporates 1 mm.
double LatentHeat(double t) { return 694.67 - 0.6589 * t; }  // [Wh/m2 per mm]

// Delta / gamma: slope of the saturation curve over the psychrometric constant.
double SlopeOverPsychrometric(double t, double p) {
  const double slope = 25029.0 * std::exp(17.26 * t / (237.3 + t)) / ((237.3 + t) * (237.3 + t));
  const double gamma = 1.6158 * p / (2500.8 - 2.372 * t);
  return slope / gamma;
}
}  // namespace

PenmanMonteithResult PenmanMonteith(const PenmanMonteithLayer& layer, const PenmanMonteithAir& air,
                                    const PenmanMonteithRadiation& radiation,
                                    PenmanMonteithCarry& carry) {
  const double t = air.temperature;
  const double b = radiation.time_fraction;
  const double es = SaturationVapourPressure(t);
  const double e = air.humidity_given ? es * air.humidity : air.vapour_pressure;
  // Dividing by this turns radiation into mm: at 20 deg C it is about 681.5, so 1363 Wh/m2
  // correspond to 2 mm.
  const double lambda = LatentHeat(t);
  // A reference into the carry, so the assignment further down is what hands the radiation to the
  // next layer.
  double& remaining = radiation.day ? carry.remaining_day : carry.remaining_night;

  // Radiation reaching the layer [mm].
  double r = remaining;
  if (layer.top) {
    if (radiation.net_input) {
      // The step's net radiation is shared between its parts by their length.
      r = b * radiation.net_radiation / lambda;
    } else {
      const double tk = t + kKelvin;
      const double longwave = (0.48 - 0.065 * std::sqrt(e)) *
                              (radiation.diffuse_fraction +
                               (1.0 - radiation.diffuse_fraction) * radiation.relative_sunshine) *
                              b * (radiation.interval / 60.0 * kStefanBoltzmann) * tk * tk * tk *
                              tk;
      // Without daylight only the longwave loss counts, which makes the radiation term negative as
      // long as that loss is positive.
      r = radiation.day ? 0.9 * (radiation.net_shortwave - longwave) / lambda : -longwave / lambda;
    }
  }
  // Absorption grows with leaf area but levels off: with cover 1, extinction 0.3 and leaf area
  // index 3, the layer takes 1 - exp(-0.9), about 59 %.
  const double absorbed =
      layer.cover * r * (1.0 - std::exp(-radiation.extinction * layer.leaf_area_index));
  // A negative balance stays with the layer that computed it; the layers below and the soil then
  // receive 0.
  remaining = std::max(0.0, r - absorbed);

  const double dg = SlopeOverPsychrometric(t, air.pressure);

  double ra = 0.0;
  if (layer.top) {
    const double wind = 1.0 + 0.54 * air.wind_speed;
    if (layer.roughness > 2.0) {
      ra = 25.0 / wind;
    } else {
      const double l = std::log(20.0 / layer.roughness);
      // The two formulas nearly meet at the limit: roughness 2 gives 4.72 * ln(10)^2, about 25.02,
      // against the constant 25 above it.
      ra = 4.72 * l * l / wind;
    }
    carry.aerodynamic_resistance = ra;
  } else {
    ra = radiation.leaf_area_scale * carry.leaf_area_above + carry.aerodynamic_resistance;
  }

  const double lai = layer.leaf_area_index;
  const double v = layer.cover;
  const double rsc = layer.canopy_resistance;
  double rs = rsc > 0.0 ? kDefaultSurfaceResistance : 0.0;
  // Both must be positive, since a zero product would make either divisor below 0. For a product
  // of 3, daylight gives rsc / 0.784 and darkness about 833 s/m.
  if (lai > 0.0 && v > 0.0) {
    if (rsc <= 0.0)
      rs = 0.0;
    else if (radiation.day || layer.open_water)
      rs = rsc / (1.0 - std::pow(0.6, lai * v));
    else
      rs = 1.0 / (0.0004 * lai * v);
  }

  // The deficit is cut at 0, so air above saturation adds no negative term.
  const double aero =
      b * radiation.interval * 60.0 * 0.216876 * std::max(0.0, es - e) / (t + kKelvin) / ra;
  const double n = layer.open_water ? dg * (absorbed + remaining) + aero : dg * absorbed + aero;
  PenmanMonteithResult out;
  out.etp = n / (dg + 1.0 + rs / ra);
  // On open water `etp` alone carries the evaporation; `eip` and `soil` keep their 0.
  if (!layer.open_water) {
    out.eip = n / (1.0 + dg + layer.interception_resistance / ra);
    if (layer.lowest) out.soil = (dg * remaining + aero) / (dg + 1.0 + air.soil_resistance / ra);
  }
  return out;
}

PenmanMonteithCellResult PenmanMonteithCell(int n, const PenmanMonteithLayer* layers,
                                            const bool* present, const PenmanMonteithParts& parts,
                                            double* etp, double* eip) {
  PenmanMonteithCellResult cell;
  PenmanMonteithCarry carry;
  for (int m = 1; m <= n; ++m) {
    etp[m] = 0.0;
    eip[m] = 0.0;
    if (!present[m]) continue;
    if (m >= 2) carry.leaf_area_above += layers[m - 1].leaf_area_index;
    PenmanMonteithResult night;
    PenmanMonteithResult day;
    if (parts.night_part) night = PenmanMonteith(layers[m], parts.night_air, parts.night, carry);
    if (parts.day_part) day = PenmanMonteith(layers[m], parts.day_air, parts.day, carry);
    // The limit applies to the sum, not to each part: -0.1 by night and 0.5 by day give 0.4.
    etp[m] = std::max(0.0, night.etp + day.etp);
    eip[m] = std::max(0.0, night.eip + day.eip);
    cell.soil += night.soil + day.soil;
    cell.etp += etp[m];
    cell.eip += eip[m];
  }
  // Soil evaporation is not part of any `etp[m]`, so it is added once after the loop.
  cell.etp += cell.soil;
  return cell;
}

}  // namespace torva::evapo

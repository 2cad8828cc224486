/*
 * Turns grain sizes, tillage days and the rain of a step into the infiltration capacity of the
 * surface, and splits the water by it. Nothing is stored here: rain pause and energy of earlier
 * steps come in as arguments. Grain diameter and sand give the disposition and the final rate,
 * rain intensity gives the energy, Capacity joins them, and SplitSurfaceWater applies a capacity
 * to input and storage.
 */
#include "lateral/sealing_physics.h"

#include <algorithm>
#include <cmath>

namespace torva::sealing {

double MeanGrainDiameter(const GrainFractions& f) {
  // Close to log10 of the product of the class bounds [um]: clay 0.04 and 2,
  // silt 2 and 63, sand 63 and 2000, stones 2000..6300..20000..63000..200000.
  const double log_product = -1.0969100130080562 * f.clay + 2.1003620619491743 * f.silt +
                             5.100385157531412 * f.sand + 7.100370545117563 * f.stones1 +
                             8.100370545117563 * f.stones2 + 9.100370545117563 * f.stones3 +
                             10.100370545117563 * f.stones4;
  // The factor 0.5 makes the product of two bounds their geometric mean: pure sand gives sqrt(63 *
  // 2000), about 355 um.
  return std::pow(10.0, 0.5 * log_product);
}

bool HasTillage(std::span<const int> tillage) {
  return !tillage.empty() && tillage[0] >= -9997 && tillage.size() >= 2;
}

// With t = {-86, 100, 280}, day 50 gives 50 + 86 = 136, day 150 gives 50, and day 280 gives 0,
// which becomes 0.3.
double TimeSinceTillage(int day, std::span<const int> t) {
  if (!HasTillage(t)) return 0.0;
  const std::size_t n = t.size() - 1;
  double tsbb = 0.0;
  if (day >= t[n]) {
    tsbb = day - t[n];
  } else if (day < t[1]) {
    tsbb = day - t[0];
  } else {
    for (std::size_t l = 2; l <= n; ++l) {
      if (day < t[l]) {
        tsbb = day - t[l - 1];
        break;
      }
    }
  }
  // A 0 would make Disposition and KineticEnergy return 0, as if the land were not tilled.
  return tsbb <= 0.0 ? 0.3 : tsbb;
}

double Intensity(double water, double interval) { return water / (interval / 60.0); }

double UpdatedRainPause(double pause, double intensity, double interval) {
  return intensity > 0.05 ? 0.0 : pause + interval / 1440.0;
}

double RainEnergy(double intensity) {
  if (intensity >= 76.2) return 28.33;
  if (intensity > 0.05) return 11.89 + 8.73 * std::log10(intensity);
  return 0.0;
}

double FinalInfiltration(const Parameters& p, double grain_diameter, double sand) {
  return p.B * std::pow(grain_diameter, p.C) * std::pow(100.0 * sand, p.D);
}

double Disposition(const Parameters& p, double grain_diameter, double sand, double tsbb) {
  if (!(tsbb > 0.0)) return 0.0;
  return p.E * std::pow(100.0 * sand, p.F) * std::pow(grain_diameter, p.G) * std::pow(tsbb, p.H);
}

double KineticEnergy(double tsbb, double soil_cover, double intensity, double energy_per_mm,
                     double interval, double previous, bool carry_over) {
  if (!(tsbb > 0.0)) return 0.0;
  double k = (1.0 - soil_cover) * intensity * energy_per_mm * interval / 60.0;
  if (carry_over) k += previous;
  return k;
}

// Without energy the exponential is 1 and the initial rate holds. With rates 65 and 5 and an
// exponent of -1, an hour gives 0.368 * 60 + 5, about 27 mm.
double Capacity(double kinetic_energy, double disposition, double initial, double final_rate,
                double interval) {
  return (std::exp(-kinetic_energy * disposition) * (initial - final_rate) + final_rate) *
         interval / 60.0;
}

SurfaceWater SplitSurfaceWater(double input, double storage, double capacity, bool tilled) {
  SurfaceWater w;
  w.total = input + storage;
  // Input 10, storage 2 and capacity 8 give runoff 4 and input 8 on tilled soil, but 0 and 12 on
  // untilled soil.
  w.runoff = tilled ? w.total - std::min(w.total, capacity) : 0.0;
  w.input = w.total - w.runoff;
  return w;
}

}  // namespace torva::sealing

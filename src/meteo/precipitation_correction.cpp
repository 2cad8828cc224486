#include "meteo/precipitation_correction.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace torva {

namespace {
// Slopes closer than this give no crossing of middle and upper line.
constexpr double kCrossingSlopeDifference = 0.0001;
}  // namespace

double RainFactor(const CatchCorrection& c, double wind) {
  return c.rain_constant + c.rain_slope * wind;
}

double CatchFactor(const CatchCorrection& c, double temperature, double wind) {
  if (temperature > c.threshold) return RainFactor(c, wind);
  return c.snow_constant + c.snow_slope * wind;
}

double UsableTemperature(const CatchCorrection& c, double temperature, bool missing) {
  return missing ? c.threshold + 1.0 : temperature;
}

double UsableWind(double wind, bool missing) { return missing ? 0.0 : wind; }

std::vector<double> RefitElevations(double start, double step, double end) {
  if (!(step > 0.0)) return {start};
  if (end < start) return {};
  // The count from the quotient, with room for the rounding of the step.
  const double steps = std::floor((end - start) / step + 1e-9);
  std::vector<double> z;
  if (steps + 1.0 > kMaxRefitSamples) {
    const double spread = steps * step / (kMaxRefitSamples - 1);
    z.reserve(kMaxRefitSamples);
    for (int i = 0; i < kMaxRefitSamples; ++i) z.push_back(start + i * spread);
    return z;
  }
  const int n = static_cast<int>(steps) + 1;
  z.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) z.push_back(start + i * step);
  return z;
}

StraightLine FitLine(const std::vector<double>& z, const std::vector<double>& y, double slope) {
  const std::size_t n = z.size();
  if (n == 0) return {0.0, slope};
  double mz = 0.0;
  double my = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    mz += z[i];
    my += y[i];
  }
  mz /= static_cast<double>(n);
  my /= static_cast<double>(n);
  // Centred sums: the same least-squares line, without the cancellation of
  // n Σz² - (Σz)² at large elevations.
  double szz = 0.0;
  double szy = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    szz += (z[i] - mz) * (z[i] - mz);
    szy += (z[i] - mz) * (y[i] - my);
  }
  const double b = szz > 0.0 ? szy / szz : slope;
  return {my - b * mz, b};
}

RegressionSet RefitRegression(const RegressionSet& set, double nodata_bound, double z_max,
                              const std::function<double(double)>& factor_at) {
  RegressionSet out = set;
  if (set.a[1] < -nodata_bound) return out;
  const double z_low = set.z_low;
  double z_high = set.z_high;
  std::vector<double> y;
  // Line k refitted over the elevations z, with its values before the refit.
  const auto refit = [&](int k, const std::vector<double>& z) {
    const double a = set.a[static_cast<std::size_t>(k)];
    const double b = set.b[static_cast<std::size_t>(k)];
    y.resize(z.size());
    for (std::size_t i = 0; i < z.size(); ++i) y[i] = factor_at(z[i]) * (a + b * z[i]);
    const StraightLine line = FitLine(z, y, b);
    out.a[static_cast<std::size_t>(k)] = line.a;
    out.b[static_cast<std::size_t>(k)] = line.b;
  };

  // Every line that the domain uses is refitted, a flat one as well: a slope
  // of 0 is a valid line, and leaving it out would leave its band uncorrected.
  if (z_low > 0.0) refit(1, RefitElevations(0.0, z_low / 10.0, z_low));
  if (z_low <= 0.0) {
    // A middle line that ends below elevation 0 is corrected at its upper
    // end, where it meets the upper line.
    if (z_high < 0.0)
      refit(2, {z_high});
    else
      refit(2, RefitElevations(0.0, z_high / 10.0, z_high));
  }
  const bool upper_refitted = z_high < z_max;
  if (upper_refitted)
    refit(3, RefitElevations(z_high, (z_max - z_high) / 10.0, std::max(2.0 * z_high, z_max)));

  auto& a = out.a;
  auto& b = out.b;
  if (z_low > 0.0) {
    if (z_high != z_low) {
      b[2] = ((b[3] * z_high + a[3]) - (b[1] * z_low + a[1])) / (z_high - z_low);
      a[2] = (b[1] - b[2]) * z_low + a[1];
    }
  } else if (upper_refitted && std::fabs(b[3] - b[2]) > kCrossingSlopeDifference) {
    // The corrected middle and upper line meet at their crossing. An upper
    // line above the domain is not corrected and sets no breakpoint.
    z_high = (a[2] - a[3]) / (b[3] - b[2]);
  }
  out.z_high = z_high;
  return out;
}

}  // namespace torva

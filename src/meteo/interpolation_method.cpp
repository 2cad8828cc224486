/*
 * Translates method numbers to the enum and derives from a method which kinds of input it needs.
 * MeteoInput asks these predicates both when it opens its inputs and when it advances them, so the
 * answers decide which files take part in a run. They are not exclusive: method 3 uses station
 * files and regression files.
 */
#include "meteo/interpolation_method.h"

namespace torva {

std::optional<InterpolationMethod> MethodFromNumber(int number) {
  // The cast below does not check its value, so the range test has to come first; the enumerators
  // carry the same numbers.
  if (number < 1 || number > 12) return std::nullopt;
  return static_cast<InterpolationMethod>(number);
}

int MethodNumber(InterpolationMethod method) { return static_cast<int>(method); }

std::string_view MethodName(InterpolationMethod method) {
  switch (method) {
    case InterpolationMethod::kIdw:
      return "idw";
    case InterpolationMethod::kRegression:
      return "regress";
    case InterpolationMethod::kIdwRegression:
      return "idw+regr";
    case InterpolationMethod::kThiessen:
      return "thiessen";
    case InterpolationMethod::kBilinear:
      return "bilinear";
    case InterpolationMethod::kBilinearGradients:
      return "BIGRES";
    case InterpolationMethod::kSpline:
      return "bicubic spline";
    case InterpolationMethod::kSplineGradients:
      return "SPLINERES";
    case InterpolationMethod::kReadGrid:
      return "ReadGrid";
    case InterpolationMethod::kElevationRegression:
      return "EDR from station data";
    case InterpolationMethod::kIdwElevationRegression:
      return "IDW + EDR from station data";
    case InterpolationMethod::kThiessenLapseRate:
      return "Thiessen combines with elevation gradient";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

bool UsesStationFiles(InterpolationMethod method) {
  // Written as an exclusion, so a newly added method counts as a station method unless it is named
  // here.
  return method != InterpolationMethod::kRegression && method != InterpolationMethod::kReadGrid;
}

int StationFileCount(InterpolationMethod method) {
  if (!UsesStationFiles(method)) return 0;
  return (method == InterpolationMethod::kBilinearGradients ||
          method == InterpolationMethod::kSplineGradients)
             ? 2
             : 1;
}

bool UsesRegressionFiles(InterpolationMethod method) {
  return method == InterpolationMethod::kRegression ||
         method == InterpolationMethod::kIdwRegression;
}

bool UsesGridList(InterpolationMethod method) { return method == InterpolationMethod::kReadGrid; }

}  // namespace torva

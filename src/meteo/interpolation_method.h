// The interpolation methods of an interpolator, read once from its section
// as a number 1..12, and what each of them reads.
#pragma once

#include <optional>
#include <string_view>

namespace torva {

enum class InterpolationMethod : int {
  kIdw = 1,                      // inverse distance weighting
  kRegression = 2,               // elevation regression from regression files
  kIdwRegression = 3,            // weighted sum of both
  kThiessen = 4,                 // nearest station
  kBilinear = 5,                 // bilinear on the station mesh
  kBilinearGradients = 6,        // bilinear gradients and residuals (two station files)
  kSpline = 7,                   // bicubic spline on the station mesh
  kSplineGradients = 8,          // spline gradients and residuals (two station files)
  kReadGrid = 9,                 // ready-made grids from a grid list
  kElevationRegression = 10,     // regression fitted to the stations of each step
  kIdwElevationRegression = 11,  // that regression plus distance-weighted residuals
  kThiessenLapseRate = 12,       // nearest station carried by a lapse rate
};

// The method of number 1..12; none for any other number.
std::optional<InterpolationMethod> MethodFromNumber(int number);
int MethodNumber(InterpolationMethod method);
// The short name of the method, as the section's prompt gives it.
std::string_view MethodName(InterpolationMethod method);

// Methods that read station files (all but 2 and 9).
bool UsesStationFiles(InterpolationMethod method);
// Number of station files: 2 for methods 6 and 8, else 1 (0 for 2 and 9).
int StationFileCount(InterpolationMethod method);
// Methods that read regression files (2 and 3).
bool UsesRegressionFiles(InterpolationMethod method);
// Method 9.
bool UsesGridList(InterpolationMethod method);

}  // namespace torva

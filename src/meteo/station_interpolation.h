// Distance-based interpolation of station values at one point: inverse
// distance weighting (plain and anisotropic), the nearest station and the
// nearest station carried to the target elevation by a lapse rate, plus the
// rotated frame in which the anisotropy is expressed.
//
// The kernels are pure: they read the station arrays and the point and return
// a value; they neither allocate nor write anything, so the threads of the
// per-cell loop may call them concurrently. Station numbers are 1-based
// (station j lives at index j - 1 of the arrays; 0 means "no station").
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/error_codes.h"
#include "grids/grid_geometry.h"

namespace torva {

class DiagStream;

// Validity of station values. N is the no-data bound of the interpolator's
// section: a value is valid when it is at least -N; readers store every value
// outside [-N, N] as the mark -N - 1, and a method that finds no usable
// station returns that mark too. The mark counts as missing whatever its value
// (for a huge N, -N - 1 rounds to -N in double precision).
struct StationNoData {
  double bound = 9999.0;  // N

  double NoStation() const { return -bound - 1.0; }
  // Valid for the distance and nearest-station methods (v >= -N).
  bool Valid(double v) const { return v >= -bound && v != NoStation(); }
  // Counted by the regression fit (v > -N).
  bool CountsForFit(double v) const { return v > -bound && v != NoStation(); }
  // A result below -N (or the mark itself) is missing.
  bool Missing(double v) const { return !Valid(v); }
};

// The stations of one station file in the current record. All spans have the
// same length; rx/ry may be empty when no method asks for the rotated frame.
struct StationSet {
  std::span<const double> x;         // [m] plain frame
  std::span<const double> y;         // [m]
  std::span<const double> rx;        // [m] rotated frame (the plain arrays when ratio is 1)
  std::span<const double> ry;        // [m]
  std::span<const double> altitude;  // [m a.s.l.]
  std::span<const double> value;     // current record, missing values marked

  std::size_t size() const { return x.size(); }
};

// Settings of the inverse distance weighting.
struct IdwParams {
  double weight = 2.0;      // power of the distance (idwWeight)
  int code = 2000;          // IdwCode(weight); 1000 and 2000 select the fast weightings
  double max_distance = 0;  // search radius [m]; [m^2] under code 2000 (stored squared
                            // by the section reader when weight is exactly 2)
  double ratio = 1.0;       // anisotropy ratio b/a in (0, 1]
  StationNoData nodata;
};

// floor(1000 * weight), the selector of the weighting formula. Weights whose
// code would not fit an int select the general power weighting.
int IdwCode(double weight);

// Whole-number weights (up to 64 in magnitude) are taken to their power by
// multiplication instead of pow.
bool IsIntegerPower(double weight);

// Inverse distance weighting at (x, y) [m] over the valid stations of `s` in
// the plain frame: weighted mean, or the no-station value when no station
// counts. A station at the point itself weighs as one at distance 1.
double IDW(const StationSet& s, const IdwParams& p, double x, double y);

// The same in the rotated frame at (xr, yr) [m]: distances along the main
// axis (x') are shortened by the ratio, so stations along it weigh more.
double IDWAnisotropic(const StationSet& s, const IdwParams& p, double xr, double yr);

// Which station wins among equally near ones.
enum class NearestTie { kLater, kEarlier };

// Number (1-based) of the valid station nearest to (x, y) in the plain frame,
// 0 when no station is valid.
int NearestStation(const StationSet& s, const StationNoData& nodata, double x, double y,
                   NearestTie tie);

// Value of the nearest valid station (the later one on equal distances), or
// the no-station value.
double Thiessen(const StationSet& s, const StationNoData& nodata, double x, double y);

// Lapse-rate settings of the nearest station with lapse rate.
struct LapseRateParams {
  double lapse_rate = 0.0;          // g [unit per m] below the inversion
  double inversion_height = -9999;  // h [m]; <= -9998: no inversion
  double upper_lapse_rate = -9999;  // g2 [unit per m] above the inversion
  bool keep_zero = false;           // a nearest value of exactly 0 stays 0
};

// The settings the nearest-station-with-lapse-rate method uses: the inversion
// height takes effect only together with an upper lapse rate (> -9998).
LapseRateParams LapseRateSettings(double lapse_rate, double inversion_height,
                                  double upper_lapse_rate, bool keep_zero);

// Carries station value v_s at altitude z_s [m] to elevation z [m] with lapse
// rate g below and g2 above the inversion height h (h <= -9998: g throughout).
double CarryToElevation(double v_s, double z_s, double z, double g, double h, double g2);

// Value of the valid station nearest to (x, y) (the earlier one on equal
// distances), carried to elevation z [m]; the no-station value when none.
double ThiessenLapseRate(const StationSet& s, const StationNoData& nodata, double x, double y,
                         double z, const LapseRateParams& lapse);

// The frame turned about the lower-left corner of the model grid by minus the
// anisotropy slope; its x' axis is the main axis of the anisotropy ellipse.
struct RotatedFrame {
  double xll = 0.0;    // [m] lower-left corner of the model grid
  double yll = 0.0;    // [m]
  double slope = 0.0;  // [rad] anisotropy slope, within +-pi/2
};

struct PlanePoint {
  double x = 0.0;  // [m]
  double y = 0.0;  // [m]
};

// (x, y) [m] turned into the rotated frame.
PlanePoint RotatePoint(const RotatedFrame& frame, double x, double y);

// Rotated position of a cell whose coordinates are (x, y) [m]; a cell whose
// x equals the grid no-data value G gets (G, G).
PlanePoint RotateCell(const RotatedFrame& frame, double x, double y, double grid_nodata);

// Rotated station coordinates and each station's distance from the corner.
struct RotatedStations {
  std::vector<double> x;         // [m]
  std::vector<double> y;         // [m]
  std::vector<double> distance;  // [m] from (xll, yll)
};

// Checks the anisotropy (slope within +-pi/2 rad, ratio in (0, 1]; FATAL code
// 54 otherwise) and, when the ratio is below 1, turns the stations into the
// rotated frame. With ratio 1 the result stays empty and the plain station
// coordinates serve as the rotated ones. Runs once, at set-up.
RotatedStations SetupAnisotropy(DiagStream& diag, const RotatedFrame& frame, double ratio,
                                std::span<const double> x, std::span<const double> y);

// Row and column (1-based, row 1 in the north) of the cell holding the point
// (x, y) [m]: row = nrows - int((y - yll) / cellsize), column =
// int((x - xll) / cellsize) + 1, truncated toward zero and clamped to the grid.
struct CellIndex {
  int row = 1;
  int col = 1;
};
CellIndex CellOfPoint(const GridGeometry& grid, double x, double y);

}  // namespace torva

#include "meteo/terrain_shadow.h"

#include <cmath>
#include <cstdlib>

namespace torva {

namespace {

// Quadrant bounds of the azimuth [rad].
constexpr double kHalfPi = 1.570796326795;
constexpr double kPi = 3.14159265359;
constexpr double kThreeHalfPi = 4.7123889803850005;
// |cos azimuth| above this: the ray advances one row per step, else one column.
constexpr double kRowMajorCos = 0.707106781;

constexpr double kShadow = 1.0;
constexpr double kLit = 0.0;

// How one ray steps: the axis it advances on every step, the other axis it
// shifts on when the integer error term comes to 0 or more, and the height
// the line of sight loses per step.
struct RaySteps {
  bool row_major = true;
  int row_step = 1;      // +1: southward
  int col_step = 1;      // +1: eastward
  long error_start = 0;  // -(length of the advancing axis / 2)
  long error_rise = 0;   // per step
  long error_fall = 0;   // per shift
  double drop = 0.0;     // [m] per step
};

class ShadowTracer {
 public:
  ShadowTracer(const ShadowTerrain& t, const RaySteps& s, Matrix2& shadow)
      : t_(t),
        s_(s),
        elevation_(t.elevation->rows()),
        zone_(t.zone->rows()),
        shadow_(shadow.rows()) {}

  void Ray(int r, int c) const {
    const double nodata = t_.nodata;
    // A start cell outside the domain casts nothing, like every such cell.
    double height = zone_[r][c] != nodata ? elevation_[r][c] : nodata;
    long error = s_.error_start;
    const int nrows = t_.nrows;
    const int ncols = t_.ncols;
    if (s_.row_major) {
      for (;;) {
        r += s_.row_step;
        error += s_.error_rise;
        if (error >= 0) {
          c += s_.col_step;
          error -= s_.error_fall;
        }
        if (r < 1 || r > nrows || c < 1 || c > ncols) return;
        height -= s_.drop;
        Visit(r, c, height);
      }
    }
    for (;;) {
      c += s_.col_step;
      error += s_.error_rise;
      if (error >= 0) {
        r += s_.row_step;
        error -= s_.error_fall;
      }
      if (r < 1 || r > nrows || c < 1 || c > ncols) return;
      if (height > nodata) height -= s_.drop;
      Visit(r, c, height);
    }
  }

 private:
  void Visit(int r, int c, double& height) const {
    if (zone_[r][c] == t_.nodata) return;
    const double ground = elevation_[r][c];
    if (height > ground) {
      shadow_[r][c] = kShadow;
    } else {
      shadow_[r][c] = kLit;
      height = ground;
    }
  }

  const ShadowTerrain& t_;
  const RaySteps& s_;
  const double* const* elevation_;
  const double* const* zone_;
  double* const* shadow_;
};

}  // namespace

void TraceShadows(const ShadowTerrain& terrain, double azimuth, double elevation, Matrix2& shadow) {
  const int nrows = terrain.nrows;
  const int ncols = terrain.ncols;
  if (nrows < 1 || ncols < 1) return;
  // Quadrant of the sun; rays run away from it.
  const bool north = azimuth <= kHalfPi || azimuth > kThreeHalfPi;
  const bool east = azimuth <= kPi;

  const double cos_a = std::cos(azimuth);
  const double sin_a = std::sin(azimuth);
  const double rise = std::tan(elevation);
  RaySteps s;
  s.row_step = north ? 1 : -1;
  s.col_step = east ? -1 : 1;
  s.row_major = std::fabs(cos_a) > kRowMajorCos;
  if (s.row_major) {
    s.error_start = -(nrows / 2);
    s.error_rise = static_cast<long>(std::fabs(nrows * sin_a / cos_a));
    s.error_fall = nrows;
    s.drop = rise * std::fabs(terrain.cellsize / cos_a);
  } else {
    s.error_start = -(ncols / 2);
    s.error_rise = static_cast<long>(std::fabs(ncols * cos_a / sin_a));
    s.error_fall = ncols;
    s.drop = rise * std::fabs(terrain.cellsize / sin_a);
  }

  // Rays start at the sun-facing cell of every row, the row on the
  // sun-facing edge last, and there at each of its cells; a later ray
  // overwrites what an earlier one set.
  const ShadowTracer tracer(terrain, s, shadow);
  const int edge_row = north ? 1 : nrows;
  const int edge_col = east ? ncols : 1;
  const int row_first = north ? nrows : 1;
  const int row_by = north ? -1 : 1;
  for (int r = row_first; r != edge_row; r += row_by) tracer.Ray(r, edge_col);
  if (east) {
    for (int c = 1; c <= ncols; ++c) tracer.Ray(edge_row, c);
  } else {
    for (int c = ncols; c >= 1; --c) tracer.Ray(edge_row, c);
  }
}

}  // namespace torva

// Stations standing on a roughly regular mesh, possibly turned against the
// model grid: the orientation of the mesh, its spacings, the window search for
// neighbouring stations, the four corner stations of the mesh cell holding a
// point and the bilinear value between them.
//
// Station numbers are 1-based (index j - 1 of the arrays); 0 means "none".
#pragma once

#include <array>
#include <span>
#include <vector>

#include "meteo/station_interpolation.h"

namespace torva {

// Orientation of the station mesh, which replaces the section's anisotropy
// for the mesh methods.
struct MeshOrientation {
  double slope_deg = 0.0;  // anisotropy slope [degrees], within +-90
  double ratio = 1.0;      // anisotropy ratio: 0.995 for a turned mesh, else 1
  // Stations for which no nearest neighbour could be chosen (every candidate
  // had chosen them in turn); they add no direction.
  int without_neighbour = 0;
  // False with fewer than three stations or a station without neighbour: the
  // caller then interpolates the mesh methods by inverse distance weighting
  // and reports it once.
  bool usable = false;
};

// Nearest neighbour of every station, in station order (plain frame): a
// station prefers a neighbour that has not chosen it in turn, unless that one
// is more than 1 % farther in squared distance than the last closer station
// seen. Station numbers, 0 where every candidate had chosen the station.
std::vector<int> NearestNeighbours(std::span<const double> x, std::span<const double> y);

// Orientation from the directions between every station and its nearest
// neighbour, plain frame. x and y have one entry per station.
MeshOrientation FindNearestStations(std::span<const double> x, std::span<const double> y);

// Mean mesh spacings in the rotated frame and the tolerance of the windows.
struct MeshSpacing {
  double dx = -9999.0;      // [m] mean distance to the nearest station on the right
  double dy = -9999.0;      // [m] mean distance to the nearest station above
  double tolerance = 0.25;  // relative tolerance t of the window searches
};

// Spacings from the rotated station coordinates; writes the three entries of
// the computation to `diag`.
MeshSpacing AverageStationDistance(DiagStream& diag, std::span<const double> rx,
                                   std::span<const double> ry);

// Number of the first station whose rotated coordinates satisfy
// x + x_low < x' < x + x_high and y + y_low < y' < y + y_high; 0 when none.
int FindStationInWindow(std::span<const double> rx, std::span<const double> ry, double x, double y,
                        double x_low, double x_high, double y_low, double y_high);

enum class MeshSide { kLeft, kRight, kAbove, kBelow };

// The station one mesh step from station `from` on the given side (window
// search about its rotated position); 0 when `from` is 0 or none is found.
int NeighbourOnSide(std::span<const double> rx, std::span<const double> ry,
                    const MeshSpacing& spacing, int from, MeshSide side);

// Columns of the station mesh, formed from left to right, each listing its
// station numbers from the top down: a column starts at the leftmost
// remaining station (rotated x, the first of equal values), walks down and
// then up through the window searches while the stations found are still
// unused. The caller checks that the columns are equally long.
std::vector<std::vector<int>> StationMeshColumns(std::span<const double> rx,
                                                 std::span<const double> ry,
                                                 const MeshSpacing& spacing);

// Corner stations of a mesh cell: [0] upper right, [1] upper left, [2] lower
// left, [3] lower right (rotated frame); 0 = no station.
using LookupCorners = std::array<int, 4>;

// Corners of the mesh cell holding the rotated point (xc, yc) [m], chosen
// around the station nearest to it (the first of equal distances).
LookupCorners ChooseLookupStations(std::span<const double> rx, std::span<const double> ry,
                                   const MeshSpacing& spacing, double xc, double yc);

// Bilinear value of the stations of `s` (rotated coordinates and values) at
// the rotated point (xr, yr) [m] between the given corners. A missing corner
// or a degenerate cell gives the anisotropic inverse distance value instead.
double Bilinear(const LookupCorners& corners, const StationSet& s, const IdwParams& idw, double xr,
                double yr);

}  // namespace torva

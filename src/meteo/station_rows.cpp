#include "meteo/station_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace torva {

namespace {

// Cells per tile: the stations are chosen once per tile.
constexpr int kTile = 64;
// Cells computed side by side; the compiler maps the lanes onto the vector
// registers of the machine (clones for AVX2 and AVX-512 below).
constexpr int kLanes = 8;

// Relative slack of the tile pre-selection: computed distances carry a few
// rounding errors, so a station is left out only when it is clearly outside.
constexpr double kSlack = 1e-9;

// The three weightings of the distance weighting (see WeightedMean in
// station_interpolation.cpp) plus integer powers without pow.
enum class Weighting { kSquared, kLinear, kIntegerPower, kPower };

struct Tile {
  double x0, x1, y0, y1;  // bounding box of the active cells
  bool finite;            // false: some coordinate is not finite, no pre-selection
  bool any;               // some cell is active
};

// Bounding box of the active cells; the lanes keep their own minima and
// maxima so that the loop vectorises (a minimum does not depend on order).
__attribute__((noinline, target_clones("default", "avx2", "arch=x86-64-v4"))) Tile BoundingBox(
    const double* px, const double* py, const unsigned char* active, int n) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  double x0[kLanes], x1[kLanes], y0[kLanes], y1[kLanes];
  long long count[kLanes], nan[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    x0[l] = y0[l] = kInf;
    x1[l] = y1[l] = -kInf;
    count[l] = nan[l] = 0;
  }
  // Blocks of lanes whose cells are all active go without masks (the common
  // case); the others, and the rest of the tile, cell by cell.
  for (int i = 0; i < n; i += kLanes) {
    const int lanes = std::min(kLanes, n - i);
    const double* bx = px + i;
    const double* by = py + i;
    const unsigned char* ba = active + i;
    bool all = lanes == kLanes;
    for (int l = 0; all && l < kLanes; ++l) all = ba[l] != 0;
    if (all) {
#pragma omp simd
      for (int l = 0; l < kLanes; ++l) {
        const double x = bx[l];
        const double y = by[l];
        x0[l] = x < x0[l] ? x : x0[l];
        x1[l] = x > x1[l] ? x : x1[l];
        y0[l] = y < y0[l] ? y : y0[l];
        y1[l] = y > y1[l] ? y : y1[l];
        count[l] += 1;
        nan[l] += (x != x) | (y != y) ? 1 : 0;
      }
      continue;
    }
    for (int l = 0; l < lanes; ++l) {
      if (!ba[l]) continue;
      x0[l] = bx[l] < x0[l] ? bx[l] : x0[l];
      x1[l] = bx[l] > x1[l] ? bx[l] : x1[l];
      y0[l] = by[l] < y0[l] ? by[l] : y0[l];
      y1[l] = by[l] > y1[l] ? by[l] : y1[l];
      ++count[l];
      nan[l] += bx[l] != bx[l] || by[l] != by[l] ? 1 : 0;
    }
  }
  Tile t{kInf, -kInf, kInf, -kInf, true, false};
  bool any_nan = false;
  for (int l = 0; l < kLanes; ++l) {
    t.x0 = std::min(t.x0, x0[l]);
    t.x1 = std::max(t.x1, x1[l]);
    t.y0 = std::min(t.y0, y0[l]);
    t.y1 = std::max(t.y1, y1[l]);
    t.any = t.any || count[l] > 0;
    any_nan = any_nan || nan[l] > 0;
  }
  // Without a NaN, an infinite coordinate shows in the box.
  t.finite = !any_nan && std::isfinite(t.x0) && std::isfinite(t.x1) && std::isfinite(t.y0) &&
             std::isfinite(t.y1);
  return t;
}

// Squared distances [m^2] from each station to the nearest point of the tile
// (x distances times `ratio`) and, when `farthest` is given, to its farthest
// point.
__attribute__((noinline, target_clones("default", "avx2", "arch=x86-64-v4"))) void TileDistances(
    const double* sx, const double* sy, int n, double x0, double x1, double y0, double y1,
    double ratio, double* nearest, double* farthest) {
#pragma omp simd
  for (int k = 0; k < n; ++k) {
    const double left = x0 - sx[k];
    const double right = sx[k] - x1;
    const double below = y0 - sy[k];
    const double above = sy[k] - y1;
    double ex = left > right ? left : right;
    double ey = below > above ? below : above;
    ex = ex > 0.0 ? ratio * ex : 0.0;
    ey = ey > 0.0 ? ey : 0.0;
    nearest[k] = ex * ex + ey * ey;
  }
  if (farthest == nullptr) return;
#pragma omp simd
  for (int k = 0; k < n; ++k) {
    const double left = std::fabs(sx[k] - x0);
    const double right = std::fabs(sx[k] - x1);
    const double below = std::fabs(sy[k] - y0);
    const double above = std::fabs(sy[k] - y1);
    const double ex = left > right ? left : right;
    const double ey = below > above ? below : above;
    farthest[k] = ex * ex + ey * ey;
  }
}

void AllStations(std::size_t n, std::vector<int>& out) {
  out.resize(n);
  for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<int>(k);
}

// The stations (in station order) whose nearest squared distance passes
// `bound`, with the slack.
void Select(const std::vector<double>& nearest, std::size_t n, double bound,
            std::vector<int>& out) {
  out.resize(n);
  std::size_t m = 0;
  for (std::size_t k = 0; k < n; ++k) {
    out[m] = static_cast<int>(k);
    m += nearest[k] * (1.0 - kSlack) <= bound ? 1 : 0;
  }
  out.resize(m);
}

// Stations whose squared distance to some point of the tile can pass `bound`.
void ReachingStations(const Tile& t, const double* sx, const double* sy, std::size_t n,
                      double ratio, double bound, RowScratch& w) {
  if (!t.finite || !(bound < std::numeric_limits<double>::infinity())) {
    AllStations(n, w.candidates);
    return;
  }
  w.lower.resize(n);
  TileDistances(sx, sy, static_cast<int>(n), t.x0, t.x1, t.y0, t.y1, ratio, w.lower.data(),
                nullptr);
  Select(w.lower, n, bound, w.candidates);
}

// Stations that can be nearest to some point of the tile: no farther from it
// than the farthest point of the tile is from the station that is nearest to
// all of the tile.
void PossiblyNearest(const Tile& t, const double* sx, const double* sy, std::size_t n,
                     RowScratch& w) {
  if (!t.finite) {
    AllStations(n, w.candidates);
    return;
  }
  w.lower.resize(n);
  w.upper.resize(n);
  TileDistances(sx, sy, static_cast<int>(n), t.x0, t.x1, t.y0, t.y1, 1.0, w.lower.data(),
                w.upper.data());
  double reach = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < n; ++k)
    if (w.upper[k] < reach) reach = w.upper[k];
  Select(w.lower, n, reach * (1.0 + kSlack), w.candidates);
}

// The sums of weights and weighted values of kLanes cells over the candidate
// stations, for the weightings 2000 (q = d^2) and 1000 (q = d): each lane sums
// its own stations in station order. Multiplying by a ratio of 1 changes
// nothing, so the plain form shares the anisotropic code. Kept apart from its
// caller with plain pointers and branch-free selects, so that the compiler
// vectorises the lanes.
__attribute__((noinline, target_clones("default", "avx2", "arch=x86-64-v4"))) void LaneSums(
    bool linear, const double* sx, const double* sy, const double* sv, const int* cand, int nc,
    const double* x, const double* y, double ratio, double radius, double bound,
    bool at_point_counts, double* weight_sum, double* value_sum) {
  // A station counts when q (d^2 or d) passes the radius and its weight 1 / q
  // is above 0, that is q is finite: both in one comparison with the radius
  // (or the bound on d2) capped at the largest double. At the point itself
  // (d2 = 0, q = 1) the key 0 passes any bound, NaN none.
  constexpr double kLargest = std::numeric_limits<double>::max();
  const double finite_radius = radius > kLargest ? kLargest : radius;
  const double finite_bound = bound > kLargest ? kLargest : bound;
  const double at_point_key = at_point_counts ? 0.0 : std::numeric_limits<double>::quiet_NaN();
  double ws[kLanes] = {};
  double vs[kLanes] = {};
  for (int i = 0; i < nc; ++i) {
    const int k = cand[i];
    const double px = sx[k];
    const double py = sy[k];
    const double v = sv[k];
    if (!linear) {
#pragma omp simd
      for (int l = 0; l < kLanes; ++l) {
        const double dx = ratio * (px - x[l]);
        const double dy = py - y[l];
        const double d2 = dx * dx + dy * dy;  // [m^2]
        const double q = d2 == 0.0 ? 1.0 : d2;
        const double w = 1.0 / q;
        const double counted_w = q <= finite_radius ? w : 0.0;
        const double counted_wv = q <= finite_radius ? w * v : 0.0;
        ws[l] += counted_w;
        vs[l] += counted_wv;
      }
    } else {
#pragma omp simd
      for (int l = 0; l < kLanes; ++l) {
        const double dx = ratio * (px - x[l]);
        const double dy = py - y[l];
        const double d2 = dx * dx + dy * dy;
        // sqrt(d2) <= radius exactly when d2 <= bound; at the point itself q = 1.
        const bool at_point = d2 <= 0.0;
        const double q = at_point ? 1.0 : std::sqrt(d2);
        const double w = 1.0 / q;
        const double key = at_point ? at_point_key : d2;
        const double counted_w = key <= finite_bound ? w : 0.0;
        const double counted_wv = key <= finite_bound ? w * v : 0.0;
        ws[l] += counted_w;
        vs[l] += counted_wv;
      }
    }
  }
  for (int l = 0; l < kLanes; ++l) {
    weight_sum[l] = ws[l];
    value_sum[l] = vs[l];
  }
}

// Weighted means of up to kLanes cells over the candidate stations, the
// operations of WeightedMean (station_interpolation.cpp) lane by lane: each
// lane sums its own stations in station order.
template <Weighting kind>
void WeightedMeans(const StationPack& s, const std::vector<int>& cand, const IdwParams& p,
                   double ratio, double bound, const CellRow& cells, double* out) {
  const double* px = cells.x;
  const double* py = cells.y;
  const int lanes = cells.n;
  double x[kLanes] = {}, y[kLanes] = {};
  for (int l = 0; l < lanes; ++l) {
    x[l] = px[l];
    y[l] = py[l];
  }
  const int power = static_cast<int>(std::fabs(p.weight));
  const bool inverse = p.weight > 0.0;
  const double radius = p.max_distance;
  const bool at_point_counts = 1.0 <= radius;
  double weight_sum[kLanes] = {};
  double value_sum[kLanes] = {};
  if constexpr (kind == Weighting::kSquared || kind == Weighting::kLinear) {
    LaneSums(kind == Weighting::kLinear, s.rx.data(), s.ry.data(), s.value.data(), cand.data(),
             static_cast<int>(cand.size()), x, y, ratio, radius, bound, at_point_counts, weight_sum,
             value_sum);
  } else {
    // Other powers are rare: lane after lane.
    for (const int k : cand) {
      const double sx = s.rx[static_cast<std::size_t>(k)];
      const double sy = s.ry[static_cast<std::size_t>(k)];
      const double v = s.value[static_cast<std::size_t>(k)];
      for (int l = 0; l < kLanes; ++l) {
        const double dx = ratio * (sx - x[l]);
        const double dy = sy - y[l];
        const double d2 = dx * dx + dy * dy;
        const bool at_point = d2 <= 0.0;
        if (!(at_point ? at_point_counts : d2 <= bound)) continue;
        const double q = at_point ? 1.0 : std::sqrt(d2);
        double w;
        if constexpr (kind == Weighting::kIntegerPower) {
          double qn = q;
          for (int i = 1; i < power; ++i) qn *= q;
          w = inverse ? 1.0 / qn : (power == 0 ? 1.0 : qn);
        } else {
          w = std::pow(q, -p.weight);
        }
        if (w > 0.0) {
          weight_sum[l] += w;
          value_sum[l] += w * v;
        }
      }
    }
  }
  const double none = p.nodata.NoStation();
  for (int l = 0; l < lanes; ++l)
    out[l] = weight_sum[l] == 0.0 ? none : value_sum[l] / weight_sum[l];
}

template <Weighting kind>
void IdwTiles(const StationPack& s, const IdwParams& p, double ratio, const CellRow& cells,
              double* out, RowScratch& w) {
  const double* px = cells.x;
  const double* py = cells.y;
  const unsigned char* active = cells.active;
  const int n = cells.n;
  const double bound = SquaredRadiusBound(p);
  for (int t0 = 0; t0 < n; t0 += kTile) {
    const int tn = std::min(kTile, n - t0);
    const Tile tile = BoundingBox(px + t0, py + t0, active + t0, tn);
    if (!tile.any) continue;
    ReachingStations(tile, s.rx.data(), s.ry.data(), s.size(), ratio, bound, w);
    for (int i = t0; i < t0 + tn; i += kLanes) {
      const int lanes = std::min(kLanes, t0 + tn - i);
      if (std::none_of(active + i, active + i + lanes, [](unsigned char a) { return a != 0; }))
        continue;
      WeightedMeans<kind>(s, w.candidates, p, ratio, bound, {px + i, py + i, nullptr, lanes},
                          out + i);
    }
  }
}

// Nearest of the candidate stations to up to kNearestLanes cells at once
// (several vectors of lanes hide the latency of the running minimum).
constexpr int kNearestLanes = 4 * kLanes;

__attribute__((noinline, target_clones("default", "avx2", "arch=x86-64-v4"))) void NearestLanes(
    bool later, const double* sx, const double* sy, const int* cand, int nc, const double* px,
    const double* py, int cells, int* out) {
  double x[kNearestLanes] = {}, y[kNearestLanes] = {}, best[kNearestLanes];
  long long index[kNearestLanes];
  for (int l = 0; l < kNearestLanes; ++l) {
    if (l < cells) {
      x[l] = px[l];
      y[l] = py[l];
    }
    best[l] = 1e20;
    index[l] = -1;
  }
  for (int i = 0; i < nc; ++i) {
    const int k = cand[i];
    const double ax = sx[k];
    const double ay = sy[k];
    if (later) {
#pragma omp simd
      for (int l = 0; l < kNearestLanes; ++l) {
        const double dx = ax - x[l];
        const double dy = ay - y[l];
        const double d2 = dx * dx + dy * dy;
        const bool better = d2 <= best[l];
        best[l] = better ? d2 : best[l];
        index[l] = better ? k : index[l];
      }
    } else {
#pragma omp simd
      for (int l = 0; l < kNearestLanes; ++l) {
        const double dx = ax - x[l];
        const double dy = ay - y[l];
        const double d2 = dx * dx + dy * dy;
        const bool better = d2 < best[l];
        best[l] = better ? d2 : best[l];
        index[l] = better ? k : index[l];
      }
    }
  }
  for (int l = 0; l < cells; ++l) out[l] = static_cast<int>(index[l]);
}

template <NearestTie tie>
void NearestTiles(const StationPack& s, const double* px, const double* py,
                  const unsigned char* active, int n, int* out, RowScratch& w) {
  for (int t0 = 0; t0 < n; t0 += kTile) {
    const int tn = std::min(kTile, n - t0);
    const Tile tile = BoundingBox(px + t0, py + t0, active + t0, tn);
    if (!tile.any) continue;
    PossiblyNearest(tile, s.x.data(), s.y.data(), s.size(), w);
    for (int i = t0; i < t0 + tn; i += kNearestLanes)
      NearestLanes(tie == NearestTie::kLater, s.x.data(), s.y.data(), w.candidates.data(),
                   static_cast<int>(w.candidates.size()), px + i, py + i,
                   std::min(kNearestLanes, t0 + tn - i), out + i);
  }
}

}  // namespace

void StationPack::Pack(const StationSet& s, const StationNoData& nodata) {
  x.clear();
  y.clear();
  rx.clear();
  ry.clear();
  value.clear();
  altitude.clear();
  for (std::size_t j = 0; j < s.size(); ++j) {
    if (!nodata.Valid(s.value[j])) continue;
    x.push_back(s.x[j]);
    y.push_back(s.y[j]);
    rx.push_back(s.rx.empty() ? s.x[j] : s.rx[j]);
    ry.push_back(s.ry.empty() ? s.y[j] : s.ry[j]);
    value.push_back(s.value[j]);
    altitude.push_back(s.altitude.empty() ? 0.0 : s.altitude[j]);
  }
}

double SquaredRadiusBound(const IdwParams& p) {
  const double r = p.max_distance;
  if (p.code == 2000) return r;
  if (std::isnan(r)) return r;
  if (r < 0.0) return -1.0;
  if (r == std::numeric_limits<double>::infinity()) return r;
  // The largest t with sqrt(t) <= r; sqrt is correctly rounded and so
  // monotonic, and r * r lies within an ulp or two of it.
  double t = r * r;
  while (t > 0.0 && std::sqrt(t) > r) t = std::nextafter(t, 0.0);
  for (;;) {
    const double up = std::nextafter(t, std::numeric_limits<double>::infinity());
    if (!(std::sqrt(up) <= r) || up == std::numeric_limits<double>::infinity()) break;
    t = up;
  }
  return t;
}

void IdwRow(const StationPack& s, const IdwParams& p, double ratio, const CellRow& cells,
            double* out, RowScratch& scratch) {
  switch (p.code) {
    case 2000:
      IdwTiles<Weighting::kSquared>(s, p, ratio, cells, out, scratch);
      return;
    case 1000:
      IdwTiles<Weighting::kLinear>(s, p, ratio, cells, out, scratch);
      return;
    default:
      if (IsIntegerPower(p.weight))
        IdwTiles<Weighting::kIntegerPower>(s, p, ratio, cells, out, scratch);
      else
        IdwTiles<Weighting::kPower>(s, p, ratio, cells, out, scratch);
  }
}

void NearestRow(const StationPack& s, NearestTie tie, const CellRow& cells, int* out,
                RowScratch& scratch) {
  if (tie == NearestTie::kLater)
    NearestTiles<NearestTie::kLater>(s, cells.x, cells.y, cells.active, cells.n, out, scratch);
  else
    NearestTiles<NearestTie::kEarlier>(s, cells.x, cells.y, cells.active, cells.n, out, scratch);
}

}  // namespace torva

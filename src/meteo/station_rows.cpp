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
using Lanes = double __attribute__((vector_size(kLanes * sizeof(double))));
using Mask = long long __attribute__((vector_size(kLanes * sizeof(long long))));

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

Tile BoundingBox(const double* px, const double* py, const unsigned char* active, int n) {
  Tile t{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
         std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
         true, false};
  for (int i = 0; i < n; ++i) {
    if (!active[i]) continue;
    t.any = true;
    if (!std::isfinite(px[i]) || !std::isfinite(py[i])) t.finite = false;
    t.x0 = std::min(t.x0, px[i]);
    t.x1 = std::max(t.x1, px[i]);
    t.y0 = std::min(t.y0, py[i]);
    t.y1 = std::max(t.y1, py[i]);
  }
  return t;
}

// Squared distance [m^2] from (sx, sy) to the nearest and the farthest point
// of the tile, x distances times `ratio`.
inline double NearestSquared(const Tile& t, double ratio, double sx, double sy) {
  const double ex = ratio * std::max({0.0, t.x0 - sx, sx - t.x1});
  const double ey = std::max({0.0, t.y0 - sy, sy - t.y1});
  return ex * ex + ey * ey;
}
inline double FarthestSquared(const Tile& t, double sx, double sy) {
  const double ex = std::max(std::fabs(sx - t.x0), std::fabs(sx - t.x1));
  const double ey = std::max(std::fabs(sy - t.y0), std::fabs(sy - t.y1));
  return ex * ex + ey * ey;
}

void AllStations(std::size_t n, std::vector<int>& out) {
  out.resize(n);
  for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<int>(k);
}

// Stations whose squared distance to some point of the tile can pass `bound`.
void ReachingStations(const Tile& t, const double* sx, const double* sy, std::size_t n,
                      double ratio, double bound, std::vector<int>& out) {
  out.clear();
  if (!t.finite || !(bound < std::numeric_limits<double>::infinity())) {
    AllStations(n, out);
    return;
  }
  for (std::size_t k = 0; k < n; ++k)
    if (NearestSquared(t, ratio, sx[k], sy[k]) * (1.0 - kSlack) <= bound)
      out.push_back(static_cast<int>(k));
}

// Stations that can be nearest to some point of the tile: no farther from it
// than the farthest point of the tile is from the station that is nearest to
// all of the tile.
void PossiblyNearest(const Tile& t, const double* sx, const double* sy, std::size_t n,
                     RowScratch& w) {
  std::vector<int>& out = w.candidates;
  out.clear();
  if (!t.finite) {
    AllStations(n, out);
    return;
  }
  w.lower.resize(n);
  double reach = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < n; ++k) {
    w.lower[k] = NearestSquared(t, 1.0, sx[k], sy[k]);
    reach = std::min(reach, FarthestSquared(t, sx[k], sy[k]));
  }
  reach *= 1.0 + kSlack;
  for (std::size_t k = 0; k < n; ++k)
    if (w.lower[k] * (1.0 - kSlack) <= reach) out.push_back(static_cast<int>(k));
}

inline Lanes Load(const double* p, int lanes) {
  Lanes v{};
  for (int l = 0; l < lanes; ++l) v[l] = p[l];
  return v;
}

inline Lanes IntegerPower(Lanes q, int n) {
  Lanes r = q;
  for (int i = 1; i < n; ++i) r = r * q;
  return r;
}

// Weighted means of up to kLanes cells over the candidate stations, the
// operations of WeightedMean (station_interpolation.cpp) lane by lane.
template <Weighting kind>
void WeightedMeans(const StationPack& s, const std::vector<int>& cand, const IdwParams& p,
                   double ratio, double bound, const double* px, const double* py, int lanes,
                   double* out) {
  const Lanes x = Load(px, lanes);
  const Lanes y = Load(py, lanes);
  const Lanes zero{};
  const Lanes one = zero + 1.0;
  const bool scaled = ratio != 1.0;
  const int power = static_cast<int>(std::fabs(p.weight));
  const bool inverse = p.weight > 0.0;
  const Lanes radius = zero + p.max_distance;
  const Lanes squared_bound = zero + bound;
  const Mask at_point_counts = 1.0 <= p.max_distance ? ~Mask{} : Mask{};
  Lanes weight_sum{};
  Lanes value_sum{};
  for (const int k : cand) {
    Lanes dx = s.rx[static_cast<std::size_t>(k)] - x;
    if (scaled) dx = ratio * dx;
    const Lanes dy = s.ry[static_cast<std::size_t>(k)] - y;
    const Lanes d2 = dx * dx + dy * dy;  // [m^2]
    Mask counts;
    Lanes w;
    if constexpr (kind == Weighting::kSquared) {
      const Lanes q = d2 == zero ? one : d2;
      counts = q <= radius;
      w = one / q;
    } else {
      // sqrt(d2) <= radius exactly when d2 <= bound; at the point itself q = 1.
      const Mask at_point = d2 <= zero;
      counts = (at_point & at_point_counts) | (~at_point & (d2 <= squared_bound));
      Lanes q;
      for (int l = 0; l < kLanes; ++l) q[l] = d2[l] <= 0.0 ? 1.0 : std::sqrt(d2[l]);
      if constexpr (kind == Weighting::kLinear) {
        w = one / q;
      } else if constexpr (kind == Weighting::kIntegerPower) {
        w = inverse ? one / IntegerPower(q, power) : (power == 0 ? one : IntegerPower(q, power));
      } else {
        for (int l = 0; l < kLanes; ++l) w[l] = counts[l] ? std::pow(q[l], -p.weight) : 0.0;
      }
    }
    counts &= w > zero;
    const double v = s.value[static_cast<std::size_t>(k)];
    weight_sum += counts ? w : zero;
    value_sum += counts ? w * v : zero;
  }
  const double none = p.nodata.NoStation();
  for (int l = 0; l < lanes; ++l)
    out[l] = weight_sum[l] == 0.0 ? none : value_sum[l] / weight_sum[l];
}

template <Weighting kind>
void IdwTiles(const StationPack& s, const IdwParams& p, double ratio, const double* px,
              const double* py, const unsigned char* active, int n, double* out,
              RowScratch& w) {
  const double bound = SquaredRadiusBound(p);
  for (int t0 = 0; t0 < n; t0 += kTile) {
    const int tn = std::min(kTile, n - t0);
    const Tile tile = BoundingBox(px + t0, py + t0, active + t0, tn);
    if (!tile.any) continue;
    ReachingStations(tile, s.rx.data(), s.ry.data(), s.size(), ratio, bound, w.candidates);
    for (int i = t0; i < t0 + tn; i += kLanes) {
      const int lanes = std::min(kLanes, t0 + tn - i);
      if (std::none_of(active + i, active + i + lanes, [](unsigned char a) { return a != 0; }))
        continue;
      WeightedMeans<kind>(s, w.candidates, p, ratio, bound, px + i, py + i, lanes, out + i);
    }
  }
}

// Nearest of the candidate stations to up to 4 x kLanes cells at once (four
// independent chains hide the latency of the running minimum).
template <NearestTie tie>
void NearestLanes(const StationPack& s, const std::vector<int>& cand, const double* px,
                  const double* py, int cells, int* out) {
  constexpr int kBlocks = 4;
  Lanes x[kBlocks], y[kBlocks], best[kBlocks], index[kBlocks];
  const Lanes none{};
  for (int b = 0; b < kBlocks; ++b) {
    const int lanes = std::clamp(cells - b * kLanes, 0, kLanes);
    x[b] = Load(px + b * kLanes, lanes);
    y[b] = Load(py + b * kLanes, lanes);
    best[b] = none + 1e20;
    index[b] = none - 1.0;
  }
  for (const int k : cand) {
    const double sx = s.x[static_cast<std::size_t>(k)];
    const double sy = s.y[static_cast<std::size_t>(k)];
    const double station = k;
    for (int b = 0; b < kBlocks; ++b) {
      const Lanes dx = sx - x[b];
      const Lanes dy = sy - y[b];
      const Lanes d2 = dx * dx + dy * dy;
      Mask better;
      if constexpr (tie == NearestTie::kLater)
        better = d2 <= best[b];
      else
        better = d2 < best[b];
      best[b] = better ? d2 : best[b];
      index[b] = better ? none + station : index[b];
    }
  }
  for (int i = 0; i < cells; ++i) out[i] = static_cast<int>(index[i / kLanes][i % kLanes]);
}

template <NearestTie tie>
void NearestTiles(const StationPack& s, const double* px, const double* py,
                  const unsigned char* active, int n, int* out, RowScratch& w) {
  for (int t0 = 0; t0 < n; t0 += kTile) {
    const int tn = std::min(kTile, n - t0);
    const Tile tile = BoundingBox(px + t0, py + t0, active + t0, tn);
    if (!tile.any) continue;
    PossiblyNearest(tile, s.x.data(), s.y.data(), s.size(), w);
    for (int i = t0; i < t0 + tn; i += 4 * kLanes)
      NearestLanes<tie>(s, w.candidates, px + i, py + i, std::min(4 * kLanes, t0 + tn - i),
                        out + i);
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

__attribute__((flatten, target_clones("default", "avx2", "arch=x86-64-v4"))) void IdwRow(
    const StationPack& s, const IdwParams& p, double ratio, const double* px, const double* py,
    const unsigned char* active, int n, double* out, RowScratch& scratch) {
  switch (p.code) {
    case 2000:
      IdwTiles<Weighting::kSquared>(s, p, ratio, px, py, active, n, out, scratch);
      return;
    case 1000:
      IdwTiles<Weighting::kLinear>(s, p, ratio, px, py, active, n, out, scratch);
      return;
    default:
      if (IsIntegerPower(p.weight))
        IdwTiles<Weighting::kIntegerPower>(s, p, ratio, px, py, active, n, out, scratch);
      else
        IdwTiles<Weighting::kPower>(s, p, ratio, px, py, active, n, out, scratch);
  }
}

__attribute__((flatten, target_clones("default", "avx2", "arch=x86-64-v4"))) void NearestRow(
    const StationPack& s, NearestTie tie, const double* px, const double* py,
    const unsigned char* active, int n, int* out, RowScratch& scratch) {
  if (tie == NearestTie::kLater)
    NearestTiles<NearestTie::kLater>(s, px, py, active, n, out, scratch);
  else
    NearestTiles<NearestTie::kEarlier>(s, px, py, active, n, out, scratch);
}

}  // namespace torva

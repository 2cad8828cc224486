/*
 * Computes the surface flow of one grid cell from its own water level and the levels of its eight
 * neighbours. The slope and aspect decide how the outflow is shared among the directions, and
 * those shares then limit and drive an iterated velocity and discharge for each direction.
 * Directions run clockwise from 1 in the north to 8 in the north-west. The functions keep no state
 * between calls: weights and fluxes of the preceding sub-step come in as arguments and serve as
 * starting values or are reused. The velocities finally bound the length of a stable sub-step.
 */
#include "lateral/surface_flow_kernels.h"

#include <algorithm>
#include <cmath>

namespace torva::surface {

namespace {

constexpr double kSlopeDiagonal = 1.414;       // distance factor inside SlopeAndAspect
constexpr double kFluxDiagonal = 1.4142135;    // distance and width factor of the fluxes
constexpr double kWeightLimit = 0.0001;        // smaller split shares count as 0
constexpr double kMinimumDrop = 1e-5;          // [m] of the multiple-flow weights
constexpr double kWeightChange = 0.01;         // a weight within this counts as unchanged
constexpr double kStartVelocity = 0.1;         // [m/s] when there is none yet
constexpr double kSmallestFlowDepth = 0.0001;  // [m]
constexpr double kGravity = 9.8159;            // [m/s2]
constexpr double kEightG = 78.5272;            // 8 g of the friction factor
constexpr double kWaterWeight = 9815.0;        // rho g [N/m3] of the shear check
constexpr double kViscosity = 1e-6;            // kinematic [m2/s]
constexpr double kDepthExponent = 0.66667;

double Radians(double degrees) { return degrees / kDegreesPerRadian; }

// The aspect of the central differences a (east - west) and b (north -
// south).
double AspectOf(double a, double b) {
  // The aspect points downhill, clockwise from north: with only the east higher (a > 0, b = 0) it
  // is 270, towards the west. The case a = 0 is split off because of the division.
  if (a != 0.0) return a / std::fabs(a) * 90.0 + 180.0 - std::atan(b / a) * kDegreesPerRadian;
  return b > 0.0 ? 180.0 : 0.0;
}

int Clockwise(int d) { return d % 8 + 1; }
// Adding 6 instead of subtracting 2 keeps the remainder from going negative: 1 gives 8, and 2
// gives 1.
int CounterClockwise(int d) { return (d + 6) % 8 + 1; }

struct Iterated {
  double velocity = 0.0;  // [m/s]
  double depth = 0.0;     // h_f [m]
  double k = 0.0;         // [m^(1/3)/s]
};

// Velocity from the mean of the last two values: the depth follows from the
// allowed discharge `q` over the width (or stays `fixed_depth` when that is
// positive), the coefficient from the resistance. Runs at least once and
// ends when the last two values differ by at most the tolerance or the
// iteration limit is reached.
Iterated IterateVelocity(const ResistanceInputs& in, const FluxSettings& settings, double start,
                         double q, double width, double s, double fixed_depth) {
  double older = start;
  double newer = start;
  Iterated out;
  int iterations = 0;
  do {
    const double mean = 0.5 * (older + newer);
    // A mean velocity of 0 gives depth 0 instead of a division by zero.
    out.depth = fixed_depth > 0.0 ? fixed_depth : (mean > 0.0 ? q / mean / width : 0.0);
    out.k = FlowResistance(in, mean, out.depth, s);
    // Here `s` is already the square root of the gradient, as DirectionalFluxes passes it.
    const double next = out.k * std::pow(out.depth, kDepthExponent) * s;
    older = newer;
    newer = next;
    ++iterations;
  } while (std::fabs(newer - older) > settings.velocity_tolerance &&
           iterations < settings.velocity_iterations);
  out.velocity = newer;
  return out;
}

}  // namespace

bool SplitsFlow(FlowPath method) {
  return method == FlowPath::kSplitGround || method == FlowPath::kSplitWater;
}

bool OnWaterSurface(FlowPath method) {
  return method != FlowPath::kSplitGround && method != FlowPath::kSingleGround;
}

double FlowDistance(int d, double cellsize) {
  return Diagonal(d) ? kFluxDiagonal * cellsize : cellsize;
}

CellKind KindOf(const CellSurface& cell) {
  // The river test comes first, so a river cell on the border is still a river.
  if (cell.river) return CellKind::kRiver;
  if (cell.on_border) return CellKind::kOther;
  for (int d = 1; d <= 8; ++d)
    if (!cell.valid[d]) return CellKind::kOther;
  return CellKind::kInterior;
}

SlopeAspect SlopeAndAspect(const CellSurface& cell) {
  SlopeAspect out;
  out.kind = KindOf(cell);
  if (out.kind == CellKind::kRiver) return out;
  const bool interior = out.kind == CellKind::kInterior;
  const double L = cell.cellsize;
  DirectionValues drop{};
  for (int d = 1; d <= 8; ++d) {
    const double distance = Diagonal(d) ? kSlopeDiagonal * L : L;
    drop[d] =
        interior || cell.valid[d] ? (cell.surface - cell.neighbour[d]) / distance : kNoSlopeValue;
  }
  int best = 1;
  for (int d = 2; d <= 8; ++d)
    if (drop[d] > drop[best]) best = d;
  out.slope = drop[best];
  // Direction 1 is 0 degrees and each step adds 45, so direction 3 (east) gives 90.
  out.aspect = (best - 1) * 45.0;

  int ties = 0;
  for (int d = 2; d <= 8; ++d)
    if (drop[d] == out.slope) ++ties;
  if (ties <= 1) return out;

  // Central differences; a border cell mirrors a missing neighbour at the
  // cell (or takes the cell's own level when the opposite is missing too).
  const auto level = [&](int d) {
    if (interior || cell.valid[d]) return cell.neighbour[d];
    const int o = Opposite(d);
    // Mirroring turns the central difference into a one-sided one. With the cell at 10, the west
    // at 12 and the east missing, the east counts as 8, and (8 - 12) / 2L equals the fall of 2
    // over one cell.
    return cell.valid[o] ? 2.0 * cell.surface - cell.neighbour[o] : cell.surface;
  };
  const double a = (level(3) - level(7)) / (2.0 * L);
  const double b = (level(1) - level(5)) / (2.0 * L);
  out.aspect = AspectOf(a, b);
  // An interior cell keeps its steepest drop as the slope and takes only the aspect from the
  // differences.
  if (!interior)
    out.slope =
        a == 0.0 && b == 0.0 ? 0.0 : std::atan(std::sqrt(a * a + b * b)) * kDegreesPerRadian;
  return out;
}

FlowWeightResult FlowWeights(const CellSurface& cell, const SlopeAspect& sa, FlowPath method,
                             double plan_curvature, int substep, const DirectionValues& previous) {
  FlowWeightResult out;
  out.kind = sa.kind;
  // A river cell gets its earlier weights back and takes no part in the weighting below.
  if (sa.kind == CellKind::kRiver) {
    out.weights = previous;
    return out;
  }
  DirectionValues& w = out.weights;
  bool multiple = sa.kind != CellKind::kInterior || sa.slope == 0.0;
  if (!multiple) {
    // Aspects just west of north become negative so that they round to direction 1: 350 becomes
    // -10, and floor(12.5 / 45) + 1 is 1.
    const double A = sa.aspect > 337.5 ? sa.aspect - 360.0 : sa.aspect;
    const int m = static_cast<int>(std::floor((A + 22.5) / 45.0)) + 1;
    w[m] = 1.0;
    out.main_direction = m;
    if (SplitsFlow(method)) {
      const double e = A - (m - 1) * 45.0;
      const double c0 = std::cos(Radians(e));
      const double phi = Radians(45.0 - std::fabs(e));
      double own = 1.0;
      double cw = (e > 0.0 ? std::sin(phi) : std::cos(phi)) * c0;
      double ccw = (e > 0.0 ? std::cos(phi) : std::sin(phi)) * c0;
      for (double* v : {&own, &cw, &ccw})
        if (*v < kWeightLimit) *v = 0.0;
      const double sum = own + cw + ccw;
      w[m] = own / sum;
      // With a positive curvature the side shares stay 0, and the rescaling below brings the main
      // direction back to 1.
      if (plan_curvature <= 0.0) {
        w[Clockwise(m)] = cw / sum;
        w[CounterClockwise(m)] = ccw / sum;
      }
    }
    double sum = 0.0;
    for (int d = 1; d <= 8; ++d) {
      // No share may run uphill. The remaining shares are rescaled to a sum of 1: 0.5 and 0.3 left
      // after losing 0.2 become 0.625 and 0.375. If none is left, the cell is weighted by its
      // drops to all lower neighbours instead.
      if (w[d] > 0.0 && cell.neighbour[d] > cell.surface) w[d] = 0.0;
      sum += w[d];
    }
    if (sum > 0.0) {
      for (int d = 1; d <= 8; ++d) w[d] /= sum;
    } else {
      multiple = true;
      out.kind = CellKind::kOther;
    }
  }
  if (multiple) {
    w = {};
    out.main_direction = 0;
    double sum = 0.0;
    for (int d = 1; d <= 8; ++d) {
      if (!cell.present[d]) continue;
      const double delta = cell.surface - cell.neighbour[d];
      // The diagonal drop is divided by its longer distance, so weights compare gradients. A
      // straight drop of 0.10 m and a diagonal one of 0.20 m give 0.10 and 0.141, thus shares of
      // 0.41 and 0.59.
      if (delta > kMinimumDrop) w[d] = Diagonal(d) ? delta / kFluxDiagonal : delta;
      sum += w[d];
      if (w[d] > 0.0 && (out.main_direction == 0 || w[d] > w[out.main_direction]))
        out.main_direction = d;
    }
    if (!SplitsFlow(method)) {
      w = {};
      // Without a lower neighbour the main direction is 0 and all weights stay 0, so the cell has
      // no outflow.
      if (out.main_direction != 0) w[out.main_direction] = 1.0;
    } else if (sum > 0.0) {
      for (int d = 1; d <= 8; ++d) w[d] /= sum;
    }
  }
  // Directions that are 0 both times count as unchanged too. A count of 8 lets DirectionalFluxes
  // keep its earlier fluxes.
  if (substep > 0)
    for (int d = 1; d <= 8; ++d)
      if (std::fabs(w[d] - previous[d]) <= kWeightChange) ++out.unchanged;
  return out;
}

// Returns the coefficient by which IterateVelocity multiplies depth and slope. Cultivation 1
// derives it from the residue cover, 2 from the drag of plant stems, and other values use the
// plain surface coefficient.
double FlowResistance(const ResistanceInputs& in, double v, double h, double s) {
  if (in.cultivation == 1) {
    // The Reynolds number picks the coefficient set: 0.1 m/s at a depth of 0.01 m gives 4000, so
    // the first set applies.
    const double re = 4.0 * v * h / kViscosity;
    const auto& [a, b, c] = re < 20000.0 ? in.coeff1 : in.coeff2;
    const double below = a * std::pow(100.0 * in.residue_cover, b);
    // Without residue (or coefficients) the formula has no value: the cover
    // then resists like the plain surface.
    if (!(below > 0.0)) return in.strickler;
    return std::pow(re, c) / below;
  }
  if (in.cultivation != 2) return in.strickler;

  const double dp = in.stem_diameter;
  double lambda = 0.0;
  // Stems thinner than 1 mm, or water shallower than the crop's flow depth, add no drag: lambda
  // stays 0.
  if (dp >= 0.001 && h >= in.crop_flow_depth && h > 0.0 && v > 0.0) {
    const double rp = dp * v * 1e6;
    const double cw = rp < 800.0     ? 3.07 * std::pow(rp, -0.168)
                      : rp < 8000.0  ? 1.0
                      : rp < 10000.0 ? 1.2
                                     : in.drag_above_10000;
    const double r = cw * s;
    double wake = 50.0 * dp;
    if (wake > in.wake_tolerance && in.wake_iterations > 0) {
      // Both branches meet at the ratio 0.04, so x is the smaller of s and v * v / (25 cw).
      const double x = r / (v * v) > 0.04 ? v * v / cw / 25.0 : s;
      for (int it = 0; it < in.wake_iterations; ++it) {
        const double next =
            128.9 * cw * dp * std::pow(1.0 + kGravity * wake * x / (v * v / 2.0), -2.14);
        const double change = std::fabs(next - wake);
        wake = next;
        if (change <= in.wake_tolerance) break;
      }
    }
    const double width = 0.24 * std::pow(wake, 0.59) * std::pow(cw * dp, 0.41);
    // B is at least five stem diameters, which keeps B - dp above 0 and C at 1.25 or less.
    const double B = std::max(5.0 * dp, in.crop_distance_y);
    const double C = B / (B - dp);
    double F = v / std::sqrt(kGravity * h);
    // Limits F so that C * C * C * F stays near two thirds; with C = 1.25, F is at most about
    // 0.34.
    if (C * C * C * F > 0.666) F = 2.0 / (3.0 * C * C * C);
    // The lower limit keeps 2 / (Fp * Fp) at 800 or less in slow, deep water.
    const double Fp = std::max(F, 0.05);
    double E = 0.4;
    if (in.wake_iterations > 0) {
      double f = 0.6;
      double G = f;
      for (int it = 0; it < in.wake_iterations; ++it) {
        G = (f - C) * 2.0 * Fp / (f * f - 1.0);
        const double change = std::fabs(f - G);
        f = G;
        if (change <= 0.0001) break;
      }
      E = 1.0 - G;
    }
    lambda = 4.0 * h * dp / (B * in.crop_distance_x) *
             (1.31 * cw *
                  (1.15 * std::pow(wake / in.crop_distance_x, -0.48) +
                   0.5 * std::pow(width / in.crop_distance_y, 1.1)) +
              E * (2.0 / (Fp * Fp)));
  }
  const double h3 = std::pow(h, 0.3333);
  // With lambda = 0 and h > 0 the terms in h3 cancel and the result is the plain coefficient. At h
  // = 0 the radicand is not a number, fails the comparison and gives 0.001.
  const double radicand = kEightG / (h3 * (kEightG / (in.strickler * in.strickler * h3) + lambda));
  return radicand > 0.0 ? std::sqrt(radicand) : 0.001;
}

Fluxes DirectionalFluxes(const FluxCell& cell, const FluxSettings& settings,
                         const ResistanceInputs& resistance, const Fluxes& previous, int substep,
                         int refresh) {
  const bool recompute = cell.unchanged < 8 || substep == 0 || substep == refresh ||
                         settings.method == FlowPath::kFixedStrickler;
  // Starting from the earlier fluxes gives the velocity iteration a close first value and leaves
  // them as the result when nothing is recomputed.
  Fluxes out = previous;
  if (recompute) {
    const CellSurface& sc = *cell.surface;
    const double L = settings.cellsize;
    const double L2 = L * L;
    const double h = cell.depth;
    const double t_max = settings.longest_substep;
    out.level0 = 0.0;
    double last_bound = 0.0;
    bool carried = false;
    for (int d = 1; d <= 8; ++d) {
      double& v = out.velocity[d];
      double& Q = out.discharge[d];
      const double w = cell.weights[d];
      if (!(w > 0.0 && h > 0.0)) {
        v = 0.0;
        Q = 0.0;
        continue;
      }
      if (v <= 0.0) v = kStartVelocity;
      const double distance = FlowDistance(d, L);
      const double width = distance;
      const double delta = sc.surface - sc.neighbour[d];
      double gradient = delta / distance;
      // When the neighbour's level is not below the cell's ground, the gradient is taken across
      // two cells, from the opposite neighbour to this one. Levels of 10.4 and 10.0 over twice 10
      // m give 0.02. Only interior cells are sure to have both neighbours.
      if (cell.kind == CellKind::kInterior && !(sc.ground > sc.neighbour[d]))
        gradient = (sc.neighbour[Opposite(d)] - sc.neighbour[d]) / (2.0 * distance);
      const double s = gradient > 0.0 ? std::sqrt(gradient) : 0.0;
      const double bound = w * 2.0 * L2 * delta / t_max;  // A1
      // The second limit is the direction's share of the stored water spread over the longest
      // sub-step: 100 m2, w = 0.5, h = 0.01 m and 60 s give 0.0083 m3/s.
      const double q = std::min(bound, L2 * w * h / t_max);

      if (settings.method == FlowPath::kFixedStrickler) {
        // The cap lets water cross at most a twentieth of the distance in the shortest sub-step.
        v = std::min(distance / (20.0 * settings.shortest_substep),
                     10.0 * std::pow(h, kDepthExponent) * s);
        Q = v * width * h;
        out.level0 += Q;
        continue;
      }
      Iterated it = IterateVelocity(resistance, settings, v, q, width, s, 0.0);
      double fc = settings.concentration;
      const double ratio = resistance.strickler > 0.0 ? it.k / resistance.strickler : 1.0;
      // When the shear reaches the critical value, the flow gathers on 1/fc of the width, so the
      // iteration runs again with fc times the discharge. Otherwise fc becomes 1 and the divisions
      // by it below have no effect.
      if (cell.critical_shear <= it.depth * kWaterWeight * s * s * std::pow(ratio, 1.5) && fc > 1.0)
        it = IterateVelocity(resistance, settings, it.velocity, fc * q, width, s, 0.0);
      else
        fc = 1.0;
      // Spread over the full width, the flow may not be deeper than the water in the cell; if it
      // is, the depth is fixed and only the velocity is iterated.
      if (it.depth / fc > h)
        it = IterateVelocity(resistance, settings, it.velocity, q, width, s, fc * h);
      if (it.depth < kSmallestFlowDepth) {
        v = 0.0;
        Q = 0.0;
      } else {
        v = it.velocity;
        Q = v * width * it.depth / fc;
        if (Q > 0.0) {
          last_bound = bound;
          carried = true;
        }
      }
      out.level0 += Q;
    }
    double total = 0.0;
    for (int d = 1; d <= 8; ++d) total += out.discharge[d];
    if (settings.method != FlowPath::kFixedStrickler && carried && total > 0.0) {
      // All discharges shrink by one factor, keeping their ratios, so the total cannot drain more
      // than the cell holds in the longest sub-step. For 100 m2, 0.01 m and 60 s the limit is at
      // most 0.0167 m3/s, so a total of 0.02 is scaled by 0.83 or less.
      const double f = std::min(last_bound, L2 * h / t_max) / total;
      if (f < 1.0) {
        total = 0.0;
        for (int d = 1; d <= 8; ++d)
          if (out.discharge[d] > 0.0) {
            out.discharge[d] *= f;
            total += out.discharge[d];
          }
      }
    }
    out.total = total;
    out.level0 = total;
  }
  // Runs for reused fluxes as well; without a main direction level0 keeps the value it had.
  if (cell.main_direction != 0) out.level0 = out.discharge[cell.main_direction];
  return out;
}

// Takes the shortest time in which water crosses one cell size: 10 m at 0.5 m/s gives 20 s. Only
// the diffusion wave accepts negative velocities, hence the absolute value. If no direction flows,
// kNoStableStep is returned.
double StableSubStep(double cellsize, const DirectionValues& weights,
                     const DirectionValues& velocity, FlowPath method) {
  double stable = kNoStableStep;
  for (int d = 1; d <= 8; ++d) {
    const double v = velocity[d];
    if (method == FlowPath::kDiffusionWave) {
      if (v != 0.0) stable = std::min(stable, std::fabs(cellsize / v));
    } else if (weights[d] > kWeightLimit && v > 0.00001) {
      stable = std::min(stable, cellsize / v);
    }
  }
  return stable;
}

// Fits the 3 x 3 levels, stored row by row from the north-west with the cell at z[4]. A valley
// across the flow is positive: sides 1 m above the cell at L = 10 m, falling due south, give 0.02.
double PlanCurvature(const std::array<double, 9>& z, double cellsize) {
  const double L = cellsize;
  const double D = ((z[3] + z[5]) / 2.0 - z[4]) / (L * L);
  const double E = ((z[1] + z[7]) / 2.0 - z[4]) / (L * L);
  const double F = (-z[0] + z[2] + z[6] - z[8]) / (4.0 * L * L);
  const double G = (z[5] - z[3]) / (2.0 * L);
  const double H = (z[1] - z[7]) / (2.0 * L);
  // Without a gradient the flow has no direction and the quotient below would divide by 0.
  if (G == 0.0 && H == 0.0) return 0.0;
  return 2.0 * (D * H * H + E * G * G - F * G * H) / (G * G + H * H);
}

}  // namespace torva::surface

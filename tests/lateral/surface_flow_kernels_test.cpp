#include "lateral/surface_flow_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "support/test_support.h"

namespace torva::surface {
namespace {

constexpr double kL = 100.0;  // cell size [m]

// An interior cell of the surface level(dr, dc) [m] (dr rows to the south,
// dc columns to the east of the cell).
CellSurface CellOf(const std::function<double(int, int)>& level) {
  CellSurface cell;
  cell.cellsize = kL;
  cell.ground = cell.surface = level(0, 0);
  for (int d = 1; d <= 8; ++d) {
    cell.neighbour[d] = level(kRowStep[d], kColStep[d]);
    cell.valid[d] = cell.present[d] = true;
  }
  return cell;
}

// A plane falling towards azimuth `deg` (0 north, clockwise) by `drop` m
// per m.
std::function<double(int, int)> Plane(double deg, double drop) {
  const double a = deg / kDegreesPerRadian;
  return [=](int dr, int dc) {
    const double east = dc * kL, north = -dr * kL;
    return 1000.0 - drop * (std::sin(a) * east + std::cos(a) * north);
  };
}

TEST(SurfaceSlopeAndAspect, PlanesFallingTowardsEachDirection) {
  for (int d = 1; d <= 8; ++d) {
    SCOPED_TRACE(d);
    // Orthogonal planes fall 0.1 m per cell edge; a diagonal plane falls
    // 0.1 m east and north each, 0.2 m over the diagonal of 1.414 L.
    const double rs = kRowStep[d], cs = kColStep[d];
    const auto level = [&](int dr, int dc) { return 500.0 - 0.1 * (rs * dr + cs * dc); };
    const SlopeAspect sa = SlopeAndAspect(CellOf(level));
    EXPECT_EQ(sa.kind, CellKind::kInterior);
    const double slope = Diagonal(d) ? 0.2 / (1.414 * kL) : 0.1 / kL;
    EXPECT_NEAR(sa.slope, slope, 1e-12 * slope);
    EXPECT_EQ(sa.aspect, (d - 1) * 45.0);
  }
}

TEST(SurfaceSlopeAndAspect, PlaneBetweenTwoDirectionsTakesTheNearerOne) {
  struct Case {
    double azimuth, aspect;
  } cases[] = {{10, 0}, {30, 45}, {100, 90}, {160, 180}, {200, 180}, {250, 270}, {340, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.azimuth);
    EXPECT_EQ(SlopeAndAspect(CellOf(Plane(c.azimuth, 0.05))).aspect, c.aspect);
  }
}

// gdaldem computes the aspect of the same planes from the whole 3 x 3 block
// (Horn's method); on planes falling along the eight directions it agrees.
TEST(SurfaceSlopeAndAspect, AspectAgreesWithGdaldem) {
  if (test::RunCommand("command -v gdaldem", ".").status != 0) GTEST_SKIP() << "no gdaldem";
  test::TempDir dir;
  for (int d = 1; d <= 8; ++d) {
    SCOPED_TRACE(d);
    const auto level = Plane((d - 1) * 45.0, 0.001);
    std::string grid = "ncols 3\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\n";
    for (int dr = -1; dr <= 1; ++dr) {
      for (int dc = -1; dc <= 1; ++dc) grid += std::to_string(level(dr, dc)) + " ";
      grid += "\n";
    }
    test::WriteFile(dir.file("z.asc"), grid);
    ASSERT_EQ(
        test::RunCommand("gdaldem aspect -q -of AAIGrid z.asc a.asc", dir.path().string()).status,
        0);
    const test::RunResult value =
        test::RunCommand("gdallocationinfo -valonly a.asc 1 1", dir.path().string());
    const double gdal = std::stod(value.output);
    EXPECT_NEAR(std::fmod(gdal, 360.0), SlopeAndAspect(CellOf(level)).aspect, 1e-3);
  }
}

TEST(SurfaceSlopeAndAspect, TiesAmongDirectionsTwoToEightUseCentralDifferences) {
  // East and south fall equally: the central differences point south-east.
  const auto east_south = [](int dr, int dc) {
    return dr == 0 && dc == 1 ? 9.0 : dr == 1 && dc == 0 ? 9.0 : 10.0;
  };
  SlopeAspect sa = SlopeAndAspect(CellOf(east_south));
  EXPECT_DOUBLE_EQ(sa.slope, 1.0 / kL);
  EXPECT_NEAR(sa.aspect, 135.0, 1e-9);
  // North and east: direction 1 does not count as a tie, north stays.
  const auto north_east = [](int dr, int dc) {
    return dr == -1 && dc == 0 ? 9.0 : dr == 0 && dc == 1 ? 9.0 : 10.0;
  };
  sa = SlopeAndAspect(CellOf(north_east));
  EXPECT_DOUBLE_EQ(sa.aspect, 0.0);

  // A border cell mirrors its missing western neighbour: the slope becomes
  // the angle of the central differences in degrees.
  CellSurface border = CellOf(east_south);
  border.on_border = true;
  for (int d : {6, 7, 8}) border.valid[d] = border.present[d] = false;
  sa = SlopeAndAspect(border);
  EXPECT_EQ(sa.kind, CellKind::kOther);
  const double a = (9.0 - 11.0) / (2 * kL), b = (10.0 - 9.0) / (2 * kL);
  EXPECT_DOUBLE_EQ(sa.slope, std::atan(std::sqrt(a * a + b * b)) * kDegreesPerRadian);
  EXPECT_DOUBLE_EQ(sa.aspect, -90.0 + 180.0 - std::atan(b / a) * kDegreesPerRadian);
}

TEST(SurfaceSlopeAndAspect, RiverCellHasNoSlope) {
  CellSurface cell = CellOf(Plane(90, 0.1));
  cell.river = true;
  const SlopeAspect sa = SlopeAndAspect(cell);
  EXPECT_EQ(sa.kind, CellKind::kRiver);
  EXPECT_EQ(sa.slope, 0.0);
  EXPECT_EQ(sa.aspect, 0.0);
}

FlowWeightResult WeightsOf(const CellSurface& cell, FlowPath method, double curvature = 0.0) {
  return FlowWeights(cell, SlopeAndAspect(cell), method, curvature, 0, {});
}

TEST(SurfaceFlowWeights, SplitMethodsSpreadOverThreeDirections) {
  const CellSurface north = CellOf(Plane(0, 0.1));
  for (FlowPath m : {FlowPath::kSplitGround, FlowPath::kSplitWater}) {
    SCOPED_TRACE(static_cast<int>(m));
    const FlowWeightResult w = WeightsOf(north, m);
    EXPECT_EQ(w.main_direction, 1);
    EXPECT_NEAR(w.weights[1], 1.0 / (1.0 + std::sqrt(2.0)), 1e-12);                   // 0.414
    EXPECT_NEAR(w.weights[2], 0.5 * std::sqrt(2.0) / (1.0 + std::sqrt(2.0)), 1e-12);  // 0.293
    EXPECT_NEAR(w.weights[8], w.weights[2], 1e-12);
    for (int d : {3, 4, 5, 6, 7}) EXPECT_EQ(w.weights[d], 0.0);
    // A positive plan curvature keeps only the main direction.
    const FlowWeightResult convex = WeightsOf(north, m, 0.01);
    for (int d = 1; d <= 8; ++d) EXPECT_EQ(convex.weights[d], d == 1 ? 1.0 : 0.0);
  }
}

TEST(SurfaceFlowWeights, SingleDirectionMethodsUseTheMainDirection) {
  for (FlowPath m : {FlowPath::kSingleGround, FlowPath::kSingleWater, FlowPath::kFixedStrickler})
    for (double azimuth : {30.0, 100.0, 200.0}) {
      SCOPED_TRACE(azimuth);
      const FlowWeightResult w = WeightsOf(CellOf(Plane(azimuth, 0.05)), m);
      const int main = static_cast<int>(std::floor((azimuth + 22.5) / 45.0)) + 1;
      EXPECT_EQ(w.main_direction, main);
      for (int d = 1; d <= 8; ++d) EXPECT_EQ(w.weights[d], d == main ? 1.0 : 0.0);
    }
}

TEST(SurfaceFlowWeights, PitHasNoOutflow) {
  const auto pit = [](int dr, int dc) { return dr == 0 && dc == 0 ? 5.0 : 6.0 + dr * 0.1; };
  for (FlowPath m : {FlowPath::kSplitGround, FlowPath::kSingleGround}) {
    const CellSurface cell = CellOf(pit);
    const SlopeAspect sa = SlopeAndAspect(cell);
    EXPECT_LT(sa.slope, 0.0);
    const FlowWeightResult w = FlowWeights(cell, sa, m, 0.0, 0, {});
    EXPECT_EQ(w.main_direction, 0);
    EXPECT_EQ(w.kind, CellKind::kOther);
    for (int d = 1; d <= 8; ++d) EXPECT_EQ(w.weights[d], 0.0);
  }
}

TEST(SurfaceFlowWeights, BorderCellsShareByDropAndCountUnchangedWeights) {
  // A border cell (kind 3): drops 1 m north, 2 m north-east, 0.5 m east.
  CellSurface cell = CellOf([](int dr, int dc) {
    if (dr == -1 && dc == 0) return 9.0;
    if (dr == -1 && dc == 1) return 8.0;
    if (dr == 0 && dc == 1) return 9.5;
    return dr == 0 && dc == 0 ? 10.0 : 10.5;
  });
  cell.on_border = true;
  cell.present[7] = cell.valid[7] = false;
  const double ne = 2.0 / 1.4142135, sum = 1.0 + ne + 0.5;
  FlowWeightResult w = WeightsOf(cell, FlowPath::kSplitGround);
  EXPECT_EQ(w.main_direction, 2);
  EXPECT_DOUBLE_EQ(w.weights[1], 1.0 / sum);
  EXPECT_DOUBLE_EQ(w.weights[2], ne / sum);
  EXPECT_DOUBLE_EQ(w.weights[3], 0.5 / sum);
  EXPECT_EQ(w.unchanged, 0);  // first sub-step
  w = WeightsOf(cell, FlowPath::kSingleGround);
  for (int d = 1; d <= 8; ++d) EXPECT_EQ(w.weights[d], d == 2 ? 1.0 : 0.0);

  // Later sub-steps count the directions within 0.01 of the old weights.
  DirectionValues old = w.weights;
  old[2] = 0.995;
  old[5] = 0.02;
  const FlowWeightResult again =
      FlowWeights(cell, SlopeAndAspect(cell), FlowPath::kSingleGround, 0.0, 3, old);
  EXPECT_EQ(again.unchanged, 7);
}

// Worked out beside the model from the formulas (Python, see the values).
TEST(SurfaceFlowResistance, MatchesIndependentValuesForTheThreeCultivations) {
  ResistanceInputs in;
  in.strickler = 10.0;
  in.coeff1 = {0.0198, 0.712, 0.142};
  in.coeff2 = {0.03, 0.5, 0.2};
  in.residue_cover = 0.2;
  in.crop_distance_x = in.crop_distance_y = 0.3;
  in.drag_above_10000 = 1.5;
  in.crop_flow_depth = 0.001;
  in.wake_tolerance = 0.001;
  in.wake_iterations = 20;
  in.stem_diameter = 0.005;

  in.cultivation = 1;  // Re = 2000: first coefficients; Re = 1e5: second ones
  EXPECT_NEAR(FlowResistance(in, 0.05, 0.01, 0.1), 17.609527869163674, 1e-9);
  EXPECT_NEAR(FlowResistance(in, 0.5, 0.05, 0.1), 74.535599249993, 1e-9);
  in.cultivation = 2;  // stem Reynolds number 250, wake length iterated
  EXPECT_NEAR(FlowResistance(in, 0.05, 0.02, 0.1), 9.1398661863704, 1e-9);
  in.stem_diameter = 0.0005;  // thin stems add nothing
  EXPECT_NEAR(FlowResistance(in, 0.05, 0.02, 0.1), 10.0, 1e-9);
  in.cultivation = 3;
  EXPECT_EQ(FlowResistance(in, 0.05, 0.02, 0.1), 10.0);
}

TEST(SurfaceDirectionalFluxes, CappedFilmFlowsWithStricklerVelocity) {
  const double I = 0.01, h = 0.01, k_st = 20.0;
  const CellSurface surface = CellOf(Plane(0, I));
  FluxCell cell;
  cell.surface = &surface;
  cell.kind = CellKind::kInterior;
  cell.main_direction = 1;
  cell.weights[1] = 1.0;
  cell.depth = h;
  cell.critical_shear = 1e9;
  FluxSettings settings;
  settings.method = FlowPath::kSingleGround;
  settings.cellsize = kL;
  settings.shortest_substep = 1.0;
  settings.longest_substep = 60.0;
  settings.velocity_tolerance = 1e-9;
  settings.velocity_iterations = 50;
  ResistanceInputs in;
  in.cultivation = 3;
  in.strickler = k_st;
  const Fluxes f = DirectionalFluxes(cell, settings, in, {}, 0, 0);
  const double v = k_st * std::pow(h, 2.0 / 3.0) * std::sqrt(I);
  // The depth exponent is 0.66667.
  EXPECT_NEAR(f.velocity[1], v, 1e-4 * v);
  EXPECT_NEAR(f.discharge[1], v * kL * h, 1e-4 * v * kL * h);
  EXPECT_EQ(f.level0, f.discharge[1]);
  for (int d = 2; d <= 8; ++d) EXPECT_EQ(f.discharge[d], 0.0);

  // A dry cell moves nothing.
  cell.depth = 0.0;
  const Fluxes dry = DirectionalFluxes(cell, settings, in, {}, 0, 0);
  EXPECT_EQ(dry.velocity[1], 0.0);
  EXPECT_EQ(dry.discharge[1], 0.0);

  // Unchanged weights keep the discharges of the previous sub-step, except
  // in the refresh sub-step.
  cell.depth = h;
  cell.unchanged = 8;
  Fluxes previous;
  previous.discharge[1] = 7.0;
  EXPECT_EQ(DirectionalFluxes(cell, settings, in, previous, 2, 5).discharge[1], 7.0);
  EXPECT_NEAR(DirectionalFluxes(cell, settings, in, previous, 5, 5).discharge[1], v * kL * h,
              1e-4 * v * kL * h);
}

TEST(SurfaceStableSubStep, IsCellSizeOverTheLargestVelocity) {
  DirectionValues w{}, v{};
  w[1] = 0.5;
  v[1] = 0.2;
  w[3] = 0.5;
  v[3] = 0.5;
  w[5] = 0.00005;  // too small a weight to count
  v[5] = 5.0;
  EXPECT_DOUBLE_EQ(StableSubStep(kL, w, v, FlowPath::kSplitGround), kL / 0.5);
  EXPECT_EQ(StableSubStep(kL, {}, {}, FlowPath::kSplitGround), kNoStableStep);
  // The diffusion wave counts every non-zero velocity, whatever its sign.
  v[7] = -2.0;
  EXPECT_DOUBLE_EQ(StableSubStep(kL, {}, v, FlowPath::kDiffusionWave), kL / 5.0);
}

TEST(SurfacePlanCurvature, EqualsTheClosedFormOnQuadraticSurfaces) {
  // z = A x^2 + B y^2 + C x y + D x + E y, x east and y north of the origin:
  // the finite differences are exact on it.
  struct Surface {
    double A, B, C, D, E;
  } surfaces[] = {
      {1e-3, 2e-3, 0.0, 0.1, 0.05}, {-1e-3, 1e-3, 5e-4, -0.2, 0.3}, {2e-3, 2e-3, 0.0, 0.0, 0.0}};
  for (const Surface& s : surfaces)
    for (double x0 : {-300.0, 0.0, 200.0})
      for (double y0 : {-100.0, 400.0}) {
        const auto z = [&](double x, double y) {
          return s.A * x * x + s.B * y * y + s.C * x * y + s.D * x + s.E * y;
        };
        std::array<double, 9> block{};
        for (int i = 0; i < 9; ++i) block[i] = z(x0 + (i % 3 - 1) * kL, y0 - (i / 3 - 1) * kL);
        const double zx = 2 * s.A * x0 + s.C * y0 + s.D, zy = 2 * s.B * y0 + s.C * x0 + s.E;
        const double zxx = 2 * s.A, zyy = 2 * s.B, zxy = s.C;
        const double expected =
            zx == 0 && zy == 0
                ? 0.0
                : (zxx * zy * zy + zyy * zx * zx - 2 * zxy * zx * zy) / (zx * zx + zy * zy);
        EXPECT_NEAR(PlanCurvature(block, kL), expected, 1e-12) << x0 << " " << y0;
      }
}

}  // namespace
}  // namespace torva::surface

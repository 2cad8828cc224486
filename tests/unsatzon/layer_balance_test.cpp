// The balance correction and the iteration error of the Richards column.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "unsatzon/column_fixture.h"
#include "unsatzon/richards_column.h"

namespace torva {
namespace {

using test::Column;
using test::LayerSpec;
using test::Uniform;

// One layer of 1 m with dt = 1 s: the contents change by the net flux.
// theta_old 0.3, theta_sat 0.4, theta_res 0.05.
struct BalanceCase {
  const char* name;
  // Fluxes are positive upwards: a negative u enters through the top, a positive d enters from
  // below and a negative d leaves through the bottom. s_in adds river water; interflow and s_out
  // take water away.
  double u, d, interflow, s_in, s_out;
  // With 0 both river terms stay as they are, with 1 the outflow may shrink, and the inflow is cut
  // only with 2.
  int reinfiltration;
  double eu, ed, einterflow, es_in, es_out;
  // 10: the layer cannot be mended, every walk marks a change. Else it is
  // mended (further walks may still shave off rounding residues).
  int passes;
};

TEST(CorrectLayerBalance, ExcessAndDeficitCasesOfHandMadeLayers) {
  // Worked through for "top inflow, then river": 0.3 + 0.1 + 0.3 = 0.7 lies 0.3 above saturation,
  // so the top gives its whole 0.1 and the river the other 0.2, which leaves 0.1. In "bottom
  // outflow, then interflow" the content would fall to -0.3, which is 0.35 short of the residual:
  // the bottom gives 0.2 and the interflow 0.15.
  const BalanceCase cases[] = {
      // Excess: taken from the inflow through the top, then from below, then
      // from the river inflow.
      {"top inflow", -0.3, 0.0, 0.0, 0.0, 0.0, 0, -0.1, 0.0, 0.0, 0.0, 0.0, 0},
      {"top inflow, then river", -0.1, 0.0, 0.0, 0.3, 0.0, 2, 0.0, 0.0, 0.0, 0.1, 0.0, 0},
      {"top inflow, then from below", -0.1, 0.3, 0.0, 0.0, 0.0, 0, 0.0, 0.1, 0.0, 0.0, 0.0, 0},
      {"top, below, river; rest leaves to the river", -0.1, 0.1, 0.0, 0.4, 0.0, 2, 0.0, 0.0, 0.0,
       0.1, 0.0, 0},
      {"only the river can give", 0.1, -0.05, 0.0, 0.5, 0.0, 2, 0.1, -0.05, 0.0, 0.25, 0.0, 0},
      {"nothing may give: ten passes", 0.1, -0.05, 0.0, 0.5, 0.0, 1, 0.1, -0.05, 0.0, 0.5, 0.0, 10},
      {"inflow from below", 0.1, 0.5, 0.0, 0.0, 0.0, 0, 0.1, 0.2, 0.0, 0.0, 0.0, 0},
      {"from below, then river", 0.1, 0.1, 0.0, 0.5, 0.0, 2, 0.1, 0.0, 0.0, 0.2, 0.0, 0},
      // Deficit: taken from the outflow through the bottom or top, then the
      // interflow, then the river outflow.
      {"bottom outflow", 0.0, -0.4, 0.0, 0.0, 0.0, 0, 0.0, -0.25, 0.0, 0.0, 0.0, 0},
      {"bottom outflow, then interflow", -0.1, -0.2, 0.5, 0.0, 0.0, 0, -0.1, 0.0, 0.35, 0.0, 0.0,
       0},
      {"bottom outflow, then river", 0.0, -0.1, 0.0, 0.0, 0.4, 1, 0.0, 0.0, 0.0, 0.0, 0.25, 0},
      {"river outflow kept with switch 0", 0.0, -0.1, 0.0, 0.0, 0.4, 0, 0.0, 0.0, 0.0, 0.0, 0.4,
       10},
      {"interflow", 0.0, 0.1, 0.5, 0.0, 0.0, 0, 0.0, 0.1, 0.35, 0.0, 0.0, 0},
      {"top outflow", 0.3, 0.1, 0.2, 0.0, 0.0, 0, 0.15, 0.1, 0.2, 0.0, 0.0, 0},
      {"top outflow, then interflow", 0.05, 0.01, 0.4, 0.0, 0.0, 0, 0.0, 0.01, 0.26, 0.0, 0.0, 0},
      {"top outflow beside bottom inflow", 0.2, -0.1, 0.0, 0.0, 0.0, 0, 0.15, -0.1, 0.0, 0.0, 0.0,
       0},
  };
  for (const BalanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Column col(Uniform(1, LayerSpec{1.0, 1e-5, 2.0, 1.5, 0.05, 0.4}));
    col.SetTheta(1, 0.3);
    col.settings.groundwater = true;
    col.settings.reinfiltration = c.reinfiltration;
    col.v.q_down[0] = c.u;
    col.v.q_down[1] = c.d;
    col.v.interflow_layer[1] = c.interflow;
    col.v.river_inflow_layer[1] = c.s_in;
    col.v.river_outflow_layer[1] = c.s_out;
    // Both totals start as the layer's own river flux, so with a single layer each cut has to
    // appear equally in the total and in the layer.
    double in_total = c.s_in;
    double out_total = c.s_out;
    const int passes = CorrectLayerBalance(BalanceInputs{0, 10, 1, 1.0}, col.soil, col.settings,
                                           col.cell, col.v, in_total, out_total);
    EXPECT_NEAR(col.v.q_down[0], c.eu, 1e-12);
    EXPECT_NEAR(col.v.q_down[1], c.ed, 1e-12);
    EXPECT_NEAR(col.v.interflow_layer[1], c.einterflow, 1e-12);
    EXPECT_NEAR(col.v.river_inflow_layer[1], c.es_in, 1e-12);
    EXPECT_NEAR(col.v.river_outflow_layer[1], c.es_out, 1e-12);
    EXPECT_NEAR(in_total, c.es_in, 1e-12);
    EXPECT_NEAR(out_total, c.es_out, 1e-12);
    // The 0 in the table is a marker, not an expected count; a mended layer is judged by its
    // content instead.
    if (c.passes == 10) {
      EXPECT_EQ(passes, 10);
    } else {
      // The mended layer lies within its limits.
      const double theta = (col.v.q_down[1] - col.v.q_down[0] - col.v.interflow_layer[1] -
                            col.v.river_outflow_layer[1] + col.v.river_inflow_layer[1]) +
                           0.3;
      // With 1 m and 1 s a flux is numerically a change of content, so the corrected fluxes plus
      // the old 0.3 give the new content. The margin absorbs rounding.
      EXPECT_LE(theta, 0.4 + 1e-12);
      EXPECT_GE(theta, 0.05 - 1e-12);
    }
  }
}

TEST(CorrectLayerBalance, FrozenWaterRaisesTheLowerLimit) {
  // Half of the water frozen and fully effective: the layer keeps
  // 0.05 + 0.5 (0.3 - 0.05) = 0.175.
  Column col(Uniform(1, LayerSpec{1.0, 1e-5, 2.0, 1.5, 0.05, 0.4}), 1000.0, 0, true);
  col.SetTheta(1, 0.3);
  col.v.liquid_share[1] = 0.5;
  // Unlimited, this outflow would leave 0.3 - 0.4 = -0.1. Stopping at 0.175 lets 0.125 out, where
  // the residual content alone would have allowed 0.25.
  col.v.q_down[1] = -0.4;
  double in = 0.0, out = 0.0;
  CorrectLayerBalance(BalanceInputs{0, 10, 1, 1.0}, col.soil, col.settings, col.cell, col.v, in,
                      out);
  EXPECT_NEAR(col.v.q_down[1], -0.125, 1e-12);
}

// One solver step of heavy rain on a dry column: heads, fluxes, balance
// correction and iteration error, pass after pass. The infiltration equals
// the storage change plus the interflow, and no layer leaves its limits.
TEST(RichardsPass, InfiltrationEqualsStorageChangePlusInterflow) {
  const double dt = 600.0;
  const double rain = 2e-5;  // [m/s]
  Column col(Uniform(5));
  for (int j = 1; j <= 5; ++j) col.SetTheta(j, 0.2);
  col.cell.groundwater_layer = 5;
  // Five layers of 0.2 m reach 1 m down, so a water table 0.9 m below the surface lies inside
  // layer 5, in step with groundwater_layer.
  col.cell.groundwater_distance = -0.9;
  // Density and slope are both factors of the interflow; with either at zero the lateral term of
  // the balance would go untested.
  col.cell.channel_density = 0.01;
  col.cell.tangens_beta = 0.3;
  int counter = 0;
  LayerFluxTotals totals;
  // The order is fixed by the data: heads drive the fluxes, the correction bounds them, and
  // IterationError turns the corrected fluxes into theta and the theta_iter that the heads of the
  // next pass read. Taking the error before the correction would yield contents that no longer
  // match the final fluxes.
  for (int pass = 0; pass < 30; ++pass) {
    HydraulicHeads(0, pass, 1, col.soil, col.cell, col.v);
    LayerFluxes(LayerFluxInputs{rain, dt, 1}, col.soil, col.settings, col.cell, col.v, totals);
    CorrectLayerBalance(BalanceInputs{0, 10, 1, dt}, col.soil, col.settings, col.cell, col.v,
                        totals.river_inflow, totals.river_outflow);
    IterationError(0, pass, 1, dt, col.cell, col.v, counter);
  }
  double stored = 0.0;
  double lateral = 0.0;
  for (int j = 1; j <= 5; ++j) {
    // Change of content times the layer thickness of 0.2 m, in mm like the flux sums below.
    stored += (col.v.theta[j] - col.v.theta_old[j]) * 0.2 * 1000.0;
    lateral += col.v.interflow_layer[j] * dt * 1000.0;
    EXPECT_LE(col.v.theta[j], 0.45 + 1e-12) << j;
    EXPECT_GE(col.v.theta[j], 0.05 - 1e-12) << j;
  }
  // The sign turns the upward-positive top flux into infiltration. The bottom flux keeps its sign,
  // because upward flow there feeds the column.
  const double infiltrated = -col.v.q_down[0] * dt * 1000.0;
  const double bottom = col.v.q_down[5] * dt * 1000.0;
  EXPECT_GT(infiltrated, 0.0);
  // Less than the rain of 2e-5 * 600 * 1000 = 12 mm may enter, but not more.
  EXPECT_LE(infiltrated, rain * dt * 1000.0 + 1e-12);
  EXPECT_NEAR(infiltrated + bottom, stored + lateral, 1e-9);
}

// A random column of `layers` layers with fluxes that overfill and empty
// layers, consistent river totals and every layer active.
void RandomColumn(std::mt19937& rng, Column& col, double& in_total, double& out_total) {
  std::uniform_real_distribution<double> theta(0.06, 0.44);
  // Over 600 s and 0.2 m a flux of 2e-4 moves the content by 0.6, more than the whole span from
  // 0.05 to 0.45, so layers do overfill and run empty.
  std::uniform_real_distribution<double> flux(-2e-4, 2e-4);
  std::uniform_real_distribution<double> river(0.0, 1e-4);
  std::bernoulli_distribution has(0.3);
  in_total = 0.0;
  out_total = 0.0;
  col.v.q_down[0] = flux(rng);
  for (int j = 1; j <= col.v.L; ++j) {
    col.SetTheta(j, theta(rng));
    col.v.q_down[j] = flux(rng);
    // The amount is drawn only if the layer has the flux, so the number of draws varies from
    // column to column. Two generators in the same state still stay in step.
    col.v.interflow_layer[j] = has(rng) ? river(rng) : 0.0;
    col.v.river_inflow_layer[j] = has(rng) ? river(rng) : 0.0;
    col.v.river_outflow_layer[j] = has(rng) ? river(rng) : 0.0;
    in_total += col.v.river_inflow_layer[j];
    out_total += col.v.river_outflow_layer[j];
  }
  col.cell.groundwater_layer = col.v.L;
}

TEST(CorrectLayerBalance, BothFormsAgreeAndRiverTotalsFollowTheLayers) {
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<int> count(2, 199);
  for (int trial = 0; trial < 60; ++trial) {
    const int layers = count(rng);
    // Cycles through the three switch settings, 20 trials each.
    const int reinfiltration = trial % 3;
    SCOPED_TRACE(layers);
    Column direct(Uniform(layers));
    Column copied(Uniform(layers));
    double in_a = 0.0, out_a = 0.0, in_b = 0.0, out_b = 0.0;
    // The copy is taken before the first draw, so both columns receive identical values while rng
    // itself moves on to new ones for the next trial.
    std::mt19937 same = rng;
    RandomColumn(rng, direct, in_a, out_a);
    RandomColumn(same, copied, in_b, out_b);
    const double in_start = in_a;
    const double out_start = out_a;
    std::vector<double> s_in_start, s_out_start;
    for (int j = 1; j <= layers; ++j) {
      s_in_start.push_back(direct.v.river_inflow_layer[j]);
      s_out_start.push_back(direct.v.river_outflow_layer[j]);
    }
    for (Column* c : {&direct, &copied}) {
      c->settings.groundwater = true;
      c->settings.reinfiltration = reinfiltration;
    }
    const BalanceInputs in{0, 10, 1, 600.0};
    const int pa =
        CorrectLayerBalance(in, direct.soil, direct.settings, direct.cell, direct.v, in_a, out_a);
    const int pb = CorrectLayerBalanceCopied(in, copied.soil, copied.settings, copied.cell,
                                             copied.v, in_b, out_b);
    EXPECT_EQ(pa, pb);
    EXPECT_GE(pa, 1);
    EXPECT_LE(pa, 10);
    // Exact equality on purpose: the two forms must agree to the last bit, not merely within a
    // tolerance.
    EXPECT_EQ(in_a, in_b);
    EXPECT_EQ(out_a, out_b);
    double in_sum = 0.0, out_sum = 0.0;
    for (int j = 0; j <= layers; ++j) {
      ASSERT_EQ(direct.v.q_down[j], copied.v.q_down[j]) << j;
      if (j == 0) continue;
      ASSERT_EQ(direct.v.interflow_layer[j], copied.v.interflow_layer[j]) << j;
      ASSERT_EQ(direct.v.river_inflow_layer[j], copied.v.river_inflow_layer[j]) << j;
      ASSERT_EQ(direct.v.river_outflow_layer[j], copied.v.river_outflow_layer[j]) << j;
      in_sum += direct.v.river_inflow_layer[j];
      out_sum += direct.v.river_outflow_layer[j];
      // The saved start values are indexed from 0, the layers from 1.
      const auto k = static_cast<std::size_t>(j - 1);
      if (reinfiltration <= 1) {
        EXPECT_EQ(direct.v.river_inflow_layer[j], s_in_start[k]);
      }
      if (reinfiltration == 0) {
        EXPECT_EQ(direct.v.river_outflow_layer[j], s_out_start[k]);
      }
    }
    // A total adjusted along with the cuts can round differently from a fresh sum over the layers,
    // hence a tolerance here and exact comparison where nothing may change.
    EXPECT_NEAR(in_a, in_sum, 1e-15);
    EXPECT_NEAR(out_a, out_sum, 1e-15);
    if (reinfiltration <= 1) {
      EXPECT_EQ(in_a, in_start);
    }
    if (reinfiltration == 0) {
      EXPECT_EQ(out_a, out_start);
    }
  }
}

TEST(CorrectLayerBalance, StopsAfterAWalkThatChangesNothing) {
  Column col(Uniform(3));
  for (int j = 1; j <= 3; ++j) col.SetTheta(j, 0.3);
  col.cell.groundwater_layer = 3;
  double in = 0.0, out = 0.0;
  // No flux is set and 0.3 is within the limits, so the first walk finds nothing to mend; that
  // walk itself still counts as one pass.
  EXPECT_EQ(CorrectLayerBalance(BalanceInputs{0, 10, 1, 600.0}, col.soil, col.settings, col.cell,
                                col.v, in, out),
            1);
}

TEST(IterationError, HalvesUpToThePassThreeThenRunningMean) {
  Column col(Uniform(3, LayerSpec{0.5}));
  for (int j = 1; j <= 3; ++j) col.SetTheta(j, 0.3);
  col.cell.groundwater_layer = 1;
  // Layer 2 gains 1e-5 m/s net over 1000 s: +0.02.
  col.v.q_down[1] = -1e-5;
  int counter = 0;
  double err = IterationError(0, 2, 1, 1000.0, col.cell, col.v, counter);
  // The flux through boundary 1 leaves layer 1 and enters layer 2, so one loses what the other
  // gains: 1e-5 * 1000 / 0.5 = 0.02.
  EXPECT_NEAR(col.v.theta[1], 0.3 - 0.02, 1e-12);
  EXPECT_NEAR(col.v.theta[2], 0.3 + 0.02, 1e-12);
  EXPECT_NEAR(col.v.theta_iter[2], 0.31, 1e-12);  // halfway from 0.3
  EXPECT_NEAR(err, 0.02, 1e-12);
  EXPECT_EQ(counter, 0);

  // Fifth pass: running mean over two earlier values.
  col.v.q_down[1] = -2e-5;
  err = IterationError(0, 5, 1, 1000.0, col.cell, col.v, counter);
  EXPECT_EQ(counter, 2);
  // The change of 2e-5 * 1000 / 0.5 = 0.04 is added to the old content 0.3, not to the 0.32 of the
  // call before.
  EXPECT_NEAR(col.v.theta[2], 0.34, 1e-12);
  // The earlier iterate weighs twice: (0.62 + 0.34) / 3 = 0.32.
  EXPECT_NEAR(col.v.theta_iter[2], (2.0 * 0.31 + 0.34) / 3.0, 1e-12);
  // This is 0.34 against the 0.32 of the previous call; measured from the iterate 0.31 it would be
  // 0.03.
  EXPECT_NEAR(err, 0.02, 1e-12);

  // Contents stay within [0, 1].
  col.v.q_down[1] = -1.0;
  IterationError(0, 6, 1, 1000.0, col.cell, col.v, counter);
  // The flux would shift the content by 2000. The clipping bounds are 0 and 1, not the residual
  // and saturated contents, which are the concern of the balance correction.
  EXPECT_EQ(col.v.theta[1], 0.0);
  EXPECT_EQ(col.v.theta[2], 1.0);

  // An empty active range.
  EXPECT_EQ(IterationError(3, 7, 1, 1000.0, col.cell, col.v, counter), 0.0);
}

}  // namespace
}  // namespace torva

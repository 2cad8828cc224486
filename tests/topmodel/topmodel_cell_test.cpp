// The per-cell formulas of the soil model's time step against values worked
// out by hand, with the edge cases of every branch.
#include "topmodel/topmodel_cell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace torva::topmodel {
namespace {

// nFK 100 mm, D_cap 25 mm, SHmax 5 mm, Rrueck 0.5, Pgrenz 6 mm, K 2 mm,
// Kkorr 1.5, m 20 mm, alpha 0.1.
CellParameters Params() {
  CellParameters p;
  p.nfk = 100.0;
  p.k = 2.0;
  p.d_cap = 25.0;
  p.sh_max = 5.0;
  p.r_rueck = 0.5;
  p.p_grenz = 6.0;
  p.f_qi = 0.9;
  p.k_korr = 1.5;
  p.m = 20.0;
  p.alpha = 0.1;
  return p;
}

// SB * nFK + SUZ + SIF + nFKia * (SBia - 1) - SD.
double Water(const CellState& s, double nfk) {
  return s.sb * nfk + s.suz + s.sif + s.nfkia * (s.sbia - 1.0) - s.sd;
}

TEST(TopmodelCell, ExchangeWithTheSaturatedZone) {
  struct Case {
    std::string what;
    CellState in;
    double d_cap;
    double nfk;
    double kapillar;
    CellState out;
  };
  const std::vector<Case> cases = {
      // SD <= 0.1 below D_cap: the free capacity rises at once.
      {"shallow", {0.6, 0.6, 0.05, 0, 0, 1, 0, 0}, 25, 100, 40, {1.0, 0.6, 40.05, 0, 0, 1, 0, 1}},
      // SSPneu = 1 - 15 / 25 = 0.4 below SSP 0.5: 100 * 0.4 * (0.7 - 0.6).
      {"falling", {0.6, 0.7, 15, 0, 0, 1, 0, 0.5}, 25, 100, 4, {0.64, 0.7, 19, 0, 0, 1, 0, 0.4}},
      // SSP 0.2 below 0.4: k0 = 2, 2 + 0.2 * (40 - 2) / 0.8 = 11.5.
      {"rising",
       {0.6, 0.7, 15, 0, 0, 1, 0, 0.2},
       25,
       100,
       11.5,
       {0.715, 0.7, 26.5, 0, 0, 1, 0, 0.4}},
      // The inactive part's deficit 0.5 * 20 joins the saturated zone.
      {"inactive joins",
       {0.6, 0.6, 0.05, 0, 0, 0.5, 20, 0},
       25,
       100,
       40,
       {1.0, 0.6, 50.05, 0, 0, 1, 0, 1}},
      // D_cap = 0: SSPneu = 1 above 1 - 20 / 100; (20 + 100) * 0.5.
      {"no roots",
       {0.6, 0.6, 10, 0, 0, 0.5, 20, 0},
       0,
       100,
       60,
       {0.6, 0.6, 70, 0, 0, 0.5, -100, 1}},
      // Deficit below the roots: SSPneu = 1 - 30 / 25 < 0, nothing moves.
      {"deep", {0.6, 0.6, 30, 0, 0, 1, 0, 0.3}, 25, 100, 0, {0.6, 0.6, 30, 0, 0, 1, 0, -0.2}},
      // No usable field capacity: no water into SB.
      {"no nFK", {0.6, 0.6, 0.05, 0, 0, 1, 0, 0}, 25, 0, 0, {0.6, 0.6, 0.05, 0, 0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CellParameters p = Params();
    p.d_cap = c.d_cap;
    p.nfk = c.nfk;
    CellState s = c.in;
    EXPECT_NEAR(SaturatedExchange(s, p), c.kapillar, 1e-12);
    EXPECT_NEAR(s.sb, c.out.sb, 1e-12);
    EXPECT_NEAR(s.sd, c.out.sd, 1e-12);
    EXPECT_NEAR(s.sbia, c.out.sbia, 1e-12);
    EXPECT_NEAR(s.nfkia, c.out.nfkia, 1e-12);
    EXPECT_NEAR(s.ssp, c.out.ssp, 1e-12);
    EXPECT_NEAR(Water(s, p.nfk), Water(c.in, p.nfk), 1e-12);
  }
}

TEST(TopmodelCell, ReturnFlowInputAndOverflow) {
  CellParameters p = Params();
  // SIF 4 above the free 1 mm: 0.5 * 4 / 5 * 1.
  CellState s{0.99, 0, 10, 0, 4, 1, 0, 0};
  EXPECT_NEAR(ReturnFlow(s, p), 0.4, 1e-12);
  EXPECT_NEAR(s.sif, 3.6, 1e-12);
  EXPECT_NEAR(s.sb, 0.994, 1e-12);
  // SIF 4 below the free 50 mm: 0.5 * 0.8 * 4.
  s = {0.5, 0, 10, 0, 4, 1, 0, 0};
  EXPECT_NEAR(ReturnFlow(s, p), 1.6, 1e-12);
  p.sh_max = 0.001;
  EXPECT_EQ(ReturnFlow(s, p), 0.0);

  // Below Pgrenz all into SB; above it the rest into SUZ; without nFK all
  // into SUZ.
  p = Params();
  s = {0.5, 0, 10, 1, 0, 1, 0, 0};
  Infiltrate(s, p, 4.0);
  EXPECT_NEAR(s.sb, 0.54, 1e-12);
  EXPECT_EQ(s.suz, 1.0);
  Infiltrate(s, p, 10.0);
  EXPECT_NEAR(s.sb, 0.6, 1e-12);
  EXPECT_NEAR(s.suz, 5.0, 1e-12);
  p.nfk = 0.0;
  Infiltrate(s, p, 3.0);
  EXPECT_NEAR(s.sb, 0.6, 1e-12);
  EXPECT_NEAR(s.suz, 8.0, 1e-12);

  // Overflow of 10 mm: the inactive part of 20 mm at 0.8 takes 4, 6 to SUZ.
  p = Params();
  s = {1.1, 0, 10, 0, 0, 0.8, 20, 0};
  SoilOverflow(s, p);
  EXPECT_EQ(s.sb, 1.0);
  EXPECT_NEAR(s.suz, 6.0, 1e-12);
  EXPECT_EQ(s.sbia, 1.0);
  EXPECT_EQ(s.nfkia, 0.0);
  // An inactive part below 1 mm: all to SUZ.
  s = {1.1, 0, 10, 0, 0, 0.8, 0.5, 0};
  SoilOverflow(s, p);
  EXPECT_NEAR(s.suz, 10.0, 1e-12);
  EXPECT_EQ(s.sbia, 0.8);
}

TEST(TopmodelCell, InterflowStorageAndPercolation) {
  CellParameters p = Params();
  // SUZ 15 above SD - SHmax = 5: 10 to SIF, 3 + 10 - 5 above SHmax leave.
  CellState s{0.5, 0, 10, 15, 3, 1, 0, 0};
  EXPECT_NEAR(FillInterflowStorage(s, p), 8.0, 1e-12);
  EXPECT_NEAR(s.suz, 5.0, 1e-12);
  EXPECT_EQ(s.sif, 5.0);
  EXPECT_NEAR(Interflow(s, p), 0.5, 1e-12);
  EXPECT_NEAR(s.sif, 4.5, 1e-12);
  // SD below SHmax: all SUZ moves.
  s = {0.5, 0, 2, 1, 1, 1, 0, 0};
  EXPECT_EQ(FillInterflowStorage(s, p), 0.0);
  EXPECT_EQ(s.suz, 0.0);
  EXPECT_EQ(s.sif, 2.0);
  // SHmax <= 0.001: all of SUZ above SD moves to SIF and leaves.
  p.sh_max = 0.0;
  s = {0.5, 0, 10, 15, 0, 1, 0, 0};
  EXPECT_NEAR(FillInterflowStorage(s, p), 5.0, 1e-12);
  EXPECT_EQ(s.suz, 10.0);
  EXPECT_EQ(s.sif, 0.0);

  // K * Kkorr = 3, damped by exp(-20 / 20) at SD 20; full at negative SD.
  p = Params();
  s = {0.5, 0, 20, 10, 0, 1, 0, 0};
  EXPECT_NEAR(Percolation(s, p), 3.0 * std::exp(-1.0), 1e-12);
  EXPECT_NEAR(QbbRecharge(s, p), 0.1 * std::exp(-1.0), 1e-12);
  s = {0.5, 0, -5, 10, 0, 1, 0, 0};
  EXPECT_EQ(Percolation(s, p), 3.0);
  EXPECT_EQ(s.suz, 7.0);
  EXPECT_EQ(QbbRecharge(s, p), 0.1);
  s.suz = 1.0;
  EXPECT_EQ(Percolation(s, p), 1.0);  // at most SUZ
}

TEST(TopmodelCell, SnowmeltRunoffAndReservoir) {
  EXPECT_NEAR(SnowmeltRunoff(11.0, true, 10.0, 0.2), 2.0, 1e-12);
  EXPECT_EQ(SnowmeltRunoff(10.0, true, 10.0, 0.2), 0.0);
  EXPECT_EQ(SnowmeltRunoff(11.0, false, 10.0, 0.2), 0.0);
  EXPECT_EQ(SnowmeltRunoff(11.0, true, 0.0, 0.2), 0.0);
  const double e = std::exp(-0.5);
  EXPECT_NEAR(LinearReservoir(2.0, 4.0, 60.0, 120.0), 2.0 * e + 4.0 * (1.0 - e), 1e-12);
  EXPECT_NEAR(CapillaryThreshold(0.5, 0.1, 0.5), 25.0, 1e-12);
}

// A whole cell step keeps the water it does not give off.
TEST(TopmodelCell, NormalCellStepBooksEveryFlux) {
  const CellParameters p = Params();
  for (double input : {0.0, 4.0, 30.0}) {
    SCOPED_TRACE(input);
    CellState s{0.8, 0.9, 12, 3, 4, 0.5, 10, 0.3};
    const double before = Water(s, p.nfk);
    const CellFluxes f = NormalCellStep(s, p, input, true);
    EXPECT_NEAR(Water(s, p.nfk) - before, input - f.q_over - f.qi - f.percolation, 1e-12);
    EXPECT_EQ(s.sb_old, s.sb);
  }
}

}  // namespace
}  // namespace torva::topmodel

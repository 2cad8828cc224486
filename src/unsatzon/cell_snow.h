// The layered snow of one cell through a sub-step: the snow layers loaded
// from their stacks above the soil column, the water of the snow layers
// after the heat steps (its outflow fills soil layers 1 and 2, the rest is
// snow excess) and after the iteration (all of it snow excess), the top
// index of the column after each, and the stacks written back.
#pragma once

#include <span>

#include "unsatzon/column_solver.h"
#include "unsatzon/snow_percolation.h"

namespace torva {

// The levels 0..S of one cell's snow stacks (each span S + 1 values; the
// temperature empty without heat transfer).
struct SnowCellStacks {
  std::span<double> theta, heads, geodetic, q_down, temperature, solid, liquid, density, thickness;
  double* upper = nullptr;  // upperIndexSnow
};

// Level m of the stacks sits at column index m - S.
// Loads the snow layers into the column (indices -S..0) and `state`:
// layers without ice are empty (-9999); a missing density or thickness is
// taken from the snow type and the water, a missing temperature from the
// layer below. A layer's water content (and pore space) is what its water
// equivalents fill of its thickness, since the snow model changes only
// those. Sets the top index (0 without snow layers or `heat` off)
// and upperIndexSnow. Returns the liquid water released at level 0 [mm].
double LoadSnowLayers(const SoilEntry& type, bool heat, SnowCellStacks& stacks,
                      SnowLayerState& state, ColumnVectors& v);

// Writes the snow layers back (levels 1..S), level 0 of the water
// equivalents as the layers' sums, and upperIndexSnow (unchanged when no
// layer holds ice).
void StoreSnowLayers(const ColumnVectors& v, const SnowLayerState& state, SnowCellStacks& stacks);

// The levels 0..S of a fresh snow stack above a surface at `surface` m:
// level S on the surface, each level above it higher by the snow type's
// thickness at its index; the residual water contents of layers 1..S and
// their hydraulic heads, level 0 half the thickness at index 1 above
// level 1.
void FreshSnowLevels(const SoilEntry& type, int levels, double surface, std::span<double> geodetic,
                     std::span<double> theta, std::span<double> heads);

// The top index of the column from the ice of the snow levels.
int SnowTop(const SnowLayerState& state, int snow_layers);

// Runs the water of the snow layers around every iteration; passes
// everything on to `next` (may be null) first.
class CellSnowLayers : public SolverStepObserver {
 public:
  CellSnowLayers(const SoilEntry& type, const SnowPercolationParams& params, SnowLayerState& state,
                 SolverStepObserver* next)
      : type_(type), params_(params), state_(state), next_(next) {}

  int MatchSolverSteps(int solver_steps) override {
    return next_ != nullptr ? next_->MatchSolverSteps(solver_steps) : solver_steps;
  }
  void BeforeIteration(ColumnVectors& v) override;
  void AfterIteration(const SolverStepView& view, ColumnVectors& v, double& baseflow) override;
  void AfterSolverStep(const SolverStepReport& report, const ColumnVectors& v) override {
    if (next_ != nullptr) next_->AfterSolverStep(report, v);
  }
  // Water of the snow layers that neither soil layer took [mm].
  double excess() const { return excess_; }
  // Water the snow layers gave to soil layers 1 and 2 [mm].
  double into_soil() const { return into_soil_; }

 private:
  double Percolate(ColumnVectors& v);

  const SoilEntry& type_;
  SnowPercolationParams params_;
  SnowLayerState& state_;
  SolverStepObserver* next_;
  double excess_ = 0.0;
  double into_soil_ = 0.0;
};

}  // namespace torva

// Snow redistribution by slides and deposition on whole grids: every cell
// steep enough releases a share of its snow, the released mass and what
// arrives from above move to the lower neighbours of the same zone, and each
// neighbour deposits what its deposition limit allows and passes the rest
// on. One sweep from the highest cell to the lowest; then every cell takes up
// its deposition and the mass left at it. Sequential: the result depends on
// the order.
#pragma once

#include <array>

#include "core/matrix.h"

namespace torva::snow {

// The three storages of one part of the cells; `total` null: the part does
// not exist.
struct SnowStore {
  Matrix2* total = nullptr;   // [mm]
  Matrix2* solid = nullptr;   // [mm]
  Matrix2* liquid = nullptr;  // [mm]
};

// Whole grids, rows 1..nrows and columns 1..ncols.
struct SlideGrids {
  int nrows = 0;
  int ncols = 0;
  double nodata = -9999.0;
  const Matrix2* zone = nullptr;   // cells outside the zones hold nodata
  const Matrix2* slope = nullptr;  // [deg]
  // Raw shares toward the cell above, left, right and below.
  std::array<const Matrix2*, 4> fractions{};
  const Matrix2* max_deposition = nullptr;  // [mm]
  // At the p-th zone cell in row-major order: the p-th cell of the sweep.
  const Matrix2* order_row = nullptr;
  const Matrix2* order_col = nullptr;
  SnowStore open;     // the part of the cells that is not glacierized
  SnowStore glacier;  // the glacierized part; total null without glacier storages
  const Matrix2* glacier_fraction = nullptr;  // null without glaciers
  Matrix2* input = nullptr;                   // "input_mass" [mm]
  Matrix2* mobile = nullptr;                  // "mobile_mass" [mm]
  Matrix2* deposition = nullptr;              // "deposition" [mm]
  // Optional: the snow released from the glacierized part, per its area [mm].
  Matrix2* glacier_release = nullptr;
};

struct SlideSettings {
  double minSlideSlope = 30.0;  // [deg]; a cell this steep or steeper releases snow
  double slideMassFrac = 0.01;  // share of the snow released per step [-]
};

// The shares of a cell toward its four neighbours (above, left, right,
// below), normalised to sum 1; all 0 when no neighbour of the same zone
// takes snow. A raw share that is negative (or no-data) counts 0.
std::array<double, 4> SlideShares(const SlideGrids& g, int r, int c);

// Takes `fraction` of the storage away (liquid and solid in their old ratio)
// and returns the removed depth [mm].
double ReleaseFrom(double& total, double& solid, double& liquid, double fraction);
// Adds `depth` [mm] to the storage, liquid and solid in their old ratio; an
// empty storage takes it as solid.
void TakeUp(double& total, double& solid, double& liquid, double depth);

// The reset, the sweep and the take-up over the whole grids.
void RedistributeSnow(const SlideGrids& g, const SlideSettings& s);

}  // namespace torva::snow

// The glacier operations of the snow model on process 0: building and
// recounting the glacier list from the whole glacier grids, collecting the
// candidate cells of every glacier into its elevation bands, and the yearly
// volume-area balance that grows or shrinks every glacier to the area its
// volume allows.
#pragma once

#include "core/matrix.h"
#include "snow/glacier.h"
#include "snow/glacier_method.h"

namespace torva {

class DiagStream;

namespace snow {

// The whole grids the glacier operations read and change (rows 1..nrows,
// columns 1..ncols).
struct GlacierGrids {
  int nrows = 0;
  int ncols = 0;
  Matrix2* fraction = nullptr;                // "GlacierizedCells"; null: no glacier model
  Matrix2* codes = nullptr;                   // "GlacierCodes"
  Matrix2* codes_old = nullptr;               // "GlacierCodesOld"
  const Matrix2* subbasins = nullptr;         // "zonegrid_soilmodel"
  const Matrix2* elevation = nullptr;         // [m]
  Matrix2* firn = nullptr;                    // firn water equivalent [mm]
  Matrix3* firn_stack = nullptr;              // "firn_WE_stack", levels 0..firn_levels
  Matrix2* mass_balance = nullptr;            // "GlacierMassBalance" [mm]
  const Matrix2* old_mass_balance = nullptr;  // "OldGlacierMassBalance" [mm]
  const Matrix2* fraction_old = nullptr;      // "GlacierizedCellsOld"
};

struct GlacierSettings {
  GlacierMethod method = GlacierMethod::kStaticDegreeDay;
  double VAscaling = 28.5;
  double VAexponent = 1.36;
  int numElevBands = 1;
  int extraWeightFactorBand0 = 0;
  double relSizeNewGlacier = 0.25;
  double cell_size = 100.0;       // [m]
  double balance_divisor = 0.85;  // water equivalent to ice thickness
};

class GlacierModel {
 public:
  GlacierModel(GlacierGrids grids, GlacierSettings settings, DiagStream& diag)
      : grids_(grids), settings_(settings), diag_(diag) {}

  GlacierList& list() { return list_; }
  const GlacierList& list() const { return list_; }
  const GlacierGrids& grids() const { return grids_; }

  // Builds the list from the codes above 0; FATAL 84 when a glacier lies in
  // two subbasins. Leaves the list empty without a dynamic glacier model.
  void BuildGlacierList();
  // The initial state of every glacier after the list is built: volumes from
  // the areas, the previous area from the volume, bands and edge cells.
  void SetUpGlaciers();
  // Recounts cells, area and elevation range of glacier `code` (-1: all)
  // and takes in cells marked -1 and cells of codes not listed yet. With
  // `full_range` every cell widens the range, else only cells without firn.
  void CountGlacierCells(int code, bool full_range);
  // Makes free neighbours of the full cells of glacier `code` its members
  // with fraction 0 and enters them into its bands.
  void CollectGrowthCells(int code);
  // Fills the bands of glacier `code` (-1: all) with the cells that may
  // change: partly covered and edge cells.
  void CollectEdgeCells(int code);
  // The yearly balance of all glaciers.
  void GlacierBalance();
  // GlacierBalance when the glacier grid exists and the method is dynamic.
  void RunGlacierBalance();
  // Spreads the mass balance that glacier `code` (-1: all) lost with the
  // area it gave up over the cells it keeps (snowmod_glacier_year.cpp).
  void SpreadLostMassBalance(int code);

 private:
  bool InSubbasin(int r, int c) const;
  bool SameSubbasin(int r, int c, int nr, int nc) const;
  bool Inside(int r, int c) const {
    return r >= 1 && r <= grids_.nrows && c >= 1 && c <= grids_.ncols;
  }
  double CellArea() const { return settings_.cell_size * settings_.cell_size; }
  Glacier NewGlacier(int code, int subbasin) const;
  // A cell marked -1: the code of its first coded neighbour in the same
  // subbasin, else the largest listed code + 1.
  int JoinCode(int r, int c) const;
  void ResetCount(Glacier& g) const;
  // Counts glacier g again and recreates its bands and candidates.
  void Recollect(std::size_t i, bool grow);
  // After growth: when the collected candidates are all full, the cells of
  // glacier g that can still grow and were not collected.
  void BandGrowthMembers(Glacier& g);
  // One pass of the growth; `next_to_firn` takes cells next to full cells
  // with firn and of any code as well. New members start without firn.
  bool GrowthPass(int code, bool fraction_below_zero, bool next_to_firn);

  GlacierGrids grids_;
  GlacierSettings settings_;
  DiagStream& diag_;
  GlacierList list_;
};

}  // namespace snow
}  // namespace torva

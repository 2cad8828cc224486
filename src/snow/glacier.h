// The records of the dynamic glaciers: a glacier with its cells, area,
// volume-area relation and elevation bands, the band of candidate cells that
// a growing or shrinking glacier changes, and the list of all glaciers in the
// order their codes were first met. The bands hold pointers into the whole
// glacier grids of process 0, which stay in place while bands exist.
#pragma once

#include <cstdint>
#include <iostream>
#include <map>
#include <vector>

namespace torva::snow {

// Smallest glacier area the balance lets a glacier keep [km2].
inline constexpr double kMinGlacierArea = 0.0543;
// Area a glacier takes at least when its first volume is derived [km2].
inline constexpr double kMinInitialGlacierArea = 0.01;
// Remaining cells (or share) below which a change counts as done.
inline constexpr double kGlacierTolerance = 1e-5;

// Candidate cells of one elevation band [lower, upper) [m].
struct GlacierBand {
  double lower = 0.0;
  double upper = 0.0;
  double width = 0.0;
  std::uint64_t cell_count = 0;
  // Parallel lists: the cell's glacierized fraction, its glacier code and
  // whether it may change (0) or not (1).
  std::vector<double*> fractions;
  std::vector<double*> codes;
  std::vector<int> flags;

  void AddCell(double* fraction, double* code);
  bool Contains(double elevation) const { return lower <= elevation && elevation < upper; }
  void Reset();
  // Adds the share x to the fraction of every changeable cell (flag 0) whose
  // code is not negative, in up to 5 passes that spread what cells at 0 or 1
  // could not take over the others. A cell that drops below 0 leaves the
  // glacier (fraction 0, code -9999). Returns the share left unplaced; a
  // band that does not settle writes an error line to `err`.
  double ApplyFractionChange(double x, std::ostream& err = std::cerr);
};

// What every glacier of a run shares.
struct GlacierShape {
  int numElevBands = 1;
  int extraWeightFactorBand0 = 0;
  double VAscaling = 28.5;   // c of V = c A^gamma
  double VAexponent = 1.36;  // gamma
  double cell_size = 100.0;  // [m]
};

struct Glacier {
  Glacier() = default;
  Glacier(int code, int subbasin, const GlacierShape& shape, double volume, double area);

  int code = 0;
  double cell_size = 100.0;  // [m]
  std::uint64_t cell_count = 0;
  double area = 0.0;                    // [km2]
  double volume = 0.0;                  // [1e6 m3]
  double previous_area = 0.0;           // [km2] at the end of the last balance
  double previous_volume = 0.0;         // [1e6 m3]
  double VAscaling = 28.5;              // c of V = c A^gamma
  double VAexponent = 1.36;             // gamma
  double lowest_elevation = 10000.0;    // [m]
  double highest_elevation = -10000.0;  // [m]
  int numElevBands = 1;
  double cells_to_change = 0.0;  // cells to add (> 0) or remove (< 0)
  double residual = 0.0;
  std::uint64_t banded_cells = 0;
  int extraWeightFactorBand0 = 0;
  int subbasin = 0;
  double lost_balance_sum = 0.0;
  double old_fraction_sum = 0.0;
  double fraction_sum = 0.0;
  double lost_balance_share = 0.0;
  std::vector<GlacierBand> bands;  // lowest first

  // Counts a cell: its glacierized area and, for the first cell, both
  // elevation bounds; later cells widen the range when `update_range`.
  void AddCell(bool update_range, double cell_area, double elevation, double fraction);
  // numElevBands empty bands of equal width over the elevation range; none
  // when numElevBands < 1.
  void CreateBands();
  // Enters a cell into the band of its elevation; cells at or above the
  // highest elevation go to the last band, at or below the lowest to band 0.
  void AddCellToBand(double* fraction, double* code, double elevation);
  void ResetBands();
  void DeleteBands();
  // Volume of the area after V = c A^gamma, the area raised to at least
  // 0.01 km2 first.
  double VolumeFromArea();
  // Area of the volume, not below kMinGlacierArea (the volume then raised to
  // match); a volume of 0 is first derived from the area.
  double AreaFromVolume();
  // The same on the previous area and volume.
  double PreviousAreaFromVolume();
  // Cells to add or remove to go from the previous to the current area.
  double CellsToChange();
  double MinimumVolume() const;
  // Counts the cells of the bands that can move by w cells (w > 0 grow,
  // w < 0 shrink) and flags the others for good; returns their number.
  double CountChangeable(double w);
  // Share per cell that moves w cells, the lowest band weighted most (band k
  // of n takes it n - k times, band 0 n (1 + extraWeightFactorBand0) times);
  // 0 without changeable cells. Uses the counts of CountChangeable.
  double Share(double w) const;
  // Applies the share with those weights; returns what was left unplaced.
  double ApplyShare(double share, std::ostream& err = std::cerr);

  std::vector<double> changeable;  // per band, from CountChangeable
};

// The glaciers in the order their codes were first met and the position of
// every code in it. Records are never removed while the model runs.
class GlacierList {
 public:
  void Clear();
  std::size_t size() const { return glaciers_.size(); }
  bool empty() const { return glaciers_.empty(); }
  Glacier& operator[](std::size_t i) { return glaciers_[i]; }
  const Glacier& operator[](std::size_t i) const { return glaciers_[i]; }
  // Position of a code; -1 when it names no glacier.
  long Position(int code) const;
  Glacier* Find(int code);
  // Appends the glacier and enters its code at the new position.
  Glacier& Append(Glacier glacier);
  // The largest code of the list; 0 when it is empty.
  int LargestCode() const;
  const std::map<int, std::size_t>& positions() const { return positions_; }
  std::vector<Glacier>::iterator begin() { return glaciers_.begin(); }
  std::vector<Glacier>::iterator end() { return glaciers_.end(); }

 private:
  std::vector<Glacier> glaciers_;
  std::map<int, std::size_t> positions_;
};

}  // namespace torva::snow

/*
 * Turns a change of glacier volume into changed cell fractions. A power law links volume and area,
 * the area difference becomes a number of cells, and this number is spread over elevation bands,
 * the lowest weighted most. CountChangeable has to run before Share, which reads its counts, and
 * ApplyShare then repeats the weighting that Share assumed. The bands store raw pointers, so
 * changes land directly in the caller's grids.
 */
#include "snow/glacier.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace torva::snow {

void GlacierBand::AddCell(double* fraction, double* code) {
  fractions.push_back(fraction);
  codes.push_back(code);
  flags.push_back(0);
  ++cell_count;
}

void GlacierBand::Reset() {
  fractions.clear();
  codes.clear();
  flags.clear();
  cell_count = 0;
}

// Example: fractions 0.1 and 0.9 with x = -0.3 give a target of -0.6. The first pass empties one
// cell, lowers the other to 0.6 and leaves -0.2; the second lowers it to 0.4.
double GlacierBand::ApplyFractionChange(double x, std::ostream& err) {
  double count = 0.0;
  // Counts by flag alone, so the part of a cell that already left the glacier stays in the target
  // and passes to the others.
  for (int flag : flags) count += flag == 0 ? 1.0 : 0.0;
  double a = count * x;
  double b = a;
  int pass = 0;
  for (;;) {
    const double c = count >= 1.0 ? a / count : 0.0;
    count = 0.0;
    b = a;
    for (std::size_t i = 0; i < fractions.size(); ++i) {
      if (flags[i] != 0 || *codes[i] < 0.0) continue;
      double& fraction = *fractions[i];
      const double d = fraction + c;
      if (d < 0.0) {
        // Only the old fraction can go: the cell leaves the glacier.
        b -= c - d;
        fraction = 0.0;
        *codes[i] = -9999.0;
      } else if (d > 1.0) {
        b -= c - (d - 1.0);
        fraction = 1.0;
      } else {
        fraction = d;
        // Only cells that stayed within 0..1 divide the remainder in the next pass.
        count += 1.0;
        b -= c;
      }
    }
    ++pass;
    // Stops once the remainder is negligible or a pass placed nothing, as when the cells are all
    // full or empty.
    if (std::fabs(b) > kGlacierTolerance && std::fabs(a - b) > kGlacierTolerance && pass < 5) {
      a = b;
      continue;
    }
    break;
  }
  if (pass >= 5) {
    err << "error: could not remove or add the required number of cells for the glacier\n";
  }
  return b;
}

Glacier::Glacier(int code_, int subbasin_, const GlacierShape& shape, double volume_, double area_)
    : code(code_),
      cell_size(shape.cell_size),
      area(area_),
      volume(volume_),
      previous_area(area_),
      previous_volume(volume_),
      VAscaling(shape.VAscaling),
      VAexponent(shape.VAexponent),
      numElevBands(shape.numElevBands),
      extraWeightFactorBand0(shape.extraWeightFactorBand0),
      subbasin(subbasin_) {}

// Adds to the area in km2, from a cell area in m2.
void Glacier::AddCell(bool update_range, double cell_area, double elevation, double fraction) {
  ++cell_count;
  area += fraction * cell_area / 1e6;
  if (cell_count == 1) {
    lowest_elevation = elevation;
    highest_elevation = elevation;
  } else if (update_range) {
    if (elevation > highest_elevation) {
      highest_elevation = elevation;
    } else if (elevation < lowest_elevation) {
      lowest_elevation = elevation;
    }
  }
}

void Glacier::CreateBands() {
  bands.clear();
  banded_cells = 0;
  if (numElevBands < 1) return;
  // Zero when all cells share one elevation; no band then contains anything and AddCellToBand
  // falls back on its end rules.
  const double width = (highest_elevation - lowest_elevation) / numElevBands;
  for (int i = 0; i < numElevBands; ++i) {
    GlacierBand band;
    band.lower = lowest_elevation + i * width;
    band.upper = lowest_elevation + (i + 1) * width;
    band.width = width;
    bands.push_back(std::move(band));
  }
}

void Glacier::AddCellToBand(double* fraction, double* code_value, double elevation) {
  if (bands.empty()) return;
  GlacierBand* target = nullptr;
  for (GlacierBand& band : bands) {
    if (band.Contains(elevation)) {
      target = &band;
      break;
    }
  }
  // Bands exclude their upper bound, so the highest cell would otherwise find no band.
  if (target == nullptr && elevation >= highest_elevation) target = &bands.back();
  if (target == nullptr && elevation <= lowest_elevation) target = &bands.front();
  if (target == nullptr) return;
  target->AddCell(fraction, code_value);
  ++banded_cells;
}

void Glacier::ResetBands() {
  for (GlacierBand& band : bands) band.Reset();
  banded_cells = 0;
}

void Glacier::DeleteBands() {
  bands.clear();
  banded_cells = 0;
}

double Glacier::MinimumVolume() const { return VAscaling * std::pow(kMinGlacierArea, VAexponent); }

// Raises the stored area too, but leaves storing the volume to the caller.
double Glacier::VolumeFromArea() {
  if (area <= kMinInitialGlacierArea) area = kMinInitialGlacierArea;
  return VAscaling * std::pow(area, VAexponent);
}

double Glacier::AreaFromVolume() {
  if (volume == 0.0) {
    // Both volumes start equal, so a first balance sees no change of volume.
    volume = previous_volume =
        VAscaling * std::pow(area > 0.0 ? area : kMinGlacierArea, VAexponent);
    previous_area = area;
  }
  // With the default scaling the minimum is about 0.54, from 28.5 * 0.0543^1.36; negative volumes
  // end here too.
  if (MinimumVolume() >= volume) {
    volume = MinimumVolume();
    area = kMinGlacierArea;
  } else {
    area = std::pow(std::max(volume, 0.0) / VAscaling, 1.0 / VAexponent);
  }
  return area;
}

double Glacier::PreviousAreaFromVolume() {
  // Tests the current volume, so previous_area is used only while AreaFromVolume has not yet
  // filled it.
  if (volume == 0.0) {
    previous_volume = VAscaling * std::pow(std::max(previous_area, 0.0), VAexponent);
  }
  if (MinimumVolume() >= previous_volume) {
    previous_volume = MinimumVolume();
    previous_area = kMinGlacierArea;
  } else {
    previous_area = std::pow(std::max(previous_volume, 0.0) / VAscaling, 1.0 / VAexponent);
  }
  return previous_area;
}

double Glacier::CellsToChange() {
  // Growth by 0.05 km2 with 100 m cells gives 0.05e6 / 1e4 = 5 cells.
  cells_to_change = (area - previous_area) * 1e6 / (cell_size * cell_size);
  residual = 0.0;
  return cells_to_change;
}

double Glacier::CountChangeable(double w) {
  changeable.assign(bands.size(), 0.0);
  double total = 0.0;
  for (std::size_t k = 0; k < bands.size(); ++k) {
    GlacierBand& band = bands[k];
    for (std::size_t m = 0; m < band.fractions.size(); ++m) {
      const double f = *band.fractions[m];
      // Growth needs a fraction below 1, shrinking one above 0; w = 0 blocks every cell. Flags are
      // not cleared here, so a new direction needs refilled bands.
      if (!((f > 0.0 && w < 0.0) || (f < 1.0 && w > 0.0))) band.flags[m] = 1;
      if (band.flags[m] == 0) changeable[k] += 1.0;
    }
    total += changeable[k];
  }
  return total;
}

double Glacier::Share(double w) const {
  const int n = static_cast<int>(changeable.size());
  if (n == 0) return 0.0;
  // Counts 2, 1 and 4 with one extra weight give 2*3 + 2*3 + 1*2 + 4*1 = 18, so w = -9 yields -0.5
  // per visit.
  double weight = changeable[0] * extraWeightFactorBand0 * n;
  for (int k = 0; k < n; ++k) weight += changeable[static_cast<std::size_t>(k)] * (n - k);
  return weight > 0.0 ? w / weight : 0.0;
}

double Glacier::ApplyShare(double share, std::ostream& err) {
  double left = 0.0;
  const std::size_t n = bands.size();
  // Round p visits bands 0 to p - 1, so band k gets n - k visits; the extra visits of band 0 fall
  // in each round. This must match the weights in Share.
  for (std::size_t p = 1; p <= n; ++p) {
    for (std::size_t k = 0; k < p; ++k) {
      left += bands[k].ApplyFractionChange(share, err);
      if (k != 0) continue;
      for (int e = 0; e < extraWeightFactorBand0; ++e) {
        left += bands[0].ApplyFractionChange(share, err);
      }
    }
  }
  return left;
}

void GlacierList::Clear() {
  glaciers_.clear();
  positions_.clear();
}

long GlacierList::Position(int code) const {
  const auto it = positions_.find(code);
  return it == positions_.end() ? -1 : static_cast<long>(it->second);
}

Glacier* GlacierList::Find(int code) {
  const long i = Position(code);
  return i < 0 ? nullptr : &glaciers_[static_cast<std::size_t>(i)];
}

Glacier& GlacierList::Append(Glacier glacier) {
  // The size before the push is the new position. A repeated code points to the newer record,
  // while the older stays in the list. Appending may move the records and invalidate pointers from
  // Find.
  positions_[glacier.code] = glaciers_.size();
  glaciers_.push_back(std::move(glacier));
  return glaciers_.back();
}

// The map is sorted by code, so its last key is the largest.
int GlacierList::LargestCode() const { return positions_.empty() ? 0 : positions_.rbegin()->first; }

}  // namespace torva::snow

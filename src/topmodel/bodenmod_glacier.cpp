// The hand-over between the soil model and the runoff of dynamic glaciers:
// the snow model keeps the snow of a cell's glacier part apart and runs its
// water, with the ice and firn melt, through the glacier storages into the
// runoff table. The cell's own water input stands for the part of the cell
// free of glacier, so the soil takes the share 1 - f of it and the glacier
// part's water is booked once.
#include <algorithm>

#include "topmodel/bodenmod.h"

namespace torva {

void bodenmodellklasse::TakeGlacierRunoff() {
  if (IsActive() == 0) return;
  const int index = FindGrid("GlacierizedCells", false);
  if (index == 0 || grid_table()[index].data == nullptr) return;
  glacier_fraction_ = grid_table()[index].data;
  // A subbasin whose cells hold any glacier gets the glacier runoff.
  glacier_runoff_.assign(std::size_t(n_) + 1, 0);
  ForEachZoneCell([&](int r, int c, int j, double) {
    if ((*glacier_fraction_)[r][c] > 0.0) glacier_runoff_[std::size_t(j)] = 1;
  });
}

void bodenmodellklasse::ShareGlacierInput(Matrix2& input) {
  if (glacier_fraction_ == nullptr || input_shared_) return;
  input_shared_ = true;
  ForEachZoneCell([&](int r, int c, int, double) {
    const double f = std::clamp((*glacier_fraction_)[r][c], 0.0, 1.0);
    input[r][c] *= 1.0 - f;
  });
}

}  // namespace torva

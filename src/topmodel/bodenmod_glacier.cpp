// The hand-over between the soil model and the runoff of dynamic glaciers:
// the snow model keeps the snow of a cell's glacier part apart and runs its
// water, with the ice and firn melt, through the glacier storages into the
// runoff table. The cell's own water input stands for the part of the cell
// free of glacier, so the soil takes the share 1 - f of it and the glacier
// part's water is booked once.
#include <algorithm>

#include "grids/grid_names.h"
#include "topmodel/bodenmod.h"

namespace torva {

void bodenmodellklasse::TakeGlacierRunoff() {
  if (IsActive() == 0) return;
  const int index = FindGrid(kGlacierizedCellsId, false);
  if (index == 0 || grid_table()[index].data == nullptr) return;
  glacier_fraction_ = grid_table()[index].data;
  const Matrix2& f = *glacier_fraction_;
  glacier_in_step_ = Matrix2(f.first_row(), f.last_row(), f.last_col(), f.capacity());
  KeepGlacierShares();
  // A subbasin whose cells hold any glacier gets the glacier runoff.
  glacier_runoff_.assign(std::size_t(n_) + 1, 0);
  ForEachZoneCell([&](int r, int c, int j, double) {
    if ((*glacier_fraction_)[r][c] > 0.0) glacier_runoff_[std::size_t(j)] = 1;
  });
}

void bodenmodellklasse::KeepGlacierShares() {
  if (glacier_fraction_ == nullptr) return;
  ForEachZoneCell(
      [&](int r, int c, int, double) { glacier_in_step_[r][c] = (*glacier_fraction_)[r][c]; });
}

// The snow model's outflow left the part of a cell that was open in its
// step: a share the yearly update changed afterwards counts from the next
// step on.
void bodenmodellklasse::ShareGlacierInput(Matrix2& input) {
  if (glacier_fraction_ == nullptr || input_shared_) return;
  input_shared_ = true;
  ForEachZoneCell([&](int r, int c, int, double) {
    const double f = std::clamp(glacier_in_step_[r][c], 0.0, 1.0);
    input[r][c] *= 1.0 - f;
  });
}

}  // namespace torva

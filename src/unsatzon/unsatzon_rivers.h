// The soil model's coupling with the rivers when the groundwater model runs:
// the river grids it links, its own river infiltration and exfiltration
// grids, and the table of subbasin channel records it owns.
#pragma once

#include <memory>
#include <vector>

#include "app/base/channel_records.h"
#include "core/matrix.h"
#include "grids/grid_table.h"

namespace torva {

struct UnsatzonRivers {
  // Linked with a re-infiltration switch other than 0; null otherwise.
  const Matrix2* depth = nullptr;
  const Matrix2* width = nullptr;
  const Matrix2* links = nullptr;
  const Matrix2* kolmation = nullptr;
  const Matrix2* aquifer_thickness = nullptr;
  // Own grids [mm per sub-step]; registered only with the groundwater model.
  Matrix2 infiltration, exfiltration;
  // Their sums over the sub-steps of the model step, which the grid
  // outputs write [mm per step].
  Matrix2 infiltration_step, exfiltration_step;
  std::vector<GridRegistration> entries;
  // Records 0..n; null without the groundwater model.
  std::unique_ptr<SubbasinChannelTable> table;
};

}  // namespace torva

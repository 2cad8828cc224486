/*
 * Divides a new snow total in the ratio of the old parts or by a default percentage, then clears
 * the storages that the cell's glacierized fraction rules out.
 */
#include "routing/dataassim_snow_split.h"

namespace torva {

SnowParts SplitSnowStorage(double total, SnowParts current, double default_liquid_percentage) {
  if (current.solid > 0.0) {
    // Liquid 10 and solid 30 give f = 0.25, so a total of 60 becomes 15 and 45.
    const double f = current.liquid / (current.solid + current.liquid);
    return {total * f, total * (1.0 - f)};
  }
  // Cells without snow come here, where the ratio would be 0 / 0.
  return {total * default_liquid_percentage / 100.0,
          total * (100.0 - default_liquid_percentage) / 100.0};
}

void AssimilateSnowCell(double total, double default_liquid_percentage, bool weighing,
                        double glacierized, SnowCellStorages& cell) {
  cell.parts = SplitSnowStorage(total, cell.parts, default_liquid_percentage);
  if (!weighing) return;
  cell.glacier_parts = SplitSnowStorage(total, cell.glacier_parts, default_liquid_percentage);
  cell.glacier_total = total;
  if (glacierized >= 1.0) {
    cell.parts = SnowParts{};
  } else if (glacierized <= 0.0) {
    cell.glacier_total = 0.0;
    cell.glacier_parts = SnowParts{};
  }
}

}  // namespace torva

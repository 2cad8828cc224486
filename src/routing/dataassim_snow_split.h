// How a grid rule shares an assimilated total snow storage among the liquid
// and solid parts of a cell, and among the storages on glaciers.
#pragma once

namespace torva {

// Liquid and solid part of a snow storage [mm].
struct SnowParts {
  double liquid = 0.0;
  double solid = 0.0;
};

// The total [mm] split in the ratio of the current parts, or by the default
// liquid percentage [%] when the current solid part is not above 0.
SnowParts SplitSnowStorage(double total, SnowParts current, double default_liquid_percentage);

// The snow storages of one cell [mm] that a split grid rule sets.
struct SnowCellStorages {
  SnowParts parts;           // "snowstorage_liquid" and "snowstorage_solid"
  double glacier_total = 0;  // "TotalSnowStorage_onGlacier"
  SnowParts glacier_parts;   // "LiquidSnowStorage_onGlacier", "SolidSnowStorage_onGlacier"
};

// Splits the new total into the cell's parts and, with glacier weighing, into
// the storages on glaciers too; then a fully glacierized cell
// (glacierized >= 1) keeps snow only on the glacier and a cell without
// glacier (glacierized <= 0) only off it. Partly glacierized cells keep both.
void AssimilateSnowCell(double total, double default_liquid_percentage, bool weighing,
                        double glacierized, SnowCellStorages& cell);

}  // namespace torva

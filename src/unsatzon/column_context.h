// What the column operations of the soil model need besides the work
// vectors: the soil (and snow) tables of the cell, the model settings they
// read and the cell's values from the grids. The solver fills these once per
// cell; the operations only read them.
#pragma once

#include "tables/soil_table.h"

namespace torva {

struct SubbasinChannelRecord;

// The tables of one column: soil layer j (1..L) reads row j of the cell's
// soil entry, snow layer j (1 - S..0) row S + j of the layered-snow entry.
struct ColumnSoil {
  const SoilEntry* soil = nullptr;
  const SoilEntry* snow = nullptr;     // null without layered snow
  int snow_layers = 0;                 // S
  double se_effectiveness = 0.0;       // "dSEeffectiveness": frozen share of snow layers
  double se_effectiveness_soil = 1.0;  // "dSEeffectivenessSoil": the same for soil layers

  const SoilEntry& Entry(int j) const { return j >= 1 ? *soil : *snow; }
  int Row(int j) const { return j >= 1 ? j : snow_layers + j; }
  double Effectiveness(int j) const { return j >= 1 ? se_effectiveness_soil : se_effectiveness; }
  double Suction(int j, double w) const { return Entry(j).SuctionFromWaterContent(Row(j), w); }
  double WaterAtSuction(int j, double s) const { return Entry(j).SaturationFromSuction(Row(j), s); }
  double RelK(int j, double w, double c) const {
    return Entry(j).RelativeConductivity(Row(j), w, c);
  }
  double ThetaSat(int j) const { return Entry(j).theta_sat[static_cast<std::size_t>(Row(j))]; }
};

// The flow control parameter of the lake section: 0 no lakes; 1 lakes, with
// the macropores working below their ponds too and the river exchange
// skipping only ponded lake cells; any other number lakes without
// macropores and river exchange anywhere.
constexpr bool KeepsMacropores(int lake_flow_control) {
  return lake_flow_control == 0 || lake_flow_control == 1;
}
constexpr bool LakesWithColumnFlows(int lake_flow_control) { return lake_flow_control == 1; }

// Model settings read by the column operations.
struct ColumnSettings {
  double ksat_clay = 0.0;              // conductivity of the clay layer [m/s]
  int reinfiltration = 0;              // 0 none, 1 exfiltration only, 2 also re-infiltration
  bool groundwater = false;            // a groundwater flow model runs
  double reduced_ksat = 1e-09;         // conductivity inside the permafrost [m/s]
  double drainage_density_snow = 0.0;  // "dDrainageDensitiySnow"
  int lake_flow_control = 0;           // lake model switch; 0 off
  bool external_groundwater = false;   // an external groundwater table was applied
  int sub_steps = 1;                   // K
  double cell_size = 0.0;              // [m]
  double nodata = -9999.0;
};

// Values of the cell from the grids.
struct ColumnCell {
  int groundwater_layer = 1;          // g: integer part of groundwater_level
  double groundwater_distance = 0.0;  // water table relative to the surface [m]
  double tangens_beta = 1.0;          // slope of the cell [-]
  double channel_density = 0.0;       // of the cell's subbasin
  int clay_layer = -9999;             // layer holding the clay depth; -9999 none
  bool has_thaw_depth = false;        // PermafrostThawDepth exists
  double thaw_depth = -9999.0;        // [m]
  bool drainage = false;              // drainage_depth exists
  double drainage_depth = 0.0;        // d [m]
  int drainage_level = 0;             // layer of the drain
  double baseflow = 0.0;              // [m/s]
  // River exchange.
  double river_depth = 0.0;      // river bed below the surface [m]
  double river_width = 0.0;      // [m]
  double kolmation = 0.0;        // colmation conductance [1/s]
  double river_link = -9999.0;   // river-link code of the cell
  bool lake = false;             // the cell has a lake code
  double ponding_storage = 0.0;  // [mm]
  // Record of the subbasin named by the river link; null for none.
  SubbasinChannelRecord* channel = nullptr;
};

}  // namespace torva

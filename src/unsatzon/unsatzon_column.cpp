// The soil model's tables and settings as the column kernels take them.
#include <cstddef>

#include "unsatzon/column_context.h"
#include "unsatzon/unsatzon.h"

namespace torva {

// Gathers soil, snow and numerical settings from the model's members into two plain structs for
// the column kernels. The soil and snow entries go in as pointers into the tables, so both tables
// must outlive the ColumnSoil.
ColumnSoil unsatzonmodellklasse::ColumnSoilOf(int soil_index) const {
  ColumnSoil c;
  c.soil = &soil_table_->at(static_cast<std::size_t>(soil_index));
  // Entry 1 serves whatever the soil index; with fewer than two entries, c.snow and c.snow_layers
  // keep their defaults.
  if (snow_.active() && snow_.table() != nullptr && snow_.table()->types.size() > 1) {
    c.snow = &snow_.table()->types[1];
    c.snow_layers = snow_.table()->LayerCount();
  }
  c.se_effectiveness = snow_.settings().se_effectiveness;
  c.se_effectiveness_soil = snow_.settings().se_effectiveness_soil;
  return c;
}

ColumnSettings unsatzonmodellklasse::ColumnNumericsSettings() const {
  ColumnSettings s;
  s.ksat_clay = section_values_.ksat_clay;
  s.reinfiltration = section_values_.reinfiltration;
  s.groundwater = groundwater_flag != 0;
  s.reduced_ksat = heat_.reduced_ksat();
  s.drainage_density_snow = snow_.settings().drainage_density;
  s.sub_steps = GetSubSteps();
  s.cell_size = geometry().cellsize;
  s.nodata = geometry().nodata;
  return s;
}

}  // namespace torva

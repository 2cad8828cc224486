/*
 * Derives the flags of a snow method from its number and looks up the fixed names and decimals of
 * the snow grids and tables. The lookups index constant arrays directly by enum value, without a
 * range check, so the entries must stand in the order of their enums.
 */
#include "snow/snow_settings.h"

#include "grids/grid_names.h"

namespace torva {

namespace {

bool OneOf(int m, std::initializer_list<int> set) {
  for (int s : set)
    if (m == s) return true;
  return false;
}

// In the order of SnowGrid. An entry left out would still compile: the later names would move up
// one place and the last would be empty.
constexpr std::array<std::string_view, kSnowGridCount> kGridIds = {
    kSnowStorageSolidId, kSnowStorageLiquidId, kSnowStorageTotalId,       "days_snow",
    "snow_age",          "snowtemp",           kSnowSurfaceTemperatureId, kSnowEnergyBalanceId,
    "max_deposition",    "elev_order_row",     "elev_order_col",          "input_mass",
    "mobile_mass",       "deposition",         "snow_fraction",           kRainFractionId,
    kSnowCoverOutflowId, kSnowCoverMeltId};

struct TableFormat {
  std::string_view column;
  int decimals;
};

constexpr std::array<TableFormat, kSnowTableCount> kTables = {{
    {"snow_melt_(effective_outflow_from_snow_cover)___", 4},
    {"snow_melt_only(effective_outflow_from_snow_cover)___", 4},
    {"snow_storage_in_mm___", 3},
    {"snow_days____", 3},
    {"snow_age____", 3},
    {"p_snow____", 3},
    {"p_rain____", 3},
    {"albedo____", 3},
    {"snowtemp____", 3},
    {"surftemp____", 3},
    {"input_mass____", 3},
    {"mobile_mass____", 3},
    {"deposition____", 3},
}};

}  // namespace

// Method 7, for example, gets energy balance, redistribution, deposition index, wind and the
// second block.
SnowMethod SnowMethod::FromNumber(int number) {
  SnowMethod m;
  m.number = number;
  m.energy_balance = OneOf(number, {5, 6, 7, 11});
  m.redistribution = OneOf(number, {6, 7, 8, 9, 12, 14});
  m.deposition_index = OneOf(number, {7, 9, 10, 11, 13, 14});
  m.wind = !OneOf(number, {1, 8, 9, 10});
  m.second_block = number > 4;
  // A number in none of the three lists, such as 5, keeps the default kNone.
  if (OneOf(number, {1, 8, 9, 10}))
    m.melt = SnowMelt::kDegreeDay;
  else if (OneOf(number, {2, 12, 13, 14}))
    m.melt = SnowMelt::kWindDegreeDay;
  else if (OneOf(number, {3, 4}))
    m.melt = SnowMelt::kRainAndRadiation;
  m.vapour_pressure = number == 4;
  return m;
}

std::string_view SnowGridId(SnowGrid grid) { return kGridIds[static_cast<std::size_t>(grid)]; }

std::string_view SnowTableColumn(SnowTable table) {
  return kTables[static_cast<std::size_t>(table)].column;
}

int SnowTableDecimals(SnowTable table) { return kTables[static_cast<std::size_t>(table)].decimals; }

}  // namespace torva

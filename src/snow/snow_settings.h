// The settings of [snow_model] and the method sets that follow from the
// method number. Read once by the snow model's constructor; constant for the
// whole run.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "app/base/model_outputs.h"
#include "app/base/start_state.h"

namespace torva {

// What a snow method 1..14 takes part in. Derived once from the number, so
// that the steps test flags instead of lists of numbers.
// The temperature-index melt of a snow method: degree days (1, 8, 9, 10),
// degree days raised by wind (2, 12, 13, 14), rain-on-snow and radiation
// with refreezing (3, 4); none for the others, which melt by the energy
// balance.
enum class SnowMelt { kNone, kDegreeDay, kWindDegreeDay, kRainAndRadiation };

struct SnowMethod {
  int number = 0;
  SnowMelt melt = SnowMelt::kNone;
  // 4: rain-on-snow melt and the model take the vapour-pressure grid;
  // 3 takes saturation over ice instead.
  bool vapour_pressure = false;
  // 5, 6, 7, 11: energy balance (snow and surface temperature grids).
  bool energy_balance = false;
  // 6, 7, 8, 9, 12, 14: redistribution by slides and deposition.
  bool redistribution = false;
  // 7, 9, 10, 11, 13, 14: snowfall raised by "deposition_index".
  bool deposition_index = false;
  // Every method but 1, 8, 9 and 10 reads wind.
  bool wind = false;
  // Methods above 4 read the second block of the section.
  bool second_block = false;

  static SnowMethod FromNumber(int number);
};

// The grids the snow model owns (created, read or taken over from the grid
// table), in the order of their registration.
enum class SnowGrid : int {
  kSolid,
  kLiquid,
  kTotal,
  kDaysSnow,
  kSnowAge,
  kSnowTemp,
  kSurfTemp,
  kEnergyBalance,
  kMaxDeposition,
  kElevOrderRow,
  kElevOrderCol,
  kInputMass,
  kMobileMass,
  kDeposition,
  kSnowFraction,
  kRainFraction,
  kOutflow,
  kMeltOnly,
};
inline constexpr std::size_t kSnowGridCount = 18;
// The internal name of a snow grid.
std::string_view SnowGridId(SnowGrid grid);

// The statistics tables of the snow model.
enum class SnowTable : int {
  kOutflow,
  kMeltOnly,
  kStorage,
  kDays,
  kAge,
  kSnowfall,
  kRain,
  kAlbedo,
  kSnowTemp,
  kSurfTemp,
  kInputMass,
  kMobileMass,
  kDeposition,
};
inline constexpr std::size_t kSnowTableCount = 13;
// The column name of a table's header and its decimals.
std::string_view SnowTableColumn(SnowTable table);
int SnowTableDecimals(SnowTable table);

struct SnowSettings {
  SnowMethod method;
  double transzone = 0.0;  // half width of the mixed rain and snow range [K]
  double T0R = 0.0;        // rain/snow threshold [degC]
  double T0 = 0.0;         // melt threshold [degC]
  double CWH = 0.0;        // water-holding capacity [-]
  double CRFR = 0.0;       // refreezing coefficient [-]
  double C0 = 0.0;         // melt factors of the methods
  double C1 = 0.0;
  double C2 = 0.0;
  double z0 = 0.0;      // roughness length of the snow surface [m]
  double RMFMIN = 0.0;  // seasonal radiation melt factor, lower and upper value
  double RMFMAX = 0.0;
  double ALBsnow_min = 0.0;  // [-]
  double ALBsnow_max = 0.0;  // [-]
  // 1: the state grids are read from their files at the start.
  StartState start_state;

  // Second block (methods above 4); defaults otherwise.
  double maxDepositionSlope = 55.0;  // [deg]
  double maxDepositionFactor = 1.0;  // [-]
  double minSlideSlope = 30.0;       // [deg]
  double slideMassFrac = 0.01;       // [-]
  double LWINcorr = 1.0;             // [-]
  double LWOUTcorr = 1.0;            // [-]
  double EnBalScaling = 1.0;         // [-]

  std::array<GridOutput, kSnowGridCount> grids;
  std::array<TableOutput, kSnowTableCount> tables;

  GridOutput& grid(SnowGrid g) { return grids[static_cast<std::size_t>(g)]; }
  const GridOutput& grid(SnowGrid g) const { return grids[static_cast<std::size_t>(g)]; }
  TableOutput& table(SnowTable t) { return tables[static_cast<std::size_t>(t)]; }
  const TableOutput& table(SnowTable t) const { return tables[static_cast<std::size_t>(t)]; }
};

}  // namespace torva

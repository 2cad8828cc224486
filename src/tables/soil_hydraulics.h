// Hydraulic and thermal lookups of one soil layer. During the run the soil
// solver does not evaluate the van Genuchten and Mualem functions: each layer
// carries a 30-row retention/conductivity table built once from its
// parameters and three freezing tables built once at heat-transfer set-up.
// The lookups only read the tables, so many threads may share one layer.
#pragma once

#include <array>
#include <span>

namespace torva {

// Rows 1..30 of the retention and conductivity tables; row 0 holds theta_sat.
inline constexpr int kHydraulicTableRows = 30;
// Steps of the freezing tables (rows 0..1000) and their colder end.
inline constexpr int kFreezingSteps = 1000;
inline constexpr double kFreezingLowerTemperature = -10.0;  // [degC]

// Suctions of table rows 1..30 [m of water column]; element 0 is unused.
inline constexpr std::array<double, kHydraulicTableRows + 1> kTableSuctions = {
    0.0,  0.0, 0.0005, 0.001, 0.002, 0.005, 0.007, 0.01,  0.02, 0.03, 0.05,
    0.07, 0.1, 0.15,   0.2,   0.3,   0.4,   0.6,   0.8,   1.2,  1.6,  2.6,
    3.45, 6.9, 20.0,   35.0,  50.0,  75.0,  100.0, 125.0, 150.0};

// Parameters of one soil layer that the lookups use.
struct SoilLayerParams {
  double alpha = 0.0;               // van Genuchten alpha [1/m]
  double n = 0.0;                   // van Genuchten n [-]
  double m = 0.0;                   // van Genuchten m [-] (usually 1 - 1/n)
  double tau = 0.5;                 // Mualem tortuosity exponent [-]
  double theta_sat = 0.0;           // saturated water content [m3/m3]
  double theta_res = 0.0;           // residual water content [m3/m3]
  double ksat = 0.0;                // saturated conductivity [m/s]
  double dry_density = -1.0;        // density of the dry soil (-1: not given)
  double dry_heat_capacity = -1.0;  // heat capacity of the dry soil (-1: not given)
};

using TableColumn = std::array<double, kHydraulicTableRows + 1>;

// Retention and conductivity tables of one layer, rows 0..30.
struct HydraulicTables {
  TableColumn water{};                  // W: row 0 = theta_sat, row 30 = theta_res
  TableColumn suction{};                // S: rows 1..30 = kTableSuctions [m]
  TableColumn conductivity_water{};     // equals W (rows 0 and 1 = theta_sat)
  TableColumn relative_conductivity{};  // K: row 1 = 1, row 30 = 0 [-]
};

using FreezingColumn = std::array<double, kFreezingSteps + 1>;

// Freezing tables of one layer, rows 0..1000.
struct FreezingTables {
  // Relative liquid saturation at temperature i * step, step = -10/1000 degC.
  FreezingColumn liquid_share{};
  // Slope of liquid_share with temperature [1/K].
  FreezingColumn liquid_share_slope{};
  // Freezing-point shift for a relative saturation of i/1000 [K].
  FreezingColumn temperature_shift{};
};

// Water and ice constants of the heat capacity of a layer.
struct WaterIceHeat {
  double water_density = 0.0;
  double water_heat_capacity = 0.0;
  double ice_heat_capacity_0 = 0.0;   // ice at 0 degC
  double ice_heat_capacity_20 = 0.0;  // ice at -20 degC
};

// Liquid share of the pore water in a (partly) frozen layer and its slope.
struct LiquidShare {
  double share = 1.0;  // [-]
  double slope = 0.0;  // [1/K]
};

// Builds the retention and conductivity tables of a layer from its
// van Genuchten and Mualem parameters.
HydraulicTables BuildTables(const SoilLayerParams& layer);

// Suction [m] at volumetric water content w [m3/m3]: 0 at theta_sat and
// wetter, 150 at theta_res and drier, linear between table rows otherwise.
double SuctionFromWaterContent(const HydraulicTables& tables, double w);

// Volumetric water content [m3/m3] at suction s [m].
double SaturationFromSuction(const HydraulicTables& tables, double s);

// Mualem relative conductivity [-] at the smaller of the water contents a, b.
double RelativeConductivity(const HydraulicTables& tables, double a, double b);

// Fills the freezing tables of a layer; scale is the suction per kelvin below
// 0 degC [m/K].
void BuildRetentionTable(const SoilLayerParams& layer, double scale, FreezingTables& tables);

// Liquid share and slope of one layer at temperature t [degC] and water
// content w [m3/m3].
LiquidShare FrozenShare(const SoilLayerParams& layer, const FreezingTables& tables, double t,
                        double w);

// Heat capacity of one layer at temperature t [degC] with liquid share f,
// water content w [m3/m3] and an additional term added as it is.
double HeatCapacity(const SoilLayerParams& layer, const WaterIceHeat& constants, double t, double f,
                    double w, double additional);

// The per-column forms used by the soil solver. `layers` and `freezing` hold
// the entry's layers 0..L (L = layers.size() - 1); the caller's arrays hold
// the value of layer k at index offset + k, and only indices offset + 1 ..
// offset + L are read or written. An empty temperature span or L <= 0 leaves
// the outputs untouched.
void FrozenShares(std::span<const SoilLayerParams> layers, std::span<const FreezingTables> freezing,
                  int offset, std::span<double> liquid_share, std::span<double> slope,
                  std::span<const double> temperature, std::span<const double> water);

void HeatCapacities(std::span<const SoilLayerParams> layers, int offset,
                    std::span<const double> temperature, std::span<double> heat_capacity,
                    std::span<const double> liquid_share, std::span<const double> additional,
                    const WaterIceHeat& constants, std::span<const double> water);

}  // namespace torva

// The heat of one cell's column around the heat kernels (soil_heat.h): the
// n-factor and the surface temperature, the number of heat steps and its
// match with the solver steps, the freezing temperature and thaw depth at
// the end of a cell, the initial temperature profile, and the search for a
// cell whose profile a glacier cell takes over.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "tables/soil_hydraulics.h"
#include "unsatzon/column_vectors.h"

namespace torva {

inline constexpr double kNoNFactor = -9999.0;

// The land use's n-factor of the day, else its freezing (air below 0) or
// thawing n-factor, else the default of the heat settings.
double ChooseNFactor(double at_day, double landuse_freezing, double landuse_thawing,
                     double default_freezing, double default_thawing, double air);

// What the surface of a column with snow layers sees.
struct SnowSurface {
  bool energy_balance = false;  // EnergyBalance exists and the cell holds snow layers
  double energy = 0.0;          // EnergyBalance [W/m2]
  double surface_kelvin = 0.0;  // surftemp [K]
  int snow_layers = 0;          // snow layers held
  double interval_seconds = 0.0;
  double c_water = 4187.0, c_ice = 2100.0;  // heat constants of the snow
  double default_freezing = 1.0, default_thawing = 1.0;
};

struct SurfaceTemperature {
  double temperature = 0.0;  // T_s [degC]
  double n_factor = 1.0;
  // The energy balance after its limit by what one snow layer can take.
  double energy = 0.0;
};

// The surface temperature: the air's, or with snow layers one derived from
// the snow's energy balance; `top` is the uppermost computed index.
SurfaceTemperature SurfaceTemperatureOf(double air, double n_factor, const SnowSurface& snow,
                                        int top, const ColumnVectors& v);

// The number of heat steps of a model step of `delta` seconds: the trial
// change of the top layer against a quarter of the air-soil difference, and
// the shortest and longest heat steps.
int HeatStepCount(double top_change, double air, double top_temperature, double delta,
                  double shortest, double longest);

struct StepCounts {
  int heat = 1;    // n_h
  int solver = 1;  // n_w
  int heat_per_solver = 1;
};
// Matches the heat steps with the solver steps.
StepCounts MatchStepCounts(int heat, int solver, bool dynamic_step);

// The freezing temperature of a layer: where its liquid share first falls
// to `threshold` or below.
double FreezingTemperature(const FreezingTables& tables, double threshold);

// The deepest thaw front of the column (0 when none); `freezing` holds the
// freezing temperatures of layers 1..L.
double ThawDepth(const ColumnVectors& v, const std::vector<double>& freezing, double lower);

// Thickness of the frozen layers below the thaw depth and not above the
// groundwater layer.
double FrozenSoilInGroundwater(const ColumnVectors& v, const std::vector<double>& freezing,
                               double thaw_depth, double groundwater_level);

// Initial temperature of layer k (1..L) between the air at the surface and
// the lower boundary, linear in the depth of the layer centre; `heights`
// holds the layer boundaries 0..L.
double InitialLayerTemperature(const std::vector<double>& heights, int k, double lower, double air);

// The cell whose profile glacier cell (row, col) takes: squares of growing
// half-width, clockwise from the top row at the own column, within `rows`
// and columns 1..ncols. `met` tells whether a cell counts at all,
// `candidate` whether a met cell can give its profile. None when a square
// holds no candidate and nothing was met yet, or when the square covers the
// rows and columns without a candidate.
std::optional<std::pair<int, int>> FindGlacierDonor(int row, int col, std::pair<int, int> rows,
                                                    int ncols,
                                                    const std::function<bool(int, int)>& met,
                                                    const std::function<bool(int, int)>& candidate);

}  // namespace torva

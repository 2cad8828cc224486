// The water side of evapotranspiration for one cell: demands met from the
// solid snow cover, from a pond or from the root-zone storage of the
// TOPMODEL-type soil model, and the glacier weights of the statistics. Pure
// functions of their arguments; the evapotranspiration sub-model calls them
// per cell.
//
// Water amounts [mm per step]; relative fillings and fractions [-].
#pragma once

namespace torva::evapo {

// Meets `demand` from `store` as far as the store reaches: returns the
// amount taken; store and demand keep what is left of them. A demand of 0
// or less takes nothing (the store never grows by evaporation).
double TakeFromStore(double& store,    // [mm]
                     double& demand);  // [mm/step]

// Meets the demands in their order (the layers from the top, then the soil)
// from `store`: returns the sum taken, the snow evaporation.
double SnowEvaporationOf(double& store,            // [mm]
                         double* const demands[],  // [mm/step], each reduced in place
                         int count);

// The weights of the glacier part (v) and the rest (w = 1 - v) of a cell
// with glacier fraction g: v = g limited to 0..1.
struct GlacierWeights {
  double glacier = 0.0;  // v [-]
  double rest = 1.0;     // w [-]
};
GlacierWeights GlacierWeightsOf(double fraction);  // g [-]

// The transpiration demand from the root zone: ETP reduced by r/0.6 where
// the relative filling r lies below 0.6.
double RootZoneDemand(double etp,       // [mm/step]
                      double filling);  // r [-]

// Takes `demand` from a storage of relative filling `filling` (W_s) and
// capacity `capacity` (C_s): the filling falls by demand/capacity and
// never below 0, the amount is what the storage gave. A capacity of 0 or
// less gives nothing and keeps the filling.
struct SoilWithdrawal {
  double amount = 0.0;   // [mm/step]
  double filling = 0.0;  // W_s after the withdrawal [-]
};
SoilWithdrawal WithdrawFromSoil(double filling,   // W_s [-]
                                double capacity,  // C_s [mm]
                                double demand);   // [mm/step]

// Takes `demand` from the pond of an open-water cell: the pond gives all
// of it when it holds enough, else everything it holds.
struct PondWithdrawal {
  double amount = 0.0;  // [mm/step]
  double demand = 0.0;  // what is left of the demand [mm/step]
  double pond = 0.0;    // what is left in the pond [mm]
};
PondWithdrawal WithdrawFromPond(double pond,     // [mm]
                                double demand);  // [mm/step]

}  // namespace torva::evapo

// One time step of a normal cell of the TOPMODEL-type soil model as pure
// functions: return flow from the interflow storage, the exchange with the
// saturated zone, the water input, the soil overflow, the interflow storage
// and the percolation. Storages in mm unless marked [-]; every flux in mm per
// step. The functions move water only between the fields they are given, so
// that SB * nFK + SUZ + SIF + nFKia * (SBia - 1) - SD stays the same except
// for what a function returns as leaving the cell.
#pragma once

namespace torva::topmodel {

struct CellState {
  double sb = 0.0;      // relative soil storage of the root zone [-]
  double sb_old = 0.0;  // SB after the input of the previous step [-]
  double sd = 0.0;      // local saturation deficit
  double suz = 0.0;     // drainage storage of the unsaturated zone
  double sif = 0.0;     // interflow storage
  double sbia = 1.0;    // relative content of the inactive soil part [-]
  double nfkia = 0.0;   // capacity of the inactive soil part
  double ssp = 0.0;     // share of the root zone reached by the saturated zone [-]
};

struct CellParameters {
  double nfk = 0.0;      // usable field capacity of the root zone
  double k = 0.0;        // saturated conductivity [mm/step]
  double d_cap = 0.0;    // capillary threshold of the deficit
  double sh_max = 0.0;   // largest interflow storage
  double r_rueck = 0.0;  // reinfiltrating share [-]
  double p_grenz = 0.0;  // threshold of macropore flow [mm/step]
  double f_qi = 0.0;     // share of interflow storage left after a step [-]
  double k_korr = 0.0;   // scaling of the percolation [-]
  double m = 0.0;        // recession parameter of the saturated zone
  double alpha = 0.0;    // recharge of delayed base flow [1/step]
};

// What a normal cell gives off in a step.
struct CellFluxes {
  double kapillar = 0.0;  // from the saturated zone into the soil
  double q_over = 0.0;    // interflow storage above SHmax: direct runoff
  double qi = 0.0;        // interflow
  double percolation = 0.0;
  double qbb_recharge = 0.0;  // method 2; taken from the saturated zone
};

// Below this largest interflow storage there is no return flow.
inline constexpr double kMinInterflowStorage = 0.001;
// Below this deficit the saturated zone fills the root zone at once.
inline constexpr double kFullCapillaryDeficit = 0.1;

// Deficit below which the saturated zone reaches the root zone: the root
// depth r [m] times the drainable fraction times the reinfiltrating share.
double CapillaryThreshold(double root_depth, double drainable, double r_rueck);
// Return flow from SIF into SB (only with SHmax above kMinInterflowStorage
// and nFK above 0). Returns the amount moved.
double ReturnFlow(CellState& s, const CellParameters& p);
// The exchange of the soil with the saturated zone: capillary rise and the
// inactive soil part. Returns the capillary flow.
double SaturatedExchange(CellState& s, const CellParameters& p);
// The water input of the cell [mm/step] into SB up to Pgrenz, the rest into
// SUZ; a cell without usable field capacity takes all into SUZ.
void Infiltrate(CellState& s, const CellParameters& p, double input);
// SB above 1 fills the inactive part (when its capacity is 1 mm or more) or
// SUZ; what the inactive part cannot hold goes to SUZ.
void SoilOverflow(CellState& s, const CellParameters& p);
// SUZ above SD - SHmax moves to SIF; SIF above SHmax leaves. Returns what
// leaves as direct runoff.
double FillInterflowStorage(CellState& s, const CellParameters& p);
// Interflow of the step, taken from SIF.
double Interflow(CellState& s, const CellParameters& p);
// Percolation from SUZ to the saturated zone, damped by exp(-SD / m) when
// SD >= 0, at most SUZ; taken from SUZ.
double Percolation(CellState& s, const CellParameters& p);
// Recharge of the delayed base flow, damped like the percolation.
double QbbRecharge(const CellState& s, const CellParameters& p);

// Steps 4 to 16 of a normal cell after its deficit has been set: the input
// is what remains after snowmelt runoff. With `deep_storage` (method 2) the
// QBB recharge is added.
CellFluxes NormalCellStep(CellState& s, const CellParameters& p, double input, bool deep_storage);

// The snowmelt share of the input that runs off at once: input * QDsnow when
// the solid snow storage is above 10 mm and the input above 0, else 0.
double SnowmeltRunoff(double snow_solid, bool has_snow, double input, double qd_snow);

// Linear reservoir: the outflow of the step from the one before and the
// inflow, e = exp(-dt / k).
double LinearReservoir(double out, double in, double dt, double k);

// Factor of safety of an infinite slope. h saturated height [m], z soil
// depth [m], rho wet soil density [kg/m3], theta slope, phi internal
// friction angle [rad], cohesions as in their grids; -1 when the slope is not
// between 0 and 90 degrees or depth or density not positive. theta in degrees.
double SaturatedHeight(double sd, double z, double drainable);
double StabilityIndex(double h, double z, double rho, double theta_degrees, double phi,
                      double c_root, double c_soil);

}  // namespace torva::topmodel

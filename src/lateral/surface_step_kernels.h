// Per-cell arithmetic of the surface routing's sub-step loop: the length and
// number of the sub-steps, the water balance of a cell over one sub-step
// (methods 1 to 5), the conductances, head update and face discharges of the
// two-dimensional diffusion wave (method 6), and the linear storages of the
// runoff hand-over. Pure functions; surfaceroutingclass owns the loops.
//
// Units: heads, elevations and depths [m], storage [mm], discharge [m3/s],
// volumes [m3], times [s] unless noted.
#pragma once

#include "lateral/surface_flow_kernels.h"

namespace torva::surface {

// The sub-step length after the first sub-step of a call: the step T split
// into whole parts no longer than the stable sub-step, kept within the
// shortest and the longest sub-step; `count` is the integer part of
// T / dt + 1 (the refresh spacing uses it).
struct SubStepPlan {
  double dt = 0.0;  // [s]
  int count = 0;
};
SubStepPlan PlanSubSteps(double step, double stable, double shortest, double longest);
// The sub-step index at which the discharges are recomputed next.
int NextRefresh(int refresh, int count, double step, double longest);

// The share of its discharges a cell can really give in a sub-step: 1, or
// storage / outflow when the outflow Σ Q·dt would exceed the water it holds
// at the start of the sub-step (so its neighbours receive what it loses).
double OutflowScale(double outflow_volume, double storage_volume);

// The storage [mm] after a sub-step with inflow and outflow [mm]; a
// negative result reduces the outflow by the deficit and becomes 0.
struct StorageBalance {
  double storage = 0.0;
  double outflow = 0.0;
};
StorageBalance BalanceStorage(double storage, double inflow, double outflow);

// Method 6. The transmissivity-like coefficient of a cell: Strickler
// coefficient times depth, the coefficient alone on a river cell.
inline double Transmissivity(double strickler, double head, double ground, bool river) {
  return river ? strickler : strickler * (head - ground);
}

// One face between a cell and its east (or south) neighbour.
struct FaceSide {
  double t = 0.0;     // transmissivity
  double head = 0.0;  // [m]
  double k = 0.0;     // Strickler coefficient
  bool present = false;
};
// Conductance of the face: harmonic mean of the two coefficients after a
// dry side borrows the wet side's when the water stands higher there.
// `cell_t` is the cell's coefficient, updated by the rule for a dry cell
// towards this neighbour (the east one is asked first).
inline double FaceConductance(FaceSide& cell, const FaceSide& neighbour, bool adjust_cell) {
  if (!neighbour.present) return 0.0;
  if (adjust_cell && cell.t <= 0.0)
    cell.t = neighbour.t > 0.0 && neighbour.head > cell.head && cell.k > 0.0 ? neighbour.t : 0.0;
  double tn = neighbour.t;
  if (tn <= 0.0)
    tn = cell.t > 0.0 && cell.head > neighbour.head && neighbour.k > 0.0 ? cell.t : 0.0;
  const double sum = cell.t + tn;
  return sum > 0.0 ? 2.0 * cell.t * tn / sum : 0.0;
}

// What a cell's head update sees of one face.
struct HeadFace {
  double conductance = 0.0;  // scaled by the cell's aspect (a/b or b/a)
  double head = 0.0;         // neighbour head as the update uses it [m]
};
// The implicit update (A/dt · H_old + Σ C_n H_n) / (A/dt + Σ C_n); the
// elevation when the denominator is 0.
inline double NewHead(double area, double dt, double head_old, const HeadFace (&faces)[4],
                      double ground) {
  double numerator = area / dt * head_old;
  double denominator = area / dt;
  for (const HeadFace& f : faces) {
    numerator += f.conductance * f.head;
    denominator += f.conductance;
  }
  return denominator != 0.0 ? numerator / denominator : ground;
}
// The head a neighbour counts with in the update of a cell (head H_c,
// ground z_c): the cell's ground for a river neighbour, the cell's head plus
// the neighbour's depth when the neighbour's ground lies above H_c, else
// the larger of the neighbour's head and z_c.
inline double NeighbourHead(double cell_head, double cell_ground, double neighbour_head,
                            double neighbour_ground, bool neighbour_river) {
  if (neighbour_river) return cell_ground;
  if (neighbour_ground > cell_head) return cell_head + (neighbour_head - neighbour_ground);
  return neighbour_head > cell_ground ? neighbour_head : cell_ground;
}

// The linear storage of a per-subbasin runoff over one model step of
// `minutes`: b = exp(-minutes / k), out = in (1 - b) + b · previous (b = 0
// for a constant that is not positive).
double LinearStorage(double input, double previous, double constant, double minutes);
// The concentration of a linear storage's outflow over the same step: the
// input (`input`, concentration `c_in`) and the previous outflow
// (`previous`, `c_previous`) mixed in the shares of LinearStorage; 0 when
// the outflow is not positive.
double MixedOutflowConcentration(double input, double c_in, double previous, double c_previous,
                                 double constant, double minutes);

}  // namespace torva::surface

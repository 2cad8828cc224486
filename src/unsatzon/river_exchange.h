// The exchange of the soil column of a cell with the river that crosses it,
// and the groundwater recharge of a solver step.
#pragma once

#include "unsatzon/column_context.h"
#include "unsatzon/column_vectors.h"

namespace torva {

// Refreshes river_inflow_layer, river_outflow_layer and the two totals [m/s]
// of the cell for groundwater layer g: exfiltration into the river when the
// water table lies above the river bed, re-infiltration of river water below
// it (switch 2 only), capped per sub-step by the channel's discharge / K
// less the exchange its other cells took already. Nothing happens with the
// switch at 0.
//
// The inflow is reserved in the record's exchange word at once (and the
// cell's earlier reservation released), so that the cells computed after it
// see it: together they never take more than the cap. Only the cells of a
// river-link chain draw on a record, and one thread computes the chain cell
// after cell (the ghost row), so the record needs no lock and the cells
// take the river's water in chain order, whatever the number of threads
// and processes.
void RiverExchange(int g, double dt, const ColumnSoil& soil, const ColumnSettings& settings,
                   const ColumnCell& cell, ColumnVectors& v, double& river_inflow_total,
                   double& river_outflow_total);

// Settles the cell's river inflow of the solver step [m/s] in the channel
// record's exchange word [m3/s]: the reservation RiverExchange made there is
// replaced by the inflow the balance left times `share`, the solver step's
// part of the sub-step, so that the word sums to the sub-step's mean rate.
void BookRiverInflow(SubbasinChannelRecord& record, double river_inflow_total, double cell_size,
                     double share, ColumnVectors& v);

struct RechargeInputs {
  int old_layer = 1;                 // groundwater layer before the step
  int new_layer = 1;                 // and after it
  double old_table = 0.0;            // water-table elevation before the step [m]
  double new_table = 0.0;            // and after it [m]
  double dt = 0.0;                   // [s]
  double river_inflow_total = 0.0;   // [m/s]
  double river_outflow_total = 0.0;  // [m/s]
};
// The recharge of the groundwater in the solver step [mm], negative when
// water rises from it: the change of saturated storage plus the outflow
// term (baseflow, water pushed out at the surface, river exchange).
double GroundwaterRecharge(const RechargeInputs& in, const ColumnSoil& soil,
                           const ColumnSettings& settings, const ColumnCell& cell,
                           const ColumnVectors& v);

}  // namespace torva

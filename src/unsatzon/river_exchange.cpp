#include "unsatzon/river_exchange.h"

#include <algorithm>
#include <cstddef>

#include "app/base/channel_records.h"

namespace torva {
namespace {

constexpr double kDrainableSuction = 3.45;  // [m]

// Places the outflow q [m/s] into the layers between the water table z_w and
// the river bed z_b (layer nb); returns what found no room.
double PlaceExfiltration(double q, int g, int nb, double z_w, double z_b, double dt,
                         const ColumnSoil& soil, ColumnVectors& v) {
  const double drainable =
      (v.theta_old[g] + v.theta_iter[g]) / 2.0 - soil.WaterAtSuction(g, kDrainableSuction);
  auto take = [&](int k, double h) {
    if (q <= 0.0) return;
    const double share = std::min(q, std::max(0.0, h * drainable / dt));
    v.river_outflow_layer[k] = share;
    q -= share;
  };
  if (nb <= g) {
    take(nb, z_w - z_b);
  } else {
    take(g, z_w - v.geodetic_heads[g]);
    for (int k = g + 1; k < nb; ++k) take(k, v.layer_thickness[k]);
    take(nb, v.geodetic_heads[nb - 1] - z_b);
  }
  return q;
}

// Where the river meets the column.
struct RiverBed {
  int groundwater_layer = 0;  // g
  int bed_layer = 0;          // nb: the layer that holds the river bed
  double depth = 0.0;         // of the river bed below the surface [m]
  double water_depth = 0.0;   // of the water in the river [m]
};

// Places the inflow i [m/s] below the river's water surface; returns what
// found no room.
double PlaceInfiltration(double i, const RiverBed& bed, double dt, ColumnVectors& v) {
  const int n = v.L;
  const int g = bed.groundwater_layer;
  const int nb = bed.bed_layer;
  // First layer below the river's water surface.
  int cs = 1;
  const double surface_depth = bed.depth - bed.water_depth;
  if (surface_depth > 0.0) {
    double top = v.layer_thickness[1];
    cs = 2;
    while (cs <= n && top < surface_depth) {
      top += v.layer_thickness[cs];
      ++cs;
    }
  }
  auto take = [&](int k) {
    if (i <= 0.0) return;
    const double mean = (v.theta_old[k] + v.theta_iter[k]) / 2.0;
    const double room = std::max(0.0, (v.theta_sat[k] - mean) * v.layer_thickness[k] / dt);
    const double share = std::min(i, room);
    v.river_inflow_layer[k] = share;
    i -= share;
  };
  if (nb <= g) {
    for (int k = nb; k <= g; ++k) take(k);
  }
  for (int k = nb - 1; k >= cs + 1 && i > 0.0; --k) take(k);
  return i;
}

}  // namespace

namespace {

// Releases the inflow the cell holds in its channel record.
void ReleaseReservation(const ColumnCell& cell, ColumnVectors& v) {
  if (v.river_reserved == 0.0 || cell.channel == nullptr) return;
  cell.channel->exchange -= v.river_reserved;
  v.river_reserved = 0.0;
}

// The exchange after the river vectors were cleared; returns false when the
// cell's reservation was not renewed.
bool Exchange(int g, double dt, const ColumnSoil& soil, const ColumnSettings& settings,
              const ColumnCell& cell, ColumnVectors& v, double& river_inflow_total,
              double& river_outflow_total) {
  const int n = v.L;
  if (!KeepsMacropores(settings.lake_flow_control)) return false;
  if (LakesWithColumnFlows(settings.lake_flow_control) && cell.lake && cell.ponding_storage >= 1.0)
    return false;
  const double depth = cell.river_depth;
  const double width = cell.river_width;
  if (!(depth > 0.0 && width > 0.0)) return false;

  int nb = n;
  double bottom = 0.0;
  for (int j = 1; j <= n; ++j) {
    bottom += v.layer_thickness[j];
    if (depth <= bottom) {
      nb = j;
      break;
    }
  }
  const double z_b = v.geodetic_heads[0] - depth;
  const double z_w = v.geodetic_heads[0] + cell.groundwater_distance;
  const double kc = cell.kolmation;
  const double cs = settings.cell_size;

  if (z_w > z_b) {
    const double q = kc > 0.0 ? kc * (z_w - z_b) * width / cs : 0.0;
    river_outflow_total = q;
    river_outflow_total -= PlaceExfiltration(q, g, nb, z_w, z_b, dt, soil, v);
    return false;
  }
  if (settings.reinfiltration == 1 || !(cell.river_link > 0.0) || cell.channel == nullptr) {
    return false;
  }
  SubbasinChannelRecord& record = *cell.channel;
  double water_depth = 0.0;
  double inflow = 0.0;  // [m3/s]
  // The cell's own earlier reservation does not count against it.
  record.exchange -= v.river_reserved;
  if (record.speed > 0.0) water_depth = record.flowm3s / (record.speed * width);
  const double aquifer = nb > g ? z_w : v.hydraulic_heads[nb];
  if (kc > 0.0) inflow = std::max(0.0, kc * ((z_b + water_depth) - aquifer) * width * cs);
  // A channel whose cap is used up gives nothing; it never takes water.
  inflow = std::max(0.0, std::min(inflow, record.flowm3s / settings.sub_steps - record.exchange));
  record.exchange += inflow;
  v.river_reserved = inflow;
  river_inflow_total = inflow / (cs * cs);
  if (river_inflow_total <= 0.0) return true;
  river_inflow_total -= PlaceInfiltration(river_inflow_total, {g, nb, depth, water_depth}, dt, v);
  return true;
}

}  // namespace

void RiverExchange(int g, double dt, const ColumnSoil& soil, const ColumnSettings& settings,
                   const ColumnCell& cell, ColumnVectors& v, double& river_inflow_total,
                   double& river_outflow_total) {
  if (settings.reinfiltration <= 0) return;
  for (int j = 1; j <= v.L; ++j) {
    v.river_inflow_layer[j] = 0.0;
    v.river_outflow_layer[j] = 0.0;
  }
  // The totals follow the layers: a cell that leaves early exchanges nothing.
  river_inflow_total = 0.0;
  river_outflow_total = 0.0;
  if (!Exchange(g, dt, soil, settings, cell, v, river_inflow_total, river_outflow_total)) {
    ReleaseReservation(cell, v);
  }
}

void BookRiverInflow(SubbasinChannelRecord& record, double river_inflow_total, double cell_size,
                     double share, ColumnVectors& v) {
  record.exchange += river_inflow_total * cell_size * cell_size * share - v.river_reserved;
  v.river_reserved = 0.0;
}

double GroundwaterRecharge(const RechargeInputs& in, const ColumnSoil& soil,
                           const ColumnSettings& settings, const ColumnCell& cell,
                           const ColumnVectors& v) {
  const double f = 1000.0 * in.dt;
  const int go = in.old_layer;
  const int gn = in.new_layer;
  if (settings.external_groundwater) return gn > 1 ? -f * v.q_down[gn - 1] : 0.0;

  auto nominal = [&](int k) { return soil.soil->thickness[static_cast<std::size_t>(k)]; };
  const double wo = in.old_table;
  const double wn = in.new_table;
  double storage = 0.0;
  if (go == gn) {
    const int j = gn;
    if (wo >= wn) {
      const double delta = v.geodetic_heads[j - 1] - wn;
      if (delta != 0.0) {
        storage =
            (wn - wo) *
            (v.theta_sat[j] -
             (nominal(j) * v.theta[j] - (wn - v.geodetic_heads[j]) * v.theta_sat[j]) / delta) *
            1000.0;
      }
    } else {
      const double delta = v.geodetic_heads[j - 1] - wo;
      if (delta != 0.0) {
        storage =
            (wn - wo) *
            (v.theta_sat[j] -
             (nominal(j) * v.theta_old[j] - (wo - v.geodetic_heads[j]) * v.theta_sat[j]) / delta) *
            1000.0;
      }
    }
  } else if (go < gn) {
    storage = (v.geodetic_heads[go] - wo) * (v.theta_sat[go] - v.theta[go]) * 1000.0;
    for (int k = go + 1; k <= gn; ++k) {
      storage += (v.theta[k] - v.theta_old[k]) * nominal(k) * 1000.0;
    }
  } else {
    storage =
        (v.theta_sat[gn] - (v.theta[gn] - in.dt * v.gw_rise_layer[gn] / v.layer_thickness[gn])) *
        (wn - v.geodetic_heads[gn]) * 1000.0;
    for (int k = gn + 1; k <= go; ++k) {
      storage += (v.theta[k] - v.theta_old[k]) * nominal(k) * 1000.0;
    }
  }
  double outflow = cell.baseflow + v.gw_rise_layer[0];
  if (settings.groundwater) outflow += in.river_outflow_total - in.river_inflow_total;
  return storage + f * outflow;
}

}  // namespace torva

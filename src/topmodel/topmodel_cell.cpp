/*
 * Computes one time step of a soil cell with functions that change the CellState handed to them.
 * NormalCellStep fixes their order: water returns from the interflow storage, the soil exchanges
 * with the saturated zone, the input enters, and the surplus passes through suz and sif to
 * percolation, interflow and direct runoff. sb_old carries the soil storage into the next step's
 * capillary rise. The snowmelt, reservoir and slope formulas at the end keep no state.
 */
#include "topmodel/topmodel_cell.h"

#include <algorithm>
#include <cmath>

namespace torva::topmodel {

namespace {
constexpr double kMmPerMeter = 1000.0;
constexpr double kSnowForRunoff = 10.0;  // solid snow storage [mm]
constexpr double kPi = 3.14159265359;
constexpr double kRightAngle = 1.570796326795;
constexpr double kWaterDensity = 999.7;  // [kg/m3]
constexpr double kGravity = 9.81;
constexpr double kDegrees = 180.0;
}  // namespace

double CapillaryThreshold(double root_depth, double drainable, double r_rueck) {
  return root_depth * kMmPerMeter * drainable * r_rueck;
}

double ReturnFlow(CellState& s, const CellParameters& p) {
  if (!(p.sh_max > kMinInterflowStorage) || !(p.nfk > 0.0)) return 0.0;
  const double free = (1.0 - s.sb) * p.nfk;
  const double r = s.sif / p.sh_max;
  double q = 0.0;
  // The smaller of sif and the free soil space is scaled by r. With nfk 100, sb 0.9, sh_max 20,
  // sif 15 and r_rueck 0.5, free is 10 and r is 0.75, so q is 3.75 and sb rises to 0.9375.
  if (s.sif > free)
    q = s.sif > 0.0 ? p.r_rueck * r * free : 0.0;
  else
    q = p.r_rueck * r * s.sif;
  s.sif -= q;
  s.sb += q / p.nfk;
  return q;
}

double SaturatedExchange(CellState& s, const CellParameters& p) {
  const bool soil = p.nfk > 0.0;
  double kapillar = 0.0;
  if (p.d_cap > s.sd) {
    if (s.sd <= kFullCapillaryDeficit) {
      if (soil) kapillar = (1.0 - s.sb) * p.nfk;
      s.ssp = 1.0;
    } else {
      const double ssp_new = 1.0 - s.sd / p.d_cap;
      const double d = s.sb_old - s.sb;
      if (s.ssp >= ssp_new) {
        if (soil) kapillar = p.nfk * ssp_new * d;
      } else if (soil) {
        const double k0 = s.ssp * p.nfk * d;
        // Interpolates between k0 at the old share and complete filling of the soil at a share of
        // 1. The divisor stays positive because ssp < ssp_new < 1 here.
        kapillar = k0 + (ssp_new - s.ssp) * ((1.0 - s.sb) * p.nfk - k0) / (1.0 - s.ssp);
      }
      s.ssp = ssp_new;
    }
    s.sd += kapillar;
    if (soil) s.sb += kapillar / p.nfk;
    // Dissolves the inactive part and charges its unfilled space to the deficit, which keeps the
    // water balance: nfkia 8 at sbia 0.75 adds 2 mm to sd.
    s.sd += (1.0 - s.sbia) * s.nfkia;
    s.nfkia = 0.0;
    s.sbia = 1.0;
  } else {
    const double ssp_new = p.d_cap > 0.0 ? 1.0 - s.sd / p.d_cap : 1.0;
    const double limit = soil ? 1.0 - s.nfkia / p.nfk : 1.0;
    if (ssp_new > limit) {
      kapillar = (s.nfkia + p.nfk * ssp_new) * (1.0 - s.sbia);
      s.sd += kapillar;
      s.nfkia = -p.nfk * ssp_new;
    }
    s.ssp = ssp_new;
  }
  return kapillar;
}

void Infiltrate(CellState& s, const CellParameters& p, double input) {
  if (!(p.nfk > 0.0)) {
    s.suz += input;
  } else if (input > p.p_grenz) {
    // This may lift sb above 1, so SoilOverflow has to follow.
    s.sb += p.p_grenz / p.nfk;
    s.suz += input - p.p_grenz;
  } else {
    s.sb += input / p.nfk;
  }
}

void SoilOverflow(CellState& s, const CellParameters& p) {
  if (!(s.sb > 1.0) || !(p.nfk > 0.0)) return;
  const double e = (s.sb - 1.0) * p.nfk;
  s.sb = 1.0;
  if (s.nfkia >= 1.0) {
    // With e 5, nfkia 4 and sbia 0.5, sbia becomes 1.75; the 3 mm above capacity go to suz and the
    // full part is dropped.
    s.sbia += e / s.nfkia;
    if (s.sbia > 1.0) {
      s.suz += (s.sbia - 1.0) * s.nfkia;
      s.sbia = 1.0;
      s.nfkia = 0.0;
    }
  } else {
    s.suz += e;
  }
}

double FillInterflowStorage(CellState& s, const CellParameters& p) {
  // With sd 30 and sh_max 20, suz may hold 10 mm: of 14 mm, 4 move to sif. A deficit below sh_max
  // leaves suz no room, so all of it moves.
  if (s.suz > s.sd - p.sh_max) {
    if (s.sd >= p.sh_max) {
      s.sif += s.suz + p.sh_max - s.sd;
      s.suz = s.sd - p.sh_max;
    } else {
      s.sif += s.suz;
      s.suz = 0.0;
    }
  }
  if (s.sif > p.sh_max) {
    const double q = s.sif - p.sh_max;
    s.sif = p.sh_max;
    return q;
  }
  return 0.0;
}

double Interflow(CellState& s, const CellParameters& p) {
  const double qi = s.sif * (1.0 - p.f_qi);
  s.sif -= qi;
  return qi;
}

// Leaves sd unchanged; the caller gets the amount as a flux.
double Percolation(CellState& s, const CellParameters& p) {
  double q = p.k * p.k_korr;
  if (s.sd >= 0.0) q *= std::exp(-s.sd / p.m);
  q = std::min(q, s.suz);
  s.suz -= q;
  return q;
}

double QbbRecharge(const CellState& s, const CellParameters& p) {
  return s.sd >= 0.0 ? p.alpha * std::exp(-s.sd / p.m) : p.alpha;
}

CellFluxes NormalCellStep(CellState& s, const CellParameters& p, double input, bool deep_storage) {
  CellFluxes f;
  ReturnFlow(s, p);
  f.kapillar = SaturatedExchange(s, p);
  Infiltrate(s, p, input);
  SoilOverflow(s, p);
  // Saved after the overflow, so the next SaturatedExchange measures the change from a storage
  // already cut back to 1.
  s.sb_old = s.sb;
  f.q_over = FillInterflowStorage(s, p);
  f.qi = Interflow(s, p);
  f.percolation = Percolation(s, p);
  if (deep_storage) f.qbb_recharge = QbbRecharge(s, p);
  return f;
}

double SnowmeltRunoff(double snow_solid, bool has_snow, double input, double qd_snow) {
  return has_snow && snow_solid > kSnowForRunoff && input > 0.0 ? input * qd_snow : 0.0;
}

double LinearReservoir(double out, double in, double dt, double k) {
  const double e = std::exp(-dt / k);
  return out * e + in * (1.0 - e);
}

double SaturatedHeight(double sd, double z, double drainable) {
  if (sd < 0.0 || drainable <= 0.0) return 0.0;
  return std::min(z, std::max(0.0, z - sd / kMmPerMeter / drainable));
}

double StabilityIndex(double h, double z, double rho, double theta_degrees, double phi,
                      double c_root, double c_soil) {
  const double theta = kPi * theta_degrees / kDegrees;
  // Written as a negated conjunction so that NaN input also gives -1.
  if (!(z > 0.0 && rho > 0.0 && theta > 0.0 && theta < kRightAngle)) return -1.0;
  return (std::cos(theta) * (1.0 - (h / z) * kWaterDensity / rho) * std::tan(phi) +
          (c_root + c_soil) / (kGravity * z * rho)) /
         std::sin(theta);
}

}  // namespace torva::topmodel

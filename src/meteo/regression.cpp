#include "meteo/regression.h"

#include <cstddef>

namespace torva {

namespace {

// Running sums of one elevation group (z [m], v [unit]).
struct Group {
  int n = 0;
  double sz = 0.0;
  double sv = 0.0;
  double szz = 0.0;
  double szv = 0.0;
  double zmin = 0.0;
  double zmax = 0.0;

  void Add(double z, double v) {
    ++n;
    sz += z;
    sv += v;
    szz += z * z;
    szv += z * v;
    if (n == 1) {
      zmin = z;
      zmax = z;
    } else if (z < zmin) {
      zmin = z;
    } else if (z > zmax) {
      zmax = z;
    }
  }

  // Collapses a group narrower than `range` into its mean point; returns the
  // mean elevation when it did.
  bool Collapse(double range, double* mean_z) {
    if (!(zmax - zmin < range) || n <= 1) return false;
    const double mz = sz / n;
    const double mv = sv / n;
    n = 1;
    sz = mz;
    sv = mv;
    szz = mz * mz;
    szv = mz * mv;
    *mean_z = mz;
    return true;
  }
};

struct Line {
  double a = 0.0;
  double b = 0.0;
  bool valid = false;
};

// Least-squares line through the points of a group; invalid when all its
// points share one elevation.
Line Fit(const Group& g) {
  const double d = g.szz - g.sz * g.sz / g.n;
  if (d == 0.0) return {};
  const double b = (g.szv - g.sv * g.sz / g.n) / d;
  return {(g.sv - g.sz * b) / g.n, b, true};
}

// The line through the single point of a group that meets `other` at Z1. A
// point at Z1 itself defines no such line; the group then takes `other` and
// `at_inversion` is set.
Line JoinAtInversion(const Group& point, const Line& other, double z1, bool* at_inversion) {
  if (point.sz == z1) {
    *at_inversion = true;
    return other;
  }
  const double b = ((other.b * z1 + other.a) - point.sv) / (z1 - point.sz);
  return {(other.b - b) * z1 + other.a, b, other.valid};
}

void MarkMissing(RegressionSet& set, double missing) {
  set.a = {missing, missing, missing, missing};
  set.b = {missing, 0.0, missing, missing};
  set.z_low = missing;
  set.z_high = missing;
  set.c0 = set.cx = set.cy = missing;
}

// Value of the line that applies at z [m] (trend not included).
double LineValue(const RegressionSet& s, double z) {
  if (z < s.z_low) return s.a[1] + s.b[1] * z;
  if (z > s.z_high) return s.a[3] + s.b[3] * z;
  return s.a[2] + s.b[2] * z;
}

// Least-squares plane r = c0 + cx x + cy y through the residuals of the
// counted stations, from the normal equations by Cramer's rule. Sums are taken
// about the mean position, which leaves the solution unchanged and keeps the
// determinants accurate for map coordinates of millions of metres.
void FitTrend(const StationSet& s, const StationNoData& nodata, RegressionSet& set) {
  const double missing = nodata.NoStation();
  set.c0 = set.cx = set.cy = missing;
  int n = 0;
  double mx = 0.0, my = 0.0, mr = 0.0;
  for (std::size_t j = 0; j < s.size(); ++j) {
    const double v = s.value[j];
    if (!nodata.CountsForFit(v)) continue;
    ++n;
    mx += s.x[j];
    my += s.y[j];
    mr += v - LineValue(set, s.altitude[j]) + set.a[1];
  }
  if (n <= 3) return;
  mx /= n;
  my /= n;
  mr /= n;
  double sxx = 0.0, sxy = 0.0, syy = 0.0, sxr = 0.0, syr = 0.0;
  for (std::size_t j = 0; j < s.size(); ++j) {
    const double v = s.value[j];
    if (!nodata.CountsForFit(v)) continue;
    const double dx = s.x[j] - mx;
    const double dy = s.y[j] - my;
    const double dr = v - LineValue(set, s.altitude[j]) + set.a[1] - mr;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
    sxr += dx * dr;
    syr += dy * dr;
  }
  const double dn = n;
  const double det = Determinant3({dn, 0.0, 0.0}, {0.0, sxx, sxy}, {0.0, sxy, syy});
  // Stations on one straight line leave the plane undetermined; rounding
  // would otherwise turn the zero determinant into a huge spurious trend.
  if (det <= 1e-12 * dn * sxx * syy) return;
  const double cx = Determinant3({dn, 0.0, 0.0}, {0.0, sxr, sxy}, {0.0, syr, syy}) / det;
  const double cy = Determinant3({dn, 0.0, 0.0}, {0.0, sxx, sxr}, {0.0, sxy, syr}) / det;
  set.cx = cx;
  set.cy = cy;
  set.c0 = mr - cx * mx - cy * my;
}

}  // namespace

double Determinant3(const std::array<double, 3>& p, const std::array<double, 3>& q,
                    const std::array<double, 3>& s) {
  return p[0] * q[1] * s[2] + p[1] * q[2] * s[0] + p[2] * q[0] * s[1] - p[2] * q[1] * s[0] -
         p[0] * q[2] * s[1] - p[1] * q[0] * s[2];
}

double RegressionValue(const RegressionSet& set, const StationNoData& nodata, double grid_nodata,
                       double x, double y, double z) {
  const double n = nodata.bound;
  if (set.a[1] < -n) return nodata.NoStation();
  if (set.c0 >= -n && x != grid_nodata && y != grid_nodata) {
    const double t = set.cx * x + set.c0 + set.cy * y;
    if (z > set.z_high) return set.b[3] * z + (t - set.a[1] + set.a[3]);
    if (z < set.z_low) return set.b[1] * z + t;
    return set.b[2] * z + (t - set.a[1] + set.a[2]);
  }
  if (z > set.z_high) return set.a[3] + set.b[3] * z;
  if (z < set.z_low) return set.a[1] + set.b[1] * z;
  return set.a[2] + set.b[2] * z;
}

namespace {

// The counted stations in the groups below (at) and above the lower
// inversion, the stations next to it joining the other group too, each
// group's cluster collapsed.
struct Groups {
  Group lower;
  Group upper;
};
Groups GroupsAtInversion(const StationSet& stations, const StationNoData& nodata,
                         const RegressionControl& control) {
  const double z1 = control.lower_inversion;
  Groups groups;
  Group& lower = groups.lower;
  Group& upper = groups.upper;
  const std::size_t count = stations.size();
  for (std::size_t j = 0; j < count; ++j) {
    const double v = stations.value[j];
    if (!nodata.CountsForFit(v)) continue;
    const double z = stations.altitude[j];
    (z <= z1 ? lower : upper).Add(z, v);
  }

  // The stations next to Z1 on either side, counted or not.
  double z_above = 1e9;
  double z_below = -1e8;
  for (std::size_t j = 0; j < count; ++j) {
    const double z = stations.altitude[j];
    if (z > z1 && z < z_above) z_above = z;
    if (z < z1 && z > z_below) z_below = z;
  }

  // Overlap: the neighbouring stations of Z1 also join the other group.
  for (std::size_t j = 0; j < count; ++j) {
    const double v = stations.value[j];
    if (!nodata.CountsForFit(v)) continue;
    const double z = stations.altitude[j];
    if (z == z_below) {
      if (control.overlap > 0 || upper.n == 1) upper.Add(z, v);
    } else if (z == z_above) {
      if (control.overlap > 0 || lower.n == 1) lower.Add(z, v);
    }
  }

  double mean_z = 0.0;
  if (lower.Collapse(control.cluster_range, &mean_z)) lower.zmin = mean_z;
  if (upper.Collapse(control.cluster_range, &mean_z)) upper.zmax = mean_z;

  return groups;
}

// The lines of the two groups, a1 + b1 z below the inversion and a2 + b2 z
// above it; a single point joins the other group's line at the inversion.
struct GroupLines {
  double a1 = 0.0, b1 = 0.0, a2 = 0.0, b2 = 0.0;
  bool missing = false;
};
GroupLines FitGroups(const Group& lower, const Group& upper, const RegressionControl& control,
                     bool* point_at_inversion) {
  const double z1 = control.lower_inversion;
  GroupLines lines;
  double& a1 = lines.a1;
  double& b1 = lines.b1;
  double& a2 = lines.a2;
  double& b2 = lines.b2;
  bool& is_missing = lines.missing;
  const int nl = lower.n;
  const int nu = upper.n;
  if (nl == 0 && nu == 0) {
    is_missing = true;
  } else if (nl == 1 && nu == 1) {
    if (upper.zmax - lower.zmin < control.cluster_range || upper.sz == lower.sz) {
      a1 = lower.sv;
      b1 = 0.0;
    } else {
      b1 = (upper.sv - lower.sv) / (upper.sz - lower.sz);
      a1 = lower.sv - b1 * lower.sz;
    }
    a2 = a1;
    b2 = b1;
  } else if (nl == 1 && nu == 0) {
    a1 = a2 = lower.sv;
  } else if (nl == 0 && nu == 1) {
    a1 = a2 = upper.sv;
  } else if (nl == 0 || nu == 0) {
    const Line line = Fit(nl == 0 ? upper : lower);
    is_missing = !line.valid;
    a1 = a2 = line.a;
    b1 = b2 = line.b;
  } else if (nl == 1 || nu == 1) {
    // One group is a single point: fit the other group and join the point
    // to that line at Z1.
    const bool single_lower = nl == 1;
    const Line other = Fit(single_lower ? upper : lower);
    const Line joined =
        JoinAtInversion(single_lower ? lower : upper, other, z1, point_at_inversion);
    is_missing = !other.valid;
    const Line& low = single_lower ? joined : other;
    const Line& up = single_lower ? other : joined;
    a1 = low.a;
    b1 = low.b;
    a2 = up.a;
    b2 = up.b;
  } else {
    const Line low = Fit(lower);
    const Line up = Fit(upper);
    is_missing = !low.valid || !up.valid;
    a1 = low.a;
    b1 = low.b;
    a2 = up.a;
    b2 = up.b;
  }
  return lines;
}

}  // namespace

RegressionFit ComputeRegression(const StationSet& stations, const StationNoData& nodata,
                                const RegressionControl& control) {
  const double missing = nodata.NoStation();
  const double z1 = control.lower_inversion;
  RegressionFit fit;
  RegressionSet& set = fit.set;

  const Groups groups = GroupsAtInversion(stations, nodata, control);
  const Group& lower = groups.lower;
  const Group& upper = groups.upper;
  const int nl = lower.n;
  const int nu = upper.n;
  const GroupLines lines = FitGroups(lower, upper, control, &fit.point_at_inversion);
  const bool is_missing = lines.missing;
  double a1 = lines.a1, b1 = lines.b1, a2 = lines.a2, b2 = lines.b2;

  if (is_missing) {
    fit.degenerate_group = nl > 0 || nu > 0;
    fit.point_at_inversion = false;
    MarkMissing(set, missing);
    return fit;
  }

  // Breakpoints: the crossing of the two lines, or Z1 and Z2 when it lies
  // too far outside [Z1, Z2].
  double z_high;
  if (a2 <= -nodata.bound || b2 == b1) {
    z_high = z1;
  } else {
    z_high = (a2 - a1) / (b1 - b2);
  }
  double z_low = 0.0;
  if (z_high < z1 - control.tolerance || z_high > control.upper_inversion + control.tolerance) {
    z_high = control.upper_inversion;
    z_low = z1;
  }

  // Segments.
  double a3 = a2;
  double b3 = b2;
  if (z_low <= 0.0) {
    a2 = a1;
    b2 = b1;
    b1 = 0.0;
  } else if (z_high == z_low) {
    // Equal breakpoints leave no middle band: the lower line reaches up to it.
    a2 = a1;
    b2 = b1;
  } else {
    b2 = ((b3 * z_high + a3) - a1 - b1 * z_low) / (z_high - z_low);
    a2 = (b1 - b2) * z_low + a1;
  }
  if (control.lapse_above > -9998.0) {
    a3 = b3 * z_high + a3 - control.lapse_above * z_high;
    b3 = control.lapse_above;
  }
  set.a = {0.0, a1, a2, a3};
  set.b = {0.0, b1, b2, b3};
  set.z_low = z_low;
  set.z_high = z_high;

  FitTrend(stations, nodata, set);
  return fit;
}

}  // namespace torva

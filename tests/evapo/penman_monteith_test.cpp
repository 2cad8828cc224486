// Penman-Monteith of one and of three layers, by day and by night, on land
// and on open water, from the global or from the net radiation, against a
// re-computation written out here from the method's equations, and the
// radiation shared between the layers and the soil without loss.
#include "evapo/penman_monteith.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace torva::evapo {
namespace {

// Equations of the method, one layer at a time, as a reader would work them.
struct Reference {
  double etp, eip, soil;
};

struct RefLayer {
  double lai, v, rsc, ri, z0;
};

// kDay sets these fields by position, so a field inserted or moved here shifts the values behind
// it in the tests.
struct RefInput {
  bool day;
  double t, p, e_given, humidity;  // e_given < 0: from the humidity
  double u, re, b, dt;
  bool net;
  double rn, rs_short, s, c0, k, sigma;
  bool open_water;
};

// Works from the top layer down, so the order of layers matters: radiation holds what the layers
// above have left, while ra1 and lai_above carry the resistance of the first layer and the leaf
// area passed so far. Dividing energy by lambda (Wh/kg) turns it into mm of water.
std::vector<Reference> Recompute(const RefInput& in, const std::vector<RefLayer>& layers) {
  const double es = 6.1078 * std::exp(17.269 * in.t / (237.3 + in.t));
  const double e = in.e_given >= 0.0 ? in.e_given : es * in.humidity;
  const double lambda = 694.67 - 0.6589 * in.t;
  double radiation = 0.0;
  if (in.net) {
    radiation = in.b * in.rn / lambda;
  } else {
    // The share b of the step scales the long-wave loss, but rs_short enters the balance unscaled.
    // With s = 0.6 and c0 = 0.2 the sunshine factor is 0.2 + 0.8 * 0.6 = 0.68.
    const double ln = (0.48 - 0.065 * std::sqrt(e)) * (in.c0 + (1 - in.c0) * in.s) * in.b *
                      (in.dt / 60.0 * 5.67e-8) * std::pow(in.t + 273.15, 4);
    radiation = in.day ? 0.9 * (in.rs_short - ln) / lambda : -ln / lambda;
  }
  const double delta =
      25029.0 * std::exp(17.26 * in.t / (237.3 + in.t)) / std::pow(237.3 + in.t, 2);
  const double gamma = 1.6158 * in.p / (2500.8 - 2.372 * in.t);
  const double dg = delta / gamma;
  double ra1 = 0.0;
  double lai_above = 0.0;
  std::vector<Reference> out;
  for (std::size_t m = 0; m < layers.size(); ++m) {
    const RefLayer& l = layers[m];
    const bool lowest = m + 1 == layers.size();
    const double a = l.v * radiation * (1 - std::exp(-in.k * l.lai));
    // At night the balance is negative, so the top layer takes its part of the loss and the clamp
    // leaves 0 for the lower layers and the soil.
    const double rest = std::max(0.0, radiation - a);
    double ra;
    if (m == 0) {
      // The two branches nearly meet at z0 = 2, where 4.72 * ln(10)^2 is about 25.03. For u = 2.5
      // the divisor is 2.35, so z0 = 2.5 gives about 10.6 and z0 = 0.1 about 56.4.
      ra = l.z0 > 2 ? 25 / (1 + 0.54 * in.u)
                    : 4.72 * std::pow(std::log(20 / l.z0), 2) / (1 + 0.54 * in.u);
      ra1 = ra;
    } else {
      // Lower layers ignore their own z0. With sigma = 10 and leaf areas of 4 and 2 above, the
      // second layer gets ra1 + 40 and the third ra1 + 60.
      lai_above += layers[m - 1].lai;
      ra = in.sigma * lai_above + ra1;
    }
    double rs = l.rsc > 0 ? 2500 : 0;
    // Without leaves or cover the day formula would divide by 1 - 0.6^0 = 0 and the night formula
    // by 0, so the value set above stays. For leaf area 3, cover 0.8 and rsc = 80, day gives about
    // 113 and night about 1042.
    if (l.lai > 0 && l.v > 0)
      rs = l.rsc <= 0
               ? 0
               : (in.day ? l.rsc / (1 - std::pow(0.6, l.lai * l.v)) : 1 / (0.0004 * l.lai * l.v));
    // dt is in minutes, hence the factor 60 to seconds. A vapour pressure above saturation counts
    // as no deficit and does not turn into condensation.
    const double q = in.b * in.dt * 60 * 0.216876 * std::max(0.0, es - e) / (in.t + 273.15) / ra;
    const bool water = in.open_water && lowest;
    // Numerator and denominators are divided through by gamma, which is why dg stands where Delta
    // would. Open water also gets the radiation its layer would have let through.
    const double n = water ? dg * (a + rest) + q : dg * a + q;
    Reference r{};
    r.etp = n / (dg + 1 + rs / ra);
    r.eip = water ? 0 : n / (1 + dg + l.ri / ra);
    r.soil = (lowest && !water) ? (dg * rest + q) / (dg + 1 + in.re / ra) : 0;
    out.push_back(r);
    radiation = rest;
  }
  return out;
}

std::vector<PenmanMonteithResult> RunLayers(const RefInput& in,
                                            const std::vector<RefLayer>& layers) {
  PenmanMonteithCarry carry;
  std::vector<PenmanMonteithResult> out;
  for (std::size_t m = 0; m < layers.size(); ++m) {
    PenmanMonteithLayer layer{layers[m].lai,          layers[m].v,
                              layers[m].rsc,          layers[m].ri,
                              layers[m].z0,           m == 0,
                              m + 1 == layers.size(), in.open_water && m + 1 == layers.size()};
    // Must come before the call and add the layer above, not the current one, to match lai_above
    // in Recompute.
    if (m > 0) carry.leaf_area_above += layers[m - 1].lai;
    // A negative e_given selects the humidity, the same convention as in Recompute.
    PenmanMonteithAir air{in.t, in.p, in.e_given < 0, in.humidity, in.e_given, in.u, in.re};
    PenmanMonteithRadiation rad{in.day,      in.b, in.dt, in.net, in.rn,
                                in.rs_short, in.s, in.c0, in.k,   in.sigma};
    out.push_back(PenmanMonteith(layer, air, rad, carry));
  }
  return out;
}

const RefInput kDay{true,  18.0, 960.0, -1.0, 0.6, 2.5, 150.0, 0.7,  60.0,
                    false, 0.0,  520.0, 0.6,  0.2, 0.3, 10.0,  false};

TEST(PenmanMonteith, EqualsTheEquationsForOneAndThreeLayers) {
  const std::vector<RefLayer> one{{3.0, 0.8, 80.0, 20.0, 0.1}};
  const std::vector<RefLayer> three{
      {4.0, 0.7, 120.0, 30.0, 2.5}, {2.0, 0.5, 90.0, 25.0, 0.5}, {1.0, 0.9, 60.0, 10.0, 0.05}};
  // rs_short keeps its daytime 520, which Recompute does not read at night.
  RefInput night = kDay;
  night.day = false;
  night.t = 9.0;
  night.b = 0.3;
  // The long-wave loss grows with dt to about 1231 while rs_short stays 520, so this case covers a
  // negative balance by day.
  RefInput vapour = kDay;
  vapour.e_given = 11.0;
  vapour.dt = 1440.0;
  RefInput net = kDay;
  net.net = true;
  net.rn = 310.0;
  RefInput water = kDay;
  water.open_water = true;
  RefInput bare = kDay;  // no canopy resistance: r_s 0
  const std::vector<RefLayer> bare_layer{{2.0, 0.6, 0.0, 10.0, 0.03}};
  struct Case {
    const char* what;
    const RefInput* in;
    const std::vector<RefLayer>* layers;
  };
  const Case cases[] = {
      {"day, one layer", &kDay, &one},        {"day, three layers", &kDay, &three},
      {"night, one layer", &night, &one},     {"night, three", &night, &three},
      {"vapour pressure", &vapour, &three},   {"net radiation", &net, &one},
      {"net radiation, three", &net, &three}, {"open water", &water, &one},
      {"open water below", &water, &three},   {"bare canopy", &bare, &bare_layer}};
  for (const Case& c : cases) {
    const auto want = Recompute(*c.in, *c.layers);
    const auto got = RunLayers(*c.in, *c.layers);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t m = 0; m < got.size(); ++m) {
      SCOPED_TRACE(std::string(c.what) + ", layer " + std::to_string(m + 1));
      // The absolute part admits expected values of exactly 0, such as the interception over
      // water, where a relative tolerance alone would be 0.
      EXPECT_NEAR(got[m].etp, want[m].etp, 1e-12 + 1e-10 * std::abs(want[m].etp));
      EXPECT_NEAR(got[m].eip, want[m].eip, 1e-12 + 1e-10 * std::abs(want[m].eip));
      EXPECT_NEAR(got[m].soil, want[m].soil, 1e-12 + 1e-10 * std::abs(want[m].soil));
    }
  }
}

// In saturated air without surface resistances every layer and the soil
// evaporate Delta/(Delta + gamma) of what they absorb, so their sum is the
// equilibrium evaporation of the layer-1 radiation: nothing is lost or
// counted twice between the layers.
TEST(PenmanMonteith, LayersAndSoilShareTheRadiationWithoutLoss) {
  RefInput in = kDay;
  in.humidity = 1.0;
  in.re = 0.0;
  in.net = true;
  in.rn = 400.0;
  in.b = 1.0;
  const std::vector<RefLayer> three{
      {4.0, 0.7, 0.0, 0.0, 1.0}, {2.0, 0.5, 0.0, 0.0, 0.5}, {1.0, 0.9, 0.0, 0.0, 0.05}};
  const auto got = RunLayers(in, three);
  double sum = 0.0;
  for (const auto& r : got) sum += r.etp;
  sum += got.back().soil;
  const double t = in.t;
  // These constants differ slightly from those in Recompute: gamma is about 0.621 instead of
  // 0.631, which moves the result by about 0.6 % and explains the 1 % tolerance below.
  const double delta = 4098.0 * 6.1078 * std::exp(17.27 * t / (t + 237.3)) / std::pow(t + 237.3, 2);
  const double gamma = 0.0006465 * in.p;  // c_p p / (0.622 L), hPa/K
  const double equilibrium = delta / (delta + gamma) * in.rn / (694.67 - 0.6589 * t);
  EXPECT_NEAR(sum, equilibrium, 0.01 * equilibrium);
  for (const auto& r : got) EXPECT_GT(r.etp, 0.0);
  EXPECT_GT(got.back().soil, 0.0);
}

// Open water: no interception and no soil evaporation; in saturated air
// all of the radiation evaporates at the equilibrium rate.
TEST(PenmanMonteith, OpenWaterTakesAllRadiation) {
  RefInput in = kDay;
  in.open_water = true;
  in.humidity = 1.0;
  in.net = true;
  in.rn = 300.0;
  in.b = 0.5;
  // Leaf area 0 absorbs nothing, so all radiation arrives as the rest. z0 must stay above 0
  // because the resistance takes the logarithm of 20 / z0.
  const auto got = RunLayers(in, {{0.0, 0.0, 0.0, 0.0, 0.001}});
  const double lambda = 694.67 - 0.6589 * in.t;
  const double d = 25029.0 * std::exp(17.26 * 18 / 255.3) / (255.3 * 255.3);
  const double g = 1.6158 * 960.0 / (2500.8 - 2.372 * 18);
  EXPECT_NEAR(got[0].etp, d / g / (d / g + 1) * 0.5 * 300.0 / lambda, 1e-12);
  EXPECT_EQ(got[0].eip, 0.0);
  EXPECT_EQ(got[0].soil, 0.0);
}

// A cell over a step: both parts of every layer, the totals, and a third
// layer without land use, which leaves the second as the lowest.
TEST(PenmanMonteithCell, SumsThePartsAndTheLayers) {
  const std::vector<RefLayer> three{
      {4.0, 0.7, 120.0, 30.0, 2.5}, {2.0, 0.5, 90.0, 25.0, 0.5}, {1.0, 0.9, 60.0, 10.0, 0.05}};
  RefInput day = kDay;
  day.b = 0.4;
  RefInput night = kDay;
  night.day = false;
  night.t = 11.0;
  night.b = 0.6;
  for (const int present_layers : {3, 2}) {
    SCOPED_TRACE(present_layers);
    // Recompute treats the last layer it is given as the lowest, so cutting the list moves the
    // soil evaporation to layer 2.
    const std::vector<RefLayer> used(three.begin(), three.begin() + present_layers);
    const auto want_day = Recompute(day, used);
    const auto want_night = Recompute(night, used);
    // The cell counts layers from 1 and entry 0 stays unused, whereas three and the want vectors
    // count from 0.
    PenmanMonteithLayer layers[4];
    bool present[4] = {false, true, true, present_layers == 3};
    for (int m = 1; m <= 3; ++m) {
      const RefLayer& l = three[m - 1];
      layers[m] = {l.lai, l.v, l.rsc, l.ri, l.z0, m == 1, m == present_layers, false};
    }
    PenmanMonteithParts parts;
    parts.day_part = parts.night_part = true;
    parts.day_air = {day.t, day.p, true, day.humidity, 0.0, day.u, day.re};
    parts.night_air = {night.t, night.p, true, night.humidity, 0.0, night.u, night.re};
    parts.day = {true, day.b, day.dt, false, 0.0, day.rs_short, day.s, day.c0, day.k, day.sigma};
    parts.night = {false,          night.b, night.dt, false,   0.0,
                   night.rs_short, night.s, night.c0, night.k, night.sigma};
    // Left unset on purpose of the check below: the zeros expected for an absent layer 3 have to
    // be written by the call.
    double etp[4];
    double eip[4];
    const PenmanMonteithCellResult cell = PenmanMonteithCell(3, layers, present, parts, etp, eip);
    double etp0 = 0.0;
    double eip0 = 0.0;
    for (int m = 1; m <= present_layers; ++m) {
      // Day and night are added before the clamp, so a negative night value reduces the day's
      // amount instead of being dropped.
      const double e = std::max(0.0, want_day[m - 1].etp + want_night[m - 1].etp);
      const double i = std::max(0.0, want_day[m - 1].eip + want_night[m - 1].eip);
      EXPECT_NEAR(etp[m], e, 1e-12);
      EXPECT_NEAR(eip[m], i, 1e-12);
      etp0 += e;
      eip0 += i;
    }
    if (present_layers == 2) {
      EXPECT_EQ(etp[3], 0.0);
      EXPECT_EQ(eip[3], 0.0);
    }
    const double soil = want_day.back().soil + want_night.back().soil;
    EXPECT_GT(soil, 0.0);
    EXPECT_NEAR(cell.soil, soil, 1e-12);
    // The total etp includes the soil evaporation, while the interception total holds the layers
    // alone.
    EXPECT_NEAR(cell.etp, etp0 + soil, 1e-12);
    EXPECT_NEAR(cell.eip, eip0, 1e-12);
  }
}

}  // namespace
}  // namespace torva::evapo

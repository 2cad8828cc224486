/*
 * Checks the canopy snow record in two ways: where its doubles lie in memory, and what one call of
 * Step does to it. Record turns a reference input into a filled record, Step changes that record
 * in place, and the reference formulas, run on the same input, give the expected values. The table
 * of cases also says which branch each case must end in, and the water balance is checked without
 * the reference. Later tests pick cases from the table by index, so its order matters.
 */
#include "snow/canopy_snow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "snow/snow_reference.h"

namespace torva::snow {
namespace {

namespace ref = reference;

TEST(CanopySnow, FieldsSitAtTheirPositions) {
  // Together with the offsets below this fixes the layout: 58 doubles without padding. Adding,
  // removing or moving a member shifts those after it and fails here.
  EXPECT_EQ(sizeof(CanopySnow), 58 * sizeof(double));
  // Field number and position drift apart because the record has doubles between the described
  // ones: field 20 is at position 20, but field 21 at 22.
  struct Position {
    std::size_t offset;
    int field;     // number in the canopy snow description, 1..41
    int position;  // index of the double in the record
  };
// A macro is needed because offsetof takes the name of a member, which a function cannot receive.
#define AT(member, field, position) \
  { offsetof(CanopySnow, member), field, position }
  // Positions 21, 33 to 35, 40, 42 and 49 to 55 are not listed; the size check and the members
  // after them still hold their place. Members outside the description have field number 0.
  const Position positions[] = {
      AT(air_temperature, 1, 0),
      AT(air_density, 2, 1),
      AT(air_pressure, 3, 2),
      AT(air_heat_capacity, 4, 3),
      AT(mean_air_temperature, 5, 4),
      AT(temperature_offset, 6, 5),
      AT(relative_humidity, 7, 6),
      AT(precipitation, 8, 7),
      AT(snowfall, 9, 8),
      AT(rainfall, 10, 9),
      AT(shortwave, 11, 10),
      AT(wind_speed, 12, 11),
      AT(longwave, 13, 12),
      AT(cloudiness, 14, 13),
      AT(time_step, 15, 14),
      AT(albedo_min, 16, 16),
      AT(albedo_increment, 17, 17),
      AT(albedo_decay_warm, 18, 18),
      AT(albedo_decay_cold, 19, 19),
      AT(leaf_area_index, 20, 20),
      AT(canopy_height, 21, 22),
      AT(temperature_melt_factor, 22, 23),
      AT(radiation_melt_factor, 23, 24),
      AT(snow_albedo, 24, 25),
      AT(intercepted_snow, 25, 26),
      AT(intercepted_snow_start, 26, 27),
      AT(melt_water, 27, 28),
      AT(unloaded_snow, 28, 29),
      AT(sublimation, 29, 30),
      AT(snow_age, 30, 31),
      AT(canopy_albedo, 31, 32),
      AT(ground_albedo, 32, 36),
      AT(ground_temperature, 33, 37),
      AT(canopy_temperature, 34, 38),
      AT(canopy_temperature_previous, 35, 39),
      AT(balance_shortwave, 36, 41),
      AT(air_temperature_above, 37, 43),
      AT(relative_humidity_above, 38, 44),
      AT(wind_speed_above, 39, 45),
      AT(energy_balance, 40, 56),
      AT(canopy_minus_air_temperature, 41, 57),
      // Filled by interception only.
      AT(elevation, 0, 15),
      AT(min_canopy_resistance, 0, 46),
      AT(min_interception_resistance, 0, 47),
      AT(max_roughness_length, 0, 48),
  };
#undef AT
  for (const Position& p : positions) {
    EXPECT_EQ(p.offset, p.position * sizeof(double)) << "field " << p.field;
  }
}

// The load at the start goes into intercepted_snow_start. The fields for the load at the end, melt
// water, unloaded snow and sublimation are not set here, as they are results of Step.
CanopySnow Record(const ref::Canopy& c) {
  CanopySnow r;
  r.air_temperature = c.t;
  r.mean_air_temperature = c.tm;
  r.temperature_offset = c.dtc;
  r.relative_humidity = c.rh;
  r.precipitation = c.p;
  r.snowfall = c.snow;
  r.rainfall = c.rain;
  r.shortwave = c.sw;
  r.wind_speed = c.u;
  r.longwave = 316.0;
  r.cloudiness = c.cloud;
  r.time_step = c.dt;
  r.albedo_min = c.amin;
  r.albedo_increment = c.dalpha;
  r.albedo_decay_warm = c.kwarm;
  r.albedo_decay_cold = c.kcold;
  r.leaf_area_index = c.lai;
  r.canopy_height = c.height;
  r.temperature_melt_factor = c.kt;
  r.radiation_melt_factor = c.kr;
  r.snow_albedo = c.albedo;
  r.intercepted_snow_start = c.load0;
  r.snow_age = c.age;
  // Values Step must leave alone.
  r.air_density = 1.257;
  r.air_pressure = 101300.0;
  r.air_heat_capacity = 1005.0;
  r.elevation = 812.0;
  r.canopy_albedo = 0.1;
  r.ground_albedo = 0.75;
  r.ground_temperature = 273.16;
  r.canopy_temperature = 273.16;
  // This differs by 0.01 K from the canopy temperature above, so a Step that copied one over the
  // other would be seen in the check of canopy_temperature.
  r.canopy_temperature_previous = 273.15;
  r.energy_balance = -2000.0;
  return r;
}

// How a case must end, so that the table covers every branch.
enum class Ending { kHolds, kMeltsPart, kMeltsAll, kSublimatesAll, kNoLeaves };

struct StepCase {
  // Shown as the trace when a check of this case fails.
  const char* name;
  ref::Canopy in;
  Ending ending;
};

// Inputs not named in a case keep the defaults of ref::Canopy, and the named ones must follow its
// order of declaration. Tests below use entries 0, 1 and 3 by index: entry 1 has to equal entry 0
// except for the height, and entry 3 has to be the warm rain that melts the whole load. New cases
// therefore belong at the end.
const StepCase kStepCases[] = {
    {"cold snowfall on a loaded canopy",
     {.t = 265.15,
      .tm = 266.0,
      .dtc = -0.7,
      .rh = 85.0,
      .p = 3.0,
      .snow = 3.0,
      .sw = 50.0,
      .u = 3.0,
      .cloud = 0.8,
      .lai = 3.0,
      .albedo = 0.5,
      .load0 = 2.0,
      .age = 1.5},
     Ending::kHolds},
    {"the same without height",
     {.t = 265.15,
      .tm = 266.0,
      .dtc = -0.7,
      .rh = 85.0,
      .p = 3.0,
      .snow = 3.0,
      .sw = 50.0,
      .u = 3.0,
      .cloud = 0.8,
      .lai = 3.0,
      .height = 0.0,
      .albedo = 0.5,
      .load0 = 2.0,
      .age = 1.5},
     Ending::kHolds},
    {"warm and sunny, part melts",
     {.t = 276.15,
      .tm = 274.0,
      .dtc = 0.5,
      .rh = 70.0,
      .sw = 400.0,
      .u = 2.0,
      .cloud = 0.3,
      .lai = 4.0,
      .albedo = 0.6,
      .load0 = 5.0,
      .age = 2.0},
     Ending::kMeltsPart},
    {"warm rain on a thin load, all melts",
     {.t = 280.15,
      .tm = 279.0,
      .dtc = 1.0,
      .rh = 60.0,
      .p = 1.0,
      .rain = 1.0,
      .sw = 300.0,
      .u = 1.0,
      .cloud = 0.5,
      .lai = 2.0,
      .albedo = 0.4,
      .load0 = 0.05,
      .age = 3.0},
     Ending::kMeltsAll},
    {"dry sunny day on a trace, sublimation above the load",
     {.t = 258.15,
      .tm = 260.0,
      .dtc = -2.0,
      .rh = 20.0,
      .sw = 600.0,
      .u = 6.0,
      .dt = 86400.0,
      .lai = 5.0,
      .albedo = 0.3,
      .load0 = 1e-6,
      .age = 5.0},
     Ending::kSublimatesAll},
    {"no leaves",
     {.t = 268.15,
      .tm = 268.0,
      .rh = 75.0,
      .p = 2.0,
      .snow = 2.0,
      .sw = 100.0,
      .u = 4.0,
      .cloud = 0.5,
      .lai = 0.0,
      .albedo = 0.5,
      .load0 = 1.5,
      .age = 2.0},
     Ending::kNoLeaves},
    {"sparse canopy (closure 0) holding more than its largest load",
     {.t = 270.0,
      .tm = 271.0,
      .dtc = -1.0,
      .rh = 90.0,
      .p = 0.2,
      .snow = 0.2,
      .sw = 20.0,
      .u = 2.5,
      .cloud = 1.0,
      .lai = 0.1,
      .albedo = 0.7,
      .load0 = 1.0,
      .age = 0.2},
     Ending::kHolds},
    {"dense canopy (closure 1), wet snow in half an hour",
     {.t = 274.15,
      .tm = 276.0,
      .dtc = 0.5,
      .rh = 95.0,
      .p = 4.0,
      .snow = 1.0,
      .rain = 3.0,
      .sw = 150.0,
      .u = 5.0,
      .cloud = 1.0,
      .dt = 1800.0,
      .lai = 6.0,
      .albedo = 0.7,
      .load0 = 8.0,
      .age = 0.5},
     Ending::kMeltsPart},
};

void ExpectClose(double actual, double expected, const char* what) {
  // The tolerance is absolute near zero and relative for large values: an expected 300 allows
  // about 3e-10. An infinite expected value would widen it to infinity, so the result is checked
  // for being finite on its own.
  EXPECT_NEAR(actual, expected, 1e-12 + 1e-12 * std::abs(expected)) << what;
  EXPECT_TRUE(std::isfinite(actual)) << what;
}

TEST(CanopySnow, StepFollowsTheFormulasAndClosesTheWaterBalance) {
  for (const StepCase& c : kStepCases) {
    SCOPED_TRACE(c.name);
    CanopySnow r = Record(c.in);
    // Step overwrites its inputs in the record, so the copy has to be taken before the call.
    const CanopySnow before = r;
    const double returned = r.Step();
    const ref::CanopyResult e = ref::Step(c.in);

    ExpectClose(returned, e.load, "returned load");
    ExpectClose(r.intercepted_snow, e.load, "load");
    ExpectClose(r.sublimation, e.sublimation, "sublimation");
    ExpectClose(r.melt_water, e.melt, "melt water");
    ExpectClose(r.unloaded_snow, e.unload, "unloaded snow");
    ExpectClose(r.snowfall, e.snow_out, "snow below");
    ExpectClose(r.rainfall, e.rain_out, "rain below");
    ExpectClose(r.snow_albedo, e.albedo, "albedo");
    ExpectClose(r.snow_age, e.age, "age");
    ExpectClose(r.air_temperature, e.t_in, "air temperature inside");
    ExpectClose(r.relative_humidity, e.rh_in, "humidity inside");
    ExpectClose(r.shortwave, e.sw_below, "shortwave below");
    ExpectClose(r.wind_speed, e.u_in, "wind inside");
    ExpectClose(r.longwave, e.lw_below, "long-wave below");
    // The incoming air values must be kept in the fields for above the canopy before the fields
    // they came from take the values inside it. They are plain copies, hence the exact comparison.
    EXPECT_EQ(r.air_temperature_above, c.in.t);
    EXPECT_EQ(r.relative_humidity_above, c.in.rh);
    EXPECT_EQ(r.wind_speed_above, c.in.u);

    // Snowfall + load at the start = load at the end + snow and melt water
    // leaving + sublimation.
    const double in = c.in.snow + c.in.load0;
    // Unloaded snow is not a term of its own, because it is already part of what leaves; adding it
    // would count it twice. Without leaves the sum is 2 + 1.5 = 3.5 in and 3.5 of snowfall out.
    const double out = r.intercepted_snow + r.snowfall + r.melt_water + r.sublimation;
    EXPECT_NEAR(in, out, 1e-13 * (1.0 + in));
    // Melt water is also contained in the rain below the canopy, which is why the balance above
    // takes melt_water and not rainfall.
    EXPECT_NEAR(r.rainfall - c.in.rain, r.melt_water, 1e-15);
    EXPECT_GE(r.intercepted_snow, 0.0);
    EXPECT_GE(r.sublimation, 0.0);

    // The energy-balance fields stay as they were.
    EXPECT_EQ(r.canopy_temperature, before.canopy_temperature);
    EXPECT_EQ(r.energy_balance, before.energy_balance);
    EXPECT_EQ(r.elevation, before.elevation);
    EXPECT_EQ(r.ground_temperature, before.ground_temperature);

    // Matching the reference does not show which branch was taken. These checks fail when a
    // changed input or formula moves a case into another branch and leaves its own untested.
    switch (c.ending) {
      case Ending::kHolds:
        EXPECT_GT(r.intercepted_snow, 0.0);
        EXPECT_EQ(r.melt_water, 0.0);
        // The loss before any limit is known from the reference alone. Being below the load, it
        // shows that sublimation was not cut off here.
        EXPECT_LT(e.raw_loss, e.load_after_interception);
        break;
      case Ending::kMeltsPart:
        EXPECT_GT(r.melt_water, 0.0);
        EXPECT_GT(r.intercepted_snow, 0.0);
        // Melting snow saturates the air inside the canopy.
        EXPECT_EQ(r.relative_humidity, 100.0);
        break;
      case Ending::kMeltsAll:
        EXPECT_GT(r.melt_water, 0.0);
        EXPECT_EQ(r.intercepted_snow, 0.0);
        // A canopy that has lost its load starts afresh: lowest albedo and age 0, so the next
        // snowfall does not inherit the old snow's state.
        EXPECT_EQ(r.snow_albedo, c.in.amin);
        EXPECT_EQ(r.snow_age, 0.0);
        break;
      case Ending::kSublimatesAll:
        EXPECT_GT(e.raw_loss, e.load_after_interception);
        // Sublimation is limited to the load there is. A trace of 1e-6 under a whole day of dry
        // wind asks for more than that, and the limit keeps the load from going negative.
        EXPECT_EQ(r.sublimation, e.load_after_interception);
        EXPECT_EQ(r.intercepted_snow, 0.0);
        EXPECT_EQ(r.melt_water, 0.0);
        EXPECT_EQ(r.snow_albedo, c.in.amin);
        EXPECT_EQ(r.snow_age, 0.0);
        break;
      case Ending::kNoLeaves:
        EXPECT_EQ(r.intercepted_snow, 0.0);
        // Nothing can stay up without leaves, so the new snow and the old load both come down: 2 +
        // 1.5 = 3.5. Wind and air temperature pass unchanged.
        EXPECT_EQ(r.snowfall, c.in.snow + c.in.load0);
        EXPECT_EQ(r.sublimation, 0.0);
        EXPECT_EQ(r.melt_water + r.unloaded_snow, 0.0);
        EXPECT_EQ(r.wind_speed, c.in.u);
        EXPECT_EQ(r.air_temperature, c.in.t);
        EXPECT_EQ(r.snow_albedo, c.in.amin);
        break;
    }
  }
}

TEST(CanopySnow, NoHeightTakesTheWindOfEveryHeight) {
  // Entries 0 and 1 are the same weather and canopy, once with the default height and once with
  // height 0.
  const StepCase* cases = kStepCases;
  CanopySnow tall = Record(cases[0].in);
  CanopySnow flat = Record(cases[1].in);
  ASSERT_EQ(flat.canopy_height, 0.0);
  tall.Step();
  flat.Step();
  // The wind inside depends on the leaf area, not on the height: 3 * exp(-0.36 * 3) is about 1.019
  // m/s. A height of 0 must therefore not end in a division by zero.
  EXPECT_NEAR(flat.wind_speed, cases[0].in.u * std::exp(-0.36 * cases[0].in.lai), 1e-14);
  EXPECT_EQ(flat.wind_speed, tall.wind_speed);
  // Sublimation has to agree exactly as well, so the height may not enter it by another way.
  EXPECT_EQ(flat.sublimation, tall.sublimation);
}

TEST(CanopySnow, WarmStepWithoutLeavesMeltsNothing) {
  CanopySnow r = Record(kStepCases[3].in);  // warm rain, all melts
  // Taking the leaves away is the one change to a case that otherwise melts all its snow, so the
  // missing leaves must win over the warm air.
  r.leaf_area_index = 0.0;
  r.Step();
  EXPECT_EQ(r.intercepted_snow, 0.0);
  EXPECT_EQ(r.melt_water, 0.0);
  EXPECT_EQ(r.unloaded_snow, 0.0);
  // Rain stays at the 1 that fell, without melt water added, and the old load of 0.05 comes down
  // as snow.
  EXPECT_EQ(r.rainfall, 1.0);
  EXPECT_EQ(r.snowfall, 0.05);
  EXPECT_EQ(r.relative_humidity, 60.0);  // no melt, so not raised to 100
}

TEST(CanopySnow, NegativeMeltReleasesNothing) {
  // Above the melting point, but a negative radiation input outweighs the
  // temperature term: nothing melts and nothing is added to the load.
  const ref::Canopy c = {.t = 273.5,
                         .tm = 273.5,
                         .rh = 50.0,
                         .sw = -100.0,
                         .u = 2.0,
                         .lai = 3.0,
                         .albedo = 0.5,
                         .load0 = 2.0,
                         .age = 1.0};
  CanopySnow r = Record(c);
  r.Step();
  const ref::CanopyResult e = ref::Step(c);
  // Without this condition the test could pass for the wrong reason: in air below the melting
  // point nothing would melt anyway, and the negative melt would not be reached.
  ASSERT_GT(r.air_temperature, 273.16);
  EXPECT_EQ(r.melt_water, 0.0);
  EXPECT_EQ(r.unloaded_snow, 0.0);
  EXPECT_EQ(r.relative_humidity, e.rh_in);
  EXPECT_LT(r.relative_humidity, 100.0);
  // With no snowfall and no melt the load can change by sublimation alone. A negative melt taken
  // as it is would show here as a load that has grown.
  ExpectClose(r.intercepted_snow, 2.0 - e.sublimation, "load");
  EXPECT_NEAR(c.load0, r.intercepted_snow + r.snowfall + r.sublimation, 1e-13);
}

}  // namespace
}  // namespace torva::snow

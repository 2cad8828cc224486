// The section of the evapotranspiration sub-model: the values read, the
// sunshine threshold, the faults with their codes and texts, the warning
// for single-layer methods at short steps, the open-water settings, and the
// grids the methods need.
#include "evapo/etpetr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/base/statistics_list.h"
#include "app/base/teilmodell_fixture.h"
#include "evapo/etpetr_section.h"
#include "support/fatal_code.h"

namespace torva {
namespace {

using test::ConsoleRun;
using test::FatalCode;
using test::SubModelFixture;

// Lines 1..31 of the section after its header, each replaceable.
struct Lines {
  // The reader takes the number at the start; the words behind it are a remark, as on several
  // lines below.
  std::string method = "1   Methode fuer ";
  // Three lines of the section: twelve PEC values, twelve fh values and the coast factor.
  std::string monthly =
      "1.0 1.1 1.2 1.3 1.4 1.5 1.6 1.7 1.8 1.9 2.0 2.1\n"
      "0.20 0.21 0.22 0.23 0.24 0.25 0.26 0.27 0.28 0.29 0.30 0.31\n"
      "0.6   fk - Coastfactor (WENDLING) for";
  std::string files =
      "etp.asc\n0\netp.stat 1\netr.asc\n0\netr.stat 1\nevap.asc\n0\nevap.stat 0\n"
      "ereal.asc\n0\nereal.stat 0\nesnow.asc\n0\nesnow.stat 0\neip.asc\n0\neip.stat 1\n"
      "rgex.stat 1";
  // The four values have to add up to 1, and the first must lie between 0.05 and 0.5.
  std::string c = "0.25 0.5 0.25 0.0";
  std::string cs = "0.072 -0.808 1.749 -0.239";
  std::string transmissivity = "0.75 0.05";
  std::string height = "2000";
  std::string amplitude = "4 5 6 7 8 9 9 8 7 6 5 4";
  std::string day_fraction = "0.6 0.1";
  std::string cloudiness = "cloud.stat 1";
  std::string hamon = "HamonCorrectionOpenWater = 1.25";
  // The order of the parts is the format: the reader knows a value by its line, so a part that
  // gains or loses a line shifts all that follow.
  std::string Text() const {
    return "[evapotranspiration]\n" + method + "\n" + monthly + "\n" + files + "\n" + c +
           "   c0..c3\n" + cs + "   CS0..CS3\n" + transmissivity + "\n" + height + "\n" +
           amplitude + "\n" + day_fraction + "\n" + cloudiness + "\n" + hamon + "\n";
  }
};

// Adds the values read to the captured code and screen text. They keep their defaults when the
// reading ends with a fatal code.
struct SectionRead : ConsoleRun {
  EtSection values;
};

// Reads the lines after the header at a step of `interval` minutes.
SectionRead Read(const Lines& lines, double interval = 60.0, int layers = 1) {
  test::TempDir dir;
  const std::string file = dir.file("control.txt");
  test::WriteFile(file, lines.Text());
  SectionRead out;
  const std::string name = "evapotranspiration";
  // The reading runs inside the capture, so that a fatal end becomes a code in the result. The
  // lambda returns nothing, which the ASSERT inside it requires.
  out.Capture([&](DiagStream& diag) {
    SectionReader reader(diag, name);
    ASSERT_TRUE(reader.Open(file));
    // Places the reader behind the header; the section reader then takes the lines one after
    // another from there.
    reader.FindSection("[evapotranspiration]", true);
    out.values = EtSectionReader(reader, diag, name, file, interval, layers).Read();
  });
  return out;
}

TEST(EtSection, ValuesOfAFullSection) {
  const SectionRead r = Read(Lines{});
  ASSERT_EQ(r.code, -1) << r.screen;
  const EtSection& v = r.values;
  EXPECT_EQ(v.method, EtMethod::kPenmanMonteith);
  // Months are counted from 1. Places 0 and 13 repeat December and January, so that an
  // interpolation between two months can cross the turn of the year without a special case.
  EXPECT_DOUBLE_EQ(v.pec[1], 1.0);
  EXPECT_DOUBLE_EQ(v.pec[12], 2.1);
  EXPECT_DOUBLE_EQ(v.pec[0], 2.1);   // December before January
  EXPECT_DOUBLE_EQ(v.pec[13], 1.0);  // January after December
  EXPECT_DOUBLE_EQ(v.fh[6], 0.25);
  EXPECT_DOUBLE_EQ(v.coast_factor, 0.6);
  EXPECT_EQ(v.etp.file, "etp.asc");
  EXPECT_EQ(v.etp_stat.file, "etp.stat");
  EXPECT_EQ(v.etp_stat.statcode, 1);
  EXPECT_EQ(v.eip.file, "eip.asc");
  EXPECT_EQ(v.radiation_stat.file, "rgex.stat");
  // The coefficients are counted from 0, unlike the months: c[1] is the second number of the line.
  EXPECT_DOUBLE_EQ(v.c[1], 0.5);
  EXPECT_DOUBLE_EQ(v.transmissivity_amplitude, 0.05);
  EXPECT_DOUBLE_EQ(v.amplitude_height, 2000.0);
  EXPECT_DOUBLE_EQ(v.amplitude[7], 9.0);
  EXPECT_DOUBLE_EQ(v.amplitude[13], 4.0);
  EXPECT_DOUBLE_EQ(v.day_fraction, 0.6);
  // The night share is not in the section; it is what 0.6 leaves of 1.
  EXPECT_DOUBLE_EQ(v.night_fraction, 0.4);
  EXPECT_DOUBLE_EQ(v.day_fraction_annual, 0.1);
  EXPECT_EQ(v.cloudiness_stat.file, "cloud.stat");
  EXPECT_EQ(v.cloudiness_stat.statcode, 1);
  EXPECT_DOUBLE_EQ(v.hamon_open_water, 1.25);
  // The derivative's roots 0.243103 and 4.635558 (worked by hand).
  EXPECT_NEAR(v.sunshine_threshold, 0.243103, 1e-6);
}

TEST(EtSection, OptionalAndShortTrailingLines) {
  Lines empty_cloud;
  // An empty line still takes up its place, so the line behind it is read correctly; the
  // statistics get a default name and the code 0.
  empty_cloud.cloudiness = "";
  // A line without a factor is no fault; the factor is then 1, which changes nothing.
  empty_cloud.hamon = "no factor here";
  SectionRead r = Read(empty_cloud);
  ASSERT_EQ(r.code, -1) << r.screen;
  EXPECT_EQ(r.values.cloudiness_stat.file, "cloudiness");
  EXPECT_EQ(r.values.cloudiness_stat.statcode, 0);
  EXPECT_DOUBLE_EQ(r.values.hamon_open_water, 1.0);
  // The last line may be missing altogether.
  test::TempDir dir;
  Lines lines;
  std::string text = lines.Text();
  // Cuts the text where the last line begins, so the section ends with the cloudiness line.
  text.erase(text.rfind("HamonCorrectionOpenWater"));
  const std::string file = dir.file("c.txt");
  test::WriteFile(file, text);
  // The reading is written out here because the helper takes Lines, whose text has the last line
  // in it.
  ConsoleRun run;
  const std::string name = "evapotranspiration";
  EtSection v;
  run.Capture([&](DiagStream& diag) {
    SectionReader reader(diag, name);
    ASSERT_TRUE(reader.Open(file));
    reader.FindSection("[evapotranspiration]", true);
    v = EtSectionReader(reader, diag, name, file, 60.0, 1).Read();
  });
  EXPECT_EQ(run.code, -1) << run.screen;
  EXPECT_DOUBLE_EQ(v.hamon_open_water, 1.0);
}

TEST(EtSection, SunshineThresholdOfTheCoefficientSets) {
  Lines line;
  // A straight line: -0.1 + 0.5 x is 0 at x = 0.2.
  line.cs = "-0.1 0.5 0 0";
  EXPECT_NEAR(Read(line).values.sunshine_threshold, 0.2, 1e-12);
  // A parabola: -0.25 + x * x is 0 at x = 0.5. Here the zero of the function itself is expected;
  // its derivative is 0 at x = 0.
  line.cs = "-0.25 0 1 0";
  EXPECT_NEAR(Read(line).values.sunshine_threshold, 0.5, 1e-12);
}

TEST(EtSection, FaultsWithTheirCodesAndTexts) {
  struct Case {
    const char* what;
    Lines lines;
    double interval;
    int layers;
    int code;
    std::string screen;
  };
  // Starts from the valid section and applies one change, so each case has a single cause for its
  // fault.
  const auto with = [](auto change) {
    Lines l;
    change(l);
    return l;
  };
  const std::string dashes71(71, '-');
  // The cases give a fragment of the screen text, not all of it. An unknown method with two layers
  // ends with the code for layers but names the valid methods as well. The case "no root" has the
  // derivative 1 + 3 x * x, which is never 0.
  const Case cases[] = {
      {"Hamon with layers", with([](Lines& l) { l.method = "2"; }), 1440.0, 2, kCodeEtLayeredMethod,
       "for unlayered Vegetation. Actual parameters: method: 2, number of layers: 2\n\n" +
           dashes71},
      {"unknown method with layers", with([](Lines& l) { l.method = "7"; }), 1440.0, 2,
       kCodeEtLayeredMethod,
       "number of layers: 2\n\n" + dashes71 + "\nunknown method 7; valid: 1, 2, 3, 4"},
      {"Penman-Monteith over two days", Lines{}, 2880.0, 1, kCodeSettingValue,
       "method 1 (Penman-Monteith or Wendling) takes steps of at most 1440 minutes"},
      {"Wendling over two days", with([](Lines& l) { l.method = "3"; }), 2880.0, 1,
       kCodeSettingValue, "is 2880 minutes; method 3"},
      {"eleven PEC values", with([](Lines& l) { l.monthly = "1 1 1 1 1 1 1 1 1 1 1 x\n"; }), 60.0,
       1, kCodeEtMonthlyValues,
       "there have to be 12 (monthly) values for the PEC-parameter for \nHAMON-evaporation"},
      {"a comment after the PEC values", with([](Lines& l) {
         // The twelve PEC values are complete, but the word behind them is still there when the fh
         // values are read. The fault is therefore reported for fh and not for PEC.
         l.monthly = "1 1 1 1 1 1 1 1 1 1 1 1 PEC\n1 1 1 1 1 1 1 1 1 1 1 1\n0.5 fk";
       }),
       60.0, 1, kCodeEtMonthlyValues,
       "values for the fh-parameter for \nHAUDE-evaporation in the control file.\n\n" + dashes71},
      {"three of four c", with([](Lines& l) { l.c = "0.25 0.5 0.25"; }), 60.0, 1, kCodeControlFile,
       "line 24 of [evapotranspiration]"},
      {"one transmissivity", with([](Lines& l) { l.transmissivity = "0.75"; }), 60.0, 1,
       kCodeControlFile, "line 26 of [evapotranspiration]"},
      {"eleven amplitudes", with([](Lines& l) { l.amplitude = "1 2 3 4 5 6 7 8 9 10 11"; }), 60.0,
       1, kCodeControlFile, "line 28 of [evapotranspiration]"},
      {"one day fraction", with([](Lines& l) { l.day_fraction = "0.6"; }), 60.0, 1,
       kCodeSettingValue,
       "error reading fraction for temperature amplitude for day/night\nor the annual"},
      {"day fraction above 1", with([](Lines& l) { l.day_fraction = "1.2 0"; }), 60.0, 1,
       kCodeSettingValue, "read: amplitude_fraction_day: 1.2\n\n" + dashes71},
      {"c0 too small", with([](Lines& l) { l.c = "0.04 0.5 0.46 0"; }), 60.0, 1, kCodeSettingValue,
       "fraction of diffuse radiation is too small: 0.04 (should be 0.05 ... 0.5)"},
      {"c0 too large", with([](Lines& l) { l.c = "0.6 0.4 0 0"; }), 60.0, 1, kCodeSettingValue,
       "fraction of diffuse radiation is too large: 0.6"},
      {"sum 1.02", with([](Lines& l) { l.c = "0.25 0.5 0.27 0"; }), 60.0, 1, kCodeSettingValue,
       "in ihrer Summe 1 ergeben\n derzeitige Summe: 0.25 + 0.5 + 0.27 + 0 = 1.02"},
      {"no root", with([](Lines& l) { l.cs = "0 1 0 1"; }), 60.0, 1, kCodeSettingValue,
       "No null point (root) was found between 0 and 1!\nCS[0]=0, CS[1]=1, CS[2]=0, CS[3]=1"},
      {"constant", with([](Lines& l) { l.cs = "0.5 0 0 0"; }), 60.0, 1, kCodeSettingValue,
       "There must be at minimum a linear relationship"},
  };
  // The change, the step length and the number of layers go in together, since some faults depend
  // on the step or the layers and not on the text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SectionRead r = Read(c.lines, c.interval, c.layers);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.screen.find(c.screen), std::string::npos) << r.screen;
  }
}

TEST(EtSection, LimitsOfTheCoefficientsAreAccepted) {
  // The first two sets put c0 exactly on its limits 0.05 and 0.5. The third adds up to 1.005,
  // which is still accepted, while the 1.02 in the fault cases is not.
  for (const char* c : {"0.05 0.5 0.45 0", "0.5 0.5 0 0", "0.25 0.5 0.255 0"}) {
    Lines l;
    l.c = c;
    EXPECT_EQ(Read(l).code, -1) << c;
  }
}

TEST(EtSection, SingleLayerMethodsAtShortStepsOnlyWarn) {
  for (const char* method : {"2", "3", "4"}) {
    Lines l;
    l.method = method;
    const SectionRead r = Read(l, 60.0);
    EXPECT_EQ(r.code, -1) << r.screen;
    // The text calls itself an error, yet the code above is -1 and the values are read to the end.
    // The number of minutes in it is that of the step.
    EXPECT_NE(
        r.screen.find("\n---------------------- error in evapotranspiration model "
                      "------------------- \n\nModelling evapotranspiration after HAMON, "
                      "WENDLING or HAUDE should only be used\nfor daily time steps or "
                      "larger. The actual time step is less than 1440 min.\nactual "
                      "parameters: method: " +
                      std::string(method) + ", timestep: 60 minutes\n\n" + std::string(71, '-')),
        std::string::npos)
        << r.screen;
    // A step of exactly 1440 minutes counts as daily and gives no warning.
    EXPECT_EQ(Read(l, 1440.0).screen.find("should only be used"), std::string::npos);
  }
}

// The sub-model on a fixture grid table: section header, lines, grids.
class EvapoModel : public testing::Test {
 protected:
  // Enters a grid filled with 1.0 in the next free place of the table. The table holds a pointer
  // to it, and the grid itself belongs to grids_.
  void Add(const std::string& id) {
    grids_.emplace_back(1, 2, 2, 2);
    grids_.back().Fill(1.0);
    const int index = fx_.grids.FirstFreeIndex();
    fx_.grids[index].identifier = id;
    // The pointer aims into the vector, so the vector must not move its elements while the table
    // is in use; the reserve at its declaration sees to that.
    fx_.grids[index].data = &grids_.back();
    fx_.grids[index].in_use = true;
  }
  // Returns the fatal code of the construction, or -1. The default step of 60 minutes brings the
  // warning for methods 2 to 4.
  int Build(const Lines& lines, int flow = 1, double interval = 60.0) {
    std::string text = lines.Text();
    // The sub-model's section starts with the switch and the step length, which Lines does not
    // have; they are put in right behind the header.
    text.insert(text.find('\n') + 1,
                std::to_string(flow) + " flow\n" + std::to_string(interval) + " interval\n");
    fx_.WriteControl(text + extra_);
    return FatalCode(
        [&] { model_ = std::make_unique<verdunstungsmodellklasse>(fx_.settings, statistics_); });
  }
  std::string Screen() const { return fx_.screen.str(); }

  SubModelFixture fx_{2, 2};
  StatisticsList statistics_;
  // The room for 16 grids is reserved at the start and survives clear(). A test that adds more
  // would move the grids and leave the table with stale pointers.
  std::vector<Matrix2> grids_ = [] {
    std::vector<Matrix2> v;
    v.reserve(16);
    return v;
  }();
  std::string extra_;
  // Declared last, so it is destroyed first, while the grids, the statistics and the settings it
  // was built with still exist.
  std::unique_ptr<verdunstungsmodellklasse> model_;
};

TEST_F(EvapoModel, MeteorologicalInputOfTheMethods) {
  struct Case {
    const char* what;
    const char* method;
    std::vector<std::string> grids;
    int code;
    std::string screen;
  };
  // The words are compared letter by letter with the screen, so the spelling here has to follow
  // the program's output.
  const std::string radiation_text =
      "Evapotranspiration requires at least one of the following entities\nerlative sunshine "
      "duration (SSD, in 1/1)  or global radiation  (RG, in Wh/m^2).\nor net radiation (RN, in "
      "Wh/m^2) (either RG or RN!)\n" +
      std::string(67, '-');
  const std::string vapour_text =
      "Evapotranspiration requires at least one of the following entities\nvapor pressure (e, "
      "in mbar) or relative air humidity (RLF, in 1/1).\n" +
      std::string(67, '-');
  // A case whose input suffices ends with the code for a missing grid and the word "temperature".
  // That shows the check of the input was passed, without putting up all grids.
  const Case cases[] = {
      {"Penman-Monteith without radiation",
       "1",
       {"air_humidity"},
       kCodeEtMeteoInput,
       radiation_text},
      {"Penman-Monteith without humidity",
       "1",
       {"global_radiation"},
       kCodeEtMeteoInput,
       vapour_text},
      {"Haude without humidity at 14 h", "4", {"air_humidity"}, kCodeEtMeteoInput, vapour_text},
      {"method 5", "5", {"air_humidity", "global_radiation"}, kCodeEtMeteoInput, radiation_text},
      // With its input found, construction goes on to link the grids; the
      // fixture has none of them.
      {"Wendling with sunshine only", "3", {"sunshine_duration"}, kCodeGridMissing, "temperature"},
      {"Penman-Monteith complete",
       "1",
       {"net_radiation", "vapor_pressure"},
       kCodeGridMissing,
       "temperature"},
      {"Hamon needs nothing", "2", {}, kCodeGridMissing, "temperature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The table is emptied before the grids, so no entry is left pointing to a destroyed grid.
    fx_.grids = GridTable();
    grids_.clear();
    fx_.screen.str("");
    for (const std::string& g : c.grids) Add(g);
    Lines l;
    l.method = c.method;
    // The daily step keeps the warning for short steps off the screen and is still within the
    // limit for methods 1 and 3.
    EXPECT_EQ(Build(l, 1, 1440.0), c.code);
    EXPECT_NE(Screen().find(c.screen), std::string::npos) << Screen();
  }
}

TEST_F(EvapoModel, AnUnknownMethodNamesTheValidNumbers) {
  for (const char* method : {"0", "5", "-2"}) {
    SCOPED_TRACE(method);
    fx_.grids = GridTable();
    grids_.clear();
    fx_.screen.str("");
    // Humidity and radiation are both present, so the fault for missing input can here come from
    // the method number alone.
    Add("air_humidity");
    Add("global_radiation");
    Lines l;
    l.method = method;
    EXPECT_EQ(Build(l, 1, 1440.0), kCodeEtMeteoInput);
    EXPECT_NE(
        Screen().find(std::string(67, '-') + "\nunknown method " + method + "; valid: 1, 2, 3, 4"),
        std::string::npos)
        << Screen();
  }
}

TEST_F(EvapoModel, SwitchedOffReadsNothingMore) {
  Lines l;
  // Reading this line would be a fault. The code -1 therefore proves that the construction stops
  // at the switch, which is 0.
  l.method = "not a number";
  EXPECT_EQ(Build(l, 0), -1) << Screen();
  EXPECT_EQ(model_->IsActive(), 0);
  // The setters keep nothing while off; the lake settings are read anyway.
  model_->SetSnowMethod(3);
  EXPECT_EQ(model_->snow_method(), 3);
  model_->DeleteModule();
}

TEST_F(EvapoModel, LakeSettings) {
  struct Case {
    const char* what;
    std::vector<std::string> grids;
    std::string section;
    int spin_up;
    int code;
    int flag;
    std::string screen;
  };
  // Switch 1, initialization method 2, then albedo and roughness. The blank line at the start
  // separates it from the section before it.
  const std::string lake = "\n[lake_model]\n1 flow\n2 init\n0.08 albedo\n0.001 z0\n";
  // The flag is also checked after a fault: it is already 1 when the missing pond grid or the
  // method 3 is noticed, but still 0 when the section is missing. In the spin-up case the pond
  // grid is missing too, yet there is no fault and the lakes stay off.
  const Case cases[] = {
      {"no lake grid",
       {},
       lake,
       0,
       -1,
       0,
       "no LAKE-grid was found in evapotranspiration\nLake modelling is switched off for "
       "evapotranspiration.\n"},
      {"lake and pond", {"lake_codes", "ponding_storage"}, lake, 0, -1, 1, ""},
      {"lake and top pond", {"lake_codes", "ponding_storage_top"}, lake, 0, -1, 1, ""},
      {"spin-up", {"lake_codes"}, lake, 1, -1, 0, ""},
      {"lake without pond",
       {"lake_codes"},
       lake,
       0,
       kCodeControlOpen,
       1,
       "LAKE-grid was found, but no POND-Grid. For using lakes,\nboth grids as well as the "
       "MAXPOND grid must be present."},
      {"method 3",
       {"lake_codes", "ponding_storage"},
       "\n[lake_model]\n1 flow\n3 init\n0.08 albedo\n0.001 z0\n",
       0,
       kCodeLakeInitMethod,
       1,
       "Error in initialization method for [lake_model].\nAllowed values are 1 (no change of "
       "grids) or 2 (adjust DEM, SLOPE, DRAIN)."},
      {"no section", {"lake_codes"}, "", 0, kCodeControlFile, 0, "[lake_model]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fx_.grids = GridTable();
    grids_.clear();
    fx_.screen.str("");
    fx_.settings.spin_up = c.spin_up;
    for (const std::string& g : c.grids) Add(g);
    extra_ = c.section;
    // The sub-model is switched off, so it asks for no grids or input, and the lake settings can
    // be tested alone.
    ASSERT_EQ(Build(Lines{}, 0), -1);
    EXPECT_EQ(FatalCode([&] { model_->InitLakeModel("[lake_model]"); }), c.code);
    EXPECT_EQ(model_->lake().flag, c.flag);
    // The values are compared where the settings were read without a fault and lakes are on; the 2
    // in the section must arrive as the method that adjusts the terrain.
    if (c.code == -1 && c.flag == 1) {
      EXPECT_EQ(model_->lake().init_method, LakeInitMethod::kAdjustTerrain);
      EXPECT_DOUBLE_EQ(model_->lake().albedo, 0.08);
      EXPECT_DOUBLE_EQ(model_->lake().roughness, 0.001);
    }
    EXPECT_NE(Screen().find(c.screen), std::string::npos) << Screen();
  }
}

}  // namespace
}  // namespace torva

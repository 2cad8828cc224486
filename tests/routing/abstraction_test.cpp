// An abstraction element alone: its AL item in the six modes, the amount of
// a step by hand (mm and m3/s, the residual flow), the rule tables with the
// reference cap, the input table of mode 5 and the abstraction table.
#include "routing/abstraction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/tracer_settings.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

// 2 km2, area factor 1, hourly steps: 1 m3/s is 1.8 mm per step.
constexpr double kMmPerM3s = 1.8;
const ModelDate kStart{1, 1, 5, 2020};

using test::TextLines;

struct Rig {
  Rig() : diag(console) {
    tracers.resize(2);
    tracers[1].name = "tri";
    AL_class::Links links;
    links.diag = &diag;
    links.element_code = 42;
    links.tracer_count = 1;
    links.tracers = &tracers;
    links.area = 2.0;
    links.area_factor = 1.0;
    links.dt = 60.0;
    links.input_directory = dir.path().string() + "/";
    links.output_directory = dir.path().string() + "/";
    al.Configure(links);
    flows.assign(2, std::vector<double>(4, 0.0));
  }
  // Reads the item "AL <n> <rest>"; the code it ends with (-1 none).
  int Read(const std::string& rest, int number = 1) {
    const std::string text = "AL " + std::to_string(number) + rest;
    return test::FatalCode([&] { al.ReadModus(number, text, 4, kStart); });
  }
  void Rules(const std::string& text) {
    al.SetRules(ReadRuleTable(diag, TextLines(text), "[abstraction_rule_abstraction_1]", 0));
  }
  double Amount(double available, double taken = 0.0) {
    return al.ComputeAbstraction(flows, taken, available, kStart);
  }
  test::TempDir dir;
  std::ostringstream console;
  DiagStream diag;
  std::vector<TracerDescription> tracers;
  AL_class al;
  FlowTable flows;
};

TEST(Abstraction, FixedParametersByHand) {
  struct Case {
    const char* what;
    std::string item;
    double available, taken, amount;  // [mm]
  };
  const Case cases[] = {
      // b = (3 - 0.5) 0.8 = 2, 1 left above the residual flow.
      {"mm", " = intern 0.5 0.8 5 mm", 3.0, 0.0, 2.0},
      {"largest abstraction", " = intern 0.5 0.8 1.5 mm", 3.0, 0.0, 1.5},
      {"no unit word is mm", " = intern 0.5 0.8 5", 3.0, 0.0, 2.0},
      // b = 5 would leave less than the residual flow: it stops there.
      {"large factor", " = intern 0.5 2 10 mm", 3.0, 0.0, 2.5},
      {"below the residual flow", " = intern 0.5 0.8 5 mm", 0.4, 0.0, 0.0},
      // 2 left, b = 2: the residual flow stays.
      {"after other abstractions", " = intern 0.5 0.8 5 mm", 3.0, 1.0, 1.5},
      // 0.5 m3/s = 0.9 mm and 2 m3/s = 3.6 mm; the factor stays.
      {"m3/s", " = extern out.txt 0.5 0.8 2 m3/s", 3.0, 0.0, (3.0 - 0.9) * 0.8},
      {"m^3/s", " = extern out.txt 0.5 0.8 0.5 m^3/s)", 3.0, 0.0, 0.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    ASSERT_EQ(rig.Read(c.item), -1) << rig.console.str();
    double taken = c.taken;
    EXPECT_NEAR(rig.al.ComputeAbstraction(rig.flows, taken, c.available, kStart), c.amount, 1e-12);
    EXPECT_NEAR(taken, c.taken + c.amount, 1e-12);
  }
}

TEST(Abstraction, ExternalTableHasItsHeaderAndRows) {
  Rig rig;
  ASSERT_EQ(rig.Read(" = extern out.txt 0 1 2 m3/s", 5), -1) << rig.console.str();
  const std::string line = "YY\tMM\tDD\tHH\tm^3/s\ttri";
  EXPECT_EQ(test::ReadFile(rig.dir.file("out.txt")), line + "\nabstraction_5\n" + line + "\n");
  // (n + 1) 8 + 32 bytes per row.
  EXPECT_EQ(rig.al.buffer_capacity(), 2097152 / 48);
  rig.al.AddOutputRecord({7, 2, 5, 2020}, {0.25, 3.5});
  rig.al.FlushOutput(1);
  EXPECT_EQ(test::Lines(test::ReadFile(rig.dir.file("out.txt"))).back(),
            "2020\t 5\t 2\t 7\t0.25\t3.5");
  // An intern abstraction writes nothing.
  Rig intern;
  ASSERT_EQ(intern.Read(" = intern 0 1 2"), -1);
  intern.al.AddOutputRecord({7, 2, 5, 2020}, {0.25, 3.5});
  EXPECT_EQ(intern.al.buffered_rows(), 0);
}

// A full disk (the table is /dev/full) loses the header or the rows: FATAL
// 18 naming the table, never a run that goes on without them.
TEST(Abstraction, ATableThatCannotBeWrittenIsAWriteError) {
  Rig header;
  std::filesystem::create_symlink("/dev/full", header.dir.file("out.txt"));
  EXPECT_EQ(header.Read(" = extern out.txt 0 1 2 m3/s"), kCodeWriteError);
  EXPECT_NE(
      header.console.str().find("the header could not be written to " + header.dir.file("out.txt")),
      std::string::npos)
      << header.console.str();

  Rig rows;
  ASSERT_EQ(rows.Read(" = extern out.txt 0 1 2 m3/s"), -1) << rows.console.str();
  std::filesystem::remove(rows.dir.file("out.txt"));
  std::filesystem::create_symlink("/dev/full", rows.dir.file("out.txt"));
  rows.al.AddOutputRecord({7, 2, 5, 2020}, {0.25, 3.5});
  EXPECT_EQ(test::FatalCode([&] { rows.al.FlushOutput(1); }), kCodeWriteError);
  EXPECT_NE(rows.console.str().find("the rows could not be written to the reservoir file " +
                                    rows.dir.file("out.txt")),
            std::string::npos)
      << rows.console.str();
}

TEST(Abstraction, InputTableFromTheStartDateOn) {
  Rig rig;
  test::WriteFile(rig.dir.file("in.txt"),
                  "year month day hour a b\n2020 5 1 0 9 9\n2020 5 1 1 5 1.0\n"
                  "2020 5 1 2 5 3.0\n2020 5 1 3 5 -9999\n");
  ASSERT_EQ(rig.Read(" = from_file input_file = " + rig.dir.file("in.txt") +
                     " column = 1 output = out.txt"),
            -1)
      << rig.console.str();
  // An initial routing keeps the record of the start date.
  double taken = 0.0;
  EXPECT_NEAR(rig.al.ComputeAbstraction(rig.flows, taken, 10.0, {0, 0, 0, 0}), kMmPerM3s, 1e-12);
  EXPECT_NEAR(rig.Amount(10.0), 1.0 * kMmPerM3s, 1e-12);
  // 3 m3/s are 5.4 mm; only 2 mm flow.
  EXPECT_NEAR(rig.Amount(2.0), 2.0, 1e-12);
  // A missing value takes nothing.
  EXPECT_EQ(rig.Amount(10.0), 0.0);
  // A spin-up repetition starts at the start date again.
  rig.al.RewindInput();
  EXPECT_NEAR(rig.Amount(10.0), 1.0 * kMmPerM3s, 1e-12);
}

TEST(Abstraction, ItemFaults) {
  struct Case {
    const char* what;
    std::string rest;
    int code;
    std::string screen;
  };
  const Case cases[] = {
      {"unknown mode", " = pumped 1 2 3", 44,
       "the modus \"pumped\" is not supported for abstraction 1"},
      {"a word for a number", " = intern 0.5 most 2 mm", 44,
       "the abstraction factor of abstraction 1 is \"most\"; expected three numbers "
       "(residual flow, abstraction factor, largest abstraction) and a unit word"},
      {"missing input", " = from_file input_file = nowhere.txt column = 1 output = o.txt", 37,
       "error opening nowhere.txt for abstraction 1 (No such file or directory)"},
      {"output in a missing directory", " = extern no/such/dir/o.txt 1 2 3", 37, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    EXPECT_EQ(rig.Read(c.rest), c.code);
    if (!c.screen.empty()) {
      EXPECT_EQ(rig.console.str(), c.screen + "\n");
    }
  }
  Rig late;
  test::WriteFile(late.dir.file("in.txt"), "2020 5 1 0 9\n2020 5 1 5 5\n");
  EXPECT_EQ(late.Read(" = from_file input_file = " + late.dir.file("in.txt") +
                      " column = 0 output = out.txt"),
            38);
  EXPECT_EQ(late.console.str(),
            "starting date 1.5.2020, 1. h in " + late.dir.file("in.txt") + " not found.\n");
}

TEST(Abstraction, RuleOverTheFlowWithTheReferenceCap) {
  // Flow index: 1 m3/s at 2 m3/s, 5 m3/s from 10 m3/s on.
  const std::string table = "2\n0 0\n10 5\n";
  struct Case {
    const char* what;
    std::string mode;
    std::string keywords;
    bool reference;
    double reference_mm;  // the first OL tributary's flow
    double available;     // [mm]
    double amount;        // [mm]
  };
  const Case cases[] = {
      // 3.6 mm over 2 km2 are 2 m3/s.
      {"inside the table", "intern_with_rule", "", false, 0, 3.6, kMmPerM3s},
      {"above the table", "extern_with_rule", "", false, 0, 36.0, 5 * kMmPerM3s},
      // 7.2 mm over 0.5 km2 are 1 m3/s: 1 + 1 > 1.5 leaves 0.5 m3/s.
      {"capped by the reference", "intern_with_rule", "TargetCap = 1.5\n", true, 7.2, 3.6,
       0.5 * kMmPerM3s},
      {"reference below the cap", "intern_with_rule", "TargetCap = 1.5\n", true, 3.6, 3.6,
       kMmPerM3s},
      {"no TargetCap, no cap", "intern_with_rule", "", true, 7.2, 3.6, kMmPerM3s},
      {"external: no reference", "extern_with_rule", "TargetCap = 1.5\n", false, 7.2, 3.6,
       kMmPerM3s},
      // Week days play no part over the flow.
      {"week days", "intern_with_rule", "WeekDays = 6\nstart_hour = 0\nstop_hour = 0\n", false, 0,
       3.6, kMmPerM3s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    ASSERT_EQ(rig.Read(" = " + c.mode + " out.txt"), -1) << rig.console.str();
    rig.Rules(table + c.keywords);
    if (c.reference) rig.al.SetReference(1, 2, 0.5);
    rig.flows[0][2] = c.reference_mm;
    // 16.6666667 and 0.06 agree to 2e-9.
    EXPECT_NEAR(rig.Amount(c.available), c.amount, 1e-8);
  }
}

// A rule table with negative values takes no water (a negative amount would
// put water into the river): 0, with one WARNING naming the abstraction,
// its rule and the date, in both rule modes over the flow.
TEST(Abstraction, ANegativeRuleValueTakesNothing) {
  for (const char* mode : {"intern_with_rule", "extern_with_rule out.txt"}) {
    SCOPED_TRACE(mode);
    Rig rig;
    ASSERT_EQ(rig.Read(std::string(" = ") + mode), -1) << rig.console.str();
    rig.Rules("2\n0 -1\n10 -5\n");
    double taken = 0.5;
    EXPECT_EQ(rig.al.ComputeAbstraction(rig.flows, taken, 3.6, kStart), 0.0);
    EXPECT_EQ(taken, 0.5);
    EXPECT_EQ(test::CountOf(rig.console.str(),
                            "abstraction 1 of subbasin 42: its rule "
                            "[abstraction_rule_abstraction_1] gives -"),
              1u)
        << rig.console.str();
    EXPECT_TRUE(test::Has(rig.console.str(), " m3/s on 1.5.2020, 1 h; taken as 0"));
  }
}

TEST(Abstraction, RuleFromTheReservoirVolume) {
  Rig rig;
  ASSERT_EQ(rig.Read(" = intern_with_rule_from_reservoir"), -1) << rig.console.str();
  // 2 m3/s from 1000 m3 on, on workdays from 6 to 18 h, capped with the
  // reference's delay line.
  rig.Rules(
      "3\n0 0\n1000 2\n2000 2\nWeekDays = 12345\nstart_hour = 6\nstop_hour = 18\n"
      "TargetCap = 3\n");
  const ModelDate monday{10, 4, 5, 2020};
  EXPECT_DOUBLE_EQ(rig.al.RuleAbstraction(500, nullptr, monday), 1.0);
  EXPECT_DOUBLE_EQ(rig.al.RuleAbstraction(5000, nullptr, monday), 2.0);
  EXPECT_EQ(rig.al.RuleAbstraction(500, nullptr, {10, 9, 5, 2020}), 0.0);  // Saturday
  EXPECT_EQ(rig.al.RuleAbstraction(500, nullptr, {19, 4, 5, 2020}), 0.0);
  EXPECT_EQ(rig.al.RuleAbstraction(500, nullptr, {0, 0, 0, 0}), 0.0);
  // 3.6 mm over 1 km2 at the head of zone 2's delay line: 1 m3/s.
  rig.al.SetReference(1, 2, 1.0);
  DelayLineTable lines(3, std::vector<std::vector<double>>(2, std::vector<double>(4, 3.6)));
  EXPECT_NEAR(rig.al.RuleAbstraction(5000, &lines, monday), 2.0, 1e-6);
  lines[2][0][1] = 7.2;  // 2 m3/s: 2 + 2 > 3
  EXPECT_NEAR(rig.al.RuleAbstraction(5000, &lines, monday), 1.0, 1e-6);
}

TEST(Abstraction, AreaOfTheZoneGridRescalesTheAmountsPerArea) {
  Rig rig;
  ASSERT_EQ(rig.Read(" = intern 1 0.5 3 mm"), -1);
  rig.al.Rescale(4.0);
  EXPECT_DOUBLE_EQ(rig.al.residual_flow(), 0.5);
  EXPECT_DOUBLE_EQ(rig.al.max_abstraction(), 1.5);
  EXPECT_DOUBLE_EQ(rig.al.abstraction_factor(), 0.5);
  EXPECT_DOUBLE_EQ(rig.al.ConvertM3sToMm(1.0), kMmPerM3s / 2);
}

}  // namespace
}  // namespace torva

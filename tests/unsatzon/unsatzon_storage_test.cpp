// The soil model's section of the storage content file: its layout, the
// round trip of the runoff state, the comparison of the parameters with
// the control file, and the faults of reading and writing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/tracer_settings.h"
#include "grids/distribution.h"
#include "soil_model_fixture.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::FatalCode;
using test::Has;
using test::Lines;

const std::vector<TracerDescription> kNoTracers;

// `line` holds `values`, each in digits that read back as the same double
// and followed by a blank, and then `label`.
void ExpectValuesAndLabel(const std::string& line, const std::vector<double>& values,
                          const std::string& label) {
  std::istringstream in(line);
  for (double v : values) {
    std::string word;
    in >> word;
    char* end = nullptr;
    EXPECT_EQ(std::strtod(word.c_str(), &end), v) << line;
    EXPECT_EQ(*end, '\0') << line;
  }
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, " " + label) << line;
}

// Rain of 3 mm times the column per step; flow times of one, two and three
// hours by column, so subbasin 1 (rows 1-3) and 2 (row 4) have three
// flow-time zones each. `kelsqd` and `qb` replace the first subbasin's
// values of the section text.
struct StorageFixture : test::SoilModelFixture {
  explicit StorageFixture(const std::string& kelsqd = "1", const std::string& qb = "0.01") {
    Matrix2& owners = AddGrid(5, "MPIRegions", 0.0);
    Matrix2& rain = AddGrid(6, "precipitation", 0.0);
    Matrix2& times = AddGrid(7, "flow_times", 0.0);
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 3; ++c) {
        owners[r][c] = (r - 1) % par::Size();
        rain[r][c] = 3.0 * c;
        times[r][c] = 3600.0 * c;
      }
    Grid("potential_evaporation").Fill(0.1);
    test::UnsatzonBodyOptions o = test::MethodTwo();
    o.reinfiltration = 0;
    o.detail_directory = dir.path().string() + "/";
    std::string body = "[unsatzon_model]\n2 method\n60 interval\n" + test::UnsatzonBody(o);
    body = test::With(body, "\n1 2 kelsqd", "\n" + kelsqd + " 2 kelsqd");
    body = test::With(body, "\n0.01 0.02 QB", "\n" + qb + " 0.02 QB");
    WriteControl(body);
    model = std::make_unique<unsatzonmodellklasse>(settings, statistics, test::kNoChains,
                                                   test::kNoGroups, 1);
    model->SelectInputGrid(0);
    model->InitTracers(0, kNoTracers, statistics);
    model->SetInitialized(1);
  }
  void Steps(int count) {
    for (int h = 0; h < count; ++h) {
      const ModelDate date{h, 3, 7, 2021};
      model->BeginStep(date);
      model->step(date);
      model->EndOfStep(date);
    }
  }
  std::string StorageFile() const { return dir.file("storage.ftz_" + std::to_string(par::Rank())); }
  // The section as this model writes it alone.
  std::string Section() {
    model->WriteStorageContent(0);
    return test::ReadFile(StorageFile());
  }
  // Reads `text` as the storage file: the fatal code, -1 for none.
  int Read(const std::string& text) {
    test::WriteFile(StorageFile(), text);
    return FatalCode([&] { model->ReadStorageContent(); });
  }

  std::unique_ptr<unsatzonmodellklasse> model;
};

TEST(UnsatzonStorage, TheSectionFollowsTheLayoutLineByLine) {
  StorageFixture fx;
  fx.Steps(2);
  const unsatzonmodellklasse& m = *fx.model;
  const std::vector<std::string> lines = Lines(fx.Section());
  // Storage constants in minutes (1 and 2 h, 3 and 4 h), kelsqlat as its
  // inverse (4 -> 0.25, a negative value -> 0).
  const std::vector<std::string> head = {
      "[unsatzon_model]",
      "2 (number of subasins)",
      "1\t2\t(code)",
      "60 120 (kelsqd in min)",
      "180 240 (kelsqi in min)",
      "0.5 0.7 (drainage density)",
      "0.25 0 (inverse recession constant for baseflow [needed when using no groundwater "
      "model])",
      "0.01 0.02 (max. baseflow [needed when using no groundwater model])",
      "0.1 0.2 (surface runoff fraction of snowmelt)",
      "0 (number of tracers)",
      "0 (0=runoff, 1...9 = tracers)"};
  // Then per subbasin: its line, 2 lines per flow-time zone, 2 outflows;
  // one empty line closes the section.
  ASSERT_EQ(lines.size(), head.size() + 2 * (1 + 2 * 3 + 2) + 1);
  for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(lines[i], head[i]);
  std::size_t at = head.size();
  for (int z = 1; z <= 2; ++z) {
    ASSERT_EQ(m.flow_zone_counts()[std::size_t(z)], 3.0);
    EXPECT_EQ(lines[at++], std::to_string(z) + " 3 (zone " + std::to_string(z) + " and maxzeit)");
    for (std::size_t l = 1; l <= 3; ++l) {
      const FlowTimeRecord& d = m.direct_queue(z)[l];
      const FlowTimeRecord& i = m.interflow_queue(z)[l];
      ExpectValuesAndLabel(lines[at++], {d.begin(), d.end()},
                           "(zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)");
      ExpectValuesAndLabel(lines[at++], {i.begin(), i.end()},
                           "(zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)");
      // The zone number and the share of the zone travel with the record.
      EXPECT_EQ(m.direct_queue(z)[l][kQueueZone], double(l));
    }
    ExpectValuesAndLabel(lines[at++], {m.routed_direct()[0][z]},
                         "(QDd[0][" + std::to_string(z) + "])");
    ExpectValuesAndLabel(lines[at++], {m.routed_interflow()[0][z]},
                         "(QIi[0][" + std::to_string(z) + "])");
  }
  EXPECT_EQ(lines[at], "");
}

// A later run takes the records and the outflows over exactly: after it
// read the section, it writes the same section again.
TEST(UnsatzonStorage, ARunReadsBackTheStateItWrote) {
  StorageFixture first;
  // More rain than the soil takes in (ksat 7.2 mm/h): direct runoff.
  first.Grid("precipitation").Fill(40.0);
  first.Steps(3);
  const std::string section = first.Section();
  if (par::Rank() == 0) {
    bool runoff = false;
    for (int z = 1; z <= 2; ++z) runoff = runoff || first.model->routed_direct()[0][z] > 0.0;
    ASSERT_TRUE(runoff) << "the steps must leave water in the storages";
  }

  StorageFixture later;
  // Process 0 holds the records of every process's cells; the other
  // processes write empty ones.
  if (par::Rank() == 0) {
    EXPECT_NE(later.Section(), section);
  }
  EXPECT_EQ(later.Read(section), -1) << later.screen.str();
  for (int z = 1; z <= 2; ++z) {
    EXPECT_EQ(later.model->routed_direct()[0][z], first.model->routed_direct()[0][z]);
    for (std::size_t l = 1; l <= 3; ++l)
      EXPECT_EQ(later.model->direct_queue(z)[l], first.model->direct_queue(z)[l]);
  }
  EXPECT_EQ(later.Section(), section);
}

// What the reading checks, on the section this model writes with one line
// changed: `from` in the written text becomes `to`.
TEST(UnsatzonStorage, ReadingStopsWhereTheFileDisagreesWithTheRun) {
  const struct {
    const char* what;
    std::string kelsqd;  // of the reading run [h]
    std::string qb;
    std::string from;
    std::string to;
    int code;
    std::vector<std::string> entry;
  } cases[] = {
      // kelsqd of 30 min stored; 30 + 2e-4 min in the run agrees (relative
      // difference 6.7e-6), 30 + 1e-3 does not.
      {"close to the stored value", "0.50000333333333", "0.01", "30.0002 120 ", "30 120 ", -1, {}},
      {"too far from the stored value",
       "0.50001666666667",
       "0.01",
       "30.001 120 ",
       "30 120 ",
       71,
       {"error in storage file content reading m:\nvalue in actual control is:   30.001"
        "\nbut value in storage file is: 30\nTorva throws..."}},
      {"a stored 0 against 1e-12",
       "1",
       "1e-12",
       "1e-12 0.02 (max.",
       "0 0.02 (max.",
       71,
       {"reading Q0:", "value in storage file is: 0\n"}},
      {"three tracers stored",
       "1",
       "0.01",
       "0 (number of tracers)",
       "3 (number of tracers)",
       71,
       {"reading number of tracers:\nvalue in actual control is:   0\nbut value in storage file "
        "is: 3"}},
      {"a subbasin code of another basin",
       "1",
       "0.01",
       "1\t2\t(code)",
       "1\t7\t(code)",
       71,
       {"reading subbasin code:", "storage file is: 7"}},
      {"other flow-time zones",
       "1",
       "0.01",
       "2 3 (zone 2",
       "2 4 (zone 2",
       71,
       {"reading maxzeit of actual subbasin:", "storage file is: 4"}},
      {"text in place of a number",
       "1",
       "0.01",
       "180 240 (kelsqi",
       "180 x240 (kelsqi",
       71,
       {"error in storage file content reading kelsqi: no number found in "}},
      {"no section",
       "1",
       "0.01",
       "[unsatzon_model]",
       "[routing_model]",
       71,
       {"error locking for the section [unsatzon_model] in "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StorageFixture fx(c.kelsqd, c.qb);
    fx.Steps(1);
    const std::string written = fx.Section();
    const std::string text = test::With(written, c.from, c.to);
    fx.screen.str("");
    EXPECT_EQ(fx.Read(text), c.code);
    for (const std::string& part : c.entry)
      EXPECT_TRUE(Has(fx.screen.str(), part)) << fx.screen.str();
  }
}

TEST(UnsatzonStorage, WithoutTheFileTheRunStopsWith64) {
  StorageFixture fx;
  std::filesystem::remove(fx.StorageFile());
  EXPECT_EQ(FatalCode([&] { fx.model->ReadStorageContent(); }), 64);
  EXPECT_TRUE(Has(fx.screen.str(), "error opening storage content file " + fx.StorageFile()))
      << fx.screen.str();
}

// With the append flag the section follows the routing's section; without
// it the file holds the section alone. A file that cannot be written ends the
// run with the write error naming it; the file in its place stays.
TEST(UnsatzonStorage, TheAppendFlagKeepsWhatTheFileHeld) {
  StorageFixture fx;
  fx.Steps(1);
  const std::string alone = fx.Section();
  const std::string routing = "[routing_model]\n1 2 3\n\n";
  test::WriteFile(fx.StorageFile(), routing);
  fx.model->WriteStorageContent(1);
  EXPECT_EQ(test::ReadFile(fx.StorageFile()), routing + alone);
  fx.model->WriteStorageContent(0);
  EXPECT_EQ(test::ReadFile(fx.StorageFile()), alone);

  // A directory in the file's place.
  std::filesystem::remove(fx.StorageFile());
  std::filesystem::create_directory(fx.StorageFile());
  EXPECT_EQ(FatalCode([&] { fx.model->WriteStorageContent(0); }), kCodeWriteError);
  EXPECT_TRUE(Has(fx.screen.str(), "error writing \"" + fx.StorageFile() + "\""))
      << fx.screen.str();
  EXPECT_TRUE(std::filesystem::is_directory(fx.StorageFile()));
}

}  // namespace
}  // namespace torva

// A routing model on a control file written by the test, over the five
// subbasins of the test bench: codes 11, 23, 37, 42, 58 are zones 1..5 with
// 5, 3, 4, 4 and 3 cells of 0.01 km2 (0.19 km2 in all). The test links it
// as the applications do and steps it over runoff it sets per zone.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/channel_records.h"
#include "app/base/statistics_list.h"
#include "app/base/teilmodell_fixture.h"
#include "app/base/tracer_settings.h"
#include "core/matrix.h"
#include "grids/zones.h"
#include "routing/abfluss.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva::test {

inline constexpr double kBasinArea = 0.19;  // [km2]
// Zone indices of the codes.
inline constexpr int kZone11 = 1, kZone23 = 2, kZone37 = 3, kZone42 = 4, kZone58 = 5;

inline ZoneData FiveSubbasins() {
  ZoneData z;
  z.count = 5;
  z.max_code = 58;
  z.code_map.assign(59, 0);
  const int codes[] = {11, 23, 37, 42, 58};
  const int cells[] = {5, 3, 4, 4, 3};
  z.zones.assign(6, ZoneRecord{});
  z.zones[0].share = kBasinArea;
  for (int i = 1; i <= 5; ++i) {
    z.code_map[std::size_t(codes[i - 1])] = i;
    ZoneRecord& r = z.zones[std::size_t(i)];
    r.code = codes[i - 1];
    r.cells = cells[i - 1];
    r.area = r.weight_sum = cells[i - 1];
    r.share = cells[i - 1] / 19.0;
  }
  return z;
}

// The hour `n` hours after 1 May 2020, 0h.
inline ModelDate HourOfMay(int n) { return ModelDate{n % 24, 1 + n / 24, 5, 2020}; }

struct RoutingModelFixture : SubModelFixture {
  // The section's settings; Section() writes them.
  struct Options {
    int method = 1;
    int interval = 60;
    // Tables from 10 l/s/km2: a few sub-channels for these small channels.
    std::string line3 = "10 1000 20 2";
    std::string qstat = "Qstat.dat 2001";
    bool observed = false;  // "observed.txt" in the test's directory, else a missing file
    std::string columns = "0\n";
    int rsq_offset = 0;
    int unit = 0;
  };

  RoutingModelFixture() {
    settings.zones = Borrow(zones);
    settings.output_directory = dir.path().string() + "/";
    settings.input_directory = dir.path().string() + "/";
    settings.start = HourOfMay(0);
  }

  std::string Section(const std::string& descriptions, const Options& o) const {
    const std::string file = o.observed ? dir.file("observed.txt") : dir.file("none.txt");
    return "[output_interval]\n1\n0\n" + std::to_string(o.unit) + "  unit\n0\n" +
           "[routing_model]\n" + std::to_string(o.method) + " method\n" +
           std::to_string(o.interval) + " interval\n" + o.line3 + "  line 3\n" + o.qstat + "\n" +
           file + "\n" + o.columns + std::to_string(o.rsq_offset) + "  rsq offset\n" +
           descriptions + "end of the descriptions\n";
  }

  // Builds the routing; the code it ends with (-1 none).
  int Build(const std::string& control, int readgrid_mode = 0) {
    WriteControl(control);
    return FatalCode([&] {
      routing = std::make_unique<abflussmodellklasse>(settings, statistics, nullptr, tracer_count,
                                                      &tracers, StartState::Decode(readgrid_mode));
    });
  }

  // The links of the applications, in their order; the code (-1 none).
  int Link(const std::string& storage_file = "", int readgrid_mode = 0,
           SubbasinChannelTable* table = nullptr) {
    return FatalCode([&] {
      routing->SetRunoffSource(&runoff);
      routing->InitLakeModel(0);
      routing->CheckConnectionsAndInitRouting();
      routing->SetIrrigationLink(nullptr);
      routing->SetSubbasinChannelTable(table);
      routing->ReadStorageContent(storage_file, StartState::Decode(readgrid_mode));
      routing->SetInitialized(1);
    });
  }

  // One step of hour `n` with the runoff of zones 1..5 [mm per step].
  void Step(int n, const std::vector<double>& zone_runoff) {
    for (int z = 1; z <= 5; ++z) runoff[0][z] = zone_runoff.at(std::size_t(z - 1));
    routing->step(HourOfMay(n));
  }

  ZoneData zones = FiveSubbasins();
  StatisticsList statistics;
  // Tracer records 1..tracer_count; row t of the runoff their concentrations.
  std::vector<TracerDescription> tracers{1};
  int tracer_count = 0;
  Matrix2 runoff{0, 1, 5, 0};
  std::unique_ptr<abflussmodellklasse> routing;
};

// Sums of the rows of a balance table [m3].
struct BalanceSums {
  double start = 0.0, in = 0.0, out = 0.0, end = 0.0;
};

// Checks every row of the routing's balance table: Stored - Stored before -
// In + Out is 0 to 1e-9 of the volumes, and so is the residual printed.
inline BalanceSums ExpectBalanceCloses(RoutingModelFixture& f, int steps) {
  f.routing->FlushStatistics();
  const std::vector<std::string> lines =
      test::Lines(test::ReadFile(f.dir.file("routing_balance.txt")));
  BalanceSums sums;
  EXPECT_EQ(lines.size(), 2u + std::size_t(steps));
  if (lines.size() != 2u + std::size_t(steps)) return sums;
  EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\tIn[m3]\tOut[m3]\tStored[m3]\tResidual[m3]");
  sums.start = std::stod(lines[1].substr(lines[1].rfind('\t') + 1));
  double previous = sums.start;
  for (int n = 0; n < steps; ++n) {
    std::istringstream row(lines[2 + std::size_t(n)]);
    double y, m, d, h, in, out, stored, residual;
    row >> y >> m >> d >> h >> in >> out >> stored >> residual;
    const double scale = std::fabs(in) + std::fabs(out) + std::fabs(stored) + std::fabs(previous);
    EXPECT_NEAR(stored - previous - in + out, 0.0, 1e-9 * scale) << "row " << n;
    EXPECT_NEAR(residual, 0.0, 1e-9 * scale) << "row " << n;
    previous = stored;
    sums.in += in;
    sums.out += out;
  }
  sums.end = previous;
  return sums;
}

}  // namespace torva::test

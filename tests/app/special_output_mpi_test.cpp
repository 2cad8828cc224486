// Special output on one to three processes: every point's value comes from
// the process that owns its cell, and process 0 writes the same table for
// any number of processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "app/base/statistics_list.h"
#include "app/base/teilmodell_fixture.h"
#include "app/special_output.h"
#include "grids/distribution.h"

namespace torva {
namespace {

using test::FatalCode;

constexpr double X = kNoData;
// What a process holds in cells it does not own; never written.
constexpr double kForeign = 5555.0;

// A grid of 4 rows and 3 columns of 100 m with its corner at (0, 0); cell
// (4, 3) lies outside the domain. Partitions: one process owns all; two
// processes split after row 2; with three, process 0 owns row 1, process 1
// the first two cells of row 2 and process 2 the rest (row 2 is held by
// processes 1 and 2).
int Owner(int processes, int r, int c) {
  if (r == 4 && c == 3) return -1;
  if (processes == 1) return 0;
  if (processes == 2) return r <= 2 ? 0 : 1;
  if (r == 1) return 0;
  if (r == 2) return c <= 2 ? 1 : 2;
  return 2;
}

struct Rows {
  int first;
  int last;
};
Rows OwnRows(int processes, int rank) {
  if (processes == 1) return {1, 4};
  if (processes == 2) return rank == 0 ? Rows{1, 2} : Rows{3, 4};
  const Rows rows[] = {{1, 1}, {2, 2}, {2, 4}};
  return rows[rank];
}

// Every process registers its own rows of the grids: "temperature"
// 10 r + c (cell (1, 2) -12345), stack "soil_moisture" with levels 0..1
// 100 l + 10 r + c, and the flux "baseflow"; the owner grid "MPIRegions"
// holds all rows on process 0 and the own rows with the row above
// elsewhere.
struct Distributed : test::SubModelFixture {
  Distributed()
      : SubModelFixture(4, 3),
        size(par::Size()),
        rank(par::Rank()),
        own(OwnRows(size, rank)),
        owner_first(rank == 0 ? 1 : std::max(1, own.first - 1)),
        owner_last(rank == 0 ? 4 : own.last),
        temperature(own.first, own.last, 3, 4),
        moisture(own.first, own.last, 3, 1, 4),
        flux(own.first, own.last, 3, 4),
        owners(owner_first, owner_last, 3, 4) {
    settings.geometry.first_row = own.first;
    settings.geometry.last_row = own.last;
    settings.output_directory = dir.path().string() + "/";
    for (int r = owner_first; r <= owner_last; ++r)
      for (int c = 1; c <= 3; ++c) {
        const int o = Owner(size, r, c);
        owners[r][c] = o < 0 ? X : o;
      }
    SetTemperature(0.0);
    for (int r = own.first; r <= own.last; ++r)
      for (int c = 1; c <= 3; ++c)
        for (int l = 0; l <= 1; ++l)
          moisture[r][c][l] = Mine(r, c) ? 100 * l + 10 * r + c : kForeign;
    registrar.RegisterGrid(3, GridSpec{.file = "t.asc",
                                       .data = &temperature,
                                       .identifier = "temperature",
                                       .rows = RowRange{own.first, own.last}});
    registrar.RegisterGrid(4, GridSpec{.file = "sm.stack",
                                       .stack = &moisture,
                                       .identifier = "soil_moisture",
                                       .rows = RowRange{own.first, own.last}});
    registrar.RegisterGrid(5, GridSpec{.file = "bf.asc",
                                       .data = &flux,
                                       .identifier = "baseflow",
                                       .rows = RowRange{own.first, own.last}});
    registrar.RegisterGrid(6, GridSpec{.file = "MPIRegions_0",
                                       .data = &owners,
                                       .identifier = "MPIRegions",
                                       .rows = RowRange{owner_first, owner_last}});
  }
  bool Mine(int r, int c) const { return Owner(size, r, c) == rank; }
  void SetTemperature(double shift) {
    for (int r = own.first; r <= own.last; ++r)
      for (int c = 1; c <= 3; ++c) temperature[r][c] = Mine(r, c) ? 10 * r + c + shift : kForeign;
    if (Mine(1, 2)) temperature[1][2] = -12345.0;
  }
  void SetFlux(double factor) {
    for (int r = own.first; r <= own.last; ++r)
      for (int c = 1; c <= 3; ++c) flux[r][c] = Mine(r, c) ? factor * (10 * r + c) : kForeign;
  }

  int size;
  int rank;
  Rows own;
  int owner_first;
  int owner_last;
  test::NamedModelObject registrar{settings, "defaultini"};
  Matrix2 temperature;
  Matrix3 moisture;
  Matrix2 flux;
  Matrix2 owners;
  StatisticsList statistics;
};

// Cells (r, c) sit at x = 100 c - 50, y = 100 (4 - r) + 50.
const char* const kSection =
    "[special_output]\n1 method\n60 interval\nnumfiles = 1;\n"
    "file {\n"
    "  header = mpi_points;\n"
    "  filename = mpi.txt;\n"
    "  entity {\n"
    "    ID = temperature; Symbol = T;\n"
    "    Xcoords = 50 150 150 250 50 250;\n"
    "    Ycoords = 350 350 250 250 150 50;\n"
    "  }\n"
    "  entity {\n"
    "    ID = soil_moisture; Symbol = SM;\n"
    "    Xcoords = 250, 50; Ycoords = 250, 50; Level = 1, 1;\n"
    "  }\n"
    "  entity {\n"
    "    ID = baseflow; Symbol = Q;\n"
    "    Xcoords = 150 250; Ycoords = 250 150;\n"
    "  }\n"
    "  entity {\n"
    "    ID = rain; Symbol = R;\n"
    "    Xcoords = 50; Ycoords = 350;\n"
    "  }\n"
    "}\n";

TEST(SpecialOutputMpi, TableIsTheSameForAnyNumberOfProcesses) {
  if (par::Size() > 3) GTEST_SKIP() << "partitions are given for one to three processes";
  Distributed d;
  d.WriteControl(kSection);
  SpecialOutputClass so(d.settings, d.statistics, 2);
  // Two steps of two sub-steps: the flux is k s (10 r + c) at sub-step k of
  // step s (sum 3 s (10 r + c)) and a stray value at the end of the step;
  // the temperature rises by 0.5 in step 2.
  for (int s = 1; s <= 2; ++s) {
    d.SetTemperature(0.5 * (s - 1));
    for (int k = 1; k <= 2; ++k) {
      d.SetFlux(k * s);
      so.Collect({s, 5, 3, 2010}, 1, k);
    }
    d.SetFlux(777.0);
    so.Collect({s, 5, 3, 2010}, 0, 0);
  }
  so.DeleteModule();
  if (d.rank != 0) return;
  // (1, 2) is below -9999 and (4, 3) has no owner: -9999 on any count.
  EXPECT_EQ(test::ReadFile(d.dir.file("mpi.txt")),
            "YY\tMM\tDD\tHH\tT/1/1\tT/2/1\tT/2/2\tT/3/2\tT/1/3\tT/3/4\tSM/3/2/1\tSM/1/4/1"
            "\tQ/2/2\tQ/3/3\tR/1/1\n"
            "mpi_points\n"
            "YY\tMM\tDD\tHH\tT/50/350\tT/150/350\tT/150/250\tT/250/250\tT/50/150\tT/250/50"
            "\tSM/250/250/1\tSM/50/50/1\tQ/150/250\tQ/250/150\tR/50/350\n"
            "2010\t3\t5\t1\t11\t-9999\t22\t23\t31\t-9999\t123\t141\t66\t99\t-9999\n"
            "2010\t3\t5\t2\t11.5\t-9999\t22.5\t23.5\t31.5\t-9999\t123\t141\t132\t198\t-9999\n");
}

TEST(SpecialOutputMpi, EveryProcessEndsWhenProcessZeroCannotAppend) {
  if (par::Size() > 3) GTEST_SKIP() << "partitions are given for one to three processes";
  Distributed d;
  d.WriteControl(kSection);
  SpecialOutputClass so(d.settings, d.statistics, 1);
  if (d.rank == 0) {
    std::filesystem::remove(d.dir.file("mpi.txt"));
    std::filesystem::create_directory(d.dir.file("mpi.txt"));
  }
  so.Collect({1, 1, 1, 2000}, 0, 0);
  EXPECT_EQ(FatalCode([&] { so.Flush(); }), kCodeSpecialOutputAppend);
  // The processes go on together.
  Distributed next;
  next.WriteControl(kSection);
  SpecialOutputClass again(next.settings, next.statistics, 1);
  next.SetFlux(1.0);
  again.Collect({1, 1, 1, 2000}, 0, 0);
  again.Flush();
  if (next.rank == 0) {
    const std::string text = test::ReadFile(next.dir.file("mpi.txt"));
    EXPECT_EQ(text.substr(text.rfind("2000")),
              "2000\t1\t1\t1\t11\t-9999\t22\t23\t31\t-9999\t123\t141\t22\t33\t-9999\n");
  }
}

}  // namespace
}  // namespace torva

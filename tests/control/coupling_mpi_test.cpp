/*
 * Checks how names in the coupling section are bound when several processes run: a statistics
 * table is held on process 0 alone, a write grid on each process.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/base/statistics_list.h"
#include "control/coupling.h"
#include "control/coupling_test_fixture.h"
#include "core/fatal.h"
#include "grids/distribution.h"

namespace torva {
namespace {

using test::CouplingFixture;
using test::FatalCode;

// The entries must bring both counts, write grids and then statistics, since only the count of
// read grids is fixed here.
std::string Section(const std::string& entries) {
  return "[ExternalCoupling]\n1 x\nin.sem x\n100 x\nI x\n60 x\n0 r\n" + entries +
         "out.sem x\ngo x\n";
}

StatisticsListEntry Entry(const std::string& name) {
  StatisticsListEntry e;
  e.width = 2;
  e.arrays = StatisticsArrays::Make(2);
  e.arrays->name = name;
  e.arrays->codes[1] = 1;
  return e;
}

TEST(CouplingMpi, StatisticsAreBoundOnProcessZeroOnly) {
  CouplingFixture f;
  StatisticsList list;
  list.Register(Entry("Q_submodel:routing"));
  f.Read(Section("0 w\n1 s\nq.txt Q Sum\n"));
  f.coupling->BindExternalNames(list, 200);
  // Pointers are compared: binding shares the arrays of the list, so values set there later are
  // seen by the coupling.
  const StatisticsListEntry& bound = f.coupling->statistics().at(0).bound;
  if (par::Rank() == 0) {
    EXPECT_EQ(bound.arrays, list[0].arrays);
  } else {
    EXPECT_EQ(bound.arrays, nullptr);
  }
}

TEST(CouplingMpi, WriteGridsBindOnEveryProcessCount) {
  CouplingFixture f;
  StatisticsList list;
  f.Read(Section("1 w\ng.asc G Sum\n0 s\n"));
  EXPECT_EQ(FatalCode([&] { f.coupling->BindExternalNames(list, 200); }), -1);
  EXPECT_EQ(f.coupling->write_grids().at(0).grid, &f.g);
}

}  // namespace
}  // namespace torva

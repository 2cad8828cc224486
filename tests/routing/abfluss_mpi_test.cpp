// The routing model on every process: only process 0 reads the section past
// its header.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/base/statistics_list.h"
#include "app/base/teilmodell_fixture.h"
#include "grids/distribution.h"
#include "grids/zones.h"
#include "routing/abfluss.h"
#include "support/fatal_code.h"

namespace torva {
namespace {

TEST(RoutingProcesses, OnlyProcessZeroReadsPastTheHeader) {
  test::SubModelFixture fx;
  ZoneData zones;
  zones.count = 1;
  zones.max_code = 7;
  zones.code_map.assign(8, 0);
  zones.code_map[7] = 1;
  zones.zones.assign(2, ZoneRecord{});
  fx.settings.zones = test::Borrow(zones);
  // Line 3 cannot be read: a process that reads it ends with code 17.
  fx.WriteControl("[routing_model]\n1 method\n60 interval\nnothing to read here\n");
  StatisticsList statistics;
  std::unique_ptr<abflussmodellklasse> routing;
  const int code = test::FatalCode([&] {
    routing = std::make_unique<abflussmodellklasse>(fx.settings, statistics, nullptr, 0, nullptr,
                                                    StartState());
  });
  if (par::Rank() == 0) {
    EXPECT_EQ(code, 17);
    return;
  }
  ASSERT_EQ(code, -1) << fx.screen.str();
  EXPECT_EQ(routing->FlowControl(), 0);
  EXPECT_EQ(routing->IsActive(), 0);
  EXPECT_EQ(routing->routing_on_process(), 1);
  EXPECT_EQ(routing->GetRoutingTargets(), nullptr);
}

}  // namespace
}  // namespace torva

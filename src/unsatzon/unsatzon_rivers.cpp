// The soil model's coupling with the rivers when the groundwater model runs:
// set-up of the river grids, the statistics GWIN and GWEX and the channel
// table, the river values of a cell for the column solver, and the
// broadcast, accumulation and reduction of the channel records.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "grids/distribution_channel.h"
#include "grids/grid_names.h"
#include "unsatzon/unsatzon.h"

namespace torva {

// The distribution layer gets only a pointer and a number of records, so its constants for the
// record size and the place of the exchange value must fit the struct. A changed layout stops the
// build here.
static_assert(sizeof(SubbasinChannelRecord) == par::kChannelRecordBytes);
static_assert(offsetof(SubbasinChannelRecord, exchange) == par::kChannelExchangeOffset);

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

[[noreturn]] void InvalidRiverLink(DiagStream& diag, int code) {
  const std::string c = std::to_string(code);
  Fatal(diag, kCodeInvalidRiverLink,
        "\n\n -------- error! ---------------------------------------------\n\nThere is a river "
        "link \"" +
            c +
            "\" from the river link grid\nwhich is not valid for the current routing structure "
            "-> there is no routing \ndescription for a river with code " +
            c + "\nPlease check your River link grid if there are cells defined as routing link " +
            c +
            " and replace those values by nodata (-9999).\n"
            "-------------------------------------------------------------\n\n");
}

}  // namespace

// The table stays owned by the soil model; the result is null when the model is inactive or runs
// without groundwater.
SubbasinChannelTable* unsatzonmodellklasse::GetSubbasinChannelTable() const {
  return IsActive() != 0 ? rivers_.table.get() : nullptr;
}

// Without the groundwater model all pointers stay null, and the functions below take that as the
// sign to do nothing.
void unsatzonmodellklasse::SetUpRiverCoupling() {
  if (groundwater_flag == 0) return;
  const UnsatzonSection& s = section_values_;
  GridTable& table = grid_table();
  // The four grids are linked together or not at all, so LoadRiverCell needs to test only the
  // depth.
  if (s.reinfiltration != 0) {
    rivers_.depth = table[GridIndex(kRiverDepthId)].data;
    rivers_.width = table[GridIndex(kRiverWidthId)].data;
    rivers_.links = table[GridIndex(kRiverLinksId)].data;
    rivers_.kolmation = table[GridIndex("kolmation")].data;
  }
  stats_.keyed()[kStatGwin] =
      AddStatistic(s.statistics[kStatGwin], 6, "re-infiltration from rivers [mm per Zone]");
  stats_.keyed()[kStatGwex] = AddStatistic(
      s.statistics[kStatGwex], 6,
      "base flow (exfiltration into rivers, only with gw-module active) [mm per Zone]");
  const RowRange own = own_rows();
  // Creates a zeroed grid for the own rows and registers it in the grid table. The registration
  // must come first, because the table entry tells whether a step sum is needed.
  const auto add = [&](Matrix2& grid, Matrix2& step_sum, const GridOutput& output,
                       std::string_view id) {
    NewGrid(grid, own, Fill::kZeroInModel);
    rivers_.entries.push_back(RegisterOwnGrid(GridSpec{.file = output.file,
                                                       .data = &grid,
                                                       .identifier = id,
                                                       .write_code = output.write_code,
                                                       .rows = own},
                                              "no more free grids in memeory, (max. 1000)!"));
    // The step sum serves only the grid's output (StepSumGrids).
    if (table[rivers_.entries.back().index()].writes()) NewGrid(step_sum, own, Fill::kZeroInModel);
  };
  add(rivers_.infiltration, rivers_.infiltration_step, s.grids[kGridGwin], kRiverInfiltrationId);
  add(rivers_.exfiltration, rivers_.exfiltration_step, s.grids[kGridGwex], kRiverExfiltrationId);
  rivers_.aquifer_thickness = table[GridIndex("aquifer_thickness_1")].data;
  rivers_.table = std::make_unique<SubbasinChannelTable>();
  // One record more than there are zones, so that the zone number is the index: 5 zones give
  // records 0 to 5.
  rivers_.table->records.assign(At(ranked_.zones.count) + 1, SubbasinChannelRecord{});
}

void unsatzonmodellklasse::LoadRiverCell(int r, int c, ColumnCell& cell) const {
  if (rivers_.depth == nullptr) return;
  cell.river_depth = (*rivers_.depth)[r][c];
  cell.river_width = (*rivers_.width)[r][c];
  cell.kolmation = (*rivers_.kolmation)[r][c];
  cell.river_link = (*rivers_.links)[r][c];
  // Cleared before the tests, so that each early return below leaves the cell without a channel.
  cell.channel = nullptr;
  // Written as a negation so that NaN is turned away together with 0 and negative nodata values.
  if (section_values_.reinfiltration < 2 || rivers_.table == nullptr || !(cell.river_link > 0.0))
    return;
  // Only cells solved in the mapped ghost row get a channel; a cell of the strip keeps its river
  // values but exchanges no water with a channel record.
  if (!river_chains_.exchange().mapped || r != ghost_row()) return;
  const std::vector<int>& code_map = ranked_.zones.code_map;
  // The integer part, kept inside the int range for the message.
  const int code = static_cast<int>(std::min(std::floor(cell.river_link), 2.0e9));
  // The range tests guard the lookup. A code outside the map gives zone 0 and ends the run just
  // below, as does a code inside it that has no zone.
  const int zone = code >= 1 && code <= ranked_.zones.max_code && At(code) < code_map.size()
                       ? code_map[At(code)]
                       : 0;
  if (zone < 1 || zone > ranked_.zones.count) InvalidRiverLink(*diag_, code);
  // Points into the records vector, so the table must not be resized while cells are in use.
  cell.channel = &rivers_.table->records[At(zone)];
}

void unsatzonmodellklasse::BroadcastStepRecord() {
  if (rivers_.table == nullptr) return;
  std::vector<SubbasinChannelRecord>& records = rivers_.table->records;
  par::BroadcastChannelRecords(*diag_, records.data(), static_cast<int>(records.size()));
}

void unsatzonmodellklasse::AccumulateRiverExchange() {
  if (rivers_.table == nullptr) return;
  // Each sub-step counts with its share of the step: four sub-steps with an exchange of 2.0 add
  // 0.5 each and give 2.0. The exchange is then cleared, so that no sub-step is counted twice.
  const double k = GetSubSteps();
  for (SubbasinChannelRecord& record : rivers_.table->records) {
    record.exchange_sum += record.exchange / k;
    record.exchange = 0.0;
  }
}

void unsatzonmodellklasse::ReduceRiverExchangeToRoot() {
  if (rivers_.table == nullptr) return;
  std::vector<SubbasinChannelRecord>& records = rivers_.table->records;
  // The step's sum moves into the exchange field, the one whose offset the distribution layer
  // knows, and the sum starts at 0 for the next step.
  for (SubbasinChannelRecord& record : records) {
    record.exchange = record.exchange_sum;
    record.exchange_sum = 0.0;
  }
  par::ReduceRiverExchange(*diag_, records.data(), static_cast<int>(records.size()));
}

}  // namespace torva

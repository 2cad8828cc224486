// The outputs a sub-model's section names: a grid file with its write code
// and a statistics table with its statcode (TableOutput, zonal_statistic.h),
// and the grids and zone statistics a sub-model owns together with their
// grid-table entries and zone sums.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/base/zonal_statistic.h"
#include "core/matrix.h"
#include "grids/grid_table.h"

namespace torva {

class SectionReader;
struct ModelSettings;

// A grid output: the file name and the write code of its grid-table entry.
struct GridOutput {
  std::string file;
  int write_code = 0;
};

// The file name on one line and the write code on the next; each missing
// value is the control-file error naming its text.
GridOutput ReadGridOutput(SectionReader& section, std::string_view file_what,
                          std::string_view code_what);
// The file name and the statcode on one line ("%s%d"). A missing statcode is
// the control-file error naming `code_what`, or `what` when that is empty.
TableOutput ReadTableOutput(SectionReader& section, std::string_view what,
                            std::string_view code_what = {});
// The format of a table of the run: `precision` decimals, the run's output
// directory and output list (which `settings` holds for the table's life).
TableFormat RunTableFormat(const ModelSettings& settings, int precision);

// A grid of a sub-model's own with its grid-table entry; `data` is the grid
// in use, the own one or one taken over from the grid table.
struct OwnedGrid {
  Matrix2 own;
  // Declared after the matrix: released before the matrix is freed.
  GridRegistration entry;
  Matrix2* data = nullptr;
};

// A zone statistic of a sub-model's own with the zone sums it works on.
struct OwnZoneStatistic {
  std::vector<ZoneSums> sums;
  std::unique_ptr<zonalstatistic> statistic;
  // Adds a cell to the statistic, when there is one (zonalstatistic::AddValue).
  void Add(int row, int col, int zone, double value, double weight) {
    if (statistic) statistic->AddValue(row, col, zone, value, weight);
  }
};

// A grid of a sub-model's own with its grid-table entry and zone statistic.
struct OwnStatisticGrid {
  Matrix2 data;
  // Declared after the matrix: released before the matrix is freed.
  GridRegistration entry;
  std::vector<ZoneSums> sums;
  std::unique_ptr<zonalstatistic> statistic;
};

}  // namespace torva

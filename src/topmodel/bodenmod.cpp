// Construction order, the water input grid and the runoff array of the
// TOPMODEL-type soil model.
#include "topmodel/bodenmod.h"

#include <cmath>
#include <string>

#include "core/build_stamp.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "tables/multilayer_landuse.h"

namespace torva {

// The order of the calls is binding. The section is read front to back, so the method, grid,
// statistic, parameter and closing lines are taken in turn, and the set-up between them uses what
// was read so far: the zone count sizes the per-subbasin arrays, LookUpGrids needs layers_, and
// MakeStatistics needs deep_storage_.
bodenmodellklasse::bodenmodellklasse(const ModelSettings& settings, StatisticsList& statistics)
    : teilmodellklasse(settings, "soil_model", 1, SectionUse::kRequired) {
  // An inactive model keeps its member defaults, so the public methods test IsActive() before they
  // use grids or arrays.
  if (IsActive() == 0) return;
  reservoir_interval_ = time_interval();
  *diag_ << "file bodenmod, compiled at " << CompiledAt() << "[end-entry]";
  const auto& multilayer = settings_.multilayer_table;
  layers_ = multilayer && multilayer->size() > 1 ? (*multilayer)[1].layerCount : 1;
  section().ReadValue(method_number_, "Methode fuer ");
  deep_storage_ = method_number_ == 2;
  ReadGridLines();
  ReadStatisticLines();

  zones_ = RankZones();
  n_ = zones_.zones.count;
  codes_.assign(std::size_t(n_) + 1, 0);
  // Rounds to the nearest integer, so a code held as 6.9999 becomes 7 instead of being cut to 6.
  for (int j = 1; j <= n_; ++j)
    codes_[std::size_t(j)] =
        static_cast<int>(std::floor(zones_.zones.zones.at(std::size_t(j)).code + 0.5));
  // Subbasins count from 1, so each array has n + 1 elements and element 0 stays unused.
  const auto sums = [this] { return std::vector<SubbasinSums>(std::size_t(n_) + 1); };
  percolation_sums_ = sums();
  sd_sums_ = sums();
  qi_sums_ = sums();
  qbb_sums_ = sums();

  LookUpGrids();
  MakeTravelTimeZones();
  MakeStatistics(statistics);

  const auto zeros = [this] { return std::vector<double>(std::size_t(n_) + 1, 0.0); };
  for (std::vector<double>* v : {&lambda_, &q0_, &sd_mean_, &qb_, &qbb_, &qbb_recharge_,
                                 &percolation_, &qd_in_, &qd_out_, &qi_})
    *v = zeros();
  qg_ = Matrix2(0, 0, n_ + 1, 0);
  parameters_ = ReadSubbasinParameters(section(), *diag_, zones_.zones, time_interval(), name_,
                                       settings_.control_file, codes_);
  for (int j = 1; j <= n_; ++j) qbb_[std::size_t(j)] = parameters_[std::size_t(j)].qbb_ini;
  ReadClosingLines();

  RegisterGrids();
  // A continued run checks its state as a whole before it reads any of it.
  if (!start_state().StartsFromSection()) CheckStateFolder(storage_file_);
  // Needs the parameters for a fresh start and the matrices that RegisterGrids has allocated.
  InitStateGrids();
  ConvertAndInitRunoff();
  SetGlacierFlags();
  InitLakeModel("[lake_model]");
  // Comes after the initial runoff is set up, because the stored travel time records and QDout
  // replace those values.
  if (!start_state().StartsFromSection()) ReadStorageContent();
  CheckSlopeStability();
}

bodenmodellklasse::~bodenmodellklasse() = default;

void bodenmodellklasse::SelectInputGrid(int interception_before_snow) {
  if (IsActive() == 0) return;
  interception_before_snow_ = interception_before_snow;
  // The first grid found stays: a later call updates the flag but does not look up the index
  // again.
  if (input_grid_ != 0) return;
  input_grid_ = WaterInputGridIndex(interception_before_snow);
}

Matrix2* bodenmodellklasse::GetQg() { return IsActive() == 1 ? &qg_ : nullptr; }

std::string bodenmodellklasse::GetStorageFileName() const {
  return IsActive() != 0 ? storage_file_ : std::string();
}

// The pointers stay owned by the model. The QBB element is null unless method 2 is set, since
// MakeStatistics skips that table.
std::vector<zonalstatistic*> bodenmodellklasse::OwnStatistics() {
  std::vector<zonalstatistic*> tables;
  for (const auto& s : statistics_) tables.push_back(s.get());
  tables.push_back(root_zone_statistic_.get());
  return tables;
}

// Without a weighting grid, or in a row it does not hold, a cell counts in full.
double bodenmodellklasse::Weight(int r, int c) const {
  const Matrix2* w = weighting_grid();
  return w != nullptr && w->HasRow(r) ? (*w)[r][c] : 1.0;
}

int bodenmodellklasse::SubbasinOf(double zone_value) const {
  const double code = std::floor(zone_value + 0.5);
  const std::vector<int>& map = zones_.zones.code_map;
  // The negated test also catches NaN, which fails every comparison. Negative codes and those
  // beyond the map give 0, no subbasin; 2.6 rounds to 3 and reads map[3].
  if (!(code >= 0.0 && code < static_cast<double>(map.size()))) return 0;
  return map[static_cast<std::size_t>(code)];
}

// Turns a grid-table entry without data into a FATAL entry, so LookUpGrids can keep the address of
// the result without a null test.
Matrix2& bodenmodellklasse::Data(int index) const {
  Matrix2* data = grid_table()[index].data;
  if (data == nullptr)
    Fatal(
        *diag_, kCodeGridMissing,
        grid_table()[index].identifier + " holds no grid,\nThese data are needed within " + name_);
  return *data;
}

}  // namespace torva

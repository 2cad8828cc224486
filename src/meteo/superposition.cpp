/*
 * Combines input grids into output grids cell by cell, using up to three layers of region and
 * weight grids, and sums each result by zone. The module reads its entities from its control
 * section at construction; each entity looks up its grids, registers its output and sets up its
 * statistics table there, so a missing grid stops the run before the first step. In each step
 * Compute fills the output grid in parallel rows, and WriteOutputs then writes the grid and feeds
 * the zone sums from it. The entities keep pointers into the grid table and views of their own
 * members, which fixes the order of the release.
 */
#include "meteo/superposition.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "app/base/statistics_list.h"
#include "control/zones_regions.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/parallel_rows.h"
#include "grids/grid_names.h"
#include "grids/zones.h"

namespace torva {

namespace {

constexpr int kStatisticsPrecision = 3;
constexpr std::string_view kEntityCountKey = "NumberOfEntities";

// Rounds to the nearest whole code, halves upwards, because the grids hold codes as floating-point
// values: 2.9999 gives 3, where a plain cast would give 2.
int RegionCodeOf(double v) { return static_cast<int>(std::floor(v + 0.5)); }

}  // namespace

RegionalSuperposition::RegionalSuperposition(const ModelSettings& settings,
                                             StatisticsList& statistics)
    : teilmodellklasse(settings, "RegionalSuperposition", 1, SectionUse::kRequired) {
  if (IsActive() == 0) return;
  ReadEntities(statistics);
}

RegionalSuperposition::~RegionalSuperposition() = default;

// Inverts the code map, from code to rank, into a list from rank to code. With code_map {0, 0, 1,
// 0, 2} the codes 2 and 4 have ranks 1 and 2, so the list becomes {2, 4}. Ranks outside 1 to count
// are skipped.
void RegionalSuperposition::RankRegionCodes() {
  const RegionData* regions = settings_.regions.get();
  if (regions == nullptr || regions->count <= 0)
    Fatal(diag(), kCodeGridMissing,
          "no regression regions for " + name_ + ": the grid " + std::string(kRegionsId) +
              " holds no region of the domain");
  region_codes_.assign(static_cast<std::size_t>(regions->count), 0);
  for (std::size_t code = 1; code < regions->code_map.size(); ++code) {
    const int rank = regions->code_map[code];
    if (rank >= 1 && rank <= regions->count)
      region_codes_[static_cast<std::size_t>(rank - 1)] = static_cast<int>(code);
  }
}

void RegionalSuperposition::ReadEntities(StatisticsList& statistics) {
  const std::string count_error = "could not read \"" + std::string(kEntityCountKey) +
                                  "\" keyword in section [" + name_ + "]\n\n";
  std::string line;
  if (!section().ReadLine(line, "the line of \"NumberOfEntities\"") ||
      line.find(kEntityCountKey) == std::string::npos)
    Fatal(diag(), kCodeSuperpositionText, count_error);
  const std::size_t eq = line.find('=');
  const std::size_t end = line.find(';');
  if (eq == std::string::npos || end == std::string::npos || end < eq)
    Fatal(diag(), kCodeSuperpositionText, count_error);
  // The text between "=" and ";" must be one whole number, with blanks or tabs around it: " 3 "
  // passes, "3 x" leaves a rest and is refused.
  const std::string number = line.substr(eq + 1, end - eq - 1);
  errno = 0;
  char* stop = nullptr;
  const long count = std::strtol(number.c_str(), &stop, 10);
  const bool rest_blank =
      number.find_first_not_of(" \t", static_cast<std::size_t>(stop - number.c_str())) ==
      std::string::npos;
  // errno catches a number too large for long. A count of 0 is accepted and gives a module without
  // entities.
  if (errno != 0 || stop == number.c_str() || !rest_blank || count < 0 || count > 100000)
    Fatal(diag(), kCodeSuperpositionText, count_error);

  // Has to precede the entities: their constructor passes the region codes to the parser and takes
  // the number of layers from them.
  RankRegionCodes();
  for (long i = 1; i <= count; ++i) {
    std::string text;
    bool first = true;
    // An entity runs up to and including the first line with a "}"; its lines are joined by line
    // breaks so that the parser gets them as one text.
    while (text.find('}') == std::string::npos) {
      if (!section().ReadLine(line, "an entity line"))
        Fatal(diag(), kCodeSuperpositionText,
              "the control file ends before the \"}\" of entity " + std::to_string(i) +
                  " in section [" + name_ + "]\n");
      if (!first) text += "\n";
      text += line;
      first = false;
    }
    entities_.push_back(std::make_unique<cSuperposition>(*this, text, statistics));
  }
  section().Close();
}

void RegionalSuperposition::step(const ModelDate& date) {
  current_date_ = date;
  if (IsActive() == 0) return;
  teilmodellklasse::step(date);
  for (auto& e : entities_) e->Compute(date);
}

void RegionalSuperposition::WriteOutputs() {
  if (IsActive() == 0) return;
  for (auto& e : entities_) e->WriteOutputs();
}

std::vector<zonalstatistic*> RegionalSuperposition::OwnStatistics() {
  std::vector<zonalstatistic*> tables;
  for (auto& e : entities_) tables.push_back(e->statistic());
  return tables;
}

// The entities are released while the module is still whole, before the base class takes itself
// down.
void RegionalSuperposition::DeleteModule() {
  if (IsActive() != 0) {
    for (auto& e : entities_) e->Release();
    entities_.clear();
  }
  teilmodellklasse::DeleteModule();
}

cSuperposition::cSuperposition(RegionalSuperposition& owner, const std::string& text,
                               StatisticsList& statistics)
    : owner_(owner) {
  entity_ = ParseSuperpositionEntity(owner.diag(), owner.name(), text, owner.region_codes());
  // An input grid may have no data here; Compute then reads no-data for it. The pointers are
  // fetched once, so the matrices must stay where they are for the life of the entity.
  for (const SuperpositionInput& input : entity_.inputs)
    inputs_.push_back(owner.grid_table()[owner.GridIndex(input.grid)].data);

  // Layers 1 to 3 by the number of regions; each needs its region and weight grid.
  const int regions = static_cast<int>(owner.region_codes().size());
  // Two regions give two layers, five give three. There is at least one, since RankRegionCodes
  // stops the run without a region.
  layer_count_ = std::min(regions, 3);
  const std::array<std::string_view, 3> region_ids = {kRegionsId, kRegions2Id, kRegions3Id};
  const std::array<std::string_view, 3> weight_ids = {kWeights1Id, kWeights2Id, kWeights3Id};
  for (int l = 0; l < layer_count_; ++l) {
    const std::size_t i = static_cast<std::size_t>(l);
    layer_regions_[i] = owner.grid_table()[owner.GridIndex(region_ids[i])].data;
    layer_weights_[i] = owner.grid_table()[owner.GridIndex(weight_ids[i])].data;
    if (layer_regions_[i] == nullptr || layer_weights_[i] == nullptr)
      Fatal(owner.diag(), kCodeGridMissing,
            "the grids " + std::string(region_ids[i]) + " and " + std::string(weight_ids[i]) +
                " of " + owner.name() + " hold no data");
  }

  // The output: no-data outside the zones, 0 inside.
  const GridGeometry& g = owner.geometry();
  output_ = owner.matrix(g.first_row, g.last_row, 1, g.ncols, g.nrows);
  const Matrix2* zones = owner.ZoneGrid();
  for (int r = g.first_row; r <= g.last_row; ++r)
    for (int c = 1; c <= g.ncols; ++c)
      output_[r][c] =
          zones != nullptr && zones->HasRow(r) && (*zones)[r][c] != g.nodata ? 0.0 : g.nodata;
  // The grid table receives the address of output_, so an entity must not move in memory; the
  // module therefore holds entities through unique_ptr, and growing its list leaves them in place.
  output_entry_ = owner.RegisterOwnGrid(GridSpec{.file = entity_.output_grid,
                                                 .data = &output_,
                                                 .levels = 0,
                                                 .identifier = entity_.name,
                                                 .write_code = entity_.write_code},
                                        "no free grid anymore, allowed number of grids is " +
                                            std::to_string(kGridTableFullIndex) + "!");
  output_index_ = output_entry_.index();

  // Zone statistics of the output.
  const ZoneData* zone_data = owner.settings().zones.get();
  // The zone list needs an entry for index 0 besides the counted zones: a count of 4 takes five
  // records. A shorter list is treated as no zone data, which keeps the at() below within range.
  if (zone_data != nullptr && zone_data->zones.size() <= static_cast<std::size_t>(zone_data->count))
    zone_data = nullptr;
  const int n = zone_data != nullptr ? zone_data->count : 0;
  // Slot 0 exists even without zones. The statistics table gets a span over this vector, so it
  // must not be resized while statistics_ lives.
  zone_sums_.assign(static_cast<std::size_t>(n) + 1, ZoneSums{});
  for (int z = 0; z <= n && zone_data != nullptr; ++z) {
    const ZoneRecord& zone = zone_data->zones.at(static_cast<std::size_t>(z));
    zone_sums_[static_cast<std::size_t>(z)] = {0.0, 0.0, zone.code, zone.share, 0.0};
  }
  const int area_index = owner.FindGrid(kRelCellAreaId, false);
  const Matrix2* areas = area_index != 0 ? owner.grid_table()[area_index].data : nullptr;
  TableOutput table{entity_.output_table, entity_.statcode};
  statistics_ = std::make_unique<zonalstatistic>(
      owner.diag(), ZoneLayout{areas, g.nrows, g.ncols, std::span<ZoneSums>(zone_sums_), n}, table,
      RunTableFormat(owner.settings(), kStatisticsPrecision));
  statistics_->WriteHeader(entity_.name, owner.name(), statistics);
}

cSuperposition::~cSuperposition() = default;

// Resets the zone sums first, so WriteOutputs must follow in the same step to fill them for this
// date.
void cSuperposition::Compute(const ModelDate& date) {
  date_ = date;
  statistics_->ResetZones();
  const CellDomain& cells = owner_.cells();
  const double nodata = owner_.geometry().nodata;
  // Needs no null check: an active module has passed RankRegionCodes, which stops the run when the
  // regions are missing.
  const std::vector<int>& map = owner_.settings().regions->code_map;
  const std::size_t n = inputs_.size();
  // Each row writes only its own cells of the output, and the buffer of input values belongs to
  // the worker's state, so the rows share nothing they modify.
  ParallelRowsWithState(
      cells.first_row(), cells.last_row(), [&] { return std::vector<double>(n); },
      [&](int r, std::vector<double>& values) {
        const CellDomain::Row row = cells.row(r);
        std::array<LayerCell, 3> layers{};
        for (int c = row.first; c <= row.last; ++c) {
          if (!row.Own(c)) continue;
          for (int l = 0; l < layer_count_; ++l) {
            const std::size_t i = static_cast<std::size_t>(l);
            layers[i] = {RegionCodeOf((*layer_regions_[i])[r][c]), (*layer_weights_[i])[r][c]};
          }
          for (std::size_t k = 0; k < n; ++k)
            values[k] =
                inputs_[k] != nullptr && inputs_[k]->HasRow(r) ? (*inputs_[k])[r][c] : nodata;
          output_[r][c] = SuperposedValue(
              std::span<const LayerCell>(layers.data(), static_cast<std::size_t>(layer_count_)),
              values, entity_.inputs, map, nodata);
        }
      });
}

void cSuperposition::WriteOutputs() {
  owner_.WriteGridOutputs(output_index_, 1, false);
  const CellDomain& cells = owner_.cells();
  const Matrix2* zones = owner_.ZoneGrid();
  const ZoneData* zone_data = owner_.settings().zones.get();
  const double nodata = owner_.geometry().nodata;
  // Cells without a value stay out of the sums. A zone code that is negative or beyond the code
  // map counts for zone 0.
  ForEachOwnCell(cells, [&](int r, int c) {
    const double v = output_[r][c];
    if (v == nodata || zones == nullptr || zone_data == nullptr) return;
    const int code = static_cast<int>((*zones)[r][c]);
    const int zone = code >= 0 && static_cast<std::size_t>(code) < zone_data->code_map.size()
                         ? zone_data->code_map[static_cast<std::size_t>(code)]
                         : 0;
    statistics_->AddValue(r, c, zone, v, 1.0);
  });
  statistics_->Reduce(date_, 1);
}

// The order matters: the registration goes before the matrix it points to, and the statistics
// table is finished and destroyed before the zone sums it views are cleared. Compute must not be
// called afterwards, as it uses statistics_ unchecked.
void cSuperposition::Release() {
  output_entry_ = GridRegistration{};
  output_ = Matrix2{};
  if (statistics_) {
    statistics_->Finish();
    statistics_.reset();
  }
  zone_sums_.clear();
}

}  // namespace torva

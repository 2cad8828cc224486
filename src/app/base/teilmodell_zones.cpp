// Ranking of the zones of a sub-model's own zone grid, "zonegrid_soilmodel":
// process 0 ranks, every other process receives the result.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/base/teilmodell.h"
#include "core/diag_stream.h"
#include "grids/distribution.h"
#include "grids/grid_names.h"

namespace torva {

namespace {
// Must equal the number of values Share packs per record, since the same stride is used to unpack
// them.
constexpr int kRecordFields = 5;

// Halves round up: 2.5 gives 3 and 2.4 gives 2. This has to match the rounding in the first pass
// of RankZoneCodes, or look-ups would miss the entries made there.
int RoundedCode(double value) { return static_cast<int>(std::floor(value + 0.5)); }

// Has to be called by all processes together, as each broadcast needs every one of them. The sizes
// go first so that receivers can allocate the code map and the records before the contents arrive.
void Share(ZoneData& zones, bool receiving) {
  std::array<int, 2> sizes{zones.count, zones.max_code};
  par::Broadcast(sizes.data(), 2, 0);
  if (receiving) {
    zones.count = sizes[0];
    zones.max_code = sizes[1];
    zones.zones.assign(static_cast<std::size_t>(zones.count) + 1, ZoneRecord{});
    zones.code_map.assign(static_cast<std::size_t>(zones.max_code) + 1, 0);
  }
  par::Broadcast(zones.code_map.data(), static_cast<int>(zones.code_map.size()), 0);
  std::vector<double> fields;
  fields.reserve(zones.zones.size() * kRecordFields);
  // Receivers pack their blank records too, which only gives their buffer the length the broadcast
  // needs.
  for (const ZoneRecord& z : zones.zones)
    fields.insert(fields.end(), {z.area, z.cells, z.code, z.share, z.weight_sum});
  par::Broadcast(fields.data(), static_cast<int>(fields.size()), 0);
  for (std::size_t k = 0; k < zones.zones.size(); ++k) {
    const double* f = &fields[k * kRecordFields];
    zones.zones[k] = ZoneRecord{f[0], f[1], f[2], f[3], f[4]};
  }
}
}  // namespace

// Process 0 does the ranking, and the others get either its failure code or its tables.
RankedZones teilmodellklasse::RankZones() {
  RankedZones result;
  const GridTableEntry& entry = grid_table()[GridIndex(kSoilZoneGridId)];
  result.grid = entry.data;

  // Only process 0 can fail; all processes learn its code before they go on.
  int code = 0;
  if (rank() == 0) {
    try {
      RankZoneCodes(entry, result.zones);
    } catch (...) {
      code = CurrentFailureCode(*diag_, kCodeUnexpected, "ranking the zones of " + name_);
    }
  }
  if (size() > 1) par::Broadcast(&code, 1, 0);
  // Throwing on every process before Share keeps the others from waiting for broadcasts that a
  // failed process 0 would never send.
  if (code != 0) throw FatalError{code};
  if (size() > 1) Share(result.zones, rank() != 0);
  // Share does not carry the column ranges, so each process takes them from its own settings.
  if (settings_.zones != nullptr) result.zones.columns = settings_.zones->columns;
  return result;
}

// Works in two passes: the first collects the distinct codes, the second adds up cells and weights
// once the zones are in order. Codes met as 7, 3, 7, 12 become zones 1, 2 and 3 for codes 3, 7 and
// 12, with max_code 12.
void teilmodellklasse::RankZoneCodes(const GridTableEntry& entry, ZoneData& zones) {
  const std::string& file = entry.file_name;
  const GridGeometry& g = geometry();
  const Matrix2* grid = entry.data;
  *diag_ << "ranking zones from " << file << " for " << name_ << "[end-entry]";

  // Without column ranges every column of a row counts.
  const std::vector<ColumnRange>* columns =
      settings_.zones != nullptr && !settings_.zones->columns.empty() ? &settings_.zones->columns
                                                                      : nullptr;
  // Visits every valid cell of the grid with its rounded zone code.
  const auto for_each_cell = [&](auto&& visit) {
    // A missing grid counts as one without valid cells, so the ranking ends in the
    // kCodeNoZoneCells failure below.
    if (grid == nullptr) return;
    for (int row = 1; row <= g.nrows; ++row) {
      if (!grid->HasRow(row)) continue;
      ColumnRange range{1, g.ncols};
      if (columns != nullptr)
        range = std::size_t(row) < columns->size() ? (*columns)[std::size_t(row)] : ColumnRange{};
      const int first = std::max(range.first, 1);
      const int last = std::min(range.last, g.ncols);
      for (int col = first; col <= last; ++col) {
        const double v = (*grid)[row][col];
        if (v != g.nodata) visit(row, col, v);
      }
    }
  };

  // Entry 0 keeps real zones starting at 1, which leaves 0 in the code map free to mean "no zone".
  std::vector<ZoneRecord> table(1, ZoneRecord{0.0, 0.0, 1.0, 1.0, 0.0});
  std::vector<int> code_map(static_cast<std::size_t>(kMaxZoneCode) + 1, 0);
  int largest = 0;
  for_each_cell([&](int, int, double v) {
    const double rounded = std::floor(v + 0.5);
    // The range is tested on the double, before the cast to int; the negated form also rejects
    // NaN.
    if (!(rounded >= 0.0 && rounded <= kMaxZoneCode))
      Fatal(*diag_, kCodeInvalidCode,
            "wrong zone index in " + file + "!\n Zones have to range from 0 to " +
                std::to_string(kMaxZoneCode) + "!");
    const int k = static_cast<int>(rounded);
    if (code_map[static_cast<std::size_t>(k)] != 0) return;
    const int zone = static_cast<int>(table.size());
    if (zone > kMaxZones)
      Fatal(*diag_, kCodeTooManyZones,
            "too much zones in " + file + ", (max. " + std::to_string(kMaxZones) + "!)");
    // The record keeps the unrounded value of the first cell met. Since values with different
    // rounded codes sort in the same order as those codes, the ranking is unaffected.
    table.push_back(ZoneRecord{0.0, 0.0, v, 0.0, 0.0});
    code_map[static_cast<std::size_t>(k)] = zone;
    largest = std::max(largest, k);
  });

  // Zone k becomes the zone of the k-th smallest code.
  std::sort(table.begin() + 1, table.end(),
            [](const ZoneRecord& a, const ZoneRecord& b) { return a.code < b.code; });
  const int n = static_cast<int>(table.size()) - 1;
  // Until here the map held zones in the order they were met; sorting moved the records, so each
  // code is pointed at its new place.
  for (int z = 1; z <= n; ++z)
    code_map[static_cast<std::size_t>(RoundedCode(table[static_cast<std::size_t>(z)].code))] = z;

  for_each_cell([&](int row, int col, double v) {
    const int z = code_map[static_cast<std::size_t>(RoundedCode(v))];
    const bool weighted = weighting_grid_ != nullptr && weighting_grid_->HasRow(row);
    // Without a weight for the row a cell counts as 1, so area then equals the cell count.
    const double w = weighted ? (*weighting_grid_)[row][col] : 1.0;
    ZoneRecord& zone = table[static_cast<std::size_t>(z)];
    zone.cells += 1.0;
    zone.area += w;
    zone.weight_sum += w;
  });

  double total = 0.0;
  for (int z = 1; z <= n; ++z) total += table[static_cast<std::size_t>(z)].area;
  // Also guards the division by total below.
  if (total == 0.0) Fatal(*diag_, kCodeNoZoneCells, "all cells in " + file + " are NODATA!");
  for (int z = 1; z <= n; ++z) {
    ZoneRecord& zone = table[static_cast<std::size_t>(z)];
    zone.share = zone.area / total;
  }
  // Entry 0 holds the total area instead of a fraction: 400 unweighted cells of size 50 give 400 *
  // 2500 / 1e6 = 1.0.
  table[0].share = total * g.cellsize * g.cellsize / 1e6;
  if (n > kMaxSubbasins)
    Fatal(*diag_, kCodeTooManyZones,
          "too much subbasins (" + std::to_string(n) + ") in " + name_ + " (max. " +
              std::to_string(kMaxSubbasins) + "). Ende!");

  // The caller's tables are filled only after every check has passed, so a failure leaves them
  // untouched.
  zones.zones = std::move(table);
  // Trimmed to max_code + 1 entries, the size Share gives the map on the receivers.
  code_map.resize(static_cast<std::size_t>(largest) + 1);
  zones.code_map = std::move(code_map);
  zones.count = n;
  zones.max_code = largest;
}

}  // namespace torva

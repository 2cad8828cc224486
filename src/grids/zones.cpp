/*
 * Turns a grid of zone codes into a table of zones, with one pass to find the codes, a sort, and a
 * second pass to total the cells. The first pass also records each row's span of data columns.
 * That span then limits the search for a grid maximum, after the rows of other processes have been
 * emptied.
 */
#include "grids/zones.h"

#include <algorithm>
#include <cmath>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"

namespace torva {

ZoneData RankZones(const GridGeometry& geometry, const Matrix2& zone, const Matrix2* weights,
                   const std::string& zone_file, const std::string& object_name, DiagStream& diag) {
  const double nodata = geometry.nodata;
  diag << "ranking zones from " << zone_file << " for " << object_name << "[end-entry]";

  ZoneData d;
  // Record 0 is put in place first, so that each zone pushed later sits at the index equal to its
  // number.
  d.zones.resize(1);
  d.code_map.assign(static_cast<std::size_t>(kMaxZoneCode) + 1, 0);
  d.columns.assign(static_cast<std::size_t>(geometry.nrows) + 1, ColumnRange{});

  // Number of each code, in order of first appearance.
  for (int r = 1; r <= geometry.nrows; ++r) {
    ColumnRange& range = d.columns[r];
    for (int c = 1; c <= geometry.ncols; ++c) {
      const double v = zone[r][c];
      if (v == nodata) continue;
      // Columns count from 1, so a first of 0 means no data cell yet in this row. Data in columns
      // 3 and 7 give the range 3..7, with the nodata cells between them inside it.
      if (range.first == 0) range.first = c;
      range.last = c;
      const double rounded = std::floor(v + 0.5);
      // NaN fails both comparisons and is refused with them.
      if (!(rounded >= 0.0 && rounded <= kMaxZoneCode))
        Fatal(diag, kCodeInvalidCode,
              "invalid zone code in " + zone_file + "!\n (codes has to be between 0 and " +
                  std::to_string(kMaxZoneCode) + ")!");
      const int code = static_cast<int>(rounded);
      // Zone numbers start at 1, so 0 marks a code not seen yet.
      if (d.code_map[code] != 0) continue;
      if (d.count + 1 > kMaxZones)
        Fatal(diag, kCodeTooManyZones,
              "too much zones in " + zone_file + ", (max. " + std::to_string(kMaxZones) + ")!");
      ++d.count;
      ZoneRecord record;
      record.code = code;
      d.zones.push_back(record);
      d.code_map[code] = d.count;
      d.max_code = std::max(d.max_code, code);
    }
  }

  // Zone k becomes the k-th smallest code.
  std::sort(d.zones.begin() + 1, d.zones.end(),
            [](const ZoneRecord& a, const ZoneRecord& b) { return a.code < b.code; });
  // The map still holds numbers by first appearance. Codes met as 7, 2, 5 had numbers 1, 2, 3;
  // after the sort 2 maps to 1, 5 to 2 and 7 to 3.
  for (int k = 1; k <= d.count; ++k) d.code_map[static_cast<int>(d.zones[k].code)] = k;
  d.code_map.resize(static_cast<std::size_t>(d.max_code) + 1);

  for (int r = 1; r <= geometry.nrows; ++r) {
    for (int c = 1; c <= geometry.ncols; ++c) {
      const double v = zone[r][c];
      if (v == nodata) continue;
      // The rounding must match the first pass, or the lookup could miss the zone.
      ZoneRecord& z = d.zones[d.code_map[static_cast<int>(std::floor(v + 0.5))]];
      const double w = weights ? (*weights)[r][c] : 1.0;
      z.cells += 1.0;
      z.area += w;
      z.weight_sum += w;
    }
  }

  double total = 0.0;
  for (int k = 1; k <= d.count; ++k) total += d.zones[k].area;
  // Weights can add up to 0 even when zones exist, and the shares below divide by this total.
  if (d.count == 0 || total == 0.0)
    Fatal(diag, kCodeNoZoneCells, "all cells in the zone grid " + zone_file + " are NODATA!");
  for (int k = 1; k <= d.count; ++k) d.zones[k].share = d.zones[k].area / total;
  d.zones[0].share = total * geometry.cellsize * geometry.cellsize / 1000000.0;
  return d;
}

void KeepOwnColumnRanges(std::vector<ColumnRange>& columns, RowRange own) {
  // The index is the row number itself, because the vector starts with the unused row 0.
  for (int r = 0; r < static_cast<int>(columns.size()); ++r)
    if (r < own.first || r > own.last) columns[r] = ColumnRange{};
}

double LocalGridMaximum(const GridGeometry& geometry, RowRange own,
                        const std::vector<ColumnRange>& columns, const Matrix2& grid) {
  double maximum = geometry.nodata;
  for (int r = own.first; r <= own.last; ++r)
    for (int c = columns[r].first; c <= columns[r].last; ++c)
      if (grid[r][c] > maximum) maximum = grid[r][c];
  return maximum;
}

}  // namespace torva

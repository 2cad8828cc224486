/*
 * Numbers the region codes found in the domain and works out, for domain cells, how much their own
 * region and up to two nearby ones count. RankRegions checks the codes and sorts them into region
 * numbers with mean positions. GenerateRegionWeights first masks the region grid, then searches a
 * circle around a cell and turns the distances found into weights that add up to 1. Rows and
 * columns count from 1, and codes must be at least 1 because 0 stands for no region.
 */
#include "control/zones_regions.h"

#include <algorithm>
#include <cmath>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/matrix.h"

namespace torva {

namespace {

// Rounds to the nearest whole number with halves going up, so 2.5 gives 3. The value must fit into
// an int.
int RegionCode(double value) { return static_cast<int>(std::floor(value + 0.5)); }

// Where the nearest cells of the other regions lie and how far.
struct Neighbourhood {
  // Codes of the two other regions kept so far; 0 means none was found.
  int r2 = 0;
  int r3 = 0;
  // Distances in cells during the search, overwritten with weights afterwards.
  double w1 = 0.0;
  double w2 = 0.0;
  double w3 = 0.0;
  int p2_row = 0;
  int p2_col = 0;
  int p3_row = 0;
  int p3_col = 0;
};

// Searches the circle of radius o cells around (j, k) for cells of other
// regions than `own`.
Neighbourhood SearchOtherRegions(const GridGeometry& geometry, const Matrix2& region, int j, int k,
                                 int own, double o, int t) {
  // Starting at the radius lets a cell with no other region in reach keep w1 = o, which later
  // gives its own region weight 1.
  Neighbourhood n;
  n.w1 = o;
  n.w2 = o;
  n.w3 = o;
  const int row_from = std::max(1, j - t);
  const int row_to = std::min(geometry.nrows, j + t);
  for (int i = row_from; i <= row_to; ++i) {
    const int a = j - i;
    // |a| is at most t and t at most o, so the root is never taken of a negative number. With o =
    // 2.5 and a = 2 it is 1.5, and the row is searched 1 column to each side.
    const int half = static_cast<int>(std::floor(std::sqrt(o * o - a * a)));
    const int col_from = std::max(1, k - half);
    const int col_to = std::min(geometry.ncols, k + half);
    for (int col = col_from; col <= col_to; ++col) {
      const double v = region[i][col];
      if (!(v > geometry.nodata)) continue;
      const int code = RegionCode(v);
      if (code == own) continue;
      if (n.r2 == 0) n.r2 = code;
      const int dc = k - col;
      // Cut to whole cells: offsets of 1 and 1 give 1.41, hence 1. The result never exceeds o, so
      // the first cell of a newly kept region also sets its position.
      const double d = std::floor(std::sqrt(static_cast<double>(a * a + dc * dc)));
      if (code == n.r2) {
        if (n.w1 >= d) {
          n.w1 = d;
          n.w2 = d;
          n.p2_row = i;
          n.p2_col = col;
        }
        continue;
      }
      if (n.r3 == 0) n.r3 = code;
      if (code == n.r3) {
        if (n.w3 >= d) {
          n.w3 = d;
          n.p3_row = i;
          n.p3_col = col;
        }
      } else if (n.w3 > n.w2) {
        // A further region displaces the farther of the two kept, and only when strictly nearer:
        // with w2 = 3 and w3 = 5, a cell at 4 takes over r3 while one at 5 changes nothing.
        if (n.w3 > d) {
          n.r3 = code;
          n.w3 = d;
          n.p3_row = i;
          n.p3_col = col;
        }
      } else if (n.w2 > d) {
        n.r2 = code;
        n.w2 = d;
        n.p2_row = i;
        n.p2_col = col;
      }
    }
  }
  return n;
}

double Distance(int j, int k, int row, int col) {
  const double dr = j - row;
  const double dc = k - col;
  return std::sqrt(dr * dr + dc * dc);
}

// Weights of the own region and the two nearest others among 3 or more
// regions, from distances in cells.
void BlendThreeRegions(int j, int k, double o, Neighbourhood& n) {
  const double d2 = Distance(j, k, n.p2_row, n.p2_col);
  const double d3 = Distance(j, k, n.p3_row, n.p3_col);
  auto positive = [](double v) { return v > 0.0 ? v : 1.0; };
  // This shrinks as the other regions lie farther away, which raises the own weight through 1 / a.
  // It is 0 when both cells lie exactly o away; 1 then takes its place to avoid a division by
  // zero.
  const double a = positive(o - std::min(d2, d3));
  const double c2 = positive(d2 + o);
  const double c3 = positive(d3 + o);
  const double m = std::min({a, c2, c3});
  // With o = 10, d2 = 4 and d3 = 6, a is 6, c2 is 14, c3 is 16 and g is about 0.030, which leads
  // to weights of about 0.65, 0.20 and 0.15.
  const double g = (0.9 - 0.5 * std::cos(m / o * 1.5707963)) / (2.0 * o);
  const double b1 = std::max(0.0, 1.0 / a - g);
  const double b2 = std::max(0.0, 1.0 / c2 - g);
  const double b3 = std::max(0.0, 1.0 / c3 - g);
  const double s = b1 + b2 + b3;
  n.w1 = b1 / s;
  n.w2 = b2 / s;
  if (n.w1 + n.w2 > 1.0) n.w2 = 1.0 - n.w1;
  // Taking the remainder keeps the sum at 1 despite rounding.
  n.w3 = 1.0 - n.w1 - n.w2;
}

// Skips a null grid, so callers can hand over all five results whatever the region count.
void SetIfMade(Matrix2* grid, int r, int c, double value) {
  if (grid) (*grid)[r][c] = value;
}

void SetAll(RegionWeightGrids& out, int r, int c, double value) {
  for (Matrix2* g : {out.weights1, out.regions2, out.weights2, out.regions3, out.weights3})
    SetIfMade(g, r, c, value);
}

}  // namespace

RegionData RankRegions(const GridGeometry& geometry, const Matrix2& zone, const Matrix2& region,
                       const std::string& region_file, const std::string& object_name,
                       DiagStream& diag) {
  const double nodata = geometry.nodata;
  diag << "ranking regions from " << region_file << " for " << object_name << "[end-entry]";

  std::vector<int> codes;
  for (int r = 1; r <= geometry.nrows; ++r) {
    for (int c = 1; c <= geometry.ncols; ++c) {
      if (zone[r][c] == nodata) continue;
      const double rounded = std::floor(region[r][c] + 0.5);
      // Tested before the cast and in negated form, so that NaN and values too large for an int
      // are rejected as well.
      if (!(rounded >= 1.0 && rounded <= kMaxZoneCode))
        Fatal(diag, kCodeInvalidCode,
              "invalid region code in " + region_file + "!\n (codes has to be between 1 and " +
                  std::to_string(kMaxZoneCode) + ")!\n");
      const int code = static_cast<int>(rounded);
      if (std::find(codes.begin(), codes.end(), code) != codes.end()) continue;
      if (static_cast<int>(codes.size()) + 1 > kMaxRegions)
        Fatal(
            diag, kCodeTooManyZones,
            "too much zones in " + region_file + ", (max. " + std::to_string(kMaxRegions) + ")!\n");
      codes.push_back(code);
    }
  }
  // Sorting makes region numbers independent of the scan order: codes 7, 2 and 40 become regions
  // 2, 1 and 3, with 41 entries in code_map.
  std::sort(codes.begin(), codes.end());

  RegionData d;
  d.count = static_cast<int>(codes.size());
  d.max_code = codes.empty() ? 0 : codes.back();
  d.code_map.assign(static_cast<std::size_t>(d.max_code) + 1, 0);
  for (int k = 1; k <= d.count; ++k) d.code_map[codes[k - 1]] = k;

  std::vector<double> row_sums(codes.size() + 1, 0.0);
  std::vector<double> col_sums(codes.size() + 1, 0.0);
  d.regions.assign(codes.size() + 1, RegionRecord{});
  for (int r = 1; r <= geometry.nrows; ++r) {
    for (int c = 1; c <= geometry.ncols; ++c) {
      if (zone[r][c] == nodata || region[r][c] == nodata) continue;
      const int k = d.code_map[RegionCode(region[r][c])];
      row_sums[k] += r;
      col_sums[k] += c;
      d.regions[k].cells += 1.0;
    }
  }
  for (int k = 1; k <= d.count; ++k) {
    RegionRecord& rec = d.regions[k];
    // The count is not 0 as long as nodata lies outside the code range, since each code came from
    // a domain cell.
    rec.mean_row = row_sums[k] / rec.cells;
    rec.mean_column = col_sums[k] / rec.cells;
    rec.row = static_cast<int>(rec.mean_row);
    rec.column = static_cast<int>(rec.mean_column);
  }
  return d;
}

void FillSingleRegionGrid(const GridGeometry& geometry, RowRange held, const Matrix2& zone,
                          Matrix2& region) {
  for (int r = held.first; r <= held.last; ++r)
    for (int c = 1; c <= geometry.ncols; ++c)
      region[r][c] = zone[r][c] != geometry.nodata ? 1.0 : geometry.nodata;
}

// Keeps the later divisions by the distance in cells away from zero; NaN fails the comparison and
// gets the minimum too.
double UsableTransitionDistance(double distance) {
  return distance > 0.0 ? distance : kMinTransitionDistance;
}

void GenerateRegionWeights(const GridGeometry& geometry, const Matrix2& zone, Matrix2& region,
                           const std::vector<ColumnRange>& columns, int region_count,
                           double transition_distance, RegionWeightGrids& out, DiagStream& diag) {
  const double nodata = geometry.nodata;
  diag << "generating region weight grids"
       << "[end-entry]";
  const double o = transition_distance / geometry.cellsize;
  const int t = static_cast<int>(std::floor(o));

  // Has to cover the whole grid before the main loop, because the search also reads rows still
  // ahead and recognises the domain only by nodata in the region grid.
  for (int r = 1; r <= geometry.nrows; ++r)
    for (int c = 1; c <= geometry.ncols; ++c)
      if (!(zone[r][c] > nodata)) region[r][c] = nodata;

  for (int j = 1; j <= geometry.nrows; ++j) {
    for (int k = columns[j].first; k <= columns[j].last; ++k) {
      if (!(zone[j][k] > nodata)) {
        region[j][k] = nodata;
        SetAll(out, j, k, nodata);
        continue;
      }
      if (region_count < 2) {
        SetIfMade(out.weights1, j, k, 1.0);
        continue;
      }
      Neighbourhood n = SearchOtherRegions(geometry, region, j, k, RegionCode(region[j][k]), o, t);
      // Maps a distance of 0 to o onto 0.5 to 1: with o = 10 and the other region 4 cells away,
      // the own region gets 0.7 and the other 0.3.
      const double x = n.w1 / (2.0 * o) + 0.5;
      if (region_count == 2) {
        if (x > 1.0) {
          n.w1 = 1.0;
          n.w2 = 0.0;
        } else if (x < 0.5) {
          n.w1 = 0.5;
          n.w2 = 0.5;
        } else {
          n.w1 = x;
          n.w2 = 1.0 - x;
        }
      } else {
        n.w1 = std::min(1.0, std::max(0.5, x));
        if (n.r3 > 0) {
          BlendThreeRegions(j, k, o, n);
        } else {
          // At most one other region is in reach, so it takes what the own region leaves, or
          // nothing if there is none.
          n.w3 = 0.0;
          n.w2 = n.r2 > 0 ? 1.0 - n.w1 : 0.0;
        }
      }
      SetIfMade(out.weights1, j, k, n.w1);
      SetIfMade(out.regions2, j, k, n.r2);
      SetIfMade(out.weights2, j, k, n.w2);
      SetIfMade(out.regions3, j, k, n.r3);
      SetIfMade(out.weights3, j, k, n.w3);
    }
    diag << ".";
  }
  diag << "[end-entry]";

  // The main loop visits just the column range of each row; the cells beside it are filled here.
  for (int r = 1; r <= geometry.nrows; ++r)
    for (int c = 1; c <= geometry.ncols; ++c)
      if (c < columns[r].first || c > columns[r].last) SetAll(out, r, c, nodata);
}

}  // namespace torva

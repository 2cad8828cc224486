// The lake work of a reservoir: the window of its cells and its
// water-level/volume table from the terrain, the conversions between level
// and volume, the water on its cells gathered into the store and spread
// back as a flat surface, and the lake's share of the step.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/matrix.h"
#include "grids/input_files.h"
#include "routing/reservoir.h"

namespace torva {

namespace {
// Cells of one lake may differ this much in terrain + maximal ponding [m].
constexpr double kRimTolerance = 0.01;
// The lowest terrain and highest rim a lake can have [m a.s.l.].
constexpr double kHighestBottom = 9999.0;
constexpr double kLowestTop = 0.0;
// A downward groundwater exchange below this counts as none.
constexpr double kNoExchange = 1e-10;
constexpr double kMmPerM = 1000.0;
// A lake spills its inflow when it stands this far above its rim [m].
constexpr double kSpillHeight = 0.5;

bool Holds(const Matrix2* m, int r, int c) {
  return m != nullptr && m->HasRow(r) && c <= m->last_col();
}

// The concentration of tracer k in the p mm of pond water on cell (r, c).
double PondConcentration(const LakeGrids& g, std::size_t k, int r, int c, double p) {
  const double value = (*g.tracers[k])[r][c];
  return g.tracer_amounts[k] != 0 ? value / p : value;
}
}  // namespace

template <typename F>
void SP_class::ForLakeCells(F f) const {
  const LakeGrids& g = *links_.lake;
  const double code = double(number_);
  for (int r = window_.first_row; r <= window_.last_row; ++r) {
    if (!Holds(g.codes, r, window_.last_col)) continue;
    for (int c = window_.first_col; c <= window_.last_col; ++c)
      if ((*g.codes)[r][c] == code) f(r, c);
  }
}

void SP_class::BuildLakeWVTable() {
  if (!is_lake() || links_.lake == nullptr) return;
  const LakeGrids& g = *links_.lake;
  const double code = double(number_);

  // 1. The window of the lake's cells in the zone grid, with the checks of
  // a common rim and of the element's subbasin.
  LakeWindow w{g.nrows + 1, 0, g.ncols + 1, 0};
  bool first = true;
  double rim = 0.0;
  for (int r = 1; r <= g.nrows; ++r) {
    if (g.columns == nullptr || std::size_t(r) >= g.columns->size()) break;
    const ColumnRange range = (*g.columns)[std::size_t(r)];
    for (int c = std::max(1, range.first); c <= std::min(range.last, g.ncols); ++c) {
      if (!Holds(g.zones, r, c) || !Holds(g.codes, r, c)) continue;
      if ((*g.zones)[r][c] == g.nodata || (*g.codes)[r][c] != code) continue;
      const double dem = (*g.terrain)[r][c];
      const double e = (*g.max_ponding)[r][c] / kMmPerM + dem;
      if (first) {
        rim = e;
        first = false;
      }
      if (std::fabs(rim - e) > kRimTolerance) {
        std::ostringstream text;
        text << "\n============== ERROR ====================\n"
             << "Error in initialization for lake " << number_ << "."
             << "All Cells for a lake must have the same Altitude value for DEM + MAXPOND\n"
             << "Value at row " << r << ", col " << c << " is " << dem << "\n"
             << "but first value of dhm for this lake was " << rim << "\n"
             << "\n\n=======================================\n";
        Fatal(*diag_, kCodeLakeAltitude, text.str());
      }
      if (g.zone_codes.ZoneOf(static_cast<int>((*g.zones)[r][c])) != links_.zone)
        Fatal(*diag_, kCodeLakeSubbasin,
              " error in routing description or LAKE grid:\n Lake " + std::to_string(number_) +
                  " must be located completely within subbasin " +
                  std::to_string(links_.element_code) + ".");
      w.first_row = std::min(w.first_row, r);
      w.last_row = std::max(w.last_row, r);
      w.first_col = std::min(w.first_col, c);
      w.last_col = std::max(w.last_col, c);
    }
  }
  // A code without a cell would give a table of negative size.
  if (first)
    Fatal(*diag_, kCodeLakeSubbasin,
          " error in routing description or LAKE grid:\n Lake " + std::to_string(number_) +
              " has no cell in subbasin " + std::to_string(links_.element_code) +
              " (no cell of the LAKE grid holds its code).");
  window_ = w;

  // 2. Bottom and rim over the window.
  double bottom = kHighestBottom;
  double top = kLowestTop;
  std::vector<double> terrain;
  ForLakeCells([&](int r, int c) {
    const double dem = (*g.terrain)[r][c];
    terrain.push_back(dem);
    bottom = std::min(bottom, dem);
    top = std::max(top, dem + (*g.max_ponding)[r][c] / kMmPerM);
  });

  // 3. The table.
  table_.level = LakeLevels(top, bottom);
  table_.volume = LakeVolumes(table_.level, terrain, g.cellsize * g.cellsize);

  // 4. The file, once the set-up knows it reads no file of that name.
  char name[32];
  std::snprintf(name, sizeof name, "W_V_Table_%02d.dat", number_);
  CreateOutputFile(
      *diag_, name, "level/volume table of lake " + std::to_string(number_),
      [diag = diag_, name = std::string(name), text = FormatLakeTable(number_, table_)] {
        std::FILE* f = std::fopen(name.c_str(), "w");
        if (f == nullptr)
          Fatal(*diag, kCodeLakeTableFile,
                "error opening " + name + " for writing the waterlevel-volume-relation to disk" +
                    WriteFailureText(errno) + ".");
        const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        if (std::fclose(f) != 0 || !written)
          Fatal(*diag, kCodeLakeTableFile,
                "error writing " + name + ": the waterlevel-volume-relation is incomplete.");
      });
}

double SP_class::VolumeToLevel(double volume) const {
  if (!is_lake()) return 0.0;
  return InterpolateFalling(table_.volume, table_.level, volume);
}

double SP_class::LevelToVolume(double level) const {
  if (!is_lake()) return 0.0;
  return InterpolateFalling(table_.level, table_.volume, level);
}

int SP_class::GatherLakeStorage(std::vector<double>& out) const {
  if (!is_lake() || links_.lake == nullptr) return 0;
  const LakeGrids& g = *links_.lake;
  std::fill(out.begin(), out.end(), 0.0);
  const double area = g.cellsize * g.cellsize;
  const std::size_t tracers = std::min(out.size(), g.tracers.size());
  int wet = 0;
  ForLakeCells([&](int r, int c) {
    const double p = (*g.ponding)[r][c];
    if (!(p > 0.0)) return;
    const double v = p / kMmPerM * area;
    out[0] += v;
    for (std::size_t k = 1; k < tracers; ++k) out[k] += PondConcentration(g, k, r, c, p) * v;
    ++wet;
  });
  // Volume-weighted concentrations.
  for (std::size_t k = 1; k < tracers; ++k) out[k] = out[0] > 0.0 ? out[k] / out[0] : 0.0;
  return wet;
}

void SP_class::LoadLakeStateFromGrids() { GatherLakeStorage(storage_); }

int SP_class::SetVolume(double volume) {
  if (!is_lake() || links_.lake == nullptr) return 0;
  const LakeGrids& g = *links_.lake;
  std::vector<double> terrain;
  ForLakeCells([&](int r, int c) { terrain.push_back((*g.terrain)[r][c]); });
  water_level_ = FlatSurfaceLevel(volume, terrain);
  const std::size_t tracers = std::min(storage_.size(), g.tracers.size());
  int flooded = 0;
  ForLakeCells([&](int r, int c) {
    const double dem = (*g.terrain)[r][c];
    const double p = water_level_ > dem ? (water_level_ - dem) * kMmPerM : 0.0;
    (*g.ponding)[r][c] = p;
    if (p > 0.0) ++flooded;
    // The water of every wet cell carries the store's concentrations.
    for (std::size_t k = 1; k < tracers; ++k)
      (*g.tracers[k])[r][c] = g.tracer_amounts[k] != 0 ? storage_[k] * p
                              : p > 0.0                ? storage_[k]
                                                       : 0.0;
  });
  return flooded;
}

double SP_class::FlatSurfaceLevel(double volume, std::vector<double>& terrain) const {
  // The table interpolates between its levels, while the water on the cells
  // grows with every cell it floods: a cell whose terrain lies between two
  // levels would take more or less than `volume`. The surface is therefore
  // levelled on the cells themselves, so that they hold `volume` exactly;
  // between the cells' heights it is the table's level.
  if (terrain.empty() || !(volume > 0.0)) return VolumeToLevel(volume);
  const LakeGrids& g = *links_.lake;
  const double depth_volume = volume / (g.cellsize * g.cellsize);  // [m]
  std::sort(terrain.begin(), terrain.end());
  double sum = 0.0;  // terrain of the flooded cells [m]
  std::size_t n = 0;
  while (n < terrain.size()) {
    // The volume when the surface reaches the next cell's terrain.
    if (double(n) * terrain[n] - sum >= depth_volume) break;
    sum += terrain[n];
    ++n;
  }
  return (depth_volume + sum) / double(n);
}

void SP_class::LakeStepStart(double dt_s) {
  const LakeGrids& g = *links_.lake;
  const double area = g.cellsize * g.cellsize;
  ReservoirBalance& b = balance_;
  if (g.soil_exchange != nullptr) {
    // The soil model records what its columns exchanged with the pond and
    // what evaporated from it; every lake cell's pond receives the water
    // input, dry at the end of the step or not.
    ForLakeCells([&](int r, int c) {
      b.evaporation += (*g.pond_evaporation)[r][c] * area / kMmPerM;
      if (g.water_input != nullptr) b.precipitation += (*g.water_input)[r][c] * area / kMmPerM;
      b.groundwater += (*g.soil_exchange)[r][c] * area / kMmPerM;
    });
  } else {
    const bool exchange = g.q_down != nullptr && g.baseflow != nullptr;
    ForLakeCells([&](int r, int c) {
      if (!((*g.ponding)[r][c] > 0.0)) return;
      if (g.evaporation != nullptr) b.evaporation += (*g.evaporation)[r][c] * area / kMmPerM;
      if (g.water_input != nullptr) b.precipitation += (*g.water_input)[r][c] * area / kMmPerM;
      if (exchange) {
        const double q = (*g.q_down)[r][c];
        if (std::fabs(q) > kNoExchange)
          b.groundwater += q * area * dt_s;
        else
          b.groundwater -= (*g.baseflow)[r][c] * area * dt_s;
      }
    });
  }
  GatherLakeStorage(scratch_);
  previous_storage_ = storage_;
  storage_ = scratch_;
  // The water found, levelled with the concentrations found, keeps the
  // tracers' amounts on the cells; the cells below the flat surface are the
  // wet ones.
  wet_area_ = area * SetVolume(storage_[0]);
}

double SP_class::LakeReleaseAboveTable(const RuleColumnChoice& choice, double inflow, double v,
                                       double vx) const {
  const int n = rules_.rows;
  // The last row's value along the slope of the last segment.
  const double slope = n >= 2 ? BlendedSlope(rules_, choice, n - 1) : 0.0;
  const double e = BlendedValue(rules_, choice, n) + (vx - rules_.x[std::size_t(n)]) * slope;
  // Above its rim by more than the spill height a lake passes at least its
  // inflow on.
  const double rim = table_.level.empty() ? 0.0 : table_.level.front();
  if (VolumeToLevel(v) > rim + kSpillHeight) return std::max(inflow, e);
  return e;
}

}  // namespace torva

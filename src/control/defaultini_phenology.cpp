// Daily land-use parameter grids: per vegetation layer the grids of root
// depth, vegetation coverage, leaf area index, the surface resistances and
// roughness, filled from the land-use table for the start date and renewed at
// the end of every model day; the vegetation-period grids and the balance
// flags of the grid table; and, for the dynamic methods, the temperature and
// phenology state grids with the daily phenology step.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "control/defaultini.h"
#include "control/root_zone.h"
#include "core/calendar.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/parallel_rows.h"
#include "grids/cell_domain.h"
#include "grids/grid_names.h"
#include "grids/grid_table.h"
#include "tables/landuse_by_day.h"
#include "tables/phenology.h"

namespace torva {

namespace {

// Days of the moving average of the daily mean temperature.
constexpr int kMovingDays = 7;
// Levels 0..7 of "TemperatureMOVAVG7": 0 counts cold days, 1..7 daily means.
constexpr int kMovingLevels = kMovingDays + 1;
constexpr double kMinimumRootDepth = 0.01;  // [m]
constexpr double kMinimumRoughness = 0.01;  // [m]

}  // namespace

// Per-layer grids are indexed 1..L (element 0 unused).
struct LanduseDayState {
  bool dynamic = false;         // an entry uses a dynamic phenology
  bool multiple_start = false;  // an entry keeps fix-point days per cell
  int max_fix_points = 0;
  int layers = 0;
  ModelDate last_update;
  int moving_days = 0;
  // The end of a day was reached in this step: after the step the grids
  // take the parameters of the next day.
  bool renew_due = false;
  bool renew_topmodel = false;
  ModelDate renew_after;
  std::array<Matrix2*, 4> renew_soil{};

  // Grids created here (deques keep their addresses) and their entries.
  std::deque<Matrix2> own_grids;
  std::deque<Matrix3> own_stacks;
  std::vector<GridRegistration> own_entries;

  Matrix2* albedo = nullptr;
  Matrix2* evaporation_resistance = nullptr;
  Matrix2* temperature_avg = nullptr;
  Matrix2* leaf_fall = nullptr;
  Matrix2* moving_avg = nullptr;
  Matrix3* moving_stack = nullptr;
  int moving_index = 0;
  const Matrix2* temperature = nullptr;
  const Matrix2* root_zone_theta = nullptr;
  bool inputs_found = false;

  LayerGrids root_depth, coverage, lai, rsc, rs_interception, roughness;
  LayerGrids veg_start, veg_stop, veg_duration;
  LayerGrids forcing_sum, pheno_start, chilling_sum, f_star;
  LayerStacks start_times;

  // Phenology parameters per table entry, index as in the table.
  std::vector<PhenologyParams> params;
};

// The cells of this process that the daily grids hold values for, with
// their elevation (400 m where the elevation grid lacks the row).
struct LanduseCells {
  CellDomain domain;
  const Matrix2* elevation = nullptr;

  bool Valid(int r, int c) const { return domain.Own(r, c); }
  double Elevation(int r, int c) const {
    return elevation != nullptr && elevation->HasRow(r) ? (*elevation)[r][c] : 400.0;
  }
};

namespace {

// The cells of the land-use loops: the zone holds a value above no-data and,
// with `owned`, the owner grid gives the cell to this process (a row that
// grid lacks counts as own). The columns are the object's column ranges.
LanduseCells LanduseCellsOf(const modelobject& object, bool owned) {
  CellGrids grids = object.cell_grids();
  if (!owned) grids.owners = nullptr;
  grids.master_units = nullptr;
  grids.columns = &object.column_ranges();
  CellRules rules;
  rules.zone = CellRules::Zone::kAboveNoData;
  rules.own_where_owner_grid_lacks_row = true;
  return {CellDomain(object.geometry(), object.rank(), grids, rules), object.ElevationGrid()};
}

double& At(const LayerGrids& g, int l, int r, int c) {
  return (*g[static_cast<std::size_t>(l)])[r][c];
}

void Clamp(double& v, double low) { v = std::max(v, low); }

// The rows the daily grids hold: this process's rows and their neighbours.
std::pair<int, int> HeldRows(const GridGeometry& g) {
  return {std::max(g.first_row - 1, 1), std::min(g.last_row + 1, g.nrows)};
}

}  // namespace

std::vector<LanduseEntry>& defaultini::landuse_table() {
  if (!landuse_table_) landuse_table_ = std::make_shared<std::vector<LanduseEntry>>();
  return *landuse_table_;
}

bool defaultini::HasLanduseGrid() const {
  if (FindGrid(kLanduseId, false) != 0) return true;
  return !has_multilayer_table_ && FindGrid(kLanduseLayer1Id, false) != 0;
}

void defaultini::generateMultiLayerParameterGrids(int layers) {
  if (landuse_layers_.empty() || layers < 1) return;
  landuse_day_ = std::make_shared<LanduseDayState>();
  LanduseDayState& s = *landuse_day_;
  s.layers = layers;
  s.last_update = settings_.start;
  ScanLanduseMethods(s);
  FindAlbedoGrid(s);
  MakeSurfaceAndTemperatureGrids(s);

  const LanduseCells cells = LanduseCellsOf(*this, settings_.variant == ProgramVariant::kRichards);
  MakeLayerGrids(s);
  if (s.multiple_start) MakeMultipleStartTimes(s, cells);
  LinkDynamicEntries(s);
  FillStartDayParameters(s, cells);

  // The parameters with the forcing rule as the state grids left it.
  for (std::size_t j = 1; j < landuse_table().size(); ++j)
    s.params[j] = PhenologyParamsOf(landuse_table()[j]);
}

// Which phenology the table needs; the dynamic entries prepare their start.
void defaultini::ScanLanduseMethods(LanduseDayState& s) {
  const ModelDate& start = settings_.start;
  s.params.resize(landuse_table().size());
  for (std::size_t j = 1; j < landuse_table().size(); ++j) {
    LanduseEntry& e = landuse_table()[j];
    const int m = e.GetMethod();
    if (m >= kLanduseDynamicPhenology1 && m <= kLanduseDynamicPhenology4) s.dynamic = true;
    if (m == kLanduseDynamicPhenology3 || m == kLanduseDynamicPhenology4) s.multiple_start = true;
    s.max_fix_points = std::max(s.max_fix_points, e.GetFixPointCount());
    CheckPhenologyParams(diag(), PhenologyParamsOf(e), e.GetName());
    PrepareDynamicStart(e, start);
  }
}

// The albedo grid, and a free entry of the grid table for the grids made here.
void defaultini::FindAlbedoGrid(LanduseDayState& s) {
  const int albedo = FindGrid(kAlbedoId, false);
  if (albedo == 0) {
    Fatal(diag(), kCodeGridTableFull,
          "Albedo Grid not found for use within Landuse-Table.\n This grid must be read in as "
          "standard or variable grid (there, it can be created automatically)");
  }
  s.albedo = grid_table()[albedo].data;
  if (grid_table().FirstFreeIndex() >= kGridTableFullIndex) {
    Fatal(
        diag(), kCodeGridTableFull,
        "no free grid found in memory (at position " + std::to_string(kGridTableFullIndex) + ")\n");
  }
}

// The grid of that name, or a new one of the process's rows and their
// neighbours, all 0.
Matrix2* defaultini::LanduseDayGrid(LanduseDayState& s, const std::string& name, bool* created) {
  const GridGeometry& g = geometry();
  const auto [first, last] = HeldRows(g);
  if (const int found = grid_table().Search(name); found != 0 && grid_table()[found].data) {
    if (created) *created = false;
    return grid_table()[found].data;
  }
  Matrix2& m = s.own_grids.emplace_back(matrix(first, last, 1, g.ncols, g.nrows));
  s.own_entries.push_back(RegisterOwnGrid(
      GridSpec{.file = name, .data = &m, .identifier = name, .rows = RowRange{first, last}}));
  if (created) *created = true;
  return &m;
}

// The evaporation resistance; for the dynamic methods the daily mean
// temperature, the start of the leaf fall and the moving average of the
// daily means with its days.
void defaultini::MakeSurfaceAndTemperatureGrids(LanduseDayState& s) {
  const GridGeometry& g = geometry();
  const auto [first, last] = HeldRows(g);
  s.evaporation_resistance = LanduseDayGrid(s, std::string(kSurfaceEvaporationResistanceId));
  if (s.dynamic) {
    s.temperature_avg = LanduseDayGrid(s, "TemperatureAVG");
    s.leaf_fall = LanduseDayGrid(s, "StartDayOfLeaveFall");
    const int found = grid_table().Search("TemperatureMOVAVG7");
    if (found != 0 && grid_table()[found].data && grid_table()[found].stack &&
        grid_table()[found].stack->levels() >= kMovingDays) {
      s.moving_index = found;
      s.moving_avg = grid_table()[found].data;
      s.moving_stack = grid_table()[found].stack;
    } else {
      const int ones = grid_table()[grid_table().Search("TemperatureAVG")].ones;
      Matrix2& mean = s.own_grids.emplace_back(matrix(first, last, 1, g.ncols, g.nrows));
      Matrix3& stack =
          s.own_stacks.emplace_back(matrix_3d(first, last, 1, g.ncols, kMovingDays, g.nrows));
      s.own_entries.push_back(RegisterOwnGrid(GridSpec{.file = "TemperatureMOVAVG7",
                                                       .data = &mean,
                                                       .stack = &stack,
                                                       .levels = kMovingLevels,
                                                       .identifier = "TemperatureMOVAVG7",
                                                       .write_code = ones,
                                                       .rows = RowRange{first, last}}));
      s.moving_index = s.own_entries.back().index();
      s.moving_avg = &mean;
      s.moving_stack = &stack;
      const Matrix2* zone = ZoneGrid();
      for (int r = g.first_row; r <= g.last_row; ++r) {
        for (int c = 1; c <= g.ncols; ++c) {
          const bool data = zone && zone->HasRow(r) && (*zone)[r][c] != g.nodata;
          const double v = data ? 0.0 : g.nodata;
          mean[r][c] = v;
          for (int k = 0; k <= kMovingDays; ++k) stack[r][c][k] = v;
        }
      }
    }
  }
}

// The parameter grids of every layer, and for the dynamic methods its
// phenology state grids.
void defaultini::MakeLayerGrids(LanduseDayState& s) {
  const int layers = s.layers;
  // `fresh`: the value of a newly created grid.
  const auto per_layer = [&](LayerGrids& list, std::string_view base, double fresh = 0.0) {
    list.assign(static_cast<std::size_t>(layers) + 1, nullptr);
    for (int l = 1; l <= layers; ++l) {
      bool created = false;
      Matrix2* m = LanduseDayGrid(s, std::string(base) + std::to_string(l), &created);
      if (created && fresh != 0.0) m->Fill(fresh);
      list[static_cast<std::size_t>(l)] = m;
    }
  };
  per_layer(s.root_depth, kRootDepthId);
  per_layer(s.coverage, kVegetationCoverId);
  per_layer(s.lai, kLeafAreaIndexId);
  per_layer(s.rsc, kCanopyResistanceId);
  per_layer(s.rs_interception, kInterceptionResistanceId);
  per_layer(s.roughness, kRoughnessLengthId);
  per_layer(s.veg_start, kVegetationStartId);
  per_layer(s.veg_stop, kVegetationStopId);
  per_layer(s.veg_duration, kVegetationDurationId);
  if (s.dynamic) {
    per_layer(s.forcing_sum, "SumOfForcingUnits");
    // A new start grid says "no start yet", so that the forcing sums up, or
    // a run that begins after the latest start day assumes its start.
    per_layer(s.pheno_start, "Pheno_start", -1.0);
    per_layer(s.chilling_sum, "SumOfChillingUnits");
    per_layer(s.f_star, "FStar_ForcingThreshold");
  }
}

// The fix-point days of every cell and layer, "MultipleStartTimes<l>": a
// stack read before, or one made here from the land-use table.
void defaultini::MakeMultipleStartTimes(LanduseDayState& s, const LanduseCells& cells) {
  const GridGeometry& g = geometry();
  const auto [first, last] = HeldRows(g);
  const int layers = s.layers;
  const ModelDate& start = settings_.start;
  const int start_day = DayOfYear(start);
  s.start_times.assign(static_cast<std::size_t>(layers) + 1, nullptr);
  for (int l = 1; l <= layers; ++l) {
    const std::string name = "MultipleStartTimes" + std::to_string(l);
    const int found = grid_table().Search(name);
    if (found != 0 && grid_table()[found].stack != nullptr) {
      // A stack read before keeps its values; it must hold every fix point.
      Matrix3* stack = grid_table()[found].stack;
      if (stack->levels() < s.max_fix_points) {
        Fatal(diag(), kCodeGridMissing,
              "grid \"" + name + "\" holds " + std::to_string(stack->levels() + 1) +
                  " levels; the land-use table needs " + std::to_string(s.max_fix_points + 1));
      }
      s.start_times[static_cast<std::size_t>(l)] = stack;
      continue;
    }
    Matrix3& stack =
        s.own_stacks.emplace_back(matrix_3d(1, g.nrows, 1, g.ncols, s.max_fix_points, g.nrows));
    s.own_entries.push_back(RegisterOwnGrid(GridSpec{.file = name,
                                                     .stack = &stack,
                                                     .levels = s.max_fix_points + 1,
                                                     .identifier = name,
                                                     .write_code = 3,
                                                     .rows = RowRange{1, g.nrows}}));
    s.start_times[static_cast<std::size_t>(l)] = &stack;
    const Matrix2* landuse = landuse_layers_[static_cast<std::size_t>(l)];
    for (int r = first; r <= last; ++r) {
      for (int c = 1; c <= g.ncols; ++c) {
        double* e = stack[r][c];
        const int index = landuse && landuse->HasRow(r) ? static_cast<int>((*landuse)[r][c]) : 0;
        const bool valid = cells.Valid(r, c) && landuse && landuse->HasRow(r) &&
                           (*landuse)[r][c] != g.nodata && index >= 1 &&
                           static_cast<std::size_t>(index) < landuse_table().size();
        if (!valid) {
          for (int i = 1; i <= s.max_fix_points; ++i) e[i] = g.nodata;
          continue;
        }
        const LanduseEntry& entry = landuse_table()[static_cast<std::size_t>(index)];
        const int n = entry.GetFixPointCount();
        e[0] = 0.0;
        for (int i = 1; i <= n; ++i) {
          e[i] = entry.GetJulDay(i) +
                 static_cast<int>((cells.Elevation(r, c) - 400.0) * entry.GetAltDep(i));
          if (entry.GetMethod() != kLanduseDynamicPhenology3) continue;
          const double threshold = entry.GetForcingThreshold(i);
          if (threshold >= 0.0 && entry.GetJulDay(i) > start_day) {
            e[i] = -1.0;
          } else if (threshold > 0.0) {
            e[0] = threshold;
          }
        }
        for (int i = n + 1; i <= s.max_fix_points; ++i) e[i] = g.nodata;
      }
    }
  }
}

// Links of the dynamic entries to the state grids.
void defaultini::LinkDynamicEntries(LanduseDayState& s) {
  for (std::size_t j = 1; j < landuse_table().size(); ++j) {
    LanduseEntry& e = landuse_table()[j];
    const int m = e.GetMethod();
    if (m < kLanduseDynamicPhenology1 || m > kLanduseDynamicPhenology4) continue;
    e.SetMultipleStartTimes(s.multiple_start ? &s.start_times : nullptr, s.max_fix_points);
    e.SetPhenoStart(&s.pheno_start);
    e.SetFStarState(&s.f_star);
    e.SetForcingSumState(&s.forcing_sum);
  }
}

// Every cell's parameters at the start date; the phenology states that the
// grids read before leave open start afresh.
void defaultini::FillStartDayParameters(LanduseDayState& s, const LanduseCells& cells) {
  const GridGeometry& g = geometry();
  const auto [first, last] = HeldRows(g);
  const int layers = s.layers;
  const ModelDate& start = settings_.start;
  const int start_day = DayOfYear(start);
  // A chilling sum already held by a cell stops its entry's forcing: the
  // rows mark the entry, and the entries are set after the loop.
  std::vector<std::atomic<bool>> chilling_held(landuse_table().size());
  for (int l = 1; l <= layers; ++l) {
    const Matrix2* landuse = landuse_layers_[static_cast<std::size_t>(l)];
    ParallelRows(first, last, [&](int r) {
      for (int c = 1; c <= g.ncols; ++c) {
        const double value = landuse && landuse->HasRow(r) ? (*landuse)[r][c] : g.nodata;
        if (!cells.Valid(r, c) || value == g.nodata) {
          for (LayerGrids* list : {&s.root_depth, &s.coverage, &s.lai, &s.rsc, &s.rs_interception,
                                   &s.roughness, &s.veg_start, &s.veg_stop, &s.veg_duration}) {
            At(*list, l, r, c) = g.nodata;
          }
          if (s.dynamic) {
            for (LayerGrids* list : {&s.forcing_sum, &s.pheno_start, &s.chilling_sum, &s.f_star})
              At(*list, l, r, c) = g.nodata;
          }
          if (l == 1) {
            (*s.evaporation_resistance)[r][c] = g.nodata;
            if (value == g.nodata && s.albedo->HasRow(r)) (*s.albedo)[r][c] = g.nodata;
          }
          continue;
        }
        const int index = static_cast<int>(value);
        if (index < 1 || static_cast<std::size_t>(index) >= landuse_table().size()) {
          Fatal(diag(), kCodeLanduseCodeMissing,
                "land use " + std::to_string(index) + " of cell (" + std::to_string(r) + ", " +
                    std::to_string(c) + ") in layer " + std::to_string(l) +
                    " is no entry of the land-use table");
        }
        LanduseEntry& e = landuse_table()[static_cast<std::size_t>(index)];
        const int m = e.GetMethod();
        if (m == kLanduseDynamicPhenology1 || m == kLanduseDynamicPhenology2 ||
            m == kLanduseDynamicPhenology4) {
          double& forcing = At(s.forcing_sum, l, r, c);
          if (forcing < 0.0) forcing = 0.0;
          double& pheno = At(s.pheno_start, l, r, c);
          if (pheno < 0.0) pheno = e.GetTStart();
          double& chilling = At(s.chilling_sum, l, r, c);
          if (chilling < 0.0)
            chilling = 0.0;
          else
            chilling_held[static_cast<std::size_t>(index)].store(true, std::memory_order_relaxed);
          double& fstar = At(s.f_star, l, r, c);
          if (fstar < 0.0) fstar = e.GetFStar();
        }
        const LanduseCell cell{l, r, c, cells.Elevation(r, c)};
        DiagStream& d = diag();
        if (e.UsesInternalParameter(kInternalRootDepth))
          At(s.root_depth, l, r, c) = RootDepthAtDayOfYear(d, e, start_day, cell);
        if (e.UsesInternalParameter(kInternalLAI))
          At(s.lai, l, r, c) = LAIAtDayOfYear(d, e, start_day, cell);
        if (e.UsesInternalParameter(kInternalVCF))
          At(s.coverage, l, r, c) = VCFAtDayOfYear(d, e, start_day, cell);
        if (e.UsesInternalParameter(kInternalRsc)) At(s.rsc, l, r, c) = RscAtDay(d, e, start, cell);
        if (e.UsesInternalParameter(kInternalRsInterception))
          At(s.rs_interception, l, r, c) = RsInterceptionAtDay(d, e, start, cell);
        if (e.UsesInternalParameter(kInternalZ0))
          At(s.roughness, l, r, c) = Z0AtDayOfYear(d, e, start_day, cell);
        double& veg_start = At(s.veg_start, l, r, c);
        if (veg_start <= 0.0) veg_start = VegetationStartAtDayOfYear(d, e, start_day, cell);
        At(s.veg_duration, l, r, c) = 0.0;
        At(s.veg_stop, l, r, c) = -1.0;
        if (l == 1) {
          double& evaporation = (*s.evaporation_resistance)[r][c];
          if (e.UsesInternalParameter(kInternalRsEvaporation))
            evaporation = RsEvaporationAtDay(d, e, start, cell);
          Clamp(evaporation, 0.0);
          if (e.UsesInternalParameter(kInternalAlbedo) && s.albedo->HasRow(r))
            (*s.albedo)[r][c] = AlbedoAtDayOfYear(d, e, start_day, cell);
        }
        Clamp(At(s.root_depth, l, r, c), kMinimumRootDepth);
        At(s.coverage, l, r, c) = std::clamp(At(s.coverage, l, r, c), 0.0, 1.0);
        Clamp(At(s.lai, l, r, c), 0.0);
        Clamp(At(s.rsc, l, r, c), 0.0);
        Clamp(At(s.rs_interception, l, r, c), 0.0);
        Clamp(At(s.roughness, l, r, c), kMinimumRoughness);
      }
    });
  }
  for (std::size_t j = 1; j < chilling_held.size(); ++j)
    if (chilling_held[j].load(std::memory_order_relaxed))
      landuse_table()[j].SetForcingActive(false);
}

namespace {

// The calendar day after the day of `date`.
ModelDate NextDay(const ModelDate& date) {
  ModelDate next = date;
  next.hour = 0;
  if (++next.day > calendar::DaysInMonth(next.month, next.year)) {
    next.day = 1;
    if (++next.month > 12) {
      next.month = 1;
      ++next.year;
    }
  }
  return next;
}

// The land-use entry index of a cell in a layer grid; 0 for none.
int EntryIndex(const Matrix2* landuse, int r, int c, double nodata, std::size_t entries) {
  if (landuse == nullptr || !landuse->HasRow(r)) return 0;
  const double v = (*landuse)[r][c];
  if (v == nodata || v < 1.0 || v >= static_cast<double>(entries)) return 0;
  return static_cast<int>(v);
}

}  // namespace

void RescaleRootZone(RootZoneStorage& x, double old_depth, double new_depth) {
  // The rules are not an identity in floating point: a depth that did not
  // change leaves every storage as it is.
  if (new_depth == old_depth || !(old_depth > 0.0) || !(new_depth > 0.0) || !(x.available > 0.0))
    return;
  const double s = x.available;
  const double s_new = s * new_depth / old_depth;
  double& q = x.storage;
  double& c = x.inactive_capacity;
  double& w = x.inactive_moisture;
  const double deficit = (1.0 - q) * s + (1.0 - w) * c;
  if (s_new < s && c + (s - s_new) < 0.0) {
    const double layer = s - s_new;
    w = 1.0 - ((1.0 - w) * c + (1.0 - q) * layer) / (c + layer);
    c += layer;
  } else if (deficit <= s_new) {
    q = 1.0 - deficit / s_new;
    c = 0.0;
    w = 1.0;
  } else {
    q = 0.0;
    c = s_new - deficit;
    w = 2.0;
  }
  x.partition = 1.0 + (x.partition - 1.0) * s / s_new;
  x.available = s_new;
}

void defaultini::ReleaseLanduseDayGrids() {
  if (!landuse_day_) return;
  landuse_day_->own_entries.clear();
  for (LanduseEntry& e : landuse_table()) {
    e.SetMultipleStartTimes(nullptr, e.GetMaxFixPointCount());
    e.SetPhenoStart(nullptr);
    e.SetFStarState(nullptr);
    e.SetForcingSumState(nullptr);
  }
  landuse_day_.reset();
}

void defaultini::PhenologyCell(int day_of_year, int layers) {
  if (!landuse_day_ || !landuse_day_->dynamic) return;
  LanduseDayState& s = *landuse_day_;
  for (std::size_t j = 1; j < s.params.size(); ++j) {
    PhenologyEntryDay(s.params[j], day_of_year);
    landuse_table()[j].SetForcingActive(s.params[j].forcing_active);
  }
  const GridGeometry& g = geometry();
  const CellDomain cells = LanduseCellsOf(*this, false).domain;
  const int count = std::min(layers, s.layers);
  const std::size_t entries = landuse_table().size();
  struct Scratch {
    std::vector<PhenologyLayerState> states;
    std::vector<PhenologyLayer> list;
  };
  const auto make_scratch = [count] {
    return Scratch{std::vector<PhenologyLayerState>(static_cast<std::size_t>(count)),
                   std::vector<PhenologyLayer>(static_cast<std::size_t>(count))};
  };
  ParallelRowsWithState(g.first_row, g.last_row, make_scratch, [&](int r, Scratch& scratch) {
    std::vector<PhenologyLayerState>& states = scratch.states;
    std::vector<PhenologyLayer>& list = scratch.list;
    const CellDomain::Row row = cells.row(r);
    for (int c = row.first; c <= row.last; ++c) {
      if (!row.Own(c)) continue;
      PhenologyDay in;
      in.day = day_of_year;
      in.temperature = (*s.temperature_avg)[r][c];
      in.temperature_mean7 = (*s.moving_avg)[r][c];
      if (s.root_zone_theta && s.root_zone_theta->HasRow(r))
        in.root_zone_theta = (*s.root_zone_theta)[r][c];
      in.nodata = g.nodata;
      PhenologyCellState cell{(*s.moving_stack)[r][c][0], (*s.leaf_fall)[r][c]};
      for (int l = 1; l <= count; ++l) {
        const auto k = static_cast<std::size_t>(l - 1);
        const int index =
            EntryIndex(landuse_layers_[static_cast<std::size_t>(l)], r, c, g.nodata, entries);
        list[k] = {};
        if (index == 0) continue;
        PhenologyLayerState& st = states[k];
        st.forcing_sum = At(s.forcing_sum, l, r, c);
        st.start_day = At(s.pheno_start, l, r, c);
        st.chilling_sum = At(s.chilling_sum, l, r, c);
        st.forcing_threshold = At(s.f_star, l, r, c);
        st.fix_days = {};
        if (s.multiple_start) {
          Matrix3* stack = s.start_times[static_cast<std::size_t>(l)];
          if (stack->HasRow(r))
            st.fix_days = {(*stack)[r][c], static_cast<std::size_t>(s.max_fix_points) + 1};
        }
        list[k] = {&s.params[static_cast<std::size_t>(index)], &st};
      }
      torva::PhenologyCell(in, cell, list);
      (*s.moving_stack)[r][c][0] = cell.cold_days;
      (*s.leaf_fall)[r][c] = cell.leaf_fall_start;
      for (int l = 1; l <= count; ++l) {
        const auto k = static_cast<std::size_t>(l - 1);
        if (list[k].state == nullptr) continue;
        At(s.forcing_sum, l, r, c) = states[k].forcing_sum;
        At(s.pheno_start, l, r, c) = states[k].start_day;
        At(s.chilling_sum, l, r, c) = states[k].chilling_sum;
        At(s.f_star, l, r, c) = states[k].forcing_threshold;
      }
    }
  });
}

void defaultini::UpdateDynamicPhenology(const ModelDate& date, int step_minutes) {
  DailyLanduseUpdate(date, step_minutes, false, {});
}

void defaultini::UpdateDynamicPhenologyFromGrids(const ModelDate& date, int step_minutes,
                                                 Matrix2* soil_storage_old,
                                                 Matrix2* saturated_soil_partition,
                                                 Matrix2* inaktive_field_capacity,
                                                 Matrix2* inaktive_soil_moisture) {
  DailyLanduseUpdate(date, step_minutes, true,
                     {soil_storage_old, saturated_soil_partition, inaktive_field_capacity,
                      inaktive_soil_moisture});
}

void defaultini::RenewLanduseDayGrids() {
  if (!landuse_day_ || !landuse_day_->renew_due) return;
  LanduseDayState& s = *landuse_day_;
  s.renew_due = false;
  const LanduseCells cells = LanduseCellsOf(*this, !s.renew_topmodel);
  RenewParameterGrids(s, cells, NextDay(s.renew_after), s.renew_topmodel, s.renew_soil);
}

void defaultini::DailyLanduseUpdate(const ModelDate& date, int step_minutes, bool topmodel,
                                    const std::array<Matrix2*, 4>& soil) {
  if (!landuse_day_) return;
  LanduseDayState& s = *landuse_day_;
  const LanduseCells cells = LanduseCellsOf(*this, !topmodel);
  if (s.dynamic) AccumulateDayTemperature(s, cells, step_minutes);

  const int shift = static_cast<int>(min_to_int_end_hours_);
  if (date.hour + shift == 24) {
    ReportParameterDate(date, topmodel);
    if (s.dynamic) UpdateMovingAverage(s, cells);
    const bool renew =
        !topmodel || std::all_of(soil.begin(), soil.end(), [](Matrix2* m) { return m; });
    if (renew) {
      const ModelDate previous = s.last_update;
      s.last_update = date;
      const ModelDate& phenology_date = topmodel ? previous : date;
      if (s.dynamic) {
        PhenologyCell(DayOfYear(phenology_date), s.layers);
      }
      // The parameters of the next day are set after this step, which still
      // belongs to the day that ends.
      s.renew_due = true;
      s.renew_topmodel = topmodel;
      s.renew_after = date;
      s.renew_soil = soil;
    }
    if (s.dynamic) {
      ForEachOwnCell(cells.domain, [&](int r, int c) { (*s.temperature_avg)[r][c] = 0.0; });
    }
    FlagVegetationGrids(date, topmodel);
  }
  CountVegetationDays(s, cells);
}

// The temperature grids are found at the first call; the day's mean
// temperature grows by the share of this step.
void defaultini::AccumulateDayTemperature(LanduseDayState& s, const LanduseCells& cells,
                                          int step_minutes) {
  if (!s.inputs_found) {
    const int temperature = FindGrid(kTemperatureId, false);
    if (temperature == 0) {
      Fatal(diag(), kCodeGridMissing,
            "could not find grid with label \"temperature\". \nThis grid must be present "
            "(either by interpolating or by reading or as standard grid) for using dynamic "
            "phenology");
    }
    s.temperature = grid_table()[temperature].data;
    const int theta = FindGrid(kMeanThetaRootZoneId, false);
    s.root_zone_theta = theta != 0 ? grid_table()[theta].data : nullptr;
    s.inputs_found = true;
  }
  ForEachOwnCell(cells.domain, [&](int r, int c) {
    (*s.temperature_avg)[r][c] += step_minutes * (*s.temperature)[r][c] / 1440.0;
  });
}

// The INFO entry of the renewed parameters at the end of a day, every
// report interval; torvavcz names the date of its last update and keeps
// quiet inside parallel regions.
void defaultini::ReportParameterDate(const ModelDate& date, bool topmodel) {
  const LanduseDayState& s = *landuse_day_;
  const int shift = static_cast<int>(min_to_int_end_hours_);
  const int interval = settings_.report_interval;
  const bool outside = !topmodel || !InParallel();
  const ModelDate& shown = topmodel && interval != 1 ? s.last_update : date;
  if (outside &&
      (interval == 1 || (interval > 1 && (shift + s.last_update.hour) % interval == 0))) {
    char label[32];
    std::snprintf(label, sizeof label, "%20s", "actual parameters");
    diag() << "INFO: " << label << " " << shown.day << "." << shown.month << "." << shown.year
           << " " << shown.hour << (interval == 1 ? ". h" : ". h (time of meteo data)")
           << "[end-entry]";
  }
}

// The day's mean temperature joins the moving average; the average grid
// is written by its write code.
void defaultini::UpdateMovingAverage(LanduseDayState& s, const LanduseCells& cells) {
  s.moving_days = std::min(s.moving_days + 1, kMovingDays);
  ForEachOwnCell(cells.domain, [&](int r, int c) {
    double* levels = (*s.moving_stack)[r][c];
    for (int k = kMovingDays; k >= 2; --k) levels[k] = levels[k - 1];
    levels[1] = (*s.temperature_avg)[r][c];
    double sum = 0.0;
    for (int k = 1; k <= kMovingDays; ++k) sum += levels[k];
    (*s.moving_avg)[r][c] = sum / s.moving_days;
  });
  WriteGridOutputs(s.moving_index, 1, false);
}

// The phenology of the day and every cell's parameters of the day; in
// torvavcz the storages follow the deepest root zone.
void defaultini::RenewParameterGrids(LanduseDayState& s, const LanduseCells& cells,
                                     const ModelDate& date, bool topmodel,
                                     const std::array<Matrix2*, 4>& soil) {
  const GridGeometry& g = geometry();
  const int layers = s.layers;
  Matrix2* available = nullptr;
  Matrix2* storage = nullptr;
  if (topmodel) {
    available = grid_table()[GridIndex(kAvailableSoilMoistureId)].data;
    storage = grid_table()[GridIndex(kSoilStorageId)].data;
  }
  const int doy = DayOfYear(date);
  const std::size_t entries = landuse_table().size();
  // A failure in one row ends the rows not begun and is thrown after the loop.
  ParallelRows(g.first_row, g.last_row, [&](int r) {
    const CellDomain::Row row = cells.domain.row(r);
    for (int c = row.first; c <= row.last; ++c) {
      if (!row.Own(c)) continue;
      double old_depth = -1.0;
      int deepest = 0;
      if (topmodel) {
        for (int l = 1; l <= layers; ++l) {
          if (At(s.root_depth, l, r, c) > old_depth) {
            old_depth = At(s.root_depth, l, r, c);
            deepest = l;
          }
        }
      }
      for (int l = 1; l <= layers; ++l) {
        const int index =
            EntryIndex(landuse_layers_[static_cast<std::size_t>(l)], r, c, g.nodata, entries);
        if (index == 0) {
          for (LayerGrids* list : {&s.root_depth, &s.lai, &s.coverage, &s.rs_interception, &s.rsc,
                                   &s.roughness, &s.veg_start, &s.veg_stop}) {
            At(*list, l, r, c) = g.nodata;
          }
          if (l == 1) {
            if (s.albedo->HasRow(r)) (*s.albedo)[r][c] = g.nodata;
            (*s.evaporation_resistance)[r][c] = g.nodata;
          }
          continue;
        }
        const LanduseEntry& e = landuse_table()[static_cast<std::size_t>(index)];
        const LanduseCell cell{l, r, c, cells.Elevation(r, c)};
        const auto uses = [&](int bit) { return topmodel || e.UsesInternalParameter(bit); };
        DiagStream& d = diag();
        if (l == 1) {
          if (uses(kInternalAlbedo) && s.albedo->HasRow(r))
            (*s.albedo)[r][c] = AlbedoAtDayOfYear(d, e, doy, cell);
          if (uses(kInternalRsEvaporation))
            (*s.evaporation_resistance)[r][c] = RsEvaporationAtDay(d, e, date, cell);
        }
        if (uses(kInternalRootDepth))
          At(s.root_depth, l, r, c) = RootDepthAtDayOfYear(d, e, doy, cell);
        if (uses(kInternalLAI)) At(s.lai, l, r, c) = LAIAtDayOfYear(d, e, doy, cell);
        if (uses(kInternalVCF)) At(s.coverage, l, r, c) = VCFAtDayOfYear(d, e, doy, cell);
        if (uses(kInternalRsc)) At(s.rsc, l, r, c) = RscAtDay(d, e, date, cell);
        if (uses(kInternalRsInterception)) {
          At(s.rs_interception, l, r, c) = RsInterceptionAtDay(d, e, date, cell);
        }
        if (uses(kInternalZ0)) At(s.roughness, l, r, c) = Z0AtDayOfYear(d, e, doy, cell);
        if (doy == e.GetJDVegetationReset()) {
          At(s.veg_start, l, r, c) = -1.0;
          At(s.veg_stop, l, r, c) = -1.0;
          At(s.veg_duration, l, r, c) = 0.0;
        }
        double& veg_start = At(s.veg_start, l, r, c);
        if (veg_start <= 0.0) veg_start = VegetationStartAtDayOfYear(d, e, doy, cell);
        double& veg_stop = At(s.veg_stop, l, r, c);
        if (veg_stop < 0.0) veg_stop = VegetationStopAtDayOfYear(d, e, doy, cell);
        Clamp(At(s.root_depth, l, r, c), kMinimumRootDepth);
        At(s.coverage, l, r, c) = std::clamp(At(s.coverage, l, r, c), 0.0, 1.0);
        Clamp(At(s.lai, l, r, c), 0.0);
        Clamp(At(s.rs_interception, l, r, c), 0.0);
        double& z0 = At(s.roughness, l, r, c);
        if (topmodel) {
          Clamp(At(s.rsc, l, r, c), 0.0);
          Clamp(z0, kMinimumRoughness);
        } else if (z0 <= 0.0) {
          z0 = kMinimumRoughness;
        }
      }
      if (topmodel && deepest > 0 && available->HasRow(r) && storage->HasRow(r)) {
        RootZoneStorage x{(*available)[r][c], (*storage)[r][c], (*soil[2])[r][c], (*soil[3])[r][c],
                          (*soil[1])[r][c]};
        RescaleRootZone(x, old_depth, At(s.root_depth, deepest, r, c));
        (*available)[r][c] = x.available;
        (*storage)[r][c] = x.storage;
        (*soil[2])[r][c] = x.inactive_capacity;
        (*soil[3])[r][c] = x.inactive_moisture;
        (*soil[1])[r][c] = x.partition;
        (*soil[0])[r][c] = x.storage;
      }
    }
  });
}

// On the vegetation reset and write days every grid of the table gets the
// flag; torvavcz writes none on a reset day.
void defaultini::FlagVegetationGrids(const ModelDate& date, bool topmodel) {
  if (!landuse_table().empty()) {
    const int doy = DayOfYear(date);
    const bool reset = doy == landuse_table()[0].GetJDVegetationReset();
    const bool write = doy == landuse_table()[0].GetJDVegetationWrite() && !(topmodel && reset);
    for (int i = 1; i < kGridTableFullIndex && !grid_table()[i].identifier.empty(); ++i) {
      if (reset) grid_table()[i].vegetation_reset = 1;
      if (write) grid_table()[i].vegetation_write = 1;
    }
  }
}

// Every cell inside the vegetation period counts one more day; cells
// outside the zones hold no data.
void defaultini::CountVegetationDays(LanduseDayState& s, const LanduseCells& cells) {
  const GridGeometry& g = geometry();
  const int layers = s.layers;
  // Every cell counts its own days: rows go to the threads, layer by layer
  // along each row.
  ParallelRows(g.first_row, g.last_row, [&](int r) {
    const CellDomain::Row row = cells.domain.row(r);
    for (int l = 1; l <= layers; ++l) {
      const auto k = static_cast<std::size_t>(l);
      Matrix2& duration = *s.veg_duration[k];
      const bool held = duration.HasRow(r);
      double* days = duration[r];
      const double* start = (*s.veg_start[k])[r];
      const double* stop = (*s.veg_stop[k])[r];
      for (int c = 1; c <= g.ncols; ++c) {
        if (!row.InZone(c)) {
          if (held) days[c] = g.nodata;
          continue;
        }
        if (row.Owned(c) && start[c] >= 0.0 && stop[c] <= 0.0) days[c] += 1.0;
      }
    }
  });
}

}  // namespace torva

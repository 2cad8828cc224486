// Set-up of the groundwater model's grids: the grids of other modules, the
// top layer's thickness from the soil table, the 11 grids of every layer with
// the start heads, and the control-point file's header.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "grids/cell_check.h"
#include "grids/distribution.h"
#include "grids/grid_names.h"
#include "grids/input_files.h"
#include "lateral/gwflow.h"
#include "tables/soil_table.h"

namespace torva {

namespace {

std::string Numbered(std::string_view name, int n) { return std::string(name) + std::to_string(n); }

}  // namespace

// Grids fetched with `required` go through GridIndex; those fetched with `optional` are searched
// for, and index 0 becomes a null pointer that later code tests before use.
void gwflowclass::FindGrids() {
  GridTable& t = grid_table();
  auto required = [&](std::string_view id) { return t[GridIndex(id)].data; };
  auto optional = [&](std::string_view id) -> Matrix2* {
    const int i = t.Search(id);
    return i != 0 ? t[i].data : nullptr;
  };
  if (ZoneGrid() == nullptr) GridIndex(kZoneGridId);
  elevation_ = required(kElevationGridId);
  distance_ = required(kGroundwaterDistanceId);
  baseflow_index_ = GridIndex(kBaseflowId);
  baseflow_ = t[baseflow_index_].data;
  recharge_ = required(kGroundwaterRechargeId);
  soil_types_ = required(kSoilTypesId);
  // A negative layer count becomes 0, and the loops and guards over layer_count() then do nothing.
  layers_.resize(static_cast<std::size_t>(std::max(gw_.layers, 0)));
  for (int n = 1; n <= layer_count(); ++n) {
    GroundwaterLayer& l = layer(n);
    l.thickness = required(Numbered("aquifer_thickness_", n));
    l.kx = required(Numbered("gw_k_x_", n));
    l.ky = required(Numbered("gw_k_y_", n));
    l.storage = required(Numbered("gw_storage_coeff_", n));
    l.fixed_head = required(Numbered("gw_boundary_fix_h_", n));
    l.fixed_inflow = required(Numbered("gw_boundary_fix_q_", n));
    // The last layer has nothing below it to leak to, so its pointer stays null and
    // CheckInputValues passes over it.
    if (n < layer_count()) l.kolmation = required(Numbered("gw_kolmation_", n));
  }
  if (optional(kRelCellAreaId) != nullptr) {
    cell_dx_ = required(kCellSizeXId);
    cell_dy_ = required(kCellSizeYId);
  }
  glacier_ = optional(kGlacierizedCellsId);
  if (glacier_ == nullptr) glacier_ = optional(kIceFirnId);
  // The permafrost thaw depth counts only when all three of its grids exist. Otherwise the heat
  // model's depth is taken, and only that choice also sets frozen_.
  if (optional(kPermafrostThawDepthId) != nullptr && optional(kSnowFreeDaysId) != nullptr &&
      optional(kPermafrostThawCoefficientId) != nullptr) {
    thaw_ = optional(kPermafrostThawDepthId);
  } else if (optional(kHeatModelThawDepthId) != nullptr) {
    thaw_ = optional(kHeatModelThawDepthId);
    frozen_ = required(kFrozenSoilInGroundwaterId);
  }
  // The silting-up storage is used only when the silting-up direct runoff grid is absent;
  // otherwise the pointer stays null and StartHead adds nothing from it.
  if (optional(kSiltingUpDirectRunoffId) == nullptr)
    surface_storage_ = optional(kSiltingUpStorageId);
  // Both checks read through the pointers set above, so they come last. They are collective: no
  // process may return from this method before reaching them.
  CheckHeldRows();
  CheckInputValues();
}

// A storage coefficient, conductivity or leakage coefficient below 0 or not
// a number, or an aquifer thickness of 0 or less, turns the cell equations
// unstable and the heads NaN or huge. Only the no-data value (or less) is
// no data: a NaN is refused. Every process ends alike, naming the first such
// value over all of them (by layer, grid, row and column). The top layer's
// thickness comes from the soil table.
void gwflowclass::CheckInputValues() {
  struct Checked {
    const Matrix2* grid;
    const char* name;
    bool positive;  // > 0 rather than >= 0
  };
  constexpr int kPerLayer = 5;
  const auto checked = [&](int n) {
    const GroundwaterLayer& l = layer(n);
    // The position in this array is part of the key built below and picks the name again when the
    // key is decoded, so the order also decides which grid is reported first. Layer 1 passes null
    // for its thickness because SetTopLayerThickness overwrites it later.
    return std::array<Checked, kPerLayer>{
        {{l.storage, "gw_storage_coeff_", false},
         {l.kx, "gw_k_x_", false},
         {l.ky, "gw_k_y_", false},
         {l.kolmation, "gw_kolmation_", false},
         {n > 1 ? l.thickness : nullptr, "aquifer_thickness_", true}}};
  };
  const GridGeometry& g = geometry();
  const double nodata = g.nodata;
  const CellDomain& own = cells();
  // Columns run from 1 to ncols and rows from 1 to nrows, so one extra place in each keeps a
  // column from spilling into the next row and a row into the next grid.
  const double width = static_cast<double>(g.ncols) + 1.0;
  const double per_grid = width * (static_cast<double>(g.nrows) + 1.0);
  double first = -1.0;  // (layer - 1, grid) major, then row and column
  double value = 0.0;
  // The loops run in the order of the key and stop at the first hit, so `first` is the smallest
  // key of this process; it stays at -1 when nothing is refused.
  for (int n = 1; n <= layer_count() && first < 0.0; ++n) {
    const auto grids = checked(n);
    for (int i = 0; i < kPerLayer && first < 0.0; ++i) {
      if (grids[i].grid == nullptr) continue;
      for (int r = own.first_row(); r <= own.last_row() && first < 0.0; ++r) {
        const CellDomain::Row row = own.row(r);
        for (int c = row.first; c <= row.last; ++c) {
          const double v = (*grids[i].grid)[r][c];
          // A NaN compares false with the no-data value, so it is not skipped here and fails the
          // isfinite test that follows.
          if (!row.Own(c) || v <= nodata) continue;
          if (std::isfinite(v) && (grids[i].positive ? v > 0.0 : v >= 0.0)) continue;
          first = ((n - 1) * kPerLayer + i) * per_grid + r * width + c;
          value = v;
          break;
        }
      }
    }
  }
  // Called whether or not this process found something, so that the processes agree on one result.
  // From here on only the agreed key is used, not the local `first`.
  const RefusedValue refused = FirstRefusedValue(first, value);
  if (!refused.found) return;
  const double found = refused.index;
  // Undoes the key. With 19 rows and 9 columns, width is 10 and per_grid 200; layer 2, array
  // position 1, row 3, column 4 gives (5 + 1) * 200 + 30 + 4 = 1234. Dividing back gives grid 6
  // and cell 34, thus row 3 and column 4, and grid 6 is position 1 of layer 2.
  const auto grid = static_cast<int>(found / per_grid);
  const double cell = found - grid * per_grid;
  const auto r = static_cast<int>(cell / width);
  const auto c = static_cast<int>(cell - r * width);
  const Checked what = checked(grid / kPerLayer + 1)[static_cast<std::size_t>(grid % kPerLayer)];
  Fatal(*diag_, kCodeGroundwaterInputValue,
        "in modul " + name_ + ": the grid " + Numbered(what.name, grid / kPerLayer + 1) +
            " holds " + refused.Text() + " at row " + std::to_string(r) + ", column " +
            std::to_string(c) +
            (what.positive ? "; aquifer thicknesses must be more than 0"
                           : "; storage coefficients, conductivities and leakage coefficients "
                             "must be finite and 0 or more"));
}

// The aquifer thickness read for layer 1 serves only as a mask: where it and the soil type both
// hold data, the soil profile's total depth replaces it. This must happen before FillLayerGrids,
// which uses the thickness.
void gwflowclass::SetTopLayerThickness() {
  if (layer_count() < 1) return;
  Matrix2& b = *layer(1).thickness;
  const double nodata = geometry().nodata;
  const std::vector<SoilEntry>* soils = settings_.soil_table.get();
  const CellDomain& own = cells();
  ForEachOwnCell(own, [&](int r, int c) {
    const double type = (*soil_types_)[r][c];
    // The negated test also turns a NaN in either grid into no-data, so that it never reaches the
    // table lookup.
    if (!(b[r][c] > nodata && type > nodata)) {
      b[r][c] = nodata;
      return;
    }
    // Entry 0 of the table is not accepted as a soil. With 10 entries, types from 1 up to but not
    // including 10 pass, and the cast below cuts off fractions, so 3.7 selects entry 3.
    if (soils == nullptr || !(type >= 1.0 && type < static_cast<double>(soils->size())))
      Fatal(*diag_, kCodeSoilCodeMissing,
            "the grid \"soil_types\" holds no entry of the soil table at row " + std::to_string(r) +
                ", column " + std::to_string(c) + " (" + name_ + ")");
    b[r][c] = (*soils)[static_cast<std::size_t>(type)].totalDepth;
  });
  // The loop wrote own cells only; without the exchange the neighbouring rows would still hold the
  // thickness from before.
  MPIExchangeHaloGrid(grid_table().Search(Numbered("aquifer_thickness_", 1)), &b);
}

// The distance is negative below ground: elevation 250 and distance -2.5 give a head of 247.5.
// Only where the water table lies within 1 mm of the surface does standing water count, converted
// from mm, so 30 mm adds 0.03 m. Once a pond grid is in use the silting-up storage is ignored,
// even where the pond is empty.
double gwflowclass::StartHead(int r, int c) const {
  const double distance = (*distance_)[r][c];
  double head = (*elevation_)[r][c] + distance;
  const bool at_surface = std::fabs(distance) < 0.001;
  if (pond_ != nullptr) {
    if (at_surface) head += (*pond_)[r][c] / 1000.0;
  } else if (surface_storage_ != nullptr && (*surface_storage_)[r][c] > 0.0 && at_surface) {
    head += (*surface_storage_)[r][c] / 1000.0;
  }
  return head;
}

// Enters the grids in two rounds at consecutive table indices: first the two head grids of all
// layers, then the other nine layer by layer. The second round needs the heads, whether they were
// read or computed.
void gwflowclass::RegisterLayerGrids() {
  if (layer_count() < 1) return;
  int index = grid_table().FirstFreeIndex();
  const auto check_free = [&] {
    if (index < 1 || index > kLastGridIndex || grid_table()[index].in_use)
      Fatal(*diag_, kCodeGridTableFull,
            "no free grid (gridmaxanzahl must be larger than " +
                std::to_string(kGridTableSize - 1) + ")!\n");
  };
  // Tests the first entry before any head file is read.
  check_free();
  // Each at the next entry of the table, which must be free.
  const auto enter = [&](GroundwaterLayer& l, Matrix2& data, const OwnGridDescription& d) {
    check_free();
    // The table keeps the address of the matrix, so layers_ must not be resized once its grids are
    // entered. The index moves on with the call, which is why index - 1 names the grid just
    // entered.
    l.entries.push_back(RegisterOwn(&data, d, nullptr, index++));
  };
  constexpr GridRowSet kHalo = GridRowSet::kOwnAndHalo;
  const CellDomain& own = cells();
  for (int n = 1; n <= layer_count(); ++n) {
    GroundwaterLayer& l = layer(n);
    const gw::LayerFiles& f = gw_.layer[static_cast<std::size_t>(n - 1)];
    const std::string head_id = Numbered("gw_head_", n);
    const std::string old_id = Numbered("gw_head_old_", n);
    const OwnGridDescription heads{
        .name = head_id, .file = f.heads.file, .write_code = f.heads.write_code, .rows = kHalo};
    const OwnGridDescription old_heads{
        .name = old_id, .file = f.old_heads, .write_code = f.heads.write_code, .rows = kHalo};
    // A saved state brings both heads with their halo rows, so neither StartHead nor an exchange
    // is needed for them.
    if (gw_.start_state.ReadsWholeState()) {
      GridReadOptions options;
      options.halo = true;
      options.module_name = name_;
      options.state = true;
      ReadGrid(f.heads.file, l.head, options);
      ReadGrid(f.old_heads, l.head_old, options);
      enter(l, l.head, heads);
      enter(l, l.head_old, old_heads);
      continue;
    }
    l.head = NewOwnGrid(kHeldGrid);
    // StartHead does not depend on the layer, so without a saved state all layers start from the
    // same head and no vertical gradient exists between them.
    ForEachOwnCell(own, [&](int r, int c) { l.head[r][c] = StartHead(r, c); });
    enter(l, l.head, heads);
    MPIExchangeHaloGrid(index - 1, &l.head);
    l.head_old = NewOwnGrid(kHeldGrid);
    ForEachOwnCell(own, [&](int r, int c) { l.head_old[r][c] = l.head[r][c]; });
    enter(l, l.head_old, old_heads);
    MPIExchangeHaloGrid(index - 1, &l.head_old);
  }
  // Goes from the top down because the upper limit of a layer is computed from the finished one
  // above it.
  for (int n = 1; n <= layer_count(); ++n) {
    GroundwaterLayer& l = layer(n);
    const gw::LayerFiles& f = gw_.layer[static_cast<std::size_t>(n - 1)];
    FillLayerGrids(l, n);
    const auto id = [n](std::string_view name) { return Numbered(name, n); };
    const int first = index;
    enter(l, l.head_old_old, {.name = id("gw_head_old_old_"), .rows = kHalo});
    enter(l, l.head_prev_sweep, {.name = id("gw_head_old_old_")});
    enter(l, l.tx, {.name = id("gw_transmissivity_x_"), .rows = kHalo});
    enter(l, l.ty, {.name = id("gw_transmissivity_y_"), .rows = kHalo});
    enter(l, l.qx,
          {.name = id(kGroundwaterFlowXPrefix),
           .file = f.flow_x.file,
           .write_code = f.flow_x.write_code,
           .rows = kHalo});
    enter(l, l.qy,
          {.name = id(kGroundwaterFlowYPrefix),
           .file = f.flow_y.file,
           .write_code = f.flow_y.write_code,
           .rows = kHalo});
    enter(l, l.balance,
          {.name = id("gw_balance"), .file = f.balance.file, .write_code = f.balance.write_code});
    enter(l, l.leakage, {.name = id(kGroundwaterLeakagePrefix)});
    enter(l, l.upper, {.name = id("aquifer_upper_limit"), .rows = kHalo});
    for (Matrix2* m : {&l.head_old_old, &l.tx, &l.ty, &l.qx, &l.qy, &l.upper}) {
      // Finds the entry by address, since grids with and without halo rows are entered in mixed
      // order. The search ends because all six were entered from `first` on; a grid added to this
      // list must be entered above as well.
      int at = first;
      while (grid_table()[at].data != m) ++at;
      MPIExchangeHaloGrid(at, m);
    }
  }
  RefreshNeighbourInputs();
  BuildCellKinds();
  FindSweepBorders();
}

// The grids of layer n after its heads: copies of the heads, the starting
// transmissivities, zero flows and the layer's upper limit.
void gwflowclass::FillLayerGrids(GroundwaterLayer& l, int n) {
  // NewOwnGrid presets these to no-data and the loop below fills own cells only, so the halo rows
  // become valid with the exchange in RegisterLayerGrids.
  for (Matrix2* m : {&l.head_old_old, &l.tx, &l.ty, &l.qx, &l.qy, &l.upper})
    *m = NewOwnGrid(kHeldGrid);
  for (Matrix2* m : {&l.head_prev_sweep, &l.balance, &l.leakage}) *m = NewOwnGrid(kOwnRowsGrid);
  const GroundwaterLayer* above = n > 1 ? &layer(n - 1) : nullptr;
  ForEachOwnCell(cells(), [&](int r, int c) {
    const double h = l.head[r][c];
    l.head_old_old[r][c] = h;
    l.head_prev_sweep[r][c] = h;
    // A thickness of 10 and a distance of -2.5 leave 7.5 m, which with kx = 1e-4 gives tx =
    // 7.5e-4.
    const double saturated = (*l.thickness)[r][c] + (*distance_)[r][c];
    l.tx[r][c] = saturated * (*l.kx)[r][c];
    l.ty[r][c] = saturated * (*l.ky)[r][c];
    l.qx[r][c] = 0.0;
    l.qy[r][c] = 0.0;
    l.balance[r][c] = 0.0;
    l.leakage[r][c] = 0.0;
    // Elevation 250 with thicknesses 2 and 10 puts the tops of layers 1, 2 and 3 at 250, 248 and
    // 238.
    l.upper[r][c] =
        above == nullptr ? (*elevation_)[r][c] : above->upper[r][c] - (*above->thickness)[r][c];
  });
}

// The row is compared with the own strip first, so Own is asked only about rows this process
// computes.
bool gwflowclass::ControlCellIsOwn() const {
  const int row = gw_.control_row;
  const int col = gw_.control_column;
  if (row < 1 || row < geometry().first_row || row > geometry().last_row) return false;
  return cells().Own(row, col);
}

// Only the process that owns the control cell creates the file and sizes the buffer; on the others
// control_point_ stays false and the capacity 0. A control row below 1 turns the output off
// everywhere.
void gwflowclass::CreateControlPointFile() {
  if (gw_.control_row < 1 || !ControlCellIsOwn()) return;
  std::string header = "YY\tMM\tDD\tHH\tcontrol_point_fluxes[" + std::to_string(gw_.control_row) +
                       "][" + std::to_string(gw_.control_column) + "]";
  for (int n = 1; n <= layer_count(); ++n) {
    const std::string lr = "[lr: " + std::to_string(n) + ", ";
    // Six columns per layer, matching the 6 L values of a buffered record.
    header += lr + "1]\t" + lr + "2]\t" + lr + "3]\t" + lr + "4]\t" + lr + "up]\t" + lr + "down]\t";
  }
  CreateOutputText(*diag_, gw_.control_file, "control-point file of the groundwater model",
                   header + "\n",
                   "error opening file for gw-fluxes (single point) \n-> check disk space or user "
                   "rights",
                   kCodeDetailFileOpen, kCodeDetailFileOpen);
  control_point_ = true;
  // As many records as fit into the bytes of a statistics buffer.
  const long record_bytes = (6L * layer_count() + 1) * 8 + 32;
  // With 2 layers a record takes 13 * 8 + 32 = 136 bytes, the 32 being its four date numbers at 8
  // bytes. The lower bound of 1 keeps room for a record however many layers there are.
  control_buffer_.capacity = std::max(1L, kStatisticsBufferBytes / record_bytes);
  control_buffer_.count = 0;
  control_buffer_.dates.assign(static_cast<std::size_t>(4 * control_buffer_.capacity), 0);
  control_buffer_.values.assign(
      static_cast<std::size_t>((6 * layer_count() + 1) * control_buffer_.capacity), 0.0);
}

}  // namespace torva

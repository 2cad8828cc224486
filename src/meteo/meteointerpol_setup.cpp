// Set-up of an interpolator beyond its section: the statistics table, the
// cell coordinates, the station geometry of the method (anisotropy, rotated
// frame, mesh orientation and spacings, look-up stations, station mesh and
// splines), the grid list and the monthly scenario grid.
#include <algorithm>
#include <string>

#include "app/base/model_outputs.h"
#include "app/base/splines.h"
#include "app/base/statistics_list.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "grids/grid_reader.h"
#include "grids/zones.h"
#include "meteo/meteointerpol.h"

namespace torva {

namespace {

constexpr double kDegreesToRadians = 0.017453292519944444;
constexpr int kStatisticsPrecision = 3;
constexpr const char* kMeshMessage =
    "Error converting the station coordinates into a grid:\nThe actual version of Torva-Vex "
    "accepts only station meshs\nwith an equal number of more or less equally spaced "
    "stations\nin each column, whereas the total number of both, rows \nand columns, are each "
    "virtually unlimited\n";

// These four methods need stations that form a mesh. They take their orientation from the stations
// and can end up with mesh_fallback_ set.
bool IsMeshMethod(InterpolationMethod m) {
  return m == InterpolationMethod::kBilinear || m == InterpolationMethod::kBilinearGradients ||
         m == InterpolationMethod::kSpline || m == InterpolationMethod::kSplineGradients;
}

bool IsSplineMethod(InterpolationMethod m) {
  return m == InterpolationMethod::kSpline || m == InterpolationMethod::kSplineGradients;
}

}  // namespace

// An empty vector stands for a frame that is not turned, and the stations' own coordinates then
// serve. Callers need not ask which case holds, but the span is a view and lasts no longer than
// the data behind it.
std::span<const double> meteointerpol::RotatedX(int k) const {
  const RotatedStations& r = rotated_[static_cast<std::size_t>(k)];
  return r.x.empty() ? input_->station_file(k).xs() : std::span<const double>(r.x);
}

std::span<const double> meteointerpol::RotatedY(int k) const {
  const RotatedStations& r = rotated_[static_cast<std::size_t>(k)];
  return r.y.empty() ? input_->station_file(k).ys() : std::span<const double>(r.y);
}

void meteointerpol::SetUpStatistics(StatisticsList& statistics) {
  // Zones not ranked yet hold no records: no zone columns then.
  const ZoneData* zones = settings_.zones.get();
  // Record 0 comes in addition to the counted zones, so a count of 5 needs 6 records; with 5 or
  // fewer the zones are treated as not ranked.
  if (zones != nullptr && zones->zones.size() <= static_cast<std::size_t>(zones->count))
    zones = nullptr;
  const int n = zones != nullptr ? zones->count : 0;
  // Slot 0 exists even without zones. ZoneOfCode sends cells of no known zone there.
  zone_sums_.assign(static_cast<std::size_t>(n) + 1, ZoneSums{});
  for (int z = 0; z <= n && zones != nullptr; ++z) {
    const ZoneRecord& zone = zones->zones.at(static_cast<std::size_t>(z));
    zone_sums_[static_cast<std::size_t>(z)] = {0.0, 0.0, zone.code, zone.share, 0.0};
  }
  const GridGeometry& g = geometry();
  TableOutput table{section_.stat_file_name, section_.stat_code};
  // The layout carries a span over zone_sums_, not a copy, so the vector must have its final size
  // and its codes and shares before this point.
  statistics_ = std::make_unique<zonalstatistic>(
      *diag_, ZoneLayout{cell_areas_, g.nrows, g.ncols, std::span<ZoneSums>(zone_sums_), n}, table,
      RunTableFormat(settings_, kStatisticsPrecision));
  statistics_->WriteHeader(MethodDescription(), "", statistics);
}

// Has to run before SetUpStationGeometry, which reads the cell coordinates when it turns them and
// when it chooses look-up stations. If either coordinate grid is absent, both are replaced by the
// interpolator's own.
void meteointerpol::SetUpCoordinates() {
  const GridGeometry& g = geometry();
  if (coord_x_ == nullptr || coord_y_ == nullptr) {
    // The lower-left corner of every cell, as the set-up's coordinate grids
    // hold it.
    own_coord_x_ = matrix(g.first_row, g.last_row, 1, g.ncols, g.nrows);
    own_coord_y_ = matrix(g.first_row, g.last_row, 1, g.ncols, g.nrows);
    for (int r = g.first_row; r <= g.last_row; ++r)
      for (int c = 1; c <= g.ncols; ++c) {
        // Columns count from 1 at the left, rows from 1 at the top. With a corner of 1000 and
        // cells of 100, column 3 starts at 1200; with 50 rows, row 50 lies at yllcorner and row 1
        // lies 4900 above it.
        own_coord_x_[r][c] = g.xllcorner + (c - 1) * g.cellsize;
        own_coord_y_[r][c] = g.yllcorner + (g.nrows - r) * g.cellsize;
      }
    coord_x_ = &own_coord_x_;
    coord_y_ = &own_coord_y_;
  }
  // Until BuildRotatedGrids finds a turned frame, the rotated coordinates are the plain ones, so
  // readers can use these pointers in both cases.
  rotated_coord_x_ = coord_x_;
  rotated_coord_y_ = coord_y_;
}

// The steps build on one another: slope and ratio give the frame, the frame turns stations and
// cells, the turned stations give the spacing, and the spacing gives the mesh or the look-up
// corners.
void meteointerpol::SetUpStationGeometry() {
  const MeteoSection& s = section_;
  const StationFile& f0 = input_->station_file(0);
  idw_.weight = s.idw_weight;
  idw_.code = IdwCode(s.idw_weight);
  idw_.max_distance = s.max_distance;
  idw_.nodata = nodata_;
  lapse_ = LapseRateSettings(s.lapse_rate, s.inversion_height, s.upper_lapse_rate,
                             s.keep_zero_values != 0);

  double slope = s.anisotropy_slope;
  double ratio = s.anisotropy_ratio;
  if (IsMeshMethod(method_)) {
    // The mesh's own orientation replaces the section's anisotropy.
    const MeshOrientation o = torva::FindNearestStations(f0.xs(), f0.ys());
    slope = o.slope_deg;
    ratio = o.ratio;
    mesh_fallback_ = !o.usable;
  }
  anisotropy_slope_ = slope * kDegreesToRadians;
  // Set after the mesh has had its say, because BuildRotatedGrids and the distance weighting both
  // test this ratio to see whether the frame is turned.
  idw_.ratio = ratio;
  const GridGeometry& g = geometry();
  frame_ = RotatedFrame{g.xllcorner, g.yllcorner, anisotropy_slope_};
  // All station files go through the same frame as the cells; otherwise distances between the two
  // would mean nothing.
  for (int k = 0; k < input_->station_file_count(); ++k) {
    const StationFile& f = input_->station_file(k);
    rotated_[static_cast<std::size_t>(k)] =
        torva::SetupAnisotropy(*diag_, frame_, ratio, f.xs(), f.ys());
  }
  BuildRotatedGrids();
  spacing_ = torva::AverageStationDistance(*diag_, RotatedX(0), RotatedY(0));

  // Stations in a single line have no spacing in one direction, for example dx 500 and dy 0, and
  // cannot form a mesh.
  if (IsMeshMethod(method_) && !mesh_fallback_ && (spacing_.dx <= 0.0 || spacing_.dy <= 0.0))
    mesh_fallback_ = true;
  // Splines need the stations sorted into full rows and columns, while the bilinear methods need
  // just the corner stations of a cell.
  if (IsMeshMethod(method_) && !mesh_fallback_) {
    if (IsSplineMethod(method_))
      StationsToMesh(0);
    else
      ChooseLookupStations();
  }
  // Asked last, since StationsToMesh can still set the fallback when it finds a single row or
  // column.
  if (mesh_fallback_)
    *diag_ << "WARNING: the stations of " << name_
           << " form no station mesh (too few stations, or stations without neighbours in "
              "both directions): method "
           << MethodNumber(method_) << " interpolates by inverse distance weighting instead"
           << "[end-entry]";
}

// Allocates and registers the turned coordinates of the cells, then points the rotated coordinates
// at them. With a ratio of 1 or more nothing is allocated and the plain grids stay in use.
void meteointerpol::BuildRotatedGrids() {
  if (!(idw_.ratio < 1.0)) return;
  const GridGeometry& g = geometry();
  rotated_grid_x_ = matrix(g.first_row, g.last_row, 1, g.ncols, g.nrows);
  rotated_grid_y_ = matrix(g.first_row, g.last_row, 1, g.ncols, g.nrows);
  for (int r = g.first_row; r <= g.last_row; ++r)
    for (int c = 1; c <= g.ncols; ++c) {
      const PlanePoint p = RotateCell(frame_, (*coord_x_)[r][c], (*coord_y_)[r][c], g.nodata);
      rotated_grid_x_[r][c] = p.x;
      rotated_grid_y_[r][c] = p.y;
    }
  // The registered entry points at the member grid itself, so the grid has to keep its storage for
  // as long as its entry stands.
  const auto register_grid = [&](Matrix2& grid, const std::string& id) {
    return RegisterOwnGrid(
        GridSpec{.file = id, .data = &grid, .levels = 0, .identifier = id},
        "no more free grids in memeory, (max. " + std::to_string(kGridTableFullIndex) + ")!");
  };
  rotated_entry_x_ = register_grid(rotated_grid_x_, "CoordXRot_" + name_);
  rotated_entry_y_ = register_grid(rotated_grid_y_, "CoordYRot_" + name_);
  rotated_coord_x_ = &rotated_grid_x_;
  rotated_coord_y_ = &rotated_grid_y_;
}

// The stations do not move between steps, so the corners of a cell are searched once here and
// merely looked up in the cell loop. Needs spacing_ and the rotated coordinates.
void meteointerpol::ChooseLookupStations() {
  const GridGeometry& g = geometry();
  // Without a zone grid every cell takes its corners.
  CellRules rules;
  rules.domain_without_zone_grid = true;
  const CellDomain cells = this->cells().WithRules(rules);
  // The extra column lets the column number serve as index without a shift. With 100 columns and
  // first_row 5, row 7, column 3 lies at 2 * 101 + 3 = 205.
  const std::size_t width = static_cast<std::size_t>(g.ncols) + 1;
  lookup_.assign(static_cast<std::size_t>(std::max(0, g.last_row - g.first_row + 1)) * width,
                 LookupCorners{});
  *diag_ << "choosing look-up-stations...";
  const std::span<const double> rx = RotatedX(0);
  const std::span<const double> ry = RotatedY(0);
  for (int r = g.first_row; r <= g.last_row; ++r) {
    const CellDomain::Row row = cells.row(r);
    for (int c = row.first; c <= row.last; ++c) {
      // Cells that are not the process's own keep the default LookupCorners from the assign above.
      if (!row.Own(c)) continue;
      lookup_[static_cast<std::size_t>(r - g.first_row) * width + static_cast<std::size_t>(c)] =
          torva::ChooseLookupStations(rx, ry, spacing_, (*rotated_coord_x_)[r][c],
                                      (*rotated_coord_y_)[r][c]);
    }
    *diag_ << ".";
  }
  *diag_ << "[end-entry]";
}

// Sorts the stations into a mesh, allocates the grids the splines work in and builds the spline
// object. It may give up and set mesh_fallback_, in which case splines_ stays empty and
// ComputeSplines is not called.
void meteointerpol::StationsToMesh(int k) {
  const std::vector<std::vector<int>> columns =
      StationMeshColumns(RotatedX(k), RotatedY(k), spacing_);
  // The mesh has to be a full rectangle: columns of 4, 4 and 3 stations end the run.
  for (const std::vector<int>& column : columns)
    if (column.size() != columns.front().size()) Fatal(*diag_, kCodeStationMesh, kMeshMessage);
  mesh_rows_ = static_cast<int>(columns.front().size());
  mesh_columns_ = static_cast<int>(columns.size());
  if (mesh_rows_ < 2 || mesh_columns_ < 2) {
    // A single row or column carries no surface.
    mesh_fallback_ = true;
    mesh_rows_ = mesh_columns_ = 0;
    return;
  }
  const GridGeometry& g = geometry();
  for (Matrix2* m : {&mesh_index_, &mesh_x_, &mesh_y_, &mesh_values_, &mesh_second_derivatives_})
    *m = matrix(1, mesh_rows_, 1, mesh_columns_, 0);
  const std::span<const double> rx = RotatedX(0);
  const std::span<const double> ry = RotatedY(0);
  for (int j = 1; j <= mesh_columns_; ++j)
    for (int i = 1; i <= mesh_rows_; ++i) {
      const int station = columns[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)];
      // Station numbers count from 1 and the coordinate spans from 0, hence the shift in the two
      // lines below.
      mesh_index_[i][j] = station;
      mesh_x_[i][j] = rx[static_cast<std::size_t>(station - 1)];
      mesh_y_[i][j] = ry[static_cast<std::size_t>(station - 1)];
    }
  // Filled with nodata so that InterpolatedValue can tell the cells for which the splines gave no
  // gradient. It has to be allocated before the row pointers are taken.
  if (method_ == InterpolationMethod::kSplineGradients) {
    gradient_grid_ = matrix(g.first_row, g.last_row, 1, g.ncols, g.nrows);
    gradient_grid_.Fill(g.nodata);
  }

  // Row pointers over all rows 1..nrows, null outside the own rows.
  const std::size_t rows = static_cast<std::size_t>(g.nrows) + 1;
  // These tables keep raw pointers into the rows of the grids, so none of those grids may be
  // allocated anew once the splines are set up.
  spline_x_rows_.assign(rows, nullptr);
  spline_y_rows_.assign(rows, nullptr);
  spline_mask_rows_.assign(rows, nullptr);
  spline_result_rows_.assign(rows, nullptr);
  spline_gradient_rows_.assign(rows, nullptr);
  for (int r = g.first_row; r <= g.last_row; ++r) {
    const std::size_t i = static_cast<std::size_t>(r);
    spline_x_rows_[i] = (*rotated_coord_x_)[r];
    spline_y_rows_[i] = (*rotated_coord_y_)[r];
    // Without a zone grid the coordinate grid stands in as the mask.
    spline_mask_rows_[i] = zone_grid_ != nullptr ? (*zone_grid_)[r] : (*coord_x_)[r];
    spline_result_rows_[i] = result_grid_[r];
    if (!gradient_grid_.empty()) spline_gradient_rows_[i] = gradient_grid_[r];
  }
  SplineMesh mesh;
  mesh.x = mesh_x_.rows();
  mesh.y = mesh_y_.rows();
  mesh.rows = mesh_rows_;
  mesh.cols = mesh_columns_;
  // The corner is the station in the last row and first column: with 4 rows and 6 columns, entry
  // [4][1].
  mesh.corner_x = mesh_x_[mesh_rows_][1];
  mesh.corner_y = mesh_y_[mesh_rows_][1];
  mesh.spacing_x = spacing_.dx;
  mesh.spacing_y = spacing_.dy;
  mesh.nodata = -9999.0;
  SplineTarget target;
  target.cell_x = spline_x_rows_.data();
  target.cell_y = spline_y_rows_.data();
  target.mask = spline_mask_rows_.data();
  target.nrows = g.nrows;
  target.ncols = g.ncols;
  target.xllcorner = g.xllcorner;
  target.yllcorner = g.yllcorner;
  target.cellsize = g.cellsize;
  target.nodata = g.nodata;
  splines_ = std::make_unique<TSplines>(*diag_, mesh, target, anisotropy_slope_, 1.0, 0);
}

// All processes have to call this together, because the broadcasts wait for everyone. The
// destination is allocated on first use and filled again later, so pointers to it stay good.
void meteointerpol::ReadWholeGrid(const std::string& name, Matrix2& dest, int fill_code) {
  const GridGeometry& g = geometry();
  if (dest.empty()) {
    dest = matrix(1, g.nrows, 1, g.ncols, g.nrows);
    dest.Fill(g.nodata);
  }
  // Process 0, which holds the whole zone grid that places images and fills
  // holes, reads; every process then holds the whole grid, so that a value
  // at any point is the same everywhere.
  const bool several = par::Size() > 1;
  int code = 0;
  if (par::Rank() == 0) {
    GridReadOptions options;
    options.fill_code = fill_code;
    options.allocate = false;
    options.module_name = name_;
    options.zone_grid = zone_grid_;
    options.log_file = "modell_0.log";
    GridReadState state;
    state.image = image_georeference();
    state.mapping = PixelMapping{section_.gif_f1, section_.gif_x1, section_.gif_threshold,
                                 section_.gif_f2, section_.gif_x2};
    // Moved into the state and back after the read, so that what has already been said is
    // remembered from one read to the next.
    state.resampled_said = std::move(resampled_said_);
    try {
      torva::ReadGrid(*diag_, g, PrependDirectory(settings_.input_directory, name), dest, options,
                      state);
      resampled_said_ = std::move(state.resampled_said);
    } catch (const FatalError& e) {
      // With several processes the error must not leave here: the others already wait in the
      // broadcast and would hang. The code is sent instead, and all throw it together.
      if (!several) throw;
      code = e.code;
    }
  }
  if (!several) return;
  par::Broadcast(&code, 1, 0);
  if (code != 0) throw FatalError{code};
  // Columns count from 1, so the data of a row starts one behind its pointer.
  for (int r = 1; r <= g.nrows; ++r) par::Broadcast(dest[r] + 1, g.ncols, 0);
}

// The image georeference has to be known before the first ReadWholeGrid, which passes it to the
// reader.
void meteointerpol::SetUpGridList() {
  GridListFile& list = *input_->grid_list();
  SetImageGeoreference(list.image_x(), list.image_y(), list.image_cellsize(), zone_grid_);
  const GridGeometry& g = geometry();
  grid_read_ = matrix(1, g.nrows, 1, g.ncols, g.nrows);
  grid_read_.Fill(g.nodata);
}

void meteointerpol::SetUpScenarioGrid() {
  scenario_month_ = settings_.start.month;
  // Month 12 stays 12 and 13 becomes 1. Month 0 gives (-1) % 12 + 1 = 0, as the remainder keeps
  // its sign, and the next line then leaves without a grid.
  const int month = (scenario_month_ - 1) % 12 + 1;
  if (month < 1) return;
  ReadWholeGrid(section_.scenario_grid_names[static_cast<std::size_t>(month)], scenario_grid_, 1);
  // The entry goes directly behind the result grid, so result_grid_index_ has to be set by now.
  scenario_entry_ =
      RegisterOwnGridAt(result_grid_index_ + 1, GridSpec{.file = "scenariogrid_" + name_,
                                                         .data = &scenario_grid_,
                                                         .levels = 0,
                                                         .identifier = "scenariogrid_" + name_});
}

}  // namespace torva

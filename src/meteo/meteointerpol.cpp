/*
 * Builds the interpolator of one meteorological variable, advances its input from record to
 * record, describes its method in words and takes it down again. The control section is read early
 * in construction, because the rows of the result grid, the method and the input files all follow
 * from it; the result grid is registered next, then statistics, input and station geometry are
 * prepared. Later steps test the method chosen there to decide which parts they need. ReadNext
 * keeps the regression set in step with the input. A failed construction and DeleteModule share
 * one release routine.
 */
#include "meteo/meteointerpol.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "app/base/splines.h"
#include "app/base/statistics_list.h"
#include "core/build_stamp.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_names.h"

namespace torva {

namespace {

// Formats in two passes: the first only measures, the second writes. The measuring pass uses up
// its argument list, hence the copy. The buffer has one extra byte for the terminating null that
// vsnprintf writes, and pop_back drops it again: "%d" with 42 measures 2, allocates 3 and returns
// "42". A negative size from a failed measurement gives an empty string.
__attribute__((format(printf, 1, 2))) std::string Printf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list copy;
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(static_cast<std::size_t>(size > 0 ? size : 0) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.pop_back();
  return text;
}

}  // namespace

meteointerpol::meteointerpol(const ModelSettings& settings, StatisticsList& statistics,
                             std::string_view name, int result_grid_index)
    : modelobject(settings), result_grid_index_(result_grid_index) {
  // Only the part before the first blank counts, so "Temp daily" becomes "Temp". Without a blank,
  // find returns npos and substr keeps the whole name.
  name_ = std::string(name.substr(0, name.find(' ')));
  // When a constructor throws, the destructor of its own class does not run, so whatever Construct
  // has registered up to that point has to be released here.
  try {
    Construct(statistics);
  } catch (...) {
    // The table must not keep the address of a grid that goes with this
    // object.
    ReleaseAll();
    RethrowAsFatal(kCodeUnexpected);
  }
}

// Defined here and not in the header because TSplines is only declared there, and destroying the
// unique_ptr to it needs the complete type from splines.h.
meteointerpol::~meteointerpol() = default;

void meteointerpol::Construct(StatisticsList& statistics) {
  *diag_ << "file meteoint, compiled at " << CompiledAt() << "[end-entry]";
  *diag_ << "DEBUG: initializing interpolator for " << name_ << "[end-entry]";

  if (settings_.spin_up != 0) {
    GridIndex(kHruGridId);
    GridIndex(kMasterUnitsGridId);
  }
  // Index 0 stands for a grid that was not found. The cell areas are required, while the
  // coordinate grids below are optional and leave their pointers null when absent.
  const int cell_areas = FindGrid(kRelCellAreaId, false);
  if (cell_areas == 0)
    Fatal(*diag_, kCodeNoCellAreas,
          "\n-----------------------------------------------------------\nTorva-Vex no longer "
          "works without a RelCellArea-Grid.\nIf this message appears, then something is wrong "
          "with the code,\nso please contact the author.\n"
          "-----------------------------------------------------------\n\n");
  cell_areas_ = grid_table()[cell_areas].data;
  if (const int x = FindGrid(kCoordXId, false); x != 0) coord_x_ = grid_table()[x].data;
  if (const int y = FindGrid(kCoordYId, false); y != 0) coord_y_ = grid_table()[y].data;

  // A virtual call during construction runs this class's own version, even if a derived class
  // overrides it. Everything below that uses section_ depends on it having run.
  ReadControlSection();

  // The result grid over the own rows; the grid list method reads whole
  // grids on process 0.
  const GridGeometry& g = geometry();
  int first = g.first_row;
  int last = g.last_row;
  // An empty method compares unequal to every enumerator, so this test may come before the check
  // that rejects a number outside 1..12.
  if (section_.method == InterpolationMethod::kReadGrid && rank() == 0) {
    first = 1;
    last = g.nrows;
  }
  result_grid_ = matrix(first, last, 1, g.ncols, 0);
  // Cells that no step writes keep the nodata value, and the grid already holds it when the
  // registration makes its address known.
  result_grid_.Fill(g.nodata);
  result_entry_ =
      RegisterOwnGridAt(result_grid_index_, GridSpec{.file = section_.result_grid_name,
                                                     .data = &result_grid_,
                                                     .levels = 0,
                                                     .identifier = name_,
                                                     .write_code = section_.result_write_code,
                                                     .rows = RowRange{first, last}});

  // Fatal does not return, so the optional is known to hold a value when it is dereferenced below.
  // The throw passes through the constructor's handler, which releases the result grid registered
  // just above.
  if (!section_.method)
    Fatal(*diag_, kCodeMeteoMethod,
          "error! interpolation method has to range from 1..12 (here: " +
              std::to_string(section_.method_number) + ")\n");
  method_ = *section_.method;
  // Must be set before the NoStation() calls further down, whose missing value is derived from
  // this bound: N = 999 gives -1000.
  nodata_.bound = section_.nodata_value;
  zone_grid_ = ZoneGrid();
  elevation_grid_ = ElevationGrid();
  // Without spin-up units_ stays null.
  if (settings_.spin_up != 0) units_ = grid_table()[GridIndex(kHruGridId)].data;

  if (section_.szen_use == 1 && UsesMonthlyGrids(section_.scenario_method)) SetUpScenarioGrid();
  SetUpStatistics(statistics);

  input_ = std::make_unique<MeteoInput>(*diag_, name_, method_, section_.nodata_value,
                                        settings_.start, settings_.end);
  // The grid outputs that wait for the end of the run wait for its last date.
  SetWriteDate(settings_.end);
  // The files have to be open before the first regression record is taken from the input below.
  input_->Open(section_.station_files, section_.regression_files);
  SetUpCoordinates();
  if (UsesStationFiles(method_)) SetUpStationGeometry();
  // The set stays missing until a fit or a regression record provides it.
  regression_.a.fill(nodata_.NoStation());
  regression_.c0 = nodata_.NoStation();
  if (UsesRegressionFiles(method_)) regression_ = input_->regression_file(1).parameters();
  if (UsesGridList(method_)) SetUpGridList();

  // The grid is optional and found by name: for name_ "Temp" the identifier is "ScalingGrid_Temp".
  // A null pointer means the values are not multiplied by a cell factor.
  if (const int scaling = FindGrid("ScalingGrid_" + name_, false); scaling != 0)
    scaling_grid_ = grid_table()[scaling].data;
}

// Moves the input's write date first, then gives this object the date of the current record, so
// that the grid outputs end with the same record as the input.
void meteointerpol::SetWriteDateToCurrent() {
  input_->SetWriteDateToCurrent();
  SetWriteDate(input_->GetDataDate());
}

void meteointerpol::ReadNext() {
  input_->ReadNext();
  // The end is tested after advancing. Once the data have run out, regression_ keeps the set of
  // the last record read.
  if (UsesRegressionFiles(method_) && !input_->EndOfData())
    regression_ = input_->regression_file(1).parameters();
}

ModelDate meteointerpol::GetDataDate() const { return input_->GetDataDate(); }

std::string meteointerpol::MethodDescription() const {
  const MeteoSection& s = section_;
  const char* name = name_.c_str();
  // A local copy, because the pointer taken from it below must stay valid until the text has been
  // formatted.
  const std::string zone_file = grid_table().zone_entry().file_name;
  const char* zones = zone_file.c_str();
  const char* control = settings_.control_file.c_str();
  // An entry the section lacks yields an empty name, and the lambda below yields 0 columns. With a
  // single station file, the gradient methods print "" and 0 for the residuals.
  const auto station_file = [&](std::size_t k) {
    return k < s.station_files.size() ? s.station_files[k].file_name.c_str() : "";
  };
  const auto columns = [&](std::size_t k) {
    return k < s.station_files.size() ? s.station_files[k].additional_columns : 0;
  };
  // There is no default case, so a compiler that checks switches over enumerations can report a
  // method added without a text.
  switch (method_) {
    case InterpolationMethod::kIdw:
      // Prints the distance as it was read, since max_distance may hold its square: a limit of 200
      // can be stored as 40000, but the text still shows 200.
      return Printf(
          "%s interpolated with idw from %s, zones from %s, weighting = %4.1f,  "
          "maxentf = %8.0f, control file %s, additional columns: %d",
          name, station_file(0), zones, s.idw_weight, s.max_distance_as_read, control, columns(0));
    // The braces are needed because a later case label may not jump past the initialization of
    // text. Every file name is followed by a comma, the last one too: files a and b give " a, b,"
    // before " zones from".
    case InterpolationMethod::kRegression: {
      std::string text = Printf("%s interpolated with regression from ", name);
      for (const std::string& file : s.regression_files) text += " " + file + ",";
      return text + Printf(" zones from %s, control file: %s", zones, control);
    }
    case InterpolationMethod::kIdwRegression:
      return Printf(
          "%s interpolated with idw+regression from %s, zones from %s,weighting = "
          "%4.1f, fraction distance: = %4.1f max distance = %8.0f, control file %s, "
          "additional columns: %d",
          name, station_file(0), zones, s.idw_weight, s.idw_fraction, s.max_distance_as_read,
          control, columns(0));
    case InterpolationMethod::kThiessen:
      return Printf(
          "%s interpolated with Thiessen from %s, zones from %s, control file %s, "
          "additional columns: %d",
          name, station_file(0), zones, control, columns(0));
    case InterpolationMethod::kBilinear:
      return Printf(
          "%s interpolated with bilinear interpolation from %s, zones from %s, "
          "control file %s, additional columns: %d",
          name, station_file(0), zones, control, columns(0));
    case InterpolationMethod::kSpline:
      return Printf(
          "%s interpolated with bicubic spline interpolation (%s, add. col.: %d), "
          "zones from %s, control file %s",
          name, station_file(0), columns(0), zones, control);
    // Both gradient methods take the gradients from station file 0 and the residuals from station
    // file 1; only the name of the interpolation differs.
    case InterpolationMethod::kBilinearGradients:
    case InterpolationMethod::kSplineGradients:
      return Printf(
          "%s interpolated with %s interpolation of gradients (%s, add. col.: %d) and "
          "residuals (%s, add. col.: %d), linearly combined, zones from %s, control "
          "file %s",
          name, method_ == InterpolationMethod::kSplineGradients ? "bicubic spline" : "bilinear",
          station_file(0), columns(0), station_file(1), columns(1), zones, control);
    case InterpolationMethod::kReadGrid:
      return Printf(
          "%s read in from grids containing already interpolated data (%s, add. col.: "
          "%d) zones from %s, control file %s",
          name, station_file(0), columns(0), zones, control);
    case InterpolationMethod::kElevationRegression:
      return Printf(
          "%s interpolated with elevation dependent regression for values taken from "
          "%s, control file %s",
          name, station_file(0), control);
    case InterpolationMethod::kIdwElevationRegression:
      return Printf(
          "%s interpolated with elevation dependent regression + idw, all values "
          "taken from %s, control file %s",
          name, station_file(0), control);
    case InterpolationMethod::kThiessenLapseRate:
      return Printf(
          "%s interpolated with Thiessen plus elevation lapserate, all values taken "
          "from %s, control file %s",
          name, station_file(0), control);
  }
  return "";
}

int meteointerpol::mesh_station(int row, int col) const {
  // 0 means no station. Methods that build no mesh leave mesh_rows_ at 0, so every row is turned
  // away before the matrix is touched.
  if (row < 1 || row > mesh_rows_ || col < 1 || col > mesh_columns_) return 0;
  return static_cast<int>(mesh_index_[row][col]);
}

LookupCorners meteointerpol::lookup_corners(int row, int col) const {
  const GridGeometry& g = geometry();
  if (lookup_.empty() || row < g.first_row || row > g.last_row || col < 0 || col > g.ncols)
    return LookupCorners{};
  // Each row holds ncols + 1 entries, as column 0 is stored too. With first_row 11 and ncols 4,
  // row 12 and column 3 give index 1 * 5 + 3 = 8.
  return lookup_[static_cast<std::size_t>(row - g.first_row) *
                     static_cast<std::size_t>(g.ncols + 1) +
                 static_cast<std::size_t>(col)];
}

void meteointerpol::DeleteModule() {
  *diag_ << "DEBUG: deleting interpolator for " << name_ << "[end-entry]";
  ReleaseAll();
  modelobject::DeleteModule();
}

// Also runs after a construction that stopped halfway, so it has to cope with parts that were
// never made: registrations and statistics are tested before their contents are used.
void meteointerpol::ReleaseAll() {
  if (scenario_entry_.registered()) {
    free_matrix(scenario_grid_);
    scenario_entry_.Release();
  }
  if (result_entry_.registered()) {
    free_matrix(result_grid_);
    result_entry_.Release();
  }
  rotated_entry_x_.Release();
  rotated_entry_y_.Release();
  free_matrix(rotated_grid_x_);
  free_matrix(rotated_grid_y_);
  if (statistics_) {
    // Finish needs the live object, so it comes before the reset that destroys it.
    statistics_->Finish();
    statistics_.reset();
  }
  splines_.reset();
  lookup_.clear();
  // clear() leaves the capacity allocated; this asks for the memory to be given back as well.
  lookup_.shrink_to_fit();
  // The list holds pointers because a list of Matrix2 values would hold copies, and the loop would
  // free those instead of the members.
  for (Matrix2* m : {&mesh_index_, &mesh_x_, &mesh_y_, &mesh_values_, &mesh_second_derivatives_,
                     &gradient_grid_, &grid_read_, &own_coord_x_, &own_coord_y_})
    free_matrix(*m);
}

}  // namespace torva

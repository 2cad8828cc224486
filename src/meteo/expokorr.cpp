// Set-up of the radiation correction: the section, the grids it reads and
// the grids it owns.
#include "meteo/expokorr.h"

#include <string>

#include "core/build_stamp.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/cell_domain.h"
#include "grids/grid_names.h"

namespace torva {

namespace {
constexpr int kFirstMethod = 1;
constexpr int kLastMethod = 4;
constexpr int kDefaultMethod = 2;
// Steps longer than this [min] keep a copy of the temperature for the night.
constexpr double kLongestStepWithoutNightCopy = 720.0;
}  // namespace

// The order matters: ReadSection sets the method flags that FindInputGrids and RegisterGrids test,
// and temperature_ must be known before RegisterGrids decides on a corrected temperature grid. The
// temperature lookup and the night copy stand outside the test of `on`, because the copy is also
// kept while the correction is off.
expokorrklasse::expokorrklasse(const ModelSettings& settings, StatisticsList& /*statistics*/)
    : teilmodellklasse(settings, "radiation_correction", 1, SectionUse::kRequired) {
  const bool on = IsActive() != 0;
  if (on) {
    ReadSection();
    FindInputGrids();
  }
  // Index 0 means not found. Without this grid sunshine_ stays null, no cell counts as dull and
  // FinishSums assumes a relative duration of 0.5.
  if (const int i = grid_table().Search(kSunshineDurationId); i != 0)
    sunshine_ = grid_table()[i].data;
  // The second identifier is tried only when the first is absent. With neither, temperature_ stays
  // null and both the night copy and the corrected temperature are left out.
  int temperature = grid_table().Search(kTemperatureId);
  if (temperature == 0) temperature = grid_table().Search(kTemperature14Id);
  if (temperature != 0) temperature_ = grid_table()[temperature].data;
  if (on) RegisterGrids();

  // The limit itself is excluded: a step of 720 minutes gets no copy, one of 1440 does.
  // CopyNightTemperature later tests the registration, so this condition is decided once, here.
  if (time_interval() > kLongestStepWithoutNightCopy && temperature_ != nullptr) {
    const GridGeometry& g = geometry();
    night_temperature_ = DomainMatrix(g.first_row, g.last_row);
    night_temperature_entry_ =
        RegisterOwnGrid(GridSpec{.file = "$$temperature_night$$",
                                 .data = &night_temperature_,
                                 .levels = 0,
                                 .identifier = kTemperatureNightId},
                        "no free grid left" + std::to_string(kGridTableFullIndex));
  }
}

void expokorrklasse::ReadSection() {
  *diag_ << "file expokorr, compiled at " << CompiledAt() << "[end-entry]";
  SectionReader& s = section();
  s.ReadValue(method_number_, "methode of correction for ");
  s.ReadValue(temperature_file_, "name of the TKORR-Grid for");
  s.ReadValue(temperature_write_code_, "Writegrid EXKORR for ");
  s.ReadValue(scaling_, "scaling factor for Tkorr for ");
  s.ReadValue(factor_file_, "name of the EXKORR-Grids for");
  s.ReadValue(factor_write_code_, "Writegrid EXKORR for ");
  s.ReadValue(shadow_file_, "name of the SHAPE-Grid for");
  s.ReadValue(shadow_write_code_, "Writegrid SHAPE for ");
  s.ReadValue(steps_between_, "number if timesteps for ");
  s.ReadValue(splittings_, "number of splittings for ");
  // A step must hold at least one sub-interval: with none the factor would
  // be 0 everywhere, and a negative count would never end the step.
  if (splittings_ < 1)
    Fatal(*diag_, kCodeControlFile,
          "error in control file, number of splittings for " + name_ +
              " has to be 1 or more, not " + std::to_string(splittings_));
  // An unknown method number does not stop the run but becomes 2; a 7 in the section thus switches
  // on both the shadow and the temperature correction.
  if (method_number_ < kFirstMethod || method_number_ > kLastMethod)
    method_number_ = kDefaultMethod;
  // The two flags are independent: method 1 has the shadow only, 2 has both, 3 has neither and 4
  // has the temperature only. The rest of the class tests the flags, not the number.
  shadow_by_terrain_ = method_number_ == 1 || method_number_ == 2;
  corrects_temperature_ = method_number_ == 2 || method_number_ == 4;
  if (!s.TryClose())
    Fatal(*diag_, kCodeControlClose, "error closing control file " + settings_.control_file);
}

void expokorrklasse::FindInputGrids() {
  elevation_ = grid_table()[GridIndex(kElevationGridId)].data;
  aspect_ = grid_table()[GridIndex(kAspectId)].data;
  slope_ = grid_table()[GridIndex(kSlopeId)].data;
  // Outside spin-up both pointers stay null, which is how FinishSums knows that there are no
  // master cells to copy from.
  if (settings_.spin_up != 0) {
    response_units_ = grid_table()[GridIndex(kHruGridId)].data;
    master_units_ = grid_table()[GridIndex(kMasterUnitsGridId)].data;
  }
  const GridGeometry& g = geometry();
  const Matrix2* zone = ZoneGrid();
  // Both ends of the range count, and a single absent row is enough to fail. The null test comes
  // first because HasRow is called through the pointer.
  const auto holds_own_rows = [&](const Matrix2* grid, int first, int last) {
    if (grid == nullptr) return false;
    for (int r = first; r <= last; ++r)
      if (!grid->HasRow(r)) return false;
    return true;
  };
  const auto require = [&](const Matrix2* grid, std::string_view id, int first, int last) {
    if (!holds_own_rows(grid, first, last))
      Fatal(*diag_, kCodeGridMissing,
            std::string(id) + " does not hold rows " + std::to_string(first) + " to " +
                std::to_string(last) + ", which " + name_ + " needs");
  };
  // Slope and aspect are read only in the process's own rows, also on process 0, so they need not
  // cover the whole grid as elevation and zones do there.
  require(aspect_, kAspectId, g.first_row, g.last_row);
  require(slope_, kSlopeId, g.first_row, g.last_row);
  // Process 0 traces the shadow over the whole grid.
  const bool whole = shadow_by_terrain_ && rank() == 0;
  // With 100 rows and own rows 1 to 25, process 0 asks for 1 to 100 when the method traces
  // shadows, and for 1 to 25 otherwise. TraceShadows gets the full row count and relies on this.
  require(elevation_, kElevationGridId, whole ? 1 : g.first_row, whole ? g.nrows : g.last_row);
  require(zone, "the zone grid", whole ? 1 : g.first_row, whole ? g.nrows : g.last_row);
}

Matrix2 expokorrklasse::DomainMatrix(int first, int last) {
  const GridGeometry& g = geometry();
  Matrix2 grid = matrix(first, last, 1, g.ncols, g.nrows);
  const Matrix2* zone = ZoneGrid();
  for (int r = first; r <= last; ++r) {
    // A row that the zone grid does not hold must not be indexed. `held` guards the read through
    // the short-circuit, and such a row becomes no-data throughout.
    const bool held = zone != nullptr && zone->HasRow(r);
    for (int c = 1; c <= g.ncols; ++c)
      grid[r][c] = held && (*zone)[r][c] != g.nodata ? 0.0 : g.nodata;
  }
  return grid;
}

// Needs the section values and temperature_. The specs carry the addresses of the member matrices,
// so later steps change the contents of these members in place and do not swap in other objects.
void expokorrklasse::RegisterGrids() {
  const GridGeometry& g = geometry();
  const std::string full = "no free grid left" + std::to_string(kGridTableFullIndex);
  const int first = g.first_row;
  const int last = g.last_row;
  // Each grid takes a free entry of its own: the table may hold gaps.
  factor_ = DomainMatrix(first, last);
  factor_entry_ = RegisterOwnGrid(GridSpec{.file = factor_file_,
                                           .data = &factor_,
                                           .levels = 0,
                                           .identifier = "radiation_correction",
                                           .write_code = factor_write_code_,
                                           .rows = RowRange{first, last}},
                                  full);
  // Process 0 holds the shadow of the whole grid because it traces for all processes and scatters
  // the result afterwards. The other processes, and process 0 under methods 3 and 4, hold their
  // own rows only.
  if (shadow_by_terrain_ && rank() == 0) {
    shadow_first_row_ = 1;
    shadow_last_row_ = g.nrows;
  } else {
    shadow_first_row_ = first;
    shadow_last_row_ = last;
  }
  shadow_ = DomainMatrix(shadow_first_row_, shadow_last_row_);
  shadow_entry_ = RegisterOwnGrid(GridSpec{.file = shadow_file_,
                                           .data = &shadow_,
                                           .levels = 0,
                                           .identifier = "Shadow",
                                           .write_code = shadow_write_code_,
                                           .rows = RowRange{shadow_first_row_, shadow_last_row_}},
                                  full);
  slope_radiation_ = DomainMatrix(first, last);
  slope_radiation_entry_ = RegisterOwnGrid(GridSpec{.file = kIeffMaxId,
                                                    .data = &slope_radiation_,
                                                    .levels = 0,
                                                    .identifier = kIeffMaxId,
                                                    .rows = RowRange{first, last}},
                                           full);
  // The first step computes.
  step_counter_ = steps_between_;
  // If the method asks for a correction but there is no temperature grid, the entry stays
  // unregistered. The step checks registered() before it touches this matrix, which is then empty.
  if (corrects_temperature_ && temperature_ != nullptr) {
    corrected_temperature_ = DomainMatrix(first, last);
    corrected_temperature_entry_ = RegisterOwnGrid(GridSpec{.file = temperature_file_,
                                                            .data = &corrected_temperature_,
                                                            .levels = 0,
                                                            .identifier = kCorrectedTemperatureId,
                                                            .write_code = temperature_write_code_,
                                                            .rows = RowRange{first, last}},
                                                   full);
  }
  // The names have served their purpose once the specs are built; no later member function reads
  // them.
  temperature_file_.clear();
  factor_file_.clear();
  shadow_file_.clear();
}

const Matrix2* expokorrklasse::GetCorrectedRadiation() const {
  return IsActive() == 1 ? &factor_ : nullptr;
}

// An entry is released before its matrix is emptied, so that the grid table does not lead to a
// grid without rows in between. The base class comes last, after the grids of this class are gone.
void expokorrklasse::DeleteModule() {
  night_temperature_entry_.Release();
  night_temperature_ = Matrix2();
  corrected_temperature_entry_.Release();
  corrected_temperature_ = Matrix2();
  shadow_entry_.Release();
  shadow_ = Matrix2();
  factor_entry_.Release();
  factor_ = Matrix2();
  slope_radiation_entry_.Release();
  slope_radiation_ = Matrix2();
  teilmodellklasse::DeleteModule();
}

}  // namespace torva

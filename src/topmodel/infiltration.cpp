// The infiltration model: "[infiltration_model]", its grids and statistics,
// and the infiltration excess of every zone cell in front of the soil step.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <span>
#include <string>

#include "core/build_stamp.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_names.h"
#include "grids/input_files.h"
#include "tables/soil_table.h"
#include "topmodel/bodenmod.h"
#include "topmodel/infiltration_physics.h"

namespace torva {

namespace {
constexpr int kInfexPrecision = 5;
constexpr const char* kInfexTitle = "Infiltrationueberschuss in mm je Zone  ";
}  // namespace

// The base constructor runs first, so IsActive() already answers for the soil model when this
// section is read. Excess calculation without an active soil model stops the run, because the step
// reads the soil model's storages, conductivities and root depths.
infiltrationsmodellklasse::infiltrationsmodellklasse(const ModelSettings& settings,
                                                     StatisticsList& statistics)
    : bodenmodellklasse(settings, statistics) {
  name_ = "infiltration_model";
  diag() << "initialisieren " << name_ << "[end-entry]";
  const std::string& path = settings_.control_file;
  SectionReader& reader = section();
  if (!reader.Open(path)) {
    diag() << "ERROR: error opening " << path << OpenFailureText(path) << "[end-entry]";
    throw FatalError{kCodeControlOpen};
  }
  reader.FindSection("[infiltration_model]", true);
  reader.ReadValue(switch_, "ignoranzparameter fuer Infiltrationsmodell, dem Vorfahr vom ");
  if (IsActive() == 0 && switch_ == 1) {
    diag() << "ERROR: ------------ Fehler in der Steuerdatei! ----------------\n"
           << "Das Infiltrationsmodell kann nur ausgefuehrt werden, wenn\n"
           << "auch das Bodenmodell ausgefuehrt wird. Da hier das Bodenmodell\n"
           << "nicht ausgefuehrt werden soll, kann das Modell nicht ordentlich\n"
           << "abgearbeitet werden. Ende...[end-entry]";
    throw FatalError{kCodeInfiltrationWithoutSoil};
  }
  // Without the soil model there are no cells to work on.
  if (switch_ != 0 && IsActive() != 0) ReadInfiltrationLines(statistics);
  if (!reader.TryClose()) {
    diag() << "ERROR: error closing " << path << "[end-entry]";
    throw FatalError{kCodeControlClose};
  }
}

// Reads the settings of the section, then sets up grids, outputs and statistic in that order: the
// output entries and the zone sums are built on grids and zones that must exist by then.
void infiltrationsmodellklasse::ReadInfiltrationLines(StatisticsList& statistics) {
  diag() << "file infilt, compiled at " << CompiledAt() << "[end-entry]";
  SectionReader& reader = section();
  double interval = 0.0;
  reader.ReadValue(interval, "Intervall fuer ");
  // Written as a negation so that NaN is refused together with zero and negative intervals.
  if (!(interval > 0.0)) reader.Missing("Intervall fuer ");
  std::string infex_file, marker_file, stat_file, stat_code;
  int infex_code = 0, marker_code = 0;
  reader.ReadValue(infex_file, "Name des Infiltrations-Ueberschuss-Grids fuer ");
  reader.ReadValue(infex_code, "Writegrid INFEX in ");
  reader.ReadValues(stat_file, stat_code, "Name des INFEXstatfiles fuer ");
  char* end = nullptr;
  const long code = std::strtol(stat_code.c_str(), &end, 10);
  // strtol leaves `end` at the start when it finds no digits, so an empty or purely textual code
  // counts as missing, while "12x" passes as 12. The range test makes the later cast to int
  // lossless.
  if (end == stat_code.c_str() || code < INT_MIN || code > INT_MAX)
    reader.Missing("Name des INFEXstatfiles fuer ");
  reader.ReadValue(marker_file, "Name des Saettigungs-Merker-Grids fuer ");
  reader.ReadValue(marker_code, "Writegrid Satt-Merker in ");
  reader.ReadValue(macropore_share_, "Durch Makroporen versickernder Anteil P fuer ");
  // The linear reservoirs of the soil step take this interval; the set-up's
  // conversions keep the section's.
  reservoir_interval_ = interval;

  fillable_porosity_ = &Data(GridIndex(kFillablePorosityId));
  const GridGeometry& g = geometry();
  for (Matrix2* m : {&infex_, &marker_}) {
    *m = matrix(g.first_row, g.last_row, 1, g.ncols, g.nrows);
    // Cells outside the zones keep nodata. Zone cells are then set to 0, so the first step finds a
    // marker below the saturation limit and works out a time to ponding.
    m->Fill(g.nodata);
  }
  ForEachZoneCell([&](int r, int c, int, double) { infex_[r][c] = marker_[r][c] = 0.0; });
  // The entry refers to infex_ by address, so the member has to stay in place until DeleteModule
  // releases the entry.
  infex_entry_ = RegisterOwnGrid(GridSpec{.file = infex_file,
                                          .data = &infex_,
                                          .identifier = kInfiltrationExcessId,
                                          .write_code = infex_code});
  marker_entry_ = RegisterOwnGrid(GridSpec{.file = marker_file,
                                           .data = &marker_,
                                           .identifier = kInfiltrationSaturationId,
                                           .write_code = marker_code});
  infiltration_excess_ = &infex_;

  infex_sums_ = NewZoneSums(false, &zones_.zones);
  TableOutput table{stat_file, static_cast<int>(code)};
  infex_statistic_ = NewZoneStatistic(infex_sums_, table, kInfexPrecision, kInfexTitle, name_,
                                      statistics, weighting_grid());
}

// The excess has to be worked out before the soil step, since InfiltrationCells lowers the water
// input in place and the soil must find only the remainder. Zone sums are reset before the cells
// add to them and reduced afterwards.
void infiltrationsmodellklasse::step(const ModelDate& date) {
  if (switch_ == 1 && IsActive() != 0) {
    teilmodellklasse::step(date);
    infex_statistic_->ResetZones();
    InfiltrationCells();
    infex_statistic_->Reduce(date, 0);
    WriteGridOutputs(infex_entry_.index(), 1, false);
    WriteGridOutputs(marker_entry_.index(), 1, false);
  }
  // The soil step writes its own progress line under the soil model's name.
  const std::string own = name_;
  // The base class reads name_ during its step, hence the temporary swap; the infiltration name is
  // needed again afterwards for this model's own messages.
  name_ = "soil_model";
  bodenmodellklasse::step(date);
  name_ = own;
}

void infiltrationsmodellklasse::InfiltrationCells() {
  using namespace topmodel;
  // A reference, not a copy: an input grid chosen by a nonzero index takes precedence over
  // precipitation, and whichever is used gets changed below.
  Matrix2& input = Data(input_grid_ != 0 ? input_grid_ : GridIndex(kPrecipitationId));
  ShareGlacierInput(input);
  const int nodata = static_cast<int>(geometry().nodata);
  const Matrix2& sd = grids_[std::size_t(SoilGrid::kSaturationDeficit)];
  const Matrix2& suz = grids_[std::size_t(SoilGrid::kSuz)];
  ForEachZoneCell([&](int r, int c, int j, double) {
    double result = 0.0;
    // Both sides are compared as truncated integers, so small fractions in the stored nodata value
    // do not matter. Without an ice and firn grid every zone cell takes the soil branch. Glacier
    // cells keep their input, and their zero excess still enters the zone statistic.
    if (ice_firn_ != nullptr && static_cast<int>((*ice_firn_)[r][c]) != nodata) {
      infex_[r][c] = marker_[r][c] = 0.0;
    } else {
      // The deepest root over the layers 1..layers_ is used, so depths of 0.3, 0.8 and 0.5 m give
      // 0.8 m for the storage term of the porosity.
      double root = (*root_depth_[1])[r][c];
      for (int l = 2; l <= layers_; ++l)
        root = std::max(root, (*root_depth_[std::size_t(l)])[r][c]);
      // Deficit and interflow storage are still those left by the preceding step, because the soil
      // step runs only after this loop.
      const double porosity = FillablePorosity(sd[r][c], suz[r][c], DrainableFraction(r, c),
                                               (*soil_storage_)[r][c], (*available_)[r][c], root);
      (*fillable_porosity_)[r][c] = porosity;
      // marker_ goes in with the state of the step before and is overwritten only after the call;
      // a cell that stayed saturated therefore skips the time to ponding.
      const InfiltrationResult f =
          InfiltrationStep(input[r][c], (*conductivity_)[r][c], porosity, SuctionOf(r, c),
                           marker_[r][c], macropore_share_);
      // Excess and remaining input add up to the old input. With 20 mm of input, 16 mm
      // infiltrating and a macropore share of 0.4, infex_ gets 4 * 0.6 = 2.4 mm and 17.6 mm stay
      // for the soil.
      input[r][c] = f.input;
      infex_[r][c] = f.infex;
      marker_[r][c] = f.marker;
      result = f.infex;
    }
    infex_statistic_->AddValue(r, c, j, result, 1.0);
  });
}

// Puts the excess table in front of the soil model's tables; the list holds plain pointers, and
// infex_statistic_ keeps the ownership.
std::vector<zonalstatistic*> infiltrationsmodellklasse::OwnStatistics() {
  std::vector<zonalstatistic*> tables = bodenmodellklasse::OwnStatistics();
  if (switch_ > 0) tables.insert(tables.begin(), infex_statistic_.get());
  return tables;
}

// Finishes the statistic first, then clears the shared pointer to infex_ before the grid entries
// are released, and leaves the base class to tear down its own part last.
void infiltrationsmodellklasse::DeleteModule() {
  if (switch_ > 0) {
    if (infex_statistic_) infex_statistic_->Finish();
    infiltration_excess_ = nullptr;
    marker_entry_.Release();
    infex_entry_.Release();
  }
  bodenmodellklasse::DeleteModule();
}

}  // namespace torva

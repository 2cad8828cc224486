// The settings around the column solver: [heat_transfer] with the heat
// values it gives the soil table, [unsatzon_tuning] and the reduced
// conductivity of permafrost.
#include <array>
#include <cmath>
#include <string>

#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/format.h"
#include "grids/grid_names.h"
#include "unsatzon/unsatzon.h"
#include "unsatzon/unsatzon_settings.h"

namespace torva {

namespace {

// Values that are read and passed over: the descriptions are empty.
void PassOverInt(SectionReader& section) {
  // The number is dropped, but the read has to happen: values are taken in the order of the calls,
  // so leaving one out would hand its value to the next call.
  int unused = 0;
  section.ReadValue(unused, "");
}

constexpr std::string_view kTuningSection = "[unsatzon_tuning]";

}  // namespace

// Returns the defaults when the section is missing. Otherwise the values are read by position, so
// the calls below have to keep the order of the entries in the section.
HeatTransferSettings ReadHeatTransfer(SectionReader& section,
                                      const std::function<std::string(std::string_view)>& prepend) {
  HeatTransferSettings h;
  if (!section.FindSection("[heat_transfer]", false)) return h;
  section.ReadValue(h.method_switch, "");
  // A switch of 0 or below ends the reading with the remaining settings at their defaults. The
  // switch itself is kept, since ReadPermafrostValue tells 0 from a negative value.
  if (h.method_switch <= 0) return h;
  section.ReadValue(h.method, " method of heat transfer modelling ");
  PassOverInt(section);
  PassOverInt(section);
  // Pairs each target in h with the description for its read. The order of the rows is the reading
  // order, and the array size has to follow when a row is added.
  const std::array<std::pair<double*, const char*>, 19> values = {{
      {&h.low_bound_base, " dTModLowBoundBase "},
      {&h.lapse_rate, " dTModLapseRate "},
      {&h.c_dry_soil, " dTModCDrySoil "},
      {&h.rho_dry_soil, " dTModRhoDrySoil "},
      {&h.lam_dry_soil, " dTModLamDrySoil "},
      {&h.k_min, " dTModKmin "},
      {&h.lam_water, " dTModLamWat "},
      {&h.lam_ice, " dTModLamIce "},
      {&h.c_water, " dTModCWater "},
      {&h.c_ice_20, " dTModCIce20 "},
      {&h.c_ice_0, " dTModCIce0 "},
      {&h.latent_heat, " dTModLatHeat "},
      {&h.rho_water, " dTModRhoWater "},
      {&h.retention_factor, " dTModFactor "},
      {&h.se_for_stat, " dTModSEForStat "},
      {&h.shortest_step, " dTModShortestStep "},
      {&h.longest_step, " dTModLongestStep "},
      {&h.nfactor_freezing, " dTModNFactorFreezing "},
      {&h.nfactor_thawing, " dTModNFactorThawing "},
  }};
  for (const auto& [value, what] : values) section.ReadValue(*value, what);
  section.ReadValue(h.temperature_detail_file,
                    "Name of the temperature-file for the control point location in ");
  h.temperature_statistics = ReadTableOutput(section, "name of the temperstatfiles in ");
  h.temperature_stack =
      ReadGridOutput(section, "name of the temper-stacks in ", "Writecode temper in ");
  h.thaw_depth_grid = ReadGridOutput(section, "name of the thawdepth-grid (heat-tr.mod.) in ",
                                     "Writecode thawdepth (heat-tr.mod.) in ");
  h.se_stack = ReadGridOutput(section, "name of the SE-stack (heat-tr.mod.) in ",
                              "Writecode SE-stack (heat-tr.mod.) in ");
  // The output directory goes in front of the detail file alone; the table and grid outputs above
  // keep the names their readers return.
  h.temperature_detail_file = prepend(h.temperature_detail_file);
  return h;
}

// Keys that are not given leave the defaults of TuningSettings in place. The values are stored
// unchecked here; CheckTuningRanges judges them afterwards.
TuningSettings ReadTuningSection(SectionReader& section) {
  TuningSettings tuning;
  // The assignment below goes by position: the first key sets max_error and any other sets
  // max_iterations, so a third key would need its own branch there.
  static constexpr std::array<std::string_view, 2> kKeys{"max_error", "max_iterations"};
  for (const KeyValueLine& entry : section.ReadKnownKeys(kTuningSection, kKeys)) {
    const double value = section.RequireNumber(entry, kTuningSection);
    (entry.key == kKeys[0] ? tuning.max_error : tuning.max_iterations) = value;
  }
  return tuning;
}

void CheckTuningRanges(DiagStream& diag, const TuningSettings& tuning) {
  const auto refuse = [&](std::string_view key, double value, std::string_view range) {
    Fatal(diag, kCodeControlFile,
          "error in control file, " + std::string(kTuningSection) + ": " + std::string(key) +
              " = " + Format("%g", value) + " is out of range; allowed: " + std::string(range));
  };
  // Written as a negated range so that NaN is refused too, since every comparison with NaN is
  // false. The limits themselves are allowed: 1 passes, 0.5 does not, and a fraction such as 2.5
  // is accepted.
  if (!(tuning.max_iterations >= 1.0 && tuning.max_iterations <= kMaxTuningIterations))
    refuse("max_iterations", tuning.max_iterations, "1 to " + Format("%g", kMaxTuningIterations));
  // Infinity is greater than 0, so the finite test is needed besides the comparison.
  if (!(std::isfinite(tuning.max_error) && tuning.max_error > 0.0))
    refuse("max_error", tuning.max_error, "finite and > 0");
}

// Reads by position: one integer, two numbers and a table output are passed over before the
// conductivity is reached.
double ReadPermafrostKsat(SectionReader& section) {
  section.FindSection("[permafrost]", true);
  int i = 0;
  double d = 0.0;
  section.ReadValue(i, "");
  section.ReadValue(d, "");
  section.ReadValue(d, "");
  ReadTableOutput(section, "");
  double ksat = 0.0;
  section.ReadValue(ksat, "reduced k_sat (in m/s)");
  return ksat;
}

// A negative value in an entry marks one that was not given and takes the general value; zero and
// positive values stay. Index 0 is skipped because soil types count from 1.
void FillHeatValues(std::vector<SoilEntry>& table, const HeatTransferSettings& heat) {
  for (std::size_t j = 1; j < table.size(); ++j) {
    SoilEntry& entry = table[j];
    for (int l = 1; l <= entry.layerCount; ++l) {
      const auto k = static_cast<std::size_t>(l);
      if (entry.DryDensity.at(k) < 0.0) entry.DryDensity[k] = heat.rho_dry_soil;
      if (entry.DryHeatCapacity.at(k) < 0.0) entry.DryHeatCapacity[k] = heat.c_dry_soil;
      if (entry.DryThermalConduct.at(k) < 0.0) entry.DryThermalConduct[k] = heat.lam_dry_soil;
    }
    if (entry.KMinFrozenSoil < 0.0) {
      entry.KMinFrozenSoil = heat.k_min;
      // The logarithm follows the value, as when the block gives it.
      if (heat.k_min > 0.0) entry.lnKMinFrozenSoil = std::log(heat.k_min);
    }
    // A separate loop after the filling, so that the tables are built from an entry that already
    // has its heat values. Every layer is built, including those whose values were given.
    for (int l = 1; l <= entry.layerCount; ++l) entry.BuildRetentionTable(l, heat.retention_factor);
  }
}

// Closing and opening again puts the reader back at the start of the file, so a section is found
// wherever it stands relative to the one read before.
void unsatzonmodellklasse::ReopenControlFile() {
  const std::string& path = settings_.control_file;
  if (!section().TryClose())
    Fatal(*diag_, kCodeControlClose, "control file \"" + path + "\" cannot be closed");
  section().OpenOrFatal(path, kCodeControlOpen);
}

void unsatzonmodellklasse::CloseControlFile() {
  if (!section().TryClose())
    Fatal(*diag_, kCodeControlClose,
          "control file \"" + settings_.control_file + "\" cannot be closed");
}

void unsatzonmodellklasse::ReadHeatAndTuning() {
  ReopenControlFile();
  heat_.SetSettings(ReadHeatTransfer(section(), [this](std::string_view file) {
    return PrependDirectory(settings_.output_directory, file);
  }));
  ReopenControlFile();
  heat_.SetTuning(ReadTuningSection(section()));
  // Checks the values as stored in heat_, so it has to follow SetTuning.
  CheckTuningRanges(*diag_, heat_.tuning());
  CloseControlFile();
}

void unsatzonmodellklasse::ReadPermafrostValue() {
  // A negative switch leaves heat transfer off too, but only 0 asks for the
  // permafrost value.
  if (heat_.method_switch != 0) return;
  // All three permafrost grids are needed; if one is missing, neither the thaw depth nor the
  // conductivity is set.
  for (std::string_view grid :
       {kPermafrostThawDepthId, kSnowFreeDaysId, kPermafrostThawCoefficientId})
    if (FindGrid(grid, false) == 0) return;
  heat_.SetThawDepth(grid_table()[FindGrid(kPermafrostThawDepthId, false)].data);
  const std::string& path = settings_.control_file;
  // Opens without closing first, which relies on ReadHeatAndTuning having left the control file
  // closed.
  section().OpenOrFatal(path, kCodeControlOpen);
  heat_.SetReducedKsat(ReadPermafrostKsat(section()));
  CloseControlFile();
}

void unsatzonmodellklasse::FillSoilTableHeatValues() {
  if (!heat_.active() || settings_.soil_table == nullptr) return;
  // The filled table is the model's own: the shared one stays as read.
  auto filled = std::make_shared<std::vector<SoilEntry>>(*settings_.soil_table);
  FillHeatValues(*filled, heat_);
  soil_table_ = std::move(filled);
}

}  // namespace torva

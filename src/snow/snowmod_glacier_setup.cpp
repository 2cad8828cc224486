// The glacier and permafrost set-up of the snow model: [ice_firn] and
// [permafrost], the glacier grids, the firn stack, the validity tests of
// dynamic glaciers, the glacier shares of the subbasins, the statistics
// tables and, for dynamic glaciers, the glacier list on process 0.
#include <cstdio>
#include <optional>
#include <string>

#include "app/base/section_reader.h"
#include "app/base/statistics_list.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "grids/distribution.h"
#include "grids/distribution_glacier.h"
#include "grids/grid_names.h"
#include "grids/zones.h"
#include "snow/snowmod.h"
#include "snow/snowmod_glacier_state.h"
#include "snow/snowmod_glaciers.h"

namespace torva {

namespace {

constexpr const char* kMethodText =
    "\n-----------Fatal Error:----------\nMethod for glacier melt must be 1(resp 11 for dynamic "
    "model; t-index)\n or 2 (resp. 12 for dynamic model; t-index with correction by radiation) or "
    "13 (dynamic glaciers with T-Index for ice and firn and the melt method used for snow as in "
    "the snow model)";
constexpr const char* kFirnLineText =
    "\n------------- Fatal Error: -------------\nCould not read the three parameters firn_levels "
    "(int),\nfirn_base (double), and deltafirnper100m (double)  \nfor dynamic glacier modelling ";
constexpr const char* kEvalLineText =
    "\n------------- Fatal Error: -------------\nCould not read the two parameters GMBEvalDay (int "
    "1...31)\nand GMBEvalMonth (int 1..12) for dynamic glacier modelling ";
constexpr const char* kVALineText =
    "\n------------- Fatal Error: -------------\nCould not read the four parameters VAscaling, "
    "VAexponent, numElevBands and extraWeightFactorBand0\nfor Volume-Area-Relation in dynamic "
    "glacier modelling ";
constexpr const char* kLine53Warning =
    "WARNING: \n------------- warning: -------------\nCould not read the two optional parameters "
    "maxSnowPackToCreateGlacier (double),\nand relSizeNewGlacier (double) for dynamic glacier "
    "modelling that will be used for creating new glaciers\nSetting default values of 1000 and "
    "0.25, i.e. 1000 mm SWE will rmain on a cell that is partly glacierized already, the rest is "
    "put into the glacier.\nFor cells with no existing glacier, the amount > 1000 will be used to "
    "create a glacier that encompasses 25% of the cell";

// The column heading and the number of decimals of one glacier statistics table.
struct TableSpec {
  const char* column;
  int decimals;
};
// CreateGlacierTable picks the row by the numeric value of GlacierTableId, so the rows must stay
// in the order of that enumeration. A row put in the wrong place would give a table the heading
// and decimals of another.
constexpr TableSpec kTables[snow::kGlacierTableCount] = {
    {"glacier_melt_from_firn_areas__", 5},
    {"glacier_melt_from_ice_areas__", 5},
    {"snow_melt_from_ice_areas__", 5},
    {"glacier_melt_total(firn+ice)__", 5},
    {"snow_storage_in_mm_WITHOUT_GLACIERS_", 3},
    {"WE_in_firn_[mm_per_subbasin]", 4},
    {"glacier_mass_balance_[mm_per_subbasin]", 5},
    {"glacier_mass_balance_[mm_GlacierPartOfSubbasin]", 5},
    {"glacier_stores_[mm_per_subbasin]", 4},
    {"water_from_glacier_ice_[mm_per_subbasin]", 5},
};

}  // namespace

// Reads the rest of [ice_firn] in file order; SetUpGlacierModel has already read the method, which
// decides through dynamic() how long the section is. A call moved or left out shifts every later
// value to the wrong setting.
void schneemodellklasse::ReadIceFirnSection(SectionReader& s) {
  snow::IceFirnSettings& g = glacier_->settings;
  s.ReadValue(g.DDFice, "DDFice  for ");
  s.ReadValue(g.DDFfirn, "DDFfirn for ");
  s.ReadValue(g.DDFsnow, "DDFsnow for ");
  s.ReadValue(g.MF, "MF  for ");
  s.ReadValue(g.Aice_min, "Aice_min for ");
  s.ReadValue(g.Aice_max, "Aice_max for ");
  s.ReadValue(g.Asnow_min, "Asnow_min for ");
  s.ReadValue(g.Asnow_max, "Asnow_max for ");
  s.ReadValue(g.kice_els, "kice_els for ");
  s.ReadValue(g.kfirn_els, "kfirn_els ");
  s.ReadValue(g.ksnow_els, "ksnow_els for ");
  s.ReadValue(g.Qice0, "initial Qice_els for ");
  s.ReadValue(g.Qfirn0, "initial Qfirn_els ");
  s.ReadValue(g.Qsnow0, "initial Qsnow_els for ");
  g.firn_melt =
      torva::ReadGridOutput(s, "name of the firn grid for ", "write code for firn grid for ");
  g.qfirn = torva::ReadTableOutput(s, "name of the qfirn-statistic-file for ");
  g.ice_melt =
      torva::ReadGridOutput(s, "name of the ice grid for ", "write code for ice grid for ");
  g.qice = torva::ReadTableOutput(s, "name of the qice-statistic-file for ");
  g.qglac = torva::ReadTableOutput(s, "name of the qglac-statistic-file for ");
  // Static methods have no more entries. Their table of snow melt on ice has no line of its own:
  // its name is derived from that of the qglac table, and it shares that table's statistics code.
  if (!g.dynamic()) {
    g.snow_on_ice = {snow::SnowOnGlacierTableName(g.qglac.file), g.qglac.statcode};
    return;
  }
  g.snow_on_ice = torva::ReadTableOutput(s, "name of the qSnowOnGlac-statistic-file for ");
  // The decoded start state is used later by RegisterGlacierGrids to choose between reading the
  // glacier state and building it new.
  int start_code = 0;
  s.ReadValue(start_code, "read grid parameter for glacier model ");
  g.start_state = StartState::Decode(start_code);
  // Plain lines are read whole: a line short of values never takes them
  // from the next one.
  std::string line = s.ReadRestOfLine().text;
  // All three numbers must convert. A line "7 2800 0.5" is accepted, while "7 2800" gives a count
  // of 2 and stops the run.
  if (std::sscanf(line.c_str(), "%d%lf%lf", &g.firn_levels, &g.firn_base, &g.deltafirnper100m) != 3)
    Fatal(*diag_, kCodeGlacierSettings, kFirnLineText);
  // The firn of a new start is spread over levels 1 to firn_levels, so with 0 there would be no
  // layer to hold it.
  if (g.firn_levels < 1)
    Fatal(*diag_, kCodeGlacierSettings,
          "\n------------- Fatal Error: -------------\nfirn_levels must be at least 1 for dynamic "
          "glacier modelling; [ice_firn] gives " +
              std::to_string(g.firn_levels));
  // The day and the month on which the glacier mass balance is evaluated share one line, and both
  // must be present.
  line = s.ReadRestOfLine().text;
  if (std::sscanf(line.c_str(), "%d%d", &g.GMBEvalDay, &g.GMBEvalMonth) != 2)
    Fatal(*diag_, kCodeGlacierSettings, kEvalLineText);
  line = s.ReadRestOfLine().text;
  // The format has to match the types of the settings: two doubles, then two integers. All four
  // are required.
  if (std::sscanf(line.c_str(), "%lf%lf%d%d", &g.VAscaling, &g.VAexponent, &g.numElevBands,
                  &g.extraWeightFactorBand0) != 4)
    Fatal(*diag_, kCodeGlacierSettings, kVALineText);
  g.firn_stack =
      torva::ReadGridOutput(s, "name of the firn stack for ", "write code for the firn stack in ");
  g.firn_table = torva::ReadTableOutput(s, "name of the firn-statistic-file for ");
  g.mass_balance = torva::ReadGridOutput(s, "name of the glacier mass balance grid for ",
                                         "write code for glacier mass balance grid in ");
  g.old_mass_balance =
      torva::ReadGridOutput(s, "name of the glacier mass balance grid (old reference) for ",
                            "write code for glacier mass balance grid (old reference) in ");
  g.balance_subbasin =
      torva::ReadTableOutput(s, "name of the glacier mass balance statistics file (1) for ");
  g.balance_glacier_part =
      torva::ReadTableOutput(s, "name of the glacier mass balance statistics file (2) for ");
  s.ReadValue(g.debris_scaling,
              "global debris scaling factor (requirede when using a debris_on_glaciers grid) ");
  g.snow_without_glaciers =
      torva::ReadTableOutput(s, "name of the snow statistics for snow on glacier for ");
  // The grids of the snow on the glacierized part of the cells.
  const struct {
    // Each row ties a setting to the two prompts used when its file name and write code are read.
    GridOutput* out;
    const char* name;
    const char* code;
  } on_glacier[] = {
      {&g.solid_on_glacier,
       "name of the snow storage grid (solid fraction of WE, glacierized fraction of "
       "cell) for ",
       "write code for snow storage grid (solid fraction of WE, glacierized fraction of "
       "cell) in "},
      {&g.liquid_on_glacier,
       "name of the snow storage grid (liquid fraction of WE, glacierized fraction of "
       "cell) for ",
       "write code for snow storage grid (liquid fraction of WE, glacierized fraction of "
       "cell) in "},
      {&g.total_on_glacier,
       "name of the snow storage grid (total on glacierized fraction of cell) for ",
       "write code for snow storage grid (total on glacierized fraction of cell) in "},
      {&g.melt_on_glacier,
       "name of the snow snow melt grid (incl. rain, total on glacierized fraction of cell) for ",
       "write code for snow melt grid (incl. rain, total on glacierized fraction of cell) in "},
      {&g.surftemp_on_glacier,
       "name of the snow surface temperature grid (incl. rain, total on glacierized "
       "fraction of cell) for ",
       "write code for snow surface temperature  (incl. rain, total on glacierized "
       "fraction of cell) in "},
      {&g.snowtemp_on_glacier,
       "name of the snow temperature grid (incl. rain, total on glacierized fraction of cell) for ",
       "write code for snow temperature grid (incl. rain, total on glacierized fraction of cell) "
       "in "},
      {&g.evaporation_on_glacier,
       "name of the snow evaporation grid (incl. rain, total on glacierized fraction of cell) for ",
       "write code for snow evaporation grid (incl. rain, total on glacierized fraction of cell) "
       "in "},
  };
  // The rows of the array above are in the order of the section's entries, so the order of the
  // array is part of the file format.
  for (const auto& grid : on_glacier) *grid.out = torva::ReadGridOutput(s, grid.name, grid.code);
  // The pair is first read into local variables, so that a line with only one number cannot change
  // just one of the settings.
  double max_pack = 0.0;
  double rel_size = 0.0;
  line = s.ReadRestOfLine().text;
  // Both values count or neither does. A line with only 800 converts one number, so the pack limit
  // becomes the default 1000 and not 800, with 0.25 for the relative size; the run goes on with a
  // warning.
  if (std::sscanf(line.c_str(), "%lf%lf", &max_pack, &rel_size) == 2) {
    g.maxSnowPackToCreateGlacier = max_pack;
    g.relSizeNewGlacier = rel_size;
  } else {
    *diag_ << kLine53Warning << "[end-entry]";
    g.maxSnowPackToCreateGlacier = 1000.0;
    g.relSizeNewGlacier = 0.25;
  }
}

// Builds the glacier part of the snow model from the grid table and [ice_firn]. The method comes
// first, since it decides which glacier grids are needed and how much of the section follows; the
// tables, the radiation and the shares then rely on settings and grids already in place.
// RegisterGlacierGrids needs the state made here.
void schneemodellklasse::SetUpGlacierModel(StatisticsList& statistics) {
  // One of the two grids is enough to switch the glacier part on. With neither, glacier_ is left
  // as it is and the section is not read.
  if (grid_table().Search(kIceFirnId) == 0 && grid_table().Search(kGlacierizedCellsId) == 0) return;
  glacier_ = std::make_unique<snow::GlacierState>();
  snow::GlacierState& gs = *glacier_;
  snow::IceFirnSettings& g = gs.settings;
  SectionReader s(*diag_, name_);
  OpenControlSection(s, "[ice_firn]");
  int method = 0;
  s.ReadValue(method, "Glacier-Method for ");
  // The result is empty for a number that is no known method, and the run stops with the list of
  // valid ones.
  const std::optional<snow::GlacierMethod> known = snow::GlacierMethodOf(method);
  if (!known) Fatal(*diag_, kCodeGlacierSettings, kMethodText);
  g.method = *known;
  gs.debris = Optional("debris_on_glaciers");
  // Static methods take the ice and firn grid; dynamic ones take the glacierized fraction of each
  // cell and a glacier code. Both kinds leave their grid in gs.glacier, which the later steps use
  // without asking for the method.
  if (!g.dynamic()) {
    gs.glacier = Required(kIceFirnId);
  } else {
    // Process 0 runs the glacier list on whole grids, so its row range is widened to the full
    // model here. The other processes keep their own rows. The model grids made later with
    // first_row_ and last_row_ depend on this.
    whole_grid_ = true;
    if (rank() == 0) {
      first_row_ = 1;
      last_row_ = geometry().nrows;
    }
    gs.glacier = Required(kGlacierizedCellsId);
    gs.codes = Required(kGlacierCodesId);
    // Needs gs.glacier and gs.codes, and runs before the rest of the section is read, so unusable
    // glacier grids stop the run first.
    CheckDynamicGlaciers();
  }
  ReadIceFirnSection(s);
  // Subbasins are numbered from 1, so one more element is needed. Index 0 stands for cells outside
  // all subbasins, as SubbasinOf returns it.
  const std::size_t n = static_cast<std::size_t>(subbasins_.zones.count) + 1;
  // Each subbasin starts with the same three outflows from the control file; only element 0 is set
  // back to 0 below.
  gs.Qice_slr.assign(n, g.Qice0);
  gs.Qfirn_slr.assign(n, g.Qfirn0);
  gs.Qsnow_slr.assign(n, g.Qsnow0);
  gs.Qice_slr[0] = gs.Qfirn_slr[0] = gs.Qsnow_slr[0] = 0.0;
  gs.ice_mean.assign(n, 0.0);
  gs.firn_mean.assign(n, 0.0);
  gs.snow_mean.assign(n, 0.0);
  if (!s.TryClose()) Fatal(*diag_, kCodeControlClose, "cannot close " + settings_.control_file);

  using T = snow::GlacierTableId;
  CreateGlacierTable(T::kFirnMelt, g.qfirn, true, statistics);
  CreateGlacierTable(T::kIceMelt, g.qice, true, statistics);
  CreateGlacierTable(T::kSnowOnIce, g.snow_on_ice, true, statistics);
  CreateGlacierTable(T::kTotal, g.qglac, true, statistics);
  // The water the glaciers hold and what their ice gives, beside the
  // runoff table (its statcode): with them the basin's balance closes.
  CreateGlacierTable(T::kStores, {InsertBeforeExtension(g.qglac.file, "_stores"), g.qglac.statcode},
                     true, statistics);
  // Like the stores table above, this one has no entry in the section: its file name is made from
  // the qglac name with an added part, and its statistics code is the same.
  CreateGlacierTable(T::kIceWater, {InsertBeforeExtension(g.qglac.file, "_ice"), g.qglac.statcode},
                     true, statistics);
  // Only dynamic glaciers read a name for this table; static methods pass an empty output
  // description. It is also the one table here that is not tied to the subbasin zones.
  CreateGlacierTable(T::kWithoutGlaciers, g.dynamic() ? g.snow_without_glaciers : TableOutput{},
                     false, statistics);

  // The two curves take their limits from the section, so they can only be set after
  // ReadIceFirnSection.
  ice_radiation_ = snow::SinusoidBetween(g.Aice_min, g.Aice_max);
  snow_radiation_ = snow::SinusoidBetween(g.Asnow_min, g.Asnow_max);
  if (g.radiation()) {
    // Global radiation is preferred and Ieff_max is the fallback. A method that uses radiation
    // cannot run with neither, while the other methods leave gs.radiation unset here.
    gs.radiation = Optional(kGlobalRadiationId);
    if (gs.radiation == nullptr) gs.radiation = Optional(kIeffMaxId);
    if (gs.radiation == nullptr)
      Fatal(*diag_, kCodeGridMissing,
            "the glacier method " + std::to_string(snow::GlacierMethodNumber(g.method)) +
                " of [ice_firn] needs the grid global_radiation or Ieff_max; neither is in the "
                "grid table");
  }
  // Needs gs.glacier, and finds the subbasins with ice for which the row sums are sized.
  ComputeGlacierShares();
  // Firn and mass balance exist only for dynamic glaciers, whose settings hold the output names of
  // these three tables.
  if (g.dynamic()) {
    CreateGlacierTable(T::kFirn, g.firn_table, true, statistics);
    CreateGlacierTable(T::kBalanceSubbasin, g.balance_subbasin, true, statistics);
    CreateGlacierTable(T::kBalanceGlacierPart, g.balance_glacier_part, true, statistics);
  }
}

// Creates the sums and the output of one glacier table. With over_subbasins false a null zone
// pointer is passed instead of the subbasin zones.
void schneemodellklasse::CreateGlacierTable(snow::GlacierTableId id, TableOutput out,
                                            bool over_subbasins, StatisticsList& statistics) {
  OwnZoneStatistic& t = glacier_->table(id);
  t.sums = NewZoneSums(true, over_subbasins ? &subbasins_.zones : nullptr);
  // The enumeration value is the index into kTables, which ties the two orders together.
  const auto& spec = kTables[static_cast<int>(id)];
  t.statistic = NewZoneStatistic(t.sums, out, spec.decimals, spec.column, name_, statistics,
                                 weighting_grid());
}

namespace {

// Process 0 runs a check that only it can run; every process learns its code.
template <typename F>
void OnFirstProcess(DiagStream& diag, int rank, int size, F&& check) {
  // Stays 0 on all processes but the first, until the broadcast brings the result.
  int code = 0;
  if (rank == 0) {
    try {
      check();
    } catch (...) {
      // An exception must not leave here on process 0 alone: the other processes would wait in the
      // broadcast for ever. It is turned into a code that can be sent.
      code = CurrentFailureCode(diag, kCodeUnexpected, "setting up the glaciers");
    }
  }
  if (size > 1) par::Broadcast(&code, 1, 0);
  // Throws on every process with the same code, so that none goes on after a failed check.
  if (code != 0) throw FatalError{code};
}

}  // namespace

// Stops the run unless the grids can support dynamic glaciers: each glacierized cell within the
// valid columns needs a code, at least one such cell must exist, and at least one cell of the
// subbasins must have a positive code. The tests run on process 0, which looks at all rows, and
// the result goes to all.
void schneemodellklasse::CheckDynamicGlaciers() {
  snow::GlacierState& gs = *glacier_;
  // The file name is only needed for the last message. Search returns 0 for an absent grid, so the
  // codes grid must have been required before this call.
  const std::string codes_file = grid_table()[grid_table().Search(kGlacierCodesId)].file_name;
  OnFirstProcess(*diag_, rank(), size(), [&] {
    const GridGeometry& geo = geometry();
    const Matrix2& fraction = *gs.glacier;
    const Matrix2& codes = *gs.codes;
    const Matrix2* basins = subbasins_.grid;
    bool any_glacier = false;
    bool any_code = false;
    for (int r = 1; r <= geo.nrows; ++r) {
      // Both grids are read in the loop below, so a row missing from either one is passed over.
      if (!fraction.HasRow(r) || !codes.HasRow(r)) continue;
      const ColumnRange range = ValidColumns(r);
      for (int c = range.first; c <= range.last; ++c) {
        // A cell with fraction 0.3 and a no-data code stops the run at once with its row and
        // column. With fraction 0 the same code is accepted, as there is no ice to assign to a
        // glacier.
        if (fraction[r][c] > 0.0) {
          any_glacier = true;
          if (codes[r][c] == geo.nodata)
            Fatal(*diag_, kCodeGlacierSettings,
                  "\n-----------Fatal Error:----------\nThere is a cell in the "
                  "GlacierizedCells-grid having no valid value in \nGlacierCodes (must be an "
                  "integer ID for each separate glacier) at row " +
                      std::to_string(r) + " and col " + std::to_string(c));
        }
        // This test does not look at the fraction: a positive code in any subbasin cell is enough.
        // Without a subbasin grid it is never met, and the run stops below.
        if (basins != nullptr && basins->HasRow(r) && (*basins)[r][c] != geo.nodata &&
            codes[r][c] > 0.0)
          any_code = true;
      }
    }
    // Comes before the test of the codes, so a grid without ice is reported as such even if the
    // codes are missing too.
    if (!any_glacier)
      Fatal(*diag_, kCodeGlacierSettings,
            "\n-----------Fatal Error:----------\nThere are no glacierized cells in "
            "GlacierizedCells-grid (all nodata or equal to 0)!");
    if (!any_code)
      Fatal(*diag_, kCodeGlacierSettings,
            "\n----------- Fatal Error: ----------\nThe GlacierCodes grid (" + codes_file +
                ")contains nodata values only. \nDynamic glacier modelling will not be possible "
                "without \ndistinct glacier codes for each glacier");
  });
}

// Gives the columns of row r worth visiting, for loops from first to last. The limits are clipped
// to the grid: a stored range of 0 to 120 becomes 1 to 100 with 100 columns.
ColumnRange schneemodellklasse::ValidColumns(int r) const {
  const ZoneData* zones = settings_.zones.get();
  // Without column ranges the whole row is visited.
  if (zones == nullptr || zones->columns.empty()) return {1, geometry().ncols};
  // A row beyond the table gives last smaller than first, so a loop over the range does not run at
  // all.
  if (static_cast<std::size_t>(r) >= zones->columns.size()) return {1, 0};
  const ColumnRange range = zones->columns[static_cast<std::size_t>(r)];
  return {std::max(range.first, 1), std::min(range.last, geometry().ncols)};
}

// Sums the glacierized and the ice-free cell shares of each subbasin on process 0, sends them to
// all processes, and derives from them the list of subbasins with ice and the size of the row
// sums.
void schneemodellklasse::ComputeGlacierShares() {
  snow::GlacierState& gs = *glacier_;
  const std::size_t n = static_cast<std::size_t>(subbasins_.zones.count) + 1;
  gs.shares.assign(n, par::GlacierShareRecord{});
  if (rank() == 0) {
    const GridGeometry& geo = geometry();
    const Matrix2* basins = subbasins_.grid;
    const Matrix2& glacier = *gs.glacier;
    for (int r = 1; r <= geo.nrows; ++r) {
      if (basins == nullptr || !basins->HasRow(r) || !glacier.HasRow(r)) continue;
      const ColumnRange range = ValidColumns(r);
      for (int c = range.first; c <= range.last; ++c) {
        const int j = SubbasinOf(r, c);
        // Cells outside the subbasins belong to no record.
        if (j <= 0) continue;
        par::GlacierShareRecord& rec = gs.shares[static_cast<std::size_t>(j)];
        const double v = glacier[r][c];
        // Each cell adds 1 in total. Values above 1 count as fully glacierized, negative ones as
        // free of ice, and those from 0 to 1 are split. Cells of 0.25, 1.0 and -9999 give 1.25
        // glacierized and 1.75 ice-free cells, and mark the subbasin as having ice.
        if (v > 1.0) {
          rec.glacier += 1.0;
          rec.has_glacier = true;
        } else if (v < 0.0) {
          rec.non_glacier += 1.0;
        } else {
          rec.glacier += v;
          rec.non_glacier += 1.0 - v;
          if (v > 0.0) rec.has_glacier = true;
        }
      }
    }
  }
  // Until this call the records of the other processes are blank, so has_glacier must not be used
  // before it.
  par::BroadcastGlacierShares(*diag_, gs.shares);
  // Built from the shared records in rising order, the list is the same on each process, and so is
  // the layout of the row sums.
  gs.glacier_subbasins.clear();
  for (std::size_t j = 1; j < n; ++j)
    if (gs.shares[j].has_glacier) gs.glacier_subbasins.push_back(static_cast<int>(j));
  // One block of kGlacierSumFields values for each row and each subbasin with ice. The extra row
  // lets row numbers, which start at 1, serve as an index. With 100 rows and 3 such subbasins
  // there are 101 * 3 blocks; with no ice the array is empty.
  gs.row_sums.assign(static_cast<std::size_t>(geometry().nrows + 1) * gs.glacier_subbasins.size() *
                         snow::kGlacierSumFields,
                     0.0);
}

// Translates the zone code stored in a cell into the running subbasin number. It returns 0 for a
// missing grid or row, for no-data and for a code outside the map, so callers test for a result
// above 0.
int schneemodellklasse::SubbasinOf(int r, int c) const {
  const Matrix2* basins = subbasins_.grid;
  if (basins == nullptr || !basins->HasRow(r)) return 0;
  const double v = (*basins)[r][c];
  // No-data must be sorted out before the conversion to an integer, which would make it look like
  // a code.
  if (v == geometry().nodata) return 0;
  const int code = static_cast<int>(v);
  const ZoneData& z = subbasins_.zones;
  // The negative test comes first, because a negative code converted to size_t would turn into a
  // huge index. Both the highest code and the length of the map limit the access below.
  if (code < 0 || code > z.max_code || static_cast<std::size_t>(code) >= z.code_map.size())
    return 0;
  return z.code_map[static_cast<std::size_t>(code)];
}

}  // namespace torva

/*
 * Builds one grid rule from its text and, at each step that is due, copies the listed grid file
 * over a model grid. The constructor resolves each needed grid to an index in the owner's grid
 * table, with 0 for none, so a missing grid stops the run while the rule is built. Assimilate then
 * runs ReadRecordGrid, SplitSnow if asked for, and NextRecord, in that order: the split takes its
 * totals from the grid just overwritten, and the file name comes from the record that NextRecord
 * replaces.
 */
#include <utility>

#include "core/error_codes.h"
#include "core/parallel_rows.h"
#include "grids/grid_names.h"
#include "grids/input_files.h"
#include "routing/dataassim.h"
#include "routing/dataassim_report.h"
#include "routing/dataassim_rules.h"
#include "routing/dataassim_snow_split.h"

namespace torva {

namespace {

// These pointers are joined to a std::string in the messages, which reads up to a null character,
// so each name must end with one.
constexpr const char* kLiquidGrid = kSnowStorageLiquidId.data();
constexpr const char* kSolidGrid = kSnowStorageSolidId.data();
constexpr const char* kGlacierTotalGrid = kGlacierTotalSnowId.data();
constexpr const char* kGlacierSolidGrid = kGlacierSolidSnowId.data();
constexpr const char* kGlacierLiquidGrid = kGlacierLiquidSnowId.data();
constexpr const char* kGlacierizedGrid = kGlacierizedCellsId.data();

}  // namespace

data_assimilation_grid_entity::data_assimilation_grid_entity(data_assimilation& owner, int number,
                                                             std::string text, RulePlaces places)
    : data_assimilation_entity(owner, number, "grid", std::move(text), std::move(places)) {
  const std::string keys = KeysBlock();
  grid_id_ = KeyString(keys, "grid-ID");
  // A grid of the table that holds data: a stack entry has none to replace.
  const auto with_data = [&](const std::string& id) {
    const int index = owner_.FindGrid(id, true);
    // An unknown grid and a grid without data both give 0, so the callers need only one test.
    return index > 0 && owner_.grid_table()[index].data != nullptr ? index : 0;
  };
  grid_index_ = with_data(grid_id_);
  if (grid_index_ == 0)
    AssimilationFatal(diag_, kCodeAssimilationGrid,
                      "entity " + grid_id_ + " not available as grid in the actual model " +
                          "configuration" + std::string(kAssimilationRule));
  const std::string list_name = KeyString(keys, "listfilename");
  if (const auto options = OptionsBlock()) {
    // A value other than the exact text "true" counts as false, and without an options block both
    // switches stay false. The percentage is demanded only with splitting; otherwise a rule may
    // leave the key out.
    split_ = KeyString(*options, "split-into-liquid-and-solid") == "true";
    weighing_ = KeyString(*options, "weighing-by-glacierized-fraction") == "true";
    if (split_) default_liquid_percentage_ = KeyDouble(*options, "default-liquid-percentage");
  }
  // Looks up a grid that an option depends on. AssimilationFatal does not return, so an index
  // handed back is above 0. With `glacier` set, the message adds the hint to switch the weighing
  // off.
  const auto require = [&](const char* id, int code, bool glacier) {
    const int index = with_data(id);
    if (index == 0)
      AssimilationFatal(diag_, code,
                        std::string("entity ") + id +
                            " not available as grid in the actual model configuration" +
                            (glacier ? "\nset \"weighing-by-glacierized-fraction\" to false when "
                                       "glacier model is inactive "
                                     : "") +
                            std::string(kAssimilationRule));
    return index;
  };
  if (split_) {
    liquid_index_ = require(kLiquidGrid, kCodeAssimilationLiquidGrid, false);
    solid_index_ = require(kSolidGrid, kCodeAssimilationSolidGrid, false);
  }
  if (weighing_) {
    glacier_total_index_ = require(kGlacierTotalGrid, kCodeAssimilationGlacierGrid, true);
    glacier_solid_index_ = require(kGlacierSolidGrid, kCodeAssimilationGlacierSolidGrid, true);
    glacier_liquid_index_ = require(kGlacierLiquidGrid, kCodeAssimilationGlacierLiquidGrid, true);
    glacierized_index_ = require(kGlacierizedGrid, kCodeAssimilationGlacierGrid, true);
  }
  // The name is noted before StartList opens the list, because AssimilationList::Open passes it to
  // UseNamedIn.
  NoteNamedIn(list_name, KeyWhere("listfilename"));
  StartList(list_name, ListLayout::kTorvaGrid,
            "error opening input list file " + list_name + OpenFailureText(list_name) +
                " for grid-type data assimilation in entity " + grid_id_ +
                std::string(kAssimilationRule),
            "error reading datetime format in " + list_name +
                " for grid-type data assimilation in entity " + grid_id_,
            false);
  NoteListGrids(list_name);
}

// The grids of the list are read during the run, but their names are known
// now: each is noted as an input, with the line of the list that names it
// first, so that no output takes its name and its errors say where it is
// named. A record that cannot be read ends the look; its turn comes when the
// rule reaches it.
void data_assimilation_grid_entity::NoteListGrids(const std::string& list_name) {
  // A second reader with its own stream and line count, so this look ahead does not move the
  // rule's own list_.
  AssimilationList list(diag_, list_name, ListLayout::kTorvaGrid);
  if (!list.Open()) return;
  list.ReadHeader();
  const std::string use =
      "grid of data-assimilation rule " + std::to_string(number()) + " (" + grid_id_ + ")";
  AssimilationRecord record;
  while (list.NextReadable(record)) {
    const std::string path =
        owner_.PrependDirectory(owner_.settings().input_directory, record.grid_file);
    NoteNamedIn(path, "line " + std::to_string(record.line) + " of " + list_name);
    NoteInputFile(path, UseNamedIn(use, path));
  }
}

std::optional<std::time_t> data_assimilation_grid_entity::Assimilate(const ModelDate& date) {
  if (!Due(date)) return current_time();
  ReadRecordGrid();
  if (split_) SplitSnow();
  NextRecord();
  return current_time();
}

// Every process reads its rows (process 0 all of them) and replaces the rows
// the target grid holds here, halo rows included.
void data_assimilation_grid_entity::ReadRecordGrid() {
  GridTableEntry& entry = owner_.grid_table()[grid_index_];
  Matrix2 read;
  owner_.ReadGrid(record_.grid_file, read,
                  {.fill_code = entry.fill_code,
                   .default_value = entry.default_value,
                   .keep_whole = true,
                   .halo = true});
  Matrix2& target = *entry.data;
  const int ncols = owner_.geometry().ncols;
  for (int r = target.first_row(); r <= target.last_row(); ++r) {
    // A row is copied only when both matrices hold it; a row that was not read keeps the model's
    // values.
    if (!target.HasRow(r) || !read.HasRow(r)) continue;
    // Values are not tested here: columns 1 to ncols take whatever ReadGrid delivered.
    for (int c = 1; c <= ncols; ++c) target[r][c] = read[r][c];
  }
}

void data_assimilation_grid_entity::SplitSnow() {
  GridTable& grids = owner_.grid_table();
  // The split only reads the total, so the target grid keeps it even in a cell where
  // AssimilateSnowCell sets both parts to 0.
  const Matrix2& total = *grids[grid_index_].data;
  Matrix2& liquid = *grids[liquid_index_].data;
  Matrix2& solid = *grids[solid_index_].data;
  // The glacier pointers stay null without weighing, when their indices are still 0; they are
  // dereferenced only under the same flag.
  Matrix2* glacier_total = weighing_ ? grids[glacier_total_index_].data : nullptr;
  Matrix2* glacier_solid = weighing_ ? grids[glacier_solid_index_].data : nullptr;
  Matrix2* glacier_liquid = weighing_ ? grids[glacier_liquid_index_].data : nullptr;
  const Matrix2* glacierized = weighing_ ? grids[glacierized_index_].data : nullptr;
  const CellDomain& cells = owner_.cells();
  const double percentage = default_liquid_percentage_;
  const bool weighing = weighing_;
  // A call works on row r alone in each of the grids, so rows handled in parallel share no cells.
  ParallelRows(cells.first_row(), cells.last_row(), [&](int r) {
    const CellDomain::Row row = cells.row(r);
    for (int c = row.first; c <= row.last; ++c) {
      // Cells not owned keep their old parts, although ReadRecordGrid may have replaced their
      // total.
      if (!row.Own(c)) continue;
      SnowCellStorages cell;
      // SnowParts takes liquid first, then solid. The old parts must be loaded before the call,
      // since their ratio decides how the new total is divided.
      cell.parts = {liquid[r][c], solid[r][c]};
      double g = 0.0;
      if (weighing) {
        cell.glacier_total = (*glacier_total)[r][c];
        cell.glacier_parts = {(*glacier_liquid)[r][c], (*glacier_solid)[r][c]};
        g = (*glacierized)[r][c];
      }
      // The total is not scaled by g: with a total of 40 and g = 0.5, the cell's parts add up to
      // 40 and the glacier parts to 40 as well.
      AssimilateSnowCell(total[r][c], percentage, weighing, g, cell);
      liquid[r][c] = cell.parts.liquid;
      solid[r][c] = cell.parts.solid;
      if (weighing) {
        (*glacier_total)[r][c] = cell.glacier_total;
        (*glacier_liquid)[r][c] = cell.glacier_parts.liquid;
        (*glacier_solid)[r][c] = cell.glacier_parts.solid;
      }
    }
  });
}

}  // namespace torva

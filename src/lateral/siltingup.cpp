/*
 * Sets up the surface-sealing module from its control-file section and takes it down again. The
 * constructor binds the grids of other modules, reads the section strictly in file order, then
 * creates the statistics and registers the module's own grids. SelectInputGrid must follow before
 * InitTracers, because the tracer inputs are looked up with the interception order it stores.
 * DeleteModule finishes the statistics and withdraws the grids from the shared table before their
 * memory is freed.
 */
#include "lateral/siltingup.h"

#include <cstdio>
#include <sstream>

#include "app/base/statistics_list.h"
#include "app/base/tracer_settings.h"
#include "core/build_stamp.h"
#include "core/diag_stream.h"
#include "core/file_name.h"
#include "grids/distribution.h"
#include "grids/grid_names.h"
#include "grids/zones.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"
#include "tables/soil_table.h"

namespace torva {

namespace {

constexpr const char* kErrorHead = "\n-----------------error------------\n";
// Added to each fatal entry of ReadZoneLists, because a list that lacks the largest code shows up
// there only as a failed read or an unknown code.
constexpr const char* kCodeListHelp =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first "
    "AND the last subbasin code have\nto be specified with all their parameters like this:\n(if "
    "the smallest code is 1 and the largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0.01\t"
    "0.01\n0.1\t0.1\n..\t..\nThen, to all subcatchments with zone-codes ranging from 1 to 7 the "
    "\nparameters of subbasin 1 will be assigned!";

// Indexed by the enum Grid, so the order must stay that of kSdisp to kQdsu. The names and codes in
// the constructor follow the same order.
constexpr std::string_view kGridIds[] = {"SiltingUpDisposition", "RainPause", "KineticEnergy",
                                         "TimeSinceLastSoilTillage", kSiltingUpDirectRunoffId};

// The entry of a grid table without a free place.
std::string TableFullText() {
  return "no free grid left, allowed number of grids is (contact the author)" +
         std::to_string(kGridTableFullIndex + 1) + "!";
}

}  // namespace

siltingupclass::siltingupclass(const ModelSettings& settings, StatisticsList& statistics)
    : teilmodellklasse(settings, "SiltingUpModel", 1, SectionUse::kRequired) {
  // An inactive module stops here with nothing bound or registered, which is why SelectInputGrid,
  // InitTracers, FreeTracers and DeleteModule test IsActive again.
  if (IsActive() == 0) return;
  *diag_ << "file siltingup, compiled at " << CompiledAt() << "[end-entry]";
  // FindGrid gives 0 for a grid that is not in the table, so either one of the two glacier grids
  // is enough to stop the run.
  if (FindGrid(kGlacierizedCellsId, false) != 0 || FindGrid(kGlacierCodesId, false) != 0)
    Fatal(*diag_, kCodeUsage,
          "error: Silting-Up module cannot be used when glacier model is active. Remove grids for "
          "glacier codes and glaciated cell fractions from the grid list");
  // Must come before CheckSandFractions, which reads the soil types through the pointer bound
  // here.
  BindGrids();

  TableOutput sdisp, qdsu;
  {
    // Item 1, the method, may be left out: then its line is item 2.
    std::string line;
    if (!section().ReadLine(line, "method of the silting-up model"))
      section().Missing("name of the statistics for silting disposition SDISP ");
    int method = 0;
    // The first line decides the layout. A line "2" is the method, and the statistics name follows
    // in the next item; in a line such as "sdisp.txt 5" no number can be read at the start, so the
    // line itself holds the file and its code.
    const bool has_method = std::sscanf(line.c_str(), "%d", &method) == 1;
    if (has_method) {
      sdisp = ReadTableOutput(section(), "name of the statistics for silting disposition SDISP ");
    } else {
      std::istringstream in(line);
      if (!(in >> sdisp.file >> sdisp.statcode))
        section().Missing("name of the statistics for silting disposition SDISP ");
    }
    // A missing method and numbers such as 0 or 7 all end as the built-in method. The cast sees
    // only 2 and 3, so the enum cannot hold an undefined value.
    sealing_method_ = has_method && (method == 2 || method == 3)
                          ? static_cast<SealingMethod>(method)
                          : SealingMethod::kBuiltIn;
  }
  qdsu = ReadTableOutput(section(),
                         "name of the statistics for direct runoff from silting up model (QDSU) ");
  const char* names[] = {"name of the silting-up-disposition-grid, ",
                         "name of the RAINPAUSE-grid, ", "name of the EKIN-grid, ",
                         "name of the TSBB-grid, ", "name of the QDSU-grid, "};
  const char* codes[] = {"Writegrid for silting-up-disposition-grid, ",
                         "Writegrid for RAINPAUSE-grid, ", "Writegrid for EKIN-grid, ",
                         "Writegrid for TSBB-grid, ", "Writegrid for QDSU-grid, "};
  // The section lists the grids in enum order, each with its name and write code, so a new grid
  // changes the control-file layout too.
  for (int g = 0; g < kGridCount; ++g) specs_[g] = ReadGridOutput(section(), names[g], codes[g]);
  ReadZoneLists();
  int start_code = 0;
  section().ReadValue(start_code, "read control parameter for storage grids for ");
  section_start_state_ = StartState::Decode(start_code);
  // The base class gets the section's start state only when that state asks for a full read, else
  // a default one. SetUpGrids goes by section_start_state_ itself.
  set_start_state(section_start_state_.ReadsWholeState() ? section_start_state_ : StartState());
  if (sealing_method_ == SealingMethod::kParameters) {
    // The pointers fix the order A to H in which the values stand in the section. Each value
    // overwrites a built-in default, which stays in force for the other methods.
    double* values[] = {&parameters_.A, &parameters_.B, &parameters_.C, &parameters_.D,
                        &parameters_.E, &parameters_.F, &parameters_.G, &parameters_.H};
    const char* texts[] = {"parameter A for method 2 (I_0) ",   "parameter B for method 2 (I_inf) ",
                           "parameter C for method 2 (I_inf) ", "parameter D for method 2 (I_inf) ",
                           "parameter E for method 2 (C_v) ",   "parameter F for method 2 (C_v) ",
                           "parameter G for method 2 (C_v) ",   "parameter H for method 2 (C_v) "};
    for (int i = 0; i < 8; ++i) section().ReadValue(*values[i], texts[i]);
  }
  // Has to be the last read of the section, because it takes line pieces until none is left.
  if (sealing_method_ == SealingMethod::kExpressions) ReadExpressions();
  if (!section().TryClose())
    Fatal(*diag_, kCodeControlClose,
          "error closing control file \"" + settings_.control_file + "\"");
  // Method 3 computes with the user's statements instead of the built-in powers of sand, so soils
  // without sand are accepted there.
  if (sealing_method_ != SealingMethod::kExpressions) CheckSandFractions();

  SetUpStatistics(statistics, sdisp, qdsu);
  SetUpGrids();
  SetUpWaterInput();
  SetWriteDate(settings_.end);
}

siltingupclass::~siltingupclass() = default;

// Collects pointers to grids found by name in the shared table; the module reads them in place and
// does not free them. Layer vectors have one element more than there are layers, so that index j
// is layer j and element 0 stays null.
void siltingupclass::BindGrids() {
  elevation_ = ElevationGrid();
  const auto* multilayer = settings_.multilayer_table.get();
  // The number of layers is taken from entry 1 of the multilayer table. Without a table, or with
  // no entry beyond index 0, there is one layer.
  layer_count_ = multilayer != nullptr && multilayer->size() > 1 ? (*multilayer)[1].layerCount : 1;
  landuse_layers_.assign(static_cast<std::size_t>(layer_count_) + 1, nullptr);
  vegetation_cover_.assign(static_cast<std::size_t>(layer_count_) + 1, nullptr);
  for (int j = 1; j <= layer_count_; ++j) {
    landuse_layers_[std::size_t(j)] =
        grid_table()[GridIndex(std::string(kLanduseId) + std::to_string(j))].data;
    vegetation_cover_[std::size_t(j)] =
        grid_table()[GridIndex(std::string(kVegetationCoverId) + std::to_string(j))].data;
  }
  soil_types_ = grid_table()[GridIndex(kSoilTypesId)].data;
  surface_storage_ = grid_table()[GridIndex(kSiltingUpStorageId)].data;
  // Outside spin-up both pointers stay null, so they may be used only when spin_up is set.
  if (settings_.spin_up != 0) {
    units_ = grid_table()[GridIndex(kHruGridId)].data;
    masters_ = grid_table()[GridIndex(kMasterUnitsGridId)].data;
  }
  // This grid is optional: rel_cell_area_ stays null when it is absent, and users must test for
  // that.
  if (const int area = FindGrid(kRelCellAreaId, false); area != 0)
    rel_cell_area_ = grid_table()[area].data;
}

// Reads the listed subbasin codes up to the largest one, then one minimum rain pause for each zone
// whose code stayed positive. With zones 1 to 8 coded 1 to 8 and the list "1 8", zones 2 to 7 are
// marked -1, two pauses are read, and zones 2 to 7 take the pause of zone 1.
void siltingupclass::ReadZoneLists() {
  const ZoneData* zone_data = settings_.zones.get();
  const int n = zone_data != nullptr ? zone_data->count : 0;
  zones_.codes.assign(static_cast<std::size_t>(n) + 1, 0);
  zones_.min_rain_pause.assign(static_cast<std::size_t>(n) + 1, 0.0);
  // Without zones there is no code 1 to look up. The lists then hold only the unused element 0,
  // and nothing is read from the section.
  if (n == 0) return;
  const auto code_of = [&](int z) {
    return static_cast<int>(zone_data->zones[static_cast<std::size_t>(z)].code);
  };
  const int first_code = code_of(1);
  const int largest = code_of(n);
  std::vector<int>& codes = zones_.codes;

  int previous = first_code;
  int last_read = 0;
  for (;;) {
    int c = 0;
    if (!section().Scan(c))
      Fatal(*diag_, kCodeSettingValue,
            std::string(kErrorHead) + "error reading code[" + std::to_string(last_read) + "] for " +
                name_ + kCodeListHelp);
    // Kept for the message of a failing read, which names the last code that could be read, or 0
    // when the first one failed.
    last_read = c;
    // The range tests stand before the look-up because code_map is indexed by the code itself. A 0
    // in the map means that no zone has this code.
    if (c < 1 || c > largest || c > zone_data->max_code ||
        zone_data->code_map[static_cast<std::size_t>(c)] == 0)
      Fatal(*diag_, kCodeSettingValue,
            std::string(kErrorHead) + "error! there is no code " + std::to_string(c) + " (from " +
                settings_.control_file + ") for a subbasin in " + name_ + kCodeListHelp);
    const int zc = zone_data->code_map[static_cast<std::size_t>(c)];
    const int zp = zone_data->code_map[static_cast<std::size_t>(previous)];
    codes[std::size_t(zc)] = c;
    // A gap lies between the zone listed before and this one. Its zones get -1, the mark by which
    // the second loop copies the value of the zone before.
    if (zc > zp + 1) {
      if (previous > first_code || (previous == first_code && codes[1] > 0)) {
        for (int z = zp + 1; z < zc; ++z) codes[std::size_t(z)] = -1;
      } else {
        // The first code lies above zone 1: its value serves zone 1 up to it.
        codes[1] = first_code;
        // The marks include zc itself, so its own code is replaced. With codes 1 to 8 and the list
        // "3 8", zone 1 gets code 1, zones 2 and 3 get -1, and the first pause read serves zones 1
        // to 3. The number of pauses still equals the number of listed codes.
        for (int z = 2; z <= zc; ++z) codes[std::size_t(z)] = -1;
      }
    }
    previous = c;
    // The range test above lets nothing larger pass, so the list ends exactly at the last zone's
    // code, and line breaks play no part in this decision.
    if (c >= largest) break;
  }
  section().SkipLine();

  for (int z = 1; z <= n; ++z) {
    double& pause = zones_.min_rain_pause[std::size_t(z)];
    // Zones run upwards, so the value of zone z - 1 is already final when it is copied, and a run
    // of -1 passes one value along.
    if (codes[std::size_t(z)] < 1) {
      pause = z == 1 ? 0.0 : zones_.min_rain_pause[std::size_t(z - 1)];
    } else if (!section().Scan(pause)) {
      Fatal(*diag_, kCodeSettingValue,
            std::string(kErrorHead) + "error reading RainPause[" +
                std::to_string(codes[std::size_t(z)]) + "] for " + name_ + " (minimum rainpause)" +
                kCodeListHelp);
    }
  }
  section().SkipLine();
}

// Hands the rest of the control file to ParseSealingBlock and divides the statements into two
// groups. For "Z=...", "V=...", "W=..." the second group starts at index 1, so only the first
// statement belongs to the first group.
void siltingupclass::ReadExpressions() {
  std::vector<std::string> lines;
  for (std::string piece = section().ReadLinePiece(); !piece.empty();
       piece = section().ReadLinePiece())
    lines.push_back(std::move(piece));
  SealingStatements read = ParseSealingBlock(lines, settings_.control_file);
  if (read.failure != 0) Fatal(*diag_, read.failure, read.entry);
  expressions_ = std::move(read.statements);
  // Default for a block without "V=": the first group then covers all statements and the second is
  // empty.
  second_group_ = expressions_.size();
  for (std::size_t i = 0; i < expressions_.size(); ++i)
    if (expressions_[i].find("V=") != std::string::npos) {
      second_group_ = i;
      break;
    }
  // The disposition is read back from Z after the first group: without a
  // statement that sets it, SDISP would have no value.
  bool sets_z = false;
  // rfind with position 0 tests the start of the statement only, so a "Z=" further inside it does
  // not count. Only the first group is searched, as a Z set later would come too late for the
  // disposition.
  for (std::size_t i = 0; i < second_group_; ++i)
    if (expressions_[i].rfind("Z=", 0) == 0 || expressions_[i].rfind("z=", 0) == 0) sets_z = true;
  if (!sets_z)
    Fatal(*diag_, kCodeSealingNoStatements,
          "the first group of \"SiltingUpExpressions\" (the statements before the first one "
          "containing \"V=\") has no statement \"Z=...\" for the silting disposition in control "
          "file \"" +
              settings_.control_file + "\"");
}

// Methods 1 and 2 raise the sand percentage to negative powers.
void siltingupclass::CheckSandFractions() {
  const auto* soils = settings_.soil_table.get();
  if (soils == nullptr) return;
  const CellDomain& domain = cells();
  double bad = 0.0;  // the first soil index with no sand, +1
  ForEachOwnCell(domain, [&](int r, int c) {
    const double v = (*soil_types_)[r][c];
    // The first hit is kept. The negated range test also passes over NaN and values outside the
    // soil table, so the index below stays within it.
    if (bad != 0.0 || !(v >= 1.0 && v < static_cast<double>(soils->size()))) return;
    const std::size_t s = static_cast<std::size_t>(v);
    if (!((*soils)[s].sand > 0.0)) bad = double(s) + 1.0;
  });
  // Reduces the finding over all processes, so that they agree on whether to stop. Where they
  // found different soils, the highest index is reported; 0 means none.
  bad = par::ReduceMax(bad);
  if (bad > 0.0) {
    const SoilEntry& e = (*soils)[static_cast<std::size_t>(bad - 1.0)];
    Fatal(*diag_, kCodeTableEntry,
          "the soil type " + std::to_string(e.code) + " (" + e.name +
              ") has no sand (GrainSizeDist), which the silting-up formulas of methods 1 and 2 "
              "need: the sand fraction must be above 0");
  }
}

void siltingupclass::SetUpStatistics(StatisticsList& statistics, const TableOutput& sdisp,
                                     const TableOutput& qdsu) {
  // The sums are created first because the statistic is built upon them. They are members, so they
  // last beyond this call.
  const auto make = [&](std::vector<ZoneSums>& sums, TableOutput table,
                        const std::string& grid_name) {
    sums = NewZoneSums(false);
    return NewZoneStatistic(sums, table, 4, grid_name, name_, statistics, weighting_grid());
  };
  sdisp_statistic_ = make(sdisp_sums_, sdisp, "Silting_up_disposition_");
  qdsu_statistic_ = make(qdsu_sums_, qdsu, "Direct_Discharge_Silting_Up");
  // The surface storage joined to the water input, in a table beside the
  // direct runoff's: "_surface_storage" before the extension of its name.
  TableOutput added = qdsu;
  added.file = InsertBeforeExtension(added.file, "_surface_storage");
  // Only the file name was changed in the copy, so this table follows the statistics code given
  // for the direct runoff.
  added_statistic_ = make(added_sums_, added, "Surface_Storage_To_Water_Input_Silting_Up");
}

void siltingupclass::SetUpGrids() {
  const GridGeometry& g = geometry();
  const Matrix2* zone = ZoneGrid();
  for (int k = 0; k < kGridCount; ++k) {
    Matrix2& grid = grids_[std::size_t(k)];
    // The direct runoff is an amount of the single step and carries nothing over, so it starts
    // fresh even when the other four grids are read as state.
    if (section_start_state_.ReadsWholeState() && k != kQdsu) {
      GridReadOptions options;
      options.module_name = name_;
      options.zone_grid = zone;
      options.state = true;
      ReadGrid(specs_[std::size_t(k)].file, grid, options);
    } else {
      grid = matrix(g.first_row, g.last_row, 1, g.ncols, g.nrows);
      for (int r = g.first_row; r <= g.last_row; ++r) {
        // The zone grid may lack a row of this range, and the test keeps it from being indexed
        // there. Cells outside the zones, or all cells when there is no zone grid, become nodata,
        // the others 0.
        const bool zone_row = zone != nullptr && zone->HasRow(r);
        for (int c = 1; c <= g.ncols; ++c)
          grid[r][c] = zone_row && (*zone)[r][c] != g.nodata ? 0.0 : g.nodata;
      }
    }
    // The table receives the address of the member matrix, so the entry must be released before
    // that matrix is freed.
    entries_[std::size_t(k)] =
        RegisterOwnGrid(GridSpec{.file = specs_[std::size_t(k)].file,
                                 .data = &grid,
                                 .identifier = kGridIds[k],
                                 .write_code = specs_[std::size_t(k)].write_code},
                        TableFullText());
  }
}

// The water the model hands to the ground and the surface storage it adds,
// per cell; the soil model and the lakes find the first by its name, the
// soil model under layered snow (which does not take the first) the second.
void siltingupclass::SetUpWaterInput() {
  const std::string full = TableFullText();
  input_ = NewOwnGrid({});
  added_ = NewOwnGrid({});
  input_entry_ = RegisterOwn(&input_, {.name = kSiltingUpWaterInputId, .full_table_text = full});
  added_entry_ = RegisterOwn(&added_, {.name = kSiltingUpStorageAddedId, .full_table_text = full});
}

// Only the first call has an effect. The grid is looked up in the table at that moment, so the
// module that supplies the water must have registered it by then; until the call, reaching_ is
// null.
void siltingupclass::SelectInputGrid(int interception_before_snow) {
  if (IsActive() == 0 || input_chosen_) return;
  interception_before_snow_ = interception_before_snow;
  reaching_ = grid_table()[WaterInputGridIndex(interception_before_snow, WaterUser::kSealing)].data;
  input_chosen_ = true;
}

void siltingupclass::InitTracers(int count, const std::vector<TracerDescription>& tracers,
                                 StatisticsList& statistics) {
  if (IsActive() == 0) return;
  teilmodellklasse::InitTracers(count, tracers, statistics);
  // Only the address is kept, so the caller's vector must outlive its use here.
  tracers_ = &tracers;
  // Sized count + 1 so that tracer k stands at index k; element 0 stays null.
  tracer_inputs_.assign(static_cast<std::size_t>(count) + 1, nullptr);
  for (int k = 1; k <= count; ++k)
    tracer_inputs_[std::size_t(k)] =
        grid_table()[TracerInputGridIndex(interception_before_snow_, k, WaterUser::kGround)].data;
}

void siltingupclass::FreeTracers() {
  if (IsActive() == 0) return;
  teilmodellklasse::FreeTracers();
}

// Ownership stays with the members. After DeleteModule these pointers are null, hence the test of
// deleted_ in FlushStatistics.
std::vector<zonalstatistic*> siltingupclass::OwnStatistics() {
  return {sdisp_statistic_.get(), qdsu_statistic_.get(), added_statistic_.get()};
}

void siltingupclass::FlushStatistics() {
  if (!deleted_) teilmodellklasse::FlushStatistics();
}

void siltingupclass::DeleteModule() {
  if (IsActive() != 0 && !deleted_) {
    // Set first, so a second call skips the block and goes straight to the base class.
    deleted_ = true;
    zones_ = SealingZones{};
    for (auto* s : {&sdisp_statistic_, &qdsu_statistic_, &added_statistic_}) {
      // Finish has to run while the zone sums still exist; they are cleared only after the loop.
      if (*s) (*s)->Finish();
      s->reset();
    }
    sdisp_sums_.clear();
    qdsu_sums_.clear();
    added_sums_.clear();
    for (int k = 0; k < kGridCount; ++k) {
      // Released before the matrix is freed, so the shared table does not keep an entry that
      // points to freed memory. The two water grids below follow the same order.
      entries_[std::size_t(k)].Release();
      free_matrix(grids_[std::size_t(k)]);
    }
    input_entry_.Release();
    added_entry_.Release();
    free_matrix(input_);
    free_matrix(added_);
    // Drops the pointers only; the land-use and vegetation grids belong to other modules.
    landuse_layers_.clear();
    vegetation_cover_.clear();
    expressions_.clear();
  }
  teilmodellklasse::DeleteModule();
}

}  // namespace torva

// The zone, elevation, standard and variable grids of the set-up: their
// control-file sections, loading, periodic re-reading, output and zone
// statistics.
#include <algorithm>
#include <cstdio>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/zonal_statistic.h"
#include "control/defaultini.h"
#include "control/domain.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "grids/grid_names.h"
#include "grids/input_files.h"

namespace torva {

namespace {

// The stream that reads the value of a keyed item: the text after the first
// '=' behind the key; null (false) when the key does not occur.
bool KeyedItem(const std::string& rest, std::string_view key, std::istringstream& value) {
  // The search is for plain text, so the key also matches inside a longer word or a value that
  // stands earlier in the line. A key without any '=' behind it still returns true, with an empty
  // stream from which every extraction fails. The clear() drops the end or fail state that an
  // earlier use of the stream left behind.
  const std::size_t at = rest.find(key);
  if (at == std::string::npos) return false;
  const std::size_t eq = rest.find('=', at + key.size());
  value.clear();
  value.str(eq == std::string::npos ? std::string() : rest.substr(eq + 1));
  return true;
}

// Tells whether the key occurs, not whether its value could be read. The extraction goes into a
// local first because a failed numeric read stores 0: with "readcode=x" the target keeps the
// default its caller gave it.
template <typename T>
bool ReadItem(const std::string& rest, std::string_view key, T& target) {
  std::istringstream in;
  if (!KeyedItem(rest, key, in)) return false;
  T value{};
  if (in >> value) target = value;
  return true;
}

}  // namespace

// Fills table entries from the control file without reading any cells: each entry is reset, so its
// data stay null until a later step loads them. The zone and elevation sections come first and
// have no codes or keyed items.
void defaultini::ReadStandardGrids() {
  SectionReader& file = control_file_;
  const auto base = [&](int index, std::string_view section, std::string_view identifier) {
    file.FindSection(section, true);
    const std::string named_in = std::string(section) + ", " + file.Where();
    std::string name;
    file.ReadValue(name, " Name for ");
    GridTableEntry& e = grid_table()[index];
    e = GridTableEntry{};
    e.in_use = true;
    e.file_name = name;
    e.identifier = identifier;
    NoteNamedIn(PrependDirectory(settings_.input_directory, name), named_in);
  };
  base(kZoneGridIndex, kZoneGridId, kZoneGridId);
  base(kElevationGridIndex, kElevationGridId, kElevationGridId);

  file.FindSection("[standard_grids]", true);
  int count = 0;
  file.ReadValue(count, "counter/number of grids ");
  standard_write_codes_.clear();
  // Counts the standard grids without zone and elevation, which is why loops over the table end at
  // grid_count + 2. A negative number counts as 0, as the loop below then reads nothing either.
  settings_.grid_count = count > 0 ? count : 0;
  for (int p = 1; p <= count; ++p) {
    std::string line;
    const std::string named_in = "[standard_grids], " + file.Where();
    const bool read = file.ReadNonBlankLine(line);
    std::istringstream in(line);
    std::string name;
    std::string identifier;
    int fill_code = 0;
    // Two line styles are accepted. In "a.grd slope 2 writecode=1" the third word is the fill code
    // and the items start behind it. In "a.grd slope fillcode=2 writecode=1" reading an integer
    // fails, so the line is read again from its start for two words, which leaves "fillcode=2"
    // among the items.
    bool has_fill_code = static_cast<bool>(in >> name >> identifier >> fill_code);
    if (!has_fill_code) {
      in.clear();
      in.str(line);
      if (!read || !(in >> name >> identifier)) {
        char text[120];
        std::snprintf(text, sizeof text, "\nerror reading a grid name or identifier %d in\n", p);
        ControlFileError(text, name_);
      }
    }
    std::string items;
    std::getline(in, items);

    // Entries follow the order of the section, the first standard grid (p = 1) at index 3.
    // LoadStandardGrids uses the same offset, so both must change together.
    GridTableEntry& e = grid_table()[p + 2];
    e = GridTableEntry{};
    e.in_use = true;
    e.file_name = name;
    e.identifier = identifier;
    NoteNamedIn(PrependDirectory(settings_.input_directory, name), named_in);
    int item_fill = 0;
    // A keyed fill code replaces one given as the third word. There is no default: a line with
    // neither is an error.
    if (ReadItem(items, "fillcode", item_fill)) {
      fill_code = item_fill;
      has_fill_code = true;
    }
    if (!has_fill_code) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "\nerror reading the fillcode for standard grid %d (found neither in old nor "
                    "in new style standard grid definition) in\n",
                    p);
      ControlFileError(text, name_);
    }
    e.fill_code = fill_code;
    // Defaults for lines without the keyed items: the grid is read from its file, and the write
    // code is 0. They must be set before the ReadItem calls, which change only what the line
    // names.
    e.read_code = 1;
    e.default_value = 0.0;
    int write_code = 0;
    ReadItem(items, "readcode", e.read_code);
    ReadItem(items, "defaultValue", e.default_value);
    ReadItem(items, "writecode", write_code);
    std::string word;
    if (ReadItem(items, "outname", word)) e.output_name = word;
    if (ReadItem(items, "statfile", word)) e.statistics_file_name = word;
    ReadItem(items, "statcode", e.statistics_code);
    // Without a periodicity item the count stays -1 and UpdatePeriodicGrids passes the grid over.
    // The item holds count, unit and target in this order, as in "periodicity = 1 M 5"; after one
    // unreadable part the stream stays failed and the rest keep their values. A missing target
    // stays -1, which the subperiod counter cannot equal.
    e.period_count = -1;
    e.subperiod_target = -1;
    std::istringstream period;
    if (KeyedItem(items, "periodicity", period)) {
      int count_value = -1;
      std::string unit;
      int target = -1;
      if (period >> count_value) e.period_count = count_value;
      if (period >> unit) e.period_unit = unit;
      if (period >> target) e.subperiod_target = target;
      std::istringstream persistence;
      if (KeyedItem(items, "persistent", persistence)) {
        int flag = 1;
        int steps = 0;
        if (persistence >> flag) e.persistent = flag != 0;
        if (persistence >> steps) e.persistence_steps = steps;
      }
    }
    e.period_counter = 0;
    e.subperiod_counter = 0;
    // Larger than any hour, day or month, so the first update sees the calendar value fall and
    // starts period 1 with subperiod 1. A grid with "1 D 1" is therefore read anew at the very
    // first update.
    e.last_calendar_value = 9999;
    // Kept in grid order, p at position p - 1. The length of this list is also the number of grids
    // that LoadStandardGrids goes through, so each grid must add exactly one code.
    standard_write_codes_.push_back(write_code);
    if (identifier == "latitude")
      diag() << "found latitude grid on position: " << p << "[end-entry]";
    if (identifier == "longitude")
      diag() << "found longitude grid on position: " << p << "[end-entry]";
  }
}

// Step 8: every standard grid that is not loaded yet.
void defaultini::LoadStandardGrids() {
  const GridGeometry& g = geometry();
  const RowRange rows = FullRowRange(g, rank());
  const Matrix2& zone = *ZoneGrid();
  const int count = static_cast<int>(standard_write_codes_.size());
  for (int p = 1; p <= count; ++p) {
    const int index = p + 2;
    GridTableEntry& e = grid_table()[index];
    // Entries that already have data keep them, and the river links are left out even without
    // data, as they are spread together with the base grids.
    if (e.data != nullptr || e.identifier == kRiverLinksId) continue;
    const std::string identifier = e.identifier;
    const int write_code = standard_write_codes_[static_cast<std::size_t>(p - 1)];
    if (e.read_code > 0) {
      const std::string file = e.file_name;
      // The range 1 to 0 is empty: the matrix gets its size while the file is read.
      Matrix2& data = OwnedMatrix(RowRange{1, 0});
      ReadGrid(file, data,
               {.fill_code = e.fill_code,
                .verbose = true,
                .default_value = e.default_value,
                .report = true,
                .keep_whole = true,
                .halo = true});
      RegisterGrid(index, GridSpec{.file = file,
                                   .data = &data,
                                   .identifier = identifier,
                                   .write_code = write_code,
                                   .rows = rows});
    } else {
      Matrix2& data = OwnedMatrix(rows);
      // A grid without a file takes its default value everywhere except where the zone grid has no
      // data. Held rows that the zone matrix lacks are not looked up there and get the default
      // too.
      for (int r = rows.first; r <= rows.last; ++r)
        for (int c = 1; c <= g.ncols; ++c)
          data[r][c] = zone.HasRow(r) && zone[r][c] == g.nodata ? g.nodata : e.default_value;
      RegisterGrid(index, GridSpec{.file = identifier,
                                   .data = &data,
                                   .identifier = identifier,
                                   .write_code = write_code,
                                   .rows = rows});
      ExchangeHalo(data);
    }
    GridTableEntry& loaded = grid_table()[index];
    if (loaded.period_count > 0) NotePeriodicFiles(loaded);
    // Keeps the values from before any periodic reading, since UpdatePeriodicGrids puts them back
    // when the persistence time of a dated file is over. The copy has its own storage, so later
    // readings do not touch it.
    if (!loaded.persistent) {
      loaded.saved_initial = matrix(rows.first, rows.last, 1, g.ncols, g.nrows);
      for (int r = rows.first; r <= rows.last; ++r)
        for (int c = 1; c <= g.ncols; ++c) loaded.saved_initial[r][c] = (*loaded.data)[r][c];
    }
  }
}

// A periodic grid is read anew during the run from its name followed by
// "_YYYYMMDDHH": no output of the run may take such a name.
void defaultini::NotePeriodicFiles(const GridTableEntry& e) {
  // With "in/temp" as the full name, the folder is "in/" and the stem "temp_". Without a slash the
  // folder is empty and the whole text is the stem.
  const std::string dated = PrependDirectory(settings_.input_directory, e.file_name) + "_";
  const std::size_t slash = dated.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : dated.substr(0, slash + 1);
  const std::string stem = slash == std::string::npos ? dated : dated.substr(slash + 1);
  NoteInputNames(
      folder,
      [stem](std::string_view name) {
        // The length is tested first, so that exactly ten characters are left behind the stem for
        // the digit test: "temp_2021030506" matches, "temp_20210305" does not. This pattern has to
        // agree with the stamp built in RereadPeriodicGrid.
        return name.size() == stem.size() + 10 && name.starts_with(stem) &&
               std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stem.size()), name.end(),
                           [](char c) { return c >= '0' && c <= '9'; });
      },
      "grid " + e.identifier + " read anew each period from " + dated + "YYYYMMDDHH");
}

// Opens the control file with a reader of its own, so the position of control_file_ does not move.
// Each grid takes one line with four required values, followed by its write code and its read
// code. The code list is emptied before the early return, because WriteStandardGrids takes an
// empty list to mean that there are no variable grids.
void defaultini::ReadVariableGrids() {
  SectionReader file(diag(), name_);
  file.OpenOrFatal(settings_.control_file, kCodeControlOpen);
  file.FindSection("[variable_grids]", true);
  int count = 0;
  file.ReadValue(count, " number of variable grids ");
  variable_read_codes_.clear();
  soil_storage_ = nullptr;
  if (count <= 0) {
    file.Close();
    return;
  }
  // The grids take consecutive entries from here on: with 20 as the first free index, three grids
  // get 20, 21 and 22. WriteVariableGrids finds them again by this index and the length of
  // variable_read_codes_.
  first_variable_index_ = grid_table().FirstFreeIndex();
  if (first_variable_index_ >= kGridTableFullIndex) {
    Fatal(
        diag(), kCodeGridTableFull,
        "no free grid found in memory (an Position " + std::to_string(kGridTableFullIndex) + ")\n");
  }
  const GridGeometry& g = geometry();
  const RowRange rows = FullRowRange(g, rank());
  const Matrix2& zone = *ZoneGrid();
  for (int v = 1; v <= count; ++v) {
    std::string line;
    const std::string named_in = "[variable_grids], " + file.Where();
    const bool read = file.ReadNonBlankLine(line);
    std::istringstream in(line);
    std::string name;
    std::string identifier;
    int fill_code = 0;
    double default_value = 0.0;
    if (!read || !(in >> name >> identifier >> fill_code >> default_value)) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "\nfile for vargrid %d or the identifier or the fillcode or the defaultvalue "
                    "(which is new in version 7.7) in ",
                    v);
      ControlFileError(text, name_);
    }
    NoteNamedIn(PrependDirectory(settings_.input_directory, name), named_in);
    int write_code = 0;
    int read_code = 0;
    file.ReadValue(write_code, "Writegrid for a variable grid ");
    file.ReadValue(read_code, "Readgrid for a variable grid ");
    const int index = first_variable_index_ + v - 1;
    Matrix2& data = OwnedMatrix(read_code == 1 ? RowRange{1, 0} : rows);
    if (read_code == 1) {
      ReadGrid(name, data,
               {.fill_code = fill_code,
                .verbose = true,
                .report = true,
                .keep_whole = true,
                .halo = true});
    } else {
      // Here a held row that is missing from the zone matrix becomes no-data, unlike in
      // LoadStandardGrids, where it gets the default value.
      for (int r = rows.first; r <= rows.last; ++r)
        for (int c = 1; c <= g.ncols; ++c)
          data[r][c] = zone.HasRow(r) && zone[r][c] > g.nodata ? default_value : g.nodata;
    }
    RegisterGrid(index, GridSpec{.file = name,
                                 .data = &data,
                                 .identifier = identifier,
                                 .write_code = write_code,
                                 .rows = rows});
    grid_table()[index].fill_code = fill_code;
    grid_table()[index].default_value = default_value;
    variable_read_codes_.push_back(read_code);
    if (identifier == kSoilStorageId) soil_storage_ = &data;
  }
  // Adds to the number that ReadStandardGrids assigned, so that method has to run first; run
  // afterwards, it would drop the variable grids from the count.
  settings_.grid_count += count;
  file.Close();
}

// Advances the period counters of each periodic grid by one model step, then reads the grid anew,
// counts towards restoring its initial values, or leaves it alone. Periods are found from the
// calendar value falling back, such as hour 23 to 0, and not from elapsed time. The loop starts
// behind the elevation, so zone and elevation stay fixed.
void defaultini::UpdatePeriodicGrids(const ModelDate& date) {
  const int last = std::min(settings_.grid_count + 2, kLastGridIndex);
  for (int i = kElevationGridIndex + 1; i <= last; ++i) {
    GridTableEntry& e = grid_table()[i];
    if (!e.in_use || e.data == nullptr || e.period_count <= 0) continue;
    const std::string& unit = e.period_unit;
    const auto has = [&](char letter) { return unit.find(letter) != std::string::npos; };
    int value = 0;
    // The value is one level finer than the unit: hours within a day, days within a month, months
    // within a year. H and D are treated alike, and a unit with none of these letters leaves the
    // grid unchanged.
    if (has('H') || has('D'))
      value = date.hour;
    else if (has('M'))
      value = date.day;
    else if (has('Y'))
      value = date.month;
    else
      continue;
    // Steps with an unchanged value count nothing, so hourly steps within one day advance a
    // monthly grid once. With "1 M 5" the change of month gives period 1, subperiod 1, and with
    // daily steps the fifth day reaches the target.
    if (e.last_calendar_value < value) {
      ++e.subperiod_counter;
    } else if (e.last_calendar_value > value) {
      e.subperiod_counter = 1;
      ++e.period_counter;
    }
    e.last_calendar_value = value;

    if (e.period_counter == e.period_count && e.subperiod_counter == e.subperiod_target) {
      RereadPeriodicGrid(i, date);
    } else if (e.restore_pending) {
      // Persistence is counted in calls, not in calendar values: with 3 steps the initial values
      // return at the third update after the reading. A new reading before that starts the count
      // again.
      ++e.persistence_counter;
      if (e.persistence_counter == e.persistence_steps) {
        CopyOwnCells(e.saved_initial, *e.data);
        ExchangeHalo(*e.data);
        e.restore_pending = false;
      }
    }
  }
}

// Replaces the cells of a grid in place from its dated file: 5 March 2021, hour 6, gives the
// ending "_2021030506". file_name itself stays undated, as the next stamp is added to it again.
void defaultini::RereadPeriodicGrid(int index, const ModelDate& date) {
  GridTableEntry& e = grid_table()[index];
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "_%04d%02d%02d%02d", date.year, date.month, date.day,
                date.hour);
  e.dated_file_name = e.file_name + stamp;
  ReadGrid(e.dated_file_name, *e.data,
           {.fill_code = e.fill_code,
            .allocate = false,
            .verbose = true,
            .default_value = e.default_value,
            .report = true,
            .keep_whole = true,
            .halo = true});
  // A code grid read anew holds codes again, while the sub-models index the
  // tables with its cells: it is checked and rewritten as at the set-up, and
  // the land-use layers follow the land-use grid.
  const std::string& id = e.identifier;
  if (id == kLanduseId || (id == LanduseLayerId(1) && !multilayer_table_ && landuse_table_))
    check_Landuse_Codes(index);
  else if (id == kSoilTypesId && soil_table_)
    check_SOIL_Codes(index);
  else if (id == kIrrigationCodesId && has_irrigation_table_)
    check_irrig_Codes(index);
  if (id == kLanduseId && landuse_layers_.size() > 1 && multilayer_table_) FillLanduseLayers();
  // Must follow the code checks and the layer filling, since the checks rewrite cells and the
  // neighbouring processes need the rewritten values in their halo rows.
  ExchangeHalo(*e.data);
  // Starting both counters from 0 keeps the next step with the same calendar value from reading
  // the file again. With "1 D 1" the following hours raise only the subperiod, until the next day
  // sets both to 1.
  e.period_counter = 0;
  e.subperiod_counter = 0;
  if (!e.persistent) {
    e.persistence_counter = 0;
    e.restore_pending = true;
  }
}

void defaultini::WriteStandardGrids(const ModelDate& date) {
  current_date_ = date;
  // Once there are variable grids, grid_count includes them, so the end is taken from their first
  // index instead; otherwise they could be written here and again by WriteVariableGrids.
  const int last = variable_read_codes_.empty() ? std::min(settings_.grid_count + 2, kLastGridIndex)
                                                : first_variable_index_ - 1;
  for (int i = kElevationGridIndex; i <= last; ++i) WriteGridOutputs(i, 1, false);
}

void defaultini::WriteVariableGrids(const ModelDate& date) {
  current_date_ = date;
  const int count = static_cast<int>(variable_read_codes_.size());
  for (int v = 0; v < count; ++v) WriteGridOutputs(first_variable_index_ + v, 1, false);
}

// Sets up one zone table for each loaded grid that names a statistics file, which needs the zone
// table to be filled already. Tables are appended without emptying the list, so a second call
// would give every such grid a second one.
void defaultini::CreateStatistics() {
  const int last = std::min(settings_.grid_count + 2, kLastGridIndex);
  const ZoneData& z = *zones_;
  for (int i = kElevationGridIndex; i <= last; ++i) {
    const GridTableEntry& e = grid_table()[i];
    if (!e.in_use || e.data == nullptr || e.statistics_file_name.empty()) continue;
    if (z.zones.empty())
      Fatal(diag(), kCodeAlloc, "no zone table for the statistics of " + e.identifier);
    GridStatistic s;
    s.index = i;
    // All sums must be in place before the table is made, because it gets a span over them. Moving
    // s into the list keeps the elements where they are; adding a sum later could leave the span
    // pointing at freed memory.
    for (const ZoneRecord& record : z.zones)
      s.sums.push_back({0.0, 0.0, record.code, record.share, record.weight_sum});
    TableOutput table{e.statistics_file_name, e.statistics_code};
    const GridGeometry& g = geometry();
    s.table = std::make_unique<zonalstatistic>(
        diag(), ZoneLayout{cell_weights_, g.nrows, g.ncols, std::span(s.sums), z.count}, table,
        TableFormat{5, settings_.output_directory, {}});
    if (statistics_ != nullptr) s.table->WriteHeader(e.identifier, "(default)", *statistics_);
    statistics_tables_.push_back(std::move(s));
  }
}

void defaultini::ResetStatistics() {
  for (GridStatistic& s : statistics_tables_) s.table->ResetZones();
}

// Each domain cell is added by the one process that owns it: a row that two
// processes share lies in the own rows of both.
void defaultini::CollectStatistics() {
  const ZoneData& z = *zones_;
  const Matrix2& zone = *ZoneGrid();
  const CellDomain& cells = this->cells();
  for (GridStatistic& s : statistics_tables_) {
    const Matrix2& grid = GridData(s.index);
    ForEachOwnCell(cells, [&](int r, int c) {
      const int code = static_cast<int>(zone[r][c]);
      // Codes outside 0 to max_code get number 0 without a look into code_map: with max_code 40, a
      // cell of 7 uses code_map[7], while -1 and 41 give 0.
      const int number =
          code >= 0 && code <= z.max_code ? z.code_map[static_cast<std::size_t>(code)] : 0;
      s.table->AddValue(r, c, number, grid[r][c], 1.0);
    });
  }
}

// CollectStatistics adds just the cells this process owns, so it has to run before the sums are
// brought together here.
void defaultini::ReduceStatistics(const ModelDate& date) {
  for (GridStatistic& s : statistics_tables_) s.table->Reduce(date, 1);
}

void defaultini::FlushStatistics() {
  for (GridStatistic& s : statistics_tables_) s.table->WriteRows();
}

}  // namespace torva

// The spin-up settings of [SpinUp] and the hydrologic response units: groups
// of cells that share one combination of classes of chosen grids, or one
// code of a given grid, each with the first of its cells as master cell.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "control/defaultini.h"
#include "control/defaultini_unnamed.h"
#include "control/domain.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/file_name.h"
#include "core/format.h"
#include "grids/distribution.h"
#include "grids/distribution_records.h"
#include "grids/distribution_strips.h"

namespace torva {

namespace {

constexpr int kMaxHruClass = 9999;

// One class grid: its data, its class width and whether the square root of
// the absolute value is classified.
struct ClassGrid {
  std::string identifier;
  const Matrix2* data = nullptr;
  double width = 1.0;
  bool square_root = false;
};

// The class strings a process meets in its cells, each with the first of
// its cells in row order there.
using FirstCells = std::map<std::string, std::pair<int, int>>;

void Meet(FirstCells& met, const std::string& classes, int r, int c) {
  const auto [it, added] = met.emplace(classes, std::pair{r, c});
  if (!added && std::pair{r, c} < it->second) it->second = {r, c};
}

// The response units over the whole grid, as one process would make them:
// the master of each class string is the first of its cells in row order
// (from the north, west to east) on any process, and the units are numbered
// 1, 2, ... in the order of their masters. Process 0 joins what every
// process met and hands the list to all. Collective.
std::vector<HruRecord> NumberOverTheWholeGrid(DiagStream& diag, const FirstCells& met) {
  std::ostringstream mine;
  for (const auto& [classes, cell] : met)
    mine << cell.first << ' ' << cell.second << ' ' << classes << '\n';
  const std::vector<std::string> texts = par::GatherTextToRoot(diag, mine.str());
  std::string list;
  if (par::Rank() == 0) {
    FirstCells all;
    for (const std::string& text : texts) {
      std::istringstream in(text);
      int r = 0, c = 0;
      std::string classes;
      while (in >> r >> c >> classes) Meet(all, classes, r, c);
    }
    std::vector<std::pair<std::pair<int, int>, const std::string*>> ordered;
    for (const auto& [classes, cell] : all) ordered.emplace_back(cell, &classes);
    std::sort(ordered.begin(), ordered.end());
    std::ostringstream out;
    for (const auto& [cell, classes] : ordered)
      out << cell.first << ' ' << cell.second << ' ' << *classes << '\n';
    list = out.str();
  }
  par::Broadcast(diag, list);
  std::vector<HruRecord> units(1);
  std::istringstream in(list);
  int r = 0, c = 0;
  std::string classes;
  while (in >> r >> c >> classes)
    units.push_back(HruRecord{static_cast<long long>(units.size()), classes, r, c, 0});
  return units;
}

// An own cell and its class string.
struct ClassedCell {
  int r, c;
  std::string classes;
};

// The response units of the cells `classed` over the whole grid
// (NumberOverTheWholeGrid): every cell takes its unit's number in `cells`,
// and a master cell in `master` too. Collective.
std::vector<HruRecord> NumberUnits(DiagStream& diag, const std::vector<ClassedCell>& classed,
                                   Matrix2& cells, Matrix2& master) {
  FirstCells met;
  for (const ClassedCell& cell : classed) Meet(met, cell.classes, cell.r, cell.c);
  std::vector<HruRecord> units = NumberOverTheWholeGrid(diag, met);
  std::map<std::string, long long> numbers;
  for (std::size_t i = 1; i < units.size(); ++i) numbers.emplace(units[i].classes, units[i].number);
  for (const ClassedCell& cell : classed) {
    const long long number = numbers.at(cell.classes);
    const HruRecord& unit = units[static_cast<std::size_t>(number)];
    cells[cell.r][cell.c] = static_cast<double>(number);
    if (unit.row == cell.r && unit.col == cell.c)
      master[cell.r][cell.c] = static_cast<double>(number);
  }
  return units;
}

// "name_hru.ext" for "name.ext" (only a '.' of the last path component
// counts); "name_hru" without one.
std::string WithHruSuffix(const std::string& name) { return InsertBeforeExtension(name, "_hru"); }

}  // namespace

SpinUpSettings defaultini::CreateHRUs(std::vector<HruRecord>& units) {
  units.assign(1, HruRecord{});
  diag() << "DEBUG: Creating HRUs"
         << "[end-entry]";
  SectionReader file(diag(), name_);
  file.OpenOrFatal(settings_.control_file, kCodeControlOpen);
  SpinUpSettings s;
  if (!file.FindSection("[SpinUp]", false)) {
    file.Close();
    return s;
  }
  int grids = 0;
  {
    const UnnamedWhileReading unnamed(name_);
    file.ReadValue(s.spin_up, "SpinUp-switch not found");
    if (s.spin_up == 0) {
      file.Close();
      return s;
    }
    file.ReadValue(s.temperature_pre_spin_up, "doTemperaturePreSpinUp not found");
    file.ReadValue(s.repeat_count, "repeatCnt not found");
    file.ReadValue(grids, "numGrids not found");
  }
  if (grids > 0)
    BuildHrusFromClasses(file, grids, units);
  else
    BuildHrusFromGrid(units);
  return s;
}

void defaultini::BuildHrusFromClasses(SectionReader& file, int count,
                                      std::vector<HruRecord>& units) {
  std::vector<ClassGrid> classes;
  for (int k = 1; k <= count; ++k) {
    std::string line;
    const bool read = file.ReadNonBlankLine(line);
    std::istringstream in(line);
    ClassGrid grid;
    std::string transformation;
    if (!read || !(in >> grid.identifier >> grid.width >> transformation)) {
      const UnnamedWhileReading unnamed(name_);
      ControlFileError(" error reading HRU defintions ", "");
    }
    grid.square_root = transformation.find("sqrt") != std::string::npos;
    const int index = FirstGrid({grid.identifier, "[" + grid.identifier + "]"});
    grid.data = grid_table()[index].data;
    classes.push_back(grid);
  }
  file.Close();

  const GridGeometry& g = geometry();
  const RowRange rows = FullRowRange(g, rank());
  const int hru = grid_table().FirstFreeIndex();
  if (hru + 1 >= kGridTableFullIndex)
    Fatal(diag(), kCodeGridTableFull,
          "when trying to create HRU grid: no free grid found in memory (max position " +
              std::to_string(kGridTableFullIndex) + ")");
  Matrix2& cells = OwnedMatrix(rows);
  hru_entries_.push_back(RegisterOwnGridAt(hru, GridSpec{.file = "All_HydrologicResponseUnits",
                                                         .data = &cells,
                                                         .identifier = kHruGridId,
                                                         .rows = rows}));
  Matrix2& master = OwnedMatrix(rows);
  hru_entries_.push_back(
      RegisterOwnGridAt(hru + 1, GridSpec{.file = "Master_HydrologicResponseUnits",
                                          .data = &master,
                                          .identifier = kHruMasterId,
                                          .rows = rows}));
  cells.Fill(g.nodata);
  master.Fill(g.nodata);

  // The class string of every own cell, then the units over the whole grid.
  const CellDomain& own = this->cells();
  std::vector<ClassedCell> classed;
  for (int r = rows.first; r <= rows.last; ++r) {
    const CellDomain::Row row = own.row(r);
    for (int c = row.first; c <= row.last; ++c) {
      if ((*classes[0].data)[r][c] == g.nodata) continue;
      if (!row.Own(c)) continue;
      std::string text;
      for (const ClassGrid& grid : classes) {
        double v = (*grid.data)[r][c];
        if (v == g.nodata) break;
        if (grid.square_root) v = std::sqrt(std::fabs(v));
        const double k = std::floor(v / grid.width);
        if (k > kMaxHruClass) {
          std::ostringstream out;
          out << "Creating HRUs resulted in a re-classify result of " << k << " for grid "
              << grid.identifier << " at row=" << r << " and col=" << c
              << ". Only 10'000 Classes are allowed for each grid. Choose a larger class width or "
                 "use lg2 spacing to reduce the amount of HRUs.";
          Fatal(diag(), kCodeHruClass, out.str());
        }
        char part[64];
        std::snprintf(part, sizeof part, "%04.0lf'", k);
        text += part;
      }
      classed.push_back({r, c, std::move(text)});
    }
  }
  units = NumberUnits(diag(), classed, cells, master);
  WriteHruGrid("All_HydrologicResponseUnits", cells);
  WriteHruGrid("Master_HydrologicResponseUnits", master);
}

void defaultini::BuildHrusFromGrid(std::vector<HruRecord>& units) {
  const int given = FindGrid(kHruGridId, false);
  if (given == 0)
    Fatal(diag(), kCodeHruGridMissing,
          "standard grid with identifier " + std::string(kHruGridId) +
              " not found (Hydrologic Respond Units, HRU; used for SpinUp mode)");
  const GridGeometry& g = geometry();
  const RowRange rows = FullRowRange(g, rank());
  if (grid_table().FirstFreeIndex() >= kGridTableFullIndex)
    Fatal(diag(), kCodeGridTableFull,
          "when trying to create HRUMaster grid: no free grid found in memory (max position " +
              std::to_string(kGridTableFullIndex) + ")");
  Matrix2& master = OwnedMatrix(rows);
  hru_entries_.push_back(RegisterOwnGrid(
      GridSpec{.file = kHruMasterId, .data = &master, .identifier = kHruMasterId, .rows = rows}));
  master.Fill(g.nodata);

  Matrix2& cells = GridData(given);
  // The domain cells of the own rows. A cell outside the domain is in no
  // unit, even within its row's valid columns, and holds no-data in the
  // renumbered grid: the grid holds unit numbers only, as any process
  // count writes it.
  const CellDomain& domain = this->cells();
  std::vector<ClassedCell> classed;
  for (int r = g.first_row; r <= g.last_row; ++r) {
    const CellDomain::Row row = domain.row(r);
    for (int c = 1; c <= g.ncols; ++c) {
      if (row.InZone(c) && c >= row.first && c <= row.last)
        classed.push_back({r, c, Format("%0.lf", cells[r][c])});
      else
        cells[r][c] = g.nodata;
    }
  }
  units = NumberUnits(diag(), classed, cells, master);

  // The renumbered grid never replaces the user's input file.
  std::string name = grid_table()[given].file_name;
  namespace fs = std::filesystem;
  const fs::path written = PrependDirectory(settings_.output_directory, name);
  const fs::path input = PrependDirectory(settings_.input_directory, name);
  std::error_code error;
  if (fs::exists(written, error) && fs::exists(input, error) &&
      fs::equivalent(written, input, error)) {
    name = WithHruSuffix(name);
    diag() << "INFO: the renumbered response-unit grid is written as " << name
           << " so that its input file " << input.string() << " is kept"
           << "[end-entry]";
  }
  WriteHruGrid(name, cells);
  WriteHruGrid(std::string(kHruMasterId), master);
}

// With several processes every process writes its part under its number,
// and the whole grid, gathered onto process 0, is written there.
void defaultini::WriteHruGrid(const std::string& file_name, const Matrix2& grid) {
  const OutputFormat f = output_format();
  if (par::IsParallelBuild()) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%03d", rank());
    WriteProcessGrid(file_name + suffix, grid, f);
  }
  const Matrix2 whole = MPIGatherGridCopy(0, &grid);
  if (rank() == 0) WriteGrid(file_name, whole.empty() ? grid : whole, f);
}

}  // namespace torva

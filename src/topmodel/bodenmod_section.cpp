// The lines of "[soil_model]" around the parameter table: the grid names and
// write codes (lines 2 to 18), the statistics files (19 to 27), the read
// control parameter and the storage-content file (29 and 30).
#include <array>
#include <climits>
#include <cstdlib>
#include <string>

#include "grids/input_files.h"
#include "topmodel/bodenmod.h"

namespace torva {

namespace {

struct GridLines {
  SoilGrid grid;
  const char* name_prompt;
  const char* code_prompt;  // null: the write code is fixed
};

// Lines 2 to 18 in their order.
constexpr std::array<GridLines, 9> kGridLines = {{
    {SoilGrid::kSaturationDeficit, "Name des Saettigungsdefizit-Grids fuer ",
     "Writegrid Saettigungsdefizit in "},
    {SoilGrid::kSuz, "Name des SUZ-Grids fuer ", "Writegrid Drainage in "},
    {SoilGrid::kSif, "Name des SIF-Grids fuer ", "Writegrid Drainage in "},
    {SoilGrid::kSbia, "Name des SBia-Grids fuer ", "Writegrid SBia-Grid in "},
    {SoilGrid::kNfkia, "Name des nFKia-Grids fuer ", "Writegrid nFKia-Grid in "},
    {SoilGrid::kSsp, "Name des SSP-Grids fuer ", "Writegrid SSP-Grid in "},
    {SoilGrid::kDirectflow, "Name des QD-Grids fuer ", "Writegrid QD-Grid in "},
    {SoilGrid::kInterflow, "Name des QI-Grids fuer ", "Writegrid QI-Grid in "},
    {SoilGrid::kPeakflow, "Name des Peakflow-Grids fuer ", nullptr},
}};

// The peak flow grid is written under its own name at the end of the run.
constexpr int kPeakflowWriteCode = 3;
// soil_storage_old is the model's own and never written.
constexpr const char* kSbOldFile = "$$sbold_grid$$";

// Lines 19 to 27, in the order of SoilStatistic.
constexpr std::array<const char*, kSoilStatistics> kStatisticPrompts = {
    "Name des QDstatfiles fuer ",  "Name des QIstatfiles fuer ",  "Name des QBstatfiles fuer ",
    "Name des QBstatfiles fuer ",  "Name des Qgstatfiles fuer ",  "Name des SBstatfiles fuer ",
    "Name des SUZstatfiles fuer ", "Name des SIFstatfiles fuer ", "Name des SDstatfiles fuer "};

}  // namespace

void bodenmodellklasse::ReadGridLines() {
  for (const GridLines& line : kGridLines) {
    GridOutput& s = grid_settings_[std::size_t(line.grid)];
    section().ReadValue(s.file, line.name_prompt);
    if (line.code_prompt != nullptr)
      section().ReadValue(s.write_code, line.code_prompt);
    else
      s.write_code = kPeakflowWriteCode;
  }
  grid_settings_[std::size_t(SoilGrid::kSbOld)] = GridOutput{kSbOldFile, 0};
}

void bodenmodellklasse::ReadStatisticLines() {
  for (int k = 0; k < kSoilStatistics; ++k) {
    TableOutput& s = statistic_settings_[std::size_t(k)];
    const char* prompt = kStatisticPrompts[std::size_t(k)];
    // "%s%d": a file name and a statcode that begins with a number.
    std::string code;
    section().ReadValues(s.file, code, prompt);
    char* end = nullptr;
    const long value = std::strtol(code.c_str(), &end, 10);
    if (end == code.c_str() || value < INT_MIN || value > INT_MAX) section().Missing(prompt);
    s.statcode = static_cast<int>(value);
  }
}

void bodenmodellklasse::ReadClosingLines() {
  int start_code = 0;
  section().ReadValue(start_code, "read control parameter for storage grids for ");
  set_start_state(StartState::Decode(start_code));
  const std::string where = section().Where();
  section().ReadValue(storage_file_, "name of the storage content file ");
  NoteNamedIn(PrependDirectory(settings_.input_directory, storage_file_), "[soil_model], " + where);
  section().Close();
}

}  // namespace torva

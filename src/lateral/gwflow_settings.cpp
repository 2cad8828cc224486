/*
 * Turns the positional text of the groundwater section into a GroundwaterSettings value that the
 * solver runs from. The values carry no keys, so the order of the read calls is the input format,
 * and moving one call shifts every value after it. The control cell is checked against the grid
 * before any layer is read. A separate keyed reader opens the control file itself and returns one
 * scaling factor.
 */
#include "lateral/gwflow_settings.h"

#include <sstream>

#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/file_name.h"

namespace torva::gw {

std::string OldHeadsName(const std::string& heads) { return InsertBeforeExtension(heads, "_old"); }

namespace {

// Row 0 means no output cell, so 0 0 passes. With 10 rows and 8 columns, 11 3 fails on the row,
// while 5 0 and 5 9 fail on the column.
void CheckControlCell(DiagStream& diag, std::string_view module, int row, int column, int nrows,
                      int ncols) {
  const std::string where = "in modul " + std::string(module) + ":\n";
  if (row < 0 || row > nrows) {
    Fatal(diag, kCodeControlPointRow,
          where + "row index (" + std::to_string(row) + ") for output-cell must be between 1 and " +
              std::to_string(nrows) + " (Input as row col) or 0 0 ");
  }
  // With a row to record, column 0 would read left of the grid.
  if (column < 0 || column > ncols || (row >= 1 && column < 1)) {
    Fatal(diag, kCodeControlPointColumn,
          where + "column index (" + std::to_string(column) +
              ") for output-cell must be between 1 and " + std::to_string(ncols) +
              " (Input as row col) ");
  }
}

// The first word of `text`, empty when it holds only white space.
std::string FirstWord(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  in >> word;
  return word;
}

}  // namespace

GroundwaterSettings ReadGroundwaterSection(SectionReader& section, DiagStream& diag,
                                           std::string_view module, int nrows, int ncols,
                                           const std::string& output_directory) {
  GroundwaterSettings s;
  section.ReadValue(s.solver_number, "method in ");
  // The raw number is kept beside the enum because the solver's fatal message prints it. A number
  // such as 3 maps to kNone, for which IterateLayer goes through its loop once without changing
  // heads.
  s.solver = GroundwaterSolverOf(s.solver_number);
  section.ReadValue(s.max_iterations, "maxiter in ");
  section.ReadValue(s.max_error, "maxerror_allowed in ");
  section.ReadValue(s.theta, "alpha in ");
  section.ReadValue(s.sor, "sor-parameter in ");
  // Zero and negative factors both select the adaptive mode; SorLayerOf then passes omega 0
  // instead of this value.
  s.adaptive = s.sor <= 0.0;
  int start_code = 0;
  section.ReadValue(start_code, "grid read parameter in ");
  s.start_state = StartState::Decode(start_code);
  section.ReadValue(s.layers, "number of layers in ");
  section.ReadValues(s.control_row, s.control_column,
                     "control_row/column for control point fluxes in ");
  section.ReadValue(s.control_file, "name of the control point file  ");
  // Plain concatenation adds no separator: "out/" and "q.txt" give "out/q.txt", so the directory
  // must bring its own slash.
  s.control_file = output_directory + s.control_file;
  CheckControlCell(diag, module, s.control_row, s.control_column, nrows, ncols);

  // The optional Use-Pond-Flag: a line beginning with 1 or 0. Any other
  // line is already the first line of the layers, whose first word is the
  // heads file of layer 1.
  const ControlLine line = section.ReadRestOfLine();
  std::string first_heads;
  const char first = line.text.empty() ? '\n' : line.text.front();
  const std::string prefix = "in modul " + std::string(module);
  if (first == '1') {
    s.pond = PondFlag::kOn;
  } else if (first == '0') {
    s.pond = PondFlag::kOff;
    diag << "INFO: " << prefix << ": Use-Pond-Flag is " << 0
         << "; --> no PONDs will be used in GW-Model"
         << "[end-entry]";
  } else {
    diag << "INFO: " << prefix << ": no POND-Grid will be used because Use-Pond-Flag is not present"
         << "[end-entry]";
    first_heads = FirstWord(line.text);
    // The length matters only in this branch, where the text supplies a file name; the flag
    // branches need just the first character.
    if (line.too_long) section.ValueTooLong("name of grid with hydraulic heads in ", line.text);
  }

  for (int n = 1; n <= s.layers; ++n) {
    LayerFiles f;
    // The line holding this name has already been consumed, so reading again would take the write
    // code as the name.
    if (n == 1 && !first_heads.empty()) {
      f.heads.file = first_heads;
    } else {
      section.ReadValue(f.heads.file, "name of grid with hydraulic heads in ");
    }
    f.old_heads = OldHeadsName(f.heads.file);
    section.ReadValue(f.heads.write_code, "Writegrid (hydraulic heads) in ");
    f.flow_x = ReadGridOutput(section, "name of grid with x-transmissivities in ",
                              "Writegrid x-transmissivities in ");
    f.flow_y = ReadGridOutput(section, "name of grid with y-transmissivities in ",
                              "Writegrid y-transmissivities in ");
    f.balance = ReadGridOutput(section, "name of grid with balances in ", "Writegrid balances in ");
    s.layer.push_back(std::move(f));
  }
  return s;
}

double ReadGroundwaterTuning(const std::string& control_file, DiagStream& diag) {
  constexpr std::string_view kTuning = "[groundwater_tuning]";
  constexpr std::string_view kKey = "frozenDepthScaling";
  const std::string owner;
  SectionReader section(diag, owner);
  section.OpenOrFatal(control_file, kCodeControlOpen);
  double scaling = 1.0;
  // Without an entry the factor stays 1.0; if several come back, the last one wins.
  for (const KeyValueLine& entry : section.ReadKnownKeys(kTuning, std::span(&kKey, 1)))
    scaling = section.RequireNumber(entry, kTuning);
  return scaling;
}

}  // namespace torva::gw

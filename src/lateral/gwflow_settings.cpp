#include "lateral/gwflow_settings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"

namespace torva::gw {

std::string OldHeadsName(const std::string& heads) {
  const std::size_t slash = heads.find_last_of('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = heads.find_last_of('.');
  if (dot == std::string::npos || dot < name_start) return heads + "_old";
  return heads.substr(0, dot) + "_old" + heads.substr(dot);
}

namespace {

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
  section.ReadValue(s.solver, "method in ");
  section.ReadValue(s.max_iterations, "maxiter in ");
  section.ReadValue(s.max_error, "maxerror_allowed in ");
  section.ReadValue(s.theta, "alpha in ");
  section.ReadValue(s.sor, "sor-parameter in ");
  s.adaptive = s.sor <= 0.0;
  section.ReadValue(s.grid_read, "grid read parameter in ");
  section.ReadValue(s.layers, "number of layers in ");
  section.ReadValues(s.control_row, s.control_column,
                     "control_row/column for control point fluxes in ");
  section.ReadValue(s.control_file, "name of the control point file  ");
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
    if (line.too_long) section.ValueTooLong("name of grid with hydraulic heads in ", line.text);
  }

  for (int n = 1; n <= s.layers; ++n) {
    LayerFiles f;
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

double ReadFrozenDepthScaling(std::string_view text, DiagStream& diag, double scaling) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;  // an empty line ends the section
    line.remove_prefix(start);
    if (line.front() == '[') break;  // the next section
    if (line.find("frozenDepthScaling") == std::string_view::npos) continue;
    const std::size_t eq = line.find('=');
    const std::string value(eq == std::string_view::npos ? std::string_view{}
                                                         : line.substr(eq + 1));
    const char* begin = value.c_str();
    char* stop = nullptr;
    const double v = std::strtod(begin, &stop);
    if (eq == std::string_view::npos || stop == begin) {
      Fatal(diag, kCodeControlFile,
            "error in control file, \"frozenDepthScaling = <number>\" expected in "
            "[groundwater_tuning], "
            "line \"" +
                std::string(line) + "\"");
    }
    scaling = v;
  }
  return scaling;
}

double ReadGroundwaterTuning(const std::string& control_file, DiagStream& diag) {
  std::ifstream in(control_file, std::ios::binary);
  if (!in) Fatal(diag, kCodeControlOpen, "error opening " + control_file);
  std::ostringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  // The header: a line whose first word is the section name.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string word = FirstWord(text.substr(pos, end - pos));
    pos = end + 1;
    if (word == "[groundwater_tuning]") {
      return pos < text.size()
                 ? ReadFrozenDepthScaling(std::string_view(text).substr(pos), diag, 1.0)
                 : 1.0;
    }
  }
  return 1.0;
}

}  // namespace torva::gw

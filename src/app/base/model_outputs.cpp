/*
 * Reads the file names and codes of grid and table outputs from a control-file section, and
 * combines a precision with the run's output directory and list into a table format.
 */
#include "app/base/model_outputs.h"

#include <cstdlib>

#include "app/base/model_settings.h"
#include "app/base/section_reader.h"
#include "grids/input_files.h"

namespace torva {

GridOutput ReadGridOutput(SectionReader& section, std::string_view file_what,
                          std::string_view code_what) {
  GridOutput out;
  const std::string where = section.Place();
  section.ReadValue(out.file, file_what);
  NoteNameNamedIn(out.file, where);
  section.ReadValue(out.write_code, code_what);
  return out;
}

TableOutput ReadTableOutput(SectionReader& section, std::string_view what,
                            std::string_view code_what) {
  TableOutput out;
  const std::string rest = section.ReadValue(out.file, what);
  const char* p = rest.c_str();
  char* end = nullptr;
  const long code = std::strtol(p, &end, 10);
  // strtol leaves end at p when it finds no number, so a written 0 counts as a statcode while a
  // blank rest is reported as missing.
  if (end == p) section.Missing(code_what.empty() ? what : code_what);
  out.statcode = static_cast<int>(code);
  return out;
}

TableFormat RunTableFormat(const ModelSettings& settings, int precision) {
  return TableFormat{precision, settings.output_directory, settings.output_list};
}

}  // namespace torva

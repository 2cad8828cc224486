// Reading of the section [soil_table] into the table of soil entries.
#include "tables/soil_table.h"

#include <fstream>
#include <istream>
#include <limits>
#include <string>

#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "tables/table_section.h"

namespace torva {

namespace {

constexpr std::string_view kSection = "[soil_table]";

// The next line of entry k of n; the end of the file and an over-long line
// are control-file errors.
std::string NextLine(DiagStream& diag, std::istream& in, int k, int n) {
  std::string line;
  const std::string entry = "soil type " + std::to_string(k) + " of " + std::to_string(n);
  if (!std::getline(in, line))
    ControlFileError(diag, entry + " in " + std::string(kSection), "(EOF)");
  if (line.size() > static_cast<std::size_t>(kControlLineLength))
    ControlLineTooLong(diag, entry + " in " + std::string(kSection), kControlLineLength);
  return line;
}

bool OpensBlock(const std::string& line) {
  return line.find("MultipleHorizons") != std::string::npos ||
         line.find("method") != std::string::npos || line.find('{') != std::string::npos;
}

// The count and the entries that follow the header.
std::vector<SoilEntry> ReadEntries(DiagStream& diag, std::istream& control, ProgramVariant variant,
                                   const std::string& path) {
  int n = 0;
  if (!(control >> n) || n < 0)
    ControlFileError(diag, "number of soil types", std::string(kSection) + " ");
  control.ignore(std::numeric_limits<std::streamsize>::max(), '\n');

  // The entries are added as they are read, so that a count larger than the
  // section ends at the end of the file, not in a huge allocation.
  std::vector<SoilEntry> table(1);
  table[0].code = n;
  for (int k = 1; k <= n; ++k) {
    SoilEntry& entry = table.emplace_back();
    entry.code = k;
    const auto offset = static_cast<long>(control.tellg());
    const std::string line = NextLine(diag, control, k, n);
    if (OpensBlock(line)) {
      std::string text = line + "\n";
      while (text.find('}') == std::string::npos) text += NextLine(diag, control, k, n) + "\n";
      ParseTableEntry(diag, path, kSection, k, offset,
                      [&] { entry.ParseBlock(diag, text, "MultipleHorizons"); });
    } else {
      ParseTableEntry(diag, path, kSection, k, offset,
                      [&] { entry.ParseOldFormat(diag, line, variant); });
    }
    const SoilEntry& before = table[static_cast<std::size_t>(k - 1)];
    if (k > 1 && entry.layerCount != before.layerCount) {
      diag << "FATAL: the numbers of soil layers has to be equal for all soil types\n(here: soil "
              "type "
           << entry.code << ": " << entry.layerCount << " layers, but soil type " << before.code
           << ": " << before.layerCount << " layers)\n\n"
           << "[end-entry]";
      throw FatalError{kCodeSoilOldFormat};
    }
  }
  return table;
}

}  // namespace

std::vector<SoilEntry> ReadSoilTable(DiagStream& diag, SectionReader& control,
                                     ProgramVariant variant) {
  control.FindSection(kSection, true);
  std::ifstream in(control.path());
  in.seekg(control.Tell());
  return ReadEntries(diag, in, variant, control.path());
}

std::vector<SoilEntry> ReadSoilTableFile(DiagStream& diag, const std::string& path,
                                         ProgramVariant variant) {
  const std::string owner;
  SectionReader control(diag, owner);
  if (!control.Open(path)) ControlFileError(diag, std::string(kSection), path + " ");
  return ReadSoilTable(diag, control, variant);
}

std::vector<int> SoilCodes(std::span<const SoilEntry> table) {
  std::vector<int> codes;
  for (std::size_t j = 1; j < table.size(); ++j) codes.push_back(table[j].code);
  return codes;
}

}  // namespace torva

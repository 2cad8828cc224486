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

// Turns the soil section of a control file into a vector of entries whose index equals the soil
// code. Both public readers meet in one path: a SectionReader finds the section, a separate file
// stream continues from that position, and the count is read before the entries. The shared entry
// loop gathers the text of one entry at a time and hands it to a callback, which picks the block
// or the one-line parser.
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

// One of the three marks anywhere in the line is enough, so a one-line entry must contain none of
// them.
bool OpensBlock(const std::string& line) {
  return line.find("MultipleHorizons") != std::string::npos ||
         line.find("method") != std::string::npos || line.find('{') != std::string::npos;
}

// The count and the entries that follow the header.
std::vector<SoilEntry> ReadEntries(DiagStream& diag, std::istream& control, ProgramVariant variant,
                                   const std::string& path) {
  int n = 0;
  // A count of 0 is accepted and gives a table that holds element 0 alone.
  if (!(control >> n) || n < 0)
    ControlFileError(diag, "number of soil types", std::string(kSection) + " ");
  // Extraction stops right behind the number; without this skip the rest of the count line would
  // be read as soil type 1.
  control.ignore(std::numeric_limits<std::streamsize>::max(), '\n');

  return ReadSoilSyntaxEntries(
      diag, control, n, "soil", [&](int k) { return NextLine(diag, control, k, n); },
      [&](SoilEntry& entry, const std::string& text, bool block, long offset) {
        ParseTableEntry(diag, path, kSection, entry.code, offset, [&] {
          if (block)
            entry.ParseBlock(diag, text, "MultipleHorizons");
          else
            entry.ParseOldFormat(diag, text, variant);
        });
      });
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

std::vector<SoilEntry> ReadSoilSyntaxEntries(
    DiagStream& diag, std::istream& in, int n, std::string_view kind,
    const std::function<std::string(int k)>& next_line,
    const std::function<void(SoilEntry& entry, const std::string& text, bool block, long offset)>&
        parse) {
  // The entries are added as they are read, so that a count larger than the
  // section ends at the end of the file, not in a huge allocation.
  std::vector<SoilEntry> table(1);
  // Element 0 is no soil type but carries the count: for n = 3 the table has four elements, with
  // codes 3, 1, 2, 3.
  table[0].code = n;
  const std::string name(kind);
  for (int k = 1; k <= n; ++k) {
    // This reference lasts only until the next emplace_back, which may move the elements.
    SoilEntry& entry = table.emplace_back();
    entry.code = k;
    // Taken before the read, so it marks where the entry's first line begins.
    const auto offset = static_cast<long>(in.tellg());
    std::string text = next_line(k);
    const bool block = OpensBlock(text);
    // Lines are joined until one brings a closing brace; a block complete on its first line reads
    // no further.
    if (block) {
      text += "\n";
      while (text.find('}') == std::string::npos) text += next_line(k) + "\n";
    }
    parse(entry, text, block, offset);
    const SoilEntry& before = table[static_cast<std::size_t>(k - 1)];
    // Comparing neighbours is enough to keep all layer counts equal; k = 1 is skipped because
    // element 0 has no layers to compare.
    if (k > 1 && entry.layerCount != before.layerCount)
      Fatal(diag, kCodeSoilOldFormat,
            "the numbers of " + name + " layers has to be equal for all " + name +
                " types\n(here: " + name + " type " + std::to_string(entry.code) + ": " +
                std::to_string(entry.layerCount) + " layers, but " + name + " type " +
                std::to_string(before.code) + ": " + std::to_string(before.layerCount) +
                " layers)\n\n");
  }
  return table;
}

std::vector<int> SoilCodes(std::span<const SoilEntry> table) {
  std::vector<int> codes;
  for (std::size_t j = 1; j < table.size(); ++j) codes.push_back(table[j].code);
  return codes;
}

}  // namespace torva

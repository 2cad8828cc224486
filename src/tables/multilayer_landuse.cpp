#include "tables/multilayer_landuse.h"

#include <istream>
#include <stdexcept>
#include <string_view>

#include "app/base/keyed_blocks.h"
#include "app/base/tokens.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "tables/table_section.h"

namespace torva {

namespace {

constexpr std::string_view kSection = "[multilayer_landuse]";
constexpr std::string_view kLayersKey = "Landuse_Layers";

std::string EntryText(int code) { return "multilayer_landuse_table code " + std::to_string(code); }

[[noreturn]] void ParseFailure(DiagStream& diag, int code, const std::string& text) {
  Fatal(diag, kCodeMultilayerEntry,
        EntryText(code) + ": some parameters could not be read\n" + text);
}

// An entry that says what is wrong, then the parse failure.
[[noreturn]] void NamedFailure(DiagStream& diag, int code, const std::string& what,
                               const std::string& text) {
  FatalEntry(diag, EntryText(code) + ": " + what);
  ParseFailure(diag, code, text);
}

bool HasKey(std::string_view block, std::string_view key) {
  std::string value;
  try {
    ReadBlockString(block, key, value);
  } catch (const std::out_of_range&) {
    return false;
  }
  return true;
}

// A decimal value of `key`; `value` keeps its default when the key is
// absent or blank.
void ReadDecimal(DiagStream& diag, int code, const std::string& text, std::string_view block,
                 std::string_view key, double& value) {
  if (!HasKey(block, key)) return;
  try {
    ReadBlockDouble(block, key, value);
  } catch (const std::invalid_argument&) {
    NamedFailure(diag, code, "the value of \"" + std::string(key) + "\" is not a number", text);
  }
}

// The land-use codes of `key` as a list of n + 1 elements: n in element 0,
// the codes in elements 1..n. The codes are separated by commas, semicolons
// or white space; a word that is not a whole number, or no code at all, is
// a fault.
std::vector<int> ReadCodeList(DiagStream& diag, int code, const std::string& text,
                              std::string_view block, std::string_view key) {
  std::vector<int> codes(1, 0);
  try {
    ReadBlockIntList(block, key, codes);
  } catch (const std::invalid_argument&) {
    NamedFailure(diag, code, "a code of \"" + std::string(key) + "\" is not a number", text);
  }
  codes[0] = static_cast<int>(codes.size()) - 1;
  if (codes[0] < 1) NamedFailure(diag, code, "\"" + std::string(key) + "\" holds no code", text);
  return codes;
}

}  // namespace

void MultilayerLanduseEntry::Parse(DiagStream& diag, const std::string& text) {
  // Keys are searched up to the closing brace.
  const std::size_t close = text.find('}');
  const std::string_view block =
      std::string_view(text).substr(0, close == std::string::npos ? text.size() : close + 1);
  if (!HasKey(block, kLayersKey)) {
    Fatal(diag, kCodeMultilayerNoLayers,
          "multiple landuse table: parameter Landuse_Layers not found " + text);
  }

  std::vector<std::string> words;
  SplitTokens(block.substr(0, block.find('{')), " \t\r\n\v\f", words);
  int read_code = 0;
  if (words.empty() || !WholeNumber(words[0], read_code)) ParseFailure(diag, code, text);
  code = read_code;
  if (words.size() < 2) ParseFailure(diag, code, text);
  codeAsRead = code;
  name = words[1];
  if (name.size() > kMaxMultilayerNameLength) {
    NamedFailure(
        diag, code,
        "the name is longer than " + std::to_string(kMaxMultilayerNameLength) + " characters",
        text);
  }
  layerCodes = ReadCodeList(diag, code, text, block, kLayersKey);
  layerCount = layerCodes[0];
  layerCodesAsRead = layerCodes;
  ReadDecimal(diag, code, text, block, "k_extinct", k_extinct);
  ReadDecimal(diag, code, text, block, "LAI_scale", LAI_scale);
}

std::vector<MultilayerLanduseEntry> ReadMultilayerLanduse(DiagStream& diag, std::istream& in,
                                                          const std::string& path) {
  const int m = ReadTableCount(diag, in, kSection, "number of multilayer landuse types",
                               kCodeMultilayerEntry);
  // Entries are added as they are read: a count far beyond the section's
  // lines ends at its end, not in an allocation of the whole count.
  std::vector<MultilayerLanduseEntry> table(1);
  table[0].code = m;

  TableLines lines(diag, in, kSection, m, kCodeMultilayerEntry);
  for (int j = 1; j <= m; ++j) {
    const auto offset = static_cast<long>(in.tellg());
    const std::string line = lines.First(j);
    // Every entry names its layers on its first line; a line without them
    // would otherwise shift the entries that follow.
    if (line.find(kLayersKey) == std::string::npos) {
      Fatal(diag, kCodeMultilayerEntry,
            std::string(kSection) + ": the line of entry " + std::to_string(j) +
                " holds no \"Landuse_Layers\"\n" + line);
    }
    const std::string text = lines.Block(j, line);
    MultilayerLanduseEntry& entry = table.emplace_back();
    entry.code = j;
    ParseTableEntry(diag, path, kSection, j, offset, [&] { entry.Parse(diag, text); });

    if (j < 2) continue;
    const MultilayerLanduseEntry& before = table[static_cast<std::size_t>(j) - 1];
    if (entry.layerCount != before.layerCount) {
      Fatal(diag, kCodeMultilayerLayerCount,
            "\nThe numbers of landuse layers has to be equal for all multilayer-landuse types\n"
            "(here: multilayer-landuse type " +
                std::to_string(entry.code) + ": " + std::to_string(entry.layerCount) +
                " layers, but multilayer-landuse type " + std::to_string(before.code) + ": " +
                std::to_string(before.layerCount) + " layers)\n\n");
    }
  }
  return table;
}

}  // namespace torva

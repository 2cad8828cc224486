/*
 * Cuts a rule out of the control file by counting braces line by line, then finds its kind and its
 * blocks by plain text search. RulePlaces records where each piece came from while ReadRuleText
 * appends it.
 */
#include "routing/dataassim_rule_text.h"

#include <stdexcept>

#include "app/base/keyed_blocks.h"
#include "app/base/section_reader.h"

namespace torva {

std::string RulePlaces::At(std::size_t at) const {
  std::string place;
  // Offsets ascend, so the last one not above `at` wins: with offsets 0, 20 and 45, at = 30 gives
  // places[1].
  for (std::size_t k = 0; k < offsets.size() && offsets[k] <= at; ++k) place = places[k];
  return place;
}

bool ReadRuleText(SectionReader& section, std::string& text, RulePlaces* places) {
  text.clear();
  // The next piece, noting where it stands.
  const auto read = [&] {
    if (places != nullptr) {
      // Noted before the read, when text.size() is the offset the piece will get.
      places->offsets.push_back(text.size());
      places->places.push_back(section.Place());
    }
    return section.ReadLinePiece();
  };
  text = read();
  if (text.empty()) return false;
  // The lines "grid {", "options {", "}" and "}" take the level through 1, 2, 1 and 0.
  int level = 1;
  while (level > 0) {
    const std::string line = read();
    if (line.empty()) return false;
    text += line;
    const bool opens = line.find('{') != std::string::npos;
    const bool closes = line.find('}') != std::string::npos;
    if (opens && !closes) ++level;
    if (closes && !opens) --level;
  }
  return true;
}

RuleKind KindOfRule(std::string_view text) {
  if (text.starts_with("grid")) return RuleKind::kGrid;
  if (text.starts_with("reservoir")) return RuleKind::kReservoir;
  return RuleKind::kOther;
}

std::optional<std::string> RuleKeysBlock(const std::string& text) {
  std::string source = text;
  std::string block;
  try {
    BlockFromBrace(block, source);
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
  return block;
}

std::optional<std::string> RuleOptionsBlock(const std::string& text) {
  // The first "options" in the text counts, wherever it stands.
  const std::size_t at = text.find("options");
  if (at == std::string::npos) return std::nullopt;
  return RuleKeysBlock(text.substr(at)).value_or(std::string());
}

}  // namespace torva

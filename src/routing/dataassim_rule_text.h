// The rules of "[data_assimilation]" as text: a rule runs from its first
// line (which counts as one open brace) to the line that closes its last
// brace; its keys are read from the text between its first "{" and the
// first "}" after it, the keys of its options block from the text that
// starts at the word "options".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torva {

class SectionReader;

// Where the pieces of a rule's text stand in the control file: the offset in
// the text where each begins and its place ("[data_assimilation], line 12
// of run.ctl").
struct RulePlaces {
  std::vector<std::size_t> offsets;
  std::vector<std::string> places;
  // The place of the piece that holds offset `at` of the text; empty
  // without pieces.
  std::string At(std::size_t at) const;
};

// Reads the next rule, line by line as a buffer of 2400 characters takes
// them (line breaks kept): a line holding "{" and no "}" opens a level, one
// holding "}" and no "{" closes one, and the line that closes the last level
// ends the rule. False when the file ends before. With `places`, where each
// piece stands.
bool ReadRuleText(SectionReader& section, std::string& text, RulePlaces* places = nullptr);

enum class RuleKind { kGrid, kReservoir, kOther };

// "grid" or "reservoir" at the very first character; anything else is a
// rule of neither kind, which is ignored.
RuleKind KindOfRule(std::string_view text);

// The text of the rule's own keys; nothing when the rule holds no "{".
std::optional<std::string> RuleKeysBlock(const std::string& text);
// The text of the options block; nothing when the rule has no "options",
// an empty text when no "{" follows it.
std::optional<std::string> RuleOptionsBlock(const std::string& text);

}  // namespace torva

// The rules of "[data_assimilation]" as text: a rule runs from its first
// line (which counts as one open brace) to the line that closes its last
// brace; its keys are read from the text between its first "{" and the
// first "}" after it, the keys of its options block from the text that
// starts at the word "options".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torva {

class SectionReader;

// Reads the next rule, line by line as a buffer of 2400 characters takes
// them (line breaks kept): a line holding "{" and no "}" opens a level, one
// holding "}" and no "{" closes one, and the line that closes the last level
// ends the rule. False when the file ends before.
bool ReadRuleText(SectionReader& section, std::string& text);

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

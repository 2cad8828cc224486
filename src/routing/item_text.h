// Reading the rest of an AL or SP item from the text of its routing
// description: words are white-space delimited, and a reading position
// marks where the previous value ended.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>

namespace torva {

// Moves `position` just after the next `key`; false (position kept) when
// there is none.
inline bool FindInItem(const std::string& text, std::size_t& position, const std::string& key) {
  const std::size_t at = text.find(key, position);
  if (at == std::string::npos) return false;
  position = at + key.size();
  return true;
}

// The next word from `position` on, which moves behind it; empty at the
// end of the text.
inline std::string NextItemWord(const std::string& text, std::size_t& position) {
  const std::size_t start = text.find_first_not_of(" \t\r\n", position);
  if (start == std::string::npos) {
    position = text.size();
    return {};
  }
  std::size_t end = text.find_first_of(" \t\r\n", start);
  if (end == std::string::npos) end = text.size();
  position = end;
  return text.substr(start, end - start);
}

// A word that is a whole number; false for anything else.
inline bool ItemNumber(const std::string& word, double& value) {
  if (word.empty()) return false;
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  return end != nullptr && *end == '\0' && std::isfinite(value);
}

}  // namespace torva

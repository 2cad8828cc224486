#include "app/base/keyed_blocks.h"

#include <cctype>
#include <sstream>
#include <stdexcept>

#include "app/base/tokens.h"

namespace torva {

namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A key starts an entry when it opens the block or follows white space or
// one of the characters that close or open entries and blocks.
bool StartsEntry(std::string_view block, std::size_t pos) {
  if (pos == 0) return true;
  const char before = block[pos - 1];
  return IsSpace(before) || before == ';' || before == '{' || before == '}';
}

// Position of the '=' that follows a whole-key occurrence of `key`; the first
// occurrence, or the last one with `last`. npos when the key is absent.
std::size_t FindKeyEquals(std::string_view block, std::string_view key, bool last) {
  std::size_t found = std::string_view::npos;
  if (key.empty()) return found;
  for (std::size_t pos = block.find(key); pos != std::string_view::npos;
       pos = block.find(key, pos + 1)) {
    if (!StartsEntry(block, pos)) continue;
    std::size_t after = pos + key.size();
    while (after < block.size() && IsSpace(block[after])) ++after;
    if (after >= block.size() || block[after] != '=') continue;
    found = after;
    if (!last) break;
  }
  return found;
}

// The value text of an entry: from after its '=' to the next ';', or to the
// end of the block when no ';' follows; the '}' that closes a block is not
// part of a value.
std::string_view ValueText(std::string_view block, std::size_t equals) {
  const std::size_t begin = equals + 1;
  std::size_t end = block.find(';', begin);
  if (end == std::string_view::npos) {
    end = block.size();
    if (end > begin && block[end - 1] == '}') --end;
  }
  return block.substr(begin, end - begin);
}

std::string_view RequiredValue(std::string_view block, std::string_view key) {
  const std::size_t equals = FindKeyEquals(block, key, false);
  if (equals == std::string_view::npos)
    throw std::out_of_range("key " + std::string(key) + " not found in block");
  return ValueText(block, equals);
}

bool Blank(std::string_view text) {
  for (char c : text)
    if (!IsSpace(c)) return false;
  return true;
}

// Reads `text` as one number, blanks around it allowed. A text that holds
// anything more ("46,5", "12abc", "3.5e2mm", "1.5" for an int) or no number
// is an error, never the number it starts with.
template <typename T>
T WholeNumber(std::string_view text, std::string_view key) {
  std::istringstream in{std::string(text)};
  T value{};
  if (!(in >> value) || !(in >> std::ws).eof()) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    const std::string_view shown =
        first == std::string_view::npos ? std::string_view() : text.substr(first, last - first + 1);
    throw std::invalid_argument("value of key " + std::string(key) + " is not a number: \"" +
                                std::string(shown) + "\"");
  }
  return value;
}

template <typename T>
void ReadNumber(std::string_view block, std::string_view key, T& value) {
  const std::string_view text = RequiredValue(block, key);
  if (Blank(text)) return;
  value = WholeNumber<T>(text, key);
}

template <typename T>
int ReadNumberList(std::string_view block, std::string_view key, std::vector<T>& values) {
  const std::size_t equals = FindKeyEquals(block, key, true);
  if (equals == std::string_view::npos) return 0;
  std::vector<std::string> words;
  SplitTokens(ValueText(block, equals), "\t ;,", words);
  std::vector<T> read;
  read.reserve(words.size());
  for (const std::string& word : words) read.push_back(WholeNumber<T>(word, key));
  values.insert(values.end(), read.begin(), read.end());
  return static_cast<int>(values.size());
}

}  // namespace

void BlockFromBrace(std::string& block, std::string& source) {
  const std::size_t open = source.find('{');
  if (open == std::string::npos) throw std::out_of_range("no '{' in block source");
  const std::size_t close_after_open = source.find('}', open + 1);
  block = source.substr(open + 1, close_after_open == std::string::npos ? std::string::npos
                                                                        : close_after_open - open);
  // Without any '}' the block took the whole rest: the source is used up, so
  // a caller that cuts blocks until the exception comes cannot loop forever.
  const std::size_t first_close = source.find('}');
  if (first_close == std::string::npos) {
    source.clear();
  } else {
    source.erase(0, first_close + 1);
  }
}

void ReadBlockString(std::string_view block, std::string_view key, std::string& value) {
  std::istringstream in{std::string(RequiredValue(block, key))};
  std::string word;
  if (in >> word) value = word;
}

void ReadBlockDouble(std::string_view block, std::string_view key, double& value) {
  ReadNumber(block, key, value);
}

void ReadBlockInt(std::string_view block, std::string_view key, int& value) {
  ReadNumber(block, key, value);
}

int ReadBlockDoubleList(std::string_view block, std::string_view key, std::vector<double>& values) {
  return ReadNumberList(block, key, values);
}

int ReadBlockIntList(std::string_view block, std::string_view key, std::vector<int>& values) {
  return ReadNumberList(block, key, values);
}

std::size_t KeyOffset(std::string_view block, std::string_view key) {
  // Back from the '=' over the blanks and the key.
  std::size_t at = FindKeyEquals(block, key, false);
  if (at == std::string_view::npos) return at;
  while (IsSpace(block[at - 1])) --at;
  return at - key.size();
}

int SubstringOffset(std::string_view line, std::string_view text) {
  const std::size_t pos = line.find(text);
  return pos == std::string_view::npos ? 0 : static_cast<int>(pos);
}

std::string& CutLine(std::string& line, int start, int length) {
  if (start < 0 || length < 0) return line;
  const auto first = static_cast<std::size_t>(start);
  if (first >= line.size()) {
    line.clear();
  } else {
    line = line.substr(first, static_cast<std::size_t>(length) + 1);
  }
  return line;
}

}  // namespace torva

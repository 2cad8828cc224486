#include "app/base/tokens.h"

namespace torva {

namespace {

// Position of the double quote closing the text opened at `open`: a quote
// after a single backslash is escaped, one after two backslashes is not.
std::size_t ClosingQuote(std::string_view line, std::size_t open) {
  std::size_t pos = open;
  while ((pos = line.find('"', pos + 1)) != std::string_view::npos) {
    const bool one_backslash = pos >= 1 && line[pos - 1] == '\\';
    const bool two_backslashes = pos >= 2 && line[pos - 2] == '\\';
    if (!one_backslash || two_backslashes) return pos;
  }
  return std::string_view::npos;
}

}  // namespace

std::size_t SplitTokens(std::string_view line, std::string_view delimiters,
                        std::vector<std::string>& tokens, bool keep_empty) {
  std::size_t start = line.find_first_not_of(delimiters);
  if (start == std::string_view::npos) {
    if (!keep_empty) return tokens.size();
    start = line.find_first_of(delimiters);
  }
  const bool quotes_special = delimiters.find('"') == std::string_view::npos;
  while (start < line.size()) {
    std::size_t end;  // one past the token
    if (quotes_special && line[start] == '"') {
      std::size_t close = ClosingQuote(line, start);
      end = close == std::string_view::npos ? line.size() : close + 1;
    } else {
      end = line.find_first_of(delimiters, start);
      if (end == std::string_view::npos) end = line.size();
    }
    tokens.emplace_back(line.substr(start, end - start));
    if (end >= line.size()) break;
    start = line.find_first_not_of(delimiters, end + 1);
    if (start == std::string_view::npos) break;
  }
  if (keep_empty && !line.empty() && delimiters.find(line.back()) != std::string_view::npos)
    tokens.emplace_back();
  return tokens.size();
}

}  // namespace torva

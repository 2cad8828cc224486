// Splitting of control-file text into words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torva {

// Appends the words of `line`, cut at any character of `delimiters`, to
// `tokens` and returns the size of `tokens` afterwards. A text in double
// quotes stays one word, quotes included (unless '"' is a delimiter).
// With `keep_empty` a line that ends in a delimiter adds an empty word.
std::size_t SplitTokens(std::string_view line, std::string_view delimiters,
                        std::vector<std::string>& tokens, bool keep_empty = false);

}  // namespace torva

// printf-style formatting into a std::string, for file and grid names built
// from C format strings.
#pragma once

#include <cstdio>
#include <string>

namespace torva {

template <typename... Args>
std::string Format(const char* format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

// A value of a storage-content section: six significant digits, as the
// sections are written for text grids, or every digit of the double when the
// run writes its grids in double precision, so that a run continued from the
// file starts from the very values the earlier one ended with.
inline std::string StateValue(double v, bool exact) { return Format(exact ? "%.17g" : "%g", v); }

}  // namespace torva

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

}  // namespace torva

// File names derived from another file's name.
#pragma once

#include <string>
#include <string_view>

namespace torva {

// "name<suffix>.ext" for "name.ext", "name<suffix>" for a name without an
// extension; only a '.' of the last path component starts an extension.
inline std::string InsertBeforeExtension(std::string_view file, std::string_view suffix) {
  const std::size_t slash = file.find_last_of('/');
  const std::size_t dot = file.find_last_of('.');
  const bool has_dot =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  const std::size_t at = has_dot ? dot : file.size();
  std::string name(file.substr(0, at));
  name += suffix;
  name += file.substr(at);
  return name;
}

}  // namespace torva

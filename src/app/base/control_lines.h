// Where a line of the control file's working copy came from. The
// preprocessor leaves out comment lines and symbol lines, so a line of the
// copy is not the line of the same number in the file the user wrote; it
// records, for each line of the copy, the line of the control file, and the
// readers name that line in their entries.
#pragma once

#include <string>
#include <vector>

namespace torva {

// Records that line i + 1 of `copy` comes from line `origin[i]` of
// `control_file`.
void RecordCopyLines(const std::string& copy, const std::string& control_file,
                     std::vector<long> origin);

// "line <n> of <control file>" for a line of a recorded copy, else
// "line <line> of <path>".
std::string ControlLineWhere(const std::string& path, long line);

}  // namespace torva

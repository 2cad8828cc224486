// Runs a reader of the soil model's settings on a control-file text of its
// own: the reader gets a section reader standing at the top of the file.
#pragma once

#include <functional>
#include <string>

#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva::test {

// Runs `read` with the control file holding `text` open in a section reader
// owned by "unsatzon_model"; `path` receives the file's name when given.
inline ConsoleRun ReadControlText(const std::string& text,
                                  const std::function<void(SectionReader&, DiagStream&)>& read,
                                  std::string* path = nullptr) {
  TempDir dir;
  const std::string file = dir.file("control.txt");
  WriteFile(file, text);
  if (path != nullptr) *path = file;
  ConsoleRun run;
  run.Capture([&](DiagStream& diag) {
    const std::string owner = "unsatzon_model";
    SectionReader reader(diag, owner);
    if (!reader.Open(file)) throw FatalError{kCodeControlOpen};
    read(reader, diag);
  });
  return run;
}

}  // namespace torva::test

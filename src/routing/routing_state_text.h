// The routing section of a storage-content file, read line by line with the
// number of each line counted from the file's start, so that an entry can
// name the line it refuses.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torva {

class RoutingStateText {
 public:
  // `f` stands at the start of line `line` + 1; `name` names the file.
  RoutingStateText(std::FILE* f, std::string name, int line)
      : f_(f), name_(std::move(name)), line_(line) {}

  // The next line, without its line break (of any length); false at the end
  // of the file.
  bool Next(std::string& line);
  // The next line that holds more than blanks.
  bool NextFilled(std::string& line);
  // The next line that holds more than blanks, when it holds `label`; any
  // other line is read again next (a line that older files lack).
  bool NextHolding(const std::string& label, std::string& line);
  // The rest of the line last read is read again as the next line (a value
  // line without its line break, followed by the next item on the line).
  void PutBack(std::string rest) {
    pending_ = std::move(rest);
    pending_line_ = line_;
    has_pending_ = true;
  }
  // The line last read is read again.
  void Unread(std::string line) {
    PutBack(std::move(line));
    --line_;
  }

  int line() const { return line_; }
  const std::string& name() const { return name_; }

 private:
  std::FILE* f_;
  std::string name_;
  int line_;
  std::string pending_;
  int pending_line_ = 0;
  bool has_pending_ = false;
};

// A value line of the block: the words before its label (the text from the
// first "(" on) and the label.
struct StateLine {
  std::vector<std::string> words;
  std::string label;
};
StateLine SplitStateLine(std::string_view line);

}  // namespace torva

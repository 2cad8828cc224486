/*
 * Walks a grid list record by record and tells which ready-made grid belongs to the current one.
 * The search for the start date uses its own short-lived InputFile and leaves two places behind:
 * the start record and the line after it. The member file_ is opened at the remembered place by
 * the first advance and then stays open between steps. The start search has to come before the
 * first advance, and each advance before the question which grid to read.
 */
#include "meteo/grid_list_file.h"

#include <climits>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/input_files.h"

namespace torva {

namespace {
constexpr std::size_t kDateWords = 4;
constexpr std::string_view kKeepLastGrid = "-9999";
}  // namespace

GridListFile::GridListFile(DiagStream& diag, std::string name, std::string file_name,
                           int additional_columns)
    : diag_(&diag),
      name_(std::move(name)),
      file_name_(std::move(file_name)),
      additional_columns_(additional_columns),
      file_(file_name_) {}

void GridListFile::ReadStationDescription() {
  header_ = torva::ReadStationDescription(*diag_, name_, file_name_, additional_columns_);
}

void GridListFile::ParseRecord(std::string_view line, long line_number, ModelDate& date,
                               std::string& grid_name) const {
  const auto fault = [&](const std::string& what) {
    InputFault(*diag_, "grid list", file_name_, line_number, what);
  };
  const std::vector<std::string_view> words = SplitWords(line);
  // With two additional columns name_at is 6, so a record needs at least seven words. Words after
  // the grid name are ignored.
  const std::size_t name_at = kDateWords + static_cast<std::size_t>(additional_columns_);
  if (words.size() <= name_at)
    fault("expected the date, " + std::to_string(additional_columns_) +
          " additional columns and a grid file name, found " + std::to_string(words.size()) +
          " words");
  long d[kDateWords];
  // The range check keeps the later narrowing to int in DateOf lossless.
  for (std::size_t i = 0; i < kDateWords; ++i)
    if (!ParseInteger(words[i], d[i]) || d[i] < INT_MIN / 2 || d[i] > INT_MAX / 2)
      fault("the date word \"" + std::string(words[i]) + "\" is not an integer");
  if (words[name_at].size() > kMaxGridNameLength)
    fault("the grid file name is longer than " + std::to_string(kMaxGridNameLength) +
          " characters");
  date = DateOf(d);
  // Must happen before the date is compared with the start date: 84 becomes 1984, while 100 and
  // above stay as read.
  if (date.year < 100) date.year += 1900;
  grid_name.assign(words[name_at]);
}

void GridListFile::SeekGridListStart(const ModelDate& start) {
  WriteSeekEntry(*diag_, start, name_, file_name_);
  InputFile file(file_name_);
  if (!file.Open())
    Fatal(*diag_, kCodeMeteoFileOpen,
          "\nerror opening file " + file_name_ + OpenFailureText(file_name_, "[" + name_ + "]"));
  StartRecord found;
  std::string grid_name;
  const auto parse = [&](std::string_view line, long line_number) {
    ModelDate date;
    ParseRecord(line, line_number, date, grid_name);
    return date;
  };
  if (!FindStartRecord(*diag_, file, start, parse, found))
    MissingStartDate(*diag_, file_name_, start);
  file_date_ = start;
  grid_name_ = std::move(grid_name);
  // Rewind goes back to the start record, but the normal advance continues behind it, because its
  // date and grid name are already taken here.
  start_position_ = found.offset;
  start_line_ = found.line;
  read_position_ = found.next_offset;
  read_line_ = found.next_line;
  file.Close(*diag_);
}

bool GridListFile::NextGridListRow(long end_key) {
  // Tests the record that is already current, so a record at or past the end key is still
  // delivered and the following call reports the end.
  if (DateKey(file_date_) >= end_key) {
    file_.Close(*diag_);
    return true;
  }
  if (!file_.is_open() && (!file_.Open() || !file_.Seek(read_position_, read_line_)))
    Fatal(*diag_, kCodeMeteoFileOpen,
          "\nerror opening file " + file_name_ + OpenFailureText(file_name_, "[" + name_ + "]"));
  std::string line;
  long line_number = 0;
  do {
    // Taken before the read, since ReadLine moves the counter on to the next line.
    line_number = file_.line();
    // At the end of the list file_date_ and grid_name_ keep the values of the last record.
    if (!file_.ReadLine(line)) return true;
  } while (BlankLine(line));
  ParseRecord(line, line_number, file_date_, grid_name_);
  return false;
}

void GridListFile::Rewind(const ModelDate& start) {
  // The list is read again from its start record whether or not it is still
  // open: a list that ended by its last line is still open here.
  file_.Close(*diag_);
  read_position_ = start_position_;
  read_line_ = start_line_;
  // Without this the end test in NextGridListRow would still see the date of the last record read
  // and could end the data at once.
  file_date_ = start;
}

const std::string& GridListFile::GridToRead() {
  // The names "a", "-9999", "b" give a, a, b. Only names that pass through this method become the
  // last grid.
  if (grid_name_ == kKeepLastGrid) {
    if (last_grid_name_.empty())
      Fatal(*diag_, kCodeNoGridName,
            "interpolation method 9 (read from grid) no valid grid name was found (-9999 as "
            "input) and no last valid grid name present (i.e., simulation starts, when input "
            "list file contains -9999 only)");
    return last_grid_name_;
  }
  last_grid_name_ = grid_name_;
  return last_grid_name_;
}

}  // namespace torva

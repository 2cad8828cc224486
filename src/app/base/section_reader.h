// The reader of control-file sections. A model object opens the control
// file through it, finds its section and reads values, pairs, words and
// lines with the fixed error entries and codes of the control file; the
// line limit of kControlLineLength characters and the wording of its FATAL
// entry live here and nowhere else. The file is closed when the reader goes;
// Close() closes it earlier and reports a stream error (code 11).
//
// Values are read as scanf reads them ("%d", "%ld", "%lf", "%s", "%c" by
// type): one value per line, then a comment that is returned as the rest of
// the line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torva {

class DiagStream;

// Length limit of a control-file line: the text that follows a value on its
// line may hold one character less.
inline constexpr int kControlLineLength = 2400;

// "FATAL: error in control file, <what>; <where>not found!", code 17.
[[noreturn]] void ControlFileError(DiagStream& diag, std::string_view what, std::string_view where);
// "FATAL: error in control file, <subject> is longer than <limit> characters",
// followed by ": " and the first 80 characters of `value` ("..." when there
// are more) when a value is given; code 17.
[[noreturn]] void ControlLineTooLong(DiagStream& diag, std::string_view subject, std::size_t limit,
                                     std::optional<std::string_view> value = std::nullopt);

// The number at the start of the text after the first '=' of `line` (as
// strtod reads it); none when the line has no '=' or no number follows it.
std::optional<double> NumberAfterEquals(std::string_view line);

// The rest of a line as the reader passes over it.
struct ControlLine {
  // Without the line break; at most kControlLineLength - 1 characters.
  std::string text;
  bool had_line_break = false;
  // The line held more characters than were kept.
  bool too_long = false;
};

class SectionReader {
 public:
  // `owner` names the model object in the entries ("<what> in <owner>",
  // "<what>; <owner>not found!"); it is looked at when an entry is written,
  // so it must outlive the reader and may change while it reads.
  SectionReader(DiagStream& diag, const std::string& owner);
  ~SectionReader();
  SectionReader(const SectionReader&) = delete;
  SectionReader& operator=(const SectionReader&) = delete;

  // Opens the file for reading (a file that is open is closed first); false
  // when it cannot be opened.
  bool Open(const std::string& path);
  bool is_open() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }
  // Closes the file; FATAL 11 "error closing <path>" when its stream is in
  // error. Nothing when no file is open.
  void Close();
  // Closes the file; false when its stream was in error, for a caller that
  // reports that in words of its own.
  [[nodiscard]] bool TryClose();
  // Closes the file without looking at its stream, on the way out of a
  // section that is not read.
  void Discard() { file_.reset(); }
  // The byte offset the file stands at (-1 when none is open), for readers
  // that take the section on from there.
  long Tell() const;

  // Positions the file after the line whose first word is `section`,
  // searching from the top; false when there is none (with `report`:
  // control-file error with "(EOF)"). A header on the last line without a
  // line break leaves nothing to read and counts as missing.
  bool FindSection(std::string_view section, bool report);

  // One value at the current position and the rest of its line, which is
  // returned (without the line break). An unreadable value shows the next
  // word of the file and ends with the control-file error naming `what`; a
  // word or a rest over the line limit is FATAL 17 as well.
  std::string ReadValue(int& value, std::string_view what);
  std::string ReadValue(long& value, std::string_view what);
  std::string ReadValue(double& value, std::string_view what);
  std::string ReadValue(std::string& value, std::string_view what);
  std::string ReadValue(char& value, std::string_view what);
  // The same for a pair of values on one line; a pair that cannot be read
  // is the control-file error without the next word.
  std::string ReadValues(int& first, int& second, std::string_view what);
  std::string ReadValues(long& first, long& second, std::string_view what);
  std::string ReadValues(double& first, double& second, std::string_view what);
  std::string ReadValues(std::string& first, std::string& second, std::string_view what);

  // One scanf conversion at the current position, nothing more; false when
  // no value could be read (the value is then left alone).
  bool Scan(int& value);
  bool Scan(double& value);

  // The next white-space delimited word (line breaks are passed over);
  // false when the file ends first. A word longer than kControlLineLength
  // keeps its first characters and sets `too_long`.
  bool ReadWord(std::string& word, bool& too_long);

  // Reads the rest of the current line and its line break.
  ControlLine ReadRestOfLine();
  // Passes over the rest of the current line whatever its length.
  void SkipLine();
  // The next line without its line break; false when the file has ended.
  // A line longer than kControlLineLength is FATAL 17 naming `subject`.
  bool ReadLine(std::string& line, std::string_view subject);
  // The next line whatever its length; false when the file has ended.
  bool ReadLongLine(std::string& line);
  // The next line that holds more than white space, without its line break
  // and cut to kControlLineLength characters; false at the end of the file.
  bool ReadNonBlankLine(std::string& line);
  // The next piece of a line as a line buffer of kControlLineLength bytes
  // takes it: up to and including the line break, at most
  // kControlLineLength - 1 characters; empty at the end of the file.
  std::string ReadLinePiece();

  // The lines of a `key = value` section from the current position, each
  // without its line end (LF or CR LF) and its leading blanks, up to an
  // empty line, the next section header ('[') or the end of the file.
  std::vector<std::string> ReadKeyValueLines();
  // Finds `section` (a missing one is no error) and reads its lines as
  // ReadKeyValueLines does; none when the section is not there.
  std::vector<std::string> ReadKeyValueSection(std::string_view section);
  // The number after the '=' of `line`, a line of `section` that holds
  // `key`; without one FATAL 17 "error in control file, "<key> = <number>"
  // expected in <section>, line "<line>"".
  double RequireNumber(std::string_view line, std::string_view key, std::string_view section) const;

  // "error in control file, <what>; <owner>not found!", code 17.
  [[noreturn]] void Missing(std::string_view what) const;
  // "... <what> in <owner> is longer than kControlLineLength characters: ...",
  // code 17.
  [[noreturn]] void ValueTooLong(std::string_view what, std::string_view value) const;

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  template <typename T>
  std::string ReadOne(T& value, std::string_view what);
  template <typename T>
  std::string ReadPair(T& first, T& second, std::string_view what);
  // The rest of the line after a value; over the limit: ValueTooLong.
  std::string RestAfterValue(std::string_view what);

  DiagStream* diag_;
  const std::string* owner_;
  std::unique_ptr<std::FILE, Closer> file_;
  std::string path_;
};

}  // namespace torva

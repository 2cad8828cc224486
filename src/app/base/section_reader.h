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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_codes.h"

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

// The first word after the first '=' of `line` as a finite number (one
// ';' may close it); none when the line has no '=' or that word is not
// wholly a number ("46,5", "12abc"). What follows the word is a comment.
std::optional<double> NumberAfterEquals(std::string_view line);

// The whole word as a finite number (as strtod reads it); none when any
// character is left over.
std::optional<double> WholeNumber(std::string_view word);

// The known key nearest to `key` (letter case aside, a transposition counts
// as one edit), when it is at most a few edits away; empty otherwise.
std::string NearestKey(std::string_view key, std::span<const std::string_view> keys);

// " did you mean <nearest>?" or " known keys: <k1>, <k2>, ..." for an
// unknown key.
std::string KeyHint(std::string_view key, std::span<const std::string_view> keys);

// One line of a `key = value` section.
struct KeyValueLine {
  std::string key;    // the text before the '=', without surrounding blanks
  std::string value;  // the text after the '=', without surrounding blanks
  std::string text;   // the whole line
  std::string where;  // "line <n> of <control file>"
};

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
  // Opens the file, or ends with FATAL `code` "error opening <path>" and the
  // system's reason.
  void OpenOrFatal(const std::string& path, int code);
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

  // The lines of a keyed section (ReadKeyValueSection): every line must be
  // "<key> = <value>" with one of `keys`; a line without '=' or with another
  // key is FATAL `code` naming the key, the section and the line, with the
  // nearest known key. None when the section is not there.
  std::vector<KeyValueLine> ReadKnownKeys(std::string_view section,
                                          std::span<const std::string_view> keys,
                                          int code = kCodeControlFile);
  // The value of `entry` as a whole number (the first word; what follows it
  // is a comment); FATAL `code` naming key, section and line otherwise.
  double RequireNumber(const KeyValueLine& entry, std::string_view section,
                       int code = kCodeControlFile) const;

  // The line the file stands in, as "line <n> of <control file>".
  std::string Where() const;
  // The same after the section last found: "[snow_model], line <n> of
  // <control file>".
  std::string Place() const;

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
  // The next line of a `key = value` section as ReadKeyValueLines gives it;
  // false at an empty line, a section header or the end of the file.
  bool NextKeyValueLine(std::string& line);
  // Passes over white space; the offset of the next character.
  long SkipBlanks();
  // A number just read from `start` must end at white space or the end of
  // the file; "46,5" or "12abc" is FATAL 17 naming the word and its line.
  void NumberEnds(long start, std::string_view what);

  DiagStream* diag_;
  const std::string* owner_;
  std::unique_ptr<std::FILE, Closer> file_;
  std::string path_;
  // The header of the section last found.
  std::string section_;
  // The offsets of the line breaks of the file, for Where.
  mutable std::optional<std::vector<long>> line_breaks_;
};

}  // namespace torva

/*
 * Reads the control file through one stdio handle whose position is the shared state: FindSection
 * rewinds and stops behind a section's header line, and the read methods go on from there. Values
 * are either converted in place, with the rest of their line handed back, or taken as "key =
 * value" lines that end at a blank line or the next section. Failures are reported through Fatal
 * with the file position as a line number, worked out on demand from the offsets of the line
 * breaks. Words and most lines are held to a common length limit, and key-value lines are read
 * without one.
 */
#include "app/base/section_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "app/base/control_lines.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/grid_file.h"
#include "grids/input_files.h"

namespace torva {

namespace {

constexpr auto kLineLimit = static_cast<std::size_t>(kControlLineLength);
// How much of an over-long value a FATAL entry shows.
constexpr std::size_t kShownValueLength = 80;

// EOF is tested first because the cast would turn it into an ordinary character code.
bool IsSpace(int c) { return c != EOF && std::isspace(static_cast<unsigned char>(c)); }

// Reads a whitespace-delimited word as scanf's "%s" does, keeping at most
// `limit` characters; `too_long` tells whether the word had more. False when
// the file ends before a word.
bool ReadWordFrom(std::FILE* f, std::string& word, std::size_t limit, bool& too_long) {
  word.clear();
  too_long = false;
  int c;
  while (IsSpace(c = std::getc(f))) {
  }
  if (c == EOF) return false;
  while (c != EOF && !IsSpace(c)) {
    // An over-long word is still read to its end, so the next read does not start in the middle of
    // it.
    if (word.size() < limit)
      word.push_back(static_cast<char>(c));
    else
      too_long = true;
    c = std::getc(f);
  }
  // The delimiter goes back into the stream. If it were a line break and got lost, a following
  // SkipLineOf would swallow the next line.
  if (c != EOF) std::ungetc(c, f);
  return true;
}

// Passes over the rest of the current line including its line break.
void SkipLineOf(std::FILE* f) {
  for (int c = std::getc(f); c != EOF && c != '\n'; c = std::getc(f)) {
  }
}

// One scanf conversion per type; the result is scanf's.
int ScanOne(std::FILE* f, int& v) { return std::fscanf(f, "%d", &v); }
int ScanOne(std::FILE* f, long& v) { return std::fscanf(f, "%ld", &v); }
int ScanOne(std::FILE* f, double& v) { return std::fscanf(f, "%lf", &v); }
// Unlike the numeric conversions, "%c" skips no white space: the next byte is taken even when it
// is a blank or a line break.
int ScanOne(std::FILE* f, char& v) { return std::fscanf(f, "%c", &v); }

}  // namespace

void ControlFileError(DiagStream& diag, std::string_view what, std::string_view where) {
  Fatal(diag, kCodeControlFile,
        "error in control file, " + std::string(what) + "; " + std::string(where) + "not found!");
}

void ControlLineTooLong(DiagStream& diag, std::string_view subject, std::size_t limit,
                        std::optional<std::string_view> value) {
  std::string text = "error in control file, " + std::string(subject) + " is longer than " +
                     std::to_string(limit) + " characters";
  if (value) {
    text += ": ";
    // Only the start of the value is shown, and the dots mark that something was cut.
    text += value->substr(0, kShownValueLength);
    if (value->size() > kShownValueLength) text += "...";
  }
  Fatal(diag, kCodeControlFile, text);
}

namespace {

// The first white-space delimited word of `text`; one ';' that closes it is
// not part of it.
std::string_view FirstWord(std::string_view text) {
  // " 12.5; text" gives "12.5". Just one semicolon is dropped, so "5;;" becomes "5;", which
  // WholeNumber then refuses.
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  text.remove_prefix(begin);
  text = text.substr(0, text.find_first_of(" \t\r\n"));
  if (!text.empty() && text.back() == ';') text.remove_suffix(1);
  return text;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// The cast is needed because tolower is undefined for negative char values other than EOF.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edits between two keys, letter case aside, with a transposition of two
// neighbouring letters as one edit.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the number of edits between the first i letters of a and the first j of b, hence
  // one row and one column more than there are letters.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // "tiem" against "time" costs one edit through this branch; without it the swap would count
      // as two replacements.
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
          Lower(a[i - 2]) == Lower(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<double> WholeNumber(std::string_view word) {
  if (word.empty()) return std::nullopt;
  // strtod needs a terminated string, which a view does not promise.
  const std::string text(word);
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  // The end pointer refuses a number with something behind it, such as "12abc"; isfinite refuses
  // "nan", "inf" and values that overflow, such as 1e999.
  if (end != text.c_str() + text.size() || !std::isfinite(number)) return std::nullopt;
  return number;
}

// Only the first word behind the first '=' counts: "a = 3 mm" gives 3. A line with nothing behind
// the '=' gives no number.
std::optional<double> NumberAfterEquals(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return WholeNumber(FirstWord(line.substr(equals + 1)));
}

std::string NearestKey(std::string_view key, std::span<const std::string_view> keys) {
  // A key a third of its letters away (at least two, at most four) is a
  // likely misspelling; farther ones are not offered.
  const std::size_t limit = std::clamp<std::size_t>(key.size() / 3, 2, 4);
  std::string_view nearest;
  // Starting one above the limit lets a key exactly at the limit pass: for 9 letters the limit is
  // 3, so distance 3 is offered and 4 is not. On a tie the earlier key stays.
  std::size_t best = limit + 1;
  for (std::string_view known : keys) {
    const std::size_t distance = EditDistance(key, known);
    if (distance < best) {
      best = distance;
      nearest = known;
    }
  }
  return std::string(nearest);
}

std::string KeyHint(std::string_view key, std::span<const std::string_view> keys) {
  // An empty result means no key was close enough, and the full list is shown instead.
  const std::string nearest = NearestKey(key, keys);
  if (!nearest.empty()) return "; did you mean " + nearest + "?";
  std::string known = "; known keys: ";
  for (std::size_t i = 0; i < keys.size(); ++i) known += (i > 0 ? ", " : "") + std::string(keys[i]);
  return known;
}

// The reader keeps the address of owner, so that string must outlive it.
SectionReader::SectionReader(DiagStream& diag, const std::string& owner)
    : diag_(&diag), owner_(&owner) {}

SectionReader::~SectionReader() = default;

bool SectionReader::Open(const std::string& path) {
  path_ = path;
  // The offsets belong to the file opened before and would give wrong line numbers for the new
  // one.
  line_breaks_.reset();
  // A directory opens but cannot be read: it is refused like a missing file.
  file_.reset(IsDirectory(path) ? nullptr : std::fopen(path.c_str(), "r"));
  if (is_open()) NoteInputFile(path, "control file");
  return is_open();
}

void SectionReader::OpenOrFatal(const std::string& path, int code) {
  if (!Open(path)) Fatal(*diag_, code, "error opening " + path + OpenFailureText(path));
}

void SectionReader::Close() {
  if (!TryClose()) Fatal(*diag_, kCodeControlClose, "error closing " + path_);
}

// The error flag has to be read before the handle is released. It covers reading, not the closing
// itself, and a reader without a file counts as closed without error.
bool SectionReader::TryClose() {
  if (!file_) return true;
  const bool failed = std::ferror(file_.get()) != 0;
  file_.reset();
  return !failed;
}

long SectionReader::Tell() const { return file_ ? std::ftell(file_.get()) : -1; }

// The search starts from the top each time, so sections can be asked for in any order. On success
// the next read begins on the line below the header.
bool SectionReader::FindSection(std::string_view section, bool report) {
  std::FILE* f = file_.get();
  bool found = false;
  if (f) {
    std::rewind(f);
    std::string word;
    bool too_long = false;
    // The first word of every line that holds one; the rest of such a line
    // is passed over whatever its length.
    while (ReadWordFrom(f, word, kLineLimit, too_long)) {
      SkipLineOf(f);
      // A cut word is left out of the comparison, since its kept part could match the name by
      // chance.
      if (!too_long && word == section) {
        found = true;
        break;
      }
    }
    // A header on a last line that has no line break counts as not found, because SkipLineOf has
    // then run into the end of the file.
    if (std::feof(f)) found = false;
  }
  // Place uses this name, so a failed search clears it and later messages do not cite an earlier
  // section.
  section_ = found ? std::string(section) : std::string();
  if (!found && report) ControlFileError(*diag_, section, "(EOF)");
  return found;
}

// The line that ends the section, blank or starting with '[', is consumed too. The following
// section can therefore not be picked up from here; FindSection has to go back for it.
bool SectionReader::NextKeyValueLine(std::string& line) {
  if (!ReadLongLine(line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line[start] == '[') return false;
  line.erase(0, start);
  return true;
}

std::vector<std::string> SectionReader::ReadKeyValueLines() {
  std::vector<std::string> lines;
  std::string line;
  while (NextKeyValueLine(line)) lines.push_back(line);
  return lines;
}

// A missing section and one without lines both come back as an empty list.
std::vector<std::string> SectionReader::ReadKeyValueSection(std::string_view section) {
  if (!FindSection(section, false)) return {};
  return ReadKeyValueLines();
}

double SectionReader::RequireNumber(std::string_view line, std::string_view key,
                                    std::string_view section) const {
  const std::optional<double> number = NumberAfterEquals(line);
  if (!number) {
    Fatal(*diag_, kCodeControlFile,
          "error in control file, \"" + std::string(key) + " = <number>\" expected in " +
              std::string(section) + ", line \"" + std::string(line) + "\"");
  }
  // The dereference relies on Fatal not returning.
  return *number;
}

std::vector<KeyValueLine> SectionReader::ReadKnownKeys(std::string_view section,
                                                       std::span<const std::string_view> keys,
                                                       int code) {
  std::vector<KeyValueLine> entries;
  if (!FindSection(section, false)) return entries;
  std::string line;
  // The place is noted before the line is read, because afterwards the file position already
  // belongs to the next line.
  std::string where = Where();
  while (NextKeyValueLine(line)) {
    const std::string_view text = Trimmed(line);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
      Fatal(*diag_, code,
            "error in control file, \"<key> = <value>\" expected in " + std::string(section) +
                ", " + where + ": \"" + std::string(text) + "\"");
    // The split is at the first '=', so "a = b = c" has the key "a" and the value "b = c". A
    // repeated key is not merged: each line gives its own entry, in file order.
    KeyValueLine entry{std::string(Trimmed(text.substr(0, equals))),
                       std::string(Trimmed(text.substr(equals + 1))), std::string(text), where};
    // The match is case-sensitive while the hint is not, so a key with wrong capitals is refused
    // but gets the right spelling offered.
    if (std::find(keys.begin(), keys.end(), entry.key) == keys.end())
      Fatal(*diag_, code,
            "error in control file, unknown key \"" + entry.key + "\" in " + std::string(section) +
                ", " + where + KeyHint(entry.key, keys));
    entries.push_back(std::move(entry));
    where = Where();
  }
  return entries;
}

double SectionReader::RequireNumber(const KeyValueLine& entry, std::string_view section,
                                    int code) const {
  // Text behind the first word is ignored here, so "5 m" is read as 5.
  const std::optional<double> number = WholeNumber(FirstWord(entry.value));
  if (!number)
    Fatal(*diag_, code,
          "error in control file, " + entry.key + " in " + std::string(section) + ", " +
              entry.where + ": \"" + entry.value + "\" is not a number");
  return *number;
}

std::string SectionReader::Place() const {
  return section_.empty() ? Where() : section_ + ", " + Where();
}

std::string SectionReader::Where() const {
  // The offsets of the file's line breaks, found once per file.
  if (!line_breaks_) {
    line_breaks_.emplace();
    // A second handle keeps the read position of file_ untouched.
    std::unique_ptr<std::FILE, Closer> copy(std::fopen(path_.c_str(), "r"));
    long offset = 0;
    for (int c; copy && (c = std::getc(copy.get())) != EOF; ++offset)
      if (c == '\n') line_breaks_->push_back(offset);
  }
  const long offset = Tell();
  const auto before = std::lower_bound(line_breaks_->begin(), line_breaks_->end(), offset);
  return ControlLineWhere(path_, 1 + static_cast<long>(before - line_breaks_->begin()));
}

// Line breaks are skipped as well, so a value may stand on a later line. The returned offset is
// where the number begins, which NumberEnds needs to quote it; the file must be open.
long SectionReader::SkipBlanks() {
  std::FILE* f = file_.get();
  int c;
  while (IsSpace(c = std::getc(f))) {
  }
  if (c != EOF) std::ungetc(c, f);
  return std::ftell(f);
}

// scanf stops at the first character that does not fit: "%d" takes 12 from "12.5" and leaves ".5".
// This check turns such a partial read into an error instead of a wrong value.
void SectionReader::NumberEnds(long start, std::string_view what) {
  std::FILE* f = file_.get();
  const int c = std::getc(f);
  if (c == EOF || IsSpace(c)) {
    // The white space is put back so that a line break still ends this line for RestAfterValue.
    if (c != EOF) std::ungetc(c, f);
    return;
  }
  // Back to the start of the number, so that Where names its line and the message shows the whole
  // word. Where must come before the word is read again.
  std::fseek(f, start, SEEK_SET);
  const std::string where = Where();
  std::string word;
  bool too_long = false;
  ReadWordFrom(f, word, kShownValueLength, too_long);
  std::string subject = std::string(what);
  if (!owner_->empty()) subject += (subject.empty() ? "" : " in ") + *owner_;
  Fatal(*diag_, kCodeControlFile,
        "error in control file, " + (subject.empty() ? std::string() : subject + ", ") + where +
            ": \"" + word + (too_long ? "..." : "") + "\" is not a number");
}

void SectionReader::Missing(std::string_view what) const {
  ControlFileError(*diag_, what, *owner_);
}

void SectionReader::ValueTooLong(std::string_view what, std::string_view value) const {
  ControlLineTooLong(*diag_, std::string(what) + " in " + *owner_, kLineLimit, value);
}

// Uses up the line including its break, so each ReadValue or ReadValues call leaves the file at
// the start of the next line.
std::string SectionReader::RestAfterValue(std::string_view what) {
  ControlLine rest = ReadRestOfLine();
  if (rest.too_long) ValueTooLong(what, rest.text);
  return std::move(rest.text);
}

template <typename T>
std::string SectionReader::ReadOne(T& value, std::string_view what) {
  std::FILE* f = file_.get();
  int converted = 0;
  if (f) {
    if constexpr (std::is_same_v<T, std::string>) {
      bool too_long = false;
      converted = ReadWordFrom(f, value, kLineLimit, too_long) ? 1 : EOF;
      if (too_long) ValueTooLong(what, value);
    } else {
      if constexpr (std::is_same_v<T, char>) {
        // A char needs no check of what follows it, and blanks in front of it are not skipped.
        converted = ScanOne(f, value);
      } else {
        const long start = SkipBlanks();
        converted = ScanOne(f, value);
        if (converted == 1) NumberEnds(start, what);
      }
    }
  }
  if (converted != 1) {
    *diag_ << "--> In ."
           << "\n"
           << "  Next line in Torva control file: "
           << "[end-entry]";
    std::string word;
    bool too_long = false;
    // What the failed conversion left unread is fetched here, so the log shows what stood in place
    // of the value.
    if (f) ReadWordFrom(f, word, kLineLimit, too_long);
    *diag_ << word.c_str() << "[end-entry]";
    Missing(what);
  }
  return RestAfterValue(what);
}

template <typename T>
std::string SectionReader::ReadPair(T& first, T& second, std::string_view what) {
  std::FILE* f = file_.get();
  // The checks have to come before SkipBlanks, which uses the handle without testing it.
  if (!f) Missing(what);
  if constexpr (std::is_same_v<T, std::string>) {
    bool long1 = false;
    bool long2 = false;
    const bool got =
        ReadWordFrom(f, first, kLineLimit, long1) && ReadWordFrom(f, second, kLineLimit, long2);
    // Length is judged before presence: an over-long first word is reported as such even when the
    // second is missing.
    if (long1 || long2) ValueTooLong(what, long1 ? first : second);
    if (!got) Missing(what);
  } else {
    long start = SkipBlanks();
    if (ScanOne(f, first) != 1) Missing(what);
    NumberEnds(start, what);
    start = SkipBlanks();
    if (ScanOne(f, second) != 1) Missing(what);
    NumberEnds(start, what);
  }
  return RestAfterValue(what);
}

std::string SectionReader::ReadValue(int& value, std::string_view what) {
  return ReadOne(value, what);
}
std::string SectionReader::ReadValue(long& value, std::string_view what) {
  return ReadOne(value, what);
}
std::string SectionReader::ReadValue(double& value, std::string_view what) {
  return ReadOne(value, what);
}
std::string SectionReader::ReadValue(std::string& value, std::string_view what) {
  return ReadOne(value, what);
}
std::string SectionReader::ReadValue(char& value, std::string_view what) {
  return ReadOne(value, what);
}

std::string SectionReader::ReadValues(int& first, int& second, std::string_view what) {
  return ReadPair(first, second, what);
}
std::string SectionReader::ReadValues(long& first, long& second, std::string_view what) {
  return ReadPair(first, second, what);
}
std::string SectionReader::ReadValues(double& first, double& second, std::string_view what) {
  return ReadPair(first, second, what);
}
std::string SectionReader::ReadValues(std::string& first, std::string& second,
                                      std::string_view what) {
  return ReadPair(first, second, what);
}

// Returns false without ending the run when no number follows, and value then keeps its old
// content. A number with something attached is still fatal through NumberEnds. The rest of the
// line is left unread.
bool SectionReader::Scan(int& value) {
  int read = 0;
  if (!file_) return false;
  const long start = SkipBlanks();
  if (ScanOne(file_.get(), read) != 1) return false;
  NumberEnds(start, "");
  value = read;
  return true;
}

// Takes "1.5", which the int overload would end in NumberEnds.
bool SectionReader::Scan(double& value) {
  double read = 0.0;
  if (!file_) return false;
  const long start = SkipBlanks();
  if (ScanOne(file_.get(), read) != 1) return false;
  NumberEnds(start, "");
  value = read;
  return true;
}

// An over-long word is only flagged here, and the caller decides; ReadValue treats it as fatal.
bool SectionReader::ReadWord(std::string& word, bool& too_long) {
  too_long = false;
  if (!file_) {
    word.clear();
    return false;
  }
  return ReadWordFrom(file_.get(), word, kLineLimit, too_long);
}

// Reads to the line break even when the text is full, so the next read starts on a new line.
// had_line_break is false when the file ended first.
ControlLine SectionReader::ReadRestOfLine() {
  ControlLine line;
  std::FILE* f = file_.get();
  if (!f) return line;
  const std::size_t limit = kLineLimit - 1;
  int c;
  while ((c = std::getc(f)) != EOF && c != '\n') {
    if (line.text.size() < limit)
      line.text.push_back(static_cast<char>(c));
    else
      line.too_long = true;
  }
  line.had_line_break = c == '\n';
  return line;
}

void SectionReader::SkipLine() {
  if (file_) SkipLineOf(file_.get());
}

// An empty line returns true with empty text; false means that the file had ended before the first
// character.
bool SectionReader::ReadLine(std::string& line, std::string_view subject) {
  line.clear();
  std::FILE* f = file_.get();
  int c = f ? std::getc(f) : EOF;
  if (c == EOF) return false;
  bool too_long = false;
  for (; c != EOF && c != '\n'; c = std::getc(f)) {
    if (line.size() < kLineLimit)
      line.push_back(static_cast<char>(c));
    else
      too_long = true;
  }
  if (too_long) ControlLineTooLong(*diag_, subject, kLineLimit, line);
  return true;
}

// There is no length limit, so the whole line is held in memory whatever its size.
bool SectionReader::ReadLongLine(std::string& line) {
  line.clear();
  std::FILE* f = file_.get();
  int c = f ? std::getc(f) : EOF;
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::getc(f)) line.push_back(static_cast<char>(c));
  return true;
}

bool SectionReader::ReadNonBlankLine(std::string& line) {
  std::FILE* f = file_.get();
  if (!f) return false;
  int c = 0;
  while (c != EOF) {
    line.clear();
    // Characters beyond the limit are dropped without a message, and the blank test sees the kept
    // part only.
    while ((c = std::getc(f)) != EOF && c != '\n')
      if (line.size() < kLineLimit) line.push_back(static_cast<char>(c));
    // Tested before the loop looks at c again, so a last line without a line break is still
    // returned.
    if (line.find_first_not_of(" \t\r") != std::string::npos) return true;
  }
  return false;
}

// Works like fgets: the line break stays in the piece, and a longer line goes on in the next call.
// An empty piece means the end of the file or no open file.
std::string SectionReader::ReadLinePiece() {
  std::string piece;
  std::FILE* f = file_.get();
  if (!f) return piece;
  int c;
  // The size is tested before getc; the other way round, a character would be taken from the file
  // and lost when the piece is full.
  while (piece.size() < kLineLimit - 1 && (c = std::getc(f)) != EOF) {
    piece.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return piece;
}

}  // namespace torva

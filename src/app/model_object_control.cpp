// Reading of values and sections from the control file.
#include <cctype>
#include <cstdio>
#include <string>
#include <type_traits>

#include "core/diag_stream.h"
#include "app/model_object.h"

namespace torva {

namespace {

bool IsSpace(int c) { return c != EOF && std::isspace(static_cast<unsigned char>(c)); }

// Reads a whitespace-delimited word as scanf's "%s" does, keeping at most
// `limit` characters; `too_long` tells whether the word had more. False when
// the file ends before a word.
bool ReadWord(std::FILE* f, std::string& word, std::size_t limit, bool& too_long) {
  word.clear();
  too_long = false;
  int c;
  while (IsSpace(c = std::getc(f))) {
  }
  if (c == EOF) return false;
  while (c != EOF && !IsSpace(c)) {
    if (word.size() < limit)
      word.push_back(static_cast<char>(c));
    else
      too_long = true;
    c = std::getc(f);
  }
  if (c != EOF) std::ungetc(c, f);
  return true;
}

// Consumes the rest of the current line including its line break; true when
// it held more than `limit` characters. The text goes into `rest` when given.
bool ReadLine(std::FILE* f, std::string* rest, std::size_t limit) {
  if (rest) rest->clear();
  std::size_t count = 0;
  for (int c = std::getc(f); c != EOF && c != '\n'; c = std::getc(f)) {
    if (rest && count < limit + 1) rest->push_back(static_cast<char>(c));
    ++count;
  }
  return count > limit;
}

// One scanf conversion per type; the result is scanf's.
int Scan(std::FILE* f, int& v) { return std::fscanf(f, "%d", &v); }
int Scan(std::FILE* f, long& v) { return std::fscanf(f, "%ld", &v); }
int Scan(std::FILE* f, double& v) { return std::fscanf(f, "%lf", &v); }
int Scan(std::FILE* f, char& v) { return std::fscanf(f, "%c", &v); }

}  // namespace

void modelobject::ReadRestOfLine(std::FILE* f, std::string_view description, std::string& rest) {
  if (ReadLine(f, &rest, kControlLineLength - 1)) TooLong(description, rest);
}

template <typename T>
int modelobject::ReadOne(ControlFile& file, T& value, std::string_view description,
                         std::string& rest) {
  std::FILE* f = file.handle();
  int converted = 0;
  if (f) {
    if constexpr (std::is_same_v<T, std::string>) {
      bool too_long = false;
      converted = ReadWord(f, value, kControlLineLength, too_long) ? 1 : EOF;
      if (too_long) TooLong(description, value);
    } else {
      converted = Scan(f, value);
    }
  }
  if (converted != 1) {
    *diag_ << "--> In ."
           << "\n"
           << "  Next line in Torva control file: "
           << "[end-entry]";
    std::string word;
    bool too_long = false;
    if (f) ReadWord(f, word, kControlLineLength, too_long);
    *diag_ << word.c_str() << "[end-entry]";
    ControlFileError(description, name_);
  }
  ReadRestOfLine(f, description, rest);
  return 1;
}

template <typename T>
int modelobject::ReadPair(ControlFile& file, T& first, T& second, std::string_view description,
                          std::string& rest) {
  std::FILE* f = file.handle();
  if (!f) ControlFileError(description, name_);
  if constexpr (std::is_same_v<T, std::string>) {
    bool long1 = false;
    bool long2 = false;
    const bool got = ReadWord(f, first, kControlLineLength, long1) &&
                     ReadWord(f, second, kControlLineLength, long2);
    if (long1 || long2) TooLong(description, long1 ? first : second);
    if (!got) ControlFileError(description, name_);
  } else {
    if (Scan(f, first) != 1 || Scan(f, second) != 1) ControlFileError(description, name_);
  }
  ReadRestOfLine(f, description, rest);
  return 2;
}

int modelobject::ReadValue(ControlFile& file, int& value, std::string_view description,
                           std::string& rest) {
  return ReadOne(file, value, description, rest);
}
int modelobject::ReadValue(ControlFile& file, long& value, std::string_view description,
                           std::string& rest) {
  return ReadOne(file, value, description, rest);
}
int modelobject::ReadValue(ControlFile& file, double& value, std::string_view description,
                           std::string& rest) {
  return ReadOne(file, value, description, rest);
}
int modelobject::ReadValue(ControlFile& file, std::string& value, std::string_view description,
                           std::string& rest) {
  return ReadOne(file, value, description, rest);
}
int modelobject::ReadValue(ControlFile& file, char& value, std::string_view description,
                           std::string& rest) {
  return ReadOne(file, value, description, rest);
}

int modelobject::ReadValues(ControlFile& file, int& first, int& second,
                            std::string_view description, std::string& rest) {
  return ReadPair(file, first, second, description, rest);
}
int modelobject::ReadValues(ControlFile& file, long& first, long& second,
                            std::string_view description, std::string& rest) {
  return ReadPair(file, first, second, description, rest);
}
int modelobject::ReadValues(ControlFile& file, double& first, double& second,
                            std::string_view description, std::string& rest) {
  return ReadPair(file, first, second, description, rest);
}
int modelobject::ReadValues(ControlFile& file, std::string& first, std::string& second,
                            std::string_view description, std::string& rest) {
  return ReadPair(file, first, second, description, rest);
}

bool modelobject::FindSection(ControlFile& file, std::string_view section, bool report) {
  std::FILE* f = file.handle();
  bool found = false;
  if (f) {
    std::rewind(f);
    std::string word;
    bool too_long = false;
    // The first word of every line that holds one; the rest of such a line
    // is passed over whatever its length.
    while (ReadWord(f, word, kControlLineLength, too_long)) {
      ReadLine(f, nullptr, 0);
      if (!too_long && word == section) {
        found = true;
        break;
      }
    }
    // A header on the last line without a line break leaves nothing to read.
    if (std::feof(f)) found = false;
  }
  if (!found && report) ControlFileError(section, "(EOF)");
  return found;
}

}  // namespace torva

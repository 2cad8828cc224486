#include "app/base/tracer_settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "app/base/section_reader.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"

namespace torva {

namespace {

// A line piece of the control file: the section reader's line limit less one.
constexpr std::size_t kPieceLength = kControlLineLength - 1;

constexpr const char* kSection = "[substance_transport]";
constexpr const char* kObjectName = "tracer_ini";
constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";

std::string Tracer(int number) { return " for tracer " + std::to_string(number); }

// The integer at the start of `text` in decimal, octal (leading 0) or
// hexadecimal (leading 0x) notation with an optional sign, as "%lli" reads
// it; false when no number stands there. Beyond the range of long long the
// magnitude stays at its largest value.
bool LeadingInteger(std::string_view text, long long& value) {
  std::size_t p = 0;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
  int base = 10;
  const char* digits = "0123456789";
  std::size_t first = p;
  if (p < text.size() && text[p] == '0') {
    if (p + 2 < text.size() && (text[p + 1] == 'x' || text[p + 1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(text[p + 2]))) {
      base = 16;
      digits = "0123456789abcdefABCDEF";
      first = p + 2;
    } else {
      base = 8;
      digits = "01234567";
    }
  }
  const std::size_t end = std::min(text.size(), text.find_first_not_of(digits, first));
  if (end == first) return false;
  const bool negative = text[0] == '-';
  errno = 0;
  const unsigned long long magnitude =
      std::strtoull(std::string(text.substr(first, end - first)).c_str(), nullptr, base);
  const bool overflow = errno == ERANGE || magnitude > static_cast<unsigned long long>(LLONG_MAX);
  const long long m = overflow ? LLONG_MAX : static_cast<long long>(magnitude);
  value = negative ? -m : m;
  return true;
}

// The number after `pos` read as a double the way "%lf" does; false when no
// number stands there. `end` receives the position after the number.
bool NumberAt(const std::string& line, std::size_t pos, double& value, std::size_t& end) {
  const char* start = line.c_str() + pos;
  char* stop = nullptr;
  const double v = std::strtod(start, &stop);
  if (stop == start) return false;
  value = v;
  end = pos + static_cast<std::size_t>(stop - start);
  return true;
}

// The white-space delimited word at or after `pos`; empty when there is none.
std::string WordAt(const std::string& line, std::size_t pos) {
  const std::size_t begin = line.find_first_not_of(kWhiteSpace, pos);
  if (begin == std::string::npos) return {};
  const std::size_t end = line.find_first_of(kWhiteSpace, begin);
  return line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Position after the first '=' that follows keyword `key` of the line.
// FATAL 56 when the keyword is missing (`missing` names the report) or when
// no '=' follows it.
std::size_t ValueAfterEquals(DiagStream& diag, const std::string& line, const std::string& key,
                             int number, const std::string& missing) {
  const std::size_t at = line.find(key);
  if (at == std::string::npos) Fatal(diag, kCodeTracerLine, missing);
  const std::size_t equals = line.find('=', at);
  if (equals == std::string::npos)
    Fatal(diag, kCodeTracerLine,
          "error reading " + key + Tracer(number) + ": no \"" + key + " =\" found!");
  return equals + 1;
}

std::string MissingKey(const std::string& key, int number) {
  return "error reading parameters" + Tracer(number) + ":\nneed a key word \"" + key + " = xxxx\"";
}

// A keyed number: keyword, the first '=' after it and a number ("%lf").
// `unreadable_mark` ends the report of a value that is not a number.
double KeyedNumber(DiagStream& diag, const std::string& line, const std::string& key, int number,
                   const char* unreadable_mark) {
  const std::size_t pos = ValueAfterEquals(diag, line, key, number, MissingKey(key, number));
  double value = 0.0;
  std::size_t end = 0;
  if (!NumberAt(line, pos, value, end))
    Fatal(diag, kCodeTracerLine, "error reading " + key + Tracer(number) + unreadable_mark);
  return value;
}

// Position after the text "<key> =" (one blank before the '='); FATAL 56 when
// the line does not hold it.
std::size_t AfterKeyWithBlank(DiagStream& diag, const std::string& line, const std::string& key,
                              int number) {
  const std::string keyed = key + " =";
  const std::size_t at = line.find(keyed);
  if (at == std::string::npos)
    Fatal(diag, kCodeTracerLine,
          "error reading " + key + Tracer(number) + ":\nneed a key word \"" + key + " = xxxx\"");
  return at + keyed.size();
}

// "<key> =" followed by an integer ("%d").
int KeyedInteger(DiagStream& diag, const std::string& line, const std::string& key, int number) {
  const std::size_t pos = AfterKeyWithBlank(diag, line, key, number);
  const char* start = line.c_str() + pos;
  char* stop = nullptr;
  errno = 0;
  const long value = std::strtol(start, &stop, 10);
  if (stop == start || errno == ERANGE || value < INT_MIN || value > INT_MAX)
    Fatal(diag, kCodeTracerLine, "error reading " + key + Tracer(number) + "!");
  return static_cast<int>(value);
}

// "<key> =" followed by one word ("%s").
std::string KeyedWord(DiagStream& diag, const std::string& line, const std::string& key,
                      int number) {
  const std::size_t pos = AfterKeyWithBlank(diag, line, key, number);
  std::string word = WordAt(line, pos);
  if (word.empty()) Fatal(diag, kCodeTracerLine, "error reading " + key + Tracer(number) + "!");
  return word;
}

std::string ShortName(const std::string& line) {
  std::string name = WordAt(line, 0).substr(0, 3);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  name.resize(3, '_');
  return name;
}

std::string MissingPair(int number, const char* yes, const char* no, int count) {
  return "error reading parameters" + Tracer(number) + ":\n need a key word \"" + yes + "\" or \"" +
         no + "\"\n(may be, the number of tracers (" + std::to_string(count) + ") is wrong?";
}

double HalfTime(DiagStream& diag, const std::string& line, int number) {
  const std::string key = "half_time";
  const std::size_t pos =
      ValueAfterEquals(diag, line, key, number,
                       "error in tracer_info_table tracer " + std::to_string(number) +
                           ": need a \"" + key + " = xxxx d\" sequence!");
  double value = 0.0;
  std::size_t end = 0;
  if (!NumberAt(line, pos, value, end))
    Fatal(diag, kCodeTracerLine, "error reading " + key + Tracer(number));
  if (WordAt(line, end) != "d")
    Fatal(diag, kCodeTracerLine,
          "error reading " + key + Tracer(number) + ": no \"d\" for measure found!");
  if (value < 0.0)
    Fatal(diag, kCodeTracerLine, "error in " + key + Tracer(number) + ": must be greater than 0!");
  return value;
}

double MaxConc(DiagStream& diag, const std::string& line, int number) {
  const std::string key = "max_conc";
  const std::size_t pos = ValueAfterEquals(diag, line, key, number, MissingKey(key, number));
  // The word after the number is always taken as the unit; without a number
  // or without a word after it, the unit counts as kg/kg.
  double value = 0.0;
  std::size_t end = 0;
  std::string unit = "kg/kg";
  if (NumberAt(line, pos, value, end)) {
    if (std::string word = WordAt(line, end); !word.empty()) unit = word;
  }
  if (unit != "mg/l" && unit != "g/l" && unit != "kg/kg" && unit != "Kg/Kg")
    Fatal(diag, kCodeTracerLine,
          "error reading max_conc" + Tracer(number) +
              ":\nwrong measure (only mg/l, g/l or kg/kg resp. no measure are allowed!)\n"
              "read here: " +
              unit);
  return value;
}

}  // namespace

TracerDescription ParseTracerLine(DiagStream& diag, const std::string& line, int number, int count,
                                  const std::vector<TracerDescription>& table) {
  TracerDescription t;
  t.name = ShortName(line);
  for (int j = 1; j < number && j < static_cast<int>(table.size()); ++j) {
    if (table[j].name != t.name) continue;
    Fatal(diag, kCodeTracerNameTwice,
          "\n----------- ERROR in substance_transport ---------\n\nsubstance #" +
              std::to_string(number) + " and substance #" + std::to_string(j) +
              " have the same\nfirst 3 chars (lowercase) in its name (" + t.name + " <-> " +
              table[j].name + ")\n\n--------------------------------------------------\n");
  }

  if (line.find("non_radioactive") != std::string::npos) {
    t.radioactive = 0;
    t.half_time = -9999.0;
  } else if (line.find("radioactive") != std::string::npos) {
    t.radioactive = 1;
    t.half_time = HalfTime(diag, line, number);
  } else {
    Fatal(diag, kCodeTracerLine,
          MissingPair(number, "radioactive", "non_radioactive", count) + "\n");
  }

  if (line.find("non_evaporating") != std::string::npos)
    t.evaporating = 0;
  else if (line.find("evaporating") != std::string::npos)
    t.evaporating = 1;
  else
    Fatal(diag, kCodeTracerLine, MissingPair(number, "evaporating", "non_evaporating", count));

  t.min_conc = KeyedNumber(diag, line, "min_conc", number, "");
  t.max_conc = MaxConc(diag, line, number);
  t.soilini = KeyedNumber(diag, line, "soilini", number, "!");
  t.gwini = KeyedNumber(diag, line, "gwini", number, "!");
  t.statcode = KeyedInteger(diag, line, "statcode", number);
  t.gridcode = KeyedInteger(diag, line, "gridcode", number);
  t.path = KeyedWord(diag, line, "path", number);
  t.statext = KeyedWord(diag, line, "statext", number);
  t.gridext = KeyedWord(diag, line, "gridext", number);
  return t;
}

TracerSettings ReadTracerSettings(DiagStream& diag, const std::string& control_file) {
  const std::string owner = kObjectName;
  SectionReader section(diag, owner);
  section.OpenOrFatal(control_file, kCodeControlOpen);
  section.FindSection(kSection, true);

  // The count is the number at the start of the next word; the rest of its
  // line is passed over.
  std::string word;
  bool too_long = false;
  section.ReadWord(word, too_long);
  long long count_read = 0;
  if (!LeadingInteger(word, count_read)) {
    diag << "--> In ."
         << "\n"
         << "  Next line in Torva control file: "
         << "[end-entry]";
    diag << word.substr(0, kPieceLength) << "[end-entry]";
    section.Missing(" number of tracers in ");
  }
  section.ReadLinePiece();

  TracerSettings settings;
  settings.count = static_cast<int>(std::clamp<long long>(count_read, INT_MIN, INT_MAX));
  if (settings.count > kMaxTracers)
    Fatal(diag, kCodeTooManyTracers,
          "not more than 9 tracer species are allowed at one time (they need a very lot of "
          "memory!)");
  if (settings.count > 0) {
    settings.table.resize(1);
    for (int number = 1; number <= settings.count; ++number) {
      diag << "reading parameters for tracer " << number << " ..."
           << "[end-entry]";
      const std::string line = section.ReadLinePiece();
      if (line.empty())
        Fatal(diag, kCodeTracerLine,
              "error reading parameters" + Tracer(number) + ":\nend of control file " +
                  control_file + " reached (may be, the number of tracers (" +
                  std::to_string(settings.count) + ") is wrong?");
      settings.table.push_back(ParseTracerLine(diag, line, number, settings.count, settings.table));
      diag << "done."
           << "[end-entry]";
    }
  }
  section.Close();
  return settings;
}

tracer_ini_class::tracer_ini_class(const ModelSettings& settings) : modelobject(settings) {
  try {
    name_ = kObjectName;
    tracers_ = ReadTracerSettings(diag(), settings_.control_file);
  } catch (...) {
    RethrowAsFatal(kCodeUnexpected);
  }
}

void tracer_ini_class::DeleteModule() {
  tracers_ = TracerSettings{};
  modelobject::DeleteModule();
}

}  // namespace torva

/*
 * Works out how much water an abstraction takes in a step, from fixed limits, an input series or a
 * rule table, and buffers rows for its output table. Configure comes first, because ReadModus
 * converts units with the area and step length stored there; ReadAbstractionRules in turn needs
 * the number and mode that ReadModus sets. During the run ComputeAbstraction adds its amount to
 * the caller's running sum, so abstractions sharing one amount of water see what the earlier ones
 * left. Amounts are held in mm per step, but rule tables answer in m3/s, so results are converted
 * between the two.
 */
#include "routing/abstraction.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "app/base/section_reader.h"
#include "app/base/tracer_settings.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/signals.h"
#include "grids/input_files.h"
#include "routing/item_text.h"
#include "routing/routing_units.h"

namespace torva {

namespace {
constexpr long kInputBufferBytes = 1000000;
constexpr int kLastShortYear = 999;
constexpr int kCenturyBase = 1900;
constexpr double kMissingValue = -9998.0;

struct ModeWord {
  const char* word;
  int mode;
};
constexpr ModeWord kModes[] = {
    {"intern", kAbstractionIntern},
    {"extern", kAbstractionExtern},
    {"from_file", kAbstractionFromFile},
    {"intern_with_rule", kAbstractionInternRule},
    {"extern_with_rule", kAbstractionExternRule},
    {"intern_with_rule_from_reservoir", kAbstractionInternFromReservoir}};

// A word of an AL item ends at its first ")".
std::string ItemWord(const std::string& text, std::size_t& position) {
  std::string word = NextItemWord(text, position);
  const std::size_t bracket = word.find(')');
  if (bracket != std::string::npos) word.resize(bracket);
  return word;
}

bool SameDate(const ModelDate& a, const ModelDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour;
}
}  // namespace

// Plain concatenation, so the directory must bring its own trailing separator: "out/" and "al.txt"
// give "out/al.txt". Absolute names and names starting with "~" stay as they are.
void AL_class::PrefixDirectory(const std::string& directory, std::string& name) const {
  if (directory.empty() || name.empty() || name[0] == '/' || name[0] == '~') return;
  name = directory + name;
}

void AL_class::Configure(const Links& links) {
  links_ = links;
  diag_ = links.diag;
  amount_.assign(std::size_t(links.tracer_count) + 1, 0.0);
}

// Divides the area by the area factor first, so an mm here refers to the effective area.
// ConvertMmToM3s must use the same quotient, or a value converted there and back would change.
double AL_class::ConvertM3sToMm(double q) const {
  return torva::ConvertM3sToMm(q, links_.area / links_.area_factor, links_.dt);
}

double AL_class::ConvertMmToM3s(double q) const {
  return torva::ConvertMmToM3s(q, links_.area / links_.area_factor, links_.dt);
}

// Reads the item strictly from left to right: each helper moves `position` on, so the order of the
// reads below is the word order the item must have. Behind "extern", for example, come the file
// name, the residual flow, the factor, the largest abstraction and the unit.
void AL_class::ReadModus(int number, const std::string& text, std::size_t position,
                         const ModelDate& start) {
  number_ = number;
  start_ = start;
  const std::string who = "abstraction " + std::to_string(number);
  std::string word;
  if (FindInItem(text, position, "=")) word = ItemWord(text, position);
  mode_ = kAbstractionNone;
  for (const ModeWord& m : kModes)
    if (word == m.word) mode_ = m.mode;
  // The mode is still none when the word matched no entry of kModes, which includes the empty word
  // left when the item has no "=".
  if (mode_ == kAbstractionNone)
    Fatal(*diag_, kCodeEtLayeredMethod,
          "the modus \"" + word + "\" is not supported for abstraction " + std::to_string(number));

  if (mode_ == kAbstractionExtern || mode_ == kAbstractionExternRule) {
    file_name_ = ItemWord(text, position);
  } else if (mode_ == kAbstractionFromFile) {
    // Moves the shared `position` behind the next "=" and returns the word there. Its three calls
    // must therefore keep the order input file, column, output file.
    const auto after_equals = [&](const char* what) {
      if (!FindInItem(text, position, "="))
        Fatal(*diag_, kCodeEtLayeredMethod,
              "the item of " + who + " (from_file) has no \"=\" before its " + what);
      return ItemWord(text, position);
    };
    if (!FindInItem(text, position, "input_file"))
      Fatal(*diag_, kCodeEtLayeredMethod,
            "the item of " + who + " (from_file) names no \"input_file\"");
    input_name_ = after_equals("input file name");
    const std::string column = after_equals("input column");
    double value = 0.0;
    if (!ItemNumber(column, value))
      Fatal(*diag_, kCodeEtLayeredMethod,
            "the input column of " + who + " is \"" + column + "\"; expected a number");
    input_column_ = static_cast<int>(value);
    file_name_ = after_equals("output file name");
  }

  if (mode_ == kAbstractionIntern || mode_ == kAbstractionExtern) {
    double values[3] = {};
    const char* names[3] = {"residual flow", "abstraction factor", "largest abstraction"};
    for (int i = 0; i < 3; ++i) {
      const std::string w = ItemWord(text, position);
      if (!ItemNumber(w, values[i]))
        Fatal(*diag_, kCodeEtLayeredMethod,
              "the " + std::string(names[i]) + " of " + who + " is \"" + w +
                  "\"; expected three numbers (residual flow, abstraction factor, largest " +
                  "abstraction) and a unit word");
    }
    residual_flow_ = values[0];
    abstraction_factor_ = values[1];
    max_abstraction_ = values[2];
    // The unit is read through a copy of the position. Without one of the m3/s spellings the
    // numbers are taken as mm per step already; the abstraction factor has no unit and is never
    // converted.
    std::size_t at = position;
    const std::string unit = ItemWord(text, at);
    if (unit.find("m^3/s") != std::string::npos || unit.find("m3/s") != std::string::npos ||
        unit.find("m3s") != std::string::npos) {
      residual_flow_ = ConvertM3sToMm(residual_flow_);
      max_abstraction_ = ConvertM3sToMm(max_abstraction_);
    }
  }

  if (mode_ == kAbstractionFromFile) {
    NoteNamedIn(input_name_, links_.described_in);
    input_ = std::make_unique<TimeSeriesFile>(*diag_);
    PlaceInput();
  }

  if (writes_table()) {
    PrefixDirectory(links_.output_directory, file_name_);
    NoteNamedIn(file_name_, links_.described_in);
    std::string line = "YY\tMM\tDD\tHH\tm^3/s";
    for (int k = 1; k <= links_.tracer_count; ++k)
      line += "\t" + links_.tracers->at(std::size_t(k)).name;
    CreateOutputText(*diag_, file_name_, "table of " + who,
                     line + "\nabstraction_" + std::to_string(number) + "\n" + line + "\n",
                     "error opening " + file_name_ + " for " + who, kCodeInflowOpen,
                     kCodeWriteError);
    const long width = 4 + links_.tracer_count + 1;
    // Bytes of one row: 8 for each tracer and for the flow, plus 32 for the four date columns.
    // With two tracers a row counts as 3 * 8 + 32 = 56 bytes. A very wide row still gets a
    // capacity of 1.
    capacity_ = static_cast<int>(kTableBufferBytes / ((links_.tracer_count + 1) * 8L + 32));
    if (capacity_ < 1) capacity_ = 1;
    // One row more than the capacity, because rows are counted from 1 and row 0 stays unused.
    buffer_.assign(std::size_t(capacity_) + 1, std::vector<double>(std::size_t(width), 0.0));
    rows_ = 0;
  }
}

// Leaves the input on the record of the start date, so that the first ComputeAbstraction reads
// that record before it moves on. Reaching the end of the records without a match is fatal.
void AL_class::PlaceInput() {
  TimeSeriesFile& file = *input_;
  file.Open(input_name_, 0, kInputBufferBytes);
  if (file.state() == TimeSeriesFile::kOpenFailed)
    Fatal(*diag_, kCodeInflowOpen,
          "error opening " + input_name_ + " for abstraction " + std::to_string(number_) +
              OpenFailureText(input_name_));
  const auto not_found = [&] {
    Fatal(*diag_, kCodeRoutingDescriptionEnd,
          "starting date " + std::to_string(start_.day) + "." + std::to_string(start_.month) + "." +
              std::to_string(start_.year) + ", " + std::to_string(start_.hour) + ". h in " +
              input_name_ + " not found.");
  };
  if (file.state() == TimeSeriesFile::kReadError) not_found();
  file.Skip(-1);
  for (;;) {
    file.Next();
    if (file.state() == TimeSeriesFile::kNoRecord) not_found();
    ModelDate d = file.GetDate();
    // Short years count from 1900, so 84 becomes 1984 and 105 becomes 2005. Without this they
    // could not equal the start year.
    if (d.year <= kLastShortYear) d.year += kCenturyBase;
    if (SameDate(d, start_)) return;
  }
}

// Closes the file before PlaceInput opens it again and repeats the search for the start date.
// Without an input series there is nothing to do.
void AL_class::RewindInput() {
  if (input_ == nullptr) return;
  input_->Close();
  PlaceInput();
}

// The section name contains the number, so ReadModus must have run. Modes without a rule return
// before touching the reader.
void AL_class::ReadAbstractionRules(SectionReader& control) {
  if (mode_ != kAbstractionInternRule && mode_ != kAbstractionExternRule &&
      mode_ != kAbstractionInternFromReservoir)
    return;
  const std::string section = "[abstraction_rule_abstraction_" + std::to_string(number_) + "]";
  FindRuleSection(*diag_, control, section);
  rules_ = ReadRuleTable(
      *diag_, [&control] { return control.ReadLinePiece(); }, section, 0);
}

void AL_class::SetReference(int receiving_index, int reference_index, double reference_area) {
  receiving_index_ = receiving_index;
  reference_index_ = reference_index;
  reference_area_ = reference_area;
}

// Keeps the volume behind the two limits: going from 100 to 50 km2 turns 2 mm into 4 mm. The new
// area must not be zero, and it also serves all later unit conversions.
void AL_class::Rescale(double new_area) {
  const double factor = links_.area / new_area;
  residual_flow_ *= factor;
  max_abstraction_ *= factor;
  links_.area = new_area;
}

// In from_file mode a call with a month of 1 or more uses up one input record, so it must be made
// once per step; a second call would shift the series against the dates.
double AL_class::ComputeAbstraction(const FlowTable& flows, double& taken, double available,
                                    const ModelDate& date) {
  date_ = date;
  const double left = available - taken;
  double a = 0.0;
  switch (mode_) {
    case kAbstractionIntern:
    case kAbstractionExtern:
      if (left >= residual_flow_) {
        // The wish is a share of all the available water above the residual flow, not of what is
        // left. With 10 mm available, a residual flow of 2 and a factor of 0.5 it is 4 mm. If 5 mm
        // are already taken, 5 - 4 would fall below 2, so only 5 - 2 = 3 mm are taken.
        const double b = (available - residual_flow_) * abstraction_factor_;
        a = left - b >= residual_flow_ ? std::max(0.0, b) : std::max(0.0, left - residual_flow_);
      }
      a = std::min(a, max_abstraction_);
      break;
    case kAbstractionFromFile: {
      double value = input_->GetValue(input_column_);
      // A missing value (or a column the record lacks) takes nothing.
      if (value <= kMissingValue) value = 0.0;
      // Limited by what is left, and never negative even when earlier abstractions took more than
      // was available.
      a = std::max(0.0, std::min(left, ConvertM3sToMm(value)));
      if (date.month >= 1) input_->Next();
      break;
    }
    case kAbstractionInternRule:
    case kAbstractionExternRule:
    case kAbstractionInternFromReservoir: {
      // The table is entered with the whole available flow, regardless of earlier abstractions;
      // what they left only limits the result below.
      const double rule = InterpolateRuleTable(ConvertMmToM3s(available), flows, date);
      // A negative amount would put water into the river: none is taken.
      if (rule < 0.0 && date.month >= 1)
        *diag_ << "WARNING: abstraction " << number_ << " of subbasin " << links_.element_code
               << ": its rule [abstraction_rule_abstraction_" << number_ << "] gives "
               << ConvertMmToM3s(rule) << " m3/s on " << date.day << "." << date.month << "."
               << date.year << ", " << date.hour << " h; taken as 0[end-entry]";
      a = std::max(0.0, std::min(left, rule));
      break;
    }
    default:
      a = 0.0;
  }
  taken += a;
  return a;
}

// Table rows count from 1, so x[n] is the last one. An empty table takes nothing.
double AL_class::LookUp(double q, const RuleColumnChoice& c) const {
  const int n = rules_.rows;
  if (n < 1) return 0.0;
  // Above the index column the last row's value of the column, unblended.
  if (rules_.index_kind == 0 && q > rules_.x[std::size_t(n)])
    return rules_.columns[std::size_t(c.column)].y[std::size_t(n)];
  return LookupRule(rules_, c, q);
}

// Lowers the amount so that it and the flow of the reference zone together stay within the
// column's cap, and gives 0 when that flow alone reaches the cap.
double AL_class::CapByReference(double e, double reference_flow, int column) const {
  const double cap = rules_.columns[std::size_t(column)].target_cap;
  // Without a TargetCap ("-1", not given) nothing limits the amount.
  if (receiving_index_ <= 0 || reference_index_ <= 0 || !(cap > 0.0)) return e;
  // 1 mm over 1 km2 is 1000 m3, hence 16.67 m3/s over one minute. A flow of 2 mm from 30 km2 in 60
  // minutes is 16.67 m3/s; under a cap of 20 an amount of 5 is cut to 3.33.
  const double reference = reference_flow * reference_area_ * 16.6666667 / links_.dt;
  if (e + reference > cap) e = std::max(0.0, cap - reference);
  return e;
}

// The lookup and the cap both work in m3/s, so the conversion to mm has to come last. A reference
// zone outside the flow table leaves the amount uncapped.
double AL_class::InterpolateRuleTable(double q, const FlowTable& flows, const ModelDate& date) {
  date_ = date;
  if (rules_.rows < 1) return 0.0;
  const RuleColumnChoice c = ChooseRuleColumn(rules_, RuleDayOfYear(date));
  double e = LookUp(q, c);
  if (reference_index_ > 0 && std::size_t(reference_index_) < flows[0].size())
    e = CapByReference(e, flows[0][std::size_t(reference_index_)], c.column);
  return ConvertM3sToMm(e);
}

// Differs from InterpolateRuleTable in that it stays in m3/s, takes nothing while the chosen
// column is inactive on the date, and reads the reference flow from the delay lines. It does not
// touch the running sum of ComputeAbstraction.
double AL_class::RuleAbstraction(double volume, const DelayLineTable* delay_lines,
                                 const ModelDate& date) {
  date_ = date;
  if (date.month < 1 || rules_.rows < 1) return 0.0;
  const RuleColumnChoice c = ChooseRuleColumn(rules_, RuleDayOfYear(date));
  if (!RuleColumnActive(rules_, c.column, date)) return 0.0;
  double e = LookUp(volume, c);
  const std::size_t ref = std::size_t(reference_index_);
  if (reference_index_ > 0 && delay_lines != nullptr && ref < delay_lines->size() &&
      !(*delay_lines)[ref].empty() && (*delay_lines)[ref][0].size() > 1)
    e = CapByReference(e, (*delay_lines)[ref][0][1], c.column);
  return e;
}

// Writes out a full buffer before storing the new row, so no row is overwritten. Tracers missing
// in `x` are stored as 0, and surplus entries are ignored.
void AL_class::AddOutputRecord(const ModelDate& date, const std::vector<double>& x) {
  if (!writes_table() || buffer_.empty()) return;
  if (rows_ >= capacity_) FlushOutputBuffer();
  ++rows_;
  std::vector<double>& row = buffer_[std::size_t(rows_)];
  row[0] = date.year;
  row[1] = date.month;
  row[2] = date.day;
  row[3] = date.hour;
  for (int t = 0; t <= links_.tracer_count; ++t)
    row[std::size_t(t) + 4] = std::size_t(t) < x.size() ? x[std::size_t(t)] : 0.0;
}

// Rows still buffered at the end of a run reach the file only through this call with a positive
// flag; the destructor does not write them.
void AL_class::FlushOutput(int flag) {
  if (writes_table() && flag > 0 && rows_ > 0) FlushOutputBuffer();
}

void AL_class::FlushOutputBuffer() {
  AppendTableRows(*diag_, file_name_, buffer_, rows_);
  rows_ = 0;
}

}  // namespace torva

// Set-up of a reservoir: its links, the SP item, the rule section, the
// registries and its output table.
#include "routing/reservoir.h"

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

namespace torva {

namespace {
// Initial concentrations an SP item gives at most.
constexpr int kInitialConcentrations = 9;
// The fixed columns, 4 for the date and 30 for values, stand in the same order as the array in
// AddOutputRecord; a column added here needs its value there and a larger kReservoirRowValues.
constexpr const char* kReservoirHeader =
    "YY\tMM\tDD\tHH\tW[m]\tA[m2]\tV[m3]\tQin[m3]\tQin[mm]\tQin[m3s]\tQout[m3]\tQout[mm]\t"
    "Qout[m3s]\tIrrig[m3]\tIrrig[mm]\tIrrig[m3s]\tQGW[m3]\tQGW[mm]\tQGW[m3s]\tETR[m3]\tETR[mm]\t"
    "ETR[m3s]\tPREC[m3]\tPREC[mm]\tPREC[m3s]\tdV[m3]\tdV[mm]\tdV[m3s]\tAbstr[m3]\tAbstr[mm]\t"
    "Abstr[m3s]\tErr[m3]\tErr[mm]\tErr[m3s]";
}  // namespace

// The names are joined without a separator: "out/" and "a.tab" give "out/a.tab", so the directory
// has to bring its own slash.
void SP_class::PrefixDirectory(const std::string& directory, std::string& name) const {
  if (directory.empty() || name.empty() || name[0] == '/' || name[0] == '~') return;
  name = directory + name;
}

// Sizes the store's vectors to n + 1 entries, index 0 for the volume, and resets them. It has to
// run before ReadParams, which reports through diag_ and writes V0 and C0 into storage_; run
// afterwards it would wipe both.
void SP_class::Configure(const Links& links) {
  links_ = links;
  diag_ = links.diag;
  const std::size_t rows = std::size_t(links.tracer_count) + 1;
  storage_.assign(rows, 0.0);
  previous_storage_.assign(rows, 0.0);
  scratch_.assign(rows, 0.0);
  decay_.assign(rows, 1.0);
  decay_dt_ = 0.0;
}

// Walks the item with one position that moves only forward, so the keys are found in the order
// file, V0, C0, dTmin, UseRunningAvg; one standing before its turn is not seen.
void SP_class::ReadParams(int number, const std::string& text, std::size_t position) {
  number_ = number;
  const std::string who = "for reservoir " + std::to_string(number) + ": ";
  const auto missing = [&](const std::string& key) {
    Fatal(*diag_, kCodeReservoirItem, who + "no \"" + key + " =\" found!");
  };
  // Each key is looked for from where the item's last value ended.
  const auto find_value = [&](const std::string& key) {
    return text.find(key) != std::string::npos && FindInItem(text, position, key) &&
           FindInItem(text, position, "=");
  };
  const auto number_after = [&](const std::string& key) {
    double value = 0.0;
    const std::string word = NextItemWord(text, position);
    if (!ItemNumber(word, value))
      Fatal(*diag_, kCodeReservoirItem,
            who + "\"" + key + " =\" is followed by \"" + word + "\"; expected a number");
    return value;
  };

  if (!find_value("file")) missing("file");
  file_name_ = NextItemWord(text, position);
  // The limit applies to the name as written, before the directory is put in front.
  if (file_name_.size() > std::size_t(kControlLineLength))
    Fatal(
        *diag_, kCodeReservoirItem,
        who + "the file name is longer than " + std::to_string(kControlLineLength) + " characters");
  PrefixDirectory(links_.output_directory, file_name_);
  NoteNamedIn(file_name_, links_.described_in);

  if (!find_value("V0")) missing("V0");
  storage_[0] = number_after("V0");

  if (!find_value("C0")) missing("C0");
  int read = 0;
  for (; read < kInitialConcentrations; ++read) {
    // A trial position reads ahead, and the real one follows only after a number, so the word that
    // ends the list, such as dTmin, is still there for the next search.
    std::size_t at = position;
    double value = 0.0;
    if (!ItemNumber(NextItemWord(text, at), value)) break;
    position = at;
    // Values beyond the tracer count are read past but not stored: with one tracer, "0.5 1.2"
    // keeps 0.5 and read ends at 2.
    if (read + 1 < static_cast<int>(storage_.size())) storage_[std::size_t(read) + 1] = value;
  }
  // The list stops at nine values, so a tracer count above nine fails here too.
  if (read < links_.tracer_count)
    Fatal(*diag_, kCodeReservoirItem,
          who + "\"C0 =\" gives " + std::to_string(read) + " concentrations; expected one for " +
              "each of the " + std::to_string(links_.tracer_count) + " tracers");

  dt_min_ = 60.0;
  if (find_value("dTmin")) dt_min_ = number_after("dTmin");
  if (!(dt_min_ > 0.0))
    Fatal(*diag_, kCodeReservoirItem,
          who + "dTmin = " + std::to_string(dt_min_) + "; expected a sub-step above 0 s");
  running_average_ = 0;
  if (find_value("UseRunningAvg"))
    running_average_ = static_cast<int>(number_after("UseRunningAvg"));

  const int width = 4 + kReservoirRowValues + links_.tracer_count;
  // Rows that fit the byte budget at n + 35 values of 8 bytes, which is 296 bytes a row with 2
  // tracers.
  capacity_ = static_cast<int>(kTableBufferBytes / ((links_.tracer_count + 35) * 8L));
  if (capacity_ < 1) capacity_ = 1;
  // Rows are filled from index 1, which is why there is one more than capacity_.
  buffer_.assign(std::size_t(capacity_) + 1, std::vector<double>(std::size_t(width), 0.0));
  rows_ = 0;
}

// The section is named after number_, which ReadParams sets, so that call comes first.
void SP_class::ReadAbstractionRules(SectionReader& control) {
  const std::string section = "[abstraction_rule_reservoir_" + std::to_string(number_) + "]";
  FindRuleSection(*diag_, control, section);
  rules_ = ReadRuleTable(
      *diag_, [&control] { return control.ReadLinePiece(); }, section, number_);
}

// The registry keeps a bare pointer to this object, which must outlive its use there.
void SP_class::RegisterLevel(ReservoirRegistry& registry) {
  registry_ = &registry;
  registry.emplace(number_, this);
}

// The flag is taken from the rules at this moment, so they have to be read before; a later
// SetRules leaves the entry as it is.
void SP_class::RegisterConnection(OutletRegistry& registry, int key) {
  registry.emplace(key, connected() ? 1 : 0);
}

void SP_class::WriteOutputHeader() {
  std::string line = kReservoirHeader;
  for (int k = 1; k <= links_.tracer_count; ++k)
    line += "\t" + links_.tracers->at(std::size_t(k)).name;
  const std::string who = "reservoir " + std::to_string(number_);
  CreateOutputText(*diag_, file_name_, "table of " + who,
                   line + "\nreservoir_" + std::to_string(number_) + "\n" + line + "\n",
                   "error opening " + file_name_ + " for " + who, kCodeInflowOpen, kCodeWriteError);
}

void SP_class::AddOutputRecord(const ModelDate& date) {
  // There is no buffer before ReadParams, and a record made until then is dropped.
  if (buffer_.empty()) return;
  // With a capacity of 3 the fourth record first writes three rows out and then takes row 1.
  if (rows_ >= capacity_) FlushOutputBuffer();
  ++rows_;
  std::vector<double>& row = buffer_[std::size_t(rows_)];
  const ReservoirBalance& b = balance_;
  // Volumes as mm over the wet area; 0 without one (and for a reservoir).
  const auto mm = [this](double volume) {
    // For example, 500 m3 over 10000 m2 give 50 mm.
    return wet_area_ > 0.0 ? volume / wet_area_ * 1000.0 : 0.0;
  };
  const double values[] = {double(date.year),
                           double(date.month),
                           double(date.day),
                           double(date.hour),
                           VolumeToLevel(storage_[0]),
                           wet_area_,
                           storage_[0],
                           b.inflow,
                           mm(b.inflow),
                           b.inflow_rate,
                           b.outflow,
                           mm(b.outflow),
                           b.outflow_rate,
                           b.irrigation,
                           mm(b.irrigation),
                           b.irrigation_rate,
                           b.groundwater,
                           mm(b.groundwater),
                           b.groundwater_rate,
                           b.evaporation,
                           mm(b.evaporation),
                           b.evaporation_rate,
                           b.precipitation,
                           mm(b.precipitation),
                           b.precipitation_rate,
                           b.change,
                           mm(b.change),
                           b.change_rate,
                           b.abstraction,
                           mm(b.abstraction),
                           b.abstraction_rate,
                           b.error,
                           mm(b.error),
                           b.error_rate};
  // ReadParams made the row 34 + n values wide: the fixed values end at index 33 and tracer k goes
  // to index 33 + k.
  std::size_t i = 0;
  for (double v : values) row[i++] = v;
  for (int k = 1; k <= links_.tracer_count; ++k) row[i++] = storage_[std::size_t(k)];
}

// Rows left since the last full buffer reach the file only through a call with a flag above 0.
void SP_class::FlushOutput(int flag) {
  if (flag > 0 && rows_ > 0) FlushOutputBuffer();
}

void SP_class::FlushOutputBuffer() {
  AppendTableRows(*diag_, file_name_, buffer_, rows_);
  // Only the count goes back to 0; the old values stay until AddOutputRecord overwrites them.
  rows_ = 0;
}

}  // namespace torva

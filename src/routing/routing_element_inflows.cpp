// The inflows (ZL items) of a routing element: set up from their items, the
// table of a file inflow positioned on the start date, and its record read
// at every routing step.
#include <string>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "grids/input_files.h"
#include "routing/channel_inflow.h"
#include "routing/routing_element.h"

namespace torva {

namespace {
// Bytes of the record buffer of an inflow table.
constexpr long kInflowBufferBytes = 100000;
// The item's column counts the four date columns too.
constexpr int kDateColumns = 4;
// Years of two or three digits are years after 1900.
constexpr int kLastShortYear = 999;
constexpr int kCenturyBase = 1900;

ModelDate RecordDate(const TimeSeriesFile& file) {
  ModelDate d = file.GetDate();
  if (d.year <= kLastShortYear) d.year += kCenturyBase;
  return d;
}

bool SameDate(const ModelDate& a, const ModelDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour;
}

std::string DottedDate(const ModelDate& d) {
  return std::to_string(d.year) + "." + std::to_string(d.month) + "." + std::to_string(d.day) +
         ", " + std::to_string(d.hour) + ". h";
}

// A missing value (<= -9998) counts as 0.
double OrZero(double value) { return value <= -9998.0 ? 0.0 : value; }
}  // namespace

void routingclass::OpenInflowFile(int channel, const InflowItem& inflow, const ModelDate& start) {
  // Inflows are numbered 1..ZL count within the element in item order.
  std::size_t slot = 1;
  while (slot < inflows_.size() && inflows_[slot].number != 0) ++slot;
  if (slot >= inflows_.size())
    Fatal(*diag_, kCodeControlFile,
          "routing element " + std::to_string(setup_.code) + " has no room for inflow " +
              std::to_string(inflow.number));
  inflows_[slot] = inflow;
  inflow_channels_[slot] = channel;
  start_ = start;
  std::vector<double>& values = inflow_values_[slot];
  if (inflow.mode != kInflowExtern) {
    values[0] = inflow.constant;
    return;
  }

  NoteNamedIn(inflow.file, setup_.described_in);
  auto reader = std::make_unique<TimeSeriesFile>(*diag_);
  const int head = reader->Open(inflow.file, 0, kInflowBufferBytes);
  if (reader->state() == TimeSeriesFile::kOpenFailed)
    Fatal(*diag_, kCodeInflowOpen,
          "error opening " + inflow.file + " for inflow " + std::to_string(slot) +
              OpenFailureText(inflow.file));
  PlaceInflowFile(slot, *reader, head);
  // The first step reads this record again.
  inflow_readers_[slot] = std::move(reader);
}

void routingclass::PlaceInflowFile(std::size_t slot, TimeSeriesFile& file, int head) {
  const InflowItem& inflow = inflows_[slot];
  const ModelDate& start = start_;
  const std::string& name = inflow.file;
  const int i = static_cast<int>(slot);
  std::vector<double>& values = inflow_values_[slot];
  const auto no_start_date = [&] {
    Fatal(*diag_, kCodeRoutingDescriptionEnd,
          "starting date " + std::to_string(start.day) + "." + std::to_string(start.month) + "." +
              std::to_string(start.year) + ", " + std::to_string(start.hour) + ". h in " + name +
              " not found (search started at row " + std::to_string(inflow.start_row) + ")");
  };
  // A table without any record cannot hold the start date.
  if (file.state() == TimeSeriesFile::kReadError) no_start_date();

  // Up to the record on line `start_row` (head lines counted).
  long line = head + 1;
  while (line < inflow.start_row) {
    file.Next();
    if (file.state() == TimeSeriesFile::kNoRecord)
      Fatal(*diag_, kCodeRoutingDescriptionEnd,
            "error searching in " + name + " for row " + std::to_string(inflow.start_row) +
                "\nactual reached row: " + std::to_string(line - 1));
    ++line;
  }
  // From there on to the start date.
  ModelDate kept;
  file.Skip(-1);
  while (!SameDate(kept, start)) {
    file.Next();
    if (file.state() == TimeSeriesFile::kNoRecord) no_start_date();
    kept = RecordDate(file);
  }

  const int c = inflow.column;
  const int tracers = setup_.tracer_count;
  if (c + tracers - kDateColumns > file.columns())
    Fatal(*diag_, kCodeRoutingDescriptionEnd,
          "there is not the required number of columns in " + name + " for reading ZL[" +
              std::to_string(i) + "] and the follwoing " + std::to_string(tracers) +
              " tracer values starting from column " + std::to_string(c));
  // A column among the four date columns would read no discharge at all.
  if (c <= kDateColumns)
    Fatal(*diag_, kCodeRoutingDescriptionEnd,
          "column " + std::to_string(c) + " of " + name + " for reading ZL[" + std::to_string(i) +
              "] is a date column; the discharge must stand in column " +
              std::to_string(kDateColumns + 1) + " or after it");
  for (int t = 0; t <= tracers; ++t)
    values[std::size_t(t)] = file.GetValue(c - kDateColumns - 1 + t);
}

void routingclass::RewindInflows() {
  for (std::size_t i = 1; i < abstractions_.size(); ++i) abstractions_[i]->RewindInput();
  for (std::size_t slot = 1; slot < inflow_readers_.size(); ++slot) {
    if (inflow_readers_[slot] == nullptr) continue;
    TimeSeriesFile& file = *inflow_readers_[slot];
    // Read from the start of the file again, as at set-up.
    file.Close();
    const int head = file.Open(inflows_[slot].file, 0, kInflowBufferBytes);
    if (file.state() == TimeSeriesFile::kOpenFailed)
      Fatal(*diag_, kCodeInflowOpen,
            "error opening " + inflows_[slot].file + " for inflow " + std::to_string(slot) +
                OpenFailureText(inflows_[slot].file));
    PlaceInflowFile(slot, file, head);
  }
}

void routingclass::ReadInflows(FlowTable& flows, const ModelDate& date) {
  const int tracers = setup_.tracer_count;
  for (std::size_t i = 1; i < inflows_.size(); ++i) {
    const InflowItem& inflow = inflows_[i];
    if (inflow.mode != kInflowExtern || inflow_readers_[i] == nullptr) continue;
    TimeSeriesFile& file = *inflow_readers_[i];
    if (file.state() == TimeSeriesFile::kNoRecord)
      Fatal(*diag_, kCodeInflowEnd,
            "error reading from " + inflow.file + " (or from its buffer) for inflow " +
                std::to_string(inflow.number) + "\nreached end of file!");
    const ModelDate read = RecordDate(file);
    if (!SameDate(read, date))
      Fatal(*diag_, kCodeInflowDate,
            "error comparing dates in " + inflow.file + ":\n     read: " + DottedDate(read) +
                ",\nshould be: " + DottedDate(date) + ".\n");
    const std::size_t s = std::size_t(setup_.zone_count + inflow.number);
    const int first = inflow.column - kDateColumns - 1;
    const double area = channels_[std::size_t(inflow_channels_[i])].table.area;
    flows[0][s] = InflowRecordMm(file.GetValue(first), area, setup_.dt);
    for (int t = 1; t <= tracers; ++t) flows[std::size_t(t)][s] = OrZero(file.GetValue(first + t));
    file.Next();
  }
}

}  // namespace torva

// The routing element's block of the storage-content file: the delay lines
// of every channel source, the sub-channel storages, the river-flow records
// of the soil model and the reservoir count, annotated so that a person can
// follow the text; the reader checks the element code, the tracer and source
// indices and the reservoir count and skips the labels.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "app/base/river_exchange.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/round_trip.h"
#include "routing/routing_element.h"

namespace torva {

namespace {
// Values of a delay line per text line.
constexpr int kValuesPerLine = 10;
// Lines of the file are at most this long.
constexpr int kStorageLineLength = 2400;
// Words 0..9 of a river-flow record: water and at most nine tracers.
constexpr int kRecordTracers = 9;

void SkipRestOfLine(std::FILE* f) {
  char line[kStorageLineLength + 2];
  if (std::fgets(line, sizeof line, f) == nullptr) return;
  // A longer line is skipped as a whole.
  while (std::strchr(line, '\n') == nullptr && std::fgets(line, sizeof line, f) != nullptr) {
  }
}

// Reads the next line into `line` when it holds `label`; otherwise the file
// stays where it was.
bool PeekLabelledLine(std::FILE* f, const char* label, std::string& line) {
  const long mark = std::ftell(f);
  char text[kStorageLineLength + 2];
  if (std::fgets(text, sizeof text, f) != nullptr && std::strstr(text, label) != nullptr) {
    line = text;
    // A longer line is taken up to its end.
    while (std::strchr(text, '\n') == nullptr && std::fgets(text, sizeof text, f) != nullptr)
      line += text;
    return true;
  }
  std::fseek(f, mark, SEEK_SET);
  return false;
}

void SkipLabelledLine(std::FILE* f, const char* label) {
  std::string line;
  PeekLabelledLine(f, label, line);
}

// The line of `f` at its position, counted from 1 (for the entries).
int CurrentLine(std::FILE* f) {
  const long at = std::ftell(f);
  if (at < 0) return 0;
  std::rewind(f);
  int line = 1;
  for (long i = 0; i < at; ++i)
    if (std::fgetc(f) == '\n') ++line;
  std::fseek(f, at, SEEK_SET);
  return line;
}

bool UsableState(double v) { return std::isfinite(v) && v >= 0.0; }
}  // namespace

void routingclass::StateValueFault(std::FILE* f, const std::string& name, const std::string& what,
                                   const std::string& problem) {
  Fatal(*diag_, kCodeStorageContent,
        "error reading " + what + " of the routing element of subbasin " +
            std::to_string(setup_.code) + " in file " + name + ", line " +
            std::to_string(CurrentLine(f)) + ": " + problem);
}

double routingclass::UsableStateValue(std::FILE* f, const std::string& name,
                                      const std::string& what, double v) {
  if (!UsableState(v))
    StateValueFault(f, name, what,
                    "the value " + StateValue(v, false) + " is not a finite number of 0 or more");
  return v;
}

double routingclass::ReadStateValue(std::FILE* f, const std::string& name,
                                    const std::string& what) {
  double v = 0.0;
  if (std::fscanf(f, "%lf", &v) != 1) StateValueFault(f, name, what, "no number where it stands");
  return UsableStateValue(f, name, what, v);
}

void routingclass::ExpectLabel(std::FILE* f, const std::string& name, const std::string& what) {
  int ch = std::fgetc(f);
  while (ch == ' ' || ch == '\t') ch = std::fgetc(f);
  if (ch != EOF) std::ungetc(ch, f);
  const bool number = ch != EOF && (std::isdigit(ch) != 0 || std::strchr("+-.ni", ch) != nullptr);
  if (number) StateValueFault(f, name, what, "a value more than the block holds");
  SkipRestOfLine(f);
}

std::vector<int> routingclass::InternInflowNumbers() const {
  std::vector<int> numbers;
  for (std::size_t i = 1; i < inflows_.size(); ++i)
    if (inflows_[i].mode == kInflowIntern) numbers.push_back(inflows_[i].number);
  return numbers;
}

int routingclass::LongestTravelHours() const {
  int longest = 0;
  for (std::size_t c = 1; c < channels_.size(); ++c) {
    const ChannelTable& table = channels_[c].table;
    if (table.t.size() < 2) continue;
    longest = std::max(longest, static_cast<int>(table.t[1]));
  }
  return longest;
}

void routingclass::WriteStorageContent(std::FILE* f) const {
  const int tracers = setup_.tracer_count;
  const int k = sub_intervals_;
  const ItemCounts& counts = setup_.counts;
  const DelayLineTable& lines = *tables_.delay_lines;

  const auto write_line = [&](int t, int b, int length, bool newline_after) {
    const std::vector<double>& d = lines[std::size_t(b)][std::size_t(t)];
    for (int p = 1; p <= length; ++p) {
      PutRoundTrip(f, d[std::size_t(p)]);
      if (p % kValuesPerLine == 0) std::fputs("\n", f);
    }
    if (newline_after) std::fputs("\n", f);
  };
  const auto write_storages = [&](int c, const Channel& channel) {
    const int s_count = static_cast<int>(channel.table.sub_channels);
    for (int s = 1; s <= s_count; ++s) {
      const std::vector<double>& qaus = channel.storages.qaus[std::size_t(s)];
      for (int j = 1; j <= k; ++j) PutRoundTrip(f, qaus[std::size_t(j)]);
      std::fprintf(f, " (wqtab[local tributary %d].Qaus[subchannel %d][1..%d])\n", c, s, k);
      PutRoundTrip(f, channel.storages.qvzuq[std::size_t(s)]);
      std::fprintf(f, "(wqtab[local tributary %d].qvzuq[subchannel %d])\n", c, s);
      // The table position the sub-channel used last: a continued run goes
      // on from the same rows.
      std::fprintf(f, "%d (wqtab[local tributary %d].last[subchannel %d])\n",
                   channel.storages.last[std::size_t(s)], c, s);
    }
  };

  std::fprintf(f, "%d (routing subbasin with tributaries", setup_.code);
  for (int c = 1; c <= counts.ol; ++c)
    std::fprintf(f, " %d", channels_[std::size_t(c)].source_code);
  std::fputs("\n", f);
  // The volume the values below hold, so that reading and writing the block
  // again gives the same text.
  PutRoundTrip(f, StoredVolume());
  std::fputs("(water held in channels and reservoirs [m3])\n", f);

  for (int c = 1; c <= counts.ol + counts.sumtrib; ++c) {
    const Channel& channel = channels_[std::size_t(c)];
    const int length = DelayLineLength(channel.table);
    ForChannelZones(channel, [&](int b) {
      for (int t = 0; t <= tracers; ++t) {
        std::fprintf(f, "%d %d (tracer/flow index and tributary subbasin)\n", t, b);
        write_line(t, b, length, true);
      }
      write_storages(c, channel);
      if (channel_table_ != nullptr) {
        const SubbasinChannelRecord& r = channel_table_->records.at(std::size_t(b));
        for (int t = 0; t <= std::min(tracers, kRecordTracers); ++t)
          PutRoundTrip(f, r.flow_mm[std::size_t(t)]);
        std::fprintf(f, "(riverflow_table[%d].flow_mm[%d])\n", b, tracers + 1);
        PutRoundTrip(f, r.flowm3s);
        PutRoundTrip(f, r.speed);
        std::fprintf(f, "(riverflow_table[%d].flowm3s/speed\n", b);
      }
    });
  }

  for (std::size_t i = 1; i < inflows_.size(); ++i) {
    const int c = inflow_channels_[i];
    const Channel& channel = channels_[std::size_t(c)];
    const int b = setup_.zone_count + inflows_[i].number;
    const int length = DelayLineLength(channel.table);
    for (int t = 0; t <= tracers; ++t) {
      std::fprintf(f, "%d %d (tracer/flow index and external inflow)\n", t, b);
      write_line(t, b, length, false);
    }
    std::fputs("\n", f);
    write_storages(static_cast<int>(i), channel);
    // The water an internal abstraction handed on and that waits for the
    // next step when the abstracting element is routed after this one.
    if (inflows_[i].mode == kInflowIntern) {
      PutRoundTrip(f, (*tables_.flows)[0][std::size_t(b)]);
      std::fprintf(f, "(flows[%d] of the internal inflow)\n", b);
    }
  }

  std::fprintf(f, "%d (number of reservoirs)\n", counts.sp);
  for (std::size_t m = 1; m < reservoirs_.size(); ++m) {
    const SP_class& r = *reservoirs_[m];
    for (double v : r.storage()) PutRoundTrip(f, v);
    std::fprintf(f, " (reservoir %d)\n", static_cast<int>(m));
    std::fprintf(f, "%d (useRunningAvg reservoir %d)\n", r.running_average_hours(),
                 static_cast<int>(m));
    if (r.running_average_hours() > 0) {
      for (double v : r.volume_window()) PutRoundTrip(f, v);
      std::fputs("\n", f);
    }
  }
  std::fputs("\n\n", f);
}

void routingclass::ReadStorageContent(std::FILE* f, const std::string& name) {
  const int tracers = setup_.tracer_count;
  const ItemCounts& counts = setup_.counts;
  DelayLineTable& lines = *tables_.delay_lines;
  int position = 1;
  const auto fail = [&](const std::string& what, int at) {
    Fatal(*diag_, kCodeStorageContent, what + name + " (position " + std::to_string(at) + ")");
  };

  int code = 0;
  if (std::fscanf(f, "%d", &code) != 1 || code != setup_.code)
    fail("error reading subbasin code in file ", position);
  SkipRestOfLine(f);
  // The volume the element held (for the reader of the file; the state
  // below holds it); files written without it go on with the lines below.
  SkipLabelledLine(f, "water held");

  const auto read_line = [&](int t, int b, int length) {
    int tracer = -1;
    int source = -1;
    const int read = std::fscanf(f, "%d %d", &tracer, &source);
    ++position;
    if (read < 1 || tracer != t) fail("error reading tracer code in file ", position);
    if (read < 2 || source != b) fail("error reading tributary index in file ", position);
    SkipRestOfLine(f);
    if (lines.size() <= std::size_t(b)) lines.resize(std::size_t(b) + 1);
    std::vector<std::vector<double>>& line = lines[std::size_t(b)];
    if (line.size() <= std::size_t(t)) line.resize(std::size_t(t) + 1);
    std::vector<double>& values = line[std::size_t(t)];
    if (values.size() < std::size_t(length) + 1) values.resize(std::size_t(length) + 1, 0.0);
    const std::string what = "the delay line of tracer/flow index " + std::to_string(t) +
                             " and source " + std::to_string(b);
    for (int p = 1; p <= length; ++p) values[std::size_t(p)] = ReadStateValue(f, name, what);
  };
  for (int c = 1; c <= counts.ol + counts.sumtrib; ++c) {
    Channel& channel = channels_[std::size_t(c)];
    const int length = DelayLineLength(channel.table);
    ForChannelZones(channel, [&](int b) {
      for (int t = 0; t <= tracers; ++t) read_line(t, b, length);
      ReadChannelStorages(f, name, channel, position);
      if (channel_table_ != nullptr) {
        SubbasinChannelRecord& r = channel_table_->records.at(std::size_t(b));
        const std::string what = "the river-flow record of source " + std::to_string(b);
        for (int t = 0; t <= std::min(tracers, kRecordTracers); ++t)
          r.flow_mm[std::size_t(t)] = ReadStateValue(f, name, what);
        ExpectLabel(f, name, what);
        r.flowm3s = ReadStateValue(f, name, what);
        r.speed = ReadStateValue(f, name, what);
        ExpectLabel(f, name, what);
        position += 2;
      }
    });
  }

  for (std::size_t i = 1; i < inflows_.size(); ++i) {
    Channel& channel = channels_[std::size_t(inflow_channels_[i])];
    const int b = setup_.zone_count + inflows_[i].number;
    const int length = DelayLineLength(channel.table);
    for (int t = 0; t <= tracers; ++t) read_line(t, b, length);
    ReadChannelStorages(f, name, channel, position);
    std::string line;
    if (inflows_[i].mode == kInflowIntern && PeekLabelledLine(f, "of the internal inflow", line)) {
      (*tables_.flows)[0][std::size_t(b)] =
          UsableStateValue(f, name, "the flow of internal inflow " + std::to_string(b),
                           std::strtod(line.c_str(), nullptr));
    }
  }

  int reservoirs = -1;
  if (std::fscanf(f, "%d", &reservoirs) != 1 || reservoirs != counts.sp)
    fail("error reading reservoir code in file ", position + 1);
  SkipRestOfLine(f);
  ReadReservoirStates(f, name);
}

// The stored outflows, flood-plain shares and delay-line positions of the
// channel's sub-channels; `position` counts the lines read.
void routingclass::ReadChannelStorages(std::FILE* f, const std::string& name, Channel& channel,
                                       int& position) {
  const int k = sub_intervals_;
  const int s_count = static_cast<int>(channel.table.sub_channels);
  for (int s = 1; s <= s_count; ++s) {
    const std::string sub = " of sub-channel " + std::to_string(s);
    std::vector<double>& qaus = channel.storages.qaus[std::size_t(s)];
    if (qaus.size() < std::size_t(k) + 1) qaus.resize(std::size_t(k) + 1, 0.0);
    for (int j = 1; j <= k; ++j)
      qaus[std::size_t(j)] = ReadStateValue(f, name, "the stored outflows" + sub);
    ExpectLabel(f, name, "the stored outflows" + sub);
    channel.storages.qvzuq[std::size_t(s)] = ReadStateValue(f, name, "the flood-plain share" + sub);
    ExpectLabel(f, name, "the flood-plain share" + sub);
    position += 2;
    // Files without this line: the table position of the set-up.
    std::string line;
    if (PeekLabelledLine(f, ".last[", line)) {
      // The position lies in the sub-channel's segment, behind its outlet
      // by at most the table's largest delay.
      const ChannelTable& table = channel.table;
      const int base = (s - 1) * (table.delta[1] + k) + k;
      const int last = std::atoi(line.c_str());
      if (last < base || last > base + table.max_delta)
        Fatal(*diag_, kCodeStorageContent,
              "error reading the delay-line position " + std::to_string(last) + " of sub-channel " +
                  std::to_string(s) + " in file " + name + " (expected " + std::to_string(base) +
                  " to " + std::to_string(base + table.max_delta) + ")");
      channel.storages.last[std::size_t(s)] = last;
    }
    // Files of earlier versions hold the flood plain's outflow here; the
    // store keeps no such part.
    SkipLabelledLine(f, ".Qflood[");
  }
}

// The reservoirs' storages and running-average windows.
void routingclass::ReadReservoirStates(std::FILE* f, const std::string& name) {
  for (std::size_t m = 1; m < reservoirs_.size(); ++m) {
    SP_class& r = *reservoirs_[m];
    const std::string what = "the volume and contents of reservoir " + std::to_string(m);
    for (double& v : r.storage()) v = ReadStateValue(f, name, what);
    // A lake's cells hold the stored volume: the soil model's pond state was
    // written before the last routing step of the run that wrote the file.
    r.SetVolume(r.storage()[0]);
    ExpectLabel(f, name, what);
    // A block written without running-average lines goes on with the next
    // reservoir's values.
    const long mark = std::ftell(f);
    char line[kStorageLineLength + 2];
    if (std::fgets(line, sizeof line, f) == nullptr) break;
    if (std::strstr(line, "useRunningAvg") == nullptr) {
      std::fseek(f, mark, SEEK_SET);
      continue;
    }
    r.set_running_average_hours(std::atoi(line));
    if (r.running_average_hours() <= 0) continue;
    // The values read replace the window the set-up built.
    std::deque<double>& window = r.volume_window();
    window.clear();
    if (std::fgets(line, sizeof line, f) == nullptr)
      StateValueFault(f, name, "the running-average volumes of reservoir " + std::to_string(m),
                      "the file ends before them");
    const char* at = line;
    char* end = nullptr;
    for (double v = std::strtod(at, &end); end != at; v = std::strtod(at, &end)) {
      window.push_back(UsableStateValue(
          f, name, "the running-average volumes of reservoir " + std::to_string(m), v));
      at = end;
    }
  }
}

}  // namespace torva

// The routing element's block of the storage-content file: the delay lines
// of every channel source, the sub-channel storages, the river-flow records
// of the soil model and the reservoir count, annotated so that a person can
// follow the text. The reader takes the block line by line and finds each
// value line by its label; it checks the element code, the tracer and source
// indices, the reservoir count and every value.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <sstream>
#include <string>

#include "app/base/channel_records.h"
#include "core/diag_stream.h"
#include "core/fatal.h"
#include "core/format.h"
#include "core/round_trip.h"
#include "grids/cell_check.h"
#include "routing/routing_element.h"
#include "routing/routing_state_text.h"
#include "tables/table_section.h"

namespace torva {

namespace {
// Values of a delay line per text line.
constexpr int kValuesPerLine = 10;
// Words 0..9 of a river-flow record: water and at most nine tracers.
constexpr int kRecordTracers = 9;

// At most this much of a line is shown in an entry.
constexpr std::size_t kShownLength = 80;

std::string Shown(const std::string& line) {
  if (line.size() <= kShownLength) return "\"" + line + "\"";
  return "\"" + line.substr(0, kShownLength) + "...\"";
}

}  // namespace

bool RoutingStateText::Next(std::string& line) {
  if (has_pending_) {
    has_pending_ = false;
    line = std::move(pending_);
    line_ = pending_line_;
    return true;
  }
  line.clear();
  int ch = std::fgetc(f_);
  if (ch == EOF) return false;
  for (; ch != EOF && ch != '\n'; ch = std::fgetc(f_)) line += static_cast<char>(ch);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  ++line_;
  return true;
}

bool RoutingStateText::NextFilled(std::string& line) {
  while (Next(line))
    if (line.find_first_not_of(" \t") != std::string::npos) return true;
  return false;
}

bool RoutingStateText::NextHolding(const std::string& label, std::string& line) {
  if (!NextFilled(line)) return false;
  if (line.find(label) != std::string::npos) return true;
  Unread(line);
  return false;
}

StateLine SplitStateLine(std::string_view line) {
  StateLine out;
  const std::size_t open = line.find('(');
  if (open != std::string_view::npos) out.label = std::string(line.substr(open));
  std::istringstream in{std::string(line.substr(0, open))};
  for (std::string word; in >> word;) out.words.push_back(word);
  return out;
}

void routingclass::StateValueFault(const RoutingStateText& text, const std::string& what,
                                   const std::string& problem) {
  Fatal(*diag_, kCodeStorageContent,
        "error reading " + what + " of the routing element of subbasin " +
            std::to_string(setup_.code) + " in file " + text.name() + ", line " +
            std::to_string(text.line()) + ": " + problem);
}

double routingclass::UsableStateValue(const RoutingStateText& text, const std::string& what,
                                      const std::string& word) {
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  if (end == word.c_str() || *end != 0)
    StateValueFault(text, what, "no number where it stands (\"" + word + "\")");
  if (!FiniteAndNotNegative(v))
    StateValueFault(text, what,
                    "the value " + StateValue(v, false) + " is not a finite number of 0 or more");
  return v;
}

std::vector<double> routingclass::ReadLabelledValues(RoutingStateText& text,
                                                     const std::string& label, std::size_t count,
                                                     const std::string& what) {
  std::string line;
  if (!text.NextFilled(line))
    StateValueFault(text, what, "the file ends before its line, labelled \"" + label + "\"");
  return LabelledValues(text, line, label, count, what);
}

std::vector<double> routingclass::LabelledValues(const RoutingStateText& text,
                                                 const std::string& line, const std::string& label,
                                                 std::size_t count, const std::string& what) {
  const StateLine parts = SplitStateLine(line);
  if (parts.label.find(label) == std::string::npos) {
    // A line of values only: one more than the item before it holds.
    if (parts.label.empty()) StateValueFault(text, what, "a value more than the block holds");
    StateValueFault(
        text, what,
        "its line, labelled \"" + label + "\", is missing; the line holds " + Shown(line));
  }
  // Each value is checked before the count, so that the entry names a word
  // that is no number where one stands.
  std::vector<double> values;
  for (const std::string& word : parts.words) {
    if (values.size() == count) StateValueFault(text, what, "a value more than the block holds");
    values.push_back(UsableStateValue(text, what, word));
  }
  if (values.size() < count)
    StateValueFault(text, what,
                    std::to_string(values.size()) + " of its " + std::to_string(count) +
                        " values stand on the line");
  return values;
}

void routingclass::ReadDelayLine(RoutingStateText& text, std::vector<double>& values, int length,
                                 const std::string& what) {
  int p = 1;
  std::string line;
  while (p <= length) {
    if (!text.NextFilled(line))
      StateValueFault(text, what,
                      "the file ends after " + std::to_string(p - 1) + " of its " +
                          std::to_string(length) + " values");
    const StateLine parts = SplitStateLine(line);
    const int missing = length - p + 1;
    const int words = static_cast<int>(parts.words.size());
    // The writer ends an inflow's delay line without a line break: its last
    // values may stand in front of the next header's two indices.
    const bool labelled = !parts.label.empty();
    const bool header = parts.label.find("(tracer/flow index") != std::string::npos;
    const int taken = header ? words - 2 : words;
    if (labelled && (!header || taken < missing))
      StateValueFault(text, what,
                      std::to_string(p - 1 + (header ? std::max(taken, 0) : 0)) + " of its " +
                          std::to_string(length) + " values stand before the line " + Shown(line));
    for (int w = 0; w < words && w < missing; ++w)
      values[std::size_t(p + w)] = UsableStateValue(text, what, parts.words[std::size_t(w)]);
    if (taken > missing) StateValueFault(text, what, "a value more than the block holds");
    p += std::min(words, missing);
    if (header) {
      std::string rest;
      for (int w = missing; w < words; ++w) rest += parts.words[std::size_t(w)] + " ";
      text.PutBack(rest + parts.label);
    }
  }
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

void routingclass::ReadStorageContent(RoutingStateText& text) {
  const int tracers = setup_.tracer_count;
  const ItemCounts& counts = setup_.counts;
  DelayLineTable& lines = *tables_.delay_lines;
  int position = 1;
  const auto fail = [&](const std::string& what, int at) {
    Fatal(*diag_, kCodeStorageContent,
          what + text.name() + " (position " + std::to_string(at) + ")");
  };
  std::string line;

  int code = 0;
  const StateLine first = SplitStateLine(text.NextFilled(line) ? line : std::string());
  if (first.words.empty() || !WholeNumber(first.words[0], code) || code != setup_.code)
    fail("error reading subbasin code in file ", position);
  // The volume the element held (for the reader of the file; the state
  // below holds it); files written without it go on with the lines below.
  text.NextHolding("(water held", line);

  const auto read_line = [&](int t, int b, int length) {
    ++position;
    if (!text.NextFilled(line)) line.clear();
    const StateLine header = SplitStateLine(line);
    int tracer = -1;
    int source = -1;
    if (header.words.empty() || !WholeNumber(header.words[0], tracer) || tracer != t)
      fail("error reading tracer code in file ", position);
    if (header.words.size() != 2 || !WholeNumber(header.words[1], source) || source != b)
      fail("error reading tributary index in file ", position);
    if (lines.size() <= std::size_t(b)) lines.resize(std::size_t(b) + 1);
    std::vector<std::vector<double>>& line_of = lines[std::size_t(b)];
    if (line_of.size() <= std::size_t(t)) line_of.resize(std::size_t(t) + 1);
    std::vector<double>& values = line_of[std::size_t(t)];
    if (values.size() < std::size_t(length) + 1) values.resize(std::size_t(length) + 1, 0.0);
    ReadDelayLine(text, values, length,
                  "the delay line of tracer/flow index " + std::to_string(t) + " and source " +
                      std::to_string(b));
  };
  for (int c = 1; c <= counts.ol + counts.sumtrib; ++c) {
    Channel& channel = channels_[std::size_t(c)];
    const int length = DelayLineLength(channel.table);
    ForChannelZones(channel, [&](int b) {
      for (int t = 0; t <= tracers; ++t) read_line(t, b, length);
      ReadChannelStorages(text, channel, position);
      if (channel_table_ != nullptr) {
        SubbasinChannelRecord& r = channel_table_->records.at(std::size_t(b));
        const std::string what = "the river-flow record of source " + std::to_string(b);
        const std::string record = "(riverflow_table[" + std::to_string(b) + "].";
        const std::vector<double> flow = ReadLabelledValues(
            text, record + "flow_mm[", std::size_t(std::min(tracers, kRecordTracers) + 1), what);
        std::copy(flow.begin(), flow.end(), r.flow_mm.begin());
        const std::vector<double> speed =
            ReadLabelledValues(text, record + "flowm3s/speed", 2, what);
        r.flowm3s = speed[0];
        r.speed = speed[1];
        position += 2;
      }
    });
  }

  for (std::size_t i = 1; i < inflows_.size(); ++i) {
    Channel& channel = channels_[std::size_t(inflow_channels_[i])];
    const int b = setup_.zone_count + inflows_[i].number;
    const int length = DelayLineLength(channel.table);
    for (int t = 0; t <= tracers; ++t) read_line(t, b, length);
    ReadChannelStorages(text, channel, position);
    // Files written before the internal inflows kept their waiting water
    // have no such line.
    const std::string label = "of the internal inflow";
    if (inflows_[i].mode == kInflowIntern && text.NextHolding(label, line))
      (*tables_.flows)[0][std::size_t(b)] = LabelledValues(
          text, line, label, 1, "the flow of internal inflow " + std::to_string(b))[0];
  }

  int reservoirs = -1;
  const bool counted =
      text.NextFilled(line) && line.find("(number of reservoirs)") != std::string::npos;
  const StateLine count = SplitStateLine(counted ? line : std::string());
  if (!counted || count.words.size() != 1 || !WholeNumber(count.words[0], reservoirs) ||
      reservoirs != counts.sp)
    fail("error reading reservoir code in file ", position + 1);
  ReadReservoirStates(text);
}

// The stored outflows, flood-plain shares and delay-line positions of the
// channel's sub-channels; `position` counts the lines read.
void routingclass::ReadChannelStorages(RoutingStateText& text, Channel& channel, int& position) {
  const int k = sub_intervals_;
  const int s_count = static_cast<int>(channel.table.sub_channels);
  std::string line;
  for (int s = 1; s <= s_count; ++s) {
    const std::string sub = "[subchannel " + std::to_string(s) + "]";
    const std::string of_sub = " of sub-channel " + std::to_string(s);
    std::vector<double>& qaus = channel.storages.qaus[std::size_t(s)];
    if (qaus.size() < std::size_t(k) + 1) qaus.resize(std::size_t(k) + 1, 0.0);
    const std::vector<double> stored =
        ReadLabelledValues(text, ".Qaus" + sub, std::size_t(k), "the stored outflows" + of_sub);
    std::copy(stored.begin(), stored.end(), qaus.begin() + 1);
    channel.storages.qvzuq[std::size_t(s)] =
        ReadLabelledValues(text, ".qvzuq" + sub, 1, "the flood-plain share" + of_sub)[0];
    position += 2;
    // Files without this line: the table position of the set-up.
    if (text.NextHolding(".last" + sub, line)) {
      // The position lies in the sub-channel's segment, behind its outlet
      // by at most the table's largest delay.
      const ChannelTable& table = channel.table;
      const int base = (s - 1) * (table.delta[1] + k) + k;
      const StateLine parts = SplitStateLine(line);
      int last = -1;
      if (parts.words.size() != 1 || !WholeNumber(parts.words[0], last) || last < base ||
          last > base + table.max_delta)
        Fatal(*diag_, kCodeStorageContent,
              "error reading the delay-line position " +
                  (parts.words.empty() ? std::string("(none)") : parts.words[0]) +
                  " of sub-channel " + std::to_string(s) + " in file " + text.name() + ", line " +
                  std::to_string(text.line()) + " (expected " + std::to_string(base) + " to " +
                  std::to_string(base + table.max_delta) + ")");
      channel.storages.last[std::size_t(s)] = last;
    }
    // Files of earlier versions hold the flood plain's outflow here; the
    // store keeps no such part.
    text.NextHolding(".Qflood" + sub, line);
  }
}

// The reservoirs' storages and running-average windows.
void routingclass::ReadReservoirStates(RoutingStateText& text) {
  std::string line;
  for (std::size_t m = 1; m < reservoirs_.size(); ++m) {
    SP_class& r = *reservoirs_[m];
    const std::string number = std::to_string(m);
    const std::vector<double> stored =
        ReadLabelledValues(text, "(reservoir " + number + ")", r.storage().size(),
                           "the volume and contents of reservoir " + number);
    r.storage() = stored;
    // A lake's cells hold the stored volume: the soil model's pond state was
    // written before the last routing step of the run that wrote the file.
    r.SetVolume(r.storage()[0]);
    // A block written without running-average lines goes on with the next
    // reservoir's values.
    if (!text.NextHolding("(useRunningAvg reservoir " + number + ")", line)) continue;
    const std::string what = "the running-average volumes of reservoir " + number;
    const StateLine hours = SplitStateLine(line);
    int length = 0;
    if (hours.words.size() != 1 || !WholeNumber(hours.words[0], length) || length < 0)
      StateValueFault(text, what, "its length " + Shown(line) + " is no whole number of 0 or more");
    r.set_running_average_hours(length);
    if (length == 0) continue;
    // The values read replace the window the set-up built; the line holds
    // them alone (an empty line for an empty window).
    if (!text.Next(line)) StateValueFault(text, what, "the file ends before them");
    const StateLine window = SplitStateLine(line);
    if (!window.label.empty())
      StateValueFault(text, what, "the line " + Shown(line) + " holds other values");
    std::deque<double>& volumes = r.volume_window();
    volumes.clear();
    for (const std::string& word : window.words)
      volumes.push_back(UsableStateValue(text, what, word));
  }
}

}  // namespace torva

/*
 * Turns the routing lines of a control file into network totals and into parsed items for each
 * subbasin. CountNetwork goes through the lines once for the totals. DescriptionJoiner goes
 * through them again and joins each TG line with its continuation lines into one text, which
 * ParseDescription reads through a Cursor, going back to the start for each kind of item after OL.
 * Keywords are matched as bare letters, so ParseDescription compares how often the channel
 * keywords occur with the items it could parse. Input that cannot be used ends in Fatal, with the
 * description named where it is known.
 */
#include "routing/routing_description.h"

#include <array>
#include <sstream>
#include <utility>

#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "core/format.h"

namespace torva {

namespace {

// Matched as substrings anywhere in a line, not as separate words, so a word such as "SPECIAL"
// marks its line as a routing line through "SP".
constexpr std::string_view kKeywords[] = {"TG", "OL", "SUMTRIB", "ZL", "AL", "SP"};
constexpr std::string_view kContinuations[] = {"SUMTRIB", "OL", "AL", "ZL", "SP"};

bool Holds(std::string_view text, std::string_view key) {
  return text.find(key) != std::string_view::npos;
}

// A reading position in a description and the stream that reads numbers and
// words from it.
class Cursor {
 public:
  // The stream holds its own copy of the characters, while text_ only refers to the caller's
  // string, which must outlive the cursor. Both hold the same characters, so pos_ is valid in
  // either.
  explicit Cursor(const std::string& text) : text_(text), in_(text) {}

  std::size_t pos() const { return pos_; }
  void Rewind() { pos_ = 0; }
  // Moves just after the next `key`; false when there is none.
  bool Find(std::string_view key) {
    // The search starts at pos_ itself, so a key that begins right at the position is found. On
    // failure the position stays, and a later search for another key starts from the same place.
    const std::size_t at = text_.find(key, pos_);
    if (at == std::string::npos) return false;
    pos_ = at + key.size();
    return true;
  }
  // Moves just after the next "="; false when there is none.
  bool FindEquals() { return Find("="); }

  // One value as the stream reads it; on failure the value is 0 (as the
  // stream leaves it) and the position stays.
  template <typename T>
  bool Read(T& value) {
    // A read that reached the end of the text leaves the stream in a failed or end state, in which
    // seekg would not move it. The state is therefore cleared before each seek.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(pos_));
    if (!(in_ >> value)) {
      // For a number too large for its type the stream stores the type's limit; the reset turns
      // that into 0 as well, so callers see one failure value.
      value = T{};
      return false;
    }
    Advance();
    return true;
  }
  bool ReadWord(std::string& word) {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(pos_));
    if (!(in_ >> word)) {
      word.clear();
      return false;
    }
    Advance();
    return true;
  }
  // The next word from the position, for messages.
  std::string PeekWord() {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(pos_));
    std::string word;
    in_ >> word;
    return word;
  }
  // The text from the position up to the first blank, "(" or "k".
  std::string_view UpToBlank() const {
    // With "SUMTRIB 3&5&7 (k" and the code 3 already read, this gives "&5&7". The position does
    // not move, so the search for the channel's values goes on from the same place.
    std::string_view rest = std::string_view(text_).substr(pos_);
    return rest.substr(0, rest.find_first_of(" (k"));
  }

 private:
  void Advance() {
    const std::streamoff at = in_.tellg();
    // After a read that ended at the last character, tellg reports -1 because the end state is
    // set. The position then becomes the text's length, and a later Find returns false.
    pos_ = at < 0 ? text_.size() : static_cast<std::size_t>(at);
  }

  const std::string& text_;
  std::istringstream in_;
  std::size_t pos_ = 0;
};

// The value after the next "=": FATAL 17 naming the description, the item
// and the value when there is no "=" or no number after it.
double ValueAfterEquals(DiagStream& diag, Cursor& cursor, const std::string& where, int number,
                        int of) {
  const std::string which = "value " + std::to_string(number) + " of " + std::to_string(of);
  // What stands before the "=" is not looked at, so values are told apart by their order alone. A
  // successful read leaves the cursor behind the number, ready for the next value.
  if (!cursor.FindEquals())
    Fatal(diag, kCodeControlFile,
          "error in " + where + ": " + which + " is missing (no \"=\" left)");
  double value = 0.0;
  if (!cursor.Read(value))
    Fatal(diag, kCodeControlFile,
          "error in " + where + ": " + which + " is not a number: \"" + cursor.PeekWord() + "\"");
  return value;
}

std::array<double, kChannelValueCount> ChannelValues(DiagStream& diag, Cursor& cursor,
                                                     const std::string& where) {
  std::array<double, kChannelValueCount> values{};
  for (int k = 0; k < kChannelValueCount; ++k)
    values[std::size_t(k)] = ValueAfterEquals(diag, cursor, where, k + 1, kChannelValueCount);
  return values;
}

std::string ChannelName(int element, int code, int channel) {
  return DescriptionName(element, code) + ", channel " + std::to_string(channel);
}

// line_break only adds a newline to the end of the message: OL items pass true, SUMTRIB items
// false.
[[noreturn]] void NoTributaryZone(DiagStream& diag, int code, bool line_break) {
  Fatal(diag, kCodeInvalidTributary,
        "there cant be a tributary with code " + std::to_string(code) +
            " for no subbasin (according to zones)" + (line_break ? "\n" : ""));
}

[[noreturn]] void TributaryIsOwn(DiagStream& diag, int tg, int channel, int code, bool line_break) {
  Fatal(diag, kCodeInvalidTributary,
        "subbasin " + std::to_string(tg) + ": code of tributary " + std::to_string(channel) + " (" +
            std::to_string(code) +
            ") is equal to subbasin code!\nIt is not allowed to rout the outflow of a subbasin "
            "back into \nthe same subbasin. Use a reservoir instead." +
            (line_break ? "\n" : ""));
}

// Reads the mode word of a ZL item and its values.
void ReadInflowMode(DiagStream& diag, Cursor& cursor, InflowItem& inflow,
                    const std::string& where) {
  std::string word;
  // With no "=" left or no word behind it the mode stays empty and ends in the error for an
  // unsupported modus below.
  if (cursor.FindEquals()) cursor.ReadWord(word);
  const std::string mode = word.substr(0, kInflowModeLength);
  if (mode == "constant") {
    inflow.mode = kInflowConstant;
    inflow.constant = ValueAfterEquals(diag, cursor, where + ", constant inflow", 1, 1);
  } else if (mode == "extern") {
    inflow.mode = kInflowExtern;
    // The file name is the word right after "extern", without an "=" of its own, and ends at the
    // first blank. Start row and column that follow each need their "=".
    if (!cursor.ReadWord(inflow.file))
      Fatal(diag, kCodeControlFile, "error in " + where + ": the inflow file name is missing");
    if (inflow.file.size() > kInflowFileLength)
      Fatal(diag, kCodeControlFile,
            "error in " + where + ": the inflow file name is longer than " +
                std::to_string(kInflowFileLength) + " characters: " + inflow.file);
    // Row and column are counts: what an int cannot hold is refused.
    const auto count = [&](const std::string& what, int number) {
      const double v = ValueAfterEquals(diag, cursor, where + ", " + what, number, 2);
      // The bounds are tested on the double, because casting a value outside the int range is
      // undefined. The cast cuts towards zero: 2.7 becomes 2, and 2147483647.5 passes and becomes
      // 2147483647. Written as a negated condition, the test also refuses a value that is not a
      // number.
      if (!(v > -2147483648.0 && v < 2147483648.0))
        Fatal(diag, kCodeControlFile,
              "error in " + where + ", " + what + ": value " + std::to_string(number) +
                  " of 2 is no whole number below 2^31 in magnitude: " + Format("%g", v));
      return static_cast<int>(v);
    };
    // Both calls move the same cursor, so the start row has to be read before the column.
    inflow.start_row = count("start row", 1);
    inflow.column = count("column", 2);
  } else if (mode == "intern") {
    inflow.mode = kInflowIntern;
  } else {
    Fatal(
        diag, kCodeInvalidInflow,
        "the modus \"" + mode + "\" is not supported for inflow " + std::to_string(inflow.number));
  }
}

// The OL, SUMTRIB and ZL items found where they are parsed against their
// counts in the text, in that order.
void CheckChannelItemsFound(DiagStream& diag, int element, int code,
                            const std::array<std::pair<int, int>, 3>& found) {
  // The names must stand in the same order as the pairs in `found`. In each pair the first number
  // is the items parsed, the second the occurrences in the whole text. An "OL" lying between the
  // values of another OL item is passed over by the search for "=", so it is counted but not
  // parsed and the two numbers differ.
  const char* const names[] = {"OL", "SUMTRIB", "ZL"};
  for (int k = 0; k < 3; ++k)
    if (found[std::size_t(k)].first != found[std::size_t(k)].second)
      Fatal(diag, kCodeControlFile,
            "error in " + DescriptionName(element, code) + ": \"" + names[k] + "\" occurs " +
                std::to_string(found[std::size_t(k)].second) + " times, but only " +
                std::to_string(found[std::size_t(k)].first) +
                " such items follow the values of the TG item; the letters " + names[k] +
                " must not stand anywhere else in a routing description");
}

// The items `key` (AL or SP) of the text: their number and where the rest
// of each starts; `count` of them.
void ReadNumberedItems(DiagStream& diag, Cursor& cursor, const char* key, int count, int element,
                       int code, std::vector<NumberedItem>& items) {
  // The search covers the whole text again, including the TG and channel items, so the letters of
  // `key` must be followed by a number wherever they occur.
  cursor.Rewind();
  while (cursor.Find(key)) {
    NumberedItem item;
    if (!cursor.Read(item.number))
      Fatal(diag, kCodeControlFile,
            "error in " + DescriptionName(element, code) + ": \"" + key + "\" is followed by \"" +
                cursor.PeekWord() + "\"; expected its number");
    // The position lies just behind the item's number and is an index into the description's text.
    item.position = cursor.pos();
    items.push_back(item);
  }
  if (int(items.size()) != count)
    Fatal(diag, kCodeControlFile,
          "error in " + DescriptionName(element, code) + ": \"" + key + "\" occurs " +
              std::to_string(count) + " times, but only " + std::to_string(items.size()) +
              " such items were found");
}

}  // namespace

std::string DescriptionName(int element, int code) {
  return "routing description " + std::to_string(element) + " (TG " + std::to_string(code) + ")";
}

int CountOccurrences(std::string_view text, std::string_view pattern) {
  // An empty pattern would match at each position and give the text's length plus one instead of
  // 0.
  if (pattern.empty()) return 0;
  int count = 0;
  for (std::size_t at = text.find(pattern); at != std::string_view::npos;
       at = text.find(pattern, at + 1))
    ++count;
  return count;
}

bool HoldsRoutingKeyword(std::string_view line) {
  // CountNetwork stops at the first line for which this is false, so one line without a keyword,
  // even a blank one, closes the block of descriptions.
  for (std::string_view key : kKeywords)
    if (Holds(line, key)) return true;
  return false;
}

bool ContinuesDescription(std::string_view line) {
  // TG is tested first because a TG line may hold other items too: "TG 3 ... OL 5" begins a new
  // description and does not continue the one before.
  if (Holds(line, "TG")) return false;
  for (std::string_view key : kContinuations)
    if (Holds(line, key)) return true;
  return false;
}

// Joined codes are counted by their "&": "SUMTRIB 3&5&7" gives sumtrib 1 and joint 2, three
// tributaries in one channel. Used on single lines by CountNetwork and on the joined text by
// ParseDescription.
ItemCounts CountItems(std::string_view text) {
  ItemCounts c;
  c.ol = CountOccurrences(text, "OL");
  c.sumtrib = CountOccurrences(text, "SUMTRIB");
  c.joint = CountOccurrences(text, "&");
  c.zl = CountOccurrences(text, "ZL");
  c.al = CountOccurrences(text, "AL");
  c.sp = CountOccurrences(text, "SP");
  return c;
}

NetworkCounts CountNetwork(DiagStream& diag, const LineSource& next) {
  NetworkCounts counts;
  for (;;) {
    const std::string line = next();
    // An empty string from the source means its end. A blank line still carries its newline and is
    // not empty.
    if (line.empty())
      Fatal(diag, kCodeRoutingDescriptionEnd,
            "error reading a routing description from control file! (eof reached).");
    // The line that ends the block has been taken from the source by now and is not handed back.
    if (!HoldsRoutingKeyword(line)) break;
    // Elements are counted by line, so a line adds at most one, while the items are counted by
    // occurrence.
    if (Holds(line, "TG")) ++counts.elements;
    const ItemCounts c = CountItems(line);
    counts.items.ol += c.ol;
    counts.items.sumtrib += c.sumtrib;
    counts.items.joint += c.joint;
    counts.items.zl += c.zl;
    counts.items.al += c.al;
    counts.items.sp += c.sp;
  }
  return counts;
}

void WriteNetworkCounts(DiagStream& diag, const NetworkCounts& counts) {
  const ItemCounts& c = counts.items;
  diag << "DEBUG: number inbetween areas (routings)    : " << counts.elements << "[end-entry]";
  // With 2 OL, 1 SUMTRIB and 2 "&" the total is 5 tributaries: 2 enter at the end and 3 at the
  // start. The channels number 3, since joined codes share the channel of their SUMTRIB.
  diag << "DEBUG: number tributaries  total      (OL)  : " << c.joint + c.ol + c.sumtrib
       << "[end-entry]";
  diag << "DEBUG:  - flowing into another at the end   : " << c.ol << "[end-entry]";
  diag << "DEBUG:  - flowing into another at the start : " << c.sumtrib + c.joint << "[end-entry]";
  diag << "DEBUG: so the total of routingchannels is   : " << c.sumtrib + c.ol << "[end-entry]";
  diag << "DEBUG: number of inflows              (ZL)  : " << c.zl << "[end-entry]";
  diag << "DEBUG: number of abstractions         (AL)  : " << c.al << "[end-entry]";
  diag << "DEBUG: number reservoirs              (SP)  : " << c.sp << "[end-entry]";
}

DescriptionJoiner::DescriptionJoiner(DiagStream& diag, LineSource next, PlaceSource place)
    : diag_(&diag), next_(std::move(next)), place_(std::move(place)) {}

std::string DescriptionJoiner::Read() {
  // The place is asked for before the line is taken, so current_place_ belongs to the line that
  // then becomes current_.
  if (place_) current_place_ = place_();
  return next_();
}

bool DescriptionJoiner::Next(std::string& text) {
  // Only the first call reads a line here. Later calls start with the line that ended the previous
  // description, which the loop below has already read into current_.
  if (!started_) {
    started_ = true;
    current_ = Read();
    if (current_.empty())
      Fatal(*diag_, kCodeRoutingDescriptionEnd,
            "rerror reading routing description \n2nd run, (1st run: o.k.)");
  }
  // current_ is left as it is, so further calls return false as well.
  if (!Holds(current_, "TG")) return false;
  ++count_;
  // Saved before the loop reads on, since each Read replaces current_place_; where_ thus keeps the
  // place of the TG line.
  where_ = current_place_;
  *diag_ << "DEBUG: reading routing description " << count_ << "[end-entry]";
  text.clear();
  for (;;) {
    // A line must end in its newline; one without it counts as cut off at the buffer's length.
    if (current_.empty() || current_.back() != '\n')
      Fatal(*diag_, kCodeDescriptionTooLong,
            "string is too long (max. " + std::to_string(kDescriptionLineBuffer) + " chars):\n" +
                current_);
    // Only the newline is removed and nothing is put in its place, so the end of one line directly
    // touches the start of the next in the joined text.
    current_.pop_back();
    text += current_;
    current_ = Read();
    // The end of a description shows only in the line after it, so even the last one needs a
    // further line behind it.
    if (current_.empty())
      Fatal(*diag_, kCodeRoutingDescriptionEnd,
            "unexpected end of control file reached reading routing descriptions");
    if (!ContinuesDescription(current_)) break;
  }
  return true;
}

int ZoneCodes::ZoneOf(int code) const {
  // 0 stands for "no zone", as zones are numbered from 1 to count. A negative code, one beyond the
  // map and a map entry outside that range all give 0.
  if (code_map == nullptr || code < 0 || std::size_t(code) >= code_map->size()) return 0;
  const int zone = (*code_map)[std::size_t(code)];
  return zone >= 1 && zone <= count ? zone : 0;
}

DescriptionItems ParseDescription(DiagStream& diag, const std::string& text, int element,
                                  const ZoneCodes& zones, int inflow_count,
                                  std::set<int>& inflows_seen, std::string_view module_name) {
  DescriptionItems d;
  // Counted over the whole text before parsing, as the reference for the check of the parsed items
  // further down.
  d.counts = CountItems(text);
  Cursor cursor(text);

  // TG: the code two characters after the first "TG", then area and factor.
  cursor.Find("TG");
  cursor.Read(d.code);
  // An unreadable code arrives here as 0 and is refused like any other code without a zone.
  if (zones.ZoneOf(d.code) == 0)
    Fatal(diag, kCodeInvalidTributary, "there is no subbasin with code " + std::to_string(d.code));
  const std::string tg = DescriptionName(element, d.code) + ", TG item";
  d.area = ValueAfterEquals(diag, cursor, tg, 1, 2);
  d.area_factor = ValueAfterEquals(diag, cursor, tg, 2, 2);

  // Numbers the channels across all three kinds in the order they are parsed: OL, then SUMTRIB,
  // then ZL. With a SUMTRIB written before an OL, the OL is still channel 1 and the SUMTRIB
  // channel 2. d.channels has the same order.
  int channel = 0;
  // OL items from the end of the TG item on.
  int found_ol = 0;
  while (cursor.Find("OL")) {
    ChannelItem item;
    item.kind = ChannelKind::kTributary;
    ++channel;
    ++found_ol;
    cursor.Read(item.code);
    if (zones.ZoneOf(item.code) == 0) NoTributaryZone(diag, item.code, true);
    if (item.code == d.code) TributaryIsOwn(diag, d.code, channel, item.code, true);
    item.values = ChannelValues(diag, cursor, ChannelName(element, d.code, channel));
    d.channels.push_back(std::move(item));
  }

  // SUMTRIB items, each with the codes joined to it by "&" without blanks.
  cursor.Rewind();
  int found_sumtrib = 0;
  while (cursor.Find("SUMTRIB")) {
    ChannelItem item;
    item.kind = ChannelKind::kSummedTributaries;
    ++channel;
    ++found_sumtrib;
    // Reading the number stops at "&", so item.code gets the first code only; the others go to
    // item.joint.
    cursor.Read(item.code);
    if (zones.ZoneOf(item.code) == 0) NoTributaryZone(diag, item.code, false);
    if (item.code == d.code) TributaryIsOwn(diag, d.code, channel, item.code, false);
    std::string_view joined = cursor.UpToBlank();
    for (std::size_t amp = joined.find('&'); amp != std::string_view::npos;
         amp = joined.find('&')) {
      // Each round drops everything up to and including the next "&": "&5&7" becomes "5&7", which
      // yields 5, and then "7", which yields 7. Without another "&" the loop ends.
      joined.remove_prefix(amp + 1);
      // Tested before the code is added, so exactly kMaxJointCodes joined codes are accepted, not
      // counting the first code of the item.
      if (item.joint.size() == std::size_t(kMaxJointCodes))
        Fatal(diag, kCodeInvalidTributary,
              "in " + ChannelName(element, d.code, channel) + " (SUMTRIB " +
                  std::to_string(item.code) + "): more than " + std::to_string(kMaxJointCodes) +
                  " codes are joined with \"&\"");
      std::istringstream in{std::string(joined)};
      int code = 0;
      in >> code;
      if (zones.ZoneOf(code) == 0) NoTributaryZone(diag, code, false);
      item.joint.push_back(code);
    }
    item.values = ChannelValues(diag, cursor, ChannelName(element, d.code, channel));
    d.channels.push_back(std::move(item));
  }

  // ZL items: an inflow with its mode, then its channel.
  cursor.Rewind();
  int found_zl = 0;
  while (cursor.Find("ZL")) {
    ChannelItem item;
    item.kind = ChannelKind::kInflow;
    ++channel;
    ++found_zl;
    cursor.Read(item.code);
    const int number = item.code;
    if (number > inflow_count)
      Fatal(diag, kCodeInvalidInflow,
            "there is/are only " + std::to_string(inflow_count) +
                " inflow(s) for the entire basin,\n but the codes ranges from 1 to at least " +
                std::to_string(number) + "! in " + std::string(module_name));
    if (number < 1)
      Fatal(diag, kCodeInvalidInflow,
            "inflow number " + std::to_string(number) + " in " + DescriptionName(element, d.code) +
                " is below 1; inflows are numbered from 1 to " + std::to_string(inflow_count));
    // The set belongs to the caller, so a number is also refused when an earlier description
    // parsed with the same set used it.
    if (!inflows_seen.insert(number).second)
      Fatal(diag, kCodeInvalidInflow,
            "inflow number " + std::to_string(number) + " in " + DescriptionName(element, d.code) +
                " is given twice; every inflow (ZL) of the network needs a number of its own");
    item.inflow.number = number;
    const std::string where =
        ChannelName(element, d.code, channel) + " (ZL " + std::to_string(number) + ")";
    // The mode and its values come before the channel values in the item, and both are found by
    // the next "=", so this call must precede ChannelValues.
    ReadInflowMode(diag, cursor, item.inflow, where);
    item.values = ChannelValues(diag, cursor, where);
    d.channels.push_back(std::move(item));
  }

  // An item counted in the text but not found where it is parsed (an "OL"
  // before the values of the TG item) would leave its channel empty.
  CheckChannelItemsFound(
      diag, element, d.code,
      std::array<std::pair<int, int>, 3>{
          {{found_ol, d.counts.ol}, {found_sumtrib, d.counts.sumtrib}, {found_zl, d.counts.zl}}});

  // AL and SP items: the number, then the rest that their elements read.
  ReadNumberedItems(diag, cursor, "AL", d.counts.al, element, d.code, d.abstractions);
  ReadNumberedItems(diag, cursor, "SP", d.counts.sp, element, d.code, d.reservoirs);
  // The positions stored for the AL and SP items are indices into this text, so it is kept along
  // with them.
  d.text = text;
  return d;
}

}  // namespace torva

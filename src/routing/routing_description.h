// The routing descriptions of "[routing_model]": one description per routing
// element, a line holding "TG" and the continuation lines after it. These
// functions count, join and parse them on plain text; the routing model reads
// the lines from the control file and builds the elements from the result.
//
// Keywords are plain substrings ("TG", "OL", "SUMTRIB", "ZL", "AL", "SP");
// numbers stand after their own "=" and are read as a stream reads them.
#pragma once

#include <array>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace torva {

class DiagStream;

// Longest piece of a description line that one read takes, line break
// included (the line buffer holds one more byte).
inline constexpr std::size_t kDescriptionLineBuffer = 2400;
// Codes that "&" joins to one SUMTRIB item.
inline constexpr int kMaxJointCodes = 9;
inline constexpr int kChannelValueCount = 10;
// Longest mode word and inflow file name of a ZL item.
inline constexpr std::size_t kInflowModeLength = 19;
inline constexpr std::size_t kInflowFileLength = 299;

// Inflow modes of ZL items.
inline constexpr int kInflowConstant = 1;
inline constexpr int kInflowIntern = 3;
inline constexpr int kInflowExtern = 4;

// Occurrences of `pattern` in `text`; after a match the search goes on one
// character after its start, so overlapping matches count ("&&" holds "&"
// twice).
int CountOccurrences(std::string_view text, std::string_view pattern);

// A line that holds at least one of the six keywords.
bool HoldsRoutingKeyword(std::string_view line);
// A line that continues the description before it: it holds "SUMTRIB",
// "OL", "AL", "ZL" or "SP" and no "TG".
bool ContinuesDescription(std::string_view line);

// Item counts of a text, by CountOccurrences.
struct ItemCounts {
  int ol = 0;
  int sumtrib = 0;
  int joint = 0;  // "&"
  int zl = 0;
  int al = 0;
  int sp = 0;
  // Channels: OL, SUMTRIB and ZL items.
  int channels() const { return ol + sumtrib + zl; }
};
ItemCounts CountItems(std::string_view text);

// The next piece of the control file as a line buffer of
// kDescriptionLineBuffer bytes takes it (line break included); empty at the
// end of the file.
using LineSource = std::function<std::string()>;

struct NetworkCounts {
  int elements = 0;  // lines with "TG"
  ItemCounts items;
};

// The first pass: counts the lines up to the first line without keyword,
// which is consumed. The file ending before that line is FATAL 38.
NetworkCounts CountNetwork(DiagStream& diag, const LineSource& next);
// The eight DEBUG entries of the counts.
void WriteNetworkCounts(DiagStream& diag, const NetworkCounts& counts);

// Where the next piece of a LineSource begins ("[routing_model], line 12 of
// run.ctl").
using PlaceSource = std::function<std::string()>;

// The second pass over the lines: each call joins the next description (its
// lines without their line breaks) and writes the DEBUG entry "reading
// routing description <n>". FATAL 38 when the file ends before the first line
// or inside a description, 40 for a piece without line break (an over-long
// line). With `place`, where() is where the description begins.
class DescriptionJoiner {
 public:
  DescriptionJoiner(DiagStream& diag, LineSource next, PlaceSource place = {});
  // False at the first line that starts no description.
  bool Next(std::string& text);
  int count() const { return count_; }
  const std::string& where() const { return where_; }

 private:
  std::string Read();

  DiagStream* diag_;
  LineSource next_;
  PlaceSource place_;
  std::string current_;
  // Where current_ begins, and the description Next joined last.
  std::string current_place_;
  std::string where_;
  bool started_ = false;
  int count_ = 0;
};

// "routing description <element> (TG <code>)".
std::string DescriptionName(int element, int code);

// Zone codes of the soil model: code -> zone index 1..count, 0 for none.
struct ZoneCodes {
  const std::vector<int>* code_map = nullptr;
  int count = 0;
  int ZoneOf(int code) const;
};

enum class ChannelKind { kTributary, kSummedTributaries, kInflow };

struct InflowItem {
  int number = 0;  // ZL number, 1..network inflow count
  int mode = 0;    // kInflowConstant, kInflowIntern, kInflowExtern
  std::string file;
  int start_row = 0;
  int column = 0;
  double constant = 0.0;  // [m3/s]
};

struct ChannelItem {
  ChannelKind kind = ChannelKind::kTributary;
  // Subbasin code (OL, SUMTRIB) or ZL number.
  int code = 0;
  // SUMTRIB: the codes joined with "&", in order.
  std::vector<int> joint;
  std::array<double, kChannelValueCount> values{};
  InflowItem inflow;  // ZL channels
};

// An AL or SP item: its number and the position in the description text
// just behind the number, from where its element reads the rest.
struct NumberedItem {
  int number = 0;
  std::size_t position = 0;
};

// One parsed description: the TG item and its channels in channel order
// (OL items, SUMTRIB items, ZL items), the AL items and the SP items in
// text order, and the joined text they are read from.
struct DescriptionItems {
  int code = 0;
  double area = 0.0;         // [km2]
  double area_factor = 0.0;  // [-]
  ItemCounts counts;
  std::vector<ChannelItem> channels;
  std::vector<NumberedItem> abstractions;
  std::vector<NumberedItem> reservoirs;
  std::string text;
};

// Parses description `element` (1-based) of the network. `inflow_count` is
// the number of ZL items of the whole network; `inflows_seen` collects the ZL
// numbers of the descriptions parsed so far. Faults are FATAL 41 (codes), 42
// (inflows), 17 (missing or unreadable values, items found fewer times than
// they occur, an AL or SP item without its number).
DescriptionItems ParseDescription(DiagStream& diag, const std::string& text, int element,
                                  const ZoneCodes& zones, int inflow_count,
                                  std::set<int>& inflows_seen, std::string_view module_name);

}  // namespace torva

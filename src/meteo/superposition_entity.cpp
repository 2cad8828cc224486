/*
 * Turns the text of one superposition entity into a SuperpositionEntity and forms the weighted sum
 * of its inputs in one cell. ParseSuperpositionEntity cuts the text between the braces into
 * statements, and an EntityReader hands these out strictly in order, so the keys have to come in
 * the sequence that the parser asks for. The region and weight lists are checked against the
 * region codes on the way, and a mismatch ends the parse with a fatal code. SuperposedValue then
 * relies on the outcome: the weight at index r - 1 belongs to the region of rank r.
 */
#include "meteo/superposition_entity.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <optional>

#include "app/base/tokens.h"
#include "core/diag_stream.h"
#include "core/fatal.h"

namespace torva {

namespace {

constexpr std::string_view kListDelimiters = "\n\t ;,";
constexpr std::string_view kBlanks = " \t\r\n";

// The result is a view into the text of the caller and holds only as long as that text; blank
// input gives an empty view.
std::string_view Trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

// Further words are dropped: "43 x" gives "43". Without a blank, `end` is npos and substr takes
// the whole rest.
std::string FirstWord(std::string_view s) {
  s = Trim(s);
  const std::size_t end = s.find_first_of(kBlanks);
  return std::string(s.substr(0, end));
}

// The whole word has to be a number: "12a" and "1.5" are refused because strtol stops before the
// terminator. errno is cleared first, since strtol sets it on overflow but never resets it.
std::optional<long> WholeNumber(const std::string& word) {
  if (word.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return v;
}

std::optional<double> Number(const std::string& word) {
  if (word.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return v;
}

// The text of an entity as "key = value;" statements, in order.
struct Statement {
  std::string key;
  std::string value;
  // False for a piece that lacks its "=" or its closing ";"; Take then reports the key as missing.
  bool has_value = false;
};

// Cursor over the statements of one entity. `next_` moves only when a value is taken, so AtKey can
// look ahead without using anything up. The section name is held as a view and has to outlive the
// reader.
class EntityReader {
 public:
  EntityReader(DiagStream& diag, std::string_view section, std::string name,
               std::vector<Statement> statements)
      : diag_(diag),
        section_(section),
        name_(std::move(name)),
        statements_(std::move(statements)) {}

  const std::string& name() const { return name_; }
  bool AtKey(std::string_view key) const {
    return next_ < statements_.size() && statements_[next_].key == key;
  }
  // The value of the next statement, which must have the key.
  std::string Take(std::string_view key) {
    // Missing does not return, so the access below stays within the statements.
    if (!AtKey(key) || !statements_[next_].has_value) Missing(key);
    return statements_[next_++].value;
  }
  std::string TakeWord(std::string_view key) {
    const std::string word = FirstWord(Take(key));
    // "outputgrid = ;" counts as a statement with a value, but a blank one; it is caught here.
    if (word.empty()) Missing(key);
    return word;
  }
  int TakeInt(std::string_view key) {
    const std::optional<long> v = WholeNumber(FirstWord(Take(key)));
    if (!v) Missing(key);
    return static_cast<int>(*v);
  }
  bool done() const { return next_ >= statements_.size(); }

  [[noreturn]] void Missing(std::string_view key) const {
    Fatal(diag_, kCodeSuperpositionText,
          "could not read \"" + std::string(key) + " = <value>;\" in section [" +
              std::string(section_) + "], entity " + name_ + "\n");
  }

 private:
  DiagStream& diag_;
  std::string_view section_;
  std::string name_;
  std::vector<Statement> statements_;
  std::size_t next_ = 0;
};

// An entry without level prefix, then the code.
[[noreturn]] void PlainFatal(DiagStream& diag, int code, const std::string& text) {
  diag << text << "[end-entry]";
  throw FatalError{code};
}

// Accepts only the exact list of region codes, so the result equals `region_codes`. With codes 1
// and 2, "2 1" fails at position 1 as a known region out of order, while "1 3" fails at position 2
// as an unknown code.
std::vector<int> ReadRegions(DiagStream& diag, std::string_view section, const std::string& entity,
                             const std::string& grid, const std::string& value,
                             const std::vector<int>& region_codes) {
  std::vector<std::string> words;
  SplitTokens(value, kListDelimiters, words);
  const std::string head = "\nerror reading regions in " + std::string(section) +
                           " entity: " + entity + ", inputgrid " + grid;
  // Comes before the loop because the loop indexes `region_codes` by word position.
  if (words.size() != region_codes.size())
    PlainFatal(diag, kCodeSuperpositionRegions,
               head + "\nThe number of regions here (" + std::to_string(words.size()) +
                   ") does not equal the number of\nregions in the regiongrid (" +
                   std::to_string(region_codes.size()) + ")\n");
  std::vector<int> regions;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::optional<long> code = WholeNumber(words[k]);
    const int expected = region_codes[k];
    if (code && *code == expected) {
      regions.push_back(expected);
      continue;
    }
    bool is_region = false;
    // A word that is no whole number leaves `is_region` false and is reported like an unknown
    // code.
    for (int c : region_codes) is_region = is_region || (code && *code == c);
    std::string text = head + "\nregion on position " + std::to_string(k + 1);
    if (!is_region)
      text += " was read as " + words[k] +
              "\nThere is now region with this code in the region grid\n"
              "\nOnly the region codes from the region grid must be listet in ascending order "
              "here\n";
    else
      text += " in the region list should have value " + std::to_string(expected) +
              "\nbut was read as " + words[k] +
              "\nAll regions must be listet in ascending order here\n";
    PlainFatal(diag, kCodeSuperpositionRegions,
               text + "regardless of their actual weight for this superposition instance\n");
  }
  return regions;
}

std::vector<double> ReadWeights(DiagStream& diag, std::string_view section,
                                const std::string& entity, const std::string& grid,
                                const std::string& value, std::size_t region_count) {
  std::vector<std::string> words;
  SplitTokens(value, kListDelimiters, words);
  const std::string head = "\nerror reading weights for regions in " + std::string(section) +
                           " entity: " + entity + ", inputgrid " + grid;
  // One weight per region is what lets a rank serve as index into the weights later on.
  if (words.size() != region_count)
    PlainFatal(diag, kCodeSuperpositionWeights,
               head + "\nThe number of regions (" + std::to_string(region_count) +
                   ") does not equal the number of weights (" + std::to_string(words.size()) +
                   ")\n");
  std::vector<double> weights;
  for (std::size_t k = 0; k < words.size(); ++k) {
    // Any readable number passes; the weights need not add up to 1, as 0.8 and 1.2 show.
    const std::optional<double> w = Number(words[k]);
    if (!w)
      PlainFatal(diag, kCodeSuperpositionWeights,
                 head + "\nweight on position " + std::to_string(k + 1) +
                     " is no number: " + words[k] + "\n");
    weights.push_back(*w);
  }
  return weights;
}

}  // namespace

SuperpositionEntity ParseSuperpositionEntity(DiagStream& diag, std::string_view section,
                                             std::string_view text,
                                             const std::vector<int>& region_codes) {
  SuperpositionEntity e;
  const std::size_t open = text.find('{');
  // The search starts at the opening brace, so a "}" in front of it is not taken for the end. Text
  // after the closing brace is ignored.
  const std::size_t close = text.find('}', open == std::string_view::npos ? 0 : open);
  e.name = FirstWord(text.substr(0, open));
  if (open == std::string_view::npos || close == std::string_view::npos || e.name.empty())
    Fatal(diag, kCodeSuperpositionText,
          "could not read an entity \"<name> { ... }\" in section [" + std::string(section) +
              "]: " + std::string(Trim(text)) + "\n");

  // "key = value;" statements between the braces; a piece after the last
  // ";" is a key without its value.
  std::vector<Statement> statements;
  // For "{}" the body is empty and no statement arises; the reader then reports "entityinputgrid"
  // as missing.
  std::string_view body = text.substr(open + 1, close - open - 1);
  while (!Trim(body).empty()) {
    const std::size_t end = body.find(';');
    const std::string_view piece = body.substr(0, end);
    const std::size_t eq = piece.find('=');
    // Blank pieces, as between two semicolons in a row, are passed over.
    if (!Trim(piece).empty()) {
      Statement s;
      // "statcode = 2001" without its ";" becomes the key "statcode" without a value, so the
      // message can still name the key.
      s.has_value = eq != std::string_view::npos && end != std::string_view::npos;
      s.key = s.has_value ? std::string(Trim(piece.substr(0, eq))) : FirstWord(piece);
      // Only the first "=" separates; the value keeps its blanks, which the readers of words and
      // lists deal with.
      if (s.has_value) s.value = std::string(piece.substr(eq + 1));
      statements.push_back(std::move(s));
    }
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }

  EntityReader reader(diag, section, e.name, std::move(statements));
  // At least one input, each its three keys in order.
  do {
    SuperpositionInput input;
    input.grid = reader.TakeWord("entityinputgrid");
    input.regions =
        ReadRegions(diag, section, e.name, input.grid, reader.Take("regions"), region_codes);
    input.weights = ReadWeights(diag, section, e.name, input.grid, reader.Take("weights"),
                                input.regions.size());
    e.inputs.push_back(std::move(input));
  } while (reader.AtKey("entityinputgrid"));
  // From here the order is fixed as well: "writecode" placed before "outputgrid" is reported as a
  // missing "outputgrid".
  e.output_grid = reader.TakeWord("outputgrid");
  e.write_code = reader.TakeInt("writecode");
  e.output_table = reader.TakeWord("outputtable");
  e.statcode = reader.TakeInt("statcode");
  return e;
}

double SuperposedValue(std::span<const LayerCell> layers, std::span<const double> values,
                       std::span<const SuperpositionInput> inputs, std::span<const int> code_map,
                       double nodata) {
  double sum = 0.0;
  for (const LayerCell& layer : layers) {
    // The code itself is the index into `code_map`, hence the test against its size.
    if (layer.code <= 0 || static_cast<std::size_t>(layer.code) >= code_map.size()) continue;
    const int rank = code_map[static_cast<std::size_t>(layer.code)];
    if (rank <= 0) continue;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      const std::vector<double>& w = inputs[k].weights;
      if (static_cast<std::size_t>(rank) > w.size()) continue;
      // Tested before multiplying, so a missing input makes the result no-data even where its
      // weight or the layer weight is 0.
      if (values[k] == nodata) return nodata;
      sum += values[k] * w[static_cast<std::size_t>(rank - 1)] * layer.weight;
    }
  }
  return sum;
}

}  // namespace torva

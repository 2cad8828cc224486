// The routing description of a control file: the count of the network's
// lines, the joining of each description and the parse of its items.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "routing/routing_description.h"

namespace {

// The pieces of `text` as a line buffer of the description's size takes them.
torva::LineSource Pieces(const std::string& text) {
  auto pos = std::make_shared<std::size_t>(0);
  return [text, pos] {
    std::string piece;
    while (*pos < text.size() && piece.size() < torva::kDescriptionLineBuffer - 1) {
      piece.push_back(text[(*pos)++]);
      if (piece.back() == '\n') break;
    }
    return piece;
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  torva::fuzz::QuietDiag q;
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Codes 1..9 and 11, 23, 37 are zones.
  std::vector<int> code_map(64, 0);
  int zone = 0;
  for (int c : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 23, 37}) code_map[std::size_t(c)] = ++zone;
  const torva::ZoneCodes zones{&code_map, zone};
  torva::fuzz::Refusable([&] {
    const torva::NetworkCounts counts = torva::CountNetwork(q.diag, Pieces(text));
    torva::DescriptionJoiner joiner(q.diag, Pieces(text));
    std::set<int> seen;
    std::string description;
    for (int element = 1; element <= counts.elements && joiner.Next(description); ++element)
      torva::ParseDescription(q.diag, description, element, zones, counts.items.zl, seen,
                              "routing_model");
  });
  return 0;
}

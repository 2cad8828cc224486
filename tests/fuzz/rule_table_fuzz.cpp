// The rule tables of reservoirs and abstractions: the rows, the column
// heads and the HydraulicConnection block, and a look-up in what was read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "routing/rule_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  torva::fuzz::QuietDiag q;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto pos = std::make_shared<std::size_t>(0);
  const torva::LineSource next = [&text, pos] {
    std::string piece;
    while (*pos < text.size() && piece.size() < 2399) {
      piece.push_back(text[(*pos)++]);
      if (piece.back() == '\n') break;
    }
    return piece;
  };
  torva::fuzz::Refusable([&] {
    const torva::RuleTable table =
        torva::ReadRuleTable(q.diag, next, "[abstraction_rule_reservoir_1]", 1);
    if (table.rows < 1 || table.column_count() < 1) return;
    for (int day : {1, 100, 365}) {
      const torva::RuleColumnChoice c = torva::ChooseRuleColumn(table, day);
      torva::LookupRule(table, c, 10.0);
    }
  });
  return 0;
}

// The expression evaluator on any statement: it never throws and never
// reads outside its text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lateral/expression_evaluator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  torva::ExpressionVariables variables;
  variables.set("A", 2.5);
  variables.set("volume", -1.0);
  torva::ExpressionEvaluator evaluator(&variables);
  // Statements separated by line breaks share their variables.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    evaluator.evaluate(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return 0;
}

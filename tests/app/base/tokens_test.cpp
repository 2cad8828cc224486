/*
 * Checks that SplitTokens cuts a line at runs of delimiters, keeps a double-quoted stretch as one
 * word with its quotes, and appends to the caller's list.
 */
#include "app/base/tokens.h"

#include <gtest/gtest.h>

namespace torva {
namespace {

struct SplitCase {
  const char* line;
  const char* delimiters;
  std::vector<std::string> expected;
};

// A quote that is itself a delimiter only separates, and an unclosed quote runs to the end of the
// line.
TEST(SplitTokens, Cases) {
  const SplitCase cases[] = {
      {" \t \t", " \t", {}},
      {"0.5 \"a b\" 7", " ", {"0.5", "\"a b\"", "7"}},
      {"x \"say \\\"hi\\\" now\" y", " ", {"x", "\"say \\\"hi\\\" now\"", "y"}},
      {"1 \"open to the end", " ", {"1", "\"open to the end"}},
      {"a\"b c\"d", " \"", {"a", "b", "c", "d"}},
      {"  lead  and  trail  ", " ", {"lead", "and", "trail"}},
      {"\"ends \\\\\" next", " ", {"\"ends \\\\\"", "next"}},
  };
  for (const SplitCase& c : cases) {
    std::vector<std::string> tokens;
    EXPECT_EQ(SplitTokens(c.line, c.delimiters, tokens), c.expected.size()) << c.line;
    EXPECT_EQ(tokens, c.expected) << c.line;
  }
}

// The result is the length of the whole list: one old word plus two new ones.
TEST(SplitTokens, AppendsToExistingListAndCountsAll) {
  std::vector<std::string> tokens{"old"};
  EXPECT_EQ(SplitTokens("a b", " ", tokens), 3u);
  EXPECT_EQ(tokens.back(), "b");
}

TEST(SplitTokens, KeepEmptyAddsTrailingEmptyWord) {
  std::vector<std::string> tokens;
  SplitTokens("a b ", " ", tokens, true);
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", ""}));
}

}  // namespace
}  // namespace torva

// The block "SiltingUpExpressions" of [SiltingUpModel]:
//   SiltingUpExpressions {
//     Z = E * (L*100)^F * K^G * O^H;   ...
//     V = ...;
//   }
#include <string_view>

#include "core/error_codes.h"
#include "lateral/siltingup.h"

namespace torva {

namespace {

constexpr std::string_view kKeyword = "SiltingUpExpressions";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool Blank(std::string_view text) {
  for (char c : text)
    if (!IsSpace(c)) return false;
  return true;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

// Returns the text between the first '{' and the next '}' cut at its semicolons. Text after the
// last semicolon is dropped: "{ Z = 1; Y = 2 }" gives only "Z=1". An empty statement stays in the
// list as an empty string.
std::vector<std::string> SplitSealingStatements(const std::string& text) {
  std::vector<std::string> statements;
  const std::size_t open = text.find('{');
  if (open == std::string::npos) return statements;
  const std::size_t close = text.find('}', open);
  // Without a closing bracket the count is npos, so the body runs to the end of the text.
  const std::string_view body = std::string_view(text).substr(
      open + 1, close == std::string::npos ? close : close - open - 1);
  std::size_t start = 0;
  for (std::size_t semicolon = body.find(';'); semicolon != std::string_view::npos;
       semicolon = body.find(';', start)) {
    std::string statement;
    // Blanks go even from inside a statement, which lets StatementSetting find its variable by a
    // prefix such as "Z=".
    for (char c : body.substr(start, semicolon - start))
      if (!IsSpace(c)) statement += c;
    statements.push_back(std::move(statement));
    start = semicolon + 1;
  }
  return statements;
}

SealingStatements ParseSealingBlock(const std::vector<std::string>& lines,
                                    const std::string& path) {
  SealingStatements out;
  std::size_t i = 0;
  // The block line: the keyword in the first column. The search ends at an
  // empty line, a line without its line break and the end of the file.
  for (;; ++i) {
    const bool ends =
        i >= lines.size() || lines[i] == "\n" || lines[i] == "\r\n" || lines[i].back() != '\n';
    // Tested before the end conditions, so a keyword on a last line without a line break still
    // counts.
    if (i < lines.size() && lines[i].rfind(kKeyword, 0) == 0) break;
    if (ends) {
      out.failure = kCodeSealingNoStatements;
      out.entry =
          "no SiltingUpExpressios found (at least X, Y and Z must be initialized) in control "
          "file " +
          Quoted(path);
      return out;
    }
  }
  std::string text = lines[i].substr(kKeyword.size());
  ++i;
  if (text.find('{') == std::string::npos) {
    bool found = false;
    // Only blank text may stand between the keyword and the bracket; anything else is reported as
    // a missing bracket.
    if (Blank(text)) {
      for (; i < lines.size(); ++i) {
        if (lines[i].find('{') != std::string::npos) {
          text = lines[i++];
          found = true;
          break;
        }
        if (!Blank(lines[i])) break;
      }
    }
    if (!found) {
      out.failure = kCodeSealingOpenBracket;
      out.entry =
          "error looking for opening bracket \"{\" after \"SiltingUpExpressions\" in control "
          "file " +
          Quoted(path);
      return out;
    }
  }
  // The search starts at the opening bracket, so a '}' ahead of it does not close the block. Lines
  // are appended whole, and empty ones do not end the block here.
  while (text.find('}', text.find('{')) == std::string::npos) {
    if (i >= lines.size()) {
      out.failure = kCodeSealingCloseBracket;
      out.entry =
          "error looking for closing bracket \"}\" after \"SiltingUpExpressions\" in control "
          "file " +
          Quoted(path);
      return out;
    }
    text += lines[i++];
  }
  out.statements = SplitSealingStatements(text);
  return out;
}

}  // namespace torva

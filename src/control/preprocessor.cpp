#include "control/preprocessor.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <string_view>
#include <vector>

#include "app/base/control_lines.h"
#include "core/diag_stream.h"
#include "core/error_codes.h"
#include "core/fatal.h"
#include "grids/distribution.h"
#include "grids/grid_file.h"
#include "grids/input_files.h"

namespace torva {

namespace {

constexpr std::string_view kRule = "-----------------------------------------------------------";
constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";

// Opening and closing lines of the preprocessor's error entries.
std::string Framed(const std::string& body) {
  return "\n" + std::string(kRule) + "\npossible error in control file!\n" + body + "\n\n" +
         std::string(kRule) + "\n";
}

[[noreturn]] void UndefinedSymbol(DiagStream& diag, long line_number, const std::string& text) {
  Fatal(diag, kCodeControlFile,
        Framed("undefined symbol at line " + std::to_string(line_number) + ":\n" + text));
}

[[noreturn]] void SelfReference(DiagStream& diag, long line_number, const std::string& name,
                                const std::string& text) {
  Fatal(diag, kCodeControlFile,
        Framed("symbol " + name + " refers to itself at line " + std::to_string(line_number) +
               ":\n" + text));
}

[[noreturn]] void LineTooLong(DiagStream& diag, long line_number) {
  Fatal(diag, kCodeControlFile,
        Framed("line " + std::to_string(line_number) + " is longer than " +
               std::to_string(kMaxSubstitutedLength) + " characters after symbol substitution"));
}

// Cuts the comment: the first '#' and all after it become one line end. A
// '#' at the very start of the text cuts nothing (control-file lines always
// have a blank put in front, so this only concerns symbol values).
void CutComment(std::string& text) {
  const std::size_t hash = text.find('#');
  if (hash == std::string::npos || hash == 0) return;
  text.resize(hash);
  text += '\n';
}

// The symbol word that starts at `pos`: up to the next white space, then cut
// at the first "//" and after that at the first ';'.
std::string SymbolWord(const std::string& text, std::size_t pos) {
  const std::size_t end = text.find_first_of(kWhiteSpace, pos);
  std::string word = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  if (const std::size_t slashes = word.find("//"); slashes != std::string::npos)
    word.resize(slashes);
  if (const std::size_t semicolon = word.find(';'); semicolon != std::string::npos)
    word.resize(semicolon);
  return word;
}

// The first table entry whose name equals the word, or npos.
std::size_t FindSymbol(const SymbolTable& table, const std::string& word) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].name == word) return i;
  return std::string::npos;
}

// The whole treatment of one text. `defining` names the symbol whose value
// is being treated (pass 1), so that a value using its own name is reported.
std::string& Replace(DiagStream& diag, std::string& text, long line_number,
                     const SymbolTable& table, const std::string* defining) {
  CutComment(text);
  if (text.find("$set") != std::string::npos) return text;

  // Everything before the first '$' is free of symbols, so the first '$'
  // only moves forward. A symbol substituted twice at the same position
  // expands to itself (directly or through others) and would never end.
  std::vector<bool> used_here(table.size(), false);
  std::size_t here = std::string::npos;
  for (std::size_t pos; (pos = text.find('$')) != std::string::npos;) {
    const std::string word = SymbolWord(text, pos);
    const std::size_t index = FindSymbol(table, word);
    if (index == std::string::npos) {
      if (defining != nullptr && word == *defining) SelfReference(diag, line_number, word, text);
      UndefinedSymbol(diag, line_number, text);
    }
    if (pos != here) {
      here = pos;
      used_here.assign(table.size(), false);
    }
    if (used_here[index]) SelfReference(diag, line_number, word, text);
    used_here[index] = true;
    text.replace(pos, table[index].name.size(), table[index].value);
    if (text.size() > kMaxSubstitutedLength) LineTooLong(diag, line_number);
  }

  for (std::size_t pos; (pos = text.find("//")) != std::string::npos;) text.erase(pos, 2);
  return text;
}

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while ((pos = line.find_first_not_of(kWhiteSpace, pos)) != std::string_view::npos) {
    const std::size_t end = line.find_first_of(kWhiteSpace, pos);
    words.emplace_back(line.substr(pos, end == std::string_view::npos ? end : end - pos));
    pos = end;
  }
  return words;
}

// True when a value reads as a number, or holds one of the texts that a
// number conversion accepts as infinity or not-a-number. Such values are
// never compared with the values of other symbols.
bool IsNumericValue(const std::string& value) {
  for (const char* special : {"inf", "nan", "INF", "NAN", "Inf", "Nan"})
    if (value.find(special) != std::string::npos) return true;
  char* end = nullptr;
  std::strtod(value.c_str(), &end);
  return *end == '\0';
}

void WarnEqualValues(DiagStream& diag, const Symbol& earlier, const Symbol& later) {
  diag << "INFO: \n------------------------ WARNING --------------------------"
       << "\npossible error in control file!\n"
       << "content of symbol " << earlier.name << " is the same as symbol " << later.name
       << ", \n (which is: " << later.value << ").\n"
       << "this may lead to collusions!"
       << "\n"
       << std::string(kRule) << "\n"
       << "[end-entry]";
}

// Pass 1: collects the symbols of every "$set" line, in line order.
SymbolTable CollectSymbols(DiagStream& diag, std::istream& in) {
  SymbolTable table;
  std::string piece;
  for (long line_number = 1; ReadLinePiece(in, piece); ++line_number) {
    if (piece.front() == '#') continue;
    const std::string work = " " + piece;
    if (work.find("$set") == std::string::npos) continue;

    const std::vector<std::string> words = Words(work);
    if (words.size() < 2)
      Fatal(diag, kCodeControlFile,
            Framed("symbol line " + std::to_string(line_number) + " names no symbol:\n" + work));
    Symbol symbol{words[1], words.size() > 3 ? words[3] : std::string()};
    Replace(diag, symbol.value, line_number, table, &symbol.name);
    // A comment cut from the value word leaves a line end: drop it.
    if (!symbol.value.empty() && symbol.value.back() == '\n') symbol.value.pop_back();

    if (!IsNumericValue(symbol.value))
      for (const Symbol& earlier : table)
        if (earlier.value == symbol.value) WarnEqualValues(diag, earlier, symbol);
    table.push_back(std::move(symbol));
  }
  return table;
}

// Pass 2: writes every line but comment lines and symbol lines that start
// in the first column, each with its symbols replaced.
// Returns, for every line of the copy, the line of the control file it
// comes from.
std::vector<long> WriteCopy(DiagStream& diag, std::istream& in, std::ostream& out,
                            const SymbolTable& table) {
  std::vector<long> origin;
  bool line_open = false;
  std::string piece;
  for (long line_number = 1; ReadLinePiece(in, piece); ++line_number) {
    if (piece.front() == '#') continue;
    std::string work = " " + piece;
    Replace(diag, work, line_number, table, nullptr);
    if (work.size() > 1 && work[1] == '$') continue;
    out.write(work.data() + 1, static_cast<std::streamsize>(work.size() - 1));
    if (work.size() > 1 && !line_open) origin.push_back(line_number);
    line_open = work.size() > 1 && work.back() != '\n';
  }
  return origin;
}

}  // namespace

bool ReadLinePiece(std::istream& in, std::string& piece) {
  piece.clear();
  std::streambuf* buf = in.rdbuf();
  using Traits = std::istream::traits_type;
  while (piece.size() < kLinePieceLength) {
    const Traits::int_type c = buf->sbumpc();
    if (Traits::eq_int_type(c, Traits::eof())) {
      in.setstate(std::ios::eofbit);
      break;
    }
    piece.push_back(Traits::to_char_type(c));
    if (piece.back() == '\n') break;
  }
  return !piece.empty();
}

std::string InternName(const std::string& control_file) { return control_file + ".intern"; }

std::string& ReplaceSymbols(DiagStream& diag, std::string& text, long line_number,
                            const SymbolTable& table) {
  return Replace(diag, text, line_number, table, nullptr);
}

std::string CompileSymbols(DiagStream& diag, const std::string& control_file) {
  diag << "compiling symbols in control file " << control_file << "[end-entry]";
  const std::string copy_name = InternName(control_file);

  std::ifstream in(control_file, std::ios::in | std::ios::binary);
  // A directory opens but fails on its first read: it cannot be opened.
  if (!in.is_open() || IsDirectory(control_file))
    Fatal(diag, kCodeControlOpen, "error opening " + control_file + OpenFailureText(control_file));
  const SymbolTable table = CollectSymbols(diag, in);

  in.clear();
  in.seekg(0);
  if (!in) Fatal(diag, kCodeControlOpen, "error rewinding " + control_file);

  std::ofstream out(copy_name, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!out.is_open())
    Fatal(diag, kCodeControlOpen, "error opening " + copy_name + WriteFailureText(errno));
  RecordCopyLines(copy_name, control_file, WriteCopy(diag, in, out, table));

  in.clear();
  in.close();
  if (in.fail()) Fatal(diag, kCodeControlClose, "error closing " + control_file);
  // A write that failed on the way shows here as well: the copy is incomplete.
  out.close();
  if (out.fail()) Fatal(diag, kCodeControlClose, "error closing " + copy_name);
  return copy_name;
}

std::string PrepareControlFile(DiagStream& diag, const std::string& control_file) {
  const std::string copy_name =
      par::Rank() == 0 ? CompileSymbols(diag, control_file) : InternName(control_file);
  par::Barrier();
  return copy_name;
}

}  // namespace torva

/*
 * Feeds control-file texts to CompileSymbols and compares the ".intern" copy, the console output
 * and the fatal code with what each case expects. Most tests go through Compile, which writes the
 * text into the caller's TempDir and captures the run; their tables hold inputs that pass, stop or
 * only warn. The file-error and rewrite tests call the functions directly, because they first set
 * up folders or an old copy. The last two tests check symbol replacement and piecewise reading in
 * memory.
 */
#include "control/preprocessor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "core/diag_stream.h"
#include "core/fatal.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::CountOf;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Opens and closes a fatal entry and closes a warning, so a change of its width shows in both
// tests.
const std::string kRule(59, '-');

// Writes `content` as a control file, compiles it and returns the console
// output; the copy is left in `copy`. A fatal error's code goes to `code`.
std::string Compile(const TempDir& dir, const std::string& content, std::string& copy, int& code) {
  const std::string name = dir.file("run.ctl");
  WriteFile(name, content);
  test::ConsoleRun run(0);
  run.Capture([&](DiagStream& diag) {
    EXPECT_EQ(CompileSymbols(diag, name), name + ".intern");
    // Read only after CompileSymbols has returned, so the copy is finished. FatalEntries does not
    // look at it.
    copy = ReadFile(name + ".intern");
  });
  code = run.code;
  return run.screen;
}

struct CopyCase {
  const char* what;
  std::string control;
  std::string expected;
};

TEST(Preprocessor, CopyTexts) {
  // Two values of 1198 letters join to 2396; with "v " and the line end that is 2399 characters,
  // which still passes. FatalEntries starts the same line with "vv " and is refused.
  const std::string a2396(2396, 'a');
  const std::string a1198(1198, 'a');
  // Longer than the 2399 characters of one piece: with its line end it is read as 2399 + 602, and
  // the copy must show no break between them.
  const std::string long_line(3000, 'q');
  const CopyCase cases[] = {
      {"plain file unchanged", "[model_time]\n0 1 1 2000\n\nfile a.asc 3\n",
       "[model_time]\n0 1 1 2000\n\nfile a.asc 3\n"},
      {"no line end at the end", "a\nb", "a\nb"},
      {"blank and comment after a value", "5 # the count\n", "5 \n"},
      {"comment directly after a value", "5# the count\n", "5\n"},
      {"comment at the end of the last line", "x # y", "x \n"},
      {"comment lines absent", "# head\nx\n#tail\n", "x\n"},
      {"symbol joined by //", "$set $dir = /data/in/\nfile $dir//grid.asc\n",
       "file /data/in/grid.asc\n"},
      {"semicolon stays after value", "$set $v = 12\nkey = $v;\n", "key = 12;\n"},
      {"first definition wins", "$set $a = 1\n$set $a = 2\nx $a\n", "x 1\n"},
      {"indented symbol line copied", " $set $a = 1\n$a\n", " $set $a = 1\n1\n"},
      {"indented symbol line loses its comment", " $set $a = 7 # seven\nv $a\n",
       " $set $a = 7 \nv 7\n"},
      {"comment after the value word", "$set $a = 7 # seven\nv $a\n", "v 7\n"},
      {"comment glued to the value word", "$set $a = 5#five\nv $a\n", "v 5\n"},
      {"three words give an empty value", "$set $e =\nx$e;y\n", "x;y\n"},
      {"empty value in the first column", "$set $e =\n$e x\n", " x\n"},
      {"names sharing a beginning", "$set $a = A\n$set $ab = B\n$ab $a\n", "B A\n"},
      {"names sharing a beginning, reverse order", "$set $ab = B\n$set $a = A\n$a $ab\n", "A B\n"},
      {"value built from earlier symbols",
       "$set $root = /data\n$set $in = $root///in/\ngrid $in//z.asc\n", "grid /data/in/z.asc\n"},
      {"symbol inside a value", "$set $n = 3\n$set $f = run$n//.txt\nout $f\n", "out run3.txt\n"},
      {"doubled slashes removed", "p a//b\nu http://x\n", "p ab\nu http:x\n"},
      {"several symbols on a line", "$set $x = 1\n$set $y = 2\n$x $y $x\n", "1 2 1\n"},
      {"symbol line in first column after use", "$set $s = [snow]\n$s\n", "[snow]\n"},
      {"substituted line of exactly 2400 characters",
       "$set $h = " + a1198 + "\n$set $x = $h//$h\nv $x\n", "v " + a2396 + "\n"},
      {"long line read in pieces", long_line + "\nz\n", long_line + "\nz\n"},
  };
  // Each case gets its own folder, so a copy left by an earlier case cannot pass for this one.
  for (const CopyCase& c : cases) {
    TempDir dir;
    std::string copy;
    int code = 0;
    const std::string screen = Compile(dir, c.control, copy, code);
    EXPECT_EQ(code, 0) << c.what << "\n" << screen;
    EXPECT_EQ(copy, c.expected) << c.what;
    // A warning leaves the code at 0, so the screen is searched for the phrase that fatal entries
    // and warnings share.
    EXPECT_EQ(CountOf(screen, "possible error"), 0u) << c.what << "\n" << screen;
  }
}

TEST(Preprocessor, AnnouncesTheControlFile) {
  TempDir dir;
  std::string copy;
  int code = 0;
  const std::string screen = Compile(dir, "x\n", copy, code);
  // Comparing the whole screen shows that a run without findings prints this one line;
  // FatalEntries relies on it as the head of its output.
  EXPECT_EQ(screen, "compiling symbols in control file " + dir.file("run.ctl") + "\n");
}

struct FatalCase {
  const char* what;
  std::string control;
  int code;
  std::string entry;  // the fatal entry as it shows on the console
};

TEST(Preprocessor, FatalEntries) {
  const std::string b300(300, 'b');
  // The limit counts the line after substitution: as written it has 28 characters, with the values
  // 1 + 9 * 301 = 2710.
  std::string nine_uses = "v";
  for (int i = 0; i < 9; ++i) nine_uses += " $x";
  const std::string a1198(1198, 'a');
  // The body keeps the line end of a quoted text line, which is why such entries show an extra
  // blank line before the closing rule. Quoted lines are set in by one blank; quoted values are
  // not.
  auto framed = [&](const std::string& body) {
    return "\n" + kRule + "\npossible error in control file!\n" + body + "\n\n" + kRule + "\n\n";
  };
  const FatalCase cases[] = {
      {"undefined without any symbol", "a\nx $u\n", 17,
       framed("undefined symbol at line 2:\n x $u\n")},
      {"comma forms part of the word", "$set $a = 1\nv $a,\n", 17,
       framed("undefined symbol at line 2:\n v $a,\n")},
      {"text shows substitutions made so far", "$set $a = 1\nv $a $u # c\n", 17,
       framed("undefined symbol at line 2:\n v 1 $u \n")},
      {"value starting with an undefined word", "$set $b = $zz\n", 17,
       framed("undefined symbol at line 1:\n$zz")},
      {"value using a later symbol", "$set $b = x$c\n$set $c = 1\n", 17,
       framed("undefined symbol at line 1:\nx$c")},
      {"line numbers count the pieces of a long line", std::string(2500, 'p') + "\nx $u\n", 17,
       framed("undefined symbol at line 3:\n x $u\n")},
      {"value naming its own symbol", "$set $a = $a\n", 17,
       framed("symbol $a refers to itself at line 1:\n$a")},
      {"value naming its own symbol after a join", "$set $p = /x\n$set $q = $p//$q\n", 17,
       framed("symbol $q refers to itself at line 2:\n/x//$q")},
      {"line too long after substitution", "$set $x = " + b300 + "\n" + nine_uses + "\n", 17,
       framed("line 2 is longer than 2400 characters after symbol substitution")},
      {"one character over the limit", "$set $h = " + a1198 + "\n$set $x = $h//$h\nvv $x\n", 17,
       framed("line 3 is longer than 2400 characters after symbol substitution")},
      {"symbol line without a name", "a\n  $set\n", 17,
       framed("symbol line 2 names no symbol:\n   $set\n")},
  };
  for (const FatalCase& c : cases) {
    TempDir dir;
    std::string copy;
    int code = 0;
    const std::string screen = Compile(dir, c.control, copy, code);
    EXPECT_EQ(code, c.code) << c.what;
    const std::string head = "compiling symbols in control file " + dir.file("run.ctl") + "\n";
    // Equality, not a search: the entry must come once, directly after the announcement, with
    // nothing behind it.
    EXPECT_EQ(screen, head + c.entry) << c.what;
  }
}

TEST(Preprocessor, EqualValuesWarn) {
  struct Case {
    const char* what;
    std::string control;
    // One warning for each pair of equal values: three equal words make the pairs 1-2, 1-3 and
    // 2-3.
    std::size_t entries;
  };
  const Case cases[] = {
      {"two equal words", "$set $a = abc\n$set $b = abc\n", 1},
      {"three equal words", "$set $a = abc\n$set $b = abc\n$set $c = abc\n", 3},
      {"equal numbers", "$set $a = 2.5\n$set $b = 2.5\n", 0},
      {"equal words holding inf", "$set $a = inflow\n$set $b = inflow\n", 0},
      {"equal words holding Nan", "$set $a = Nanga\n$set $b = Nanga\n", 0},
      {"different words", "$set $a = abc\n$set $b = abd\n", 0},
      {"equal after substitution", "$set $a = x1\n$set $n = 1\n$set $b = x$n\n", 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string copy;
    int code = 0;
    const std::string screen = Compile(dir, c.control, copy, code);
    // A warning does not stop the run.
    EXPECT_EQ(code, 0) << c.what;
    EXPECT_EQ(CountOf(screen, "possible error in control file!"), c.entries) << c.what;
  }

  TempDir dir;
  std::string copy;
  int code = 0;
  // The table only counts entries; this run checks the full wording and which symbol is named
  // first.
  const std::string screen = Compile(dir, "$set $a = abc\n$set $b = abc\n", copy, code);
  const std::string expected =
      "\n------------------------ WARNING --------------------------"
      "\npossible error in control file!\n"
      "content of symbol $a is the same as symbol $b, \n (which is: abc).\n"
      "this may lead to collusions!\n" +
      kRule + "\n\n";
  EXPECT_NE(screen.find(expected), std::string::npos) << screen;
}

TEST(Preprocessor, FileErrors) {
  TempDir dir;
  std::ostringstream screen;
  // The three failures share this screen, so each search includes its own path; otherwise an
  // earlier message could satisfy it.
  DiagStream diag(screen);

  const std::string missing = dir.file("missing.ctl");
  EXPECT_EQ(test::FatalCode([&] { CompileSymbols(diag, missing); }), 28) << "a missing file";
  EXPECT_NE(screen.str().find("error opening " + missing + " (No such file or directory)\n"),
            std::string::npos);
  // A folder by the control file's name: the system's reason says so.
  const std::string folder = dir.file("folder.ctl");
  std::filesystem::create_directory(folder);
  EXPECT_EQ(test::FatalCode([&] { CompileSymbols(diag, folder); }), 28) << "a folder";
  EXPECT_NE(screen.str().find("error opening " + folder + " (Is a directory)\n"),
            std::string::npos);

  // The copy's name is taken by a directory, so the copy cannot be written.
  const std::string name = dir.file("blocked.ctl");
  WriteFile(name, "x\n");
  // The control file itself is readable here, so the failure comes from the output side and the
  // message must name the copy.
  std::filesystem::create_directory(name + ".intern");
  EXPECT_EQ(test::FatalCode([&] { CompileSymbols(diag, name); }), 28) << "an unwritable copy";
  EXPECT_NE(screen.str().find("error opening " + name + ".intern (Is a directory)\n"),
            std::string::npos);
}

TEST(Preprocessor, CopyIsRewrittenAndNamedAfterThePathGiven) {
  TempDir dir;
  const std::string name = dir.file("a.b.ctl");
  // Longer than the new text, so overwriting without truncating would leave a tail behind. The
  // dots in the name show that ".intern" is added, not put in place of an extension.
  WriteFile(name + ".intern", "old content that is longer\n");
  WriteFile(name, "new\n");
  std::ostringstream screen;
  DiagStream diag(screen);
  EXPECT_EQ(PrepareControlFile(diag, name), name + ".intern");
  EXPECT_EQ(ReadFile(name + ".intern"), "new\n");
}

TEST(Preprocessor, ReplaceSymbolsOnOneText) {
  std::ostringstream screen;
  DiagStream diag(screen);
  // $a is also the beginning of $ab, so a match on the beginning alone would turn "$ab" into "Ab".
  const SymbolTable table{{"$a", "A"}, {"$ab", "B"}};
  struct Case {
    std::string text;
    std::string expected;
  };
  // The comment is cut before symbols are looked up, so $undefined is no error. An indented "$set"
  // line loses only its comment: $zz and "//" stay. A "#" in the first column is not cut here,
  // although CompileSymbols leaves such lines out of the copy.
  const Case cases[] = {
      {" $ab//x $a;\n", " Bx A;\n"},
      {" x # $undefined\n", " x \n"},
      {" $set $a = $zz // # c\n", " $set $a = $zz // \n"},
      {"#lead $a", "#lead A"},
      {"$a//$ab", "AB"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    // The text is changed in place and the result refers to that same string, hence the comparison
    // of addresses.
    EXPECT_EQ(&ReplaceSymbols(diag, text, 1, table), &text);
    EXPECT_EQ(text, c.expected) << c.text;
  }
  EXPECT_EQ(screen.str(), "");
}

TEST(Preprocessor, ReadLinePieces) {
  // A piece holds at most 2399 characters, line end included. After 2399 letters the line end
  // comes as a piece of its own; 2398 letters and their line end just fit; the last "c" needs no
  // line end.
  std::istringstream in(std::string(2399, 'a') + "\n" + std::string(2398, 'b') + "\nc");
  std::string piece;
  std::vector<std::size_t> sizes;
  while (ReadLinePiece(in, piece)) sizes.push_back(piece.size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2399, 1, 2399, 1}));
}

}  // namespace
}  // namespace torva

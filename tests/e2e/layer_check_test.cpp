// The build's check of the layers of src/ (cmake/check_layers.cmake): the
// tree passes, and on small trees every kind of include is let through or
// stopped with a line naming the file, the include and the rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

// The script is the real tree's own even when source_dir is a small made-up tree, so both tests
// exercise the same rules. CMake needs the -D definition ahead of -P, or the script runs without
// SOURCE_DIR.
RunResult CheckLayers(const std::string& source_dir, const std::string& dir) {
  return RunCommand(std::string(TORVA_CMAKE_PATH) + " -DSOURCE_DIR=" + source_dir + " -P " +
                        SourceDir() + "/cmake/check_layers.cmake",
                    dir);
}

TEST(LayerCheck, TheSourceTreeKeepsItsLayers) {
  TempDir dir;
  const RunResult r = CheckLayers(SourceDir() + "/src", dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST(LayerCheck, IncludesGoDownOrSidewaysOnlyWhereAllowed) {
  struct Case {
    std::string file;     // under src/
    std::string include;  // its one include line
    // Only the start of the line is needed: the tables case stops after "control", while the core
    // case also spells out the ending.
    std::string fault;    // the line of the report; empty: the tree passes
  };
  const std::string lower = " lies in a lower layer than ";
  // Names the two allowed pairs word for word, so allowing another pair in the script means
  // changing this text too.
  const std::string sideways =
      " lie in one layer, and the only includes within a layer are evapo -> snow and lateral "
      "-> routing";
  // The included headers are never created, so a verdict can rest only on the two paths. The
  // allowed pairs are tried both ways round: evapo may include snow, but snow/a.h including
  // evapo/b.h is a fault.
  const Case cases[] = {
      {"grids/a.h", "#include \"core/b.h\"", ""},
      {"control/a.cpp", "#include \"tables/b.h\"", ""},
      {"evapo/a.cpp", "#include \"snow/b.h\"", ""},
      {"lateral/a.h", "#include \"routing/b.h\"", ""},
      {"app/a.cpp", "#include \"unsatzon/b.h\"", ""},
      {"app/vzo/a.cpp", "#include \"app/b.h\"", ""},
      {"snow/a.cpp", "#include \"neighbour.h\"", ""},
      {"core/a.h", "#include \"grids/b.h\"",
       "src/core/a.h includes \"grids/b.h\": core" + lower + "grids and may not include from it"},
      {"tables/a.cpp", "  #  include \"control/b.h\"  // a comment",
       "src/tables/a.cpp includes \"control/b.h\": tables" + lower + "control"},
      {"app/base/a.h", "#include \"app/b.h\"",
       "src/app/base/a.h includes \"app/b.h\": app/base" + lower + "app"},
      {"app/a.h", "#include \"app/vcz/b.h\"",
       "src/app/a.h includes \"app/vcz/b.h\": app" + lower + "app/vcz"},
      {"snow/a.h", "#include \"evapo/b.h\"",
       "src/snow/a.h includes \"evapo/b.h\": snow and evapo" + sideways},
      {"routing/a.h", "#include \"lateral/b.h\"",
       "src/routing/a.h includes \"lateral/b.h\": routing and lateral" + sideways},
      {"app/vzo/a.cpp", "#include \"app/vcz/b.h\"",
       "src/app/vzo/a.cpp includes \"app/vcz/b.h\": app/vzo and app/vcz" + sideways},
      {"meteo/a.h", "#include \"weather/b.h\"",
       "src/meteo/a.h includes \"weather/b.h\": src/weather/ is no layer of src/"},
      {"weather/a.h", "#include \"core/b.h\"", "src/weather/a.h: its folder has no layer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + ": " + c.include);
    // A fresh tree for each case, so that one case's faulty file cannot fail the next.
    TempDir dir;
    const fs::path src = dir.path() / "src";
    fs::create_directories((src / c.file).parent_path());
    // The <vector> line is in the passing trees too, which shows that system includes raise no
    // fault.
    WriteFile((src / c.file).string(), "#pragma once\n" + c.include + "\n#include <vector>\n");
    const RunResult r = CheckLayers(src.string(), dir.path());
    if (c.fault.empty()) {
      EXPECT_EQ(r.status, 0) << r.output;
      continue;
    }
    EXPECT_NE(r.status, 0);
    // The line break and indent pin the text to the start of a report line.
    EXPECT_TRUE(Has(r.output, "\n   " + c.fault)) << r.output;
    EXPECT_TRUE(Has(r.output, "Each folder of src/ includes only from the layers below it"))
        << r.output;
  }
}

}  // namespace
}  // namespace torva::test

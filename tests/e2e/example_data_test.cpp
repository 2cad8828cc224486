// Checks of the example basin's input data in examples/valley, made without the
// model code: grid headers and footprints, table codes, station file layout and
// dates, and the elevation range as GDAL reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace torva::test {
namespace {

namespace fs = std::filesystem;

// Comparing with == is exact here: -9999 has an exact double value, and the text in the files
// parses to that same value.
constexpr double kNodata = -9999.0;

// Splits at runs of white space, so tabs and repeated blanks make no empty words. A blank line
// gives an empty list, which callers test through the size.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The whole word as a number; false when anything is left over.
bool ToNumber(const std::string& word, double& value) {
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  // strtod leaves end at the first character it can't use: for "12a" that is the "a", so the word
  // is refused. An empty word would leave end at its own terminator and pass the second test,
  // hence the first one.
  return !word.empty() && end == word.c_str() + word.size();
}

// A cell's index is r * ncols + c with row 0 at the top, so with 40 columns row 1, column 2 is
// index 42. at() checks no range; call inside() first for a cell that may lie off the grid.
struct Grid {
  std::vector<std::string> header;  // the six header lines as written
  int ncols = 0;
  int nrows = 0;
  double xll = 0, yll = 0, cellsize = 0, nodata = 0;
  std::vector<double> values;  // row by row from the top
  double at(int r, int c) const { return values[static_cast<std::size_t>(r * ncols + c)]; }
  bool inside(int r, int c) const { return r >= 0 && r < nrows && c >= 0 && c < ncols; }
};

// Reads an ASCII grid; every format fault is reported as a test failure.
Grid LoadGrid(const std::string& name) {
  // ADD_FAILURE records a fault and goes on, so a faulty file still returns a grid, possibly empty
  // or of the wrong size. Callers must test HasFailure() before they index the values.
  Grid g;
  std::vector<std::string> lines = Lines(ReadFile(ExampleFile(name)));
  if (lines.size() < 6) {
    ADD_FAILURE() << name << ": fewer than six lines";
    return g;
  }
  const char* keys[] = {"ncols", "nrows", "xllcorner", "yllcorner", "cellsize", "nodata_value"};
  double head[6] = {};
  for (int i = 0; i < 6; ++i) {
    g.header.push_back(lines[i]);
    std::vector<std::string> w = Words(lines[i]);
    // The header is checked by position and exact spelling. ToNumber also fills head[i], but runs
    // last in the condition: after a wrong key, head[i] keeps its 0.
    if (w.size() != 2 || w[0] != keys[i] || !ToNumber(w[1], head[i]))
      ADD_FAILURE() << name << ": header line " << i + 1 << " is \"" << lines[i] << "\"";
  }
  g.ncols = static_cast<int>(head[0]);
  g.nrows = static_cast<int>(head[1]);
  g.xll = head[2];
  g.yll = head[3];
  g.cellsize = head[4];
  g.nodata = head[5];
  if (static_cast<int>(lines.size()) != g.nrows + 6)
    ADD_FAILURE() << name << ": " << lines.size() - 6 << " data rows, header says " << g.nrows;
  for (std::size_t i = 6; i < lines.size(); ++i) {
    std::vector<std::string> w = Words(lines[i]);
    if (static_cast<int>(w.size()) != g.ncols)
      ADD_FAILURE() << name << ": line " << i + 1 << " holds " << w.size() << " values";
    for (const std::string& word : w) {
      double v = 0;
      if (!ToNumber(word, v)) ADD_FAILURE() << name << ": line " << i + 1 << ": " << word;
      // A word that is no number is still stored, so that the cells after it keep their index.
      g.values.push_back(v);
    }
  }
  return g;
}

// Compares the dimensions and the value count but not the corner coordinates; the tests cover
// those by comparing the header lines.
bool SameFootprintAndSize(const Grid& a, const Grid& b) {
  return a.values.size() == b.values.size() && a.ncols == b.ncols && a.nrows == b.nrows;
}

// GoogleTest builds a new fixture for each test, so the grids are read afresh and a test may
// change its copy. When SetUp passes, one index i means the same cell in the four grids.
class ExampleGrids : public ::testing::Test {
 protected:
  void SetUp() override {
    dem = LoadGrid("elevation.asc");
    zones = LoadGrid("zones.asc");
    landuse = LoadGrid("landuse.asc");
    soil = LoadGrid("soil_types.asc");
    // Turns the faults recorded by LoadGrid into a fatal failure. GoogleTest then skips the test
    // body, which would otherwise index grids of unknown size.
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(dem.values.size(), static_cast<std::size_t>(dem.ncols * dem.nrows));
    for (const Grid* g : {&zones, &landuse, &soil}) ASSERT_TRUE(SameFootprintAndSize(dem, *g));
  }
  Grid dem, zones, landuse, soil;
};

TEST_F(ExampleGrids, HeadersAreIdenticalAndDescribeTheBasinGrid) {
  // The header lines are compared as text, so a corner written with other digits fails even when
  // its value is equal.
  for (const Grid* g : {&zones, &landuse, &soil}) EXPECT_EQ(g->header, dem.header);
  // The model recognises an ASCII grid by these four bytes at the start.
  EXPECT_EQ(ReadFile(ExampleFile("zones.asc")).substr(0, 4), "ncol");
  EXPECT_EQ(dem.ncols, 40);
  EXPECT_EQ(dem.nrows, 50);
  EXPECT_EQ(dem.cellsize, 100.0);
  EXPECT_EQ(dem.nodata, kNodata);
}

TEST_F(ExampleGrids, DomainCellsHaveElevationAndCodesEverywhere) {
  int domain = 0;
  for (std::size_t i = 0; i < dem.values.size(); ++i) {
    // The elevation model covers the whole grid, also around the basin.
    EXPECT_NE(dem.values[i], kNodata) << "cell " << i;
    bool in = zones.values[i] != kNodata;
    // The bool adds 1 for a basin cell. With cells of 100 m by 100 m, the limits of 300 and 3000
    // cells below stand for 3 and 30 square kilometres.
    domain += in;
    if (in) {
      EXPECT_GE(dem.values[i], 300.0) << "cell " << i;
      EXPECT_LE(dem.values[i], 2000.0) << "cell " << i;
    }
    // Land use and soil exactly on the domain, no-data outside it.
    EXPECT_EQ(landuse.values[i] != kNodata, in) << "cell " << i;
    EXPECT_EQ(soil.values[i] != kNodata, in) << "cell " << i;
  }
  EXPECT_GE(domain, 300);
  EXPECT_LE(domain, 3000);
}

TEST_F(ExampleGrids, ZonesAreThreeConnectedSubbasinsWithTheOutletInZoneThree) {
  std::map<int, int> count;
  for (double v : zones.values) {
    if (v == kNodata) continue;
    // Without this check the cast to int below would count a value such as 1.5 as zone 1.
    ASSERT_EQ(v, std::floor(v));
    ASSERT_TRUE(v >= 1 && v <= 3) << v;
    ++count[static_cast<int>(v)];
  }
  ASSERT_EQ(count.size(), 3u);
  for (auto [code, n] : count) EXPECT_GE(n, 100) << "zone " << code;

  // Each zone is one piece (8-neighbourhood).
  for (int code = 1; code <= 3; ++code) {
    // Flood fill with an explicit stack: it starts at the first cell of the zone, in row order,
    // and marks what it can reach through the eight neighbours. If the number reached is below the
    // zone's cell count, the zone has more than one piece.
    std::vector<char> seen(zones.values.size(), 0);
    std::vector<std::pair<int, int>> stack;
    for (int r = 0; r < zones.nrows && stack.empty(); ++r)
      for (int c = 0; c < zones.ncols && stack.empty(); ++c)
        if (zones.at(r, c) == code) stack.push_back({r, c});
    int reached = 0;
    while (!stack.empty()) {
      auto [r, c] = stack.back();
      stack.pop_back();
      std::size_t k = static_cast<std::size_t>(r * zones.ncols + c);
      // inside() must come first, because k is meaningless for a cell off the grid: row 0, column
      // 40 gives k = 40, which is the first cell of row 1, and a negative row gives an index far
      // out of range.
      if (!zones.inside(r, c) || seen[k] || zones.at(r, c) != code) continue;
      seen[k] = 1;
      ++reached;
      // The cell itself is pushed again with dr = dc = 0; its seen mark drops it when it is
      // popped, and the same mark ends the loop.
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) stack.push_back({r + dr, c + dc});
    }
    EXPECT_EQ(reached, count[code]) << "zone " << code << " is split";
  }

  // The lowest domain cell is the outlet: in zone 3, on the southern row.
  int low = -1;
  for (std::size_t i = 0; i < dem.values.size(); ++i)
    if (zones.values[i] != kNodata && (low < 0 || dem.values[i] < dem.values[low]))
      low = static_cast<int>(i);
  // The check above that three zones occur guarantees that a basin cell was found, so low is no
  // longer -1. Of several equally low cells, the first in row order counts.
  EXPECT_EQ(zones.values[low], 3.0);
  // Integer division by the column count gives the row: index 1975 is row 1975 / 40 = 49, the last
  // of 50.
  EXPECT_EQ(low / dem.ncols, dem.nrows - 1);
}

// Codes of the blocks of a table section: header line, count line, then blocks
// whose first line is "<code> <name> {...". Returns code -> block text.
std::map<int, std::string> TableBlocks(const std::string& file, const std::string& header) {
  std::map<int, std::string> blocks;
  std::vector<std::string> lines = Lines(ReadFile(ExampleFile(file)));
  // The order of the tests matters: the line count is checked before the first and second lines
  // are read.
  if (lines.size() < 3 || lines[0] != header || Words(lines[1]).size() != 1) {
    ADD_FAILURE() << file << ": no " << header << " header and count";
    return blocks;
  }
  int declared = std::atoi(lines[1].c_str());
  // Points to the text of the block being read, or is null between blocks. Elements of a std::map
  // don't move when others are added, so the pointer stays valid.
  std::string* open = nullptr;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (open == nullptr) {
      std::vector<std::string> w = Words(line);
      EXPECT_TRUE(w.size() >= 3 && w[2].front() == '{') << file << ": line " << i + 1;
      // A blank line between blocks fails the check above and is then skipped, since it has no
      // code to read.
      if (w.empty()) continue;
      // A code that occurs twice adds its lines to the same entry. The map then holds fewer blocks
      // than the count line declares, and the size check at the end fails.
      open = &blocks[std::atoi(w[0].c_str())];
    }
    *open += line + "\n";
    // The first closing brace ends the block, on whichever line it stands, so a block can be a
    // single line but can't contain nested braces.
    if (line.find('}') != std::string::npos) open = nullptr;
  }
  EXPECT_EQ(open, nullptr) << file << ": last block not closed";
  EXPECT_EQ(static_cast<int>(blocks.size()), declared) << file;
  // The control-file preprocessor would cut at '#' and '$' and drop "//".
  for (const auto& [code, text] : blocks)
    EXPECT_EQ(text.find_first_of("#$"), std::string::npos) << file << " code " << code;
  return blocks;
}

// The text between "<key> =" and the next ';' (empty when the key is absent).
std::string KeyValue(const std::string& block, const std::string& key) {
  std::smatch m;
  // The first group keeps a key from matching the tail of a longer one: "layers" isn't found in
  // "n_layers". That makes the value the second group. It may run over several lines up to the
  // semicolon. The key goes into the pattern unescaped, so it must hold no regex characters.
  if (!std::regex_search(block, m, std::regex("(^|[^A-Za-z_])" + key + R"(\s*=\s*([^;]*);)")))
    return "";
  return m[2].str();
}

// The zone grid decides which cells count, so the no-data value outside the basin doesn't become a
// code. Both grids must have the same size, which the fixture has checked for its own.
std::set<int> CodesInGrid(const Grid& g, const Grid& zones) {
  std::set<int> codes;
  for (std::size_t i = 0; i < g.values.size(); ++i)
    if (zones.values[i] != kNodata) codes.insert(static_cast<int>(g.values[i]));
  return codes;
}

TEST_F(ExampleGrids, EveryLanduseCodeStandsInTheLanduseTable) {
  std::map<int, std::string> table = TableBlocks("landuse_table.txt", "[landuse_table]");
  std::set<int> codes = CodesInGrid(landuse, zones);
  EXPECT_EQ(codes.size(), 3u);
  for (int code : codes) {
    // Must stay before table[code]: that operator would add an empty block for a missing code
    // instead of reporting it.
    ASSERT_TRUE(table.count(code)) << "land-use code " << code << " not in the table";
    const std::string& block = table[code];
    EXPECT_NE(block.find("VariableDayCount"), std::string::npos) << block;
    for (const char* key : {"RootDist", "HReduDry", "TReduWet"})
      EXPECT_NE(block.find(key), std::string::npos) << key << " missing in code " << code;
    // Every list has one value per fix point (day of year in JulDays).
    std::size_t fix_points = Words(KeyValue(block, "JulDays")).size();
    // Also catches a block without JulDays. KeyValue returns an empty text for it, which gives 0
    // fix points, and lists that are missing too would then match in length.
    EXPECT_GE(fix_points, 2u) << block;
    for (const char* key : {"Albedo", "rsc", "LAI", "Z0", "VCF", "RootDepth", "AltDep",
                            "rs_interception", "rs_evaporation"})
      EXPECT_EQ(Words(KeyValue(block, key)).size(), fix_points) << key << " in code " << code;
  }
}

TEST_F(ExampleGrids, EverySoilCodeStandsInTheSoilTableWithEqualLayerCounts) {
  std::map<int, std::string> table = TableBlocks("soil_table.txt", "[soil_table]");
  std::set<int> codes = CodesInGrid(soil, zones);
  EXPECT_EQ(codes.size(), 3u);
  for (int code : codes) ASSERT_TRUE(table.count(code)) << "soil " << code << " not in table";

  // All soils need the same number of layers; each has two horizons or more.
  std::set<int> layer_totals;
  // Goes through the whole table and not just the codes in the grid, so an unused soil has to keep
  // the rules too.
  for (const auto& [code, block] : table) {
    EXPECT_NE(block.find("MultipleHorizons"), std::string::npos) << block;
    std::vector<std::string> counts = Words(KeyValue(block, "layers"));
    EXPECT_GE(counts.size(), 2u) << "soil " << code;
    int total = 0;
    // The layers list holds one number per horizon. A list of 5 10 16, for example, is three
    // horizons with 31 layers, and another soil may divide its 31 layers differently.
    for (const std::string& n : counts) total += std::atoi(n.c_str());
    layer_totals.insert(total);
    for (const char* key : {"ksat", "theta_sat", "theta_res", "alpha", "Par_n", "thickness"})
      EXPECT_EQ(Words(KeyValue(block, key)).size(), counts.size()) << key << " in soil " << code;
    // Grain-size fractions: sand above 0, all of them adding up to 1.
    std::vector<std::string> grains = Words(KeyValue(block, "GrainSizeDist"));
    // Fatal, because the first fraction is read below without a further check of the length.
    ASSERT_GE(grains.size(), 3u) << "soil " << code;
    double sum = 0;
    for (const std::string& g : grains) sum += std::atof(g.c_str());
    EXPECT_GT(std::atof(grains[0].c_str()), 0.0);
    // The tolerance leaves room for rounded fractions: three times 0.33333 is 0.99999 and passes.
    EXPECT_NEAR(sum, 1.0, 1e-4) << "soil " << code;
  }
  // The set keeps different totals once, so a size of 1 means that the soils agree. An empty table
  // fails as well.
  EXPECT_EQ(layer_totals.size(), 1u);
}

// ---------------------------------------------------------------------------
// Station files

struct StationFile {
  // Entries with the same index belong together: dates[r] is the time of values[r], and column s
  // is the same station in the header rows and in the values.
  std::string name;
  std::vector<std::vector<std::string>> header;  // altitude, x and y rows
  std::vector<std::array<int, 4>> dates;         // year, month, day, hour
  std::vector<std::vector<double>> values;
};

// The first line is skipped, the next three are the header rows, the fifth is skipped too, and
// records follow from the sixth. The first four columns of a record are the date, so station
// columns start at index 4. Faults are recorded without stopping, as in LoadGrid.
StationFile LoadStations(const std::string& name) {
  StationFile f;
  f.name = name;
  std::vector<std::string> lines = Lines(ReadFile(ExampleFile(name)));
  if (lines.size() < 6) {
    ADD_FAILURE() << name << ": too short";
    return f;
  }
  std::size_t n = Words(lines[1]).size() - 4;
  for (int i = 1; i <= 3; ++i) {
    std::vector<std::string> w = Words(lines[static_cast<std::size_t>(i)]);
    if (w.size() != n + 4) ADD_FAILURE() << name << ": header line " << i + 1;
    for (std::size_t k = 4; k < w.size(); ++k) {
      double v = 0;
      if (!ToNumber(w[k], v)) ADD_FAILURE() << name << ": header line " << i + 1 << ": " << w[k];
    }
    // The minimum keeps the start within the row when it has fewer than four words. The row is
    // then stored empty, so the header still has its three entries.
    f.header.emplace_back(w.begin() + std::min<std::ptrdiff_t>(4, w.size()), w.end());
  }
  for (std::size_t i = 5; i < lines.size(); ++i) {
    std::vector<std::string> w = Words(lines[i]);
    if (w.size() != n + 4) {
      ADD_FAILURE() << name << ": line " << i + 1 << " holds " << w.size() << " columns";
      // A record of the wrong width is left out of both dates and values, which keeps the two
      // lists aligned.
      continue;
    }
    std::array<int, 4> date{};
    for (int k = 0; k < 4; ++k) date[static_cast<std::size_t>(k)] = std::atoi(w[k].c_str());
    f.dates.push_back(date);
    std::vector<double> row;
    for (std::size_t k = 4; k < w.size(); ++k) {
      double v = 0;
      if (!ToNumber(w[k], v)) ADD_FAILURE() << name << ": line " << i + 1 << ": " << w[k];
      row.push_back(v);
    }
    f.values.push_back(row);
  }
  return f;
}

// Turns a date into a point in time, so that differences are right across days and months: from 31
// May, hour 23, to 1 June, hour 0, is one hour. No daylight saving shifts it.
std::chrono::sys_seconds TimeOf(const std::array<int, 4>& d) {
  using namespace std::chrono;
  year_month_day ymd{year{d[0]}, month{static_cast<unsigned>(d[1])},
                     day{static_cast<unsigned>(d[2])}};
  return sys_days{ymd} + hours{d[3]};
}

// Both limits belong to the range. They are compared after missing values have been taken out, so
// -9999 needs no place in it.
struct VariableRange {
  const char* file;
  double low, high;
};
// Air humidity is expected on a scale up to 100: a file with fractions such as 0.85 would fall
// below its lower limit of 1.
constexpr VariableRange kVariables[] = {
    {"temperature.txt", -30.0, 40.0},      {"precipitation.txt", 0.0, 60.0},
    {"air_humidity.txt", 1.0, 100.0},      {"wind_speed.txt", 0.0, 40.0},
    {"global_radiation.txt", 0.0, 1367.0},
};

TEST(ExampleStations, FilesShareStationsAndRunHourlyOverTwoWeeks) {
  std::vector<StationFile> files;
  for (const VariableRange& v : kVariables) files.push_back(LoadStations(v.file));
  // The loop below reads header rows and records by index, so it must not start on a file that was
  // read with faults.
  ASSERT_FALSE(::testing::Test::HasFailure());

  const StationFile& first = files.front();
  std::size_t n = first.header[0].size();
  EXPECT_GE(n, 3u);
  EXPECT_LE(n, 5u);
  for (const StationFile& f : files) {
    EXPECT_EQ(f.header, first.header) << f.name;
    ASSERT_FALSE(f.dates.empty()) << f.name;
    EXPECT_EQ(f.dates.front(), (std::array<int, 4>{2020, 5, 1, 0})) << f.name;
    for (std::size_t i = 1; i < f.dates.size(); ++i)
      ASSERT_EQ(TimeOf(f.dates[i]) - TimeOf(f.dates[i - 1]), std::chrono::hours{1})
          << f.name << ": record " << i + 1 << " is not one hour after the one before";
    // With the same first date and steps of one hour, an equal number of records means that record
    // r has the same time in all five files.
    EXPECT_EQ(f.dates.size(), first.dates.size()) << f.name;
    // 14 * 24 = 336 hours between the first and the last record take at least 337 hourly records.
    EXPECT_GE(TimeOf(f.dates.back()) - TimeOf(f.dates.front()), std::chrono::hours{14 * 24})
        << f.name;
  }
}

TEST(ExampleStations, ValuesArePlausibleAndMissingOnlyAsMinus9999) {
  // Collects the station columns with gaps over the five files together. The size check at the end
  // wants exactly one, so it fails for gaps at a second station and also for data without a gap.
  std::set<std::size_t> stations_with_gaps;
  for (const VariableRange& v : kVariables) {
    StationFile f = LoadStations(v.file);
    for (std::size_t r = 0; r < f.values.size(); ++r)
      for (std::size_t s = 0; s < f.values[r].size(); ++s) {
        double x = f.values[r][s];
        if (x == kNodata) {
          stations_with_gaps.insert(s);
          continue;
        }
        EXPECT_TRUE(x >= v.low && x <= v.high) << v.file << " record " << r + 1 << ": " << x;
      }
  }
  // A few gaps, all at one station.
  EXPECT_EQ(stations_with_gaps.size(), 1u);
}

TEST(ExampleStations, RadiationIsZeroAtNightAndTemperatureFallsWithAltitude) {
  StationFile rad = LoadStations("global_radiation.txt");
  StationFile temp = LoadStations("temperature.txt");
  ASSERT_FALSE(::testing::Test::HasFailure());
  double noon_sum = 0;
  for (std::size_t r = 0; r < rad.values.size(); ++r) {
    int hour = rad.dates[r][3];
    for (double x : rad.values[r]) {
      if (x == kNodata) continue;
      // Just the hours that are surely dark are tested, 22 to 2; the hours around sunrise and
      // sunset are left open.
      if (hour <= 2 || hour >= 22) {
        EXPECT_EQ(x, 0.0) << "record " << r + 1;
      }
      if (hour == 13) noon_sum += x;
    }
  }
  // Without this check a file full of zeros would pass the night test.
  EXPECT_GT(noon_sum, 0.0);

  // Least-squares slope of the period means against altitude, in K per 100 m.
  std::vector<double> alt, mean;
  for (std::size_t s = 0; s < temp.header[0].size(); ++s) {
    double sum = 0;
    int count = 0;
    for (const auto& row : temp.values) {
      // A missing value taken as a temperature of -9999 would swamp the mean, so it is left out of
      // both the sum and the count.
      if (row[s] == kNodata) continue;
      sum += row[s];
      ++count;
    }
    alt.push_back(std::atof(temp.header[0][s].c_str()));
    mean.push_back(sum / count);
  }
  double ma = 0, mt = 0;
  for (std::size_t s = 0; s < alt.size(); ++s) {
    ma += alt[s] / static_cast<double>(alt.size());
    mt += mean[s] / static_cast<double>(alt.size());
  }
  double sat = 0, saa = 0;
  for (std::size_t s = 0; s < alt.size(); ++s) {
    sat += (alt[s] - ma) * (mean[s] - mt);
    saa += (alt[s] - ma) * (alt[s] - ma);
  }
  // The slope is the sum of products divided by the sum of squared altitude differences, times 100
  // m. For 10 degrees at 500 m and 7 degrees at 1000 m: sat = -750, saa = 125000, and the lapse is
  // -0.6.
  double lapse = 100.0 * sat / saa;
  EXPECT_LT(lapse, -0.4);
  EXPECT_GT(lapse, -0.8);
}

TEST_F(ExampleGrids, StationsInTheGridStandAtTheirCellElevation) {
  StationFile f = LoadStations("temperature.txt");
  ASSERT_FALSE(HasFailure());
  int in_grid = 0;
  for (std::size_t s = 0; s < f.header[0].size(); ++s) {
    double alt = std::atof(f.header[0][s].c_str());
    double x = std::atof(f.header[1][s].c_str());
    double y = std::atof(f.header[2][s].c_str());
    int c = static_cast<int>(std::floor((x - dem.xll) / dem.cellsize));
    // Rows count from the top but y grows upwards: a station 250 m above the lower edge is in row
    // 50 - 1 - 2 = 47. floor, unlike a plain cast, puts a station 10 m outside the left or lower
    // edge off the grid instead of in its first cell.
    int r = dem.nrows - 1 - static_cast<int>(std::floor((y - dem.yll) / dem.cellsize));
    // Every station lies within 2 km of the grid.
    EXPECT_TRUE(r >= -20 && r < dem.nrows + 20 && c >= -20 && c < dem.ncols + 20) << s;
    // Stations beyond the edge have no cell to compare with, and at() would read a wrong one. The
    // count below makes sure that enough stations are left.
    if (!dem.inside(r, c)) continue;
    ++in_grid;
    EXPECT_NEAR(alt, dem.at(r, c), 1.0) << "station " << s + 1;
  }
  EXPECT_GE(in_grid, 3);
}

// ---------------------------------------------------------------------------
// GDAL reads the elevation grid with the range the README states.

double ReadmeNumber(const std::string& readme, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(readme, m, std::regex(pattern))) {
    ADD_FAILURE() << "README has no match for " << pattern;
    // The failure is already recorded. NAN also fails the comparisons that use it, since no
    // difference to it is within a tolerance.
    return NAN;
  }
  return std::atof(m[1].str().c_str());
}

TEST_F(ExampleGrids, GdalStatisticsMatchTheReadme) {
  std::string readme = ReadFile(ExampleFile("README.md"));
  double min_readme = ReadmeNumber(readme, R"(elevation grid \(all cells\): minimum ([0-9.]+) m)");
  // The pattern repeats the sentence from its beginning so that the number captured is the maximum
  // of this grid and not one from elsewhere in the text.
  double max_readme = ReadmeNumber(
      readme, R"(elevation grid \(all cells\): minimum [0-9.]+ m, maximum ([0-9.]+) m)");

  // gdalinfo -stats writes an .aux.xml file beside the grid: work on a copy.
  TempDir dir;
  fs::copy_file(ExampleFile("elevation.asc"), dir.file("elevation.asc"));
  RunResult r = RunCommand("gdalinfo -stats elevation.asc", dir.path().string());
  ASSERT_EQ(r.status, 0) << r.output;
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(r.output, m, std::regex(R"(Minimum=([-0-9.]+), Maximum=([-0-9.]+))")))
      << r.output;
  double min_gdal = std::atof(m[1].str().c_str());
  double max_gdal = std::atof(m[2].str().c_str());
  // The tolerance is wider than in the comparison of the grid read here, because these numbers
  // come from the rounded text that gdalinfo prints.
  EXPECT_NEAR(min_gdal, min_readme, 1e-3);
  EXPECT_NEAR(max_gdal, max_readme, 1e-3);
  EXPECT_NE(r.output.find("Size is 40, 50"), std::string::npos) << r.output;
  // The second pixel size is negative because rows run from north to south.
  EXPECT_NE(r.output.find("Pixel Size = (100.000000000000000,-100.000000000000000)"),
            std::string::npos)
      << r.output;

  // And the grid as read here agrees too.
  double lo = dem.values.front(), hi = dem.values.front();
  for (double v : dem.values) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_NEAR(lo, min_readme, 1e-9);
  EXPECT_NEAR(hi, max_readme, 1e-9);
}

}  // namespace
}  // namespace torva::test

namespace torva::test {
namespace {

// The grids of torvavzo's surface routing: travel-time classes from the
// travel times in seconds, and river cells along the valley floor.
TEST_F(ExampleGrids, SurfaceRoutingGridsFollowTheTravelTimesAndTheValleyFloor) {
  const Grid seconds = LoadGrid("flow_times_seconds.asc");
  const Grid classes = LoadGrid("flow_times.asc");
  const Grid depth = LoadGrid("river_depth.asc");
  const Grid width = LoadGrid("river_width.asc");
  const Grid links = LoadGrid("river_links.asc");
  ASSERT_FALSE(HasFailure());
  for (const Grid* g : {&seconds, &classes, &depth, &width, &links}) {
    ASSERT_TRUE(SameFootprintAndSize(dem, *g));
    EXPECT_EQ(g->header, dem.header);
  }
  std::map<double, std::set<double>> classes_of_zone;
  // Cell 0 is just a starting value and may lie outside the basin. The test in the loop replaces
  // it at the first basin cell, whatever the elevation there.
  std::size_t lowest = 0;
  int rivers = 0;
  for (std::size_t i = 0; i < dem.values.size(); ++i) {
    const bool in = zones.values[i] != kNodata;
    EXPECT_EQ(classes.values[i] != kNodata, in) << "cell " << i;
    EXPECT_EQ(links.values[i] != kNodata, in) << "cell " << i;
    if (!in) continue;
    if (zones.values[lowest] == kNodata || dem.values[i] < dem.values[lowest]) lowest = i;
    // One class per hour of travel time, with the third open at the top: 3599 s gives class 1,
    // 3600 s class 2, and 20000 s would give 6 and is cut to 3.
    EXPECT_EQ(classes.values[i], std::min(3.0, std::floor(seconds.values[i] / 3600.0) + 1.0))
        << "cell " << i;
    classes_of_zone[zones.values[i]].insert(classes.values[i]);
    // Depth decides what a river cell is. Width and links must follow it: the width is positive on
    // the same cells, and the link holds the number of the subbasin there and 0 on the other basin
    // cells.
    const bool river = depth.values[i] > 0.0;
    rivers += river;
    EXPECT_EQ(width.values[i] > 0.0, river) << "cell " << i;
    EXPECT_EQ(links.values[i], river ? zones.values[i] : 0.0) << "cell " << i;
  }
  // Every subbasin has cells of class 1; classes 1 to 3 all occur.
  ASSERT_EQ(classes_of_zone.size(), 3u);
  // The set is sorted, so its first element is the smallest class of the zone.
  for (const auto& [zone, found] : classes_of_zone) EXPECT_EQ(*found.begin(), 1.0) << zone;
  EXPECT_EQ(classes_of_zone[3.0], (std::set<double>{1.0, 2.0, 3.0}));
  // The river runs down to the outlet: every river cell but the lowest
  // basin cell has a lower river cell beside it.
  EXPECT_GE(rivers, 20);
  EXPECT_GT(depth.values[lowest], 0.0);
  for (int r = 0; r < dem.nrows; ++r)
    for (int c = 0; c < dem.ncols; ++c) {
      const std::size_t i = static_cast<std::size_t>(r * dem.ncols + c);
      if (!(depth.values[i] > 0.0) || i == lowest) continue;
      bool lower = false;
      // The cell itself is among the nine compared, but isn't lower than itself. Elevation falls
      // at each step from a river cell to the lower one, so such a path can't circle and ends at
      // the one exempt cell, the outlet.
      for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc)
          if (depth.inside(r + dr, c + dc) && depth.at(r + dr, c + dc) > 0.0 &&
              dem.at(r + dr, c + dc) < dem.at(r, c))
            lower = true;
      EXPECT_TRUE(lower) << "river cell " << r + 1 << "," << c + 1;
    }
}

// The aquifer grids of the groundwater model: values on the basin cells, the
// fixed head only at the outlet (the lowest basin cell), 1 m below its
// surface, and no fixed inflow anywhere.
TEST_F(ExampleGrids, AquiferLayersCoverTheBasinAndDrainAtTheOutlet) {
  // The values are compared exactly below. That works because a decimal number in the file and the
  // literal here are both read to the nearest double.
  const std::map<std::string, double> uniform = {
      {"aquifer_thickness_1", 1.0}, {"aquifer_thickness_2", 20.0},
      {"gw_k_x_1", 1e-5},           {"gw_k_y_1", 1e-5},
      {"gw_k_x_2", 1e-6},           {"gw_k_y_2", 1e-6},
      {"gw_storage_coeff_1", 0.15}, {"gw_storage_coeff_2", 0.1},
      {"gw_kolmation_1", 1e-6}};
  // Found in the same way as the lowest cell in the routing test: cell 0 is a start that the first
  // basin cell replaces.
  std::size_t outlet = 0;
  for (std::size_t i = 0; i < dem.values.size(); ++i)
    if (zones.values[i] != kNodata &&
        (zones.values[outlet] == kNodata || dem.values[i] < dem.values[outlet]))
      outlet = i;
  for (const auto& [name, value] : uniform) {
    const Grid g = LoadGrid(name + ".asc");
    ASSERT_TRUE(SameFootprintAndSize(dem, g)) << name;
    EXPECT_EQ(g.header, dem.header) << name;
    for (std::size_t i = 0; i < dem.values.size(); ++i)
      EXPECT_EQ(g.values[i], zones.values[i] != kNodata ? value : kNodata) << name << " " << i;
  }
  for (const char* layer : {"1", "2"}) {
    const Grid head = LoadGrid(std::string("gw_boundary_fix_h_") + layer + ".asc");
    const Grid inflow = LoadGrid(std::string("gw_boundary_fix_q_") + layer + ".asc");
    ASSERT_TRUE(SameFootprintAndSize(dem, head) && SameFootprintAndSize(dem, inflow));
    for (std::size_t i = 0; i < dem.values.size(); ++i) {
      EXPECT_EQ(inflow.values[i], kNodata) << i;
      // The outlet is the one cell with a fixed head, in both layers. A surface at 400 m would
      // need 399 m there, and no-data in the other cells.
      if (i == outlet)
        EXPECT_NEAR(head.values[i], dem.values[i] - 1.0, 1e-9);
      else
        EXPECT_EQ(head.values[i], kNodata) << i;
    }
  }
}

}  // namespace
}  // namespace torva::test

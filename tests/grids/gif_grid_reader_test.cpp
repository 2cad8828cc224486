#include "grids/gif_grid_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>

#include "core/error_codes.h"
#include "grids/grid_fixtures.h"
#include "grids/grid_reader.h"
#include "support/fatal_code.h"
#include "support/test_support.h"

namespace torva {
namespace {

using test::Geometry;
using test::MakeGrid;
using test::Rows;

// Packs (code, width) pairs least significant bit first, as GIF does.
std::string PackCodes(const std::vector<std::pair<int, int>>& codes) {
  std::string out;
  unsigned long bits = 0;
  int count = 0;
  for (auto [code, width] : codes) {
    bits |= static_cast<unsigned long>(code) << count;
    count += width;
    while (count >= 8) {
      out.push_back(static_cast<char>(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  }
  if (count > 0) out.push_back(static_cast<char>(bits & 0xFF));
  return out;
}

std::string SubBlocks(const std::string& data) {
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - at);
    out.push_back(static_cast<char>(n));
    out += data.substr(at, n);
  }
  out.push_back('\0');
  return out;
}

std::string Word(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// Signature and logical screen descriptor; `packed` 0x80 | n adds a global
// colour table of 2^(n+1) entries.
std::string Screen(int width, int height, unsigned char packed = 0) {
  std::string out = "GIF89a" + Word(width) + Word(height);
  out.push_back(static_cast<char>(packed));
  out += std::string(2, '\0');
  if (packed & 0x80) out += std::string(3u * (2u << (packed & 7)), '\x11');
  return out;
}

std::string Image(int min_code_size, const std::string& data) {
  std::string out = "," + Word(0) + Word(0) + Word(4) + Word(3) + std::string(1, '\0');
  out.push_back(static_cast<char>(min_code_size));
  return out + SubBlocks(data);
}

// 4 x 3 pixels, each sent as a root code of 9 bits: clear 256, end 257.
// Eleven entries are added (258..268), so the width stays 9.
std::string FourByThree(unsigned char packed = 0xF7) {
  std::vector<std::pair<int, int>> codes{{256, 9}};
  for (int v : {1, 2, 3, 4, 5, 255, 7, 8, 9, 10, 11, 12}) codes.emplace_back(v, 9);
  codes.emplace_back(257, 9);
  const std::string gce = std::string("!\xF9\x04", 3) + std::string(4, '\0') + std::string(1, '\0');
  const std::string comment = std::string("!\xFE", 2) + SubBlocks("made by hand");
  return Screen(4, 3, packed) + gce + comment + Image(8, PackCodes(codes)) + ";";
}

Matrix2 DecodeFile(const std::string& path) {
  GifGridReader reader(path);
  int w = 0, h = 0;
  reader.GetSize(w, h);
  Matrix2 pixels(1, h, w, 0);
  reader.Decode(pixels);
  return pixels;
}

TEST(GifGridReader, DecodesPixelsInStreamOrder) {
  test::TempDir dir;
  test::WriteFile(dir.file("a.gif"), FourByThree());
  GifGridReader reader(dir.file("a.gif"));
  int w = 0, h = 0;
  reader.GetSize(w, h);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(Rows(DecodeFile(dir.file("a.gif")), 3, 4),
            (std::vector<std::vector<double>>{{1, 2, 3, 4}, {5, -9999, 7, 8}, {9, 10, 11, 12}}));
}

TEST(GifGridReader, CodesOfTheDictionary) {
  test::TempDir dir;
  // Minimum code size 2: clear 4, end 5, width 3. Code 6 arrives before it
  // is defined (it becomes 1 1), code 7 likewise (1 1 1); adding entry 7
  // makes the next code 8 and the width 4, so the end code takes 4 bits.
  const std::string data = PackCodes({{4, 3}, {1, 3}, {6, 3}, {7, 3}, {5, 4}});
  test::WriteFile(dir.file("k.gif"), Screen(3, 2) + Image(2, data) + ";");
  EXPECT_EQ(Rows(DecodeFile(dir.file("k.gif")), 2, 3),
            (std::vector<std::vector<double>>{{1, 1, 1}, {1, 1, 1}}));
}

TEST(GifGridReader, FullDictionaryKeepsDecoding) {
  test::TempDir dir;
  // 100 x 50 root codes: the dictionary fills up at 4096 entries, later codes
  // keep 12 bits and add nothing.
  const int w = 100, h = 50;
  std::vector<std::pair<int, int>> codes{{256, 9}, {0, 9}};
  int next = 258, width = 9;
  for (int i = 1; i < w * h; ++i) {
    codes.emplace_back(i % 250, width);
    if (next < 4096) ++next;
    if (next == (1 << width) && width < 12) ++width;
  }
  codes.emplace_back(257, width);
  EXPECT_EQ(width, 12);
  test::WriteFile(dir.file("f.gif"), Screen(w, h) + Image(8, PackCodes(codes)) + ";");
  const Matrix2 pixels = DecodeFile(dir.file("f.gif"));
  for (int i = 0; i < w * h; ++i) ASSERT_EQ(pixels[1 + i / w][1 + i % w], i % 250) << i;
}

TEST(GifGridReader, MapPixelValues) {
  const PixelMapping p;  // starting parameters
  const double f = 8.916787e-5, x = 0.0767528404;
  const struct {
    double v, expected;
    // clang-format off
  } cases[] = {
      {0, 0},           {1, f * std::exp(x)},      {127, f * std::exp(x * 127)},
      {128, f * std::exp(x * 128)}, {250, f * std::exp(x * 250)}, {251, -9999},
      {-9999, -9999},   {-20000, -20000},          {9.5, f * std::exp(x * 9.5)},
  };
  // clang-format on
  for (const auto& c : cases) {
    Matrix2 grid = MakeGrid({{c.v}});
    GifGridReader::MapPixelValues(grid, 1, 1, p);
    EXPECT_DOUBLE_EQ(grid[1][1], c.expected) << c.v;
  }
  PixelMapping two{1, 0, 10, 2, 0};  // branches told apart by their factors
  Matrix2 grid = MakeGrid({{10, 11}});
  GifGridReader::MapPixelValues(grid, 1, 2, two);
  EXPECT_EQ(grid[1][1], 1);
  EXPECT_EQ(grid[1][2], 2);
}

TEST(ReadGrid, GifIsPlacedResampledAndMapped) {
  test::TempDir dir;
  test::WriteFile(dir.file("a.gif"), FourByThree());
  // The model grid covers the image at the default placement.
  const GridGeometry g = Geometry(4, 3, 255000, -160000, 1000);
  std::ostringstream screen;
  DiagStream diag(screen);
  Matrix2 read;
  GridReadState state;
  GridReadOptions o;
  ReadGrid(diag, g, dir.file("a.gif"), read, o, state);
  // Resampled although its placement is the model grid's: said once for
  // the images of one geometry.
  const std::string said =
      "the grid " + dir.file("a.gif") +
      " (ncols 4, nrows 3, xllcorner 255000, yllcorner -160000, cellsize 1000, NODATA_value "
      "-9999) has the geometry of the model grid (ncols 4, nrows 3, xllcorner 255000, "
      "yllcorner -160000, cellsize 1000, NODATA_value -9999); it is resampled onto the model "
      "grid by bilinear interpolation";
  EXPECT_NE(screen.str().find(said), std::string::npos) << screen.str();
  EXPECT_EQ(state.image.x, 255000);
  EXPECT_EQ(state.image.y, -160000);
  EXPECT_EQ(state.image.cellsize, 1000);
  EXPECT_EQ(state.header[1], 4);
  const auto map = [](double v) { return 8.916787e-5 * std::exp(0.0767528404 * v); };
  // Lower-left corners: a cell away from the west and south edges takes the
  // mean of the four pixels around its corner: (2, 4) of 7, 8, 11, 12,
  // (1, 4) of 3, 4, 7, 8; (2, 2) has the missing pixel among its four.
  // (3, 1) lies beyond the first centres and takes pixel (3, 1).
  EXPECT_DOUBLE_EQ(read[2][4], map(9.5));
  EXPECT_DOUBLE_EQ(read[1][4], map(5.5));
  EXPECT_EQ(read[2][2], -9999);
  EXPECT_DOUBLE_EQ(read[3][1], map(9));
  // (1, 1) uses pixels 1, 2 (row 1) only in x: x = 255000 is left of the
  // first centre; y = -158000 is halfway between rows 1 and 2: 1 and 5.
  EXPECT_DOUBLE_EQ(read[1][1], map(3));

  // A mask value of -9999 or less is taken as it is.
  const Matrix2 mask = MakeGrid({{-10000, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}});
  state.image.mask = &mask;
  ReadGrid(diag, g, dir.file("a.gif"), read, o, state);
  EXPECT_EQ(screen.str().find(said), screen.str().rfind(said));
  EXPECT_EQ(read[1][1], -10000);
  EXPECT_DOUBLE_EQ(read[2][4], map(9.5));
}

TEST(ReadGrid, GifWithoutImageGivesZeros) {
  test::TempDir dir;
  test::WriteFile(dir.file("e.gif"), Screen(2, 2) + ";");
  const GridGeometry g = Geometry(2, 2, 255000, -160000, 1000);
  DiagStream diag;
  Matrix2 read;
  GridReadState state;
  ReadGrid(diag, g, dir.file("e.gif"), read, {}, state);
  EXPECT_EQ(Rows(read, 2, 2), (std::vector<std::vector<double>>{{0, 0}, {0, 0}}));
}

TEST(ReadGrid, CorruptGifsAreFatal) {
  test::TempDir dir;
  const std::string p = dir.file("c.gif");
  const std::string good = FourByThree();
  const auto image = [](std::vector<std::pair<int, int>> codes) {
    return Screen(4, 3) + Image(8, PackCodes(codes)) + ";";
  };
  const struct {
    const char* name;
    std::string content;
    std::string text;
  } cases[] = {
      {"extension 0x22", Screen(4, 3) + "!\x22" + ";", "invalid extension type ID \"0x22\" found"},
      {"extension 0x0A", Screen(4, 3) + "!\x0A" + ";", "invalid extension type ID \"0xA\" found"},
      {"block 0x00", Screen(4, 3) + std::string(1, '\0') + ";",
       "invalid extension type ID \"0x0\" found"},
      {"graphic control end", Screen(4, 3) + std::string("!\xF9\x04\0\0\0\0\x05;", 9),
       "Graphics COntrol extension found, but block end not found as 0x00 after 4 bytes\n"},
      {"code beyond the dictionary", image({{256, 9}, {1, 9}, {300, 9}, {257, 9}}),
       "invalid LZW code 300"},
      {"first code not a root", image({{256, 9}, {258, 9}, {257, 9}}), "invalid LZW code 258"},
      {"more pixels", Screen(2, 1) + Image(8, PackCodes({{256, 9}, {1, 9}, {2, 9}, {3, 9}})) + ";",
       "more pixel data than width x height"},
      {"code size", Screen(4, 3) + Image(9, "") + ";", "invalid LZW minimum code size 9"},
      {"truncated", good.substr(0, good.size() - 6), "unexpected end of file"},
      {"no trailer", Screen(4, 3), "unexpected end of file"},
      {"zero size", Screen(0, 3) + ";", "image of zero width or height"},
      // 14 bytes hold at most 37 codes of 4096 pixels each.
      {"huge screen", Screen(65535, 65535) + ";",
       "image of 65535 x 65535 pixels is larger than the file's data can fill"},
  };
  const GridGeometry g = Geometry(4, 3, 255000, -160000, 1000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(p, c.content);
    test::ExpectReadGridFatal(g, p, kCodeGridRead, "error reading GIF " + p + " (" + c.text + ")");
  }
}

}  // namespace
}  // namespace torva

namespace torva {
namespace {

// Every single-byte corruption and every truncation of a valid image either
// decodes or ends with the read error code, never anything else.
TEST(ReadGrid, DamagedGifsEndInReadErrors) {
  test::TempDir dir;
  // Without the colour table, whose bytes are never read.
  const std::string good = FourByThree(0);
  const GridGeometry g = Geometry(4, 3, 255000, -160000, 1000);
  std::vector<std::string> variants;
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (unsigned char v : {0x00, 0xFF, 0x3B}) {
      std::string bad = good;
      bad[i] = static_cast<char>(v);
      variants.push_back(bad);
    }
    variants.push_back(good.substr(0, i));
  }
  for (std::size_t k = 0; k < variants.size(); ++k) {
    // A fresh file each time: rewriting one file makes the system flush it.
    const std::string p = dir.file("d" + std::to_string(k) + ".gif");
    test::WriteFile(p, variants[k]);
    Matrix2 read;
    GridReadState state;
    test::ConsoleRun run;
    run.Capture([&](DiagStream& diag) { ReadGrid(diag, g, p, read, {}, state); });
    if (run.code != -1) {
      ASSERT_EQ(run.code, kCodeGridRead) << run.screen;
    }
  }
}

}  // namespace
}  // namespace torva

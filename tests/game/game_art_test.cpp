// The game's tile art (cartridge/game/assets/tiles.txt): the five glyph kinds
// must tell apart at 1x on a full page, by their outline and by how much ink
// they hold, not only by small inner details that blur together at that size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kTileSize = 8;
using Tile = std::vector<std::string>;  // eight rows of eight shade characters

/// The 8 x 8 tiles of a sheet by name: "[name]" and eight rows under it.
std::map<std::string, Tile> read_sheet(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, Tile> tiles;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 3 || line.front() != '[' || line.back() != ']') continue;
    const std::string name = line.substr(1, line.size() - 2);
    Tile tile;
    for (int row = 0; row < kTileSize && std::getline(in, line); ++row) tile.push_back(line);
    tiles[name] = tile;
  }
  return tiles;
}

/// Shades from the paper (0) to the ink (3).
int shade(char pixel) {
  switch (pixel) {
    case ':': return 1;
    case 'o': return 2;
    case '#': return 3;
    default: return 0;
  }
}

/// How dark the glyph is as a whole: its shades added up.
int ink(const Tile& tile) {
  int total = 0;
  for (const auto& row : tile) {
    for (const char pixel : row) total += shade(pixel);
  }
  return total;
}

/// The pixels that are not paper.
std::set<std::pair<int, int>> silhouette(const Tile& tile) {
  std::set<std::pair<int, int>> pixels;
  for (int y = 0; y < kTileSize; ++y) {
    for (int x = 0; x < kTileSize; ++x) {
      if (shade(tile[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)])) pixels.insert({x, y});
    }
  }
  return pixels;
}

int silhouette_difference(const Tile& a, const Tile& b) {
  const auto first = silhouette(a);
  const auto second = silhouette(b);
  int differ = 0;
  for (const auto& pixel : first) differ += !second.count(pixel);
  for (const auto& pixel : second) differ += !first.count(pixel);
  return differ;
}

const char* const kGlyphs[] = {"sun", "spire", "rose", "moon", "leaf"};
// Sixteen steps of shade (five or more pixels of ink) between any two glyphs'
// totals: two light outlines differ by less. And twelve pixels of outline,
// more than a stroke inside moves.
constexpr int kInkMargin = 16;
constexpr int kSilhouetteMargin = 12;

TEST(GameArt, EveryTwoGlyphsDifferInInkAndInSilhouetteByAClearMargin) {
  const auto sheet = read_sheet(std::string(SOURCE_DIR) + "/cartridge/game/assets/tiles.txt");
  for (const char* name : kGlyphs) {
    ASSERT_TRUE(sheet.count(name)) << name;
    const Tile& tile = sheet.at(name);
    ASSERT_EQ(tile.size(), static_cast<std::size_t>(kTileSize)) << name;
    for (const auto& row : tile) ASSERT_EQ(row.size(), static_cast<std::size_t>(kTileSize)) << name;
  }
  for (std::size_t i = 0; i < std::size(kGlyphs); ++i) {
    for (std::size_t j = i + 1; j < std::size(kGlyphs); ++j) {
      const Tile& a = sheet.at(kGlyphs[i]);
      const Tile& b = sheet.at(kGlyphs[j]);
      EXPECT_GE(std::abs(ink(a) - ink(b)), kInkMargin)
          << kGlyphs[i] << " (" << ink(a) << ") and " << kGlyphs[j] << " (" << ink(b) << ") are about as dark";
      EXPECT_GE(silhouette_difference(a, b), kSilhouetteMargin)
          << kGlyphs[i] << " and " << kGlyphs[j] << " have about the same outline";
    }
  }
}

}  // namespace

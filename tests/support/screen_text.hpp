#pragma once
// The game's screen read back from the developer runner's screenshots: the
// picture's pixels, and the text at a row matched against the game's font.

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
};

/// The PNG at `path`, or an empty picture when it cannot be read.
Picture read_png(const std::string& path);

/// The text at a character cell row, matched against the font (dark ink on
/// the lightest shade); '?' where a cell shows none of the glyphs.
std::string screen_text(const Picture& picture, int column, int row, int length);

}  // namespace test_support

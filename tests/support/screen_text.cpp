/*
 * Reads a PNG into packed 0xRRGGBB pixels and reads text back off it by matching 8×8 cells against
 * the game's font. Each glyph is drawn in two colours only, so a cell matches a character only
 * when every pixel is exactly one of them.
 */
#include "support/screen_text.hpp"

#include <png.h>

#include <array>
#include <fstream>
#include <map>

namespace test_support {
namespace {

using Glyphs = std::map<char, std::array<std::string, 8>>;

Glyphs font_glyphs() {
  std::ifstream in(std::string(SOURCE_DIR) + "/cartridge/game/assets/font.txt");
  Glyphs glyphs;
  std::string line;
  while (std::getline(in, line)) {
    // A glyph starts at a three-character line "[c]"; its next eight lines are its rows, with '#'
    // for dark pixels.
    if (line.size() != 3 || line[0] != '[') continue;
    auto& rows = glyphs[line[1]];
    for (auto& row : rows) std::getline(in, row);
  }
  return glyphs;
}

}  // namespace

Picture read_png(const std::string& path) {
  Picture picture;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // A file that cannot be opened or decoded gives an empty picture of width 0.
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  // Three bytes per pixel: 0x08, 0x18, 0x20 becomes 0x081820.
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
    picture.pixels.push_back(static_cast<std::uint32_t>(bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2]));
  }
  return picture;
}

std::string screen_text(const Picture& picture, int column, int row, int length) {
  // The font file is read once, on the first call.
  static const Glyphs glyphs = font_glyphs();
  std::string text;
  // Cell i sits at pixel x (column + i) * 8 and pixel y row * 8. A cell matching no glyph reads as
  // '?'; when several match, the last in character order wins.
  for (int i = 0; i < length; ++i) {
    char seen = '?';
    for (const auto& [character, rows] : glyphs) {
      bool same = true;
      for (int y = 0; y < 8 && same; ++y) {
        for (int x = 0; x < 8 && same; ++x) {
          const std::uint32_t pixel = picture.pixels[static_cast<std::size_t>(
              (row * 8 + y) * picture.width + (column + i) * 8 + x)];
          same = pixel == (rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#' ? 0x081820u
                                                                                               : 0xE0F8D0u);
        }
      }
      if (same) seen = character;
    }
    text += seen;
  }
  return text;
}

}  // namespace test_support

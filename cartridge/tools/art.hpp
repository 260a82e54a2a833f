#pragma once
// ASCII-art pictures ('#' set, '.' clear) turned into the 1-bit rows that the
// boot ROM and the game expand into tile patterns.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cartridge_pack {

struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<bool> pixels;  // row-major, true = set
};

/// Reads rows of '#' and '.'; blank lines and lines starting with ';' are skipped.
/// Throws std::runtime_error naming `source` and the line on bad input.
Bitmap parse_bitmap(std::string_view text, std::string_view source);

/// One byte per 8-pixel row, bit 7 leftmost, ordered tile by tile: each band of
/// `rows_per_tile` rows left to right, bands top to bottom.
std::vector<std::uint8_t> tile_rows(const Bitmap& bitmap, int rows_per_tile);

/// Glyphs for the characters 0x20-0x5F, 8 bytes each; a glyph is a "[c]" line
/// followed by 8 rows of 8 pixels. Characters without a glyph stay blank.
std::vector<std::uint8_t> parse_font(std::string_view text, std::string_view source);

/// The bytes as assembler `.db` lines.
std::string assembler_bytes(const std::vector<std::uint8_t>& bytes);

}  // namespace cartridge_pack

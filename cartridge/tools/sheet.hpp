#pragma once
// Tile sheets: named pictures in four shades, drawn as text, turned into the
// 2-bit tile patterns of video memory plus a C header that names each tile.
//
//   [sun]          one tile: 8 rows of 8 pixels follow
//   [logo 16x3]    a block of 16 x 3 tiles: 24 rows of 128 pixels follow,
//                  stored row by row of tiles, left to right
//
// Pixels: '.' lightest, ':' light, 'o' dark, '#' darkest.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cartridge_pack {

struct SheetEntry {
  std::string name;
  int first_tile = 0;  // counted from the start of the sheet
  int width = 1;       // in tiles
  int height = 1;
};

struct Sheet {
  std::vector<SheetEntry> entries;
  std::vector<std::uint8_t> patterns;  // 16 bytes per tile
};

/// Throws std::runtime_error naming `source` and the line on bad input.
Sheet parse_sheet(std::string_view text, std::string_view source);

/// C source defining `array` (the patterns) and its header with one
/// TILE_<NAME> per entry, numbered from `first_tile` in video memory.
std::string sheet_source(const Sheet& sheet, std::string_view array, std::string_view header);
std::string sheet_header(const Sheet& sheet, std::string_view array, int first_tile);

}  // namespace cartridge_pack

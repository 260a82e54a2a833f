/*
 * Turns a tile sheet's text into 2-bit tile patterns and generates the C source and header that
 * carry them. parse_sheet walks the content lines, reading a [name] or [name WxH] header and then
 * 8 rows for each row of tiles. append_patterns checks and encodes those rows, and each entry
 * records where its tiles begin. The header's numbers are shifted by the caller's first_tile.
 */
#include "sheet.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "text_lines.hpp"

namespace cartridge_pack {
namespace {

constexpr std::string_view kShades = ".:o#";

// Names become TILE_<NAME> macros after upper-casing, so a name must start with a lower-case
// letter: sun_2 passes, 2sun does not.
bool valid_name(std::string_view name) {
  if (name.empty() || !std::islower(static_cast<unsigned char>(name.front()))) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
           c == '_';
  });
}

int small_number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a decimal from 1 to 32; anything else returns 0, which parse_header
  // reports as a bad size.
  if (error != std::errc{} || end != text.data() + text.size() || value <= 0 || value > 32) return 0;
  return value;
}

/// "[name]" or "[name WxH]".
SheetEntry parse_header(const Line& line, std::string_view source) {
  const std::string_view text = line.text;
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') {
    fail(source, line.number, "expected a tile header like [name] or [name 4x2]");
  }
  const std::string_view inside = text.substr(1, text.size() - 2);
  // Only the first blank splits the header; a second blank leaves a size that no longer parses.
  const auto blank = inside.find(' ');
  SheetEntry entry;
  entry.name = std::string(inside.substr(0, blank));
  if (!valid_name(entry.name)) fail(source, line.number, fmt::format("bad name \"{}\"", entry.name));
  if (blank == std::string_view::npos) return entry;
  const std::string_view size = inside.substr(blank + 1);
  const auto x = size.find('x');
  entry.width = x == std::string_view::npos ? 0 : small_number(size.substr(0, x));
  entry.height = x == std::string_view::npos ? 0 : small_number(size.substr(x + 1));
  if (entry.width == 0 || entry.height == 0) {
    fail(source, line.number, fmt::format("bad size \"{}\", expected like 4x2", size));
  }
  return entry;
}

int shade(char c) {
  const auto at = kShades.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

/// The patterns of one entry's tiles from its picture rows.
void append_patterns(const SheetEntry& entry, const std::vector<Line>& rows, std::string_view source,
                     std::vector<std::uint8_t>& patterns) {
  const std::size_t width = static_cast<std::size_t>(entry.width) * 8;
  for (const Line& row : rows) {
    // Every row is checked for width and shades before any byte is encoded, so the indexing below
    // stays within each row.
    if (row.text.size() != width) {
      fail(source, row.number, fmt::format("row is {} pixels wide, expected {}", row.text.size(), width));
    }
    for (const char c : row.text) {
      if (shade(c) < 0) fail(source, row.number, fmt::format("unexpected '{}'", c));
    }
  }
  // Tiles go one row of tiles at a time, left to right, 16 bytes each: for each pixel row, a
  // low-plane byte and then a high-plane byte.
  for (int tile_row = 0; tile_row < entry.height; ++tile_row) {
    for (int tile_column = 0; tile_column < entry.width; ++tile_column) {
      for (int y = 0; y < 8; ++y) {
        const std::string_view text = rows[static_cast<std::size_t>(tile_row * 8 + y)].text;
        std::uint8_t low = 0;
        std::uint8_t high = 0;
        for (int x = 0; x < 8; ++x) {
          const int value = shade(text[static_cast<std::size_t>(tile_column * 8 + x)]);
          // Shade bit 0 goes to the low plane and bit 1 to the high one, with the leftmost pixel
          // in bit 7: '..::oo##' gives low 0x33 and high 0x0F.
          if (value & 1) low |= static_cast<std::uint8_t>(0x80 >> x);
          if (value & 2) high |= static_cast<std::uint8_t>(0x80 >> x);
        }
        patterns.push_back(low);
        patterns.push_back(high);
      }
    }
  }
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Sheet parse_sheet(std::string_view text, std::string_view source) {
  Sheet sheet;
  const std::vector<Line> lines = content_lines(text);
  std::size_t i = 0;
  int next_tile = 0;
  while (i < lines.size()) {
    SheetEntry entry = parse_header(lines[i], source);
    for (const SheetEntry& seen : sheet.entries) {
      if (seen.name == entry.name) fail(source, lines[i].number, fmt::format("second tile named \"{}\"", entry.name));
    }
    const std::size_t rows = static_cast<std::size_t>(entry.height) * 8;
    // The picture runs from i + 1 to i + rows, so i + rows must still be a valid index.
    if (i + rows >= lines.size()) {
      fail(source, lines[i].number, fmt::format("\"{}\" needs {} rows", entry.name, rows));
    }
    const std::vector<Line> picture(lines.begin() + static_cast<long>(i + 1),
                                    lines.begin() + static_cast<long>(i + 1 + rows));
    for (const Line& row : picture) {
      // A header inside the picture means the entry came up short; content_lines drops empty
      // lines, so front() always has a character.
      if (row.text.front() == '[') fail(source, row.number, fmt::format("\"{}\" needs {} rows", entry.name, rows));
    }
    append_patterns(entry, picture, source, sheet.patterns);
    entry.first_tile = next_tile;
    // Numbers run on across entries: [sun] then [logo 16x3] puts sun at 0, logo at 1 and the next
    // entry at 49.
    next_tile += entry.width * entry.height;
    sheet.entries.push_back(entry);
    i += rows + 1;
  }
  if (sheet.entries.empty()) fail(source, 1, "no tiles");
  return sheet;
}

std::string sheet_source(const Sheet& sheet, std::string_view array, std::string_view header) {
  std::string out = fmt::format("/* Generated from a tile sheet; edit the sheet, not this file. */\n"
                                "#include \"{}\"\n\nconst uint8_t {}[{}] = {{\n",
                                header, array, sheet.patterns.size());
  for (std::size_t i = 0; i < sheet.patterns.size(); i += 16) {
    out += "   ";
    // Patterns come 16 bytes per tile, so no line of 16 reads past the end.
    for (std::size_t j = i; j < i + 16; ++j) out += fmt::format(" 0x{:02x},", sheet.patterns[j]);
    out += '\n';
  }
  return out + "};\n";
}

std::string sheet_header(const Sheet& sheet, std::string_view array, int first_tile) {
  const std::string guard = "VELLUMAR_" + upper(array) + "_H";
  std::string out = fmt::format("/* Generated from a tile sheet; edit the sheet, not this file. */\n"
                                "#ifndef {0}\n#define {0}\n\n#include <stdint.h>\n\n"
                                "#define {1}_FIRST_TILE {2}\n#define {1}_TILE_COUNT {3}\n"
                                "extern const uint8_t {4}[{5}];\n\n",
                                guard, upper(array), first_tile, sheet.patterns.size() / 16, array,
                                sheet.patterns.size());
  for (const SheetEntry& entry : sheet.entries) {
    // Numbers are offset by first_tile: with 128, an entry at sheet tile 1 becomes 129. Single
    // tiles get no WIDTH and HEIGHT.
    out += fmt::format("#define TILE_{} {}\n", upper(entry.name), first_tile + entry.first_tile);
    if (entry.width == 1 && entry.height == 1) continue;
    out += fmt::format("#define TILE_{0}_WIDTH {1}\n#define TILE_{0}_HEIGHT {2}\n", upper(entry.name),
                       entry.width, entry.height);
  }
  return out + "\n#endif\n";
}

}  // namespace cartridge_pack

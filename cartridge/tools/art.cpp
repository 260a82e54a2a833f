/*
 * Turns the '#'/'.' art of the pack tool into Bitmaps and packs eight pixels per byte, with bit 7
 * leftmost. append_row builds a bitmap one line at a time, fixing the width from its first row,
 * and row_byte reads eight pixels from a given row and column. tile_rows and parse_font put those
 * bytes in tile or glyph order, and assembler_bytes prints any byte list as .db lines. Errors in
 * the text go through fail with the source and line number. Shape errors found later throw
 * std::runtime_error without a line.
 */
#include "art.hpp"

#include <fmt/format.h>

#include <optional>
#include <stdexcept>

#include "text_lines.hpp"

namespace cartridge_pack {
namespace {

// The 64 glyphs run from the space, 0x20, to 0x5F, and each takes 8 row bytes.
constexpr char kFirstGlyph = 0x20;
constexpr int kGlyphCount = 64;
constexpr int kGlyphSize = 8;

void append_row(Bitmap& bitmap, const Line& line, std::string_view source) {
  // The first row sets the width (height 0 skips the check). Each later row must match it, so
  // ragged art fails at the first row of another length.
  if (bitmap.height > 0 && static_cast<int>(line.text.size()) != bitmap.width) {
    fail(source, line.number,
         fmt::format("row is {} pixels wide, expected {}", line.text.size(), bitmap.width));
  }
  for (const char c : line.text) {
    if (c != '#' && c != '.') fail(source, line.number, fmt::format("unexpected '{}'", c));
    bitmap.pixels.push_back(c == '#');
  }
  bitmap.width = static_cast<int>(line.text.size());
  ++bitmap.height;
}

// The caller keeps first_column + 7 inside the width. Example: the row "#.#....." gives 0x80 |
// 0x20 = 0xA0.
std::uint8_t row_byte(const Bitmap& bitmap, int row, int first_column) {
  std::uint8_t byte = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (bitmap.pixels[static_cast<std::size_t>(row * bitmap.width + first_column + bit)]) {
      byte |= static_cast<std::uint8_t>(0x80 >> bit);
    }
  }
  return byte;
}

/// The character of a "[c]" glyph header, or nothing when the line is not one.
std::optional<char> glyph_header(std::string_view line) {
  if (line.size() != 3 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return line[1];
}

}  // namespace

Bitmap parse_bitmap(std::string_view text, std::string_view source) {
  Bitmap bitmap;
  for (const Line& line : content_lines(text)) append_row(bitmap, line, source);
  if (bitmap.height == 0) fail(source, 1, "no picture rows");
  return bitmap;
}

std::vector<std::uint8_t> tile_rows(const Bitmap& bitmap, int rows_per_tile) {
  if (bitmap.width % 8 != 0) {
    throw std::runtime_error(fmt::format("width {} is not a multiple of 8", bitmap.width));
  }
  // rows_per_tile is checked to be positive before the modulo, so the loop never divides by zero
  // or steps by zero.
  if (rows_per_tile <= 0 || bitmap.height % rows_per_tile != 0) {
    throw std::runtime_error(
        fmt::format("height {} is not a multiple of {}", bitmap.height, rows_per_tile));
  }
  std::vector<std::uint8_t> bytes;
  // Example: a 16x16 bitmap with 8 rows per tile gives the top-left tile's 8 bytes, then the
  // top-right's, then the lower band: 32 bytes, tile by tile.
  for (int band = 0; band < bitmap.height; band += rows_per_tile) {
    for (int column = 0; column < bitmap.width; column += 8) {
      for (int row = band; row < band + rows_per_tile; ++row) {
        bytes.push_back(row_byte(bitmap, row, column));
      }
    }
  }
  return bytes;
}

std::vector<std::uint8_t> parse_font(std::string_view text, std::string_view source) {
  std::vector<std::uint8_t> glyphs(kGlyphCount * kGlyphSize, 0);
  std::vector<bool> defined(kGlyphCount, false);
  const std::vector<Line> lines = content_lines(text);
  std::size_t i = 0;
  while (i < lines.size()) {
    const auto character = glyph_header(lines[i].text);
    if (!character) fail(source, lines[i].number, "expected a glyph header like [A]");
    // Example: "[A]" gives 0x41 - 0x20 = 33. Characters below the space, or past 0x5F, give an
    // index out of range and fail.
    const int index = *character - kFirstGlyph;
    if (index < 0 || index >= kGlyphCount) {
      fail(source, lines[i].number, fmt::format("no tile for character '{}'", *character));
    }
    if (defined[static_cast<std::size_t>(index)]) {
      fail(source, lines[i].number, fmt::format("second glyph for '{}'", *character));
    }
    defined[static_cast<std::size_t>(index)] = true;
    // Lines i+1 to i+8 must exist, that is i + 8 < lines.size().
    if (i + kGlyphSize >= lines.size()) fail(source, lines[i].number, "glyph needs 8 rows");
    Bitmap glyph;
    for (int row = 1; row <= kGlyphSize; ++row) append_row(glyph, lines[i + row], source);
    // append_row made the other seven rows match the first, so this one width check covers all
    // eight.
    if (glyph.width != 8) fail(source, lines[i + 1].number, "glyph rows must be 8 pixels wide");
    for (int row = 0; row < kGlyphSize; ++row) {
      glyphs[static_cast<std::size_t>(index * kGlyphSize + row)] = row_byte(glyph, row, 0);
    }
    // Each glyph uses exactly nine kept lines, its header and 8 rows, so the next header is
    // expected right after.
    i += kGlyphSize + 1;
  }
  return glyphs;
}

// Writes eight bytes per line in lower-case hex: {1, 2} gives "    .db 0x01, 0x02". An empty list
// gives an empty string.
std::string assembler_bytes(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    out += "    .db ";
    for (std::size_t j = i; j < bytes.size() && j < i + 8; ++j) {
      out += fmt::format("{}0x{:02x}", j == i ? "" : ", ", bytes[j]);
    }
    out += '\n';
  }
  return out;
}

}  // namespace cartridge_pack

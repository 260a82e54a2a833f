/*
 * Draws lines of text into an RGBA overlay layer. It clears the layer, then sizes a box from the
 * widest fitted line and the number of lines. The box is centred across and placed either at the
 * bottom margin or centred down. It is filled with the translucent box colour, and each glyph's
 * set bits are painted in the letter colour. put clips every pixel, so anything past the layer's
 * edge is dropped.
 */
#include "desktop/window/text_overlay.hpp"

#include <algorithm>

#include "desktop/window/bitmap_font.hpp"

namespace desktop {
namespace {

struct Rgba {
  std::uint8_t r, g, b, a;
};
// The palette's darkest and lightest shades, so the text belongs to the picture.
constexpr Rgba kBox{0x08, 0x18, 0x20, 0xD8};
constexpr Rgba kLetter{0xE0, 0xF8, 0xD0, 0xFF};
constexpr int kBottomMargin = 4;

void put(OverlayPixels& pixels, int x, int y, Rgba colour) {
  // Clipping here lets fill and draw_letter pass coordinates that lie partly off the layer.
  if (x < 0 || y < 0 || x >= kOverlayWidth || y >= kOverlayHeight) return;
  const std::size_t at = (static_cast<std::size_t>(y) * kOverlayWidth + x) * 4;
  pixels[at] = colour.r;
  pixels[at + 1] = colour.g;
  pixels[at + 2] = colour.b;
  pixels[at + 3] = colour.a;
}

void fill(OverlayPixels& pixels, int left, int top, int width, int height, Rgba colour) {
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) put(pixels, x, y, colour);
  }
}

void draw_letter(OverlayPixels& pixels, int left, int top, char c) {
  const Glyph& glyph = glyph_of(c);
  for (int row = 0; row < kGlyphHeight; ++row) {
    for (int column = 0; column < kGlyphWidth; ++column) {
      // The highest of a row's kGlyphWidth bits is the leftmost column.
      if ((glyph[row] >> (kGlyphWidth - 1 - column)) & 1) put(pixels, left + column, top + row, kLetter);
    }
  }
}

}  // namespace

std::string fitted(std::string_view line) {
  if (line.size() <= kLineLetters) return std::string(line);
  // The kLineLetters - 3 letters plus "..." come to exactly kLineLetters.
  return std::string(line.substr(0, kLineLetters - 3)) + "...";
}

BoxArea draw_text_box(OverlayPixels& pixels, std::span<const std::string> lines,
                      Placement placement) {
  pixels.fill(0);
  if (lines.empty()) return {};
  std::size_t widest = 0;
  // Capped like fitted, so the box matches what is drawn.
  for (const std::string& line : lines) widest = std::max(widest, std::min(line.size(), kLineLetters));
  // The gap after the last letter is left out: 10 letters give 60 - 1 + 8 = 67 pixels.
  const int width = static_cast<int>(widest) * kCellWidth - 1 + 2 * kBoxPadding;
  // Two rows of the last line's gap are left out: 3 lines give 30 - 2 + 8 = 36 pixels.
  const int height = static_cast<int>(lines.size()) * kLineHeight - 2 + 2 * kBoxPadding;
  const int left = (kOverlayWidth - width) / 2;
  const int top = placement == Placement::Bottom ? kOverlayHeight - kBottomMargin - height
                                                 : (kOverlayHeight - height) / 2;
  fill(pixels, left, top, width, height, kBox);
  int y = top + kBoxPadding;
  for (const std::string& line : lines) {
    const std::string shown = fitted(line);
    int x = left + kBoxPadding;
    for (char c : shown) {
      draw_letter(pixels, x, y, c);
      x += kCellWidth;
    }
    y += kLineHeight;
  }
  return {left, top, width, height};
}

}  // namespace desktop

#pragma once
// The program's own small font for the lines it writes over the picture:
// printable ASCII in cells of 5 x 8 pixels.

#include <array>
#include <cstdint>

namespace desktop {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 8;
inline constexpr unsigned char kFirstGlyph = 0x20;
inline constexpr unsigned char kLastGlyph = 0x7E;

/// One row per byte, top first; bit 4 is the leftmost pixel.
using Glyph = std::array<std::uint8_t, kGlyphHeight>;

/// The glyph of a printable ASCII character; a boxed question mark for any other.
const Glyph& glyph_of(char c);

}  // namespace desktop

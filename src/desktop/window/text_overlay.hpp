#pragma once
// Lines of text over the picture: a dark box with light letters in the
// program's own font, drawn into a transparent layer that the presenter lays
// over the picture. The layer has twice the picture's resolution, so a letter
// is 2.5 x 4 of the game's pixels and scales with the window like them.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "io/types.hpp"

namespace desktop {

inline constexpr int kOverlayScale = 2;
inline constexpr int kOverlayWidth = io::kScreenWidth * kOverlayScale;
inline constexpr int kOverlayHeight = io::kScreenHeight * kOverlayScale;
/// A letter and the gap after it; a line and the gap under it.
inline constexpr int kCellWidth = 6;
inline constexpr int kLineHeight = 10;
inline constexpr int kBoxPadding = 4;
/// The most letters a line can show; longer lines end in "...".
inline constexpr std::size_t kLineLetters = (kOverlayWidth - 4 * kBoxPadding) / kCellWidth;

/// Red, green, blue, alpha per pixel, row-major.
using OverlayPixels = std::array<std::uint8_t, kOverlayWidth * kOverlayHeight * 4>;

enum class Placement : std::uint8_t {
  Bottom,  // a message, along the bottom edge
  Centre,  // a panel in the middle
};

/// `line` as it fits: cut to kLineLetters with "..." at the end when longer.
std::string fitted(std::string_view line);

/// Where a box lies in the layer, in its pixels.
struct BoxArea {
  int left = 0, top = 0, width = 0, height = 0;
};

/// Clears the layer to transparent, then draws `lines` in their box; no
/// lines leave it clear. Returns the box, the only part worth laying over
/// the picture.
BoxArea draw_text_box(OverlayPixels& pixels, std::span<const std::string> lines,
                      Placement placement);

}  // namespace desktop

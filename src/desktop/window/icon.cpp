/*
 * Turns a 16 by 16 character drawing into ARGB pixel words and gives them to SDL as the window's
 * icon. icon_pixels lays the rows out top to bottom, and set_window_icon wraps those words in a
 * short-lived surface.
 */
#include "desktop/window/icon.hpp"

#include <SDL2/SDL.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace desktop {
namespace {

// ' ' transparent, '.' lightest, 'o' dark, '#' darkest: a V on a screen.
constexpr std::array<std::string_view, kIconSize> kEmblem = {
    "  ############  ",
    " #............# ",
    "#..............#",
    "#.##........##.#",
    "#.##o......##o.#",
    "#..##o....##o..#",
    "#..##o....##o..#",
    "#...##o..##o...#",
    "#...##o..##o...#",
    "#....##o##o....#",
    "#....##o##o....#",
    "#.....###o.....#",
    "#......#o......#",
    "#..............#",
    " #............# ",
    "  ############  ",
};

// Checked at compile time, so indexing kEmblem[y][x] in icon_pixels stays inside every row.
constexpr bool rows_are_square() {
  for (std::string_view row : kEmblem) {
    if (row.size() != kIconSize) return false;
  }
  return true;
}
static_assert(rows_are_square());

// Alpha is the top byte, so any character other than the three shades, the space included, gives a
// fully transparent pixel.
std::uint32_t argb(char shade) {
  switch (shade) {
    case '.': return 0xFFE0F8D0;
    case 'o': return 0xFF346856;
    case '#': return 0xFF081820;
    default: return 0x00000000;
  }
}

}  // namespace

std::array<std::uint32_t, kIconSize * kIconSize> icon_pixels() {
  std::array<std::uint32_t, kIconSize * kIconSize> pixels{};
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) pixels[y * kIconSize + x] = argb(kEmblem[y][x]);
  }
  return pixels;
}

void set_window_icon(SDL_Window* window) {
  std::array<std::uint32_t, kIconSize * kIconSize> pixels = icon_pixels();
  // The surface points into the local array rather than copying it, so it is freed before pixels
  // goes out of scope; each row is 16 words of 4 bytes, a 64-byte pitch.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      pixels.data(), kIconSize, kIconSize, 32, kIconSize * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

}  // namespace desktop

#pragma once
// The window's icon: our emblem, a "V" on a rounded screen, in the picture's shades.

#include <array>
#include <cstdint>

struct SDL_Window;

namespace desktop {

inline constexpr int kIconSize = 16;

/// The emblem as 0xAARRGGBB words, row-major; the installed icons are made from it.
std::array<std::uint32_t, kIconSize * kIconSize> icon_pixels();

/// Sets the icon; a failure only leaves the platform's default icon.
void set_window_icon(SDL_Window* window);

}  // namespace desktop

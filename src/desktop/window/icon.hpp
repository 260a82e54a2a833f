#pragma once
// The window's icon: our emblem, a "V" on a rounded screen, in the picture's shades.

struct SDL_Window;

namespace desktop {

inline constexpr int kIconSize = 16;

/// Sets the icon; a failure only leaves the platform's default icon.
void set_window_icon(SDL_Window* window);

}  // namespace desktop

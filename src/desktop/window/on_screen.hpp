#pragma once
// What the window writes over the picture: the latest message, which fades
// after a moment, and the panel of keys and buttons that F1 shows and hides.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "desktop/input/key_map.hpp"

namespace desktop {

/// A message stays this long in all, the last part of it fading out.
inline constexpr std::chrono::milliseconds kMessageTime{2000};
inline constexpr std::chrono::milliseconds kMessageFade{500};

/// How opaque a message is `age` after it came: whole, then fading, then 0.
std::uint8_t message_alpha(std::chrono::steady_clock::duration age);

/// The keyboard's keys as bound and the pad's buttons, a line each.
std::vector<std::string> keys_help(const KeyMap& keys = default_key_map(),
                                   const ButtonBindings& buttons = default_button_bindings());

}  // namespace desktop

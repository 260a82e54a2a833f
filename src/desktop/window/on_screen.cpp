#include "desktop/window/on_screen.hpp"

#include <array>

namespace desktop {

std::uint8_t message_alpha(std::chrono::steady_clock::duration age) {
  if (age < std::chrono::steady_clock::duration::zero()) return 255;
  if (age >= kMessageTime) return 0;
  const auto left = kMessageTime - age;
  if (left >= kMessageFade) return 255;
  return static_cast<std::uint8_t>(255 * left / kMessageFade);
}

std::span<const std::string> keys_help() {
  // Columns: what it does, the key, the pad's button.
  static const std::array<std::string, 18> kLines = {
      "KEYS AND BUTTONS     KEY          PAD",
      "",
      "Joypad               arrows       d-pad",
      "A / B                A / B        East / South",
      "Start                Enter        Start",
      "Select               Backspace    Back",
      "",
      "Pause                P            Guide",
      "Fast-forward (hold)  Tab          R shoulder",
      "Rewind (hold)        R            L shoulder",
      "State slot           1 to 9",
      "Save state           F5           North",
      "Load state           F8           West",
      "Screenshot           F12",
      "Full screen          F11 or Alt+Enter",
      "This help            F1",
      "",
      "Press F1 again to close",
  };
  return kLines;
}

}  // namespace desktop

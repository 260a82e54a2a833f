#include "desktop/window/on_screen.hpp"

#include <SDL2/SDL_keyboard.h>
#include <fmt/format.h>

#include <string_view>

namespace desktop {
namespace {

/// The keys of an action by the names on their caps, "-" for none.
std::string key_labels(const KeyMap& keys, BoundAction action) {
  std::string labels;
  for (int code = 0; code < static_cast<int>(kScanCodeCount); ++code) {
    if (keys.action_of(code) != action) continue;
    std::string_view name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    if (name == "Return") name = "Enter";
    if (!labels.empty()) labels += ", ";
    labels += name;
  }
  return labels.empty() ? "-" : labels;
}

}  // namespace

std::uint8_t message_alpha(std::chrono::steady_clock::duration age) {
  if (age < std::chrono::steady_clock::duration::zero()) return 255;
  if (age >= kMessageTime) return 0;
  const auto left = kMessageTime - age;
  if (left >= kMessageFade) return 255;
  return static_cast<std::uint8_t>(255 * left / kMessageFade);
}

std::vector<std::string> keys_help(const KeyMap& keys) {
  // Columns: what it does, the key, the pad's button.
  const auto line = [](std::string_view what, const std::string& key, std::string_view pad = "") {
    std::string text = fmt::format("{:<21}{:<13}{}", what, key, pad);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  const auto bound = [&](BoundAction action) { return key_labels(keys, action); };
  std::vector<std::string> lines = {"KEYS AND BUTTONS     KEY          PAD", ""};
  const bool arrows = bound(BoundAction::Up) == "Up" && bound(BoundAction::Down) == "Down" &&
                      bound(BoundAction::Left) == "Left" && bound(BoundAction::Right) == "Right";
  if (arrows) {
    lines.push_back(line("Joypad", "arrows", "d-pad"));
  } else {
    lines.push_back(line("Up", bound(BoundAction::Up), "d-pad"));
    lines.push_back(line("Down", bound(BoundAction::Down), "d-pad"));
    lines.push_back(line("Left", bound(BoundAction::Left), "d-pad"));
    lines.push_back(line("Right", bound(BoundAction::Right), "d-pad"));
  }
  lines.push_back(line("A", bound(BoundAction::A), "East"));
  lines.push_back(line("B", bound(BoundAction::B), "South"));
  lines.push_back(line("Start", bound(BoundAction::Start), "Start"));
  lines.push_back(line("Select", bound(BoundAction::Select), "Back"));
  lines.push_back("");
  lines.push_back(line("Pause", bound(BoundAction::Pause), "Guide"));
  lines.push_back(line("Fast-forward (hold)", bound(BoundAction::FastForward), "R shoulder"));
  lines.push_back(line("Rewind (hold)", bound(BoundAction::Rewind), "L shoulder"));
  lines.push_back(line("State slot", "1 to 9"));
  lines.push_back(line("Save state", bound(BoundAction::SaveState), "North"));
  lines.push_back(line("Load state", bound(BoundAction::LoadState), "West"));
  lines.push_back(line("Mute", bound(BoundAction::Mute)));
  lines.push_back(line("Screenshot", "F12"));
  lines.push_back("Full screen          F11 or Alt+Enter");
  lines.push_back(line("This help", "F1"));
  lines.push_back("");
  lines.push_back("Press F1 again to close");
  return lines;
}

}  // namespace desktop

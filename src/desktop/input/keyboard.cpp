/*
 * Turns keys into joypad register bytes and into host presses or holds. joypad_bytes masks the
 * held set with the map's joypad keys and clears one bit per held button. Keyboard recomputes its
 * two bytes from a fresh snapshot at each poll.
 */
#include "desktop/input/keyboard.hpp"

#include <SDL2/SDL_scancode.h>


namespace desktop {
std::optional<HostPress> host_action_for_key(int scan_code, const KeyMap& keys) {
  // SDL numbers the digit row 1 to 9 in a row, then 0.
  if (scan_code >= SDL_SCANCODE_1 && scan_code <= SDL_SCANCODE_9) {
    // Example: key 3 is SDL_SCANCODE_1 plus 2, so it selects slot kFirstSlot + 2 = 3.
    return HostPress{HostAction::SelectSlot, kFirstSlot + (scan_code - SDL_SCANCODE_1)};
  }
  // An unbound key reads as A, a joypad action, so it falls to the default and yields nothing.
  switch (keys.action_of(scan_code).value_or(BoundAction::A)) {
    case BoundAction::Pause: return HostAction::TogglePause;
    case BoundAction::SaveState: return HostAction::SaveState;
    case BoundAction::LoadState: return HostAction::LoadState;
    case BoundAction::Mute: return HostAction::ToggleMute;
    default: return std::nullopt;
  }
}

std::optional<HostHold> host_hold_for_key(int scan_code, const KeyMap& keys) {
  switch (keys.action_of(scan_code).value_or(BoundAction::A)) {
    case BoundAction::FastForward: return HostHold::FastForward;
    case BoundAction::Rewind: return HostHold::Rewind;
    default: return std::nullopt;
  }
}

JoypadBytes joypad_bytes(const HeldKeys& held, const KeyMap& keys) {
  JoypadBytes bytes;
  const HeldKeys pressed = held & keys.joypad_keys;
  if (pressed.none()) return bytes;
  for (std::size_t code = 0; code < pressed.size(); ++code) {
    if (!pressed.test(code)) continue;
    // The joypad's actions come first: A, B, Select, Start, then the four directions.
    const auto button = static_cast<unsigned>(*keys.action_of(static_cast<int>(code)));
    // Example: Up has index 6, so it clears bit 2 of the direction byte, and 0x0F becomes 0x0B.
    std::uint8_t& byte = button < 4 ? bytes.action : bytes.direction;
    byte = static_cast<std::uint8_t>(byte & ~(1u << (button % 4)));
  }
  return bytes;
}

Keyboard::Keyboard(std::shared_ptr<KeySet> held_keys, std::shared_ptr<const KeyMap> keys)
    : held_keys_(std::move(held_keys)), keys_(std::move(keys)) {}

std::optional<io::u128> Keyboard::update_events(io::u128) {
  const JoypadBytes bytes = joypad_bytes(held_keys_->snapshot(), *keys_);
  action_ = bytes.action;
  direction_ = bytes.direction;
  // Asks for no particular cycle.
  return std::nullopt;
}

}  // namespace desktop

#include "desktop/input/keyboard.hpp"

#include <SDL2/SDL_scancode.h>

#include <array>

namespace desktop {
namespace {

struct KeyBinding {
  SDL_Scancode key;
  bool direction;
  std::uint8_t bit;
};

// Main-block Enter and the arrow block only: the keypad's Enter and arrows are
// other physical keys.
constexpr std::array<KeyBinding, 8> kBindings = {{
    {SDL_SCANCODE_A, false, 0},
    {SDL_SCANCODE_B, false, 1},
    {SDL_SCANCODE_BACKSPACE, false, 2},
    {SDL_SCANCODE_RETURN, false, 3},
    {SDL_SCANCODE_RIGHT, true, 0},
    {SDL_SCANCODE_LEFT, true, 1},
    {SDL_SCANCODE_UP, true, 2},
    {SDL_SCANCODE_DOWN, true, 3},
}};

}  // namespace

std::optional<HostPress> host_action_for_key(int scan_code) {
  // SDL numbers the digit row 1 to 9 in a row, then 0.
  if (scan_code >= SDL_SCANCODE_1 && scan_code <= SDL_SCANCODE_9) {
    return HostPress{HostAction::SelectSlot, kFirstSlot + (scan_code - SDL_SCANCODE_1)};
  }
  switch (scan_code) {
    case SDL_SCANCODE_P: return HostAction::TogglePause;
    case SDL_SCANCODE_F5: return HostAction::SaveState;
    case SDL_SCANCODE_F8: return HostAction::LoadState;
    default: return std::nullopt;
  }
}

std::optional<HostHold> host_hold_for_key(int scan_code) {
  switch (scan_code) {
    case SDL_SCANCODE_TAB: return HostHold::FastForward;
    case SDL_SCANCODE_R: return HostHold::Rewind;
    default: return std::nullopt;
  }
}

JoypadBytes joypad_bytes(const HeldKeys& held) {
  JoypadBytes bytes;
  for (const KeyBinding& binding : kBindings) {
    if (!held.test(binding.key)) continue;
    std::uint8_t& byte = binding.direction ? bytes.direction : bytes.action;
    byte = static_cast<std::uint8_t>(byte & ~(1u << binding.bit));
  }
  return bytes;
}

Keyboard::Keyboard(std::shared_ptr<KeySet> held_keys) : held_keys_(std::move(held_keys)) {}

std::optional<io::u128> Keyboard::update_events(io::u128) {
  const JoypadBytes bytes = joypad_bytes(held_keys_->snapshot());
  action_ = bytes.action;
  direction_ = bytes.direction;
  return std::nullopt;
}

}  // namespace desktop

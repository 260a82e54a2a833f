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
  const HeldKeys held = held_keys_->snapshot();
  const JoypadBytes bytes = joypad_bytes(held);
  action_ = bytes.action;
  direction_ = bytes.direction;
  const bool save_key = held.test(SDL_SCANCODE_F5);
  if (save_key && !save_key_held_) save_asked_ = true;
  save_key_held_ = save_key;
  return std::nullopt;
}

}  // namespace desktop

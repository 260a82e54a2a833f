#pragma once
// The joypad as read from the keyboard, by physical key position: out of the
// box A or Z, B or X, Backspace (Select), Enter (Start) and the four arrow
// keys; the settings file may bind others.

#include <memory>

#include "desktop/input/host_actions.hpp"
#include "desktop/input/key_map.hpp"
#include "desktop/input/key_set.hpp"
#include "io/interfaces.hpp"

namespace desktop {

/// Action byte (bit 0 A, 1 B, 2 Select, 3 Start) and direction byte (bit 0
/// Right, 1 Left, 2 Up, 3 Down) for a set of held keys; 0 marks a held button.
struct JoypadBytes {
  std::uint8_t action = 0x0F;
  std::uint8_t direction = 0x0F;
};
JoypadBytes joypad_bytes(const HeldKeys& held, const KeyMap& keys = default_key_map());

/// The host keys that reach the run loop: out of the box P, F5, F8, M and the
/// digits 1 to 9 (state slots, never rebound) are presses, Tab and R holds.
/// (F1, F11, Alt+Enter and F12 are the window's own business.)
std::optional<HostPress> host_action_for_key(int scan_code,
                                             const KeyMap& keys = default_key_map());
std::optional<HostHold> host_hold_for_key(int scan_code, const KeyMap& keys = default_key_map());

struct Keyboard final : io::Input {
  explicit Keyboard(std::shared_ptr<KeySet> held_keys,
                    std::shared_ptr<const KeyMap> keys = std::make_shared<KeyMap>());

  std::optional<io::u128> update_events(io::u128 cycles) override;
  std::uint8_t get_action_gamepad_reg() override { return action_; }
  std::uint8_t get_direction_gamepad_reg() override { return direction_; }
  bool save_state() override { return false; }

 private:
  std::shared_ptr<KeySet> held_keys_;
  std::shared_ptr<const KeyMap> keys_;
  // The driver's first poll replaces these before any instruction runs.
  std::uint8_t action_ = 0;
  std::uint8_t direction_ = 0;
};

}  // namespace desktop

#pragma once
// Which action each physical key stands for, built once from the bindings
// and then only read (by the window thread and the machine's Keyboard alike).

#include <array>
#include <optional>

#include "desktop/input/key_set.hpp"
#include "desktop/settings/settings.hpp"

namespace desktop {

struct KeyMap {
  explicit KeyMap(const KeyBindings& bindings = default_key_bindings());

  /// The action of a key; nothing for unbound keys and codes out of range.
  std::optional<BoundAction> action_of(int scan_code) const;

  /// Every key bound to a joypad button, for the bytes of a poll.
  HeldKeys joypad_keys;

 private:
  std::array<std::optional<BoundAction>, kScanCodeCount> actions_{};
};

/// The bindings a run without a settings file uses.
const KeyMap& default_key_map();

}  // namespace desktop

/*
 * Builds a table from scan code to action once from the bindings, and separately marks which codes
 * drive joypad buttons.
 */
#include "desktop/input/key_map.hpp"

namespace desktop {

KeyMap::KeyMap(const KeyBindings& bindings) {
  for (std::size_t action = 0; action < kBoundActionCount; ++action) {
    for (int code : bindings[action]) {
      // Out-of-range codes are dropped. When a code is bound twice, the action with the higher
      // index wins, since it is written last.
      if (code < 0 || code >= static_cast<int>(kScanCodeCount)) continue;
      actions_[static_cast<std::size_t>(code)] = static_cast<BoundAction>(action);
      if (action < kJoypadActionCount) joypad_keys.set(static_cast<std::size_t>(code));
    }
  }
}

std::optional<BoundAction> KeyMap::action_of(int scan_code) const {
  if (scan_code < 0 || scan_code >= static_cast<int>(kScanCodeCount)) return std::nullopt;
  return actions_[static_cast<std::size_t>(scan_code)];
}

// Built on first use from the default bindings and shared after that.
const KeyMap& default_key_map() {
  static const KeyMap defaults;
  return defaults;
}

}  // namespace desktop

#pragma once
// The keys that act on the machine's state rather than on the joypad, read
// from the set of held keys between slices: F8 loads the state file, R held
// rewinds. (F5, the save, goes with the joypad bytes: keyboard.hpp.)

#include <memory>

#include "desktop/input/key_set.hpp"

namespace desktop {

struct StateKeys {
  struct Poll {
    bool load_pressed = false;
    bool rewind_pressed = false;
    bool rewind_held = false;
  };

  explicit StateKeys(std::shared_ptr<KeySet> held_keys) : keys(std::move(held_keys)) {}

  /// What changed since the last poll; a press counts once, however long held.
  Poll poll();

  std::shared_ptr<KeySet> keys;
  bool load_held = false;
  bool rewind_held = false;
};

}  // namespace desktop

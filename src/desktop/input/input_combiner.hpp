#pragma once
// Several joypad sources read as one: a button is held when any source holds it.

#include <memory>
#include <vector>

#include "io/interfaces.hpp"

namespace desktop {

struct InputCombiner final : io::Input {
  explicit InputCombiner(std::vector<std::unique_ptr<io::Input>> inputs);

  /// Polls every source in order; nothing when any source wants nothing,
  /// else the earliest cycle asked for.
  std::optional<io::u128> update_events(io::u128 cycles) override;
  std::uint8_t get_action_gamepad_reg() override;
  std::uint8_t get_direction_gamepad_reg() override;
  /// Asks every source, even after one said yes.
  bool save_state() override;

 private:
  std::vector<std::unique_ptr<io::Input>> inputs_;
};

}  // namespace desktop

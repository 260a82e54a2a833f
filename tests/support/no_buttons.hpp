#pragma once
// A joypad on which nothing is ever pressed, for machines run by a test.

#include <cstdint>
#include <optional>

#include "io/interfaces.hpp"

namespace test_support {

struct NoButtons final : io::Input {
  std::optional<io::u128> update_events(io::u128) override { return std::nullopt; }
  std::uint8_t get_action_gamepad_reg() override { return 0x0F; }
  std::uint8_t get_direction_gamepad_reg() override { return 0x0F; }
  bool save_state() override { return false; }
};

}  // namespace test_support

/*
 * Merges several io::Input sources into one by polling each in order. Register bytes are ANDed
 * together, because a 0 bit marks a held button, so a button pressed on any source reads as
 * pressed.
 */
#include "desktop/input/input_combiner.hpp"

#include <algorithm>

namespace desktop {

InputCombiner::InputCombiner(std::vector<std::unique_ptr<io::Input>> inputs)
    : inputs_(std::move(inputs)) {}

std::optional<io::u128> InputCombiner::update_events(io::u128 cycles) {
  std::optional<io::u128> next;
  // Having no sources at all also counts as wanting nothing.
  bool any_without = inputs_.empty();
  for (const auto& input : inputs_) {
    const std::optional<io::u128> wanted = input->update_events(cycles);
    if (!wanted) {
      any_without = true;
      continue;
    }
    next = next ? std::min(*next, *wanted) : *wanted;
  }
  if (any_without) return std::nullopt;
  return next;
}

std::uint8_t InputCombiner::get_action_gamepad_reg() {
  std::uint8_t byte = 0xFF;
  // Example: 0x0E from one source and 0x0D from another give 0x0C, so A and B both read as held.
  // With no sources the byte stays 0xFF.
  for (const auto& input : inputs_) byte &= input->get_action_gamepad_reg();
  return byte;
}

std::uint8_t InputCombiner::get_direction_gamepad_reg() {
  std::uint8_t byte = 0xFF;
  for (const auto& input : inputs_) byte &= input->get_direction_gamepad_reg();
  return byte;
}

bool InputCombiner::save_state() {
  bool wanted = false;
  // The call comes before ||, so short-circuiting never skips a source.
  for (const auto& input : inputs_) wanted = input->save_state() || wanted;
  return wanted;
}

}  // namespace desktop

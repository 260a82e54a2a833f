#pragma once
// A joypad source that plays an input record file back: each record's bytes
// take effect at the first poll whose cycle count reaches the record's stamp.
//
// States:
//   waiting (next_cycle set)  -> one record applied, next stamp read
//                                [update_events at or beyond next_cycle]
//   exhausted (no next_cycle) -> never left; the last bytes stay in force.
// The constructor enters waiting when the file holds a whole stamp, else
// exhausted.

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/input/record_format.hpp"
#include "io/interfaces.hpp"

namespace desktop {

struct GamepadReplay final : io::Input {
  /// Opens the file at `path` and reads the first stamp; stops the program
  /// when the file can't be opened or read.
  explicit GamepadReplay(const std::string& path);

  /// Applies at most one record per call; returns the stamp still to come.
  std::optional<io::u128> update_events(io::u128 cycles) override;
  std::uint8_t get_action_gamepad_reg() override { return action; }
  std::uint8_t get_direction_gamepad_reg() override { return direction; }
  bool save_state() override { return false; }

  /// Applies every record stamped before `cycles` at once: the replay goes on
  /// from a state taken at that count as if it had run up to it.
  void skip_to(io::u128 cycles);

  void apply_next_record(io::u128 cycles);
  void read_next_stamp();

  BlockReader file;
  std::optional<io::u128> next_cycle;
  std::uint8_t action = 0xFF;
  std::uint8_t direction = 0xFF;
};

}  // namespace desktop

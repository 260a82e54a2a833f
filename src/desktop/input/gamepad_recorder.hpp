#pragma once
// A joypad source that writes every change of the source it wraps to an input
// record file, stamped with the cycle count of the poll that saw it.
//
// One state, recording: from construction until the recorder is released,
// which closes the file. Each record reaches the file within update_events.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "desktop/input/record_format.hpp"
#include "io/interfaces.hpp"
#include "logs/repeated_error.hpp"

namespace desktop {

struct GamepadRecorder final : io::Input {
  /// Creates or empties the file at `path`; stops the program when it can't.
  GamepadRecorder(std::unique_ptr<io::Input> inner, const std::string& path);

  /// Returns what the wrapped source returns, so a recorded replay is still
  /// polled up to each of its stamps and stays exact.
  std::optional<io::u128> update_events(io::u128 cycles) override;
  std::uint8_t get_action_gamepad_reg() override { return last_action; }
  std::uint8_t get_direction_gamepad_reg() override { return last_direction; }
  /// Never asks the wrapped source: a recorded run saves no state.
  bool save_state() override { return false; }

  /// One write of the whole record; a failure is logged and loses only this record.
  void write_record(io::u128 cycles, std::uint8_t action, std::uint8_t direction);

  std::unique_ptr<io::Input> inner;
  FileDescriptor file;
  // 0xFF is never reported by keyboard or controller, so their first poll
  // always writes a record.
  std::uint8_t last_action = 0xFF;
  std::uint8_t last_direction = 0xFF;
  /// File length after the last record written whole.
  off_t whole_records_end = 0;
  /// A full disk fails every record from then on.
  logs::RepeatedError write_failures;
};

}  // namespace desktop

#pragma once
// The program's machine runs: build the devices the options select, drive a
// Gameboy until it stops or the window closes, then end or start afresh.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktop/load_save/file_paths.hpp"
#include "main/cli.hpp"

namespace app {

inline constexpr const char* kTitle = "Vellumar";
inline constexpr const char* kSaveFile = "vellumar.sav";

/// What the developer runner adds to a run; empty for the shipped program.
struct RunnerOptions {
  std::optional<std::span<const std::uint8_t>> rom;
  std::optional<std::span<const std::uint8_t>> bootrom;
  std::optional<std::uint64_t> frames;
  std::optional<std::string> screenshot;
  /// With `screenshot` and `frames`: every frame from this one on is written
  /// too, as the screenshot's name with the frame number before its extension.
  std::optional<std::uint64_t> screenshots_from;
  /// Every sound sample the machine makes goes to this file (no window sound).
  std::optional<std::string> samples;
  bool serial_log = false;
  /// Step every device after every instruction, as the event-driven driver
  /// must appear to: the two runs are compared by the lockstep tests.
  bool reference_driver = false;
  /// The battery save; the game's own kSaveFile when empty.
  std::optional<std::string> save_file;
  /// The image files the run was started from, which nothing may write over.
  std::vector<desktop::GuardedFile> images;
};

/// Everything after parsing: log set-up, listening socket, the runs. Returns
/// the exit status; a stop travels out as logs::Stop.
int run_program(const Cli& cli, const RunnerOptions& runner = {});

}  // namespace app

#pragma once
// Storage of the compiled-in boot ROM and game, and of the battery RAM in the
// save file (how a save is written safely: save_file.hpp).

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "logs/logs.hpp"
#include "logs/stop.hpp"

namespace desktop {

struct StaticRom {
  std::string save_path;
  /// The images to load; the compiled-in ones unless the developer runner
  /// supplies others (it keeps them alive for the whole process).
  std::span<const std::uint8_t> boot_image;
  std::span<const std::uint8_t> game_image;

  explicit StaticRom(std::string path);
  StaticRom(std::string path, std::span<const std::uint8_t> boot,
            std::span<const std::uint8_t> game)
      : save_path(std::move(path)), boot_image(boot), game_image(game) {}

  /// Logs the header bytes, refuses colour cartridges, copies the 256-byte boot ROM.
  void load_bootrom(std::span<std::uint8_t> buffer) const;
  /// Copies the 131,072-byte game.
  void load_rom(std::span<std::uint8_t> buffer) const;
  /// Fills the buffer from the save file, which must be a regular file; the
  /// error text on failure.
  std::optional<std::string> load_external_ram(std::span<std::uint8_t> buffer) const;
  /// Writes the buffer as the save file; the system's error text on failure.
  std::optional<std::string> save_external_ram(std::span<const std::uint8_t> buffer) const;

  template <class State>
  [[noreturn]] void dump_state(const State&) const {
    logs::stop("not implemented");
  }

  /// Asked for by the gamepad's North button during play: ending the program
  /// there would lose the player's unsaved progress, so it only reports.
  template <class State>
  void save_state(const State&) const {
    logs::elog(logs::LogLevel::Error, "Saving the machine state is not implemented");
  }

  template <class State>
  [[noreturn]] void load_state(State&) const {
    logs::stop("not implemented");
  }
};

}  // namespace desktop

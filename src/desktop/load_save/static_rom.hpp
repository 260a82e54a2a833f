#pragma once
// Storage of the compiled-in boot ROM and game, and of the battery RAM in the
// save file (how a save is written safely: save_file.hpp), and of the
// machine states in the state file (state_file.hpp).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/load_save/file_paths.hpp"
#include "desktop/load_save/state_file.hpp"
#include "desktop/screen_messages.hpp"

namespace desktop {

struct StaticRom {
  std::string save_path;
  /// Where states are saved and loaded: --state-file, else beside the save.
  std::string state_path;
  /// What a state must never replace: the save, the record files, the images.
  std::vector<GuardedFile> guarded;
  /// The images to load; the compiled-in ones unless the developer runner
  /// supplies others (it keeps them alive for the whole process).
  std::span<const std::uint8_t> boot_image;
  std::span<const std::uint8_t> game_image;
  /// Where a battery save that failed is also said on screen; none headless.
  std::shared_ptr<ScreenMessages> messages;

  explicit StaticRom(std::string path);
  StaticRom(std::string path, std::span<const std::uint8_t> boot,
            std::span<const std::uint8_t> game)
      : save_path(std::move(path)),
        state_path(default_state_path(save_path)),
        boot_image(boot),
        game_image(game) {}

  /// Logs the header bytes, refuses colour cartridges, copies the 256-byte boot ROM.
  void load_bootrom(std::span<std::uint8_t> buffer) const;
  /// Copies the 131,072-byte game.
  void load_rom(std::span<std::uint8_t> buffer) const;
  /// Fills the buffer from the save file, which must be a regular file; the
  /// error text on failure.
  std::optional<std::string> load_external_ram(std::span<std::uint8_t> buffer) const;
  /// Writes the buffer as the save file; the system's error text on failure.
  std::optional<std::string> save_external_ram(std::span<const std::uint8_t> buffer) const;

  /// Writes the state file for a machine state, as safely as a save; the
  /// worded error on failure, and when the state file has become one of the
  /// guarded files. Logs where it went.
  std::optional<std::string> save_state(std::span<const std::uint8_t> machine) const;
  /// Whether something (a file, a link, anything) is at the state file's path.
  bool state_exists() const;

  /// The machine state of the state file, or the worded refusal when the file
  /// is missing, from another cartridge or version, truncated or damaged.
  UnpackedState load_state() const;

  /// The worded refusal of a state file whose machine fields were refused.
  std::string state_refusal(std::string_view reason) const;
};

}  // namespace desktop

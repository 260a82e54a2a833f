#pragma once
// The player's settings, from "settings.toml" in the user's configuration
// folder. The program only reads the file: a value that is wrong is reported
// (file and line) and its default used, so a typo never costs the rest.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

/// Everything a key or a pad's button can be bound to: the eight joypad
/// buttons, then the host keys. Several keys (or buttons) may share one
/// action; one key (or button) serves one action.
enum class BoundAction : std::uint8_t {
  A, B, Select, Start, Right, Left, Up, Down,
  Pause, SaveState, LoadState, FastForward, Rewind, Mute,
};
inline constexpr std::size_t kBoundActionCount = 14;
inline constexpr std::size_t kJoypadActionCount = 8;

/// The name of an action in the file's [keys] and [buttons] tables.
std::string_view bound_action_name(BoundAction action);

/// SDL scan codes per action, by physical key position.
using KeyBindings = std::array<std::vector<int>, kBoundActionCount>;
KeyBindings default_key_bindings();

/// SDL controller buttons per action, by position on the pad.
using ButtonBindings = std::array<std::vector<int>, kBoundActionCount>;
ButtonBindings default_button_bindings();
/// The name of a controller button in the file's [buttons] table ("south",
/// "left_shoulder" ...); empty for a button without one.
std::string_view button_name(int button);

/// The four shades of a palette, lightest first, as 0x00RRGGBB.
using PaletteShades = std::array<std::uint32_t, 4>;
struct NamedPalette {
  std::string_view name;
  PaletteShades shades;
};
/// The palettes a file may name; the first is the default.
const std::vector<NamedPalette>& palettes();

inline constexpr int kMinScale = 1;
inline constexpr int kMaxScale = 8;
inline constexpr int kMaxRewindSeconds = 60;

struct Settings {
  KeyBindings keys = default_key_bindings();
  ButtonBindings buttons = default_button_bindings();
  int volume = 100;  // percent
  std::string palette{palettes().front().name};
  int scale = 4;
  bool pause_when_away = true;
  int rewind_seconds = 30;

  const PaletteShades& palette_shades() const;
};

struct SettingsRead {
  Settings settings;
  /// One line per fault, each naming the file and the line.
  std::vector<std::string> messages;
};

/// $XDG_CONFIG_HOME/vellumar/settings.toml, or ~/.config/... when that is
/// unset or not absolute; empty when neither variable helps.
std::filesystem::path settings_path();

/// Reads the file; a missing file gives the defaults and no message.
SettingsRead read_settings(const std::filesystem::path& path);
/// The same from text already read, `path` naming it in the messages.
SettingsRead parse_settings(std::string_view text, const std::string& path);

}  // namespace desktop

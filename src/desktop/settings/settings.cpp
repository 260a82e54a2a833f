/*
 * Turns the TOML settings file into a Settings value, keeping every default whose entry is missing
 * or wrong and collecting one message per fault with its line. parse_settings hands the parsed
 * root to Reader::top, which walks the entries in file order and sends each to a checker for
 * numbers, booleans, the palette or a binding table. Binding tables name keys by SDL scan code
 * name and pad buttons by kButtonNames. They refuse reserved keys and second claims, and take a
 * key given to one action out of other actions' defaults. A syntax error anywhere gives the
 * defaults for everything.
 */
#include "desktop/settings/settings.hpp"

#include <SDL2/SDL_gamecontroller.h>
#include <SDL2/SDL_keyboard.h>
#include <SDL2/SDL_scancode.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <toml++/toml.h>

#include "desktop/user_folders.hpp"
#include "display/display.hpp"

namespace desktop {
namespace {

// Same order as BoundAction, which bound_action_name and Reader::bindings index by; these are the
// names in the file's [keys] and [buttons].
constexpr std::array<std::string_view, kBoundActionCount> kActionNames = {
    "a", "b", "select", "start", "right", "left", "up", "down",
    "pause", "save_state", "load_state", "fast_forward", "rewind", "mute",
};

/// Keys the window keeps for itself: the slots, the help panel, full
/// screen and the screenshot.
bool reserved_key(int code) {
  // Digits 1 to 9, F1, F11 and F12; a file binding on any of them is refused.
  return (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) || code == SDL_SCANCODE_F1 ||
         code == SDL_SCANCODE_F11 || code == SDL_SCANCODE_F12;
}

/// The pad's buttons by position; SDL names the face buttons after an
/// Xbox pad's labels (its "A" is the South button).
constexpr std::array<std::pair<std::string_view, SDL_GameControllerButton>, 15> kButtonNames = {{
    {"south", SDL_CONTROLLER_BUTTON_A},
    {"east", SDL_CONTROLLER_BUTTON_B},
    {"west", SDL_CONTROLLER_BUTTON_X},
    {"north", SDL_CONTROLLER_BUTTON_Y},
    {"back", SDL_CONTROLLER_BUTTON_BACK},
    {"guide", SDL_CONTROLLER_BUTTON_GUIDE},
    {"start", SDL_CONTROLLER_BUTTON_START},
    {"left_stick", SDL_CONTROLLER_BUTTON_LEFTSTICK},
    {"right_stick", SDL_CONTROLLER_BUTTON_RIGHTSTICK},
    {"left_shoulder", SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
    {"right_shoulder", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
    {"dpad_up", SDL_CONTROLLER_BUTTON_DPAD_UP},
    {"dpad_down", SDL_CONTROLLER_BUTTON_DPAD_DOWN},
    {"dpad_left", SDL_CONTROLLER_BUTTON_DPAD_LEFT},
    {"dpad_right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
}};

/// What the file binds in one table: keys or the pad's buttons.
struct BindingKind {
  // The table's name in the file, also the prefix in messages such as "keys.a".
  std::string_view table;
  // The singular noun used in messages: key or button.
  std::string_view thing;
  // A valid name shown when an entry is not a string.
  std::string_view example;
  /// Codes run from 0 to this, less one.
  std::size_t codes;
  /// -1 for a name that is none.
  int (*code_of)(const std::string& name);
  // True for codes the file may not bind.
  bool (*reserved)(int code);
};

int scan_code_of(const std::string& name) {
  // SDL gives SDL_SCANCODE_UNKNOWN for a name it doesn't know; that becomes -1 so bindings reports
  // it.
  const int code = SDL_GetScancodeFromName(name.c_str());
  return code == SDL_SCANCODE_UNKNOWN ? -1 : code;
}

int button_of(const std::string& name) {
  // Names must match exactly, so "South" is no button name.
  for (const auto& [known, button] : kButtonNames) {
    if (known == name) return button;
  }
  return -1;
}

// Key codes span every SDL scan code; buttons span every SDL controller button, and no button is
// reserved.
const BindingKind kKeys{"keys", "key", "Z", SDL_NUM_SCANCODES, scan_code_of, reserved_key};
const BindingKind kButtons{"buttons", "button", "south", SDL_CONTROLLER_BUTTON_MAX, button_of,
                           [](int) { return false; }};

/// Text from the file as a message quotes it: a control character (a line
/// break written as an escape, say) could otherwise forge a log line.
std::string printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    // Example: a name holding a line break, a\nb, is shown as a?b.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return shown;
}

/// The table's entries as the file has them (the table sorts by name), so
/// that the first of two claims on a key is the one higher up.
std::vector<std::pair<const toml::key*, const toml::node*>> in_file_order(
    const toml::table& table) {
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  for (const auto& [key, node] : table) entries.emplace_back(&key, &node);
  // Stable sort by where each key starts in the source, since the table itself iterates by name.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& left, const auto& right) {
    return left.first->source().begin < right.first->source().begin;
  });
  return entries;
}

/// Collects the faults of one file, each with its line.
struct Reader {
  // Held by reference: a Reader must not outlive the path string it was built with.
  const std::string& path;
  std::vector<std::string> messages;

  void fault(const toml::source_region& where, const std::string& what) {
    messages.push_back(fmt::format("{}:{}: {}", path, where.begin.line, what));
  }

  /// A whole number in [low, high]; the default stays otherwise.
  void whole_number(const toml::key& key, const toml::node& node, int low, int high, int& out) {
    // value_exact accepts only a TOML integer, so 2.0 or "2" is a fault, not a conversion.
    // Example: volume = 150 gives "volume" must be 0 to 100, not 150; using 100.
    const auto value = node.value_exact<std::int64_t>();
    if (!value) {
      fault(node.source(), fmt::format("\"{}\" must be a whole number; using {}", key.str(), out));
    } else if (*value < low || *value > high) {
      fault(node.source(), fmt::format("\"{}\" must be {} to {}, not {}; using {}", key.str(), low,
                                       high, *value, out));
    } else {
      out = static_cast<int>(*value);
    }
  }

  void boolean(const toml::key& key, const toml::node& node, bool& out) {
    if (const auto value = node.value_exact<bool>()) {
      out = *value;
    } else {
      fault(node.source(), fmt::format("\"{}\" must be true or false; using {}", key.str(),
                                       out ? "true" : "false"));
    }
  }

  void palette(const toml::key& key, const toml::node& node, std::string& out) {
    // Empty when the entry is not a string; it then matches no palette and falls through to the
    // fault.
    const auto value = node.value_exact<std::string>();
    for (const NamedPalette& known : palettes()) {
      if (value && *value == known.name) {
        out = *value;
        return;
      }
    }
    // The fault lists every known name in palettes() order, e.g. green, grey, amber, ice.
    std::string names;
    for (const NamedPalette& known : palettes()) {
      names += (names.empty() ? "" : ", ") + std::string(known.name);
    }
    fault(node.source(),
          fmt::format("\"{}\" must be one of {}; using {}", key.str(), names, out));
  }

  /// [keys] or [buttons]: each action a name or a list of them.
  void bindings(const toml::table& table, const BindingKind& kind,
                std::array<std::vector<int>, kBoundActionCount>& bound) {
    // Marks every action the file names: such an action loses all its defaults, even when every
    // name it gives is faulty.
    std::array<bool, kBoundActionCount> from_file{};
    std::array<std::vector<int>, kBoundActionCount> chosen;
    // Which action of the file took each key (or button) first.
    std::vector<std::optional<std::size_t>> owner(kind.codes);
    for (const auto& [key, node] : in_file_order(table)) {
      // Linear search of the action names; with no match, action ends equal to kBoundActionCount.
      std::size_t action = 0;
      while (action < kBoundActionCount && kActionNames[action] != key->str()) ++action;
      if (action == kBoundActionCount) {
        fault(key->source(), fmt::format("unknown key \"{}.{}\" (ignored)", kind.table,
                                         printable(key->str())));
        continue;
      }
      std::vector<const toml::node*> names;
      // A single value or an array of them; a value that is not a string is reported below through
      // value_exact.
      if (const toml::array* list = node->as_array()) {
        for (const toml::node& item : *list) names.push_back(&item);
      } else {
        names.push_back(node);
      }
      from_file[action] = true;
      const std::string place = fmt::format("{}.{}", kind.table, key->str());
      for (const toml::node* name_node : names) {
        const auto name = name_node->value_exact<std::string>();
        if (!name) {
          fault(name_node->source(), fmt::format("\"{}\" takes {} names in quotes, like \"{}\"",
                                                 place, kind.thing, kind.example));
          continue;
        }
        const int code = kind.code_of(*name);
        // Also checked against kind.codes, because owner is only that long.
        if (code < 0 || static_cast<std::size_t>(code) >= kind.codes) {
          fault(name_node->source(), fmt::format("no {} is named \"{}\" (in \"{}\")", kind.thing,
                                                 printable(*name), place));
        } else if (kind.reserved(code)) {
          fault(name_node->source(),
                fmt::format("{} \"{}\" is kept for the program's own use (in \"{}\")",
                            kind.thing, *name, place));
        } else if (owner[code]) {
          // The first claim in file order wins, even when the same action names a code twice.
          fault(name_node->source(),
                fmt::format("{} \"{}\" is already bound to \"{}\"; not bound to \"{}\"",
                            kind.thing, *name, kActionNames[*owner[code]], key->str()));
        } else {
          owner[code] = action;
          chosen[action].push_back(code);
        }
      }
    }
    // Example with the default keys: the file sets only a = "X". Action a becomes just X. b is not
    // in the file, so its default X, now owned by a, is dropped and b keeps only B.
    for (std::size_t action = 0; action < kBoundActionCount; ++action) {
      if (from_file[action]) {
        bound[action] = std::move(chosen[action]);
        continue;
      }
      // A default the file gave to another action goes with it.
      std::erase_if(bound[action], [&](int code) { return owner[code].has_value(); });
    }
  }

  void top(const toml::table& root, Settings& settings) {
    for (const auto& [key_in_file, node_in_file] : in_file_order(root)) {
      const toml::key& key = *key_in_file;
      const toml::node& node = *node_in_file;
      const std::string_view name = key.str();
      // A keys or buttons entry that is not a table falls through to the "must be a table" fault
      // further down.
      if (name == "keys" && node.is_table()) {
        bindings(*node.as_table(), kKeys, settings.keys);
      } else if (name == "buttons" && node.is_table()) {
        bindings(*node.as_table(), kButtons, settings.buttons);
      } else if (name == "volume") {
        whole_number(key, node, 0, 100, settings.volume);
      } else if (name == "palette") {
        palette(key, node, settings.palette);
      } else if (name == "scale") {
        whole_number(key, node, kMinScale, kMaxScale, settings.scale);
      } else if (name == "pause_when_away") {
        boolean(key, node, settings.pause_when_away);
      } else if (name == "rewind_seconds") {
        whole_number(key, node, 1, kMaxRewindSeconds, settings.rewind_seconds);
      } else if (name == "keys" || name == "buttons") {
        // Example: "keys" must be a table: [keys].
        fault(node.source(), fmt::format("\"{0}\" must be a table: [{0}]", name));
      } else {
        fault(key.source(), fmt::format("unknown key \"{}\" (ignored)", printable(name)));
      }
    }
  }
};

}  // namespace

std::string_view bound_action_name(BoundAction action) {
  // Relies on the enum values running from 0 in the order of kActionNames.
  return kActionNames[static_cast<std::size_t>(action)];
}

KeyBindings default_key_bindings() {
  KeyBindings keys;
  auto bind = [&](BoundAction action, std::initializer_list<SDL_Scancode> codes) {
    for (SDL_Scancode code : codes) keys[static_cast<std::size_t>(action)].push_back(code);
  };
  // By position: main-block Enter and the arrow block, never the keypad's.
  bind(BoundAction::A, {SDL_SCANCODE_A, SDL_SCANCODE_Z});
  bind(BoundAction::B, {SDL_SCANCODE_B, SDL_SCANCODE_X});
  bind(BoundAction::Select, {SDL_SCANCODE_BACKSPACE});
  bind(BoundAction::Start, {SDL_SCANCODE_RETURN});
  bind(BoundAction::Right, {SDL_SCANCODE_RIGHT});
  bind(BoundAction::Left, {SDL_SCANCODE_LEFT});
  bind(BoundAction::Up, {SDL_SCANCODE_UP});
  bind(BoundAction::Down, {SDL_SCANCODE_DOWN});
  bind(BoundAction::Pause, {SDL_SCANCODE_P});
  bind(BoundAction::SaveState, {SDL_SCANCODE_F5});
  bind(BoundAction::LoadState, {SDL_SCANCODE_F8});
  bind(BoundAction::FastForward, {SDL_SCANCODE_TAB});
  bind(BoundAction::Rewind, {SDL_SCANCODE_R});
  bind(BoundAction::Mute, {SDL_SCANCODE_M});
  return keys;
}

ButtonBindings default_button_bindings() {
  ButtonBindings buttons;
  auto bind = [&](BoundAction action, SDL_GameControllerButton button) {
    buttons[static_cast<std::size_t>(action)].push_back(button);
  };
  bind(BoundAction::A, SDL_CONTROLLER_BUTTON_B);  // East
  bind(BoundAction::B, SDL_CONTROLLER_BUTTON_A);  // South
  bind(BoundAction::Select, SDL_CONTROLLER_BUTTON_BACK);
  bind(BoundAction::Start, SDL_CONTROLLER_BUTTON_START);
  bind(BoundAction::Right, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  bind(BoundAction::Left, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
  bind(BoundAction::Up, SDL_CONTROLLER_BUTTON_DPAD_UP);
  bind(BoundAction::Down, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  bind(BoundAction::Pause, SDL_CONTROLLER_BUTTON_GUIDE);
  bind(BoundAction::SaveState, SDL_CONTROLLER_BUTTON_Y);  // North
  bind(BoundAction::LoadState, SDL_CONTROLLER_BUTTON_X);  // West
  bind(BoundAction::FastForward, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  // Mute gets no default button, so its list stays empty unless the file gives one.
  bind(BoundAction::Rewind, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
  return buttons;
}

std::string_view button_name(int button) {
  for (const auto& [name, known] : kButtonNames) {
    if (known == button) return name;
  }
  // An empty view for any button missing from kButtonNames.
  return {};
}

const std::vector<NamedPalette>& palettes() {
  // Built once, on the first call. The order sets the default, which is green, and the order of
  // names in fault messages.
  static const std::vector<NamedPalette> known = {
      {"green", display::kShades},
      {"grey", {0x00FFFFFF, 0x00AAAAAA, 0x00555555, 0x00000000}},
      {"amber", {0x00FFE8B0, 0x00D89840, 0x00884818, 0x00281000}},
      {"ice", {0x00E8F4FF, 0x0090B8E0, 0x00406890, 0x00101830}},
  };
  return known;
}

const PaletteShades& Settings::palette_shades() const {
  for (const NamedPalette& known : palettes()) {
    if (known.name == palette) return known.shades;
  }
  // An unknown name falls back to the first palette; Reader::palette never stores such a name from
  // a file.
  return palettes().front().shades;
}

std::filesystem::path settings_path() {
  const std::filesystem::path config = user_folder("XDG_CONFIG_HOME", ".config");
  // An empty folder stays an empty path, and read_settings then returns the defaults.
  return config.empty() ? config : config / "vellumar" / "settings.toml";
}

SettingsRead read_settings(const std::filesystem::path& path) {
  std::error_code error;
  // A missing file, or an error while checking (exists with an error_code then gives false),
  // yields the defaults and no message.
  if (path.empty() || !std::filesystem::exists(path, error)) return {};
  std::ifstream file(path, std::ios::binary);
  // A directory of that name, or a file that won't open, gives the defaults with one message.
  if (!std::filesystem::is_regular_file(path, error) || !file.is_open()) {
    return {Settings{}, {fmt::format("{}: cannot be read; using the defaults", path.string())}};
  }
  std::ostringstream text;
  // The whole file is read in binary, so the parser sees its bytes unchanged.
  text << file.rdbuf();
  return parse_settings(text.str(), path.string());
}

SettingsRead parse_settings(std::string_view text, const std::string& path) {
  SettingsRead read;
  Reader reader{path, {}};
  try {
    // The path goes along so that parse errors carry it as their source.
    const toml::table root = toml::parse(text, path);
    reader.top(root, read.settings);
  } catch (const toml::parse_error& error) {
    // One message at the error's line; with a syntax error anywhere, every setting keeps its
    // default.
    reader.fault(error.source(),
                 fmt::format("{}; using the defaults", printable(error.description())));
    read.settings = Settings{};
  }
  read.messages = std::move(reader.messages);
  return read;
}

}  // namespace desktop

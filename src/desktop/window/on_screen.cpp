/*
 * Builds the text the window writes over the picture: the opacity of the latest message, and the
 * lines of the F1 panel. keys_help asks key_labels to scan the KeyMap and button_labels to read
 * the pad bindings for each action, then lays both out in padded columns beside what the action
 * does; message_alpha turns a message's age into how opaque it is drawn.
 */
#include "desktop/window/on_screen.hpp"

#include <SDL2/SDL_gamecontroller.h>
#include <SDL2/SDL_keyboard.h>
#include <fmt/format.h>

#include <string_view>

namespace desktop {
namespace {

/// The keys of an action by the names on their caps, "-" for none.
std::string key_labels(const KeyMap& keys, BoundAction action) {
  std::string labels;
  // Every scancode is tried, so an action bound to several keys lists them all, in scancode order,
  // joined by commas.
  for (int code = 0; code < static_cast<int>(kScanCodeCount); ++code) {
    if (keys.action_of(code) != action) continue;
    std::string_view name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    // SDL calls this key "Return"; the panel uses the name printed on the key.
    if (name == "Return") name = "Enter";
    if (!labels.empty()) labels += ", ";
    labels += name;
  }
  // A dash keeps the key column filled for an action with no key.
  return labels.empty() ? "-" : labels;
}

/// A pad button as the panel names it; a direction's own d-pad button is
/// just "d-pad" on that direction's line.
std::string_view button_label(int button, BoundAction action) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return "South";
    case SDL_CONTROLLER_BUTTON_B: return "East";
    case SDL_CONTROLLER_BUTTON_X: return "West";
    case SDL_CONTROLLER_BUTTON_Y: return "North";
    case SDL_CONTROLLER_BUTTON_BACK: return "Back";
    case SDL_CONTROLLER_BUTTON_GUIDE: return "Guide";
    case SDL_CONTROLLER_BUTTON_START: return "Start";
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return "L stick";
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return "R stick";
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return "L shoulder";
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return "R shoulder";
    // On its own direction's line the button reads just "d-pad"; bound to any other action it
    // keeps its direction, for example "d-pad up" on the A line.
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return action == BoundAction::Up ? "d-pad" : "d-pad up";
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return action == BoundAction::Down ? "d-pad" : "d-pad down";
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return action == BoundAction::Left ? "d-pad" : "d-pad left";
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return action == BoundAction::Right ? "d-pad" : "d-pad right";
    // Any button outside the named set shows as "?".
    default: return "?";
  }
}

/// The pad's buttons of an action, "" for none.
std::string button_labels(const ButtonBindings& buttons, BoundAction action) {
  std::string labels;
  // The bindings are indexed by the action's enum value, and its buttons are listed in the order
  // they are stored.
  for (const int button : buttons[static_cast<std::size_t>(action)]) {
    if (!labels.empty()) labels += ", ";
    labels += button_label(button, action);
  }
  return labels;
}

}  // namespace

std::uint8_t message_alpha(std::chrono::steady_clock::duration age) {
  // A negative age, a message stamped later than now, counts as just arrived.
  if (age < std::chrono::steady_clock::duration::zero()) return 255;
  if (age >= kMessageTime) return 0;
  const auto left = kMessageTime - age;
  // Opaque until the last kMessageFade of kMessageTime: with 2000 ms and 500 ms, any age up to
  // 1500 ms gives 255.
  if (left >= kMessageFade) return 255;
  // Falls in a straight line over the fade: at age 1800 ms, 200 ms are left and 255 * 200 / 500
  // gives 102.
  return static_cast<std::uint8_t>(255 * left / kMessageFade);
}

std::vector<std::string> keys_help(const KeyMap& keys, const ButtonBindings& buttons) {
  // Columns: what it does, the key, the pad's button.
  const auto line = [&](std::string_view what, BoundAction action) {
    // Columns 21 and 13 characters wide; the pad column comes last and is not padded.
    std::string text = fmt::format("{:<21}{:<13}{}", what, key_labels(keys, action),
                                   button_labels(buttons, action));
    // Trims the padding that an empty pad column leaves behind the key, so a key-only line ends at
    // its key.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  const auto fixed = [](std::string_view what, std::string_view key) {
    return fmt::format("{:<21}{}", what, key);
  };
  // The header is padded to the same 21 and 13 character columns as the lines below.
  std::vector<std::string> lines = {"KEYS AND BUTTONS     KEY          PAD", ""};
  const auto bound_alone = [&](BoundAction action, std::string_view key) {
    // True only when the action's one key is the arrow of that name and its one button is its own
    // d-pad direction, which button_label shortens to "d-pad".
    return key_labels(keys, action) == key && button_labels(buttons, action) == "d-pad";
  };
  // All four directions at these bindings collapse into one Joypad line; any change to one of them
  // shows each direction on its own line.
  if (bound_alone(BoundAction::Up, "Up") && bound_alone(BoundAction::Down, "Down") &&
      bound_alone(BoundAction::Left, "Left") && bound_alone(BoundAction::Right, "Right")) {
    lines.push_back("Joypad               arrows       d-pad");
  } else {
    lines.push_back(line("Up", BoundAction::Up));
    lines.push_back(line("Down", BoundAction::Down));
    lines.push_back(line("Left", BoundAction::Left));
    lines.push_back(line("Right", BoundAction::Right));
  }
  lines.push_back(line("A", BoundAction::A));
  lines.push_back(line("B", BoundAction::B));
  lines.push_back(line("Start", BoundAction::Start));
  lines.push_back(line("Select", BoundAction::Select));
  lines.push_back("");
  lines.push_back(line("Pause", BoundAction::Pause));
  lines.push_back(line("Fast-forward (hold)", BoundAction::FastForward));
  lines.push_back(line("Rewind (hold)", BoundAction::Rewind));
  // The slot choice, screenshot, full screen and help keys are not in the KeyMap, so their keys
  // are written as fixed text.
  lines.push_back(fixed("State slot", "1 to 9"));
  lines.push_back(line("Save state", BoundAction::SaveState));
  lines.push_back(line("Load state", BoundAction::LoadState));
  lines.push_back(line("Mute", BoundAction::Mute));
  lines.push_back(fixed("Screenshot", "F12"));
  lines.push_back("Full screen          F11 or Alt+Enter");
  lines.push_back(fixed("This help", "F1"));
  lines.push_back("");
  lines.push_back("Press F1 again to close");
  return lines;
}

}  // namespace desktop

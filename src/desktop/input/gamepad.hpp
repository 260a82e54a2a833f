#pragma once
// The joypad as read from the first connected game controller, by button
// position; out of the box East is A, South B, Back Select, Start and the
// directional pad. With a set of host actions it also posts the host
// buttons: Guide pauses, North saves the state and West loads it, the right
// shoulder fast-forwards, the left one rewinds. The settings file's
// [buttons] may bind others, several to an action.
//
// States: no pad <-> active pad. update_events moves between them: it drops a
// pad that is no longer attached ("Gamepad disconnected: {id}") and, one poll
// later, takes the first controller listed ("Gamepad connected: {id}").
//
// Everything here runs on the machine thread. The window thread's event loop
// never touches controllers (automatic joystick updates are switched off), and
// controller events are not queued: update_events brings the button states up
// to date itself, so a headless run keeps the gamepad working. It asks SDL at
// most every kPollInterval of wall-clock time: a fast headless run starts tens
// of thousands of slices a second, and each ask costs system calls. Without a
// pad it only looks for one plugged in, every kSearchInterval.

#include <SDL2/SDL_gamecontroller.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "desktop/input/host_actions.hpp"
#include "desktop/screen_messages.hpp"
#include "desktop/settings/settings.hpp"
#include "io/interfaces.hpp"

namespace desktop {

struct Gamepad final : io::Input {
  static constexpr std::chrono::milliseconds kPollInterval{2};
  static constexpr std::chrono::milliseconds kSearchInterval{250};

  /// Stops the program when SDL's controller support cannot start. Without
  /// `host_actions` the host buttons do nothing; with `messages`, a pad
  /// connected or removed is also said on screen.
  explicit Gamepad(std::shared_ptr<HostActions> host_actions = nullptr,
                   std::shared_ptr<ScreenMessages> messages = nullptr,
                   ButtonBindings buttons = default_button_bindings());
  ~Gamepad() override;
  Gamepad(const Gamepad&) = delete;
  Gamepad& operator=(const Gamepad&) = delete;

  std::optional<io::u128> update_events(io::u128 cycles) override;
  std::uint8_t get_action_gamepad_reg() override;
  std::uint8_t get_direction_gamepad_reg() override;
  /// Never: North asks for a save through the host actions.
  bool save_state() override { return false; }

  /// Brings the buttons up to date and posts the host buttons only: a paused
  /// run loop polls no joypad, yet Guide must still resume it.
  void poll_host_buttons();

 private:
  void post_host_buttons();
  /// Posts `posted` when a button of `bound` has gone down since the last look.
  void post_on_press(BoundAction bound, HostAction posted);
  /// The joypad byte of four actions from `first` on, a bit each.
  std::uint8_t joypad_byte(BoundAction first) const;
  bool connected() const;
  /// Whether a button bound to `action` is down.
  bool pressed(BoundAction action) const;
  /// Takes the first listed controller; false when there is none.
  bool take_first_pad();
  void drop_pad();
  void say(std::string text);

  SDL_GameController* active_pad_ = nullptr;
  SDL_JoystickID active_id_ = -1;
  std::string active_name_;
  std::shared_ptr<HostActions> host_actions_;
  std::shared_ptr<ScreenMessages> messages_;
  ButtonBindings buttons_;
  /// The actions' buttons as last seen down, so that a held one acts once.
  std::array<bool, kBoundActionCount> was_down_{};
  SDL_JoystickID unopenable_id_ = -1;
  std::optional<std::chrono::steady_clock::time_point> last_update_;
};

}  // namespace desktop

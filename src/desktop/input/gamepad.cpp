/*
 * Reads the first game controller SDL can open and turns its bound buttons into the two joypad
 * bytes and into host actions. update_events is throttled by wall-clock time. It drops a pad that
 * was removed or searches for a new one, then has SDL refresh the button states and posts the host
 * buttons. The joypad bytes read those refreshed states. poll_host_buttons does the refresh and
 * posting without the throttle or the search.
 */
#include "desktop/input/gamepad.hpp"

#include <SDL2/SDL.h>

#include <utility>

#include "logs/logs.hpp"
#include "logs/stop.hpp"

namespace desktop {
namespace {

using logs::LogLevel;

void prepare_hints() {
  // Ctrl-C must end the program; SDL would turn it into a quit event that a
  // headless run never reads.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Only the machine thread updates controllers; see the header.
  SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
  // The pad works whether or not our window has the focus, and without one.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // Buttons by position, also on pads whose labels put A on the East.
  SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
}

}  // namespace

Gamepad::Gamepad(std::shared_ptr<HostActions> host_actions,
                 std::shared_ptr<ScreenMessages> messages, ButtonBindings buttons)
    : host_actions_(std::move(host_actions)),
      messages_(std::move(messages)),
      buttons_(std::move(buttons)) {
  // The hints are set before the subsystem starts, so that they are already in force when it
  // starts.
  prepare_hints();
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    logs::stop(fmt::format("Failed to start the gamepad support: {}", SDL_GetError()));
  }
  // Nobody reads controller events; queued ones would only pile up.
  SDL_GameControllerEventState(SDL_IGNORE);
  SDL_JoystickEventState(SDL_IGNORE);
  // A failed search is only logged here; update_events keeps looking every kSearchInterval.
  if (!take_first_pad()) logs::log(LogLevel::Infos, "No gamepad found");
}

Gamepad::~Gamepad() {
  if (active_pad_) SDL_GameControllerClose(active_pad_);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

std::optional<io::u128> Gamepad::update_events(io::u128) {
  const auto now = std::chrono::steady_clock::now();
  const auto interval = active_pad_ ? kPollInterval : kSearchInterval;
  // The first call always proceeds. With a pad, a call 1 ms after the last one returns at once,
  // and a call 2 ms after does the work.
  if (last_update_ && now - *last_update_ < interval) return std::nullopt;
  last_update_ = now;
  // After a drop, the next call finds no pad, so the interval becomes kSearchInterval: the search
  // waits at least that long.
  if (active_pad_ && !SDL_GameControllerGetAttached(active_pad_)) {
    logs::log(LogLevel::Infos, "Gamepad disconnected: {}", active_id_);
    say("Gamepad removed: " + active_name_);
    drop_pad();
  } else if (!active_pad_) {
    take_first_pad();
  }
  // The refresh runs even right after a drop, and post_host_buttons then finds no pad and releases
  // the gamepad's holds.
  SDL_GameControllerUpdate();
  post_host_buttons();
  return std::nullopt;
}

void Gamepad::poll_host_buttons() {
  SDL_GameControllerUpdate();
  post_host_buttons();
}

void Gamepad::post_host_buttons() {
  if (!host_actions_) return;
  // Releasing every hold means a pad pulled out during fast-forward does not leave it held.
  // Clearing was_down_ means a button already down on the next pad counts as a new press.
  if (!connected()) {
    host_actions_->release_all(HoldSource::Gamepad);
    was_down_ = {};
    return;
  }
  post_on_press(BoundAction::Pause, HostAction::TogglePause);
  post_on_press(BoundAction::SaveState, HostAction::SaveState);
  post_on_press(BoundAction::LoadState, HostAction::LoadState);
  post_on_press(BoundAction::Mute, HostAction::ToggleMute);
  host_actions_->set_held(HostHold::FastForward, HoldSource::Gamepad,
                          pressed(BoundAction::FastForward));
  host_actions_->set_held(HostHold::Rewind, HoldSource::Gamepad, pressed(BoundAction::Rewind));
}

std::uint8_t Gamepad::get_action_gamepad_reg() { return joypad_byte(BoundAction::A); }

std::uint8_t Gamepad::get_direction_gamepad_reg() { return joypad_byte(BoundAction::Right); }

std::uint8_t Gamepad::joypad_byte(BoundAction first) const {
  // Bits are active low, so 1 means released. A disconnected pad reports 0x0F.
  std::uint8_t byte = 0x0F;
  if (!connected()) return byte;
  for (unsigned bit = 0; bit < 4; ++bit) {
    // The four enumerators from first on map to bits 0 to 3. With the first and third of them
    // down, the byte is 0x0F with bits 0 and 2 cleared, which is 0x0A.
    if (pressed(static_cast<BoundAction>(static_cast<unsigned>(first) + bit))) {
      byte = static_cast<std::uint8_t>(byte & ~(1u << bit));
    }
  }
  return byte;
}

void Gamepad::post_on_press(BoundAction bound, HostAction posted) {
  const bool down = pressed(bound);
  bool& was_down = was_down_[static_cast<std::size_t>(bound)];
  // Posts only on the edge from up to down, so a button held across many polls posts once.
  if (down && !was_down) host_actions_->post(posted);
  was_down = down;
}

bool Gamepad::connected() const {
  // A pad that is still open but detached counts as gone, so both bytes read released until
  // update_events drops it.
  return active_pad_ && SDL_GameControllerGetAttached(active_pad_);
}

bool Gamepad::pressed(BoundAction action) const {
  // Any one bound button is enough; an action bound to no button is never pressed.
  for (const int button : buttons_[static_cast<std::size_t>(action)]) {
    if (SDL_GameControllerGetButton(active_pad_, static_cast<SDL_GameControllerButton>(button))) {
      return true;
    }
  }
  return false;
}

bool Gamepad::take_first_pad() {
  const int count = SDL_NumJoysticks();
  for (int index = 0; index < count; ++index) {
    if (!SDL_IsGameController(index)) continue;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    // Skips the controller that already failed to open. Only the most recent failing id is
    // remembered.
    if (id == unopenable_id_) continue;
    SDL_GameController* pad = SDL_GameControllerOpen(index);
    if (!pad) {
      // Said once: this runs at every poll.
      logs::elog(LogLevel::Error, "Gamepad could not be opened: {}", SDL_GetError());
      unopenable_id_ = id;
      continue;
    }
    active_pad_ = pad;
    active_id_ = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    logs::log(LogLevel::Infos, "Gamepad connected: {}", active_id_);
    // Kept: a controller that has gone may have no name any more.
    const char* name = SDL_GameControllerName(pad);
    active_name_ = name ? name : "unnamed";
    say("Gamepad connected: " + active_name_);
    return true;
  }
  return false;
}

void Gamepad::say(std::string text) {
  if (messages_) messages_->post(std::move(text));
}

void Gamepad::drop_pad() {
  // Closes the pad and clears the pointer in one step, so connected() is false from here on.
  SDL_GameControllerClose(std::exchange(active_pad_, nullptr));
  active_id_ = -1;
}

}  // namespace desktop

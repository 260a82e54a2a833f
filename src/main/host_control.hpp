#pragma once
// The host keys as the run loop applies them between slices: pause and
// fast-forward change only the pacing, never what the machine computes, so
// recordings and replays stay exact.
//
// States: running <-> paused [TogglePause]; while running, the pace is the
// chosen speed or, while FastForward is held, the fast-forward speed. Play
// also stands still while the window is away (minimised, or another window
// has the keyboard), unless a link cable is in use: the partner would wait.

#include <algorithm>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "desktop/audio/stream_audio.hpp"
#include "desktop/input/gamepad.hpp"
#include "desktop/input/host_actions.hpp"
#include "io/interfaces.hpp"

namespace app {

/// Fast-forward runs as fast as the host allows up to this multiple of real time.
inline constexpr double kFastForwardCeiling = 8.0;
/// How long a paused loop waits for a press before it serves the window and the pad again.
inline constexpr std::chrono::milliseconds kPausedPoll{16};

struct HostControl {
  desktop::HostActions& actions;
  io::Window& window;
  /// The controller, for Guide while paused; null when none is read (a replay).
  /// Owned by the machine, which outlives the run loop.
  desktop::Gamepad* pad = nullptr;
  double chosen_speed = 1.0;
  /// False while a link cable is in use.
  bool pause_when_away = true;
  /// The sound device that the mute key silences; null without one (headless,
  /// or sound going to a file). Owned by the machine.
  desktop::StreamAudio* sound = nullptr;
  bool paused = false;
  bool away = false;
  bool fast_forward = false;
  /// The state keys, for the run loop's StateControl (state_control.hpp),
  /// in the order pressed: a slot chosen before F5 is the one F5 saves.
  std::vector<desktop::HostPress> state_presses{};
  bool rewind_held = false;

  /// Nothing runs: paused by the player, or the window is away.
  bool standing_still() const { return paused || away; }

  /// Never slower than the speed chosen on the command line.
  double fast_forward_speed() const { return std::max(chosen_speed, kFastForwardCeiling); }
  double pace() const { return fast_forward ? fast_forward_speed() : chosen_speed; }

  /// Takes every waiting press and the holds, and moves the machine's pace to match.
  template <class Machine>
  void apply(Machine& machine) {
    bool repace = false;
    while (const auto press = actions.take()) {
      switch (press->action) {
        case desktop::HostAction::TogglePause:
          repace = set_still(!paused, away) || repace;
          break;
        case desktop::HostAction::SelectSlot:
        case desktop::HostAction::SaveState:
        case desktop::HostAction::LoadState:
          state_presses.push_back(*press);
          break;
        case desktop::HostAction::ToggleMute:
          toggle_mute();
          break;
      }
    }
    if (pause_when_away) repace = set_still(paused, actions.window_away()) || repace;
    rewind_held = actions.held(desktop::HostHold::Rewind);
    const bool forward = actions.held(desktop::HostHold::FastForward);
    if (forward != fast_forward) {
      fast_forward = forward;
      repace = true;
      if (forward) window.show_message(fmt::format("Fast-forward (up to {:g}x)", fast_forward_speed()));
    }
    if (repace && !standing_still()) machine.set_speed(pace());
  }

  /// Sets both reasons to stand still; true when play resumes, whose pace
  /// then starts afresh: the time stood still is not caught up.
  bool set_still(bool now_paused, bool now_away) {
    const bool was_still = standing_still();
    paused = now_paused;
    away = now_away;
    if (standing_still() == was_still) return false;
    window.show_paused(standing_still());
    return was_still;
  }

  void toggle_mute() {
    if (!sound) return;
    sound->set_muted(!sound->muted());
    window.show_message(sound->muted() ? "Sound muted" : "Sound on");
  }

  /// One turn of a paused loop: waits briefly for a press, then reads the
  /// pad's host buttons, so Guide resumes too.
  void wait_while_paused() {
    actions.wait_for_press(kPausedPoll);
    if (pad) pad->poll_host_buttons();
  }
};

}  // namespace app

#pragma once
// The state keys as the run loop applies them between slices, on the machine
// thread: 1 to 9 choose the slot, F5 (or the pad's North) saves it, F8 (or
// the pad's West) loads it, R (or the pad's left shoulder) held rewinds. A
// record file is one timeline, so while input is recorded or replayed
// loading and rewinding are refused with a log line and play goes on; saving
// moves nothing and is always allowed. Each outcome is also shown on screen.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "desktop/load_save/file_paths.hpp"
#include "desktop/rewind/rewinder.hpp"
#include "logs/logs.hpp"
#include "main/host_control.hpp"

namespace app {

/// The reason in a worded state error, for a line on screen: what follows
/// the quoted file name ("Couldn't load the state from "x": it is truncated").
inline std::string_view short_reason(std::string_view error) {
  const std::size_t after_name = error.find("\": ");
  return after_name == std::string_view::npos ? error : error.substr(after_name + 3);
}

template <class Machine>
struct StateControl {
  /// Recording or replaying input.
  bool one_timeline = false;
  /// Rewinding needs a picture to go back by: not headless.
  bool rewind_on = false;
  desktop::Rewinder<Machine> rewinder;
  bool rewind_was_held = false;
  /// The file of slot 1: --state-file, else the one beside the save. Empty
  /// until the first press; then the machine's state path follows the slot.
  std::string first_slot_path;
  int slot = desktop::kFirstSlot;

  /// Acts on the state keys that `host` took; true while rewinding, when the
  /// machine does not run this turn.
  bool apply(HostControl& host, Machine& machine) {
    for (const desktop::HostPress& press : std::exchange(host.state_presses, {})) {
      switch (press.action) {
        case desktop::HostAction::SelectSlot:
          select(host.window, machine, press.slot);
          break;
        case desktop::HostAction::SaveState:
          save(host.window, machine);
          break;
        case desktop::HostAction::LoadState:
          load(host.window, machine);
          break;
        case desktop::HostAction::TogglePause:
        case desktop::HostAction::ToggleMute:
          break;
      }
    }
    const bool pressed = host.rewind_held && !rewind_was_held;
    rewind_was_held = host.rewind_held;
    if (pressed && one_timeline) {
      logs::elog(logs::LogLevel::Error,
                 "Rewinding is refused while input is recorded or replayed: a record file is "
                 "one timeline");
      host.window.show_message("Rewind refused: input is recorded or replayed");
    }
    if (host.rewind_held && rewind_on) {
      if (pressed) host.window.show_message("Rewinding");
      rewinder.hold(machine, std::chrono::steady_clock::now());
      return true;
    }
    if (const auto seconds = rewinder.release(machine)) {
      host.window.show_message(fmt::format("Rewound {:.2f} seconds", *seconds));
    }
    return false;
  }

  /// After a slice of play that began with `frames_before` frames completed.
  void after_slice(Machine& machine, std::uint64_t frames_before) {
    if (rewind_on) rewinder.after_slice(machine, frames_before);
  }

  /// Back to slot 1, the file --load-state reads and --stop-dump-state writes.
  void select_first_slot(Machine& machine) {
    if (!first_slot_path.empty()) machine.load_save.state_path = first_slot_path;
    slot = desktop::kFirstSlot;
  }

 private:
  void select(io::Window& window, Machine& machine, int chosen) {
    if (first_slot_path.empty()) first_slot_path = machine.load_save.state_path;
    slot = chosen;
    machine.load_save.state_path = desktop::slot_state_path(first_slot_path, slot);
    window.show_message(machine.load_save.state_exists() ? fmt::format("State slot {}", slot)
                                                         : fmt::format("State slot {} (empty)", slot));
  }

  void save(io::Window& window, Machine& machine) const {
    if (auto error = machine.save_state()) {
      logs::elog(logs::LogLevel::Error, *error);
      window.show_message(fmt::format("State {} not saved: {}", slot, short_reason(*error)));
      return;
    }
    window.show_message(fmt::format("State {} saved", slot));
  }

  void load(io::Window& window, Machine& machine) const {
    if (one_timeline) {
      logs::elog(logs::LogLevel::Error,
                 "Loading a state is refused while input is recorded or replayed: a record "
                 "file is one timeline");
      window.show_message("Load refused: input is recorded or replayed");
      return;
    }
    if (auto refusal = machine.load_state()) {
      logs::elog(logs::LogLevel::Error, *refusal);
      window.show_message(fmt::format("State {} not loaded: {}", slot, short_reason(*refusal)));
      return;
    }
    logs::log(logs::LogLevel::Infos, "State loaded from \"{}\"", machine.load_save.state_path);
    window.show_message(fmt::format("State {} loaded", slot));
  }
};

}  // namespace app

#pragma once
// The state keys as the run loop applies them between slices, on the machine
// thread: F5 saves the state file, F8 loads it, R (or the pad's left
// shoulder) held rewinds. A record file is one timeline, so while input is
// recorded or replayed loading and rewinding are refused with a log line and
// play goes on; saving moves nothing and is always allowed.

#include <chrono>
#include <utility>

#include "desktop/rewind/rewinder.hpp"
#include "logs/logs.hpp"
#include "main/host_control.hpp"

namespace app {

template <class Machine>
struct StateControl {
  /// Recording or replaying input.
  bool one_timeline = false;
  /// Rewinding needs a picture to go back by: not headless.
  bool rewind_on = false;
  desktop::Rewinder<Machine> rewinder;
  bool rewind_was_held = false;

  /// Acts on the state keys that `host` took; true while rewinding, when the
  /// machine does not run this turn.
  bool apply(HostControl& host, Machine& machine) {
    if (std::exchange(host.save_asked, false)) save(machine);
    if (std::exchange(host.load_asked, false)) load(machine);
    const bool pressed = host.rewind_held && !rewind_was_held;
    rewind_was_held = host.rewind_held;
    if (pressed && one_timeline) {
      logs::elog(logs::LogLevel::Error,
                 "Rewinding is refused while input is recorded or replayed: a record file is "
                 "one timeline");
    }
    if (host.rewind_held && rewind_on) {
      rewinder.hold(machine, std::chrono::steady_clock::now());
      return true;
    }
    rewinder.release(machine);
    return false;
  }

  /// After a slice of play.
  void after_slice(Machine& machine) {
    if (rewind_on) rewinder.after_slice(machine);
  }

 private:
  static void save(Machine& machine) {
    if (auto error = machine.save_state()) logs::elog(logs::LogLevel::Error, *error);
  }

  void load(Machine& machine) const {
    if (one_timeline) {
      logs::elog(logs::LogLevel::Error,
                 "Loading a state is refused while input is recorded or replayed: a record "
                 "file is one timeline");
      return;
    }
    if (auto refusal = machine.load_state()) {
      logs::elog(logs::LogLevel::Error, *refusal);
      return;
    }
    logs::log(logs::LogLevel::Infos, "State loaded from \"{}\"", machine.load_save.state_path);
  }
};

}  // namespace app

#pragma once
// Rewinding a running machine. Between slices a packed state goes into the
// ring when one is due; while the rewind key is held the machine does not
// run, and every kRewindStepFrames frames of wall-clock time it goes back to
// the newest state in the ring, whose picture the window then shows.
//
//   playing   --key held--> rewinding: a step back now, then one per step time
//   rewinding --key released--> playing: the time spent is not made up,
//             and "Rewound {seconds} seconds" is logged

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "desktop/load_save/state_file.hpp"
#include "desktop/rewind/rewind_ring.hpp"
#include "logs/logs.hpp"

namespace desktop {

/// Frames of wall-clock time that one step back is shown for.
inline constexpr int kRewindStepFrames = 4;
inline constexpr std::chrono::nanoseconds kRewindStepTime{
    std::chrono::nanoseconds(std::chrono::seconds(1)) * kRewindStepFrames / 60};
inline constexpr double kCyclesPerSecond = 4194304.0;

template <class Machine>
struct Rewinder {
  using Clock = std::chrono::steady_clock;

  RewindRing ring;
  StatePacker packer;
  bool rewinding = false;
  Clock::time_point next_step{};
  io::u128 cycles_before = 0;

  /// After a slice of play.
  void after_slice(Machine& machine) {
    if (!ring.due(machine.cycles)) return;
    ring.take(machine.cycles, packer.pack(machine.encode_state(), CartridgeId{}));
  }

  /// While the key is held: steps back when a step is due.
  void hold(Machine& machine, Clock::time_point now) {
    if (!rewinding) {
      rewinding = true;
      cycles_before = machine.cycles;
      next_step = now;
    }
    if (now < next_step) return;
    next_step = now + kRewindStepTime;
    const auto entry = ring.step_back();
    if (!entry) return;
    const UnpackedState unpacked = unpack_state(entry->packed, CartridgeId{});
    const auto refusal =
        unpacked.machine ? machine.restore_state(*unpacked.machine) : unpacked.refusal;
    if (refusal) logs::elog(logs::LogLevel::Error, "Couldn't rewind: {}", *refusal);
  }

  /// When the key is let go; how many seconds of play it went back, when
  /// it was rewinding.
  std::optional<double> release(Machine& machine) {
    if (!rewinding) return std::nullopt;
    rewinding = false;
    // The time spent is not made up, and the sound follows from here.
    machine.set_speed(machine.speed);
    const io::u128 back = cycles_before > machine.cycles ? cycles_before - machine.cycles : 0;
    const double seconds = static_cast<double>(back) / kCyclesPerSecond;
    logs::log(logs::LogLevel::Infos, "Rewound {:.2f} seconds", seconds);
    return seconds;
  }
};

}  // namespace desktop

#pragma once
// Rewinding a running machine. After each slice of play the picture it
// completed goes into the ring, and a packed state when one is due; while the
// rewind key is held the machine does not run, and every frame of wall-clock
// time the window shows the picture kRewindPicturesPerStep frames further
// back: play running backwards at that speed, every other picture of it. The
// machine follows a state at a time, so it always stands at or before the
// picture shown.
//
//   playing   --key held--> rewinding: a step back now, then one a frame
//   rewinding --key released--> playing from the state the machine stands
//             at, its picture shown; the time spent is not made up, and
//             "Rewound {seconds} seconds" is logged

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "desktop/load_save/state_file.hpp"
#include "desktop/rewind/packed_picture.hpp"
#include "desktop/rewind/rewind_ring.hpp"
#include "logs/logs.hpp"

namespace desktop {

/// Frames of play one step back goes over: rewinding runs at twice the speed
/// of play and shows 30 pictures of each second of it.
inline constexpr int kRewindPicturesPerStep = 2;
inline constexpr std::chrono::nanoseconds kRewindStepTime{
    std::chrono::nanoseconds(std::chrono::seconds(1)) / kRewindFramesPerSecond};
inline constexpr double kCyclesPerSecond = 4194304.0;

template <class Machine>
struct Rewinder {
  using Clock = std::chrono::steady_clock;

  RewindRing ring;
  StatePacker packer;
  bool rewinding = false;
  Clock::time_point next_step{};
  io::u128 cycles_before = 0;
  /// The ring's state the machine was put back to while rewinding; 0 while
  /// it stands where play left it.
  std::uint64_t restored = 0;

  /// After a slice of play; `frames_before`: the frames the display had
  /// completed when the slice began.
  void after_slice(Machine& machine, std::uint64_t frames_before) {
    const auto& display = *machine.state->mem.display;
    if (display.completed_frame && display.frames_completed != frames_before) {
      ring.take_picture(*display.completed_frame);
    }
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
    std::optional<RewindRing::Picture> shown;
    for (int i = 0; i < kRewindPicturesPerStep; ++i) {
      auto picture = ring.step_back();
      if (!picture) break;
      shown = std::move(picture);
    }
    if (!shown || !ring.resume_point()) return;
    go_back_to(machine, *ring.resume_point());
    auto frame = std::make_unique<io::Frame>();
    unpack_picture(shown->shades, *frame);
    machine.state->mem.display->ready_frame = std::move(frame);
  }

  /// When the key is let go; how many seconds of play it went back, when
  /// it was rewinding.
  std::optional<double> release(Machine& machine) {
    if (!rewinding) return std::nullopt;
    rewinding = false;
    if (std::exchange(restored, 0) != 0) {
      ring.resume();
      // Play goes on from the state, a few frames before the last picture.
      auto& display = *machine.state->mem.display;
      display.ready_frame = std::make_unique<io::Frame>(*display.frame);
    }
    // The time spent is not made up, and the sound follows from here.
    machine.set_speed(machine.speed);
    const io::u128 back = cycles_before > machine.cycles ? cycles_before - machine.cycles : 0;
    const double seconds = static_cast<double>(back) / kCyclesPerSecond;
    logs::log(logs::LogLevel::Infos, "Rewound {:.2f} seconds", seconds);
    return seconds;
  }

 private:
  void go_back_to(Machine& machine, const RewindRing::State& state) {
    if (state.serial == restored) return;
    restored = state.serial;
    const UnpackedState unpacked = unpack_state(state.packed, CartridgeId{});
    const auto refusal =
        unpacked.machine ? machine.restore_state(*unpacked.machine) : unpacked.refusal;
    if (refusal) logs::elog(logs::LogLevel::Error, "Couldn't rewind: {}", *refusal);
  }
};

}  // namespace desktop

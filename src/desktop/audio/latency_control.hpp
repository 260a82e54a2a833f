#pragma once
// Keeps playback in step with the emulation. Every finished block is time
// stamped; the mean interval E between blocks over the last 40960 (about five
// seconds of sound) sets the playback speed, and a correction from the queue
// length pulls the queue back toward 256 blocks (31.25 ms).
//
// States, all moved by `hand_over`:
//   first block    -> filling  (appends only: no interval yet)
//   filling        -> filling  (E over the blocks since the first)
//   filling        -> sliding  (the 40961st block wraps `time_index`)
//   sliding        -> sliding  (E over the last 40960 blocks)
//   any            -> sliding  [restart: the machine's pace changed]

#include <chrono>
#include <cstdint>
#include <vector>

#include "desktop/audio/playback_queue.hpp"

namespace desktop {

/// Speed correction for q queued blocks: 1 + ((q - 256) / 128)^3 / 2048.
float queue_correction(float q);

struct LatencyControl {
  static constexpr std::uint64_t kWindow = 40960;

  std::vector<AudioClock::time_point> times;  // sized once, kWindow stamps
  std::uint64_t time_index = 0;              // slot written next
  bool times_full = false;

  explicit LatencyControl(AudioClock::time_point start);

  /// The machine runs at `speed` from now on. The window is refilled as if
  /// every block had come at that nominal rate, so playback takes the new
  /// pace at once (no slide over seconds of stale stamps, no burst of skips
  /// after a fast-forward, no slow drawl after a pause) and then follows
  /// what is measured.
  void restart(AudioClock::time_point now, double speed);

  /// Stamps `block` with `now`, steers the queue's speed and length, and
  /// appends the block.
  void hand_over(const StreamBuffer& block, AudioClock::time_point now, PlaybackQueue& queue);

 private:
  void steer(float interval, PlaybackQueue& queue);
};

}  // namespace desktop

#pragma once
// The host side of sound output: a queue of short blocks that a playback
// thread consumes at an adjustable speed.

#include <array>
#include <chrono>
#include <cstddef>

namespace desktop {

/// Time stamps of the sound output; never runs backwards.
using AudioClock = std::chrono::steady_clock;

/// 16 samples, 8 interleaved stereo frames at 65536 frames per second.
using StreamBuffer = std::array<float, 16>;
inline constexpr std::size_t kBlockFrames = 8;
inline constexpr double kBlockRate = 65536.0;

struct PlaybackQueue {
  virtual ~PlaybackQueue() = default;
  /// Queues the block behind the others.
  virtual void append(const StreamBuffer& block) = 0;
  /// Blocks queued, counting the one that is playing.
  virtual std::size_t length() = 0;
  /// Drops the playing block; the next one starts.
  virtual void skip_one() = 0;
  /// Blocks are consumed `speed` times faster than their own rate.
  virtual void set_speed(float speed) = 0;
};

}  // namespace desktop

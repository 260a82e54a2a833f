#pragma once
// The machine-thread side of sound output: one sample per `next`, left and
// right in turn, handed over in blocks of 16.
//
//   detached -> attached [attach]; `next` does nothing while detached
//   attached: fill 0..15 [next]; the 16th sample hands the block over

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "desktop/audio/latency_control.hpp"
#include "io/interfaces.hpp"

namespace desktop {

/// The attached source and how many samples it has given.
struct StreamWave {
  std::unique_ptr<io::Wave> wave;
  std::uint64_t index = 0;

  /// The next sample; odd indices are right samples.
  float pull();
  /// The next `out.size()` samples.
  void pull(std::span<float> out);
};

struct StreamFeed {
  std::optional<StreamWave> source;
  StreamBuffer buffer{};
  std::uint64_t fill = 0;
  LatencyControl control;

  explicit StreamFeed(AudioClock::time_point start) : control(start) {}

  /// Replaces any earlier source; counting starts again with a left sample.
  void attach(std::unique_ptr<io::Wave> wave);
  void next(PlaybackQueue& queue);
  /// `ticks` calls of `next` at once.
  void advance(std::uint64_t ticks, PlaybackQueue& queue);
};

}  // namespace desktop

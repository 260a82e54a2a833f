/*
 * Sets the playback queue's speed from how fast finished blocks arrive. Each `hand_over` stamps
 * its block into a ring of `kWindow` times and takes the mean interval since the stamp it
 * overwrites, or since the first stamp while filling. `steer` turns that rate, times a correction
 * from the queue length, into the queue's speed. A very long queue is cut back by skipping blocks
 * instead.
 */
#include "desktop/audio/latency_control.hpp"

#include <cmath>

#include "logs/logs.hpp"

namespace desktop {
namespace {

float to_seconds(AudioClock::duration d) {
  // Splitting off whole seconds keeps the nanosecond remainder small, so the float conversion
  // loses less precision.
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - whole);
  return static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1000000000.0f;
}

float queued(PlaybackQueue& queue) { return static_cast<float>(queue.length()); }

/// Above 1.008 (582 blocks and more) the queue is cut back to about 256.
float correction_after_skips(PlaybackQueue& queue) {
  float k = queue_correction(queued(queue));
  if (k <= 1.008f) return k;
  // The length is read before each drop, so the loop ends after the drop that follows a reading of
  // 256, where k is 1.
  while (k > 1.0f) {
    k = queue_correction(queued(queue));
    queue.skip_one();
  }
  return 1.0f;
}

}  // namespace

float queue_correction(float q) {
  // For q = 384, g = 1 and k = 1 + 1/2048. At q = 256, k is exactly 1, and below 256 it falls
  // under 1.
  const float g = q * 0.0078125f - 2.0f;
  return g * g * g * 0.00048828125f + 1.0f;
}

LatencyControl::LatencyControl(AudioClock::time_point start) : times(kWindow, start) {}

void LatencyControl::restart(AudioClock::time_point now, double speed) {
  // Blocks come 8192 times per emulated second.
  const std::chrono::duration<double> nominal(1.0 / (8192.0 * speed));
  const auto interval = std::chrono::duration_cast<AudioClock::duration>(nominal);
  for (std::uint64_t j = 0; j < kWindow; ++j) {
    // Slot 0 gets the oldest stamp, `kWindow` intervals back, and is overwritten first. The next
    // `hand_over` therefore measures exactly the nominal interval.
    times[j] = now - static_cast<AudioClock::rep>(kWindow - j) * interval;
  }
  time_index = 0;
  times_full = true;
}

void LatencyControl::hand_over(const StreamBuffer& block, AudioClock::time_point now,
                               PlaybackQueue& queue) {
  if (time_index >= kWindow) {
    time_index = 0;
    times_full = true;
  }
  const std::uint64_t i = time_index;
  const AudioClock::time_point old = times[i];
  times[i] = now;
  ++time_index;
  if (times_full) {
    // While sliding, slot i held the stamp from `kWindow` blocks ago.
    steer(to_seconds(now - old) / static_cast<float>(kWindow), queue);
  } else if (i != 0) {
    steer(to_seconds(now - times[0]) / static_cast<float>(i), queue);
  }
  queue.append(block);
}

void LatencyControl::steer(float interval, PlaybackQueue& queue) {
  const float k = correction_after_skips(queue);
  if (logs::enabled(logs::LogLevel::AudioLatency)) {
    // Each block lasts 1/8192 s, so 256 blocks show as 31.25 ms.
    const float ms = queued(queue) * 0.0078125f * 1000.0f * 0.015625f;
    logs::log(logs::LogLevel::AudioLatency, "audio sink latency: {}ms", ms);
  }
  // Blocks stamped within one clock tick give no rate to follow.
  if (!(interval > 0.0f)) return;
  // The measured block rate divided by the nominal 8192 per second, times the correction.
  queue.set_speed((1.0f / interval) * 0.0001220703125f * k);
}

}  // namespace desktop

#pragma once
// The playback queue: blocks appended by the machine thread, played by the
// device thread through a band-limited resampler whose ratio follows the
// speed.
//
// A block waits in `ring` (and counts in `length`) until the resampler has
// taken all its frames. The resampler writes device-rate frames into `ready`,
// from which the device callback takes its whole buffer at once. So that the
// queue drains evenly rather than by a whole device buffer per callback, every
// `append` tops `ready` up in proportion to the time since the last callback
// (and, when blocks come in bursts, a frame's sound at a time, the time until
// the next burst); the callback resamples whatever `ready` still lacks itself.
//
// `playback_lock` guards everything below it. Either side holds it only for a
// few frames of resampling or one copy of the device buffer.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "desktop/audio/playback_queue.hpp"

struct SRC_STATE_tag;

namespace desktop {

class ResamplingQueue final : public PlaybackQueue {
 public:
  /// Holds up to one second of blocks; beyond that the oldest are dropped.
  static constexpr std::size_t kCapacity = 8192;
  /// Fewest device frames an append resamples ahead of the callback.
  static constexpr std::size_t kTopUpFrames = 128;

  /// Plays `device_rate` stereo frames per second, taken `device_frames` at a
  /// time; stops the program when the resampler cannot be created.
  ResamplingQueue(int device_rate, std::size_t device_frames,
                  AudioClock::time_point start = AudioClock::now());
  ~ResamplingQueue() override;
  ResamplingQueue(const ResamplingQueue&) = delete;
  ResamplingQueue& operator=(const ResamplingQueue&) = delete;

  void append(const StreamBuffer& block) override { append(block, AudioClock::now()); }
  void append(const StreamBuffer& block, AudioClock::time_point now);
  std::size_t length() override;
  void skip_one() override;
  void set_speed(float speed) override;

  /// Device thread: writes `frames` interleaved stereo frames, silence where
  /// the queue has run dry.
  void render(float* out, std::size_t frames) { render(out, frames, AudioClock::now()); }
  void render(float* out, std::size_t frames, AudioClock::time_point now);

 private:
  std::size_t resample_locked(float* out, std::size_t frames);
  void top_up_locked(AudioClock::time_point now);
  void pop_front_locked();
  double ratio() const;

  const int device_rate_;
  const std::size_t device_frames_;
  const AudioClock::duration device_period_;  // playing time of one device buffer
  std::atomic<float> speed_{1.0f};

  std::mutex playback_lock_;
  std::vector<StreamBuffer> ring_;  // kCapacity slots
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::size_t front_offset_ = 0;  // frames of the front block already resampled
  bool overflowing_ = false;
  std::vector<float> ready_;  // device_frames interleaved frames
  std::size_t ready_frames_ = 0;
  AudioClock::time_point last_callback_;
  /// Blocks further apart than this start a new burst.
  static constexpr AudioClock::duration kBurstGap = std::chrono::milliseconds(2);
  AudioClock::time_point last_append_{};
  AudioClock::time_point burst_start_{};
  AudioClock::duration burst_interval_{};
  SRC_STATE_tag* resampler_ = nullptr;
  double applied_ratio_ = 0.0;  // last ratio given to the resampler
};

}  // namespace desktop

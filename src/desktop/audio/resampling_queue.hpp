#pragma once
// The playback queue: blocks appended by the machine thread, consumed by the
// device thread through a band-limited resampler whose ratio follows the
// speed. The block at the front is the one playing; it leaves the queue when
// the resampler has taken all its frames or when it is skipped.
//
// `queue_lock` guards the ring, `front_offset` and `generation`; the device
// thread holds it only to look at or advance the front, never while
// resampling. A skip bumps `generation`, so frames the device thread was
// resampling from a dropped block are not charged to the next one.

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

  /// Resamples to `device_rate` stereo frames per second; stops the program
  /// when the resampler cannot be created.
  explicit ResamplingQueue(int device_rate);
  ~ResamplingQueue() override;
  ResamplingQueue(const ResamplingQueue&) = delete;
  ResamplingQueue& operator=(const ResamplingQueue&) = delete;

  void append(const StreamBuffer& block) override;
  std::size_t length() override;
  void skip_one() override;
  void set_speed(float speed) override;

  /// Device thread: writes `frames` interleaved stereo frames, silence where
  /// the queue runs dry.
  void render(float* out, std::size_t frames);

 private:
  struct Front {
    StreamBuffer block;
    std::size_t offset;  // frames already taken
    std::uint64_t generation;
  };
  bool take_front(Front& front);
  void consume(const Front& front, std::size_t frames);
  void pop_front_locked();
  double ratio() const;

  const int device_rate_;
  std::atomic<float> speed_{1.0f};

  std::mutex queue_lock_;
  std::vector<StreamBuffer> ring_;  // kCapacity slots
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::size_t front_offset_ = 0;
  std::uint64_t generation_ = 0;
  bool overflowing_ = false;

  SRC_STATE_tag* resampler_ = nullptr;  // device thread only
};

}  // namespace desktop

#include "desktop/audio/resampling_queue.hpp"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "logs/logs.hpp"
#include "logs/stop.hpp"

namespace desktop {
namespace {

// The resampler's ratio range.
constexpr double kMinRatio = 1.0 / 256.0;
constexpr double kMaxRatio = 256.0;

void silence(float* out, std::size_t frames) { std::fill(out, out + 2 * frames, 0.0f); }

}  // namespace

ResamplingQueue::ResamplingQueue(int device_rate) : device_rate_(device_rate), ring_(kCapacity) {
  int error = 0;
  resampler_ = src_new(SRC_SINC_FASTEST, 2, &error);
  if (resampler_ == nullptr) {
    logs::stop(fmt::format("Audio resampler could not be created: {}", src_strerror(error)));
  }
}

ResamplingQueue::~ResamplingQueue() { src_delete(resampler_); }

void ResamplingQueue::append(const StreamBuffer& block) {
  std::lock_guard guard(queue_lock_);
  if (count_ == kCapacity) {
    // Only a stalled device lets the queue grow this far; keep the newest sound.
    if (!overflowing_) logs::elog(logs::LogLevel::Error, "Audio queue full, dropping the oldest sound");
    overflowing_ = true;
    pop_front_locked();
  } else {
    overflowing_ = false;
  }
  ring_[(head_ + count_) % kCapacity] = block;
  ++count_;
}

std::size_t ResamplingQueue::length() {
  std::lock_guard guard(queue_lock_);
  return count_;
}

void ResamplingQueue::skip_one() {
  std::lock_guard guard(queue_lock_);
  if (count_ != 0) pop_front_locked();
}

void ResamplingQueue::set_speed(float speed) {
  if (!std::isfinite(speed) || speed <= 0.0f) return;
  speed_.store(speed, std::memory_order_relaxed);
}

void ResamplingQueue::pop_front_locked() {
  head_ = (head_ + 1) % kCapacity;
  --count_;
  front_offset_ = 0;
  ++generation_;
}

bool ResamplingQueue::take_front(Front& front) {
  std::lock_guard guard(queue_lock_);
  if (count_ == 0) return false;
  front.block = ring_[head_];
  front.offset = front_offset_;
  front.generation = generation_;
  return true;
}

void ResamplingQueue::consume(const Front& front, std::size_t frames) {
  std::lock_guard guard(queue_lock_);
  // The block was skipped while it was being resampled.
  if (front.generation != generation_) return;
  front_offset_ += frames;
  if (front_offset_ >= kBlockFrames) pop_front_locked();
}

double ResamplingQueue::ratio() const {
  const double speed = speed_.load(std::memory_order_relaxed);
  return std::clamp(device_rate_ / (kBlockRate * speed), kMinRatio, kMaxRatio);
}

void ResamplingQueue::render(float* out, std::size_t frames) {
  const double src_ratio = ratio();
  std::size_t done = 0;
  Front front{};
  while (done < frames && take_front(front)) {
    SRC_DATA data{};
    data.data_in = front.block.data() + 2 * front.offset;
    data.input_frames = static_cast<long>(kBlockFrames - front.offset);
    data.data_out = out + 2 * done;
    data.output_frames = static_cast<long>(frames - done);
    data.src_ratio = src_ratio;
    const int error = src_process(resampler_, &data);
    if (error != 0) {
      logs::elog(logs::LogLevel::Error, "Audio resampling failed: {}", src_strerror(error));
      break;
    }
    if (data.input_frames_used == 0 && data.output_frames_gen == 0) break;
    consume(front, static_cast<std::size_t>(data.input_frames_used));
    done += static_cast<std::size_t>(data.output_frames_gen);
  }
  silence(out + 2 * done, frames - done);
}

}  // namespace desktop

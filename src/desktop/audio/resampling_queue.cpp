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

AudioClock::duration playing_time(std::size_t frames, int rate) {
  return std::chrono::duration_cast<AudioClock::duration>(
      std::chrono::duration<double>(static_cast<double>(frames) / rate));
}

}  // namespace

ResamplingQueue::ResamplingQueue(int device_rate, std::size_t device_frames,
                                 AudioClock::time_point start)
    : device_rate_(device_rate),
      device_frames_(device_frames),
      device_period_(playing_time(device_frames, device_rate)),
      ring_(kCapacity),
      ready_(2 * device_frames),
      last_callback_(start) {
  int error = 0;
  resampler_ = src_new(SRC_SINC_FASTEST, 2, &error);
  if (resampler_ == nullptr) {
    logs::stop(fmt::format("Audio resampler could not be created: {}", src_strerror(error)));
  }
}

ResamplingQueue::~ResamplingQueue() { src_delete(resampler_); }

void ResamplingQueue::append(const StreamBuffer& block, AudioClock::time_point now) {
  std::lock_guard guard(playback_lock_);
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
  top_up_locked(now);
}

std::size_t ResamplingQueue::length() {
  std::lock_guard guard(playback_lock_);
  return count_;
}

void ResamplingQueue::skip_one() {
  std::lock_guard guard(playback_lock_);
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
}

double ResamplingQueue::ratio() const {
  const double speed = speed_.load(std::memory_order_relaxed);
  return std::clamp(device_rate_ / (kBlockRate * speed), kMinRatio, kMaxRatio);
}

std::size_t ResamplingQueue::resample_locked(float* out, std::size_t frames) {
  // libsamplerate would glide toward a new ratio over the output of each
  // call and keep only the point it reached; with calls of a few frames it
  // would cling to a stale speed for seconds. The speed changes in small
  // steps anyway, so each one is taken at once.
  const double src_ratio = ratio();
  if (src_ratio != applied_ratio_) {
    src_set_ratio(resampler_, src_ratio);
    applied_ratio_ = src_ratio;
  }
  std::size_t done = 0;
  while (done < frames && count_ != 0) {
    // Queued blocks up to the ring's end lie one after another and go in one
    // call (a call per block cost more than the filtering). The resampler is
    // offered about what the output asks for, as with a block at a time, so
    // a block still counts in the queue until the resampler needs it.
    const std::size_t in_a_row = std::min(count_, kCapacity - head_) * kBlockFrames - front_offset_;
    const auto asked = static_cast<std::size_t>(std::ceil(static_cast<double>(frames - done) / src_ratio));
    SRC_DATA data{};
    data.data_in = ring_[head_].data() + 2 * front_offset_;
    data.input_frames = static_cast<long>(std::min(in_a_row, asked + kBlockFrames));
    data.data_out = out + 2 * done;
    data.output_frames = static_cast<long>(frames - done);
    data.src_ratio = src_ratio;
    if (const int error = src_process(resampler_, &data); error != 0) {
      logs::elog(logs::LogLevel::Error, "Audio resampling failed: {}", src_strerror(error));
      break;
    }
    if (data.input_frames_used == 0 && data.output_frames_gen == 0) break;
    std::size_t used = front_offset_ + static_cast<std::size_t>(data.input_frames_used);
    for (; used >= kBlockFrames; used -= kBlockFrames) pop_front_locked();
    front_offset_ = used;
    done += static_cast<std::size_t>(data.output_frames_gen);
  }
  return done;
}

void ResamplingQueue::top_up_locked(AudioClock::time_point now) {
  // Blocks that come in bursts (a frame's sound at once, then nothing until
  // the next frame) are resampled as far ahead as the next burst is away:
  // the callback may come before it.
  if (now - last_append_ > kBurstGap) {
    burst_interval_ = std::min<AudioClock::duration>(now - burst_start_, device_period_);
    burst_start_ = now;
  }
  last_append_ = now;
  // Blocks that keep coming one by one (a burst that lasts longer than the
  // last pause) need no lead.
  const auto lead = now - burst_start_ < burst_interval_ ? burst_interval_ : AudioClock::duration{};
  // By the next callback `ready` should hold a whole device buffer.
  const double share = std::chrono::duration<double>(now - last_callback_ + lead) / device_period_;
  const auto due = static_cast<std::size_t>(std::clamp(share, 0.0, 1.0) * device_frames_);
  // Not a few frames at a time, which would cost the resampler's set-up for each.
  if (due < ready_frames_ + kTopUpFrames && due < device_frames_) return;
  if (due <= ready_frames_) return;
  ready_frames_ += resample_locked(ready_.data() + 2 * ready_frames_, due - ready_frames_);
}

void ResamplingQueue::render(float* out, std::size_t frames, AudioClock::time_point now) {
  std::lock_guard guard(playback_lock_);
  last_callback_ = now;
  const std::size_t taken = std::min(frames, ready_frames_);
  std::copy_n(ready_.begin(), 2 * taken, out);
  std::copy(ready_.begin() + 2 * taken, ready_.begin() + 2 * ready_frames_, ready_.begin());
  ready_frames_ -= taken;
  const std::size_t done = taken + resample_locked(out + 2 * taken, frames - taken);
  std::fill(out + 2 * done, out + 2 * frames, 0.0f);
}

}  // namespace desktop

// The playback queue with its resampler, and the SDL device behind StreamAudio.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "audio/channel_set.hpp"
#include "desktop/audio/latency_control.hpp"
#include "desktop/audio/resampling_queue.hpp"
#include "desktop/audio/stream_audio.hpp"
#include "logs/stop.hpp"

namespace {

using desktop::ResamplingQueue;
using desktop::StreamBuffer;

constexpr double kPi = 3.14159265358979323846;

/// `seconds` of a sine at 65536 frames per second, both sides alike.
void append_sine(ResamplingQueue& queue, double frequency, double seconds) {
  const auto blocks = static_cast<std::size_t>(seconds * 8192);
  std::size_t frame = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    StreamBuffer block{};
    for (std::size_t i = 0; i < 8; ++i, ++frame) {
      const auto s = static_cast<float>(0.5 * std::sin(2 * kPi * frequency * frame / 65536.0));
      block[2 * i] = s;
      block[2 * i + 1] = s;
    }
    queue.append(block);
  }
}

/// Left channel of everything the queue plays until it is empty.
std::vector<float> drain(ResamplingQueue& queue) {
  std::vector<float> left;
  std::vector<float> buffer(2 * 2048);
  while (queue.length() > 0) {
    queue.render(buffer.data(), 2048);
    for (std::size_t i = 0; i < 2048; ++i) left.push_back(buffer[2 * i]);
  }
  return left;
}

/// Frequency from rising zero crossings, ignoring both ends.
double measured_frequency(const std::vector<float>& left, int rate) {
  const std::size_t from = left.size() / 10;
  const std::size_t to = left.size() * 7 / 10;
  int crossings = 0;
  for (std::size_t i = from + 1; i < to; ++i) crossings += left[i - 1] < 0.0f && left[i] >= 0.0f;
  return crossings / (static_cast<double>(to - from) / rate);
}

double rms(const std::vector<float>& left) {
  double sum = 0.0;
  const std::size_t from = left.size() / 10;
  const std::size_t to = left.size() * 7 / 10;
  for (std::size_t i = from; i < to; ++i) sum += double(left[i]) * left[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

struct PitchCase {
  const char* name;
  int device_rate;
  float first_speed;  // played for a moment before `speed`; 0: none
  float speed;
  double expected;  // Hz heard for a 1000 Hz source
};

TEST(ResamplingQueue, PitchFollowsSpeed) {
  const PitchCase cases[] = {
      {"nominal_48000", 48000, 0.0f, 1.0f, 1000.0},
      {"nominal_44100", 44100, 0.0f, 1.0f, 1000.0},
      {"double_speed", 48000, 0.0f, 2.0f, 2000.0},
      {"half_speed", 44100, 0.0f, 0.5f, 500.0},
      {"zero_speed_ignored", 48000, 0.0f, 0.0f, 1000.0},
      {"nan_speed_ignored", 48000, 0.0f, std::numeric_limits<float>::quiet_NaN(), 1000.0},
      // The second block of a run can measure a burst; the speed after it counts.
      {"new_speed_at_once", 48000, 10.0f, 1.0f, 1000.0},
  };
  for (const PitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResamplingQueue queue(c.device_rate, 2048);
    if (c.first_speed != 0.0f) {
      queue.set_speed(c.first_speed);
      append_sine(queue, 1000.0, 0.05);
      drain(queue);
    }
    queue.set_speed(c.speed);
    append_sine(queue, 1000.0, 0.5);
    const std::vector<float> left = drain(queue);
    EXPECT_NEAR(measured_frequency(left, c.device_rate), c.expected, c.expected * 0.01);
    EXPECT_NEAR(rms(left), 0.5 / std::sqrt(2.0), 0.02);
  }
}

TEST(ResamplingQueue, ToneAboveTheDeviceBandDoesNotAlias) {
  // 30 kHz fits 65536 Hz but not 48000 Hz; interpolating without a low-pass
  // would fold it down to 18 kHz at nearly full level.
  ResamplingQueue queue(48000, 2048);
  append_sine(queue, 30000.0, 0.5);
  EXPECT_LT(rms(drain(queue)), 0.005);
}

TEST(ResamplingQueue, LengthCountsBlocksAndSkipDropsTheFront) {
  // No time passes since the last callback, so no block is resampled ahead.
  const desktop::AudioClock::time_point t0{};
  ResamplingQueue queue(48000, 2048, t0);
  EXPECT_EQ(queue.length(), 0u);
  queue.skip_one();
  EXPECT_EQ(queue.length(), 0u);
  StreamBuffer loud{};
  loud.fill(0.5f);
  queue.append(StreamBuffer{}, t0);
  queue.append(loud, t0);
  queue.append(loud, t0);
  EXPECT_EQ(queue.length(), 3u);
  queue.skip_one();
  EXPECT_EQ(queue.length(), 2u);
}

TEST(ResamplingQueue, ABlockCountsUntilTheResamplerNeedsIt) {
  // The latency control steers by the blocks still queued: the resampler takes
  // no more of them than the frames asked for need, and its filter's reach.
  const desktop::AudioClock::time_point t0{};
  ResamplingQueue queue(48000, 2048, t0);
  StreamBuffer block{};
  block.fill(0.25f);
  for (int i = 0; i < 600; ++i) queue.append(block, t0);
  std::vector<float> out(2 * 480);
  queue.render(out.data(), 480, t0);
  // 480 frames at 48000 Hz take 655 of 65536 Hz: 82 blocks of 8.
  EXPECT_GE(queue.length(), 600u - 82u - 8u);
  EXPECT_LE(queue.length(), 600u - 82u + 2u);
  EXPECT_GT(out[2 * 479], 0.2f) << "every frame asked for was made";
}

TEST(ResamplingQueue, RunsDryIntoSilence) {
  ResamplingQueue queue(48000, 2048);
  std::vector<float> out(2 * 512, 1.0f);
  queue.render(out.data(), 512);
  for (float s : out) ASSERT_EQ(s, 0.0f);
  append_sine(queue, 1000.0, 0.01);
  queue.render(out.data(), 512);  // 0.01 s is 480 frames at 48000 Hz
  EXPECT_EQ(queue.length(), 0u);
  EXPECT_EQ(out[2 * 511], 0.0f);
}

TEST(ResamplingQueue, FullQueueKeepsTheNewestSecond) {
  // A fixed time stamp: no block is resampled ahead, whatever the machine's load.
  const desktop::AudioClock::time_point t0{};
  ResamplingQueue queue(48000, 2048, t0);
  for (std::size_t i = 0; i < ResamplingQueue::kCapacity + 10; ++i) queue.append(StreamBuffer{}, t0);
  EXPECT_EQ(queue.length(), ResamplingQueue::kCapacity);
}

// The machine and the device in simulated time: blocks stamped at the
// production rate, a device taking 2048 frames per buffer period. The device
// takes a buffer at once, but the queue must drain evenly: at double speed a
// buffer is 700 blocks, more than the latency control lets the queue hold
// before it skips (582).
struct SimulatedQueue : desktop::PlaybackQueue {
  ResamplingQueue& queue;
  desktop::AudioClock::time_point now{};
  int skips = 0;
  explicit SimulatedQueue(ResamplingQueue& q) : queue(q) {}
  void append(const StreamBuffer& block) override { queue.append(block, now); }
  std::size_t length() override { return queue.length(); }
  void skip_one() override {
    ++skips;
    queue.skip_one();
  }
  void set_speed(float speed) override { queue.set_speed(speed); }
};

struct SteadyCase {
  const char* name;
  double speed;  // emulation speed: blocks per second / 8192
  int device_rate;
  int burst = 1;  // blocks handed over at one time stamp (a frame's: 137)
};

TEST(ResamplingQueue, SteadyPlaybackAtEverySpeed) {
  const SteadyCase cases[] = {
      {"half_48000", 0.5, 48000},
      {"one_48000", 1.0, 48000},
      {"one_44100", 1.0, 44100},
      {"double_48000", 2.0, 48000},
      {"triple_44100", 3.0, 44100},
      {"one_48000_a_frame_at_once", 1.0, 48000, 137},
      {"double_44100_a_frame_at_once", 2.0, 44100, 137},
  };
  using std::chrono::duration;
  using std::chrono::duration_cast;
  for (const SteadyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const desktop::AudioClock::time_point t0{};
    ResamplingQueue queue(c.device_rate, 2048, t0);
    SimulatedQueue sim(queue);
    desktop::LatencyControl control(t0);
    const auto block_interval = duration_cast<desktop::AudioClock::duration>(
        duration<double>(1.0 / (8192.0 * c.speed)));
    const auto device_period = duration_cast<desktop::AudioClock::duration>(
        duration<double>(2048.0 / c.device_rate));
    StreamBuffer block{};
    block.fill(0.25f);
    std::vector<float> out(2 * 2048);
    auto next_callback = t0 + device_period;
    double lowest = 1.0;
    const int blocks = static_cast<int>(4.0 * 8192 * c.speed);  // four seconds
    for (int n = 0; n < blocks; ++n) {
      sim.now = t0 + (n - n % c.burst) * block_interval;
      while (next_callback <= sim.now) {
        queue.render(out.data(), 2048, next_callback);
        next_callback += device_period;
        if (n < blocks / 2) continue;  // settling
        for (float s : out) lowest = std::min(lowest, double(s));
      }
      control.hand_over(block, sim.now, sim);
    }
    EXPECT_GT(lowest, 0.2) << "the device ran dry";
    EXPECT_EQ(sim.skips, 0);
  }
}

// SDL reads its driver choice when the audio subsystem starts. The choice is
// the process's, and other tests share the process: it goes with the test.
class SdlAudioDriver {
 public:
  explicit SdlAudioDriver(const char* name) {
    if (const char* before = std::getenv("SDL_AUDIODRIVER")) before_ = before;
    ::setenv("SDL_AUDIODRIVER", name, 1);
  }
  ~SdlAudioDriver() {
    if (before_) {
      ::setenv("SDL_AUDIODRIVER", before_->c_str(), 1);
    } else {
      ::unsetenv("SDL_AUDIODRIVER");
    }
  }
  SdlAudioDriver(const SdlAudioDriver&) = delete;
  SdlAudioDriver& operator=(const SdlAudioDriver&) = delete;

 private:
  std::optional<std::string> before_;
};

TEST(StreamAudio, PlaysThroughTheDummyDevice) {
  const SdlAudioDriver driver("dummy");
  audio::ChannelSet channels;
  desktop::StreamAudio output;
  output.next();  // nothing attached yet
  output.attach_wave(channels.make_mutable_wave());
  channels.write(0x12, 0xF0);
  channels.write(0x14, 0x87);
  for (int i = 0; i < 131072 / 4; ++i) output.next();
}

TEST(StreamAudio, StopsWithSdlsErrorWhenNoDeviceOpens) {
  const SdlAudioDriver driver("no-such-driver");
  try {
    desktop::StreamAudio output;
    FAIL() << "opened an audio device";
  } catch (const logs::Stop& stop) {
    const std::string message = stop.what();
    EXPECT_EQ(message.rfind("Audio output could not be opened: ", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("Audio output could not be opened: ").size());
  }
}

}  // namespace

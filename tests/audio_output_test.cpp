// The playback queue with its resampler, and the SDL device behind StreamAudio.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "audio/channel_set.hpp"
#include "desktop/audio/resampling_queue.hpp"
#include "desktop/audio/stream_audio.hpp"
#include "logs/stop.hpp"

namespace {

using desktop::ResamplingQueue;
using desktop::StreamBuffer;

constexpr double kPi = 3.14159265358979323846;

/// `seconds` of a sine at 65536 frames per second, both sides alike.
void append_sine(ResamplingQueue& queue, double frequency, double seconds) {
  // Each StreamBuffer holds 8 stereo frames, so 8192 blocks make one second at 65536 frames; for
  // example 0.5 s gives 4096 blocks, 32768 frames.
  const auto blocks = static_cast<std::size_t>(seconds * 8192);
  std::size_t frame = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    StreamBuffer block{};
    for (std::size_t i = 0; i < 8; ++i, ++frame) {
      // Amplitude 0.5 makes the expected RMS 0.5/sqrt(2), about 0.354, which PitchFollowsSpeed
      // checks.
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
  // Renders in chunks of 2048 frames until the queue reports no blocks; as RunsDryIntoSilence
  // shows, the part of the last chunk past the data comes out silent.
  while (queue.length() > 0) {
    queue.render(buffer.data(), 2048);
    for (std::size_t i = 0; i < 2048; ++i) left.push_back(buffer[2 * i]);
  }
  return left;
}

/// Frequency from rising zero crossings, ignoring both ends.
double measured_frequency(const std::vector<float>& left, int rate) {
  // Only the stretch from 10% to 70% of the output is measured, keeping the start and the silent
  // tail of the last chunk out of the result.
  const std::size_t from = left.size() / 10;
  const std::size_t to = left.size() * 7 / 10;
  int crossings = 0;
  for (std::size_t i = from + 1; i < to; ++i) crossings += left[i - 1] < 0.0f && left[i] >= 0.0f;
  // Crossings per second: at 48000 Hz a 24576-frame output gives a window of 14745 frames, about
  // 0.307 s, so a 1000 Hz tone yields about 307 crossings.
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
  float speed;
  double expected;  // Hz heard for a 1000 Hz source
};

TEST(ResamplingQueue, PitchFollowsSpeed) {
  const PitchCase cases[] = {
      {"nominal_48000", 48000, 1.0f, 1000.0},
      {"nominal_44100", 44100, 1.0f, 1000.0},
      {"double_speed", 48000, 2.0f, 2000.0},
      {"half_speed", 44100, 0.5f, 500.0},
      {"zero_speed_ignored", 48000, 0.0f, 1000.0},
      {"nan_speed_ignored", 48000, std::numeric_limits<float>::quiet_NaN(), 1000.0},
  };
  for (const PitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResamplingQueue queue(c.device_rate);
    // The expected values show the pitch scales with speed, while zero and NaN leave it at normal
    // speed.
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
  ResamplingQueue queue(48000);
  append_sine(queue, 30000.0, 0.5);
  // A tone in the passband measures about 0.354, so 0.005 means the 30 kHz tone is almost entirely
  // removed.
  EXPECT_LT(rms(drain(queue)), 0.005);
}

TEST(ResamplingQueue, LengthCountsBlocksAndSkipDropsTheFront) {
  ResamplingQueue queue(48000);
  EXPECT_EQ(queue.length(), 0u);
  // Skipping on an empty queue must leave it empty, not wrap the count.
  queue.skip_one();
  EXPECT_EQ(queue.length(), 0u);
  StreamBuffer loud{};
  loud.fill(0.5f);
  // A silent block still counts: length is blocks, not sound.
  queue.append(StreamBuffer{});
  queue.append(loud);
  queue.append(loud);
  EXPECT_EQ(queue.length(), 3u);
  queue.skip_one();
  EXPECT_EQ(queue.length(), 2u);
}

TEST(ResamplingQueue, RunsDryIntoSilence) {
  ResamplingQueue queue(48000);
  // Filled with 1.0 so any sample the render did not write would fail the check.
  std::vector<float> out(2 * 512, 1.0f);
  queue.render(out.data(), 512);
  for (float s : out) ASSERT_EQ(s, 0.0f);
  append_sine(queue, 1000.0, 0.01);
  queue.render(out.data(), 512);  // 0.01 s is 480 frames at 48000 Hz
  EXPECT_EQ(queue.length(), 0u);
  EXPECT_EQ(out[2 * 511], 0.0f);
}

TEST(ResamplingQueue, FullQueueKeepsTheNewestSecond) {
  ResamplingQueue queue(48000);
  // Ten appends past kCapacity must leave the length at kCapacity.
  for (std::size_t i = 0; i < ResamplingQueue::kCapacity + 10; ++i) queue.append(StreamBuffer{});
  EXPECT_EQ(queue.length(), ResamplingQueue::kCapacity);
}

// SDL reads its driver choice when the audio subsystem starts.
void use_sdl_driver(const char* name) { setenv("SDL_AUDIODRIVER", name, 1); }

TEST(StreamAudio, PlaysThroughTheDummyDevice) {
  use_sdl_driver("dummy");
  audio::ChannelSet channels;
  desktop::StreamAudio output;
  output.next();  // nothing attached yet
  output.attach_wave(channels.make_mutable_wave());
  // NR12 0xF0 and NR14 0x80 start channel 1, so the device plays a sounding note.
  channels.write(0x12, 0xF0);
  channels.write(0x14, 0x87);
  // 32768 calls to next; the test passes as long as none of them throws.
  for (int i = 0; i < 131072 / 4; ++i) output.next();
}

TEST(StreamAudio, StopsWithSdlsErrorWhenNoDeviceOpens) {
  use_sdl_driver("no-such-driver");
  try {
    desktop::StreamAudio output;
    // Reaching this line means construction opened a device despite the unknown driver.
    FAIL() << "opened an audio device";
  } catch (const logs::Stop& stop) {
    const std::string message = stop.what();
    // rfind at position 0 checks the message starts with the prefix.
    EXPECT_EQ(message.rfind("Audio output could not be opened: ", 0), 0u) << message;
    // Something must follow the prefix, namely the error text SDL gave.
    EXPECT_GT(message.size(), std::string("Audio output could not be opened: ").size());
  }
}

}  // namespace

// The program as users hear it: run with a window under a private X server,
// with SDL's disk driver recording what would go to the speakers. The boot
// ROM is silent while the logo scrolls, then plays channel 1 at period 0x783
// (131072 / 125 = 1048.6 Hz) and at period 0x7C1 (131072 / 63 = 2080.5 Hz).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace {

constexpr int kRate = 48000;

/// The disk driver writes what the program asked for: float stereo.
struct Recording {
  std::vector<float> left;
  std::vector<float> right;
};

Recording read_recording(const std::string& path) {
  const std::string bytes = test_support::read_file(path);
  const std::size_t frames = bytes.size() / (2 * sizeof(float));
  std::vector<float> samples(2 * frames);
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  Recording r;
  for (std::size_t i = 0; i < frames; ++i) {
    r.left.push_back(samples[2 * i]);
    r.right.push_back(samples[2 * i + 1]);
  }
  return r;
}

std::optional<std::size_t> first_sound(const std::vector<float>& samples) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) > 1e-3f) return i;
  }
  return std::nullopt;
}

bool silent(const std::vector<float>& samples, std::size_t until) {
  for (std::size_t i = 0; i < until && i < samples.size(); ++i) {
    if (samples[i] != 0.0f) return false;
  }
  return true;
}

std::size_t frames_of(double seconds) { return static_cast<std::size_t>(seconds * kRate); }

/// Frequency between `from` and `to` (frames) from rising zero crossings,
/// placed between samples by linear interpolation. The median of spans of two
/// periods (the square's period is not a whole number of input samples, so
/// single periods alternate) ignores a gap where a busy machine fell behind.
double tone_frequency(const std::vector<float>& s, std::size_t from, std::size_t to) {
  std::vector<double> crossings;
  for (std::size_t i = from + 1; i < to && i < s.size(); ++i) {
    if (s[i - 1] < 0.0f && s[i] >= 0.0f) {
      crossings.push_back(static_cast<double>(i - 1) + -s[i - 1] / (s[i] - s[i - 1]));
    }
  }
  if (crossings.size() < 10) return 0.0;
  std::vector<double> spans;
  for (std::size_t i = 2; i < crossings.size(); ++i) spans.push_back(crossings[i] - crossings[i - 2]);
  std::nth_element(spans.begin(), spans.begin() + spans.size() / 2, spans.end());
  return 2.0 * kRate / spans[spans.size() / 2];
}

struct SpeedCase {
  const char* name;
  const char* speed;
  double factor;   // the recording's pitch and tempo against speed 1
  int run_ms;
};

class AudioEndToEnd : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(AudioEndToEnd, BootRomTonesAfterSilence) {
  const SpeedCase c = GetParam();
  const std::string dir = test_support::make_temp_dir();
  const std::string file = dir + "/speakers.raw";
  test_support::ProcessOptions options;
  options.working_dir = dir;
  options.env = {{"SDL_AUDIODRIVER", "disk"},
                 {"SDL_DISKAUDIOFILE", file},
                 {"SDL_AUDIO_FREQUENCY", std::to_string(kRate)}};
  // The run ends when the game stops the machine or by the timeout; the
  // recording holds what was played until then.
  options.timeout = std::chrono::milliseconds(c.run_ms);
  const auto result = test_support::run_process(
      "/usr/bin/xvfb-run", {"-a", EMULATOR_PATH, "--speed", c.speed}, options);
  ASSERT_TRUE(result.timed_out || result.exit_code == 0) << result.err;

  const Recording r = read_recording(file);
  const auto onset = first_sound(r.left);
  ASSERT_TRUE(onset) << "no sound in " << r.left.size() << " frames";
  const double f = c.factor;
  // The logo scrolls for about three seconds of emulated time before the tones.
  EXPECT_GT(*onset, frames_of(2.0 / f));
  const std::size_t quiet = *onset - frames_of(0.01);  // the resampler rings ahead of a step
  EXPECT_TRUE(silent(r.left, quiet));
  EXPECT_TRUE(silent(r.right, quiet));
  ASSERT_GT(r.left.size(), *onset + frames_of(0.4 / f));

  // The second tone starts about 67 ms after the first.
  const double first = tone_frequency(r.left, *onset + frames_of(0.003 / f), *onset + frames_of(0.04 / f));
  const double second = tone_frequency(r.left, *onset + frames_of(0.12 / f), *onset + frames_of(0.4 / f));
  // Playback follows the measured emulation speed, which a loaded machine
  // pushes off the nominal by several percent in the first seconds; the ratio
  // of the two tones below is what pins the notes down to a semitone (6 %).
  EXPECT_NEAR(first, 1048.576 * f, 1048.576 * f * 0.12);
  EXPECT_NEAR(second, 2080.508 * f, 2080.508 * f * 0.12);
  EXPECT_NEAR(second / first, 125.0 / 63.0, 125.0 / 63.0 * 0.03);
  EXPECT_NEAR(tone_frequency(r.right, *onset + frames_of(0.12 / f), *onset + frames_of(0.4 / f)), second,
              second * 0.002);
}

INSTANTIATE_TEST_SUITE_P(Speeds, AudioEndToEnd,
                         ::testing::Values(SpeedCase{"speed_1", "1", 1.0, 8000},
                                           SpeedCase{"speed_2", "2", 2.0, 6000}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

namespace {

/// The loudest sample of the boot ROM's two tones (the first 0.1 s of sound;
/// what follows depends on how far a loaded machine got) in a run at speed 2
/// whose settings file says `settings`; 0 when nothing was heard.
float loudest_with_settings(const std::string& settings) {
  const std::string dir = test_support::make_temp_dir();
  std::filesystem::create_directories(dir + "/config/vellumar");
  std::ofstream(dir + "/config/vellumar/settings.toml") << settings;
  const std::string file = dir + "/speakers.raw";
  test_support::ProcessOptions options;
  options.working_dir = dir;
  options.env = {{"SDL_AUDIODRIVER", "disk"},
                 {"SDL_DISKAUDIOFILE", file},
                 {"SDL_AUDIO_FREQUENCY", std::to_string(kRate)},
                 {"XDG_CONFIG_HOME", dir + "/config"}};
  // Long enough for the tones (1.5 s in at speed 2) on a loaded machine,
  // whose X server and window may take seconds to come up.
  options.timeout = std::chrono::milliseconds(10000);
  const auto result = test_support::run_process(
      "/usr/bin/xvfb-run", {"-a", EMULATOR_PATH, "--speed", "2"}, options);
  EXPECT_TRUE(result.timed_out || result.exit_code == 0) << result.err;
  EXPECT_EQ(result.err.find("[Error]"), std::string::npos) << result.err;
  const Recording r = read_recording(file);
  EXPECT_GT(r.left.size(), frames_of(2.0)) << "too short a recording to hold the tones";
  float loudest = 0.0f;
  if (const auto onset = first_sound(r.left)) {
    const std::size_t end = std::min(r.left.size(), *onset + frames_of(0.1));
    for (std::size_t i = *onset; i < end; ++i) {
      loudest = std::max({loudest, std::abs(r.left[i]), std::abs(r.right[i])});
    }
  }
  // Silence means silence, before the tones and after them.
  if (loudest == 0.0f) {
    for (const auto* side : {&r.left, &r.right}) {
      for (float sample : *side) loudest = std::max(loudest, std::abs(sample));
    }
  }
  std::filesystem::remove_all(dir);
  return loudest;
}

}  // namespace

// Only silence is compared: how loud the first tones come out of the
// resampler depends on how a loaded machine's first seconds went, so two
// runs' peaks are no measure of a volume between 0 and 100.
TEST(AudioSettings, VolumeZeroIsSilenceWhereTheDefaultPlaysTheTones) {
  EXPECT_GT(loudest_with_settings("volume = 100\n"), 0.01f) << "the boot tones were not heard";
  EXPECT_EQ(loudest_with_settings("volume = 0\n"), 0.0f);
}

// The synthesis against a plain copy of its formulas: recorded sample files
// compare float bits, so every sample of every note must keep its exact bits
// and every note must end at the same sample, whatever shortcut the
// synthesis takes. The reference below is the one-sample-at-a-time form,
// kept here only; seeded random and edge records run through both.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "audio/channel_records.hpp"
#include "audio/float_convert.hpp"
#include "audio/mutable_wave.hpp"

namespace {

using audio::NoiseWave;
using audio::Wave;
using audio::to_integer;

namespace reference {

constexpr float kTwoPowMinus16 = 0.0000152587890625f;
constexpr float kTwoPowMinus15 = 0.000030517578125f;

float f(std::uint64_t x) { return static_cast<float>(x); }

bool length_expired(bool length_enabled, std::uint8_t length, std::uint64_t count) {
  return length_enabled && count > static_cast<std::uint64_t>(64 - length) * 256;
}

std::uint16_t swept_divider(const Wave& w) {
  if (w.sweep_pace == 0 || w.sweep_shift == 0) return w.divider;
  const std::uint32_t ticks = to_integer<std::uint32_t>(f(w.count) * 0.5f);
  const std::uint32_t steps = (ticks >> 8) / w.sweep_pace;
  const float s = exp2f(-f(w.sweep_shift));
  const float factor = w.sweep_decrease ? 1.0f - s : 1.0f + s;
  float p = powf(factor, f(steps)) * f(2048u - w.divider);
  p = std::clamp(p, 0.0f, 65535.0f);
  const std::uint16_t period = to_integer<std::uint16_t>(p);
  if (period >= 2048) return 0;
  return static_cast<std::uint16_t>(2048 - period);
}

float side_factor(bool right, std::uint8_t left_volume, std::uint8_t right_volume) {
  return f(right ? right_volume : left_volume) * 0.125f;
}

float envelope_volume(std::uint64_t count, std::uint8_t pace, float step, float initial) {
  const float e = pace == 0 ? 0.0f : ((f(count) * kTwoPowMinus16) * 64.0f) / f(pace);
  return std::clamp(e * step + initial, 0.0f, 16.0f);
}

std::optional<float> next(Wave& w, bool right) {
  if (right) ++w.count;
  if (length_expired(w.length_enabled, w.length, w.count)) return std::nullopt;
  const std::uint16_t d = swept_divider(w);
  if (d == 0) return std::nullopt;
  const float volume = envelope_volume(w.count, w.envelope_pace, w.envelope_step, w.initial_volume);
  const float x = fmodf(((f(w.count) * 4.0f) / f(d)) * 16.0f, 32.0f);
  const auto index = to_integer<std::uint8_t>(std::clamp(x, 0.0f, 255.0f)) & 31u;
  const float value = w.count == 0 ? 0.0f : (f(w.table[index]) * 2.0f - 16.0f) * 0.0625f;
  return volume * (side_factor(right, w.left_volume, w.right_volume) * value) * 0.03125f;
}

std::optional<float> next(NoiseWave& w, bool right) {
  if (right) ++w.count;
  if (length_expired(w.length_enabled, w.length, w.count)) return std::nullopt;
  const float volume = envelope_volume(w.count, w.envelope_pace, w.envelope_step, w.initial_volume);
  const float r = w.clock_divider == 0 ? 0.5f : f(w.clock_divider);
  const float rate = 262144.0f / (r * f(2u << w.clock_shift));
  const auto tick = to_integer<std::uint64_t>(((rate * kTwoPowMinus15) * f(w.count)) * 0.5f);
  const bool bit = (w.lfsr & 1u) != 0;
  if (tick != w.last_tick) {
    w.last_tick = tick;
    const unsigned b = ((w.lfsr >> 1) ^ (w.lfsr >> 2)) & 1u;
    w.lfsr = static_cast<std::uint16_t>((w.lfsr >> 1) | (w.short_mode ? b << 7 : b << 15));
  }
  const float sign = bit ? 1.0f : -1.0f;
  return volume * (side_factor(right, w.left_volume, w.right_volume) * sign) * 0.015625f;
}

/// The mixer: per sample, each sounding slot's sample times 0.25 in channel order.
struct Mixer {
  std::array<std::optional<Wave>, 3> tones;
  std::optional<NoiseWave> noise;

  float next(bool right) {
    float sum = 0.0f;
    for (std::optional<Wave>& tone : tones) {
      if (!tone) continue;
      const std::optional<float> s = reference::next(*tone, right);
      if (s) {
        sum = sum + *s * 0.25f;
      } else {
        tone.reset();
      }
    }
    if (noise) {
      const std::optional<float> s = reference::next(*noise, right);
      if (s) {
        sum = sum + *s * 0.25f;
      } else {
        noise.reset();
      }
    }
    return sum;
  }
};

}  // namespace reference

/// The sample's bits, or one NaN for every NaN: only a hand-made state file
/// can give a note a NaN, and the compiler may flip a NaN's sign where it
/// folds a product with -1.0, in the reference as in the synthesis.
std::uint32_t bits(float x) {
  return std::isnan(x) ? 0x7FC00000u : std::bit_cast<std::uint32_t>(x);
}

/// Counts where the arithmetic changes character: the start, the length
/// limits, float precision running out (2^24 and up), the sweep's 32-bit
/// tick clamp (2^33) and the 64-bit wrap.
std::uint64_t random_count(std::mt19937_64& rng) {
  constexpr std::array<std::uint64_t, 10> kEdges = {
      0, 16384, 1u << 24, 1u << 25, 3u << 23, std::uint64_t{1} << 32, std::uint64_t{1} << 33,
      std::uint64_t{1} << 40, std::uint64_t{1} << 63, 0};
  switch (rng() % 4) {
    case 0:
      return rng() % 4096;
    case 1:
      return rng() % (std::uint64_t{1} << 26);
    case 2: {
      const std::uint64_t edge = kEdges[rng() % kEdges.size()] - 4;  // 0 - 4 wraps to the top
      return edge + rng() % 8;
    }
    default: {
      const std::uint64_t shift = rng() % 64;
      return rng() >> shift;
    }
  }
}

/// Mostly what the registers can build; now and then what only a state file
/// could hold (the saved fields are taken as they are).
float random_volume(std::mt19937_64& rng) {
  constexpr std::array<float, 5> kOdd = {-0.0f, 1e-40f, 100.0f, std::numeric_limits<float>::infinity(),
                                         std::numeric_limits<float>::quiet_NaN()};
  if (rng() % 32 == 0) return kOdd[rng() % kOdd.size()];
  return static_cast<float>(rng() % 16);
}

std::uint8_t small_or_any(std::mt19937_64& rng, unsigned limit) {
  return static_cast<std::uint8_t>(rng() % 16 == 0 ? rng() % 256 : rng() % limit);
}

/// The fields tone and noise notes share.
template <class W>
void randomise_shared_fields(W& w, std::mt19937_64& rng) {
  w.initial_volume = random_volume(rng);
  w.envelope_step = rng() % 2 == 0 ? 1.0f : -1.0f;
  w.envelope_pace = small_or_any(rng, 8);
  w.length = small_or_any(rng, 64);
  w.length_enabled = rng() % 2 == 0;
  w.left_volume = small_or_any(rng, 9);
  w.right_volume = small_or_any(rng, 9);
  w.count = random_count(rng);
}

Wave random_tone(std::mt19937_64& rng) {
  Wave w;
  randomise_shared_fields(w, rng);
  if (rng() % 2 == 0) {
    w.table = audio::kDutyTables[rng() % 4];
  } else {
    const unsigned levels = rng() % 8 == 0 ? 256 : 16;
    for (std::uint8_t& level : w.table) level = static_cast<std::uint8_t>(rng() % levels);
  }
  w.divider = static_cast<std::uint16_t>(rng() % 3 == 0 ? 1 + rng() % 16 : 1 + rng() % 4096);
  if (rng() % 2 == 0) {
    w.sweep_pace = small_or_any(rng, 8);
    w.sweep_shift = small_or_any(rng, 8);
    w.sweep_decrease = rng() % 2 == 0;
  }
  return w;
}

NoiseWave random_noise(std::mt19937_64& rng) {
  NoiseWave w;
  randomise_shared_fields(w, rng);
  w.clock_shift = static_cast<std::uint8_t>(rng() % 16);
  w.clock_divider = small_or_any(rng, 8);
  w.short_mode = rng() % 2 == 0;
  if (rng() % 4 == 0) {  // a record restored mid-note rather than rebuilt
    w.lfsr = static_cast<std::uint16_t>(rng());
    w.last_tick = rng() % 2 == 0 ? w.count : rng();
  }
  return w;
}

/// The fields a saved state holds besides the note's parameters.
bool same_progress(const Wave& a, const Wave& b) { return a.count == b.count; }
bool same_progress(const NoiseWave& a, const NoiseWave& b) {
  return a.count == b.count && a.lfsr == b.lfsr && a.last_tick == b.last_tick;
}

/// Runs `samples` single samples through the synthesis and the reference,
/// starting on side `right`; both must give the same bits and end together.
template <class W>
void expect_same_samples(W w, int samples, bool right) {
  W expected = w;
  for (int i = 0; i < samples; ++i, right = !right) {
    const std::optional<float> got = w.next(right);
    const std::optional<float> want = reference::next(expected, right);
    ASSERT_EQ(got.has_value(), want.has_value()) << "sample " << i << " at count " << expected.count;
    if (!want) return;
    ASSERT_EQ(bits(*got), bits(*want)) << "sample " << i << " at count " << expected.count;
  }
  EXPECT_TRUE(same_progress(w, expected));
}

/// As `expect_same_samples`, through `mix` in batches of random lengths:
/// each sample's share of the mix, where the note ends, and what a saved
/// state would hold after each batch.
template <class W>
void expect_same_batches(W w, int samples, bool right, std::mt19937_64& rng) {
  W expected = w;
  std::vector<float> got(static_cast<std::size_t>(samples));
  bool ended = false;
  for (std::size_t at = 0; at < got.size() && !ended;) {
    const std::size_t length = std::min<std::size_t>(rng() % 24, got.size() - at);
    ended = !w.mix(std::span(got).subspan(at, length), right);
    for (std::size_t i = at; i < at + length; ++i, right = !right) {
      const std::optional<float> want = reference::next(expected, right);
      if (!want) {
        ASSERT_TRUE(ended) << "the note sounds on past sample " << i;
        ASSERT_EQ(got[i], 0.0f);
        return;
      }
      ASSERT_EQ(bits(got[i]), bits(0.0f + *want * 0.25f)) << "sample " << i << " at count " << expected.count;
    }
    ASSERT_FALSE(ended) << "the note ended early, in the batch ending at sample " << at + length;
    ASSERT_TRUE(same_progress(w, expected)) << "after sample " << at + length;
    at += length;
  }
}

/// Moving a note on without its samples (a run with no sound device) leaves
/// what `mix` leaves after each stretch, and ends the note in the same one.
template <class W>
void expect_same_advance(W w, bool right, std::mt19937_64& rng) {
  W mixed = w;
  std::vector<float> sums;
  for (int stretch = 0; stretch < 6; ++stretch) {
    const std::size_t length = rng() % 2 == 0 ? rng() % 8 : rng() % 3000;
    sums.assign(length, 0.0f);
    const bool sounding = mixed.mix(sums, right);
    ASSERT_EQ(w.advance(length, right), sounding) << "stretch " << stretch << " of " << length;
    if (!sounding) return;
    ASSERT_TRUE(same_progress(w, mixed)) << "after stretch " << stretch << " of " << length;
    if (length % 2 == 1) right = !right;
  }
}

Wave plain_tone(std::uint16_t divider) {
  Wave w;
  w.table = audio::kDutyTables[1];
  w.divider = divider;
  w.initial_volume = 15.0f;
  w.left_volume = 8;
  w.right_volume = 3;
  return w;
}

TEST(AudioSynthesisExact, EveryDividerAtEveryScaleOfCount) {
  std::mt19937_64 rng(1);
  for (std::uint16_t divider = 1; divider <= 4096; ++divider) {
    SCOPED_TRACE(divider);
    Wave w = plain_tone(divider);
    w.count = random_count(rng);
    expect_same_samples(w, 24, (divider & 1) != 0);
  }
}

TEST(AudioSynthesisExact, SweepsEndOnTheSameSample) {
  // A step passes every pace × 512 frames; the note ends at the first step
  // whose period reaches 2048, found here with the reference.
  for (std::uint8_t pace = 1; pace <= 7; ++pace) {
    for (std::uint8_t shift = 1; shift <= 7; ++shift) {
      for (std::uint16_t divider : {1, 2, 700, 1500, 2047, 2048}) {
        for (bool decrease : {false, true}) {
          SCOPED_TRACE(testing::Message() << "pace " << int(pace) << " shift " << int(shift)
                                          << " divider " << divider << " decrease " << decrease);
          Wave w = plain_tone(divider);
          w.sweep_pace = pace;
          w.sweep_shift = shift;
          w.sweep_decrease = decrease;
          const std::uint64_t step = pace * 512u;
          std::uint64_t end_step = 1;
          for (; end_step < 1200; ++end_step) {
            Wave probe = w;
            probe.count = end_step * step;
            if (!reference::next(probe, false)) break;
          }
          w.count = end_step * step - 6;
          expect_same_samples(w, 16, true);
          w.count = end_step * step / 2 - 3;  // somewhere on the way
          expect_same_samples(w, 16, false);
        }
      }
    }
  }
}

TEST(AudioSynthesisExact, LengthsEndOnTheSameSample) {
  for (int length = 0; length < 256; ++length) {
    SCOPED_TRACE(length);
    const std::uint64_t last = static_cast<std::uint64_t>(64 - length) * 256;
    Wave tone = plain_tone(300);
    tone.length = static_cast<std::uint8_t>(length);
    tone.length_enabled = true;
    tone.count = last - 3;
    expect_same_samples(tone, 10, length % 2 == 0);
    NoiseWave noise;
    noise.initial_volume = 9.0f;
    noise.left_volume = 5;
    noise.right_volume = 8;
    noise.length = static_cast<std::uint8_t>(length);
    noise.length_enabled = true;
    noise.count = last - 3;
    expect_same_samples(noise, 10, length % 2 != 0);
  }
}

TEST(AudioSynthesisExact, EnvelopesEveryPaceBothWays) {
  // Initial volumes beyond 0-15 only come from a state file; the ramp then
  // starts clamped and leaves the clamp on its way.
  std::mt19937_64 rng(2);
  for (int pace = 0; pace < 256; pace = pace < 8 ? pace + 1 : pace * 2 + 1) {
    for (float step : {1.0f, -1.0f}) {
      for (float initial : {0.0f, 1.0f, 2.0f, 5.0f, 7.0f, 8.0f, 11.0f, 15.0f, 20.0f, -3.0f}) {
        SCOPED_TRACE(testing::Message() << "pace " << pace << " step " << step << " initial " << initial);
        Wave w = plain_tone(static_cast<std::uint16_t>(1 + rng() % 2048));
        w.envelope_pace = static_cast<std::uint8_t>(pace);
        w.envelope_step = step;
        w.initial_volume = initial;
        // Somewhere on the ramp, then a few frames before each point where
        // it meets or leaves 0 or 16.
        const std::uint64_t frames_per_unit = 1024u * static_cast<std::uint64_t>(pace);
        std::vector<std::uint64_t> counts = {rng() % (17 * frames_per_unit + 1)};
        for (float units : {16.0f - initial, initial, initial - 16.0f, -initial}) {
          if (units > 0.0f) counts.push_back(static_cast<std::uint64_t>(units) * frames_per_unit - 16 + rng() % 4);
        }
        for (std::uint64_t count : counts) {
          w.count = count;
          expect_same_samples(w, 64, true);
          expect_same_batches(w, 64, false, rng);
        }
      }
    }
  }
}

TEST(AudioSynthesisExact, NoiseEveryClock) {
  std::mt19937_64 rng(3);
  for (int divider = 0; divider < 8; ++divider) {
    for (int shift = 0; shift < 16; ++shift) {
      for (bool short_mode : {false, true}) {
        SCOPED_TRACE(testing::Message() << "divider " << divider << " shift " << shift << " short " << short_mode);
        NoiseWave w = random_noise(rng);
        w.clock_divider = static_cast<std::uint8_t>(divider);
        w.clock_shift = static_cast<std::uint8_t>(shift);
        w.short_mode = short_mode;
        expect_same_samples(w, 200, rng() % 2 == 0);
        expect_same_batches(w, 200, rng() % 2 == 0, rng);
      }
    }
  }
}

TEST(AudioSynthesisExact, RandomNotesOneAtATimeAndInBatches) {
  std::mt19937_64 rng(4);
  for (int note = 0; note < 3000; ++note) {
    SCOPED_TRACE(note);
    const Wave tone = random_tone(rng);
    expect_same_samples(tone, 100, rng() % 2 == 0);
    expect_same_batches(tone, 100, rng() % 2 == 0, rng);
    const NoiseWave noise = random_noise(rng);
    expect_same_samples(noise, 100, rng() % 2 == 0);
    expect_same_batches(noise, 100, rng() % 2 == 0, rng);
  }
}

TEST(AudioSynthesisExact, AdvancingWithoutSamplesKeepsTheirPlace) {
  std::mt19937_64 rng(5);
  for (int note = 0; note < 3000; ++note) {
    SCOPED_TRACE(note);
    expect_same_advance(random_tone(rng), rng() % 2 == 0, rng);
    expect_same_advance(random_noise(rng), rng() % 2 == 0, rng);
  }
}

/// Both mixers over the same four random records.
struct MixerPair {
  reference::Mixer expected;
  std::shared_ptr<audio::WaveSlot<Wave>> slots[3] = {std::make_shared<audio::WaveSlot<Wave>>(),
                                                     std::make_shared<audio::WaveSlot<Wave>>(),
                                                     std::make_shared<audio::WaveSlot<Wave>>()};
  std::shared_ptr<audio::WaveSlot<NoiseWave>> noise_slot = std::make_shared<audio::WaveSlot<NoiseWave>>();
  audio::MutableWave mixer{slots[0], slots[1], slots[2], noise_slot};

  void start(std::mt19937_64& rng) {
    for (int i = 0; i < 3; ++i) {
      if (rng() % 5 == 0) {
        expected.tones[i].reset();
      } else {
        expected.tones[i] = random_tone(rng);
        Wave& w = *expected.tones[i];
        w.count = rng() % 3 == 0 ? random_count(rng) : rng() % 64;
        if (rng() % 3 == 0) w.count = near_envelope_end(w, rng);
      }
      slots[i]->wave = expected.tones[i];
    }
    expected.noise.reset();
    if (rng() % 5 != 0) {
      expected.noise = random_noise(rng);
      if (rng() % 3 == 0) expected.noise->count = near_envelope_end(*expected.noise, rng);
    }
    noise_slot->wave = expected.noise;
  }

  /// A count a few frames from where the volume ramp meets 0 or 16 and stays.
  template <class W>
  static std::uint64_t near_envelope_end(const W& w, std::mt19937_64& rng) {
    const float units = w.envelope_step > 0 ? 16.0f - w.initial_volume : w.initial_volume;
    if (!(units >= 0.0f && units <= 16.0f)) return w.count;
    return static_cast<std::uint64_t>(units) * 1024u * w.envelope_pace + rng() % 64 - 32;
  }

  /// A field changed between batches, in place; whatever the synthesis
  /// remembers of a note must not outlive the fields it came from.
  void change_a_tone(std::mt19937_64& rng) {
    const std::size_t i = rng() % 3;
    if (!expected.tones[i]) return;
    const std::uint64_t value = rng();
    const std::size_t field = rng() % 9;
    for (Wave* w : {&*expected.tones[i], &*slots[i]->wave}) {
      switch (field) {
        case 0: w->divider = static_cast<std::uint16_t>(1 + value % 2048); break;
        case 1: w->sweep_shift = static_cast<std::uint8_t>(value % 8); break;
        case 2: w->sweep_pace = static_cast<std::uint8_t>(value % 8); break;
        case 3: w->sweep_decrease = !w->sweep_decrease; break;
        case 4: w->initial_volume = static_cast<float>(value % 16); break;
        case 5: w->envelope_pace = static_cast<std::uint8_t>(value % 8); break;
        case 6: w->left_volume = static_cast<std::uint8_t>(value % 9); break;
        case 7: w->right_volume = static_cast<std::uint8_t>(value % 9); break;
        default: w->table[value % 32] = static_cast<std::uint8_t>(value >> 8) % 16; break;
      }
    }
  }

  bool same_slots() const {
    for (int i = 0; i < 3; ++i) {
      if (slots[i]->wave.has_value() != expected.tones[i].has_value()) return false;
    }
    return noise_slot->wave.has_value() == expected.noise.has_value();
  }
};

TEST(AudioSynthesisExact, BatchesOfEveryLengthAndSide) {
  std::mt19937_64 rng(5);
  MixerPair pair;
  std::vector<float> got(700);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    pair.start(rng);
    for (int batch = 0; batch < 20; ++batch) {
      const std::size_t length = rng() % 8 == 0 ? rng() % got.size() : rng() % 40;
      bool right = rng() % 2 == 0;
      pair.mixer.next_samples(std::span(got).first(length), right);
      for (std::size_t i = 0; i < length; ++i, right = !right) {
        ASSERT_EQ(bits(got[i]), bits(pair.expected.next(right))) << "batch " << batch << " sample " << i;
      }
      ASSERT_TRUE(pair.same_slots()) << "batch " << batch;
      if (rng() % 4 == 0) pair.change_a_tone(rng);
    }
  }
}

}  // namespace

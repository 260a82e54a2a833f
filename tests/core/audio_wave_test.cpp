// Sample synthesis: each sample is a closed-form function of the note record
// and its frame count, in single-precision floats.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "audio/channel_records.hpp"
#include "audio/channel_set.hpp"
#include "audio/float_convert.hpp"
#include "audio/mutable_wave.hpp"

// Counting replacements of the global allocation functions; GCC cannot tell
// they pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Counts every call to the replaced operator new below. The tests only compare the total before
// and after a loop, so relaxed ordering is enough.
std::atomic<long> g_allocations{0};
}

// A zero-size request becomes malloc(1) so that a successful allocation is never null. A real
// malloc failure throws std::bad_alloc, as operator new must.
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Both the unsized and sized deletes hand memory back with free, matching the malloc above. Either
// delete path the library picks then pairs correctly.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using audio::NoiseWave;
using audio::Wave;

/// Square, period 1792, duty 2, volume 15, no envelope, both sides at master 7.
Wave worked_square() {
  // Divider 256 gives the period 2048 - 256 = 1792. At master 8 the side factor is 8 × 0.125 =
  // 1.0, so a sample is just 15 × level × 0.03125. For example, 0.29296875 = 15 × 0.625 × 0.03125.
  Wave w;
  w.table = audio::kDutyTables[2];
  w.divider = 256;
  w.initial_volume = 15.0f;
  w.left_volume = 8;
  w.right_volume = 8;
  return w;
}

NoiseWave loud_noise() {
  NoiseWave w;
  w.initial_volume = 15.0f;
  w.left_volume = 8;
  w.right_volume = 8;
  return w;
}

// Every case starts from worked_square(), then setup runs, then count is set. A right call
// increments count before computing, so a count of 255 here is evaluated at frame 256.
struct ToneCase {
  const char* name;
  std::function<void(Wave&)> setup;
  std::uint64_t count;  // before the call
  bool right;
  std::optional<float> expected;
};

TEST(AudioWave, ToneSamples) {
  const std::vector<ToneCase> cases = {
      {"worked_right", [](Wave&) {}, 0, true, 0.29296875f},
      {"worked_left_same_frame", [](Wave&) {}, 1, false, 0.29296875f},
      {"left_right_after_trigger", [](Wave&) {}, 0, false, 0.0f},
      {"left_master_zero", [](Wave& w) { w.left_volume = 1; }, 1, false, 0.03662109375f},
      {"not_routed", [](Wave& w) { w.right_volume = 0; }, 0, true, 0.0f},
      {"low_level_is_minus_one",
       [](Wave& w) { w.table.fill(0); }, 0, true, -0.46875f},
      {"envelope_down_to_zero",
       [](Wave& w) { w.envelope_pace = 1; }, 1023 + 16 * 1024, true, 0.0f},
      {"length_63_sounds_at_256",
       [](Wave& w) { w.length = 63; w.length_enabled = true; }, 255, true, 0.29296875f},
      {"length_63_ends_at_257",
       [](Wave& w) { w.length = 63; w.length_enabled = true; }, 256, true, std::nullopt},
      {"length_0_sounds_at_16384",
       [](Wave& w) { w.length_enabled = true; w.table.fill(15); }, 16383, true, 0.41015625f},
      {"length_0_ends_at_16385",
       [](Wave& w) { w.length_enabled = true; }, 16384, true, std::nullopt},
      {"length_disabled_never_ends",
       [](Wave& w) { w.length = 63; w.table.fill(15); }, 1u << 30, true, 0.41015625f},
      // period 1024, sweep up by 1/2 per step of 1/128 s: 1536 at step 1, 2304 at step 2
      {"sweep_up_below_top",
       [](Wave& w) { w.divider = 1024; w.sweep_pace = 1; w.sweep_shift = 1; w.table.fill(15); },
       1022, true, 0.41015625f},
      {"sweep_up_reaching_2048_ends",
       [](Wave& w) { w.divider = 1024; w.sweep_pace = 1; w.sweep_shift = 1; }, 1023, true, std::nullopt},
      // down to period 512 (divider 1536) at count 600: phase 25.0, a low level
      {"sweep_down_changes_pitch",
       [](Wave& w) { w.divider = 1024; w.sweep_pace = 1; w.sweep_shift = 1; w.sweep_decrease = true; },
       599, true, -0.46875f},
      {"unswept_same_count_is_high", [](Wave& w) { w.divider = 1024; }, 599, true, 0.3515625f},
      {"sweep_shift_zero_is_no_sweep",
       [](Wave& w) { w.divider = 1024; w.sweep_pace = 1; w.table.fill(15); }, 1u << 20, true, 0.41015625f},
  };
  for (const ToneCase& c : cases) {
    SCOPED_TRACE(c.name);
    Wave w = worked_square();
    c.setup(w);
    w.count = c.count;
    // EXPECT_FLOAT_EQ tolerates a few ulps; exact bits are checked separately by
    // WorkedSampleIsExact.
    const std::optional<float> sample = w.next(c.right);
    ASSERT_EQ(sample.has_value(), c.expected.has_value());
    if (c.expected) {
      EXPECT_FLOAT_EQ(*sample, *c.expected);
    }
  }
}

// This is a bitwise equality rather than a ulp tolerance. The right-side call also moves count
// from 0 to 1, which is why the sample is not the silent count-0 value.
TEST(AudioWave, WorkedSampleIsExact) {
  Wave w = worked_square();
  EXPECT_EQ(*w.next(true), 0.29296875f);
  EXPECT_EQ(w.count, 1u);
}

struct EnvelopeCase {
  std::uint64_t count;
  std::uint8_t pace;
  float step;
  float initial;
  float expected;
};

TEST(AudioWave, EnvelopeIsAContinuousRampClampedTo16) {
  // Each volume unit per pace takes 1024 frames. For example, count 512 at pace 1 is half a unit,
  // giving 15.5; 256 at pace 2 is 0.125. Pace 0 freezes the volume at its initial value, and the
  // result is clamped to 0..16.
  const EnvelopeCase cases[] = {
      {0, 0, 1.0f, 9.0f, 9.0f},          {123456, 0, -1.0f, 9.0f, 9.0f},
      {512, 1, 1.0f, 15.0f, 15.5f},      {1024, 1, 1.0f, 15.0f, 16.0f},
      {1 << 20, 1, 1.0f, 15.0f, 16.0f},  {1024, 1, -1.0f, 15.0f, 14.0f},
      {7 * 1024, 7, -1.0f, 15.0f, 14.0f}, {1 << 20, 1, -1.0f, 15.0f, 0.0f},
      {256, 2, 1.0f, 0.0f, 0.125f},
  };
  for (const EnvelopeCase& c : cases) {
    EXPECT_EQ(audio::envelope_volume(c.count, c.pace, c.step, c.initial), c.expected)
        << "count " << c.count << " pace " << int(c.pace);
  }
}

TEST(AudioWave, NoiseFirstBitIsLowAfterRebuild) {
  // With no tick yet, the bit read is bit 0 of the rebuilt register. That bit is low, so the sign
  // is -1, and 15 × -1 × 0.015625 gives -0.234375.
  NoiseWave w = loud_noise();
  EXPECT_EQ(*w.next(false), -0.234375f);
}

struct NoiseCase {
  const char* name;
  bool short_mode;
  std::uint8_t clock_shift;
  std::uint8_t clock_divider;
  int right_calls;
  std::uint16_t lfsr;
};

TEST(AudioWave, NoiseShiftRegister) {
  // Divider 0 and shift 0 tick four times per frame: one shift per right call.
  const NoiseCase cases[] = {
      {"long_one_step", false, 0, 0, 1, 0x8021},
      {"long_two_steps", false, 0, 0, 2, 0x4010},
      {"short_one_step", true, 0, 0, 1, 0x00A1},
      {"short_two_steps", true, 0, 0, 2, 0x0050},
      {"slow_clock_not_yet", false, 15, 7, 1000, 0x0042},
  };
  for (const NoiseCase& c : cases) {
    SCOPED_TRACE(c.name);
    NoiseWave w = loud_noise();
    w.short_mode = c.short_mode;
    w.clock_shift = c.clock_shift;
    w.clock_divider = c.clock_divider;
    for (int i = 0; i < c.right_calls; ++i) {
      w.next(false);
      w.next(true);
    }
    EXPECT_EQ(w.lfsr, c.lfsr);
  }
}

TEST(AudioWave, NoiseStepsOnlyOnRightCalls) {
  NoiseWave w = loud_noise();
  // The sign comes from the bit held before stepping. The left call that follows keeps the same
  // count, so its tick matches last_tick and the register does not step again; it reads the new
  // low bit, which is 1.
  EXPECT_LT(*w.next(true), 0.0f);  // old bit 0 out, register steps to 0x8021
  EXPECT_EQ(w.lfsr, 0x8021);
  EXPECT_GT(*w.next(false), 0.0f);
  EXPECT_EQ(w.lfsr, 0x8021);
}

TEST(AudioWave, NoiseLengthEnds) {
  NoiseWave w = loud_noise();
  w.length = 63;
  w.length_enabled = true;
  w.count = 255;
  // The first right call brings count to 256, which still sounds. The second brings it to 257,
  // past the 256 limit.
  EXPECT_TRUE(w.next(true));
  EXPECT_FALSE(w.next(true));
}

struct Mixer {
  audio::ChannelSet set;
  // Members initialise in declaration order, so set exists before make_mutable_wave() is called on
  // it.
  std::unique_ptr<io::Wave> wave = set.make_mutable_wave();
};

TEST(AudioWave, MixerOfEmptySlotsGivesZero) {
  Mixer m;
  // Empty slots yield a sample of 0.0 rather than no sample, so the mixer itself never ends.
  EXPECT_EQ(m.wave->next(false), std::optional(0.0f));
  EXPECT_EQ(m.wave->next(true), std::optional(0.0f));
}

TEST(AudioWave, MixerScalesEachChannelByAQuarter) {
  Mixer m;
  m.set.ch1.wave->wave = worked_square();
  m.set.ch4.wave->wave = loud_noise();
  // ch1 0.29296875 and the noise's low bit -0.234375, each times 0.25
  EXPECT_EQ(*m.wave->next(true), 0.0146484375f);
}

TEST(AudioWave, MixerEmptiesTheSlotWhenTheNoteEnds) {
  Mixer m;
  m.set.write(0x11, 0x3F);
  m.set.write(0x14, 0xC0);
  for (int i = 0; i < 256; ++i) {
    m.wave->next(false);
    m.wave->next(true);
  }
  // The written note still sounds after 256 left/right pairs. The next pair must both end it and
  // reset the slot, which snapshot() then reports as empty.
  ASSERT_TRUE(m.set.ch1.wave->snapshot());
  m.wave->next(false);
  m.wave->next(true);
  EXPECT_FALSE(m.set.ch1.wave->snapshot());
}

TEST(AudioWave, MixerBatchesGiveTheSameSamplesAsOneByOne) {
  // All four channels with sweep, envelopes and lengths that run out inside
  // a batch, taken one sample at a time and in batches of uneven lengths
  // that start on either side.
  const auto start = [](Mixer& m) {
    m.set.write(0x10, 0x17);
    for (std::uint8_t reg : {0x12, 0x17, 0x21}) m.set.write(reg, 0xF1);
    m.set.write(0x11, 0x3A);
    m.set.write(0x1B, 0xF0);
    m.set.write(0x1C, 0x20);
    for (std::uint8_t reg = 0x30; reg < 0x40; ++reg) {
      m.set.write(reg, static_cast<std::uint8_t>(reg * 7));
    }
    for (std::uint8_t reg : {0x14, 0x19, 0x1E, 0x23}) m.set.write(reg, 0xC0);
  };
  Mixer single;
  Mixer batched;
  start(single);
  start(batched);
  std::vector<float> one_by_one(40000);
  for (std::size_t i = 0; i < one_by_one.size(); ++i) {
    one_by_one[i] = *single.wave->next((i & 1) != 0);
  }
  std::vector<float> in_batches(one_by_one.size());
  std::size_t at = 0;
  // Batch lengths cycle 1, 2, …, 37, 1, …. Each batch starts on side (at & 1), the same side the
  // one-by-one run used for that sample index, so both runs see identical sides.
  for (std::size_t length = 1; at < in_batches.size(); length = length % 37 + 1) {
    const std::size_t count = std::min(length, in_batches.size() - at);
    batched.wave->next_samples(std::span(in_batches).subspan(at, count), (at & 1) != 0);
    at += count;
  }
  EXPECT_EQ(in_batches, one_by_one);
  // Only presence is compared for the third channel; the first must have run out in both runs.
  EXPECT_FALSE(batched.set.ch1.wave->snapshot()) << "the first channel's length ran out";
  EXPECT_EQ(batched.set.ch3.wave->snapshot().has_value(),
            single.set.ch3.wave->snapshot().has_value());
}

TEST(AudioWave, MixerStaysInItsRange) {
  Mixer m;
  for (std::uint8_t reg : {0x12, 0x17, 0x21}) m.set.write(reg, 0xF0);
  m.set.write(0x1C, 0x20);
  for (std::uint8_t reg = 0x30; reg < 0x40; ++reg) m.set.write(reg, 0x0F);
  for (std::uint8_t reg : {0x14, 0x19, 0x1E, 0x23}) m.set.write(reg, 0x80);
  float low = 0.0f;
  float high = 0.0f;
  for (int i = 0; i < 20000; ++i) {
    const float s = *m.wave->next((i & 1) != 0);
    low = std::min(low, s);
    high = std::max(high, s);
  }
  // The first pair of checks bounds the mix; the second requires the mix to actually swing past
  // ±0.2, so a silent mixer cannot pass.
  EXPECT_GE(low, -0.4375f);
  EXPECT_LE(high, 0.390625f);
  EXPECT_LT(low, -0.2f);
  EXPECT_GT(high, 0.2f);
}

TEST(AudioWave, MixerAllocatesNothing) {
  Mixer m;
  m.set.write(0x10, 0x17);
  for (std::uint8_t reg : {0x12, 0x17, 0x21}) m.set.write(reg, 0xF1);
  m.set.write(0x1C, 0x20);
  for (std::uint8_t reg : {0x14, 0x19, 0x1E, 0x23}) m.set.write(reg, 0x80);
  // The baseline is taken after setup, so only allocations made while producing samples count.
  const long before = g_allocations.load();
  for (int i = 0; i < 100000; ++i) m.wave->next((i & 1) != 0);
  EXPECT_EQ(g_allocations.load(), before);
}

TEST(AudioWave, FloatToIntegerTruncatesClampsAndZeroesNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // to_integer maps NaN to 0, truncates toward zero and saturates at the target's limits. That
  // includes infinity, which becomes the maximum.
  EXPECT_EQ(audio::to_integer<std::uint8_t>(nan), 0);
  EXPECT_EQ(audio::to_integer<std::uint8_t>(31.99f), 31);
  EXPECT_EQ(audio::to_integer<std::uint8_t>(300.0f), 255);
  EXPECT_EQ(audio::to_integer<std::uint8_t>(-3.5f), 0);
  EXPECT_EQ(audio::to_integer<std::int32_t>(-2.7f), -2);
  EXPECT_EQ(audio::to_integer<std::int32_t>(3e9f), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(audio::to_integer<std::uint64_t>(1e30f), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(audio::to_integer<std::uint64_t>(std::numeric_limits<float>::infinity()),
            std::numeric_limits<std::uint64_t>::max());
}

}  // namespace

#include "audio/wave.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/float_convert.hpp"

// Every sample must keep its exact float bits (recorded sample files compare
// them), so the shortcuts below only move work out of the per-sample path or
// replace an operation by one with provably the same result; the float
// operations themselves stay in their order.

namespace audio {
namespace {

constexpr float kTwoPowMinus16 = 0.0000152587890625f;
constexpr float kTwoPowMinus15 = 0.000030517578125f;

float f(std::uint64_t x) { return static_cast<float>(x); }

/// The last count at which a note still sounds: with length counting on, a
/// note ends after (64 - length) / 256 seconds.
std::uint64_t last_count(bool length_enabled, std::uint8_t length) {
  if (!length_enabled) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(64 - length) * 256;
}

float side_factor(std::uint8_t volume) { return f(volume) * 0.125f; }

/// One of the 32 levels, 0-15, as -1.0 ... +0.875.
float level_value(std::uint8_t level) { return (f(level) * 2.0f - 16.0f) * 0.0625f; }

/// The table index of the phase, the integer part of fmodf(y, 32.0f) for
/// y = ((4 count) / d) × 16. As y is never negative, that is the low five
/// bits of y's integer part; from 2^29 on y is a multiple of 64 (index 0),
/// and infinity and NaN (a divider of 0) give index 0 as well.
unsigned phase_index(float count, float divider) {
  const float y = ((count * 4.0f) / divider) * 16.0f;
  if (!(y < 536870912.0f)) return 0;
  return static_cast<unsigned>(y) & 31u;
}

/// The divider after `steps` sweep steps, or 0 when the sweep has run past
/// the top of the period range.
std::uint16_t sweep_divider(const Wave& w, std::uint32_t steps) {
  const float s = exp2f(-f(w.sweep_shift));
  const float factor = w.sweep_decrease ? 1.0f - s : 1.0f + s;
  float p = powf(factor, f(steps)) * f(2048u - w.divider);
  p = std::clamp(p, 0.0f, 65535.0f);
  const std::uint16_t period = to_integer<std::uint16_t>(p);
  if (period >= 2048) return 0;
  return static_cast<std::uint16_t>(2048 - period);
}

/// The divider at the current count, or 0 when the sweep has ended the note.
/// The swept divider changes once per sweep step at most.
std::uint16_t swept_divider(Wave& w) {
  if (w.sweep_pace == 0 || w.sweep_shift == 0) return w.divider;
  const std::uint32_t ticks = to_integer<std::uint32_t>(f(w.count) * 0.5f);
  const std::uint32_t time_units = ticks >> 8;
  SweepMemo& memo = w.sweep_memo;
  if (memo.time_units != time_units || memo.divider != w.divider || memo.pace != w.sweep_pace ||
      memo.shift != w.sweep_shift || memo.decrease != w.sweep_decrease) {
    const std::uint32_t steps = time_units / w.sweep_pace;
    memo = {time_units, w.divider, w.sweep_pace, w.sweep_shift, w.sweep_decrease, sweep_divider(w, steps)};
  }
  return memo.swept;
}

/// What both samples of a frame share.
struct ToneFrame {
  float volume;
  float value;
};

/// The frame at the current count, or nothing when the note has ended.
std::optional<ToneFrame> tone_frame(Wave& w) {
  if (w.count > last_count(w.length_enabled, w.length)) return std::nullopt;
  const std::uint16_t d = swept_divider(w);
  if (d == 0) return std::nullopt;
  const float volume = envelope_volume(w.count, w.envelope_pace, w.envelope_step, w.initial_volume);
  if (w.count == 0) return ToneFrame{volume, 0.0f};
  return ToneFrame{volume, level_value(w.table[phase_index(f(w.count), f(d))])};
}

float tone_sample(const ToneFrame& frame, float side) {
  return frame.volume * (side * frame.value) * 0.03125f;
}

/// 131072 / (r × 2^shift) ticks per second, times the factors that turn the
/// count into ticks (a constant of the note).
float noise_ticks_per_frame(const NoiseWave& w) {
  const float r = w.clock_divider == 0 ? 0.5f : f(w.clock_divider);
  const float rate = 262144.0f / (r * f(2u << w.clock_shift));
  return rate * kTwoPowMinus15;
}

/// Clocks the shift register up to the current count; the output bit, bit
/// 0 of the register, is taken before this shift.
void clock_noise(NoiseWave& w, float ticks_per_frame) {
  const auto tick = to_integer<std::uint64_t>((ticks_per_frame * f(w.count)) * 0.5f);
  if (tick == w.last_tick) return;
  w.last_tick = tick;
  const unsigned b = ((w.lfsr >> 1) ^ (w.lfsr >> 2)) & 1u;
  w.lfsr = static_cast<std::uint16_t>((w.lfsr >> 1) | (w.short_mode ? b << 7 : b << 15));
}

float noise_sample(float volume, float side, bool bit) {
  const float sign = bit ? 1.0f : -1.0f;
  return volume * (side * sign) * 0.015625f;
}

}  // namespace

float envelope_volume(std::uint64_t count, std::uint8_t pace, float step, float initial) {
  const float e = pace == 0 ? 0.0f : ((f(count) * kTwoPowMinus16) * 64.0f) / f(pace);
  return std::clamp(e * step + initial, 0.0f, 16.0f);
}

std::optional<float> Wave::next(bool right) {
  if (right) ++count;
  const std::optional<ToneFrame> frame = tone_frame(*this);
  if (!frame) return std::nullopt;
  return tone_sample(*frame, side_factor(right ? right_volume : left_volume));
}

// A frame's right sample advances the count and its left sample uses the
// same count, so the pair is worked out once.
bool Wave::mix(std::span<float> sums, bool first_right) {
  const float left = side_factor(left_volume);
  const float right = side_factor(right_volume);
  std::size_t i = 0;
  if (!first_right && !sums.empty()) {
    const std::optional<ToneFrame> frame = tone_frame(*this);
    if (!frame) return false;
    sums[0] = sums[0] + tone_sample(*frame, left) * kMixerShare;
    i = 1;
  }
  for (; i < sums.size(); i += 2) {
    ++count;
    const std::optional<ToneFrame> frame = tone_frame(*this);
    if (!frame) return false;
    sums[i] = sums[i] + tone_sample(*frame, right) * kMixerShare;
    if (i + 1 == sums.size()) break;
    sums[i + 1] = sums[i + 1] + tone_sample(*frame, left) * kMixerShare;
  }
  return true;
}

std::optional<float> NoiseWave::next(bool right) {
  if (right) ++count;
  if (count > last_count(length_enabled, length)) return std::nullopt;
  const float volume = envelope_volume(count, envelope_pace, envelope_step, initial_volume);
  const bool bit = (lfsr & 1u) != 0;
  clock_noise(*this, noise_ticks_per_frame(*this));
  return noise_sample(volume, side_factor(right ? right_volume : left_volume), bit);
}

bool NoiseWave::mix(std::span<float> sums, bool first_right) {
  const float left = side_factor(left_volume);
  const float right = side_factor(right_volume);
  const float ticks_per_frame = noise_ticks_per_frame(*this);
  const std::uint64_t last = last_count(length_enabled, length);
  std::size_t i = 0;
  if (!first_right && !sums.empty()) {
    if (count > last) return false;
    const float volume = envelope_volume(count, envelope_pace, envelope_step, initial_volume);
    const bool bit = (lfsr & 1u) != 0;
    clock_noise(*this, ticks_per_frame);
    sums[0] = sums[0] + noise_sample(volume, left, bit) * kMixerShare;
    i = 1;
  }
  for (; i < sums.size(); i += 2) {
    ++count;
    if (count > last) return false;
    const float volume = envelope_volume(count, envelope_pace, envelope_step, initial_volume);
    const bool right_bit = (lfsr & 1u) != 0;
    // The left sample's clock sees the same tick and shifts nothing.
    clock_noise(*this, ticks_per_frame);
    sums[i] = sums[i] + noise_sample(volume, right, right_bit) * kMixerShare;
    if (i + 1 == sums.size()) break;
    const bool left_bit = (lfsr & 1u) != 0;
    sums[i + 1] = sums[i + 1] + noise_sample(volume, left, left_bit) * kMixerShare;
  }
  return true;
}

}  // namespace audio

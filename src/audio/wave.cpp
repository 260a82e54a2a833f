#include "audio/wave.hpp"

#include <algorithm>
#include <bit>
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

/// The table level at the current count with divider `d`; nothing before
/// time starts (the sample is then 0.0).
std::optional<std::uint8_t> tone_level(const Wave& w, float d) {
  if (w.count == 0) return std::nullopt;
  return w.table[phase_index(f(w.count), d)];
}

float tone_sample(float volume, float side, std::optional<std::uint8_t> level) {
  const float value = level ? level_value(*level) : 0.0f;
  return volume * (side * value) * 0.03125f;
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

// Batches. The right sample of a frame advances the count and the left one
// uses the same count, so each frame is worked out once for both. Within a
// batch the volume is often steady: without an envelope, or once the ramp
// has been clamped at 0 or 16, where it stays. A silent stretch (volume 0)
// adds only zeros, which leave the mixer's sums as they are (they start at
// +0.0 and never become -0.0), so its samples are skipped while the count,
// the sweep and the noise clock run on.

/// The samples of one batch in order: an opening left sample, then frames
/// of a right and a left sample, the last perhaps without its left one.
struct Batch {
  std::span<float> sums;
  bool first_right;

  /// The count of the first sample, given the count before the batch.
  std::uint64_t count_at_start(std::uint64_t count) const { return first_right ? count + 1 : count; }
  /// The count of the last sample.
  std::uint64_t count_at_end(std::uint64_t count) const {
    return count + (sums.size() + (first_right ? 1 : 0)) / 2;
  }
};

/// The volume at every count from `first` to `last`, if the envelope holds
/// it there (a silent volume may change the sign of its zero). The ramp is
/// monotonic in the count, so once clamped in its own direction it stays;
/// the count wrapping around would restart it.
std::optional<float> steady_volume(std::uint64_t first, std::uint64_t last, std::uint8_t pace, float step,
                                   float initial) {
  const float volume = envelope_volume(first, pace, step, initial);
  if (pace == 0) return volume;
  if (last < first) return std::nullopt;
  if ((step < 0.0f && volume == 0.0f) || (step > 0.0f && volume == 16.0f)) return volume;
  return std::nullopt;
}

/// Runs a tone's batch frame by frame: `add(d, right_sum, left_sum)` adds
/// one frame's samples at divider `d` (either pointer may be null). False
/// when the note ended.
template <class AddFrame>
bool run_tone(Wave& w, const Batch& batch, AddFrame add) {
  const std::uint64_t last = last_count(w.length_enabled, w.length);
  const bool sweeping = w.sweep_pace != 0 && w.sweep_shift != 0;
  const float unswept = f(w.divider);
  const std::span<float> sums = batch.sums;
  std::size_t i = 0;
  if (!batch.first_right) {
    if (w.count > last) return false;
    const std::uint16_t d = sweeping ? swept_divider(w) : w.divider;
    if (d == 0) return false;
    add(sweeping ? f(d) : unswept, nullptr, &sums[0]);
    i = 1;
  }
  for (; i < sums.size(); i += 2) {
    ++w.count;
    if (w.count > last) return false;
    const std::uint16_t d = sweeping ? swept_divider(w) : w.divider;
    if (d == 0) return false;
    add(sweeping ? f(d) : unswept, &sums[i], i + 1 < sums.size() ? &sums[i + 1] : nullptr);
  }
  return true;
}

/// As `run_tone` for the noise: `add(right_sum, right_bit, left_sum,
/// left_bit)` adds one frame's samples with their output bits.
template <class AddFrame>
bool run_noise(NoiseWave& w, const Batch& batch, AddFrame add) {
  const std::uint64_t last = last_count(w.length_enabled, w.length);
  const float ticks_per_frame = noise_ticks_per_frame(w);
  const std::span<float> sums = batch.sums;
  std::size_t i = 0;
  if (!batch.first_right) {
    if (w.count > last) return false;
    const bool bit = (w.lfsr & 1u) != 0;
    clock_noise(w, ticks_per_frame);
    add(nullptr, false, &sums[0], bit);
    i = 1;
  }
  for (; i < sums.size(); i += 2) {
    ++w.count;
    if (w.count > last) return false;
    const bool right_bit = (w.lfsr & 1u) != 0;
    // The left sample's clock sees the same tick and shifts nothing.
    clock_noise(w, ticks_per_frame);
    const bool left_bit = (w.lfsr & 1u) != 0;
    add(&sums[i], right_bit, i + 1 < sums.size() ? &sums[i + 1] : nullptr, left_bit);
  }
  return true;
}

/// The frames of a run of `samples` samples in which the count moves on:
/// one per right sample.
std::uint64_t frames_of(std::uint64_t samples, bool first_right) {
  return (samples + (first_right ? 1 : 0)) / 2;
}

/// The count after `frames` increments that stop at the first count past
/// `last`, and whether the note still sounds: the count `run_tone` and
/// `run_noise` leave, wrapping at 2^64 as theirs does.
bool advance_count(std::uint64_t& count, std::uint64_t frames, std::uint64_t last) {
  if (last == std::numeric_limits<std::uint64_t>::max()) {
    count += frames;
    return true;
  }
  while (frames > 0) {
    if (count >= last) {
      ++count;
      --frames;
      if (count > last) return false;
      continue;  // wrapped to 0
    }
    if (frames <= last - count) {
      count += frames;
      return true;
    }
    count = last + 1;
    return false;
  }
  return true;
}

void add_share(float* sum, float sample) {
  if (sum) *sum = *sum + sample * kMixerShare;
}

/// Each level's share at a steady volume, for both sides; remembered in the
/// record while the volume and the sides stay.
const LevelShares& shares_at(Wave& w, float volume) {
  LevelShares& memo = w.level_shares;
  const std::uint32_t volume_bits = std::bit_cast<std::uint32_t>(volume);
  if (memo.valid && memo.volume_bits == volume_bits && memo.left_volume == w.left_volume &&
      memo.right_volume == w.right_volume) {
    return memo;
  }
  memo.valid = true;
  memo.volume_bits = volume_bits;
  memo.left_volume = w.left_volume;
  memo.right_volume = w.right_volume;
  for (std::uint8_t level = 0; level < memo.left.size(); ++level) {
    memo.left[level] = tone_sample(volume, side_factor(w.left_volume), level) * kMixerShare;
    memo.right[level] = tone_sample(volume, side_factor(w.right_volume), level) * kMixerShare;
  }
  return memo;
}

/// Each level times each side's factor, remembered in the record while the
/// sides stay.
const SideLevels& side_levels_of(Wave& w) {
  SideLevels& memo = w.side_levels;
  if (memo.valid && memo.left_volume == w.left_volume && memo.right_volume == w.right_volume) return memo;
  memo.valid = true;
  memo.left_volume = w.left_volume;
  memo.right_volume = w.right_volume;
  for (std::uint8_t level = 0; level < memo.left.size(); ++level) {
    memo.left[level] = side_factor(w.left_volume) * level_value(level);
    memo.right[level] = side_factor(w.right_volume) * level_value(level);
  }
  return memo;
}

}  // namespace

float envelope_volume(std::uint64_t count, std::uint8_t pace, float step, float initial) {
  const float e = pace == 0 ? 0.0f : ((f(count) * kTwoPowMinus16) * 64.0f) / f(pace);
  return std::clamp(e * step + initial, 0.0f, 16.0f);
}

std::optional<float> Wave::next(bool right) {
  if (right) ++count;
  if (count > last_count(length_enabled, length)) return std::nullopt;
  const std::uint16_t d = swept_divider(*this);
  if (d == 0) return std::nullopt;
  const float volume = envelope_volume(count, envelope_pace, envelope_step, initial_volume);
  return tone_sample(volume, side_factor(right ? right_volume : left_volume), tone_level(*this, f(d)));
}

bool Wave::mix(std::span<float> sums, bool first_right) {
  if (sums.empty()) return true;
  const Batch batch{sums, first_right};
  const std::optional<float> steady = steady_volume(batch.count_at_start(count), batch.count_at_end(count),
                                                    envelope_pace, envelope_step, initial_volume);
  if (steady && *steady == 0.0f) {
    return run_tone(*this, batch, [](float, float*, float*) {});
  }
  const float left = side_factor(left_volume);
  const float right = side_factor(right_volume);
  if (steady) {
    const LevelShares& shares = shares_at(*this, *steady);
    return run_tone(*this, batch, [&](float d, float* right_sum, float* left_sum) {
      const std::optional<std::uint8_t> level = tone_level(*this, d);
      if (level && *level < shares.left.size()) {
        if (right_sum) *right_sum = *right_sum + shares.right[*level];
        if (left_sum) *left_sum = *left_sum + shares.left[*level];
        return;
      }
      add_share(right_sum, tone_sample(*steady, right, level));
      add_share(left_sum, tone_sample(*steady, left, level));
    });
  }
  const SideLevels& levels = side_levels_of(*this);
  return run_tone(*this, batch, [&](float d, float* right_sum, float* left_sum) {
    const float volume = envelope_volume(count, envelope_pace, envelope_step, initial_volume);
    const std::optional<std::uint8_t> level = tone_level(*this, d);
    if (level && *level < levels.left.size()) {
      add_share(right_sum, volume * levels.right[*level] * 0.03125f);
      add_share(left_sum, volume * levels.left[*level] * 0.03125f);
      return;
    }
    add_share(right_sum, tone_sample(volume, right, level));
    add_share(left_sum, tone_sample(volume, left, level));
  });
}

bool Wave::advance(std::uint64_t samples, bool first_right) {
  if (samples == 0) return true;
  const std::uint64_t last = last_count(length_enabled, length);
  const bool sweeping = sweep_pace != 0 && sweep_shift != 0;
  if (!first_right) {
    if (count > last) return false;
    if (sweeping && swept_divider(*this) == 0) return false;
  }
  std::uint64_t frames = frames_of(samples, first_right);
  // Without a sweep only the length can end the note: one step.
  if (!sweeping) return advance_count(count, frames, last);
  for (; frames > 0; --frames) {
    ++count;
    if (count > last || swept_divider(*this) == 0) return false;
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
  if (sums.empty()) return true;
  const Batch batch{sums, first_right};
  const std::optional<float> steady = steady_volume(batch.count_at_start(count), batch.count_at_end(count),
                                                    envelope_pace, envelope_step, initial_volume);
  if (steady && *steady == 0.0f) {
    return run_noise(*this, batch, [](float*, bool, float*, bool) {});
  }
  const float left = side_factor(left_volume);
  const float right = side_factor(right_volume);
  if (steady) {
    // [side][bit]: the four samples a steady volume can give.
    const float shares[2][2] = {
        {noise_sample(*steady, right, false) * kMixerShare, noise_sample(*steady, right, true) * kMixerShare},
        {noise_sample(*steady, left, false) * kMixerShare, noise_sample(*steady, left, true) * kMixerShare}};
    return run_noise(*this, batch, [&](float* right_sum, bool right_bit, float* left_sum, bool left_bit) {
      if (right_sum) *right_sum = *right_sum + shares[0][right_bit];
      if (left_sum) *left_sum = *left_sum + shares[1][left_bit];
    });
  }
  return run_noise(*this, batch, [&](float* right_sum, bool right_bit, float* left_sum, bool left_bit) {
    const float volume = envelope_volume(count, envelope_pace, envelope_step, initial_volume);
    add_share(right_sum, noise_sample(volume, right, right_bit));
    add_share(left_sum, noise_sample(volume, left, left_bit));
  });
}

bool NoiseWave::advance(std::uint64_t samples, bool first_right) {
  if (samples == 0) return true;
  const std::uint64_t last = last_count(length_enabled, length);
  const float ticks_per_frame = noise_ticks_per_frame(*this);
  if (!first_right) {
    if (count > last) return false;
    clock_noise(*this, ticks_per_frame);
  }
  // The register shifts at most once a frame, at the frame's right sample.
  for (std::uint64_t frames = frames_of(samples, first_right); frames > 0; --frames) {
    ++count;
    if (count > last) return false;
    clock_noise(*this, ticks_per_frame);
  }
  return true;
}

}  // namespace audio

#pragma once
// The sound a channel is playing, as a record of note parameters and the
// number of stereo frames since the note started. Each sample is a closed-form
// function of the two, in single-precision floats and in a fixed order of
// operations, so a rebuilt record continues from the same point in time.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "io/interfaces.hpp"

namespace audio {

/// The last swept divider worked out, with everything it was worked out
/// from, so that the sweep's powf runs only when a sweep step passes. Not
/// part of the note: a record that does not match it simply misses.
struct SweepMemo {
  std::uint32_t time_units = 0;  // elapsed time in 1/128 s, as the sweep counts it
  std::uint16_t divider = 0;
  std::uint8_t pace = 0;
  std::uint8_t shift = 0;  // 0: nothing remembered (a sweep needs a shift)
  bool decrease = false;
  std::uint16_t swept = 0;
};

/// Each table level times each side's factor, while the sides stay. Not
/// part of the note either.
struct SideLevels {
  bool valid = false;
  std::uint8_t left_volume = 0;
  std::uint8_t right_volume = 0;
  std::array<float, 16> left{};
  std::array<float, 16> right{};
};

/// Each table level's share of the mix (its sample × the mixer's factor) at
/// one steady volume, for both sides. Not part of the note either.
struct LevelShares {
  bool valid = false;
  std::uint32_t volume_bits = 0;
  std::uint8_t left_volume = 0;
  std::uint8_t right_volume = 0;
  std::array<float, 16> left{};
  std::array<float, 16> right{};
};

/// The mixer's factor for each channel's sample.
inline constexpr float kMixerShare = 0.25f;

/// A square or wave-table note.
struct Wave final : io::Wave {
  std::uint64_t count = 0;  // stereo frames since the start, 65536 per second
  std::array<std::uint8_t, 32> table{};  // one period as levels 0-15
  float initial_volume = 0.0f;
  float envelope_step = -1.0f;  // +1 or -1 volume units per envelope step
  std::uint16_t divider = 2048;  // phase divisor; never 0
  std::uint8_t length = 0;
  std::uint8_t envelope_pace = 0;  // 0: constant volume
  std::uint8_t sweep_pace = 0;     // 0: no sweep
  bool sweep_decrease = false;
  std::uint8_t sweep_shift = 0;  // 0: no sweep
  std::uint8_t left_volume = 0;  // 0-8
  std::uint8_t right_volume = 0;
  bool length_enabled = false;
  // Worked out from the fields above, kept to spare the per-sample path.
  SweepMemo sweep_memo;
  SideLevels side_levels;
  LevelShares level_shares;

  /// The sample for one side; `right` also advances time. Nothing once the
  /// note has ended (length ran out or the sweep left the period range).
  std::optional<float> next(bool right) override;
  /// Adds the mixer's share (sample × 0.25) of `sums.size()` samples in a
  /// row, the first for the right side when `first_right`, to `sums`: the
  /// same sums as one `next` call per sample, given sums that do not hold
  /// -0.0 (a silent stretch adds nothing rather than zeros). False when the
  /// note ended; the samples from there on get nothing.
  bool mix(std::span<float> sums, bool first_right);
  /// The record after `mix` of `samples` samples, without the sums; false
  /// when the note ended.
  bool advance(std::uint64_t samples, bool first_right);
};

/// A noise note: a 16-bit shift register clocked from `count`.
struct NoiseWave final : io::Wave {
  std::uint64_t count = 0;
  std::uint64_t last_tick = 0;  // generator tick of the last shift
  float initial_volume = 0.0f;
  float envelope_step = -1.0f;
  std::uint16_t lfsr = 0x0042;
  std::uint8_t length = 0;
  std::uint8_t envelope_pace = 0;
  std::uint8_t clock_shift = 0;
  bool short_mode = false;
  std::uint8_t clock_divider = 0;
  std::uint8_t left_volume = 0;
  std::uint8_t right_volume = 0;
  bool length_enabled = false;

  /// This channel's sample before the mixer's factor 0.25; nothing once the
  /// length has run out.
  std::optional<float> next(bool right) override;
  /// As `Wave::mix`, for the noise.
  bool mix(std::span<float> sums, bool first_right);
  /// As `Wave::advance`, for the noise.
  bool advance(std::uint64_t samples, bool first_right);
};

/// Envelope volume after `count` frames, 0.0 to 16.0.
float envelope_volume(std::uint64_t count, std::uint8_t pace, float step, float initial);

}  // namespace audio

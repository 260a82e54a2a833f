#include "audio/wave.hpp"

#include <algorithm>
#include <cmath>

#include "audio/float_convert.hpp"

namespace audio {
namespace {

constexpr float kTwoPowMinus16 = 0.0000152587890625f;
constexpr float kTwoPowMinus15 = 0.000030517578125f;

float f(std::uint64_t x) { return static_cast<float>(x); }

/// A note with length counting on ends after (64 - length) / 256 seconds.
bool length_expired(bool length_enabled, std::uint8_t length, std::uint64_t count) {
  return length_enabled && count > static_cast<std::uint64_t>(64 - length) * 256;
}

/// The divider after the sweep, or 0 when the sweep has run past the top of
/// the period range.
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

}  // namespace

float envelope_volume(std::uint64_t count, std::uint8_t pace, float step, float initial) {
  const float e = pace == 0 ? 0.0f : ((f(count) * kTwoPowMinus16) * 64.0f) / f(pace);
  return std::clamp(e * step + initial, 0.0f, 16.0f);
}

std::optional<float> Wave::next(bool right) {
  if (right) ++count;
  if (length_expired(length_enabled, length, count)) return std::nullopt;
  const std::uint16_t d = swept_divider(*this);
  if (d == 0) return std::nullopt;
  const float volume = envelope_volume(count, envelope_pace, envelope_step, initial_volume);
  const float x = fmodf(((f(count) * 4.0f) / f(d)) * 16.0f, 32.0f);
  // fmodf keeps x below 32; the mask only guards the table bounds.
  const auto index = to_integer<std::uint8_t>(std::clamp(x, 0.0f, 255.0f)) & 31u;
  const float value = count == 0 ? 0.0f : (f(table[index]) * 2.0f - 16.0f) * 0.0625f;
  return volume * (side_factor(right, left_volume, right_volume) * value) * 0.03125f;
}

std::optional<float> NoiseWave::next(bool right) {
  if (right) ++count;
  if (length_expired(length_enabled, length, count)) return std::nullopt;
  const float volume = envelope_volume(count, envelope_pace, envelope_step, initial_volume);
  const float r = clock_divider == 0 ? 0.5f : f(clock_divider);
  const float rate = 262144.0f / (r * f(2u << clock_shift));
  const auto tick = to_integer<std::uint64_t>(((rate * kTwoPowMinus15) * f(count)) * 0.5f);
  const bool bit = (lfsr & 1u) != 0;
  if (tick != last_tick) {
    last_tick = tick;
    const unsigned b = ((lfsr >> 1) ^ (lfsr >> 2)) & 1u;
    lfsr = static_cast<std::uint16_t>((lfsr >> 1) | (short_mode ? b << 7 : b << 15));
  }
  const float sign = bit ? 1.0f : -1.0f;
  return volume * (side_factor(right, left_volume, right_volume) * sign) * 0.015625f;
}

}  // namespace audio

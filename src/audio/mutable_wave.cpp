/*
 * Mixes the four slots into one sample, either per call or over a batch, and can also move the
 * notes on without mixing. Each helper locks one slot at a time. When a note reports that it has
 * ended, the helper resets the slot.
 */
#include "audio/mutable_wave.hpp"

#include <algorithm>
#include <utility>

namespace audio {
namespace {

template <class W>
float add_channel(WaveSlot<W>& slot, bool right, float sum) {
  // Keeps a register write from rebuilding this slot while its sample is taken.
  std::lock_guard guard(slot.lock);
  if (!slot.wave) return sum;
  const std::optional<float> sample = slot.wave->next(right);
  // No sample means the note ended; resetting the slot keeps it silent until a trigger rebuilds
  // it.
  if (!sample) {
    slot.wave.reset();
    return sum;
  }
  return sum + *sample * kMixerShare;
}

/// Adds one channel's share to each sample of `out`, in the mixer's order of
/// operations per sample.
template <class W>
void add_channel_samples(WaveSlot<W>& slot, std::span<float> out, bool first_right) {
  std::lock_guard guard(slot.lock);
  // `mix` returns false when the note ended within the batch.
  if (slot.wave && !slot.wave->mix(out, first_right)) slot.wave.reset();
}

template <class W>
void skip_channel_samples(WaveSlot<W>& slot, std::uint64_t count, bool first_right) {
  std::lock_guard guard(slot.lock);
  if (slot.wave && !slot.wave->advance(count, first_right)) slot.wave.reset();
}

}  // namespace

MutableWave::MutableWave(SharedSlot<audio::Wave> square1, SharedSlot<audio::Wave> square2, SharedSlot<audio::Wave> custom,
                         SharedSlot<NoiseWave> noise)
    : ch1(std::move(square1)), ch2(std::move(square2)), ch3(std::move(custom)), ch4(std::move(noise)) {}

float MutableWave::mix(bool right) {
  float sum = 0.0f;
  // Channels are added from 0.0 in the order ch1 to ch4, the same per-sample order `next_samples`
  // uses, so both give identical float bits.
  sum = add_channel(*ch1, right, sum);
  sum = add_channel(*ch2, right, sum);
  sum = add_channel(*ch3, right, sum);
  return add_channel(*ch4, right, sum);
}

void MutableWave::next_samples(std::span<float> out, bool first_right) {
  // The slots only add to `out`, so it must start at zero; empty slots leave their samples at 0.0.
  std::fill(out.begin(), out.end(), 0.0f);
  add_channel_samples(*ch1, out, first_right);
  add_channel_samples(*ch2, out, first_right);
  add_channel_samples(*ch3, out, first_right);
  add_channel_samples(*ch4, out, first_right);
}

void MutableWave::skip(std::uint64_t count, bool first_right) {
  skip_channel_samples(*ch1, count, first_right);
  skip_channel_samples(*ch2, count, first_right);
  skip_channel_samples(*ch3, count, first_right);
  skip_channel_samples(*ch4, count, first_right);
}

}  // namespace audio

/*
 * Turns the decoded register fields of each channel into a note held in that channel's shared
 * slot, which the mixer reads under the same lock. Every `update` goes through `rebuild`. That
 * function clears the slot when the channel is disabled, and leaves an empty slot empty unless the
 * write triggers. Otherwise it replaces the note with one built fresh from the current fields. The
 * new note keeps the old sample count unless triggered, so a register change mid-note alters the
 * sound without restarting its envelope, sweep or length.
 */
#include "audio/channel_records.hpp"

#include <mutex>

namespace audio {

// Each pattern ripples by a step or two inside its high and low stretch.
const std::array<std::array<std::uint8_t, 32>, 4> kDutyTables = {{
    {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
     15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 0, 0, 0, 0},
    {13, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15,
     14, 15, 14, 15, 14, 15, 14, 13, 2, 0, 1, 0, 1, 0, 1, 2},
    {13, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 13,
     2, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2},
    {13, 15, 14, 15, 14, 15, 14, 13, 2, 0, 1, 0, 0, 1, 0, 1,
     0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 2},
}};

namespace {

/// The slot's transition on a rebuild; `build` fills every field but `count`.
template <class W, class Build>
void rebuild(WaveSlot<W>& slot, bool enabled, bool trigger, Build build) {
  // The lock is held for the whole transition, so the mixer never reads a half-built note.
  std::lock_guard guard(slot.lock);
  if (!enabled) {
    slot.wave.reset();
    return;
  }
  // A write without a trigger never starts a silent channel; only a trigger fills an empty slot.
  if (!slot.wave && !trigger) return;
  // The count must be read before `emplace`, which destroys the old note; a trigger starts again
  // at 0.
  const std::uint64_t count = trigger ? 0 : slot.wave->count;
  slot.wave.emplace();
  build(*slot.wave);
  // Set after `build`, which leaves `count` alone.
  slot.wave->count = count;
}

float envelope_step(bool increase) { return increase ? 1.0f : -1.0f; }

std::uint8_t side_volume(bool routed, std::uint8_t master) {
  // Master volume 0-7 becomes 1-8, so a routed channel is never fully muted by it; for example 7
  // gives 8, which `side_factor` scales to 1.0.
  return routed ? static_cast<std::uint8_t>(master + 1) : 0;
}

}  // namespace

void AudioSquareChannel::update(bool trigger) {
  // Square channels are never cleared here; only the mixer empties their slot, when the note ends.
  rebuild(*wave, true, trigger, [this](Wave& w) {
    w.table = kDutyTables[duty & 3u];
    // With `period` kept to 11 bits, the divider is 1-2048; for example period 1750 gives 298.
    w.divider = static_cast<std::uint16_t>(2048 - period);
    w.initial_volume = static_cast<float>(initial_volume);
    w.envelope_step = envelope_step(envelope_increase);
    w.envelope_pace = envelope_pace;
    w.sweep_pace = sweep_pace;
    w.sweep_decrease = sweep_decrease;
    w.sweep_shift = sweep_shift;
    w.length = length;
    w.length_enabled = length_enabled;
    w.left_volume = side_volume(to_left, left_volume);
    w.right_volume = side_volume(to_right, right_volume);
  });
}

void AudioCustomChannel::update(bool trigger) {
  rebuild(*wave, enabled, trigger, [this](Wave& w) {
    w.table = table;
    // Twice the square's divider with the period's lowest bit dropped.
    w.divider = static_cast<std::uint16_t>(4096 - 4 * (period >> 1));
    w.initial_volume = static_cast<float>(volume);
    // Envelope pace 0 holds the volume at its initial value, and sweep pace 0 keeps the divider
    // unswept.
    w.envelope_step = -1.0f;
    w.envelope_pace = 0;
    w.sweep_pace = 0;
    w.sweep_decrease = false;
    w.sweep_shift = 0;
    w.length = length;
    w.length_enabled = length_enabled;
    w.left_volume = side_volume(to_left, left_volume);
    w.right_volume = side_volume(to_right, right_volume);
  });
}

void AudioNoiseChannel::update(bool trigger) {
  rebuild(*wave, true, trigger, [this](NoiseWave& w) {
    // Every rebuild, with or without a trigger, restarts the shift register and its tick from
    // these values while the count carries on.
    w.last_tick = 0;
    w.lfsr = 0x0042;
    w.initial_volume = static_cast<float>(initial_volume);
    w.envelope_step = envelope_step(envelope_increase);
    w.envelope_pace = envelope_pace;
    w.clock_shift = clock_shift;
    w.short_mode = short_mode;
    w.clock_divider = clock_divider;
    w.length = length;
    w.length_enabled = length_enabled;
    w.left_volume = side_volume(to_left, left_volume);
    w.right_volume = side_volume(to_right, right_volume);
  });
}

}  // namespace audio

/*
 * Decodes writes to the sound registers into the four channel records and has each affected
 * channel rebuild its note. The square, wave and noise channels share small template writers for
 * the registers they have in common. The master volume and routing registers change all four
 * channels and rebuild them all. Wave-table writes only change ch3's table.
 */
#include "audio/channel_set.hpp"

#include "audio/mutable_wave.hpp"

namespace audio {
namespace {

// Bit `n` of `value` as a bool.
bool bit(std::uint8_t value, unsigned n) { return ((value >> n) & 1u) != 0; }

// For example bits(0xB4, 4, 3) = (0xB4 >> 4) & 7 = 3.
std::uint8_t bits(std::uint8_t value, unsigned low, unsigned count) {
  return static_cast<std::uint8_t>((value >> low) & ((1u << count) - 1u));
}

// Keeps period bits 8-10 and replaces the low byte; for example period 0x5AB with value 0x12 gives
// 0x512.
std::uint16_t with_low_byte(std::uint16_t period, std::uint8_t value) {
  return static_cast<std::uint16_t>((period & 0x700u) | value);
}

// Only the value's low three bits become period bits 8-10, so the period stays within 11 bits.
std::uint16_t with_high_bits(std::uint16_t period, std::uint8_t value) {
  return static_cast<std::uint16_t>((period & 0x0FFu) | (bits(value, 0, 3) << 8));
}

// Bits 6-7 are the duty and bits 0-5 the length; `update(false)` keeps the note's count.
void write_duty_length(AudioSquareChannel& ch, std::uint8_t value) {
  ch.duty = bits(value, 6, 2);
  ch.length = bits(value, 0, 6);
  ch.update(false);
}

// Used by ch1, ch2 and ch4, the channels with an envelope.
template <class C>
void write_envelope(C& ch, std::uint8_t value) {
  ch.initial_volume = bits(value, 4, 4);
  ch.envelope_increase = bit(value, 3);
  ch.envelope_pace = bits(value, 0, 3);
  ch.update(false);
}

// Used by ch1, ch2 and ch3, the channels with a period.
template <class C>
void write_period_low(C& ch, std::uint8_t value) {
  ch.period = with_low_byte(ch.period, value);
  ch.update(false);
}

template <class C>
void write_period_high(C& ch, std::uint8_t value) {
  ch.period = with_high_bits(ch.period, value);
  ch.length_enabled = bit(value, 6);
  // Bit 7 triggers, restarting the note at count 0. Bit 6 turns length counting on or off in the
  // rebuilt note, even without a trigger.
  ch.update(bit(value, 7));
}

/// FF1C bits 5-6: mute, full, half, quarter.
std::uint8_t custom_volume(std::uint8_t value) {
  const std::uint8_t code = bits(value, 5, 2);
  // Codes 1, 2 and 3 give 15, 7 and 3; the integer shift rounds half and quarter down.
  return code == 0 ? 0 : static_cast<std::uint8_t>(15 >> (code - 1));
}

}  // namespace

// Both the channel records and any mixer made later share these slots, so they must exist before
// any write: every `update` dereferences them.
ChannelSet::ChannelSet() {
  ch1.wave = std::make_shared<WaveSlot<Wave>>();
  ch2.wave = std::make_shared<WaveSlot<Wave>>();
  ch3.wave = std::make_shared<WaveSlot<Wave>>();
  ch4.wave = std::make_shared<WaveSlot<NoiseWave>>();
}

// Each call gives a new mixer over the same slots, so all mixers see the same notes.
std::unique_ptr<io::Wave> ChannelSet::make_mutable_wave() {
  return std::make_unique<MutableWave>(ch1.wave, ch2.wave, ch3.wave, ch4.wave);
}

void ChannelSet::write(std::uint8_t reg, std::uint8_t value) {
  switch (reg) {
    // Only ch1 has a sweep register; 0x15 falls to the default.
    case 0x10:
      ch1.sweep_pace = bits(value, 4, 3);
      ch1.sweep_decrease = bit(value, 3);
      ch1.sweep_shift = bits(value, 0, 3);
      return ch1.update(false);
    case 0x11: return write_duty_length(ch1, value);
    case 0x12: return write_envelope(ch1, value);
    case 0x13: return write_period_low(ch1, value);
    case 0x14: return write_period_high(ch1, value);
    case 0x16: return write_duty_length(ch2, value);
    case 0x17: return write_envelope(ch2, value);
    case 0x18: return write_period_low(ch2, value);
    case 0x19: return write_period_high(ch2, value);
    case 0x1A:
      // Any write restarts the wave channel, or silences it with bit 7 clear.
      ch3.enabled = bit(value, 7);
      return ch3.update(true);
    case 0x1B:
      ch3.length = bits(value, 0, 6);
      return ch3.update(false);
    case 0x1C:
      ch3.volume = custom_volume(value);
      return ch3.update(false);
    case 0x1D: return write_period_low(ch3, value);
    case 0x1E: return write_period_high(ch3, value);
    case 0x20:
      ch4.length = bits(value, 0, 6);
      return ch4.update(false);
    case 0x21: return write_envelope(ch4, value);
    case 0x22:
      ch4.clock_shift = bits(value, 4, 4);
      ch4.short_mode = bit(value, 3);
      ch4.clock_divider = bits(value, 0, 3);
      return ch4.update(false);
    // The noise channel has no period, so this register carries only length enabling and the
    // trigger.
    case 0x23:
      ch4.length_enabled = bit(value, 6);
      return ch4.update(bit(value, 7));
    case 0x24: return write_volumes(value);
    case 0x25: return write_routing(value);
    default: break;
  }
  if (reg < 0x30 || reg > 0x3F) return;  // FF15, FF1F, FF26-FF2F: no channel behaviour
  // The playing note keeps its own copy of the table until the next update.
  const unsigned k = reg - 0x30u;
  // Each byte holds two levels, high nibble first; for example reg 0x31 with 0xA3 sets table[2] =
  // 10 and table[3] = 3.
  ch3.table[2 * k] = bits(value, 4, 4);
  ch3.table[2 * k + 1] = bits(value, 0, 4);
}

void ChannelSet::write_volumes(std::uint8_t value) {
  // Bits 3 and 7 are ignored.
  const std::uint8_t left = bits(value, 0, 3);
  const std::uint8_t right = bits(value, 4, 3);
  ch1.left_volume = ch2.left_volume = ch3.left_volume = ch4.left_volume = left;
  ch1.right_volume = ch2.right_volume = ch3.right_volume = ch4.right_volume = right;
  update_all();
}

void ChannelSet::write_routing(std::uint8_t value) {
  // Bits 0-3 route ch1-ch4 to the left and bits 4-7 to the right.
  ch1.to_left = bit(value, 0);
  ch2.to_left = bit(value, 1);
  ch3.to_left = bit(value, 2);
  ch4.to_left = bit(value, 3);
  ch1.to_right = bit(value, 4);
  ch2.to_right = bit(value, 5);
  ch3.to_right = bit(value, 6);
  ch4.to_right = bit(value, 7);
  update_all();
}

// Playing notes keep their count and take the new volumes or routing; empty slots stay empty.
void ChannelSet::update_all() {
  ch1.update(false);
  ch2.update(false);
  ch3.update(false);
  ch4.update(false);
}

}  // namespace audio

#pragma once
// The fields that make up a machine state, in the order a state holds them.
// Each walk takes a StateWriter or a StateReader (state_archive.hpp). Ranges
// are given wherever the machine indexes or shifts with a value, so a state
// that passed its checksum but was made by hand still cannot reach outside a
// buffer.
//
// Left out on purpose: the cartridge ROM and the boot ROM (a state belongs to
// one cartridge, which the state file names), the link port (the cable and the
// peer are outside the machine), the frame waiting for the window and the wall
// clock readings (pacing is the host's).

#include <cstdint>
#include <mutex>

#include "audio/channel_set.hpp"
#include "display/display.hpp"
#include "state/cpu.hpp"
#include "state/gb_state.hpp"
#include "state/state_archive.hpp"

namespace state {

/// The version of this list and of the driver's part before it
/// (Gameboy::visit_state): raise it whenever a field is added, removed,
/// resized or moved, so that older states are refused by name.
inline constexpr std::uint32_t kStateFormat = 1;

/// Highest value of the divider a square or wave-table note can have.
inline constexpr std::uint16_t kMaxWaveDivider = 4096;

template <class Ar>
void visit_cpu(Ar& ar, CPU& cpu) {
  ar.field(cpu.r);
  ar.field(cpu.pc);
  ar.field(cpu.sp);
  ar.field(cpu.dbg_cycle_counter);
}

/// The picture in progress as shade numbers, one byte a pixel.
inline void visit_picture(StateWriter& ar, io::Frame& frame) {
  for (const std::uint32_t pixel : frame) {
    std::uint8_t shade = 0;
    while (shade < 3 && display::kShades[shade] != pixel) ++shade;
    ar.bytes.push_back(shade);
  }
}

inline void visit_picture(StateReader& ar, io::Frame& frame) {
  const auto shades = ar.take(frame.size());
  if (shades.empty()) return;
  for (const std::uint8_t shade : shades) {
    if (shade > 3) return ar.refuse("a pixel's shade");
  }
  if (!ar.apply) return;
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = display::kShades[shades[i]];
}

template <class Ar>
void visit_display(Ar& ar, display::Display& d) {
  ar.field(d.dots);
  visit_picture(ar, *d.frame);
  ar.levels(d.bg_index, 4, "a background colour number");
  ar.field(d.tile_data);
  ar.field(d.tile_attributes);
  ar.field(d.tile_maps);
  ar.field(d.oam);
  ar.field(d.lcdc);
  ar.field(d.scy);
  ar.field(d.scx);
  ar.bounded(d.ly, std::uint8_t{0}, std::uint8_t{display::kLinesPerFrame - 1}, "the line number");
  ar.field(d.lyc);
  ar.field(d.bgp);
  ar.field(d.obp0);
  ar.field(d.obp1);
  ar.field(d.wy);
  ar.field(d.wx);
  // 0-3, or none: any other value would be a shift past the register.
  std::uint8_t source = d.stat_source == display::kNoStatSource ? 4 : d.stat_source;
  ar.bounded(source, std::uint8_t{0}, std::uint8_t{4}, "the STAT source");
  if (ar.applying()) d.stat_source = source == 4 ? display::kNoStatSource : source;
  ar.bounded(d.vram_bank, std::uint8_t{0}, std::uint8_t{1}, "the video memory bank");
  ar.field(d.frames_completed);
}

/// The sound registers' field widths: a state may hold nothing a register
/// write could not have made, since each value scales a sample or indexes a table.
inline constexpr std::uint16_t kMaxPeriod = 2047;
inline constexpr std::uint8_t kMaxLength = 63;
inline constexpr std::uint8_t kMaxVolume = 15;
inline constexpr std::uint8_t kMaxPace = 7;
inline constexpr std::uint8_t kMaxMasterVolume = 7;
/// A note's side volume: the master volume plus one, or 0 when not routed.
inline constexpr std::uint8_t kMaxNoteSideVolume = kMaxMasterVolume + 1;
inline constexpr std::uint8_t kLevelCount = 16;

/// What a note shares with every kind of note: its volume envelope, length and sides.
template <class Ar, class W>
void visit_note_envelope(Ar& ar, W& w) {
  ar.bounded(w.initial_volume, 0.0f, float{kMaxVolume}, "a note's volume");
  ar.either(w.envelope_step, -1.0f, 1.0f, "a note's envelope step");
}

template <class Ar, class W>
void visit_note_sides(Ar& ar, W& w) {
  ar.bounded(w.left_volume, std::uint8_t{0}, kMaxNoteSideVolume, "a note's left volume");
  ar.bounded(w.right_volume, std::uint8_t{0}, kMaxNoteSideVolume, "a note's right volume");
  ar.field(w.length_enabled);
}

template <class Ar>
void visit_wave(Ar& ar, audio::Wave& w) {
  ar.field(w.count);
  ar.levels(w.table, kLevelCount, "a note's wave level");
  visit_note_envelope(ar, w);
  ar.bounded(w.divider, std::uint16_t{1}, kMaxWaveDivider, "a note's divider");
  ar.bounded(w.length, std::uint8_t{0}, kMaxLength, "a note's length");
  ar.bounded(w.envelope_pace, std::uint8_t{0}, kMaxPace, "a note's envelope pace");
  ar.bounded(w.sweep_pace, std::uint8_t{0}, kMaxPace, "a note's sweep pace");
  ar.field(w.sweep_decrease);
  ar.bounded(w.sweep_shift, std::uint8_t{0}, kMaxPace, "a note's sweep shift");
  visit_note_sides(ar, w);
}

template <class Ar>
void visit_noise_wave(Ar& ar, audio::NoiseWave& w) {
  ar.field(w.count);
  ar.field(w.last_tick);
  visit_note_envelope(ar, w);
  ar.field(w.lfsr);
  ar.bounded(w.length, std::uint8_t{0}, kMaxLength, "a note's length");
  ar.bounded(w.envelope_pace, std::uint8_t{0}, kMaxPace, "a note's envelope pace");
  ar.bounded(w.clock_shift, std::uint8_t{0}, std::uint8_t{15}, "the noise clock shift");
  ar.field(w.short_mode);
  ar.bounded(w.clock_divider, std::uint8_t{0}, kMaxPace, "the noise clock divider");
  visit_note_sides(ar, w);
}

/// A channel's playing note, taken under its slot's lock.
template <class Ar, class W, class Visit>
void visit_slot(Ar& ar, audio::WaveSlot<W>& slot, Visit visit) {
  std::lock_guard guard(slot.lock);
  ar.optional(slot.wave, [&](W& wave) { visit(ar, wave); });
}

/// A channel's master volumes and length flag, as every channel holds them.
template <class Ar, class C>
void visit_channel_sides(Ar& ar, C& ch) {
  ar.bounded(ch.left_volume, std::uint8_t{0}, kMaxMasterVolume, "a channel's left volume");
  ar.bounded(ch.right_volume, std::uint8_t{0}, kMaxMasterVolume, "a channel's right volume");
  ar.field(ch.length_enabled);
}

template <class Ar>
void visit_square(Ar& ar, audio::AudioSquareChannel& ch) {
  ar.bounded(ch.period, std::uint16_t{0}, kMaxPeriod, "a channel's period");
  ar.bounded(ch.length, std::uint8_t{0}, kMaxLength, "a channel's length");
  ar.bounded(ch.duty, std::uint8_t{0}, std::uint8_t{3}, "a square channel's duty");
  ar.bounded(ch.initial_volume, std::uint8_t{0}, kMaxVolume, "a channel's volume");
  ar.field(ch.envelope_increase);
  ar.bounded(ch.envelope_pace, std::uint8_t{0}, kMaxPace, "a channel's envelope pace");
  ar.bounded(ch.sweep_pace, std::uint8_t{0}, kMaxPace, "a channel's sweep pace");
  ar.field(ch.sweep_decrease);
  ar.bounded(ch.sweep_shift, std::uint8_t{0}, kMaxPace, "a channel's sweep shift");
  visit_channel_sides(ar, ch);
  ar.field(ch.to_left);
  ar.field(ch.to_right);
  visit_slot(ar, *ch.wave, visit_wave<Ar>);
}

template <class Ar>
void visit_custom(Ar& ar, audio::AudioCustomChannel& ch) {
  ar.levels(ch.table, kLevelCount, "a wave table level");
  ar.bounded(ch.period, std::uint16_t{0}, kMaxPeriod, "a channel's period");
  ar.bounded(ch.length, std::uint8_t{0}, kMaxLength, "a channel's length");
  ar.bounded(ch.volume, std::uint8_t{0}, kMaxVolume, "a channel's volume");
  visit_channel_sides(ar, ch);
  ar.field(ch.enabled);
  ar.field(ch.to_left);
  ar.field(ch.to_right);
  visit_slot(ar, *ch.wave, visit_wave<Ar>);
}

template <class Ar>
void visit_noise(Ar& ar, audio::AudioNoiseChannel& ch) {
  ar.bounded(ch.length, std::uint8_t{0}, kMaxLength, "a channel's length");
  ar.bounded(ch.initial_volume, std::uint8_t{0}, kMaxVolume, "a channel's volume");
  ar.field(ch.envelope_increase);
  ar.bounded(ch.envelope_pace, std::uint8_t{0}, kMaxPace, "a channel's envelope pace");
  ar.bounded(ch.clock_shift, std::uint8_t{0}, std::uint8_t{15}, "the noise clock shift");
  ar.field(ch.short_mode);
  ar.bounded(ch.clock_divider, std::uint8_t{0}, kMaxPace, "the noise clock divider");
  visit_channel_sides(ar, ch);
  ar.field(ch.to_left);
  ar.field(ch.to_right);
  visit_slot(ar, *ch.wave, visit_noise_wave<Ar>);
}

template <class Ar>
void visit_sound(Ar& ar, audio::ChannelSet& set) {
  visit_square(ar, set.ch1);
  visit_square(ar, set.ch2);
  visit_custom(ar, set.ch3);
  visit_noise(ar, set.ch4);
}

template <class Ar, class S, class A>
void visit_memory(Ar& ar, Memory<S, A>& mem) {
  ar.field(*mem.wram0);
  ar.field(*mem.wram1);
  ar.field(*mem.external_ram);
  ar.field(mem.io);
  ar.field(mem.hram);
  ar.bounded(mem.rom_bank, std::uint8_t{1}, std::uint8_t{0x7F}, "the ROM bank");
  ar.bounded(mem.ram_bank, std::uint8_t{0}, std::uint8_t{3}, "the RAM bank");
  ar.field(mem.ram_enabled);
  ar.field(mem.ram_enable_seen);
  ar.field(mem.boot_rom_mapped);
  ar.field(mem.ie);
  ar.field(mem.ime);
  ar.field(mem.halted);
  ar.field(mem.div);
  ar.field(mem.tima);
  ar.field(mem.tma);
  ar.bounded(mem.tac_clock, std::uint8_t{0}, std::uint8_t{3}, "the timer clock");
  ar.field(mem.timer_enabled);
  ar.field(mem.joypad);
  ar.field(mem.joypad_select_action);
  visit_display(ar, *mem.display);
  visit_sound(ar, mem.channels.set);
}

template <class Ar, class S, class A>
void visit_machine(Ar& ar, GBState<S, A>& gb) {
  visit_cpu(ar, gb.cpu);
  ar.field(gb.div_counter);
  ar.field(gb.tima_counter);
  ar.field(gb.stopped);
  visit_memory(ar, gb.mem);
}

}  // namespace state

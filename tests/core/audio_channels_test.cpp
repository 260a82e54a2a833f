// Sound register decode and the note rebuilds it triggers.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "audio/channel_set.hpp"
#include "audio/channels.hpp"
#include "support/test_devices.hpp"

namespace {

using audio::ChannelSet;

struct Write {
  std::uint8_t reg;
  std::uint8_t value;
};

// Writes are applied in list order, which matters where two registers share one field, as in
// nr14_then_nr13.
void apply(ChannelSet& set, const std::vector<Write>& writes) {
  for (const Write& w : writes) set.write(w.reg, w.value);
}

struct FieldCase {
  const char* name;
  std::vector<Write> writes;
  std::function<int(const ChannelSet&)> field;
  int expected;
};

TEST(AudioDecode, RegisterFields) {
  // Worked decodes: NR10 0x5B is 0101 1011, giving pace 5, decrease 1, shift 3; NR11 0xBF gives
  // duty 2 and length 63; the period is the low three bits of the high register above the low
  // byte, so 0xFF and 0x83 give 0x783; NR32 bits 6-5 of 00, 01, 10, 11 give 0, 15, 7, 3; NR43 0xDE
  // gives shift 13, short 1, divider 6; NR50 puts left in bits 2-0 and right in bits 6-4; wave
  // byte 0x9C splits into 9 then 12.
  const std::vector<FieldCase> cases = {
      {"nr10_pace", {{0x10, 0x5B}}, [](auto& s) { return s.ch1.sweep_pace; }, 5},
      {"nr10_decrease", {{0x10, 0x5B}}, [](auto& s) { return s.ch1.sweep_decrease; }, 1},
      {"nr10_shift", {{0x10, 0x5B}}, [](auto& s) { return s.ch1.sweep_shift; }, 3},
      {"nr10_bit7_ignored", {{0x10, 0x80}}, [](auto& s) { return s.ch1.sweep_pace; }, 0},
      {"nr11_duty", {{0x11, 0xBF}}, [](auto& s) { return s.ch1.duty; }, 2},
      {"nr11_length", {{0x11, 0xBF}}, [](auto& s) { return s.ch1.length; }, 63},
      {"nr12_volume", {{0x12, 0xAD}}, [](auto& s) { return s.ch1.initial_volume; }, 10},
      {"nr12_increase", {{0x12, 0xAD}}, [](auto& s) { return s.ch1.envelope_increase; }, 1},
      {"nr12_pace", {{0x12, 0xAD}}, [](auto& s) { return s.ch1.envelope_pace; }, 5},
      {"nr13_nr14_period", {{0x13, 0x83}, {0x14, 0xFF}}, [](auto& s) { return s.ch1.period; }, 0x783},
      {"nr14_then_nr13", {{0x14, 0x07}, {0x13, 0xC1}}, [](auto& s) { return s.ch1.period; }, 0x7C1},
      {"nr14_length_enabled", {{0x14, 0x40}}, [](auto& s) { return s.ch1.length_enabled; }, 1},
      {"nr21_duty", {{0x16, 0x40}}, [](auto& s) { return s.ch2.duty; }, 1},
      {"nr21_not_ch1", {{0x16, 0x40}}, [](auto& s) { return s.ch1.duty; }, 0},
      {"nr22_volume", {{0x17, 0x31}}, [](auto& s) { return s.ch2.initial_volume; }, 3},
      {"nr23_nr24_period", {{0x18, 0x34}, {0x19, 0x02}}, [](auto& s) { return s.ch2.period; }, 0x234},
      {"nr30_off", {{0x1A, 0x7F}}, [](auto& s) { return s.ch3.enabled; }, 0},
      {"nr31_length", {{0x1B, 0xFF}}, [](auto& s) { return s.ch3.length; }, 63},
      {"nr32_mute", {{0x1C, 0x9F}}, [](auto& s) { return s.ch3.volume; }, 0},
      {"nr32_full", {{0x1C, 0x20}}, [](auto& s) { return s.ch3.volume; }, 15},
      {"nr32_half", {{0x1C, 0x40}}, [](auto& s) { return s.ch3.volume; }, 7},
      {"nr32_quarter", {{0x1C, 0x60}}, [](auto& s) { return s.ch3.volume; }, 3},
      {"nr33_nr34_period", {{0x1D, 0xFF}, {0x1E, 0x45}}, [](auto& s) { return s.ch3.period; }, 0x5FF},
      {"nr34_length_enabled", {{0x1E, 0x45}}, [](auto& s) { return s.ch3.length_enabled; }, 1},
      {"nr41_length", {{0x20, 0xE5}}, [](auto& s) { return s.ch4.length; }, 0x25},
      {"nr42_increase", {{0x21, 0x0F}}, [](auto& s) { return s.ch4.envelope_increase; }, 1},
      {"nr43_shift", {{0x22, 0xDE}}, [](auto& s) { return s.ch4.clock_shift; }, 13},
      {"nr43_short", {{0x22, 0xDE}}, [](auto& s) { return s.ch4.short_mode; }, 1},
      {"nr43_divider", {{0x22, 0xDE}}, [](auto& s) { return s.ch4.clock_divider; }, 6},
      {"nr44_length_enabled", {{0x23, 0x40}}, [](auto& s) { return s.ch4.length_enabled; }, 1},
      {"nr50_left_all", {{0x24, 0x8B}}, [](auto& s) { return s.ch4.left_volume; }, 3},
      {"nr50_right_all", {{0x24, 0xDB}}, [](auto& s) { return s.ch1.right_volume; }, 5},
      {"nr51_ch1_left", {{0x25, 0x01}}, [](auto& s) { return s.ch1.to_left; }, 1},
      {"nr51_ch2_left", {{0x25, 0x01}}, [](auto& s) { return s.ch2.to_left; }, 0},
      {"nr51_ch3_left", {{0x25, 0x04}}, [](auto& s) { return s.ch3.to_left; }, 1},
      {"nr51_ch4_right", {{0x25, 0x80}}, [](auto& s) { return s.ch4.to_right; }, 1},
      {"nr51_ch1_right", {{0x25, 0x80}}, [](auto& s) { return s.ch1.to_right; }, 0},
      {"wave_ram_high_nibble", {{0x30, 0x9C}}, [](auto& s) { return s.ch3.table[0]; }, 9},
      {"wave_ram_low_nibble", {{0x30, 0x9C}}, [](auto& s) { return s.ch3.table[1]; }, 12},
      {"wave_ram_last", {{0x3F, 0x5A}}, [](auto& s) { return s.ch3.table[31]; }, 10},
      {"nr52_nothing", {{0x26, 0x00}}, [](auto& s) { return s.ch3.enabled; }, 1},
  };
  // Each case gets a fresh ChannelSet, so no write leaks into the next case.
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelSet set;
    apply(set, c.writes);
    EXPECT_EQ(c.field(set), c.expected);
  }
}

// Before any write both sides are at volume 7, every channel is routed to both sides, channel 3 is
// on at volume 0, and no slot holds a note.
TEST(AudioDecode, StartValues) {
  ChannelSet set;
  EXPECT_EQ(set.ch1.left_volume, 7);
  EXPECT_EQ(set.ch4.right_volume, 7);
  EXPECT_TRUE(set.ch2.to_left && set.ch3.to_right);
  EXPECT_TRUE(set.ch3.enabled);
  EXPECT_EQ(set.ch3.volume, 0);
  EXPECT_FALSE(set.ch1.wave->snapshot());
  EXPECT_FALSE(set.ch2.wave->snapshot());
  EXPECT_FALSE(set.ch3.wave->snapshot());
  EXPECT_FALSE(set.ch4.wave->snapshot());
}

// Which writes start a note, restart it, keep it or silence it.
struct SlotCase {
  // count, the note's frames played, is only compared when sounding is true.
  const char* name;
  std::vector<Write> writes;
  int channel;            // 1-4
  bool sounding;          // slot holds a note afterwards
  std::uint64_t count;    // its count, when sounding
};

// Returns the count of the note in the channel's slot, or nothing when the slot is empty.
std::optional<std::uint64_t> count_of(ChannelSet& set, int channel) {
  if (channel == 4) {
    auto w = set.ch4.wave->snapshot();
    return w ? std::optional(w->count) : std::nullopt;
  }
  auto& slot = channel == 1 ? *set.ch1.wave : channel == 2 ? *set.ch2.wave : *set.ch3.wave;
  auto w = slot.snapshot();
  return w ? std::optional(w->count) : std::nullopt;
}

/// Runs `frames` stereo frames through the mixer, as the audio device does.
void play(io::Wave& mixer, int frames) {
  // One frame is two mixer calls, one per side.
  for (int i = 0; i < frames; ++i) {
    mixer.next(false);
    mixer.next(true);
  }
}

// Worked cases: after the 300 frames a rebuild keeps count 300 while a trigger resets it to 0;
// with NR11 0x3F (length 63) and NR14 0xC0 the note ends before 300 frames, and NR14 0x40 sets
// length enable without triggering, so the slot stays empty.
TEST(AudioDecode, SlotTransitions) {
  // 0xFE is a marker: play 300 frames there, past the end of a length-63 note.
  const std::vector<SlotCase> cases = {
      {"no_write_silent", {}, 1, false, 0},
      {"nr12_alone_does_not_start", {{0x12, 0xF0}}, 1, false, 0},
      {"nr14_trigger_starts", {{0x12, 0xF0}, {0x14, 0x80}}, 1, true, 0},
      {"nr24_trigger_starts", {{0x19, 0x80}}, 2, true, 0},
      {"nr44_trigger_starts", {{0x23, 0x80}}, 4, true, 0},
      {"nr30_on_starts_without_nr34", {{0x1A, 0x80}}, 3, true, 0},
      {"nr30_any_byte_restarts", {{0x1A, 0x80}, {0xFE, 0}, {0x1A, 0xFF}}, 3, true, 0},
      {"nr30_off_empties", {{0x1A, 0x80}, {0x1A, 0x00}}, 3, false, 0},
      {"nr34_trigger_while_off", {{0x1A, 0x00}, {0x1E, 0x80}}, 3, false, 0},
      {"rebuild_keeps_count", {{0x14, 0x80}, {0xFE, 0}, {0x12, 0x80}}, 1, true, 300},
      {"nr50_keeps_count", {{0x23, 0x80}, {0xFE, 0}, {0x24, 0x77}}, 4, true, 300},
      {"retrigger_restarts", {{0x14, 0x80}, {0xFE, 0}, {0x14, 0x80}}, 1, true, 0},
      {"nr52_silences_nothing", {{0x14, 0x80}, {0xFE, 0}, {0x26, 0x00}}, 1, true, 300},
      {"ended_not_restarted_without_trigger",
       {{0x11, 0x3F}, {0x14, 0xC0}, {0xFE, 0}, {0x14, 0x40}}, 1, false, 0},
      {"ended_restarted_by_trigger", {{0x11, 0x3F}, {0x14, 0xC0}, {0xFE, 0}, {0x14, 0xC0}}, 1, true, 0},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelSet set;
    // The mixer is what advances the notes' counts, so it must exist before the marker plays
    // frames.
    auto mixer = set.make_mutable_wave();
    for (const Write& w : c.writes) {
      if (w.reg == 0xFE) {
        play(*mixer, 300);
      } else {
        set.write(w.reg, w.value);
      }
    }
    const auto count = count_of(set, c.channel);
    // ASSERT ends the case on a mismatch, so count is never dereferenced when empty.
    ASSERT_EQ(count.has_value(), c.sounding);
    if (c.sounding) {
      EXPECT_EQ(*count, c.count);
    }
  }
}

// NR12 0xF0 gives volume 15; the start NR50 value 7 becomes side volume 8, one more than the
// field; period 0 gives divider 2048 - 0 = 2048.
TEST(AudioDecode, StartValuesSoundAtFullVolumeOnBothSides) {
  ChannelSet set;
  set.write(0x12, 0xF0);
  set.write(0x14, 0x80);
  const auto wave = set.ch1.wave->snapshot();
  ASSERT_TRUE(wave);
  EXPECT_EQ(wave->initial_volume, 15.0f);
  EXPECT_EQ(wave->left_volume, 8);
  EXPECT_EQ(wave->right_volume, 8);
  EXPECT_EQ(wave->divider, 2048);
}

// 0x70 puts 7 in bits 6-4 (right) and 0 in bits 2-0 (left); plus one each, that is 8 and 1.
TEST(AudioDecode, MasterVolume0x70IsRightSevenLeftZero) {
  ChannelSet set;
  set.write(0x14, 0x80);
  set.write(0x24, 0x70);
  const auto wave = set.ch1.wave->snapshot();
  ASSERT_TRUE(wave);
  EXPECT_EQ(wave->right_volume, 8);
  EXPECT_EQ(wave->left_volume, 1);
}

TEST(AudioDecode, RoutingOffGivesSideVolumeZero) {
  ChannelSet set;
  set.write(0x23, 0x80);
  // 0x77 sets bits 0-2 and 4-6, leaving bits 3 and 7, channel 4's routing, clear.
  set.write(0x25, 0x77);  // channels 1-3 on both sides, channel 4 on neither
  const auto wave = set.ch4.wave->snapshot();
  ASSERT_TRUE(wave);
  EXPECT_EQ(wave->left_volume, 0);
  EXPECT_EQ(wave->right_volume, 0);
}

// 0x85 triggers with high bits 5, so the period is 0x540 and the divider 4096 - 4*672 = 1408; a
// second identical write must not change it.
TEST(AudioDecode, SameNr34TwiceKeepsPitch) {
  ChannelSet set;
  set.write(0x1D, 0x40);
  set.write(0x1E, 0x85);
  set.write(0x1E, 0x85);
  const auto wave = set.ch3.wave->snapshot();
  ASSERT_TRUE(wave);
  EXPECT_EQ(wave->divider, 4096 - 4 * (0x540 >> 1));
}

// The low bit is dropped by the shift, so 0x41 and 0x40 both give 2*(2048 - 0x40) = 3968.
TEST(AudioDecode, OddWavePeriodSoundsLikeEvenBelow) {
  ChannelSet a;
  ChannelSet b;
  a.write(0x1D, 0x41);
  a.write(0x1A, 0x80);
  b.write(0x1D, 0x40);
  b.write(0x1A, 0x80);
  EXPECT_EQ(a.ch3.wave->snapshot()->divider, b.ch3.wave->snapshot()->divider);
  EXPECT_EQ(a.ch3.wave->snapshot()->divider, 2 * (2048 - 0x40));
}

// The playing note copies the table when it is built; a wave RAM write changes only the register
// copy until another register write, here NR32, rebuilds the note with the new table and the count
// kept at 10.
TEST(AudioDecode, WaveTableWriteHeardOnlyAfterNextUpdate) {
  ChannelSet set;
  auto mixer = set.make_mutable_wave();
  set.write(0x30, 0x11);
  set.write(0x1A, 0x80);
  play(*mixer, 10);
  set.write(0x30, 0xF0);
  EXPECT_EQ(set.ch3.wave->snapshot()->table[0], 1);  // the playing copy
  set.write(0x1C, 0x20);
  const auto wave = set.ch3.wave->snapshot();
  EXPECT_EQ(wave->table[0], 15);
  EXPECT_EQ(wave->table[1], 0);
  EXPECT_EQ(wave->count, 10u);
}

// NR42 0xF0 gives volume 15 and NR44 0x80 starts channel 4; after 50 frames the shift register has
// moved, and an NR43 write rebuilds the note with the register back at 0x0042 and last_tick 0,
// while the count stays 50.
TEST(AudioDecode, NoiseRebuildRestartsShiftRegister) {
  ChannelSet set;
  auto mixer = set.make_mutable_wave();
  set.write(0x21, 0xF0);
  set.write(0x23, 0x80);
  play(*mixer, 50);
  EXPECT_NE(set.ch4.wave->snapshot()->lfsr, 0x0042);
  set.write(0x22, 0x00);
  const auto wave = set.ch4.wave->snapshot();
  EXPECT_EQ(wave->lfsr, 0x0042);
  EXPECT_EQ(wave->last_tick, 0u);
  EXPECT_EQ(wave->count, 50u);
}

TEST(AudioDecode, DutyPatternsHaveTheirHighShare) {
  const double shares[] = {0.875, 0.75, 0.5, 0.25};
  for (int duty = 0; duty < 4; ++duty) {
    int high = 0;
    // A level of 13 or more counts as high; the shares mean 28, 24, 16 and 8 of the 32 entries.
    for (auto level : audio::kDutyTables[static_cast<std::size_t>(duty)]) high += level >= 13;
    EXPECT_EQ(high / 32.0, shares[duty]) << "duty " << duty;
  }
}

// Through the memory bus: the device got the mixer once, writes are decoded,
// reads give the raw byte back.
TEST(AudioDecode, ThroughMemoryBus) {
  auto gb = test_support::machine_with_program({0x00});
  // The machine must have attached the mixer to the audio device while it was built.
  ASSERT_TRUE(gb->mem.channels.audio.wave);
  gb->mem.w(0xFF12, 0xF0);
  gb->mem.w(0xFF14, 0x80);
  // As in nr52_silences_nothing, writing 0 to NR52 does not stop the note.
  gb->mem.w(0xFF26, 0x00);
  EXPECT_EQ(gb->mem.r(0xFF26), 0x00);
  // Reads give back the raw byte written, not a decoded value.
  EXPECT_EQ(gb->mem.r(0xFF14), 0x80);
  io::Wave& mixer = *gb->mem.channels.audio.wave;
  EXPECT_EQ(*mixer.next(false), 0.0f);  // count 0 is silent
  EXPECT_NE(*mixer.next(true), 0.0f);
}

}  // namespace

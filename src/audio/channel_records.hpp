#pragma once
// The decoded sound registers of each channel. A register write changes a
// field and calls `update`, which rebuilds the channel's note in its slot:
//
//   empty  -> playing  [update(true) on an enabled channel]
//   playing -> playing [update(false) keeps count, update(true) restarts it]
//   playing -> empty   [update on the wave-table channel with `enabled` off,
//                       or the mixer when the note ends]

#include <array>
#include <cstdint>

#include "audio/wave.hpp"
#include "audio/wave_slot.hpp"

namespace audio {

/// Levels of one period for duty 0-3 (87.5 %, 75 %, 50 %, 25 % high).
extern const std::array<std::array<std::uint8_t, 32>, 4> kDutyTables;

/// Square wave, with the frequency sweep on channel 1.
struct AudioSquareChannel {
  SharedSlot<Wave> wave;
  std::uint16_t period = 0;  // 11 bits
  std::uint8_t length = 0;
  std::uint8_t duty = 0;
  std::uint8_t initial_volume = 0;
  bool envelope_increase = false;
  std::uint8_t envelope_pace = 0;
  std::uint8_t sweep_pace = 0;
  bool sweep_decrease = false;
  std::uint8_t sweep_shift = 0;
  std::uint8_t left_volume = 7;
  std::uint8_t right_volume = 7;
  bool length_enabled = false;
  bool to_left = true;
  bool to_right = true;

  void update(bool trigger);
};

/// The 32-level wave-table channel.
struct AudioCustomChannel {
  SharedSlot<Wave> wave;
  std::array<std::uint8_t, 32> table{};
  std::uint16_t period = 0;
  std::uint8_t length = 0;
  std::uint8_t volume = 0;
  std::uint8_t left_volume = 7;
  std::uint8_t right_volume = 7;
  bool length_enabled = false;
  bool enabled = true;
  bool to_left = true;
  bool to_right = true;

  void update(bool trigger);
};

struct AudioNoiseChannel {
  SharedSlot<NoiseWave> wave;
  std::uint8_t length = 0;
  std::uint8_t initial_volume = 0;
  bool envelope_increase = false;
  std::uint8_t envelope_pace = 0;
  std::uint8_t clock_shift = 0;
  bool short_mode = false;
  std::uint8_t clock_divider = 0;
  std::uint8_t left_volume = 7;
  std::uint8_t right_volume = 7;
  bool length_enabled = false;
  bool to_left = true;
  bool to_right = true;

  void update(bool trigger);
};

}  // namespace audio

#pragma once
// The mixer: the four channels' slots read as one stereo sample stream. Each
// slot is locked only while its own samples are computed; a note that has
// ended is dropped from its slot and stays silent until the next trigger.

#include "audio/wave.hpp"
#include "audio/wave_slot.hpp"

namespace audio {

struct MutableWave final : io::Wave {
  SharedSlot<audio::Wave> ch1;
  SharedSlot<audio::Wave> ch2;
  SharedSlot<audio::Wave> ch3;
  SharedSlot<NoiseWave> ch4;

  MutableWave(SharedSlot<audio::Wave> square1, SharedSlot<audio::Wave> square2, SharedSlot<audio::Wave> custom,
              SharedSlot<NoiseWave> noise);

  /// Always a sample, 0.0 when every slot is empty.
  std::optional<float> next(bool right) override { return mix(right); }
  float mix(bool right);
  /// The same samples as calls of `mix`, with each slot locked once for all
  /// of them: a run of instructions hands the sound a batch of ticks.
  void next_samples(std::span<float> out, bool first_right) override;
  /// Each note moves on (and ends) as with `next_samples`; nothing is mixed.
  void skip(std::uint64_t count, bool first_right) override;
};

}  // namespace audio

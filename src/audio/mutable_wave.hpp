#pragma once
// The mixer: the four channels' slots read as one stereo sample stream. Each
// slot is locked only while its own sample is computed; a note that has ended
// is dropped from its slot and stays silent until the next trigger.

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
};

}  // namespace audio

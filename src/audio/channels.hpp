#pragma once
// The four sound channels as seen from the memory bus: register writes go in,
// the audio device that pulls the samples is owned here.

#include <cstdint>
#include <memory>
#include <utility>

#include "audio/channel_set.hpp"
#include "io/device.hpp"

namespace audio {

template <class A>
struct Channels {
  A audio;
  ChannelSet set;

  explicit Channels(A audio_device) : audio(std::move(audio_device)) {
    io::device(audio).attach_wave(set.make_mutable_wave());
  }

  /// Decodes a write to FF10-FF3F; `reg` is the address minus 0xFF00.
  void write(std::uint8_t reg, std::uint8_t value) {
    settle();
    set.write(reg, value);
  }

  /// Has a device that defers its ticks bring the notes up to date, before
  /// anything reads or changes them.
  void settle() {
    if constexpr (requires { io::device(audio).settle(); }) io::device(audio).settle();
  }
};

}  // namespace audio

#pragma once
// The four sound channels and the decode of the register writes FF10-FF3F
// into them. Nothing here runs per sample: a write changes a few fields and
// rebuilds the notes it concerns.

#include <cstdint>
#include <memory>

#include "audio/channel_records.hpp"
#include "io/interfaces.hpp"

namespace audio {

struct ChannelSet {
  AudioSquareChannel ch1;  // with frequency sweep
  AudioSquareChannel ch2;
  AudioCustomChannel ch3;
  AudioNoiseChannel ch4;

  /// Four empty slots and the channels' start values.
  ChannelSet();

  /// The mixer over the four slots, ch1 to ch4.
  std::unique_ptr<io::Wave> make_mutable_wave();

  /// Decodes a write; `reg` is the address minus 0xFF00, 0x10-0x3F.
  void write(std::uint8_t reg, std::uint8_t value);

 private:
  void write_volumes(std::uint8_t value);
  void write_routing(std::uint8_t value);
  void update_all();
};

}  // namespace audio

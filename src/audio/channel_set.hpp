#pragma once
// Placeholder until the sound channels land: accepts every write, stays silent.

#include <cstdint>
#include <memory>
#include <optional>

#include "io/interfaces.hpp"

namespace audio {

struct ChannelSet {
  std::unique_ptr<io::Wave> make_mutable_wave();
  void write(std::uint8_t reg, std::uint8_t value);
};

}  // namespace audio

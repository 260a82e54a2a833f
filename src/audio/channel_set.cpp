#include "audio/channel_set.hpp"

namespace audio {
namespace {
struct SilentWave : io::Wave {
  std::optional<float> next(bool) override { return 0.0f; }
};
}  // namespace

std::unique_ptr<io::Wave> ChannelSet::make_mutable_wave() { return std::make_unique<SilentWave>(); }

void ChannelSet::write(std::uint8_t, std::uint8_t) {}

}  // namespace audio

/*
 * Opens the SDL device first, then starts the feed's latency clock.
 */
#include "desktop/audio/stream_audio.hpp"

namespace desktop {

StreamAudio::StreamAudio() : stream_(std::make_unique<SdlStream>()), feed_(AudioClock::now()) {}

}  // namespace desktop

#include "desktop/audio/sdl_stream.hpp"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "logs/stop.hpp"

namespace desktop {
namespace {

constexpr Uint16 kBufferFrames = 2048;
// When the device does not report its preferred rate. SDL's own
// SDL_AUDIO_FREQUENCY, when set, chooses instead.
constexpr int kFallbackRate = 48000;

[[noreturn]] void stop_opening(const std::string& sdl_error) {
  logs::stop(fmt::format("Audio output could not be opened: {}", sdl_error));
}

/// Our blocks are float stereo; SDL converts them to the device's own sample
/// format and channel layout, and we resample to its rate.
SDL_AudioSpec wanted_spec() {
  SDL_AudioSpec preferred{};
  const bool known = SDL_GetDefaultAudioInfo(nullptr, &preferred, 0) == 0 && preferred.freq > 0;
  SDL_AudioSpec want{};
  want.freq = known ? preferred.freq : (std::getenv("SDL_AUDIO_FREQUENCY") ? 0 : kFallbackRate);
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = kBufferFrames;
  return want;
}

}  // namespace

SdlStream::SdlStream() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) stop_opening(SDL_GetError());
  SDL_AudioSpec want = wanted_spec();
  want.callback = &SdlStream::fill;
  want.userdata = this;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &obtained_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) {
    const std::string error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    stop_opening(error);
  }
  // The device starts paused, so the queue exists before the first callback.
  try {
    queue_ = std::make_unique<ResamplingQueue>(obtained_.freq, obtained_.samples);
  } catch (...) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    throw;
  }
  SDL_PauseAudioDevice(device_, 0);
}

SdlStream::~SdlStream() {
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlStream::fill(void* self, Uint8* stream, int len) {
  auto* me = static_cast<SdlStream*>(self);
  const auto frames = static_cast<std::size_t>(len) / (2 * sizeof(float));
  auto* samples = reinterpret_cast<float*>(stream);
  me->queue_->render(samples, frames);
  // Outside the queue, so a volume change is heard within one block and
  // never disturbs the latency control.
  const float gain = me->gain_.load(std::memory_order_relaxed);
  if (gain == 1.0f) return;
  for (std::size_t i = 0; i < 2 * frames; ++i) samples[i] *= gain;
}

}  // namespace desktop

#pragma once
// The default audio output device, opened through SDL with a fixed buffer of
// 2048 frames at the device's own rate. SDL's playback thread pulls from the
// resampling queue; closing the device in the destructor stops that thread
// before the queue goes away.

#include <SDL2/SDL_audio.h>

#include <atomic>
#include <memory>

#include "desktop/audio/resampling_queue.hpp"

namespace desktop {

class SdlStream {
 public:
  /// Opens and starts the device; stops the program with SDL's error when it
  /// cannot.
  SdlStream();
  ~SdlStream();
  SdlStream(const SdlStream&) = delete;
  SdlStream& operator=(const SdlStream&) = delete;

  PlaybackQueue& queue() { return *queue_; }
  int rate() const { return obtained_.freq; }
  /// The loudness the player chose, 0 (silent) to 1 (as the machine made it);
  /// the playback thread applies it to every block it plays.
  void set_gain(float gain) { gain_.store(gain, std::memory_order_relaxed); }

 private:
  static void fill(void* self, Uint8* stream, int len);

  std::unique_ptr<ResamplingQueue> queue_;
  SDL_AudioSpec obtained_{};
  SDL_AudioDeviceID device_ = 0;
  std::atomic<float> gain_{1.0f};
};

}  // namespace desktop

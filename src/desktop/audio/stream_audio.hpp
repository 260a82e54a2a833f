#pragma once
// Sound output through the host's default audio device. The machine thread
// computes every sample; SDL's playback thread only plays the queued blocks.

#include <memory>

#include "desktop/audio/sdl_stream.hpp"
#include "desktop/audio/stream_feed.hpp"
#include "io/interfaces.hpp"

namespace desktop {

class StreamAudio final : public io::Audio {
 public:
  /// Opens the default output device; stops the program with SDL's error
  /// when it cannot.
  StreamAudio();

  void attach_wave(std::unique_ptr<io::Wave> wave) override { feed_.attach(std::move(wave)); }
  void next() override { feed_.next(stream_->queue()); }
  void advance(std::uint64_t ticks) override { feed_.advance(ticks, stream_->queue()); }
  void pace_changed(double speed) override { feed_.control.restart(AudioClock::now(), speed); }

  /// The settings' volume, 0 to 100 percent; muting silences without losing it.
  void set_volume(int percent) {
    volume_ = percent;
    apply_gain();
  }
  void set_muted(bool muted) {
    muted_ = muted;
    apply_gain();
  }
  bool muted() const { return muted_; }

 private:
  std::unique_ptr<SdlStream> stream_;
  StreamFeed feed_;
  int volume_ = 100;
  bool muted_ = false;

  void apply_gain() { stream_->set_gain(muted_ ? 0.0f : static_cast<float>(volume_) / 100.0f); }
};

}  // namespace desktop

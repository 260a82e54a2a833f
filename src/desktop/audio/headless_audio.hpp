#pragma once
// Sound output of a headless run: nothing is played, but the notes move on
// as a player's would, so a state saved here sounds the same when loaded
// with sound. The ticks wait until something needs the notes (a sound
// register write, a state), so a run pays for them rarely.

#include <memory>

#include "io/interfaces.hpp"

namespace desktop {

struct HeadlessAudio final : io::Audio {
  std::unique_ptr<io::Wave> wave;
  /// Samples the notes have moved on by since the wave was attached; odd
  /// ones are right samples.
  std::uint64_t index = 0;
  /// Ticks handed over and not yet applied to the notes.
  std::uint64_t pending = 0;

  /// Counting starts again with a left sample, as a player's does.
  void attach_wave(std::unique_ptr<io::Wave> attached) override {
    wave = std::move(attached);
    index = 0;
    pending = 0;
  }
  void next() override { ++pending; }
  void advance(std::uint64_t ticks) override { pending += ticks; }
  void settle() override {
    if (!wave || pending == 0) return;
    wave->skip(pending, (index & 1) != 0);
    index += pending;
    pending = 0;
  }
};

}  // namespace desktop

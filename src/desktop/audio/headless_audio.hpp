#pragma once
// Sound output of a headless run: drops the sample source and every tick.

#include "io/interfaces.hpp"

namespace desktop {

struct HeadlessAudio final : io::Audio {
  void attach_wave(std::unique_ptr<io::Wave>) override {}
  void next() override {}
  void advance(std::uint64_t) override {}
};

}  // namespace desktop

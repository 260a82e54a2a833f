#pragma once
// Picture output of a headless run: frames are dropped and no close ever comes.

#include "io/interfaces.hpp"

namespace desktop {

struct Headless final : io::Window {
  bool update(io::FramePtr) override { return false; }
};

}  // namespace desktop

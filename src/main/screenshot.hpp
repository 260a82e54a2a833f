#pragma once

#include <string>

#include "io/types.hpp"

namespace app {

/// Writes the frame as a 160 x 144 RGB PNG; stops the program on failure.
void write_png(const io::Frame& frame, const std::string& path);

}  // namespace app

#pragma once
// For a test executable that starts SDL subsystems in-process (the virtual
// controller, the gamepad): SDL keeps hints and the like for the whole
// process, so it is quit once at the end, and what SDL and D-Bus keep until
// then is no leak. Include it in one file of the executable only.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libSDL2-2.0.so\nleak:libdbus-1.so\n";
}

namespace test_support {

struct SdlQuitAtEnd : ::testing::Environment {
  void TearDown() override { SDL_Quit(); }
};
inline const auto* const kSdlQuitAtEnd = ::testing::AddGlobalTestEnvironment(new SdlQuitAtEnd);

}  // namespace test_support

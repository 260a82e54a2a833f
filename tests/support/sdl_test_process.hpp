#pragma once
// For a test executable that starts SDL subsystems in-process (the virtual
// controller, the gamepad): SDL keeps hints and the like for the whole
// process, so it is quit once at the end. What SDL and D-Bus keep until then
// is no leak: the executable names that once, in its sdl_leak_suppressions.cpp.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace test_support {

struct SdlQuitAtEnd : ::testing::Environment {
  void TearDown() override { SDL_Quit(); }
};
inline const auto* const kSdlQuitAtEnd = ::testing::AddGlobalTestEnvironment(new SdlQuitAtEnd);

}  // namespace test_support

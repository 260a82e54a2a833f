#pragma once
// The program's machine runs: build the devices the options select, drive a
// Gameboy until it stops or the window closes, then end or start afresh.

#include "main/cli.hpp"

namespace app {

inline constexpr const char* kTitle = "Vellumar";
inline constexpr const char* kSaveFile = "vellumar.sav";

/// Everything after parsing: log set-up, listening socket, the runs. Returns
/// the exit status; a stop travels out as logs::Stop.
int run_program(const Cli& cli);

}  // namespace app

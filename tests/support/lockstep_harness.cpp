/*
 * Compiles the paired machine's driver once, for every lockstep test.
 */
#include "support/lockstep_harness.hpp"

#include "io/gameboy_impl.hpp"

template struct io::Gameboy<std::unique_ptr<io::Serial>, lockstep::RecordingAudio, lockstep::MemoryStorage>;

#pragma once
// The program's machine: the host's devices behind their interfaces and the
// cartridge from the files. Its driver and instruction set are compiled once,
// in desktop_gameboy.cpp; the code that runs it includes this header.

#include <memory>

#include "desktop/load_save/static_rom.hpp"
#include "io/gameboy.hpp"
#include "io/interfaces.hpp"

extern template struct io::Gameboy<std::unique_ptr<io::Serial>, std::unique_ptr<io::Audio>,
                                   desktop::StaticRom>;

/*
 * Instantiates the desktop machine template once here, matching the header's extern declaration.
 */
#include "main/desktop_gameboy.hpp"

#include "io/gameboy_impl.hpp"

template struct io::Gameboy<std::unique_ptr<io::Serial>, std::unique_ptr<io::Audio>,
                            desktop::StaticRom>;

#pragma once
// The boot ROM and the game, assembled from source at build time and compiled in.

#include <cstdint>
#include <span>

namespace cartridge {

inline constexpr std::size_t kBootRomBytes = 256;
inline constexpr std::size_t kGameBytes = 131072;

std::span<const std::uint8_t, kBootRomBytes> boot_rom();
std::span<const std::uint8_t, kGameBytes> game();

}  // namespace cartridge

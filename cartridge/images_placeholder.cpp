/*
 * Returns fixed-size spans over two value-initialized, zero-filled arrays, sized by kBootRomBytes
 * and kGameBytes.
 */
#include "cartridge/images.hpp"

#include <array>

namespace cartridge {
namespace {
const std::array<std::uint8_t, kBootRomBytes> kBoot{};
const std::array<std::uint8_t, kGameBytes> kGame{};
}  // namespace
std::span<const std::uint8_t, kBootRomBytes> boot_rom() { return kBoot; }
std::span<const std::uint8_t, kGameBytes> game() { return kGame; }
}  // namespace cartridge

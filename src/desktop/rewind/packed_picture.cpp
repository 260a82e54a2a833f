#include "desktop/rewind/packed_picture.hpp"

#include <array>

#include "display/display.hpp"

namespace desktop {
namespace {

/// Shade numbers by a pixel's low byte, which tells the four shades apart:
/// one look-up a pixel instead of up to three comparisons.
constexpr std::array<std::uint8_t, 256> kShadeByLowByte = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(3);
  for (std::uint8_t shade = 0; shade < 4; ++shade) table[display::kShades[shade] & 0xFF] = shade;
  return table;
}();

static_assert([] {
  for (std::uint8_t shade = 0; shade < 4; ++shade) {
    if (kShadeByLowByte[display::kShades[shade] & 0xFF] != shade) return false;
  }
  return true;
}());

std::uint8_t shade_of(std::uint32_t pixel) { return kShadeByLowByte[pixel & 0xFF]; }

}  // namespace

void pack_picture(const io::Frame& frame, PackedPicture& packed) {
  for (std::size_t i = 0; i < packed.size(); ++i) {
    const std::uint32_t* pixels = frame.data() + 4 * i;
    packed[i] = static_cast<std::uint8_t>(shade_of(pixels[0]) | shade_of(pixels[1]) << 2 |
                                          shade_of(pixels[2]) << 4 | shade_of(pixels[3]) << 6);
  }
}

void unpack_picture(const PackedPicture& packed, io::Frame& frame) {
  for (std::size_t i = 0; i < packed.size(); ++i) {
    const std::uint8_t four = packed[i];
    for (std::size_t k = 0; k < 4; ++k) frame[4 * i + k] = display::kShades[(four >> (2 * k)) & 3];
  }
}

}  // namespace desktop

#pragma once
// Finishing touches on the linked images: the cartridge header checksums, the
// C++ source that compiles an image into the program, and an ASCII view of the
// logo the boot ROM draws.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cartridge_pack {

inline constexpr std::size_t kHeaderChecksum = 0x014D;
inline constexpr std::size_t kGlobalChecksum = 0x014E;

/// x = 0; x = x - byte - 1 over 0x0134-0x014C.
std::uint8_t header_checksum(std::span<const std::uint8_t> rom);

/// Sum of every byte but the two of the global checksum itself.
std::uint16_t global_checksum(std::span<const std::uint8_t> rom);

/// Checks what the header declares against the image: a title of upper-case
/// letters, digits and blanks padded with zeros, a ROM-only or MBC1 type, the
/// ROM size code of the image's size, no RAM size for a type without RAM.
/// Throws with the first fault found.
void check_header(std::span<const std::uint8_t> rom);

/// Checks the header, then writes both checksums into it (global one big-endian).
void seal_header(std::span<std::uint8_t> rom);

/// A C++ source defining cartridge::`function`() over `image`.
std::string embed_source(std::span<const std::uint8_t> image, std::string_view function,
                         std::string_view size_constant);

/// The logo and emblem area of the screen as the boot ROM leaves it in video
/// memory: tile map rows 7-9, columns 5-14, one string per pixel row.
std::vector<std::string> render_boot_logo(std::span<const std::uint8_t> boot);

}  // namespace cartridge_pack

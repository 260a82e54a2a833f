/*
 * Checks a cartridge image's header and seals it with both checksums, writes an image out as C++
 * source, and draws the boot logo as text. seal_header runs check_header before it writes
 * anything, and it stores the header checksum before the global sum is taken over it.
 * render_boot_logo rebuilds the video memory the boot ROM would leave, then reads pixels through
 * the tile map.
 */
#include "rom.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace cartridge_pack {
namespace {

constexpr std::size_t kTitle = 0x0134;
constexpr std::size_t kTitleBytes = 15;
constexpr std::size_t kCartridgeType = 0x0147;
constexpr std::size_t kRomSize = 0x0148;
constexpr std::size_t kRamSize = 0x0149;
// Code 0 is 32 KiB and each step doubles it, so code 5 describes a 1 MiB image.
constexpr std::size_t kRomSizeUnit = 32 * 1024;  // size code n: 32 KiB << n

constexpr std::size_t kBootLogo = 0x00A3;
constexpr std::size_t kBootLogoBytes = 72;
constexpr std::size_t kBootEmblem = 0x00EB;
constexpr std::size_t kBootEmblemBytes = 16;

/// Video memory 8000-9FFF after the boot ROM's drawing steps.
std::array<std::uint8_t, 0x2000> boot_video_memory(std::span<const std::uint8_t> boot) {
  std::array<std::uint8_t, 0x2000> vram{};
  // Tile 0 stays blank; the logo fills tiles 1-18 from 0x0010 and the emblem fills tiles 19-20.
  std::size_t at = 0x0010;
  for (std::size_t i = 0; i < kBootLogoBytes; ++i) {
    // Each logo byte goes into both planes of two pixel rows, so its set bits show darkest and the
    // logo is drawn twice as tall.
    for (int copy = 0; copy < 4; ++copy) vram[at++] = boot[kBootLogo + i];
  }
  for (std::size_t i = 0; i < kBootEmblemBytes; ++i) {
    for (int copy = 0; copy < 2; ++copy) vram[at++] = boot[kBootEmblem + i];
  }
  vram[0x0092] = 0x01;
  vram[0x0093] = 0x01;
  // Map row 8, columns 5-13, gets tiles 1-9 and row 9 gets tiles 10-18; column 14 holds tile 19 on
  // row 7 and tile 20 on row 8.
  for (std::uint8_t tile = 1; tile <= 9; ++tile) {
    vram[0x1905 + tile - 1] = tile;
    vram[0x1925 + tile - 1] = static_cast<std::uint8_t>(tile + 9);
  }
  vram[0x190E] = 0x14;
  vram[0x18EE] = 0x13;
  return vram;
}

char pixel(const std::array<std::uint8_t, 0x2000>& vram, int x, int y) {
  // The map starts at 0x1800 with 32 tiles a row. Each tile's pattern takes 16 bytes from 0, two
  // per pixel row, and the leftmost pixel is bit 7.
  const std::uint8_t tile = vram[static_cast<std::size_t>(0x1800 + (y / 8) * 32 + x / 8)];
  const std::size_t row = static_cast<std::size_t>(tile) * 16 + static_cast<std::size_t>(y % 8) * 2;
  const int bit = 7 - x % 8;
  const int colour = ((vram[row + 1] >> bit) & 1) * 2 + ((vram[row] >> bit) & 1);
  constexpr std::array<char, 4> kShades{'.', '+', '*', '#'};
  return kShades[static_cast<std::size_t>(colour)];
}

/// Upper-case letters, digits and blanks, at least one, then zeros to the end.
bool title_holds(std::span<const std::uint8_t> title) {
  const auto is_text = [](std::uint8_t byte) {
    return std::isupper(byte) || std::isdigit(byte) || byte == ' ';
  };
  const auto end = std::find_if_not(title.begin(), title.end(), is_text);
  // At least one character must come before the first non-text byte, and every byte from there on
  // must be zero. An all-zero title fails, and so does any text after the zeros.
  return end != title.begin() && std::all_of(end, title.end(), [](std::uint8_t byte) { return byte == 0; });
}

}  // namespace

std::uint8_t header_checksum(std::span<const std::uint8_t> rom) {
  std::uint8_t x = 0;
  for (std::size_t i = 0x0134; i <= 0x014C; ++i) x = static_cast<std::uint8_t>(x - rom[i] - 1);
  return x;
}

std::uint16_t global_checksum(std::span<const std::uint8_t> rom) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < rom.size(); ++i) {
    if (i == kGlobalChecksum || i == kGlobalChecksum + 1) continue;
    sum = static_cast<std::uint16_t>(sum + rom[i]);
  }
  return sum;
}

void check_header(std::span<const std::uint8_t> rom) {
  // Every header field up to the global checksum at 0x014F must be in range before anything is
  // read.
  if (rom.size() <= kGlobalChecksum + 1) {
    throw std::runtime_error(
        fmt::format("{} bytes are too few for a cartridge header", rom.size()));
  }
  if (!title_holds(rom.subspan(kTitle, kTitleBytes))) {
    throw std::runtime_error("header: the title is not upper-case letters, digits and blanks padded with zeros");
  }
  const std::uint8_t type = rom[kCartridgeType];
  if (type > 0x03) {
    throw std::runtime_error(fmt::format("header: cartridge type {:#04x} is neither ROM only nor MBC1", type));
  }
  const std::uint8_t size_code = rom[kRomSize];
  // Codes above 8 are refused before the shift; a 65536-byte image needs code 1.
  if (size_code > 8 || kRomSizeUnit << size_code != rom.size()) {
    throw std::runtime_error(
        fmt::format("header: ROM size code {:#04x} does not describe an image of {} bytes", size_code, rom.size()));
  }
  const bool type_has_ram = type == 0x02 || type == 0x03;
  if (!type_has_ram && rom[kRamSize] != 0) {
    throw std::runtime_error(fmt::format("header: cartridge type {:#04x} has no RAM, but the RAM size code is {:#04x}",
                                         type, rom[kRamSize]));
  }
}

void seal_header(std::span<std::uint8_t> rom) {
  check_header(rom);
  // The header checksum is part of the global sum, so it goes in first.
  rom[kHeaderChecksum] = header_checksum(rom);
  const std::uint16_t sum = global_checksum(rom);
  // The sum leaves out its own two bytes, so writing them does not change it.
  rom[kGlobalChecksum] = static_cast<std::uint8_t>(sum >> 8);
  rom[kGlobalChecksum + 1] = static_cast<std::uint8_t>(sum & 0xFF);
}

std::string embed_source(std::span<const std::uint8_t> image, std::string_view function,
                         std::string_view size_constant) {
  std::string out = fmt::format(
      "// Generated at build time from the assembled image; edits are overwritten.\n"
      "#include \"cartridge/images.hpp\"\n\n"
      "namespace cartridge {{\n"
      "namespace {{\n"
      "const std::uint8_t kImage[{}] = {{\n",
      image.size());
  for (std::size_t i = 0; i < image.size(); i += 16) {
    for (std::size_t j = i; j < image.size() && j < i + 16; ++j) {
      out += fmt::format("0x{:02x},", image[j]);
    }
    out += '\n';
  }
  // Doubled braces are literal. {1} places size_constant as text, so the static_assert checks the
  // image against that constant when the generated file compiles.
  out += fmt::format(
      "}};\n"
      "static_assert(sizeof(kImage) == {1});\n"
      "}}  // namespace\n\n"
      "std::span<const std::uint8_t, {1}> {0}() {{\n"
      "  return std::span<const std::uint8_t, {1}>(kImage);\n"
      "}}\n\n"
      "}}  // namespace cartridge\n",
      function, size_constant);
  return out;
}

std::vector<std::string> render_boot_logo(std::span<const std::uint8_t> boot) {
  if (boot.size() < kBootEmblem + kBootEmblemBytes) {
    throw std::runtime_error(fmt::format("a boot ROM of {} bytes has no logo", boot.size()));
  }
  const auto vram = boot_video_memory(boot);
  std::vector<std::string> rows;
  // Pixel rows 56-79 and columns 40-119 give 24 strings of 80 characters.
  for (int y = 7 * 8; y < 10 * 8; ++y) {
    std::string row;
    for (int x = 5 * 8; x < 15 * 8; ++x) row += pixel(vram, x, y);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace cartridge_pack

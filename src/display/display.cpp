#include "display/display.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace display {
namespace {

constexpr std::uint8_t kWindowMap = 0x40;
constexpr std::uint8_t kWindowOn = 0x20;
constexpr std::uint8_t kUnsignedTiles = 0x10;
constexpr std::uint8_t kBackgroundMap = 0x08;
constexpr std::uint8_t kTallObjects = 0x04;
constexpr std::uint8_t kObjectsOn = 0x02;

constexpr std::uint16_t kBankSize = 0x1800;
constexpr std::uint16_t kOamOffset = 0x7E00;

std::uint32_t shade(std::uint8_t palette, unsigned colour_index) {
  return kShades[(palette >> (2 * colour_index)) & 3];
}

/// A pattern byte turned into eight pixels, leftmost first: byte k of entry b
/// holds bit 7 - k of b, or bit k when `mirrored` (horizontal flip).
constexpr std::array<std::uint64_t, 256> spread_bits(bool mirrored) {
  std::array<std::uint64_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    for (unsigned k = 0; k < 8; ++k) {
      table[b] |= static_cast<std::uint64_t>((b >> (mirrored ? k : 7 - k)) & 1) << (8 * k);
    }
  }
  return table;
}

constexpr std::array<std::uint64_t, 256> kSpreadBits = spread_bits(false);
constexpr std::array<std::uint64_t, 256> kSpreadBitsFlipped = spread_bits(true);

// Rows of colour indices are copied into memory as words, byte k first.
static_assert(std::endian::native == std::endian::little);

/// One pattern row of background and window tiles: lcdc bit 4 picks unsigned
/// numbers from 0x0000 or signed ones around 0x1000, which is 0x0800 +
/// 16 * (tile ^ 0x80); attribute bit 3 the second bank.
struct PatternRow {
  const std::uint8_t* data;
  unsigned first_tile;
  unsigned number_flip;

  PatternRow(std::uint8_t lcdc, const std::array<std::uint8_t, 0x3000>& tile_data, unsigned row)
      : data(tile_data.data() + 2 * row),
        first_tile((lcdc & kUnsignedTiles) ? 0 : 0x800),
        number_flip((lcdc & kUnsignedTiles) ? 0 : 0x80) {}

  /// Colour indices of the row's eight pixels, pixel k in byte k.
  std::uint64_t indices(std::uint8_t tile, std::uint8_t attributes) const {
    const unsigned address =
        first_tile + 16u * (tile ^ number_flip) + ((attributes & 0x08) ? kBankSize : 0u);
    return kSpreadBits[data[address]] | (kSpreadBits[data[address + 1]] << 1);
  }
};

void put_eight(std::uint8_t* pixels, int x, std::uint64_t indices) {
  std::memcpy(pixels + x, &indices, 8);
}

unsigned colour_index(std::uint8_t low, std::uint8_t high, unsigned bit) {
  return (((high >> bit) & 1u) << 1) | ((low >> bit) & 1u);
}

}  // namespace

void Display::cls() {
  auto fresh = std::make_unique<io::Frame>();
  fresh->fill(kShades[0]);
  frame = std::move(fresh);
}

std::uint8_t Display::r(std::uint16_t offset) const {
  if (offset >= kOamOffset) return oam[offset - kOamOffset];
  if (offset < kBankSize) return tile_data[(vram_bank ? kBankSize : 0) + offset];
  if (vram_bank == 0) return tile_maps[offset - kBankSize];
  if (offset < 0x1C00) return tile_attributes[offset - kBankSize];
  return 0;
}

void Display::w(std::uint16_t offset, std::uint8_t value) {
  if (offset >= kOamOffset) {
    oam[offset - kOamOffset] = value;
  } else if (offset < kBankSize) {
    tile_data[(vram_bank ? kBankSize : 0) + offset] = value;
  } else if (vram_bank == 0) {
    tile_maps[offset - kBankSize] = value;
  } else if (offset < 0x1C00) {
    tile_attributes[offset - kBankSize] = value;
  }
}

std::uint8_t Display::read_register(std::uint8_t reg) const {
  switch (reg) {
    case 0x40: return lcdc;
    case 0x41: return read_stat();
    case 0x42: return scy;
    case 0x43: return scx;
    case 0x44: return ly;
    case 0x45: return lyc;
    case 0x47: return bgp;
    case 0x48: return obp0;
    case 0x49: return obp1;
    case 0x4A: return wy;
    case 0x4B: return wx;
    default: return 0;
  }
}

void Display::write_register(std::uint8_t reg, std::uint8_t value) {
  switch (reg) {
    case 0x40: lcdc = value; break;
    case 0x41: write_stat(value); break;
    case 0x42: scy = value; break;
    case 0x43: scx = value; break;
    case 0x45: lyc = value; break;
    case 0x47: bgp = value; break;
    case 0x48: obp0 = value; break;
    case 0x49: obp1 = value; break;
    case 0x4A: wy = value; break;
    case 0x4B: wx = value; break;
    default: break;  // LY and unknown registers: no effect
  }
}

std::uint8_t Display::read_stat() const {
  std::uint8_t value = 0;
  if (stat_source != kNoStatSource) value |= static_cast<std::uint8_t>(0x08u << stat_source);
  // The coincidence shows one line after LYC, when its request is raised.
  if (ly == static_cast<std::uint8_t>(lyc + 1)) value |= 0x04;
  if (ly >= 144) return value | 1;
  if (dots < 80) return value | 2;
  if (dots < 280) return value | 3;
  return value;
}

void Display::write_stat(std::uint8_t value) {
  // Only one source can be selected; the highest requested bit wins.
  for (int bit = 6; bit >= 3; --bit) {
    if (value & (1u << bit)) {
      stat_source = static_cast<std::uint8_t>(bit - 3);
      return;
    }
  }
}

DisplayInterrupt Display::update_display(std::uint64_t cycles) {
  const std::uint8_t control = lcdc;
  dots += cycles;
  DisplayInterrupt result = DisplayInterrupt::NoInterrupt;
  if ((control & kLcdOn) && dots >= kDotsPerLine) {
    const std::uint8_t line = ly;
    if (line < 144) render_line(line);
    ly = (line + 1 < kLinesPerFrame) ? static_cast<std::uint8_t>(line + 1) : 0;
    dots %= kDotsPerLine;
    if (ly == 144) {
      ++frames_completed;
      if (completed_frame && frames_completed <= completed_frame_limit) *completed_frame = *frame;
      if (kept_frames && frames_completed >= kept_frames_from && frames_completed <= completed_frame_limit) {
        kept_frames->push_back(*frame);
      }
      hand_over_frame();
      result = stat_source == 1 ? DisplayInterrupt::VBlankAndStat : DisplayInterrupt::VBlank;
    }
    const bool line_source = stat_source == 0 || stat_source == 2;
    if (line_source && ly <= 143) result = DisplayInterrupt::Stat;
    if (stat_source == 3 && ly == static_cast<std::uint8_t>(lyc + 1)) {
      result = ly == 144 ? DisplayInterrupt::VBlankAndStat : DisplayInterrupt::Stat;
    }
  }
  if (!(control & kLcdOn)) ly = 0;
  return result;
}

void Display::hand_over_frame() {
  const auto now = Clock::now();
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(now - last_frame_time).count();
  // A steady clock never runs backwards, so a negative span cannot occur.
  if (elapsed < kHandOverMicros) return;
  ready_frame = std::make_unique<io::Frame>(*frame);
  last_frame_time = Clock::now();
}

void Display::render_line(std::uint8_t line) {
  // Colour indices of the whole line first, so each pixel is shaded once and
  // the window simply overwrites part of the background. Pixel x is at
  // 8 + x: whole tiles may spill up to 8 pixels past either edge.
  std::array<std::uint8_t, 8 + 160 + 8> indices{};
  std::uint8_t* const pixels = indices.data() + 8;
  render_background(line, pixels);
  if ((lcdc & kWindowOn) && line >= wy) render_window(line, pixels);
  std::memcpy(bg_index.data() + 160u * line, pixels, 160);
  shade_line(pixels, frame->data() + 160u * line);
  if (lcdc & kObjectsOn) render_objects(line, pixels);
}

void Display::shade_line(const std::uint8_t* pixels, std::uint32_t* frame_row) {
  // Four pixels per look-up: entry i holds the shades of indices i & 3,
  // (i >> 2) & 3, (i >> 4) & 3 and i >> 6. Rebuilt only when bgp changes.
  if (quad_shades_palette != bgp) {
    for (unsigned i = 0; i < 256; ++i) {
      for (unsigned k = 0; k < 4; ++k) quad_shades[i][k] = shade(bgp, (i >> (2 * k)) & 3);
    }
    quad_shades_palette = bgp;
  }
  for (unsigned x = 0; x < 160; x += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, pixels + x, 8);
    // Gather each run of four 2-bit indices into one byte, at bits 0 and 32.
    eight |= eight >> 6;
    eight |= eight >> 12;
    std::memcpy(frame_row + x, quad_shades[eight & 0xFF].data(), 16);
    std::memcpy(frame_row + x + 4, quad_shades[(eight >> 32) & 0xFF].data(), 16);
  }
}

void Display::render_background(std::uint8_t line, std::uint8_t* pixels) const {
  const unsigned map = (lcdc & kBackgroundMap) ? 0x400 : 0;
  const std::uint8_t v = static_cast<std::uint8_t>(line + scy);
  const unsigned row_start = 32u * (v / 8u);
  const PatternRow pattern(lcdc, tile_data, v % 8u);
  // Screen x 0 is pixel scx of the 256-pixel map row; columns wrap at 32.
  const int fine = scx % 8;
  for (unsigned i = 0; 8 * i < 160u + fine; ++i) {
    const unsigned column = (scx / 8u + i) & 31;
    const std::uint64_t indices =
        pattern.indices(tile_maps[map + row_start + column], tile_attributes[row_start + column]);
    put_eight(pixels, 8 * static_cast<int>(i) - fine, indices);
  }
}

void Display::render_window(std::uint8_t line, std::uint8_t* pixels) const {
  const unsigned w = static_cast<unsigned>(line - wy);
  const unsigned map_row = ((lcdc & kWindowMap) ? 0x400 : 0) + 32 * (w / 8);
  const PatternRow pattern(lcdc, tile_data, w % 8);
  // Window columns start at (wx - 7) mod 256 and go on while their start does
  // not pass 255: a start of 8a + b gives columns 0 to 31 - a, the last one's
  // final b pixels wrapped round to x 0 to b - 1.
  const unsigned start = static_cast<std::uint8_t>(wx - 7);
  for (unsigned i = 0; start + 8 * i < 160; ++i) {
    put_eight(pixels, static_cast<int>(start + 8 * i), pattern.indices(tile_maps[map_row + i], 0));
  }
  const unsigned wrapped = start % 8;
  if (wrapped != 0) {
    put_eight(pixels, static_cast<int>(wrapped) - 8,
              pattern.indices(tile_maps[map_row + 31 - start / 8], 0));
  }
}

void Display::render_objects(std::uint8_t line, const std::uint8_t* pixels) {
  constexpr std::uint64_t kLowBits = 0x0101010101010101;
  const unsigned height = (lcdc & kTallObjects) ? 16 : 8;
  std::uint32_t* const frame_row = frame->data() + 160u * line;
  for (int n = 39; n >= 0; --n) {
    const std::uint8_t y = oam[4 * n];
    const unsigned bottom = static_cast<std::uint8_t>(y + height - 17);
    if (bottom < line || bottom >= line + height) continue;
    // Only X 1-167 puts a pixel on screen.
    const unsigned x = oam[4 * n + 1];
    if (x == 0 || x >= 168) continue;
    const std::uint8_t attributes = oam[4 * n + 3];
    std::uint8_t tile = oam[4 * n + 2];
    if (height == 16) tile &= 0xFE;
    const unsigned row = (attributes & 0x40) ? bottom - line : line + height - 1 - bottom;
    const std::uint8_t low = tile_data[16u * tile + 2 * row];
    const std::uint8_t high = tile_data[16u * tile + 2 * row + 1];
    const auto& spread = (attributes & 0x20) ? kSpreadBitsFlipped : kSpreadBits;
    const std::uint64_t indices = spread[low] | (spread[high] << 1);
    // Byte k of `shown` is 1 where pixel k is drawn: not colour 0, not behind
    // a background colour 1-3, and on screen.
    std::uint64_t shown = (indices | (indices >> 1)) & kLowBits;
    if (attributes & 0x80) {
      std::uint64_t background;
      std::memcpy(&background, pixels + x - 8, 8);
      shown &= ~(background | (background >> 1)) & kLowBits;
    }
    if (x < 8) shown &= ~std::uint64_t{0} << (8 * (8 - x));
    if (x > 160) shown &= ~std::uint64_t{0} >> (8 * (x - 160));
    const std::uint8_t palette = (attributes & 0x10) ? obp1 : obp0;
    while (shown != 0) {
      const unsigned k = static_cast<unsigned>(std::countr_zero(shown)) / 8;
      shown &= shown - 1;
      frame_row[x - 8 + k] = shade(palette, (indices >> (8 * k)) & 3);
    }
  }
}

void Display::print_tile(std::uint8_t tile, std::uint8_t x, std::uint8_t y, std::uint8_t row,
                         std::uint8_t attributes) {
  unsigned address = (lcdc & kUnsignedTiles)
                         ? 16u * tile
                         : static_cast<unsigned>(0x1000 + 16 * static_cast<std::int8_t>(tile));
  if (attributes & 0x08) address += kBankSize;
  if (y > 143) return;
  // A tile starting at 160-248 has no pixel on screen (those starting later wrap to x 0).
  if (x >= 160 && x <= 248) return;
  const std::uint8_t low = tile_data[address + 2u * row];
  const std::uint8_t high = tile_data[address + 2u * row + 1];
  const std::uint32_t shades[4] = {shade(bgp, 0), shade(bgp, 1), shade(bgp, 2), shade(bgp, 3)};
  std::uint32_t* const frame_row = frame->data() + 160u * y;
  std::uint8_t* const index_row = bg_index.data() + 160u * y;
  if (x <= 152) {
    // The whole row is on screen: all eight colour indices at once, one per byte.
    const std::uint64_t indices = kSpreadBits[low] | (kSpreadBits[high] << 1);
    for (unsigned k = 0; k < 8; ++k) {
      const auto ci = static_cast<std::uint8_t>(indices >> (8 * k));
      frame_row[x + k] = shades[ci];
      index_row[x + k] = ci;
    }
    return;
  }
  for (unsigned k = 0; k < 8; ++k) {
    const unsigned px = static_cast<std::uint8_t>(x + k);
    if (px > 159) continue;
    const unsigned ci = colour_index(low, high, 7 - k);
    frame_row[px] = shades[ci];
    index_row[px] = static_cast<std::uint8_t>(ci);
  }
}

}  // namespace display

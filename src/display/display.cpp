#include "display/display.hpp"

#include <algorithm>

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

// Byte k of kSpreadBits[b] holds bit 7 - k of b: a pattern byte turned into
// eight pixels, leftmost first.
constexpr std::array<std::uint64_t, 256> kSpreadBits = [] {
  std::array<std::uint64_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    for (unsigned k = 0; k < 8; ++k) table[b] |= static_cast<std::uint64_t>((b >> (7 - k)) & 1) << (8 * k);
  }
  return table;
}();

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
  render_background(line);
  if ((lcdc & kWindowOn) && line >= wy) render_window(line);
  if (lcdc & kObjectsOn) render_objects(line);
}

void Display::render_background(std::uint8_t line) {
  const unsigned map = (lcdc & kBackgroundMap) ? 0x400 : 0;
  const std::uint8_t v = static_cast<std::uint8_t>(line + scy);
  const unsigned row_start = 32u * (v / 8u);
  for (unsigned i = 0; i < 32; ++i) {
    print_tile(tile_maps[map + row_start + i], static_cast<std::uint8_t>(8 * i - scx), line,
               static_cast<std::uint8_t>(v % 8), tile_attributes[row_start + i]);
  }
}

void Display::render_window(std::uint8_t line) {
  const unsigned w = static_cast<unsigned>(line - wy);
  const unsigned map = (lcdc & kWindowMap) ? 0x400 : 0;
  const unsigned last_start = static_cast<std::uint8_t>(6 - wx);
  for (unsigned i = 0; i < 32 && 8 * i <= last_start; ++i) {
    print_tile(tile_maps[map + 32 * (w / 8) + i], static_cast<std::uint8_t>(wx - 7 + 8 * i), line,
               static_cast<std::uint8_t>(w % 8), 0);
  }
}

void Display::render_objects(std::uint8_t line) {
  const unsigned height = (lcdc & kTallObjects) ? 16 : 8;
  for (int n = 39; n >= 0; --n) {
    const std::uint8_t y = oam[4 * n];
    const std::uint8_t x = oam[4 * n + 1];
    std::uint8_t tile = oam[4 * n + 2];
    const std::uint8_t attributes = oam[4 * n + 3];
    const unsigned bottom = static_cast<std::uint8_t>(y + height - 17);
    if (bottom < line || bottom >= line + height) continue;
    if (height == 16) tile &= 0xFE;
    const unsigned row = (attributes & 0x40) ? bottom - line : line + height - 1 - bottom;
    const std::uint8_t low = tile_data[16u * tile + 2 * row];
    const std::uint8_t high = tile_data[16u * tile + 2 * row + 1];
    const std::uint8_t palette = (attributes & 0x10) ? obp1 : obp0;
    const bool behind_background = attributes & 0x80;
    for (unsigned k = 0; k < 8; ++k) {
      const int screen_x = x - 8 + static_cast<int>(k);
      if (screen_x < 0 || screen_x > 159) continue;
      const unsigned ci = colour_index(low, high, (attributes & 0x20) ? k : 7 - k);
      const std::size_t at = 160u * line + static_cast<unsigned>(screen_x);
      if (ci == 0 || (behind_background && bg_index[at] != 0)) continue;
      (*frame)[at] = shade(palette, ci);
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

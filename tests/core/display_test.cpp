// The display: video-memory decode, the LCD registers, line timing and the
// requests it raises, the renderer's edge cases, and the renderer against two
// slow references on seeded random scenes: per pixel, and tile by tile
// through print_tile.

#include "display/display.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using display::Display;
using display::DisplayInterrupt;
using display::kShades;

constexpr std::uint8_t kLcdOn = 0x80;
constexpr std::uint8_t kWindowMap = 0x40;
constexpr std::uint8_t kWindowOn = 0x20;
constexpr std::uint8_t kUnsignedTiles = 0x10;
constexpr std::uint8_t kBackgroundMap = 0x08;
constexpr std::uint8_t kTallObjects = 0x04;
constexpr std::uint8_t kObjectsOn = 0x02;
/// Colour index i shows shade i.
constexpr std::uint8_t kIdentityPalette = 0xE4;

constexpr std::uint8_t kStat = 0x41;
constexpr std::uint8_t kLy = 0x44;

// ---------------------------------------------------------------------------
// Small fixtures

/// A display just built, LCD on, tiles addressed from 8000, identity palettes.
std::unique_ptr<Display> lcd_on() {
  auto d = std::make_unique<Display>();
  d->cls();
  d->lcdc = kLcdOn | kUnsignedTiles;
  d->bgp = d->obp0 = d->obp1 = kIdentityPalette;
  return d;
}

/// Writes a tile (8000 addressing, bank 0 unless `bank`) whose every row has
/// the colour indices `colours`, left to right.
void put_tile(Display& d, unsigned tile, const std::array<unsigned, 8>& colours,
              unsigned bank = 0) {
  std::uint8_t low = 0, high = 0;
  for (unsigned k = 0; k < 8; ++k) {
    low |= static_cast<std::uint8_t>((colours[k] & 1) << (7 - k));
    high |= static_cast<std::uint8_t>(((colours[k] >> 1) & 1) << (7 - k));
  }
  for (unsigned row = 0; row < 8; ++row) {
    d.tile_data[bank * 0x1800 + 16 * tile + 2 * row] = low;
    d.tile_data[bank * 0x1800 + 16 * tile + 2 * row + 1] = high;
  }
}

void solid_tile(Display& d, unsigned tile, unsigned colour) {
  put_tile(d, tile, {colour, colour, colour, colour, colour, colour, colour, colour});
}

/// A tile whose rows differ: row r has colour index 3 in its column r, else 1.
void diagonal_tile(Display& d, unsigned tile) {
  for (unsigned row = 0; row < 8; ++row) {
    d.tile_data[16 * tile + 2 * row] = 0xFF;
    d.tile_data[16 * tile + 2 * row + 1] = static_cast<std::uint8_t>(0x80 >> row);
  }
}

void put_object(Display& d, unsigned n, std::uint8_t y, std::uint8_t x, std::uint8_t tile,
                std::uint8_t attributes) {
  d.oam[4 * n] = y;
  d.oam[4 * n + 1] = x;
  d.oam[4 * n + 2] = tile;
  d.oam[4 * n + 3] = attributes;
}

/// Completes line `line` in one call.
DisplayInterrupt render_line(Display& d, std::uint8_t line) {
  d.ly = line;
  d.dots = 0;
  return d.update_display(display::kDotsPerLine);
}

/// Shade number 0-3 of a pixel, -1 when the word is not a shade.
int shade_at(const Display& d, int x, int y) {
  const std::uint32_t word = (*d.frame)[y * 160 + x];
  for (int s = 0; s < 4; ++s) {
    if (kShades[s] == word) return s;
  }
  return -1;
}

/// The shades of a line as a string of digits, for readable failures.
std::string line_shades(const Display& d, int y, int from, int count) {
  std::string text;
  for (int x = from; x < from + count; ++x) text += static_cast<char>('0' + shade_at(d, x, y));
  return text;
}

// ---------------------------------------------------------------------------
// Video memory and registers

TEST(DisplayMemoryTest, AddressesDecodeByBank) {
  struct Case {
    const char* name;
    std::uint8_t bank;
    std::uint16_t offset;
    std::function<std::uint8_t&(Display&)> cell;  // the byte the offset reaches
  };
  const Case cases[] = {
      {"8000 bank 0", 0, 0x0000, [](Display& d) -> std::uint8_t& { return d.tile_data[0]; }},
      {"97FF bank 0", 0, 0x17FF, [](Display& d) -> std::uint8_t& { return d.tile_data[0x17FF]; }},
      {"8000 bank 1", 1, 0x0000, [](Display& d) -> std::uint8_t& { return d.tile_data[0x1800]; }},
      {"97FF bank 1", 1, 0x17FF, [](Display& d) -> std::uint8_t& { return d.tile_data[0x2FFF]; }},
      {"9800 bank 0", 0, 0x1800, [](Display& d) -> std::uint8_t& { return d.tile_maps[0]; }},
      {"9FFF bank 0", 0, 0x1FFF, [](Display& d) -> std::uint8_t& { return d.tile_maps[0x7FF]; }},
      {"9800 bank 1", 1, 0x1800, [](Display& d) -> std::uint8_t& { return d.tile_attributes[0]; }},
      {"9BFF bank 1", 1, 0x1BFF,
       [](Display& d) -> std::uint8_t& { return d.tile_attributes[0x3FF]; }},
      {"FE00 bank 0", 0, 0x7E00, [](Display& d) -> std::uint8_t& { return d.oam[0]; }},
      {"FE9F bank 1", 1, 0x7E9F, [](Display& d) -> std::uint8_t& { return d.oam[159]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Display d;
    d.vram_bank = c.bank;
    d.w(c.offset, 0x5A);
    EXPECT_EQ(c.cell(d), 0x5A);
    c.cell(d) = 0xA5;
    EXPECT_EQ(d.r(c.offset), 0xA5);
  }
}

TEST(DisplayMemoryTest, SecondBankHasNothingAt9C00) {
  Display d;
  d.tile_maps[0x400] = 0x11;
  d.vram_bank = 1;
  for (std::uint16_t offset : {0x1C00, 0x1FFF}) {
    EXPECT_EQ(d.r(offset), 0);
    d.w(offset, 0x77);
  }
  EXPECT_EQ(d.tile_maps[0x400], 0x11);
  EXPECT_EQ(d.tile_maps[0x7FF], 0);
  for (std::uint8_t byte : d.tile_attributes) EXPECT_EQ(byte, 0);
}

TEST(DisplayRegisterTest, StatWritesSelectOneSource) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> writes;
    std::uint8_t source;
    std::uint8_t select_bits;  // bits 6-3 of a read
  };
  const Case cases[] = {
      {"nothing selected at first", {}, 0xFF, 0x00},
      {"bit 3: HBlank", {0x08}, 0, 0x08},
      {"bit 4: VBlank", {0x10}, 1, 0x10},
      {"bit 5: OAM", {0x20}, 2, 0x20},
      {"bit 6: coincidence", {0x40}, 3, 0x40},
      {"the highest bit wins", {0x78}, 3, 0x40},
      {"OAM over VBlank and HBlank", {0x38}, 2, 0x20},
      {"0x00 keeps the source", {0x10, 0x00}, 1, 0x10},
      {"0x07 and 0x80 keep it too", {0x20, 0x07, 0x80}, 2, 0x20},
      {"a later write replaces it", {0x40, 0x08}, 0, 0x08},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Display d;
    for (std::uint8_t value : c.writes) d.write_register(kStat, value);
    EXPECT_EQ(d.stat_source, c.source);
    EXPECT_EQ(d.read_register(kStat) & 0xF8, c.select_bits);
  }
}

TEST(DisplayRegisterTest, StatShowsModeAndCoincidenceOneLineAfterLyc) {
  struct Case {
    std::uint8_t ly;
    std::uint8_t lyc;
    std::uint64_t dots;
    std::uint8_t low_bits;  // bit 2 coincidence, bits 1-0 mode
  };
  const Case cases[] = {
      {0, 0, 0, 0b010},     {0, 0, 79, 0b010},    {0, 0, 80, 0b011},
      {0, 0, 279, 0b011},   {0, 0, 280, 0b000},   {0, 0, 455, 0b000},
      {143, 0, 300, 0b000}, {144, 0, 0, 0b001},   {153, 0, 300, 0b001},
      {5, 5, 0, 0b010},     {6, 5, 0, 0b110},     {7, 5, 300, 0b000},
      {144, 143, 0, 0b101}, {0, 255, 0, 0b110},   {0, 153, 0, 0b010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ly " << int(c.ly) << " lyc " << int(c.lyc) << " dots "
                                    << c.dots);
    Display d;
    d.ly = c.ly;
    d.lyc = c.lyc;
    d.dots = c.dots;
    EXPECT_EQ(d.read_register(kStat), c.low_bits);
  }
}

TEST(DisplayRegisterTest, LyIgnoresWritesAndTheOthersReadBack) {
  Display d;
  d.ly = 42;
  d.write_register(kLy, 0x99);
  EXPECT_EQ(d.read_register(kLy), 42);
  for (std::uint8_t reg : {0x40, 0x42, 0x43, 0x45, 0x47, 0x48, 0x49, 0x4A, 0x4B}) {
    SCOPED_TRACE(int(reg));
    d.write_register(reg, static_cast<std::uint8_t>(reg ^ 0xA5));
    EXPECT_EQ(d.read_register(reg), reg ^ 0xA5);
  }
}

// ---------------------------------------------------------------------------
// Line timing and requests

TEST(DisplayTimingTest, OneCallCompletesAtMostOneLine) {
  auto d = lcd_on();
  EXPECT_EQ(d->update_display(455), DisplayInterrupt::NoInterrupt);
  EXPECT_EQ(d->ly, 0);
  EXPECT_EQ(d->update_display(1), DisplayInterrupt::NoInterrupt);
  EXPECT_EQ(d->ly, 1);
  EXPECT_EQ(d->dots, 0u);
  d->update_display(1000);
  EXPECT_EQ(d->ly, 2);
  EXPECT_EQ(d->dots, 88u);
}

TEST(DisplayTimingTest, LcdOffHoldsLineZeroAndKeepsCountingDots) {
  auto d = lcd_on();
  for (int i = 0; i < 10; ++i) render_line(*d, static_cast<std::uint8_t>(i));
  ASSERT_EQ(d->ly, 10);
  d->lcdc = 0;
  d->ready_frame.reset();
  d->last_frame_time -= std::chrono::seconds(1);
  for (int i = 0; i < 200 * 154; ++i) {
    ASSERT_EQ(d->update_display(456), DisplayInterrupt::NoInterrupt);
  }
  EXPECT_EQ(d->ly, 0);
  EXPECT_EQ(d->dots, 200u * 154 * 456);
  EXPECT_FALSE(d->ready_frame) << "a frame was handed over with the LCD off";
  // Dots counted while off: mode 2, 3 or 0 as the count says.
  EXPECT_EQ(d->read_register(kStat) & 3, 0);

  // Switched on again, the first call renders line 0 at once.
  solid_tile(*d, 0, 3);
  d->lcdc = kLcdOn | kUnsignedTiles;
  d->update_display(4);
  EXPECT_EQ(d->ly, 1);
  EXPECT_EQ(d->dots, (200u * 154 * 456 + 4) % 456);
  EXPECT_EQ(shade_at(*d, 0, 0), 3);
  EXPECT_EQ(shade_at(*d, 0, 1), 0);
}

/// The request of every line completed in one frame, by the new ly, for the
/// lines that request something.
std::vector<std::pair<int, DisplayInterrupt>> requests_of_a_frame(std::uint8_t source,
                                                                  std::uint8_t lyc) {
  auto d = lcd_on();
  d->stat_source = source;
  d->lyc = lyc;
  std::vector<std::pair<int, DisplayInterrupt>> requests;
  for (int line = 0; line < 154; ++line) {
    const DisplayInterrupt result = d->update_display(456);
    if (result != DisplayInterrupt::NoInterrupt) requests.emplace_back(d->ly, result);
  }
  return requests;
}

TEST(DisplayTimingTest, RequestsFollowTheSelectedSource) {
  using R = std::vector<std::pair<int, DisplayInterrupt>>;
  constexpr auto kVBlank = DisplayInterrupt::VBlank;
  constexpr auto kStatOnly = DisplayInterrupt::Stat;
  constexpr auto kBoth = DisplayInterrupt::VBlankAndStat;
  struct Case {
    const char* name;
    std::uint8_t source;
    std::uint8_t lyc;
    R expected;
  };
  R every_line;
  for (int ly = 1; ly <= 143; ++ly) every_line.emplace_back(ly, kStatOnly);
  every_line.emplace_back(144, kVBlank);
  every_line.emplace_back(0, kStatOnly);  // the wrap from 153
  const Case cases[] = {
      {"no source", 0xFF, 0, {{144, kVBlank}}},
      {"HBlank: 144 per frame", 0, 0, every_line},
      {"OAM: the same", 2, 0, every_line},
      {"VBlank", 1, 0, {{144, kBoth}}},
      {"coincidence with line 10", 3, 10, {{11, kStatOnly}, {144, kVBlank}}},
      {"coincidence with line 143", 3, 143, {{144, kBoth}}},
      {"coincidence with line 153: never", 3, 153, {{144, kVBlank}}},
      {"coincidence with 255: at the wrap", 3, 255, {{144, kVBlank}, {0, kStatOnly}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(requests_of_a_frame(c.source, c.lyc), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Frame hand-over

TEST(DisplayHandOverTest, AFrameIsHandedOverOnlyWhenEnoughTimePassed) {
  struct Case {
    const char* name;
    std::chrono::microseconds since_last;
    bool handed_over;
  };
  const Case cases[] = {
      {"just now", std::chrono::microseconds(0), false},
      {"4 ms ago", std::chrono::microseconds(4000), false},
      {"8334 us ago", std::chrono::microseconds(8334), true},
      {"a second ago", std::chrono::seconds(1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = lcd_on();
    solid_tile(*d, 0, 2);
    for (int line = 0; line < 143; ++line) render_line(*d, static_cast<std::uint8_t>(line));
    const auto before = Display::Clock::now();
    d->last_frame_time = before - c.since_last;
    EXPECT_EQ(render_line(*d, 143), DisplayInterrupt::VBlank);
    ASSERT_EQ(d->ready_frame != nullptr, c.handed_over);
    if (!c.handed_over) continue;
    EXPECT_EQ(*d->ready_frame, *d->frame);
    EXPECT_NE(d->ready_frame.get(), d->frame.get());
    EXPECT_GE(d->last_frame_time, before);
  }
}

TEST(DisplayHandOverTest, ANewerFrameReplacesOneNotTaken) {
  auto d = lcd_on();
  d->last_frame_time -= std::chrono::seconds(1);
  render_line(*d, 143);
  ASSERT_TRUE(d->ready_frame);
  solid_tile(*d, 0, 3);
  render_line(*d, 0);
  d->last_frame_time -= std::chrono::seconds(1);
  render_line(*d, 143);
  ASSERT_TRUE(d->ready_frame);
  EXPECT_EQ(shade_at(*d, 0, 0), 3);
  EXPECT_EQ((*d->ready_frame)[0], kShades[3]);
}

// ---------------------------------------------------------------------------
// Rendering edge cases

struct LineCase {
  const char* name;
  std::function<void(Display&)> setup;
  std::uint8_t line;
  int from;                // first screen x checked
  std::string shades;      // expected shades from there on, one digit per pixel
};

void run_line_cases(const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = lcd_on();
    c.setup(*d);
    render_line(*d, c.line);
    EXPECT_EQ(line_shades(*d, c.line, c.from, static_cast<int>(c.shades.size())), c.shades);
  }
}

/// Map column i of the 9800 map holds tile i + 1; tile n is solid in colour n % 4,
/// and map column 0's tile has colour 1 at pixel 3 only.
void numbered_columns(Display& d) {
  for (unsigned i = 0; i < 32; ++i) {
    d.tile_maps[i] = static_cast<std::uint8_t>(i + 1);
    solid_tile(d, i + 1, (i + 1) % 4);
  }
  put_tile(d, 1, {0, 0, 0, 1, 0, 0, 0, 0});
}

TEST(DisplayRenderTest, BackgroundScrollsWithWrapAround) {
  run_line_cases({
      {"no scroll", numbered_columns, 0, 0, "00010000" "22222222" "33333333"},
      {"scx 3: x 0 shows map column 0, pixel 3",
       [](Display& d) { numbered_columns(d); d.scx = 3; }, 0, 0, "10000" "22222222" "333"},
      {"scx 3: x 159 shows map x 162",
       [](Display& d) { numbered_columns(d); d.scx = 3; }, 0, 155, "00111"},
      {"scx 253: map column 0 pixel 3 lands at x 6",
       [](Display& d) { numbered_columns(d); d.scx = 253; }, 0, 0, "000" "00010000" "22"},
      {"scy wraps to map row 0",
       [](Display& d) { numbered_columns(d); d.scy = 250; }, 6, 0, "00010000"},
      {"scy 8 reads map row 1", [](Display& d) {
         numbered_columns(d);
         d.scy = 8;
         d.tile_maps[32] = 3;
       }, 0, 0, "33333333" "00000000"},
      {"9C00 map", [](Display& d) {
         solid_tile(d, 5, 2);
         d.tile_maps[0x400 + 1] = 5;
         d.lcdc |= kBackgroundMap;
       }, 0, 0, "00000000" "22222222" "00000000"},
      {"signed tile numbers from 9000", [](Display& d) {
         d.lcdc = kLcdOn;
         d.tile_maps[0] = 0xFF;  // tile -1 at 0x8FF0
         d.tile_maps[1] = 0x00;  // tile 0 at 0x9000
         for (unsigned b = 0; b < 16; b += 2) {
           d.tile_data[0x0FF0 + b] = 0xFF;
           d.tile_data[0x1000 + b + 1] = 0xFF;
         }
       }, 0, 0, "11111111" "22222222"},
      {"attribute bit 3 takes the second bank", [](Display& d) {
         put_tile(d, 0, {3, 3, 3, 3, 0, 0, 0, 0}, 1);
         d.tile_attributes[1] = 0x08;
       }, 0, 0, "00000000" "33330000" "00000000"},
      {"the palette maps indices to shades", [](Display& d) {
         put_tile(d, 0, {0, 1, 2, 3, 0, 1, 2, 3});
         d.bgp = 0x1B;  // 3, 2, 1, 0
       }, 0, 0, "32103210"},
  });
}

/// Window map 9800 column i holds tile 10 + i, solid in colour 1 + i % 3;
/// the background is colour 0.
void numbered_window(Display& d) {
  d.lcdc |= kWindowOn;
  for (unsigned i = 0; i < 32; ++i) {
    d.tile_maps[0x400 + i] = 0;  // background stays tile 0 through the 9C00 map
    d.tile_maps[i] = static_cast<std::uint8_t>(10 + i);
    solid_tile(d, 10 + i, 1 + i % 3);
  }
  d.lcdc |= kBackgroundMap;
}

TEST(DisplayRenderTest, WindowColumnsFollowWx) {
  const auto window_at = [](std::uint8_t wx, std::uint8_t wy) {
    return [wx, wy](Display& d) {
      numbered_window(d);
      d.wx = wx;
      d.wy = wy;
    };
  };
  run_line_cases({
      {"wx 7 starts at x 0", window_at(7, 0), 0, 0, "11111111" "22222222" "33333333"},
      {"wx 20 starts at x 13", window_at(20, 0), 0, 10, "000" "11111111" "2"},
      {"wx 166 shows one pixel", window_at(166, 0), 0, 157, "001"},
      {"wx 167 shows nothing", window_at(167, 0), 0, 150, "0000000000"},
      {"wx 255 shows nothing", window_at(255, 0), 0, 0, "0000000000"},
      {"wx 3: only column 0, its right half at x 0-3", window_at(3, 0), 0, 0, "11110000"},
      {"wx 0: column 0's last pixel at x 0", window_at(0, 0), 0, 0, "100"},
      {"wx 10: column 31 wraps to x 0-2", window_at(10, 0), 0, 0, "222" "11111111" "2"},
      {"wx 14: column 31 wraps to x 0-6", window_at(14, 0), 0, 0, "2222222" "1"},
      {"above wy no window", window_at(7, 50), 49, 0, "00000000"},
      {"at wy the window's line 0", window_at(7, 50), 50, 0, "11111111"},
      {"window on 9C00 map", [](Display& d) {
         d.lcdc |= kWindowOn | kWindowMap;
         d.wx = 7;
         solid_tile(d, 9, 3);
         d.tile_maps[0x400 + 32 + 1] = 9;  // window row 1, column 1
       }, 8, 0, "00000000" "33333333" "0"},
      {"window lines count from wy", [](Display& d) {
         d.lcdc |= kWindowOn;
         d.wx = 7;
         d.wy = 100;
         diagonal_tile(d, 4);
         d.tile_maps[0] = 4;
         d.lcdc |= kBackgroundMap;
       }, 102, 0, "11311111"},
      {"window attribute is always 0", [](Display& d) {
         numbered_window(d);
         d.wx = 7;
         d.tile_attributes[0] = 0x08;  // would pick the empty second bank
       }, 0, 0, "11111111"},
  });
}

TEST(DisplayRenderTest, NoWindowBelowLine143) {
  auto d = lcd_on();
  numbered_window(*d);
  d->wx = 7;
  d->wy = 144;
  for (int line = 0; line < 144; ++line) render_line(*d, static_cast<std::uint8_t>(line));
  for (int y = 0; y < 144; y += 13) EXPECT_EQ(line_shades(*d, y, 0, 16), std::string(16, '0'));
}

/// Object tile 1 is colour 1 with colour 2 at pixel 0 and colour 3 at pixel
/// 7; tile 2 is all colour 2; tile 3 is transparent left, colour 3 right.
void object_tiles(Display& d) {
  d.lcdc |= kObjectsOn;
  put_tile(d, 1, {2, 1, 1, 1, 1, 1, 1, 3});
  solid_tile(d, 2, 2);
  put_tile(d, 3, {0, 0, 0, 0, 3, 3, 3, 3});
}

TEST(DisplayRenderTest, ObjectsOnTheLine) {
  const auto one_object = [](std::uint8_t y, std::uint8_t x, std::uint8_t tile,
                             std::uint8_t attributes) {
    return [=](Display& d) {
      object_tiles(d);
      put_object(d, 5, y, x, tile, attributes);
    };
  };
  run_line_cases({
      {"at X 8 Y 16: top-left corner", one_object(16, 8, 1, 0), 0, 0, "21111113" "0"},
      {"X 1 shows its last pixel at x 0", one_object(16, 1, 1, 0), 0, 0, "30"},
      {"X 0 is off screen", one_object(16, 0, 1, 0), 0, 0, "00000000"},
      {"X 167 shows its first pixel at x 159", one_object(16, 167, 1, 0), 0, 158, "02"},
      {"X 168 is off screen", one_object(16, 168, 1, 0), 0, 152, "00000000"},
      {"Y 0 is off screen", one_object(0, 8, 1, 0), 0, 0, "00000000"},
      {"Y 160 is off screen", one_object(160, 8, 1, 0), 143, 0, "00000000"},
      {"Y 159 shows its top row on line 143", one_object(159, 8, 1, 0), 143, 0, "21111113"},
      {"horizontal flip", one_object(16, 8, 1, 0x20), 0, 0, "31111112"},
      {"objects off", [](Display& d) {
         object_tiles(d);
         put_object(d, 0, 16, 8, 2, 0);
         d.lcdc &= static_cast<std::uint8_t>(~kObjectsOn);
       }, 0, 0, "00000000"},
      {"palette 1", [](Display& d) {
         object_tiles(d);
         put_object(d, 0, 16, 8, 2, 0x10);
         d.obp1 = 0x30;  // index 2 -> shade 3
       }, 0, 0, "33333333"},
      {"lower OAM index on top", [](Display& d) {
         object_tiles(d);
         put_object(d, 7, 16, 8, 2, 0);
         put_object(d, 3, 16, 12, 1, 0);
       }, 0, 0, "2222" "21111113"},
      {"transparent pixels of the upper show the lower", [](Display& d) {
         object_tiles(d);
         put_object(d, 0, 16, 8, 3, 0);
         put_object(d, 1, 16, 8, 2, 0);
       }, 0, 0, "22223333"},
      {"behind background: hidden by indices 1-3 only", [](Display& d) {
         object_tiles(d);
         put_tile(d, 0, {0, 1, 2, 3, 0, 1, 2, 3});
         d.bgp = 0x00;  // every background index shows shade 0
         put_object(d, 0, 16, 8, 2, 0x80);
       }, 0, 0, "20002000"},
      {"behind the window too", [](Display& d) {
         object_tiles(d);
         d.lcdc |= kWindowOn;
         d.wx = 7 + 4;
         d.tile_maps[0] = 4;  // window column 0 (and background column 0)
         solid_tile(d, 4, 1);
         d.tile_maps[1] = 0;
         put_object(d, 0, 16, 8, 2, 0x80);
       }, 0, 0, "22221111"},
  });
}

TEST(DisplayRenderTest, ObjectRowsAndHeights) {
  struct Case {
    const char* name;
    bool tall;
    std::uint8_t y;
    std::uint8_t tile;
    std::uint8_t attributes;
    std::vector<std::pair<int, int>> line_and_row;  // -1: object not on that line
  };
  const Case cases[] = {
      {"Y 10 shows rows 6 and 7 on lines 0 and 1", false, 10, 4, 0, {{0, 6}, {1, 7}, {2, -1}}},
      {"vertical flip", false, 16, 4, 0x40, {{0, 7}, {7, 0}, {8, -1}}},
      {"8x16 spans two tiles, bit 0 of the number ignored", true, 16, 5, 0,
       {{0, 0}, {7, 7}, {8, 8}, {15, 15}, {16, -1}}},
      {"8x16 flipped", true, 16, 4, 0x40, {{0, 15}, {15, 0}}},
      {"8x16 at Y 2 shows its last row on line 0", true, 2, 4, 0, {{0, 14}, {1, 15}, {2, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = lcd_on();
    d->lcdc |= kObjectsOn | (c.tall ? kTallObjects : 0);
    // Tiles 4 and 5 as one 16-row picture: row r has colour 3 at column r % 8
    // and colour 1 (rows 0-7) or 2 (rows 8-15) elsewhere.
    for (unsigned row = 0; row < 16; ++row) {
      const std::uint8_t mark = static_cast<std::uint8_t>(0x80 >> (row % 8));
      d->tile_data[16 * 4 + 2 * row] = row < 8 ? 0xFF : mark;
      d->tile_data[16 * 4 + 2 * row + 1] = row < 8 ? mark : 0xFF;
    }
    put_object(*d, 0, c.y, 8, c.tile, c.attributes);
    for (const auto& [line, row] : c.line_and_row) {
      SCOPED_TRACE(line);
      render_line(*d, static_cast<std::uint8_t>(line));
      std::string expected(8, '0');
      if (row >= 0) {
        expected.assign(8, row < 8 ? '1' : '2');
        expected[row % 8] = '3';
      }
      EXPECT_EQ(line_shades(*d, line, 0, 8), expected);
    }
  }
}

TEST(DisplayRenderTest, TheLineIsDrawnWithTheStateAtItsEnd) {
  auto d = lcd_on();
  numbered_columns(*d);
  d->update_display(100);
  d->scx = 8;  // written in the middle of line 0
  d->bgp = 0x1B;
  d->update_display(356);
  EXPECT_EQ(line_shades(*d, 0, 0, 8), "11111111");  // column 1's colour 2, inverted palette
}

// ---------------------------------------------------------------------------
// The renderer against a per-pixel reference

unsigned tile_pixel(const Display& d, unsigned address, unsigned row, unsigned column) {
  const unsigned low = d.tile_data[address + 2 * row];
  const unsigned high = d.tile_data[address + 2 * row + 1];
  return (((high >> (7 - column)) & 1) << 1) | ((low >> (7 - column)) & 1);
}

unsigned background_tile_address(const Display& d, std::uint8_t tile, bool second_bank) {
  const int base =
      (d.lcdc & kUnsignedTiles) ? 16 * tile : 0x1000 + 16 * static_cast<std::int8_t>(tile);
  return static_cast<unsigned>(base + (second_bank ? 0x1800 : 0));
}

std::uint32_t palette_shade(std::uint8_t palette, unsigned index) {
  return kShades[(palette >> (2 * index)) & 3];
}

/// One line as the rules give it: the pixel words and the background or
/// window colour index under each pixel (saved with the machine state).
struct ReferenceLine {
  std::array<std::uint32_t, 160> pixels{};
  std::array<std::uint8_t, 160> bg_index{};
};

/// The picture of line `y`, pixel by pixel, straight from the rules.
ReferenceLine reference_line(const Display& d, int y) {
  ReferenceLine line;
  for (int x = 0; x < 160; ++x) {
    const unsigned map_x = (x + d.scx) & 255, map_y = (y + d.scy) & 255;
    const unsigned entry = map_y / 8 * 32 + map_x / 8;
    const unsigned map = (d.lcdc & kBackgroundMap) ? 0x400 : 0;
    unsigned index = tile_pixel(
        d, background_tile_address(d, d.tile_maps[map + entry], d.tile_attributes[entry] & 0x08),
        map_y % 8, map_x % 8);
    // Window pixel p of the window's line counts from wx - 7, wrapping at 256;
    // tiles start only while their start does not pass 255.
    const unsigned p = (x - d.wx + 7) & 255;
    if ((d.lcdc & kWindowOn) && y >= d.wy && 8 * (p / 8) <= ((6 - d.wx) & 255u)) {
      const unsigned w = static_cast<unsigned>(y - d.wy);
      const unsigned window_map = (d.lcdc & kWindowMap) ? 0x400 : 0;
      const std::uint8_t tile = d.tile_maps[window_map + w / 8 * 32 + p / 8];
      index = tile_pixel(d, background_tile_address(d, tile, false), w % 8, p % 8);
    }
    line.bg_index[x] = static_cast<std::uint8_t>(index);
    line.pixels[x] = palette_shade(d.bgp, index);
    if (!(d.lcdc & kObjectsOn)) continue;
    const int height = (d.lcdc & kTallObjects) ? 16 : 8;
    for (int n = 0; n < 40; ++n) {  // the first one that shows wins
      const int top = d.oam[4 * n] - 16, left = d.oam[4 * n + 1] - 8;
      const std::uint8_t attributes = d.oam[4 * n + 3];
      if (y < top || y >= top + height || x < left || x >= left + 8) continue;
      const int row = (attributes & 0x40) ? height - 1 - (y - top) : y - top;
      const int column = (attributes & 0x20) ? 7 - (x - left) : x - left;
      const unsigned tile = height == 16 ? (d.oam[4 * n + 2] & 0xFE) : d.oam[4 * n + 2];
      const unsigned object_index = tile_pixel(d, 16 * tile, row, column);
      if (object_index == 0 || ((attributes & 0x80) && index != 0)) continue;
      line.pixels[x] = palette_shade((attributes & 0x10) ? d.obp1 : d.obp0, object_index);
      break;
    }
  }
  return line;
}

void randomise(Display& d, std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& b : d.tile_data) b = static_cast<std::uint8_t>(byte(random));
  for (auto& b : d.tile_maps) b = static_cast<std::uint8_t>(byte(random));
  for (auto& b : d.tile_attributes) b = static_cast<std::uint8_t>(byte(random));
  for (int n = 0; n < 40; ++n) {
    // Most objects near the screen, some anywhere.
    const bool near = byte(random) < 200;
    d.oam[4 * n] = static_cast<std::uint8_t>(near ? byte(random) % 176 : byte(random));
    d.oam[4 * n + 1] = static_cast<std::uint8_t>(near ? byte(random) % 176 : byte(random));
    d.oam[4 * n + 2] = static_cast<std::uint8_t>(byte(random));
    d.oam[4 * n + 3] = static_cast<std::uint8_t>(byte(random));
  }
  d.lcdc = static_cast<std::uint8_t>(kLcdOn | byte(random));
  d.scx = static_cast<std::uint8_t>(byte(random));
  d.scy = static_cast<std::uint8_t>(byte(random));
  d.wx = static_cast<std::uint8_t>(byte(random) < 64 ? byte(random) % 16 : byte(random));
  d.wy = static_cast<std::uint8_t>(byte(random) % 160);
  d.bgp = static_cast<std::uint8_t>(byte(random));
  d.obp0 = static_cast<std::uint8_t>(byte(random));
  d.obp1 = static_cast<std::uint8_t>(byte(random));
}

/// Renders every visible line, top down and then bottom up, and compares the
/// whole frame's pixels and colour indices with the reference after each pass,
/// so a stray write into a neighbouring line shows too. Reports the first
/// wrong pixel of at most three lines.
void expect_reference_frame(Display& d) {
  std::vector<ReferenceLine> expected;
  for (int y = 0; y < 144; ++y) expected.push_back(reference_line(d, y));
  for (const bool top_down : {true, false}) {
    for (int i = 0; i < 144; ++i) render_line(d, static_cast<std::uint8_t>(top_down ? i : 143 - i));
    int wrong_lines = 0;
    for (int y = 0; y < 144 && wrong_lines < 3; ++y) {
      for (int x = 0; x < 160; ++x) {
        const bool pixel_ok = (*d.frame)[y * 160 + x] == expected[y].pixels[x];
        if (pixel_ok && d.bg_index[y * 160 + x] == expected[y].bg_index[x]) continue;
        ADD_FAILURE() << (pixel_ok ? "colour index" : "pixel") << " wrong at line " << y << " x "
                      << x << (top_down ? " top down" : " bottom up") << " lcdc " << int(d.lcdc)
                      << " scx " << int(d.scx) << " scy " << int(d.scy) << " wx " << int(d.wx)
                      << " wy " << int(d.wy);
        ++wrong_lines;
        break;
      }
    }
  }
}

TEST(DisplayRenderTest, MatchesThePerPixelReferenceOnRandomScenes) {
  std::mt19937 random(20240611);
  for (int scene = 0; scene < 60; ++scene) {
    SCOPED_TRACE(testing::Message() << "scene " << scene);
    auto d = lcd_on();
    randomise(*d, random);
    expect_reference_frame(*d);
  }
}

/// Objects at the places where they start or stop showing: the screen edges
/// and the lines where an 8- or 16-line object enters or leaves.
void objects_at_the_edges(Display& d, std::mt19937& random) {
  constexpr std::uint8_t kXs[] = {0, 1, 7, 8, 9, 80, 159, 160, 161, 167, 168, 255};
  constexpr std::uint8_t kYs[] = {0, 1, 8, 9, 10, 16, 17, 100, 151, 152, 159, 160, 255};
  std::uniform_int_distribution<int> byte(0, 255);
  for (unsigned n = 0; n < 40; ++n) {
    d.oam[4 * n] = kYs[byte(random) % std::size(kYs)];
    d.oam[4 * n + 1] = kXs[byte(random) % std::size(kXs)];
  }
}

/// Background and window of line `line` the slow way: a whole tile row at a
/// time through print_tile, every map column in order, wrapping at 256.
void draw_tiles_of_line(Display& d, std::uint8_t line) {
  const unsigned v = (line + d.scy) & 255u;
  const unsigned map = (d.lcdc & kBackgroundMap) ? 0x400 : 0;
  for (unsigned i = 0; i < 32; ++i) {
    d.print_tile(d.tile_maps[map + 32 * (v / 8) + i], static_cast<std::uint8_t>(8 * i - d.scx),
                 line, static_cast<std::uint8_t>(v % 8), d.tile_attributes[32 * (v / 8) + i]);
  }
  if (!(d.lcdc & kWindowOn) || line < d.wy) return;
  const unsigned w = line - d.wy;
  const unsigned window_map = (d.lcdc & kWindowMap) ? 0x400 : 0;
  for (unsigned i = 0; i < 32 && 8 * i <= ((6u - d.wx) & 255u); ++i) {
    d.print_tile(d.tile_maps[window_map + 32 * (w / 8) + i],
                 static_cast<std::uint8_t>(d.wx - 7 + 8 * i), line,
                 static_cast<std::uint8_t>(w % 8), 0);
  }
}

TEST(DisplayRenderTest, LineRendererMatchesTheTileByTileWalk) {
  std::mt19937 random(7);
  for (int scene = 0; scene < 40; ++scene) {
    SCOPED_TRACE(testing::Message() << "scene " << scene);
    auto d = lcd_on();
    randomise(*d, random);
    d->lcdc = static_cast<std::uint8_t>(d->lcdc & ~kObjectsOn);
    for (unsigned line = 0; line < 144; ++line) {
      const auto y = static_cast<std::uint8_t>(line);
      draw_tiles_of_line(*d, y);
      const std::vector<std::uint32_t> pixels(d->frame->begin() + 160 * line,
                                              d->frame->begin() + 160 * (line + 1));
      const std::vector<std::uint8_t> indices(d->bg_index.begin() + 160 * line,
                                              d->bg_index.begin() + 160 * (line + 1));
      std::fill_n(d->frame->begin() + 160 * line, 160, 0u);
      std::fill_n(d->bg_index.begin() + 160 * line, 160, std::uint8_t{9});
      render_line(*d, y);
      ASSERT_TRUE(std::equal(pixels.begin(), pixels.end(), d->frame->begin() + 160 * line))
          << "line " << line << " scx " << int(d->scx) << " wx " << int(d->wx);
      ASSERT_TRUE(std::equal(indices.begin(), indices.end(), d->bg_index.begin() + 160 * line))
          << "line " << line << " scx " << int(d->scx) << " wx " << int(d->wx);
    }
  }
}

TEST(DisplayRenderTest, MatchesThePerPixelReferenceAtEdgeRegisters) {
  // Registers where a fast path could go wrong; video memory is random and
  // the rest of lcdc is tried both ways through the two seeds.
  struct Case {
    std::uint8_t lcdc, scx, scy, wx, wy;
    bool edge_objects;
  };
  constexpr std::uint8_t kAll = kLcdOn | kWindowOn | kObjectsOn;
  const Case cases[] = {
      {kAll, 0, 0, 7, 0, true},                        // window over the whole screen
      {kAll, 3, 0, 0, 10, false},                      // wx 0: one pixel of column 0
      {kAll, 7, 5, 6, 143, true},                      // wx 6, window on the last line only
      {kAll, 8, 250, 8, 0, false},                     // wx 8: column 31 wraps to x 0
      {kAll, 9, 255, 14, 1, true},                     // wx 14: seven wrapped pixels
      {kAll, 251, 120, 15, 77, false},                 // no wrap, map wraps at the right
      {kAll, 255, 7, 159, 0, true},                    // a window column on screen
      {kAll, 96, 8, 166, 20, false},                   // window starts at 159
      {kAll, 97, 9, 167, 3, true},                     // past the right edge
      {kAll, 200, 200, 170, 0, false},                 // ... its wrapped part still shows
      {kAll, 128, 136, 255, 0, true},                  // wx 255
      {kAll, 13, 0, 100, 144, false},                  // wy below the screen
      {kAll | kTallObjects, 5, 3, 50, 60, true},       // tall objects
      {kAll | kUnsignedTiles, 17, 33, 40, 40, true},   // unsigned tile numbers
      {kLcdOn | kObjectsOn | kTallObjects, 1, 1, 7, 0, true},  // window off
      {kLcdOn | kWindowOn, 2, 2, 7, 0, false},         // objects off
  };
  for (unsigned seed = 0; seed < 2; ++seed) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " wx " << int(c.wx) << " scx "
                                      << int(c.scx) << " lcdc " << int(c.lcdc));
      std::mt19937 random(seed * 1000 + c.wx);
      auto d = lcd_on();
      randomise(*d, random);
      if (c.edge_objects) objects_at_the_edges(*d, random);
      // The seeds flip the bits that pick maps and tile numbering.
      const std::uint8_t flipped = seed ? (kWindowMap | kUnsignedTiles | kBackgroundMap) : 0;
      d->lcdc = static_cast<std::uint8_t>(c.lcdc ^ flipped);
      d->scx = c.scx;
      d->scy = c.scy;
      d->wx = c.wx;
      d->wy = c.wy;
      expect_reference_frame(*d);
    }
  }
}

}  // namespace

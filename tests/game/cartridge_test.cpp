// The compiled-in boot ROM and game: the facts other code relies on, the logo
// against its ASCII art, the header, both images run on the machine core, and
// the build helper's answers to bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "cartridge/images.hpp"
#include "interrupts_timers/interrupts_timers.hpp"
#include "logs/logs.hpp"
#include "opcodes/opcodes_impl.hpp"
#include "support/process.hpp"
#include "support/test_devices.hpp"

namespace {

using test_support::TestAudio;
using test_support::TestSerial;
using test_support::TestState;

constexpr std::uint64_t kCyclesPerSecond = 4194304;

/// The picture rows of an ASCII-art source ('#' and '.'), comments skipped.
std::vector<std::string> art_rows(const std::string& file) {
  std::ifstream in(std::string(SOURCE_DIR) + "/cartridge/" + file);
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.front() != ';') rows.push_back(line);
  }
  return rows;
}

/// Row `row` of a 1-bit picture stored as the boot ROM reads it: one byte per
/// 8-pixel row, tile column by tile column within bands of `rows_per_tile`.
std::string stored_row(std::span<const std::uint8_t> bytes, int width, int rows_per_tile, int row) {
  const int band = row / rows_per_tile;
  const int tiles_across = width / 8;
  std::string out;
  for (int x = 0; x < width; ++x) {
    const int index = (band * tiles_across + x / 8) * rows_per_tile + row % rows_per_tile;
    out += (bytes[static_cast<std::size_t>(index)] >> (7 - x % 8)) & 1 ? '#' : '.';
  }
  return out;
}

TEST(BootRom, EndsWithTheHandOverAndStartsWithTheStack) {
  const auto boot = cartridge::boot_rom();
  const std::array<std::uint8_t, 3> set_stack{0x31, 0xFE, 0xFF};        // LD SP,0xFFFE
  const std::array<std::uint8_t, 4> hand_over{0x3E, 0x01, 0xE0, 0x50};  // LD A,1; LD (FF50),A
  EXPECT_TRUE(std::equal(set_stack.begin(), set_stack.end(), boot.begin()));
  EXPECT_TRUE(std::equal(hand_over.begin(), hand_over.end(), boot.begin() + 0xFC));
}

TEST(BootRom, LogoAndEmblemBytesAreTheirArt) {
  const struct {
    const char* file;
    std::size_t offset;
    int width;
    int rows_per_tile;
  } cases[] = {
      {"boot/logo.txt", 0x00A3, 72, 4},   // 72 bytes, each written four times
      {"boot/emblem.txt", 0x00EB, 8, 8},  // 16 bytes, each written twice
  };
  const auto boot = cartridge::boot_rom();
  for (const auto& c : cases) {
    const auto art = art_rows(c.file);
    ASSERT_FALSE(art.empty()) << c.file;
    int set_pixels = 0;
    for (std::size_t row = 0; row < art.size(); ++row) {
      EXPECT_EQ(stored_row(boot.subspan(c.offset), c.width, c.rows_per_tile, static_cast<int>(row)),
                art[row])
          << c.file << " row " << row;
      set_pixels += static_cast<int>(std::count(art[row].begin(), art[row].end(), '#'));
    }
    EXPECT_GT(set_pixels, 20) << c.file << " should be a picture, not a blank";
  }
}

TEST(Game, HeaderDescribesAMonochromeMbc1CartridgeWithoutRam) {
  const auto rom = cartridge::game();
  const struct {
    const char* name;
    std::size_t at;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"entry: NOP, JP", 0x0100, {0x00, 0xC3}},
      {"title", 0x0134, {'V', 'E', 'L', 'L', 'U', 'M', 'A', 'R', 0, 0, 0, 0, 0, 0, 0}},
      {"colour flag", 0x0143, {0x00}},
      {"cartridge type MBC1", 0x0147, {0x01}},
      {"ROM size 128 KiB", 0x0148, {0x02}},
      {"no RAM declared", 0x0149, {0x00}},
      {"our own zeros where a logo would be", 0x0104, std::vector<std::uint8_t>(48, 0x00)},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), rom.begin() + static_cast<long>(c.at)))
        << c.name;
  }
}

TEST(Game, HeaderAndGlobalChecksumsHold) {
  const auto rom = cartridge::game();
  std::uint8_t header = 0;
  for (std::size_t i = 0x0134; i <= 0x014C; ++i)
    header = static_cast<std::uint8_t>(header - rom[i] - 1);
  EXPECT_EQ(rom[0x014D], header);
  const unsigned sum = std::accumulate(rom.begin(), rom.end(), 0u) - rom[0x014E] - rom[0x014F];
  EXPECT_EQ(rom[0x014E] << 8 | rom[0x014F], sum & 0xFFFF);
}

/// The machine core with both images loaded, stepped the way the driver steps it.
struct Machine {
  TestState gb{TestSerial{}, TestAudio{}};
  std::uint64_t cycles = 0;

  explicit Machine(bool skip_boot_rom) {
    std::ranges::copy(cartridge::boot_rom(), gb.mem.boot_rom->begin());
    std::ranges::copy(cartridge::game(), gb.mem.rom->begin());
    if (!skip_boot_rom) return;
    gb.cpu.pc = 0x0100;
    gb.mem.boot_rom_mapped = false;
  }

  void step() {
    const std::uint64_t k = gb.mem.halted ? 4 : opcodes::exec_opcode(gb);
    cycles += k;
    interrupts_timers::update_timers(gb, k);
    interrupts_timers::update_display_interrupts(gb, k);
    interrupts_timers::check_interrupts(gb);
  }

  /// Steps until `done` holds or `seconds` of emulated time have passed.
  template <class Done>
  bool run_until(Done done, std::uint64_t seconds) {
    while (!done()) {
      if (cycles > seconds * kCyclesPerSecond) return false;
      step();
    }
    return true;
  }

  /// Text at a row of the background map, read back through the font's tile numbers.
  std::string map_text(int column, int row, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) {
      text += static_cast<char>(
          gb.mem.r(static_cast<std::uint16_t>(0x9800 + row * 32 + column + i)) + 0x20);
    }
    return text;
  }
};

TEST(BootRom, ScrollsTheLogoIntoPlaceAndHandsOverAt0x0100) {
  Machine m(false);
  ASSERT_TRUE(m.run_until([&] { return !m.gb.mem.boot_rom_mapped; }, 10));
  EXPECT_EQ(m.gb.cpu.pc, 0x0100);
  EXPECT_EQ(m.gb.cpu.sp, 0xFFFE);
  const auto& display = *m.gb.mem.display;
  EXPECT_EQ(display.scy, 4);
  EXPECT_EQ(display.scx, 0xFC);
  EXPECT_EQ(display.lcdc, 0x91);
  EXPECT_EQ(display.bgp, 0xFC);
  // 152 steps of two frames each: long enough to see, short enough to wait for.
  EXPECT_GT(m.cycles, 4 * kCyclesPerSecond);
  EXPECT_LT(m.cycles, 6 * kCyclesPerSecond);

  // The last frame shows the logo centred, each art row twice (map row 8 at line 60).
  const auto art = art_rows("boot/logo.txt");
  ASSERT_EQ(art.size(), 8u);
  for (int line = 60; line < 76; ++line) {
    std::string seen;
    for (int x = 44; x < 116; ++x)
      seen += (*display.frame)[static_cast<std::size_t>(line * 160 + x)] == 0x00081820 ? '#' : '.';
    EXPECT_EQ(seen, art[static_cast<std::size_t>((line - 60) / 2)]) << "line " << line;
  }
}

TEST(Game, ClaimsForeignRamWithAFreshSaveAndShowsItsTitle) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> saved;  // start of RAM bank 0 before the run
  } cases[] = {
      {"first start", {}},
      {"the first cartridge's start counter", {'V', 'L', 'M', 'R', 41, 0}},
      {"someone else's bytes", {'V', 'E', 'L', 'M', 9, 9, 9, 9}},
  };
  logs::reset_log_level_for_tests();
  logs::set_log_level("debug");
  for (const auto& c : cases) {
    Machine m(true);
    std::ranges::copy(c.saved, m.gb.mem.external_ram->begin());
    testing::internal::CaptureStdout();
    m.run_until([] { return false; }, 3);
    const std::string log = testing::internal::GetCapturedStdout();
    const auto& ram = *m.gb.mem.external_ram;
    EXPECT_EQ(std::string(ram.begin(), ram.begin() + 4), "VELM") << c.name;
    EXPECT_EQ(ram[4], 4) << c.name << ": save version";
    EXPECT_EQ(std::string(ram.begin() + 6, ram.begin() + 9), "---") << c.name << ": an empty table";
    EXPECT_FALSE(m.gb.mem.ram_enabled) << c.name << ": disabled, so the emulator saves";
    EXPECT_FALSE(m.gb.stopped) << c.name << ": the game runs until POWER OFF";
    EXPECT_EQ(m.map_text(3, 9, 15), " A PAGE OF INK ") << c.name;
    EXPECT_EQ(log.find("unimplemented"), std::string::npos) << c.name << log;
  }
  logs::reset_log_level_for_tests();
}

TEST(CartridgePack, BadInputGetsAClearMessageAndWritesNothing) {
  const std::string dir = test_support::make_temp_dir();
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
    return dir + "/" + name;
  };
  const std::string ragged = write("ragged.txt", "; art\n########\n#####\n");
  const std::string narrow = write("narrow.txt", "########\n########\n");
  const std::string short_glyph = write("font.txt", "[A]\n........\n........\n");
  const std::string small_boot = write("boot.bin", std::string(100, '\0'));
  // A game image whose header would mislead the handheld: no title, then a
  // title but a ROM size code of 64 KiB for the 128 KiB image.
  std::string image(131072, '\0');
  const std::string untitled = write("untitled.bin", image);
  image.replace(0x0134, 8, "VELLUMAR");
  image[0x0147] = 0x01;
  image[0x0148] = 0x01;
  const std::string misread = write("misread.bin", image);
  const std::string out = dir + "/out";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"tiles", "4", ragged, out}, ragged + ":3: row is 5 pixels wide, expected 8"},
      {{"tiles", "four", ragged, out}, "\"four\" is not a positive number"},
      {{"tiles", "3", narrow, out}, narrow + ": height 2 is not a multiple of 3"},
      {{"font", short_glyph, out}, short_glyph + ":1: glyph needs 8 rows"},
      {{"embed", small_boot, "boot_rom", out},
       "\"" + small_boot + "\" is 100 bytes, expected exactly 256"},
      {{"tiles", "4", dir + "/missing.txt", out}, "cannot open \"" + dir + "/missing.txt\""},
      {{"seal", untitled, out}, "header: the title is not upper-case letters, digits and blanks padded with zeros"},
      {{"seal", misread, out}, "header: ROM size code 0x01 does not describe an image of 131072 bytes"},
  };
  for (const auto& c : cases) {
    const auto result =
        test_support::run_process(std::string(TOOLS_DIR) + "/cartridge_pack", c.args);
    EXPECT_EQ(result.exit_code, 1) << c.message;
    EXPECT_EQ(result.err, "cartridge_pack: " + c.message + "\n");
    EXPECT_TRUE(test_support::read_file(out).empty()) << c.message;
  }
}

}  // namespace

// The address space and the I/O register page, driven through r and w.
#include <gtest/gtest.h>

#include <string>

#include "logs/logs.hpp"
#include "support/test_devices.hpp"

namespace {

using test_support::TestState;

// Each test gets a fresh TestState, and mem refers to its memory. SetUp turns on debug logging so
// that unimplemented accesses print lines debug_lines_of can capture. It also marks byte 0x10 of
// each of the first eight 16 KiB ROM banks with 0xB0 plus the bank number, so a read at 0x4010
// shows which bank is mapped.
struct MemoryTest : testing::Test {
  std::unique_ptr<TestState> gb = std::make_unique<TestState>(test_support::TestSerial{},
                                                              test_support::TestAudio{});
  state::Memory<test_support::TestSerial, test_support::TestAudio>& mem = gb->mem;

  void SetUp() override {
    logs::reset_log_level_for_tests();
    logs::set_log_level("debug");
    for (std::size_t bank = 0; bank < 8; ++bank) (*mem.rom)[bank * 0x4000 + 0x10] = 0xB0 + bank;
    (*mem.boot_rom)[0] = 0xB5;
    (*mem.rom)[0] = 0xCA;
    (*mem.rom)[0x104] = 0xCE;
    (*mem.rom)[0x200] = 0xC2;
  }
  void TearDown() override { logs::reset_log_level_for_tests(); }

  // Returns everything printed to stdout while action runs.
  std::string debug_lines_of(const std::function<void()>& action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
  }
};

// While the boot ROM is mapped, 0000 reads the boot ROM and 0104 reads the cartridge. 0200 reads 0
// rather than the cartridge's 0xC2. FF50 reads FE until a write with bit 0 set makes it FF and
// unmaps the overlay.
TEST_F(MemoryTest, BootRomOverlaysUntilTheLatchIsWritten) {
  EXPECT_EQ(mem.r(0x0000), 0xB5);
  EXPECT_EQ(mem.r(0x0104), 0xCE);
  EXPECT_EQ(mem.r(0x0200), 0x00);
  EXPECT_EQ(mem.r(0xFF50), 0xFE);
  mem.w(0xFF50, 0x02);  // bit 0 clear: no effect
  EXPECT_EQ(mem.r(0x0000), 0xB5);
  EXPECT_EQ(mem.r(0xFF50), 0xFE);
  mem.w(0xFF50, 0x01);
  EXPECT_EQ(mem.r(0x0000), 0xCA);
  EXPECT_EQ(mem.r(0x0200), 0xC2);
  EXPECT_EQ(mem.r(0xFF50), 0xFF);
}

TEST_F(MemoryTest, RomBankRegisterTakesSevenBitsAndZeroMeansOne) {
  const struct {
    std::uint8_t written;
    std::uint8_t bank;
    std::uint8_t reads;
  } cases[] = {{0x00, 1, 0xB1}, {0x05, 5, 0xB5}, {0x85, 5, 0xB5}, {0x20, 0x20, 0x00},
               {0x07, 7, 0xB7}, {0x08, 8, 0x00}};
  for (const auto& c : cases) {
    mem.w(0x2000, c.written);
    EXPECT_EQ(mem.rom_bank, c.bank) << int(c.written);
    EXPECT_EQ(mem.r(0x4010), c.reads) << int(c.written);
  }
  mem.boot_rom_mapped = false;
  EXPECT_EQ(mem.r(0x0010), 0xB0);  // bank 0 always at 0000-3FFF
}

// A write to A000 while RAM is disabled is still stored, since the read after enabling returns
// 0x42. 0x1A, 0x0B and 0x00 each disable it, so a value with 0x0A only in its low nibble is not
// enough.
TEST_F(MemoryTest, CartridgeRamNeedsEnableToReadButNotToWrite) {
  EXPECT_EQ(mem.r(0xA000), 0xFF);
  mem.w(0xA000, 0x42);
  mem.w(0x1FFF, 0x0A);
  EXPECT_TRUE(mem.ram_enabled);
  EXPECT_EQ(mem.r(0xA000), 0x42);
  for (std::uint8_t off : {0x1A, 0x0B, 0x00}) {
    mem.w(0x1FFF, 0x0A);
    mem.w(0x0000, off);
    EXPECT_FALSE(mem.ram_enabled) << int(off);
  }
  // Bank 3 at BFFF lands at 3 * 0x2000 + 0x1FFF = 0x7FFF in external RAM.
  mem.w(0x4000, 0x07);  // only two bits
  EXPECT_EQ(mem.ram_bank, 3);
  mem.w(0xBFFF, 0x99);
  EXPECT_EQ((*mem.external_ram)[0x7FFF], 0x99);
}

// E000 and FEA0 reads and 6000 writes each log one debug line. The reads return 0, and E000 stays
// 0 even after C000 holds 0x55.
TEST_F(MemoryTest, UnimplementedRegionsLogAndReadZero) {
  std::uint8_t value = 0xAA;
  EXPECT_EQ(debug_lines_of([&] { value = mem.r(0xE000); }),
            "[Debug] Trying to read at address 0xe000 which is unimplemented\n");
  EXPECT_EQ(value, 0);
  mem.w(0xC000, 0x55);
  EXPECT_EQ(debug_lines_of([&] { value = mem.r(0xE000); }).empty(), false);
  EXPECT_EQ(value, 0) << "E000 must not mirror work RAM";
  EXPECT_EQ(debug_lines_of([&] { mem.w(0x6000, 0x12); }),
            "[Debug] Trying to write at address 0x6000 which is unimplemented (value: 12)\n");
  EXPECT_EQ(debug_lines_of([&] { value = mem.r(0xFEA0); }),
            "[Debug] Trying to read at address 0xfea0 which is unimplemented\n");
}

TEST_F(MemoryTest, VideoWritesLogOutsideBlankingAndAlwaysStore) {
  mem.display->dots = 100;
  EXPECT_EQ(debug_lines_of([&] { mem.w(0x8000, 0x3C); }),
            "[Debug] Write to VRAM outside of HBLANK/VBLANK: ($8000) = $3c\n");
  EXPECT_EQ(mem.r(0x8000), 0x3C);
  mem.display->dots = 280;
  EXPECT_EQ(debug_lines_of([&] { mem.w(0x8001, 1); }), "");
  mem.display->dots = 0;
  mem.display->ly = 144;
  EXPECT_EQ(debug_lines_of([&] { mem.w(0xFE00, 2); }), "");
  EXPECT_EQ(mem.r(0xFE00), 2);
}

TEST_F(MemoryTest, WorkHighRamAndInterruptEnable) {
  mem.w(0xC123, 1);
  mem.w(0xD456, 2);
  mem.w(0xFF80, 3);
  mem.w(0xFFFE, 4);
  mem.w(0xFFFF, 0xE5);
  EXPECT_EQ(mem.r(0xC123), 1);
  EXPECT_EQ(mem.r(0xD456), 2);
  EXPECT_EQ(mem.r(0xFF80), 3);
  EXPECT_EQ(mem.r(0xFFFE), 4);
  EXPECT_EQ(mem.r(0xFFFF), 0xE5);
  EXPECT_EQ(mem.ie, 0xE5);
}

TEST_F(MemoryTest, JoypadShowsTheSelectedGroup) {
  mem.joypad = 0xE7;
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {
      {0x10, 0xDE}, {0x20, 0xE7}, {0x30, 0xE7}, {0x00, 0xDE}};
  for (const auto& [written, reads] : cases) {
    mem.w(0xFF00, written);
    EXPECT_EQ(mem.r(0xFF00), reads) << int(written);
  }
}

TEST_F(MemoryTest, PlainRegistersStoreAndLogReads) {
  mem.w(0xFF7F, 0x33);
  std::uint8_t value = 0;
  EXPECT_EQ(debug_lines_of([&] { value = mem.r(0xFF7F); }),
            "[Debug] Reading from 0xff7f not implemented yet\n");
  EXPECT_EQ(value, 0x33);
  mem.w(0xFF05, 0x05);
  mem.tima = 0x90;  // the running count is not what a read shows
  EXPECT_EQ(debug_lines_of([&] { value = mem.r(0xFF05); }),
            "[Debug] Reading from 0xff05 not implemented yet\n");
  EXPECT_EQ(value, 0x05);
  mem.div = 0x44;
  // Any write to DIV reads back 0, although div held 0x44.
  mem.w(0xFF04, 0x12);
  EXPECT_EQ(mem.r(0xFF04), 0x00);
  // TAC 0x05 sets timer_enabled and tac_clock 1.
  mem.w(0xFF07, 0x05);
  EXPECT_TRUE(mem.timer_enabled);
  EXPECT_EQ(mem.tac_clock, 1);
  mem.w(0xFF0F, 0xFF);
  EXPECT_EQ(debug_lines_of([&] { value = mem.r(0xFF0F); }), "");
  EXPECT_EQ(value, 0xFF);
  // Only the low bit of FF4F selects the VRAM bank: 0x03 gives bank 1.
  mem.w(0xFF4F, 0x03);
  EXPECT_EQ(mem.display->vram_bank, 1);
}

TEST_F(MemoryTest, SerialRegistersPassThrough) {
  mem.w(0xFF01, 0x12);
  mem.w(0xFF02, 0x81);
  EXPECT_EQ(mem.serial.data, 0x12);
  EXPECT_EQ(mem.serial.control, 0x81);
  mem.serial.data = 0x34;
  EXPECT_EQ(mem.r(0xFF01), 0x34);
  EXPECT_EQ(mem.r(0xFF02), 0x81);
}

TEST_F(MemoryTest, OamDmaCopiesThroughTheMap) {
  for (int i = 0; i < 160; ++i) mem.w(static_cast<std::uint16_t>(0xC100 + i), static_cast<std::uint8_t>(i + 1));
  mem.w(0xFF46, 0xC1);
  for (int i = 0; i < 160; ++i) ASSERT_EQ(mem.display->oam[i], i + 1) << i;
  // With source 0xE0, no OAM byte changes, yet FF46 still reads back 0xE0 with a debug line.
  mem.w(0xFF46, 0xE0);  // nothing copied
  EXPECT_EQ(mem.display->oam[0], 1);
  std::uint8_t value = 0;
  EXPECT_EQ(debug_lines_of([&] { value = mem.r(0xFF46); }),
            "[Debug] Reading from 0xff46 not implemented yet\n");
  EXPECT_EQ(value, 0xE0);
  // The source sees the boot-ROM overlay.
  mem.w(0xFF46, 0x00);
  EXPECT_EQ(mem.display->oam[0], 0xB5);
}

}  // namespace

// The register file and the machine record: power-on values, register pairs
// and the two text forms the debug paths print.

#include "state/cpu.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "opcodes/opcodes_impl.hpp"
#include "support/test_devices.hpp"

namespace {

using test_support::TestSerial;
using test_support::TestAudio;
using test_support::TestState;

// A freshly built state is expected to have every field at zero except boot_rom_mapped, so a
// change to any power-on default must be matched here.
TEST(CpuState, PowerOnIsAllZeroWithTheBootRomMapped) {
  TestState gb(TestSerial{}, TestAudio{});
  EXPECT_EQ(gb.cpu.r, (std::array<std::uint8_t, 8>{}));
  EXPECT_EQ(gb.cpu.pc, 0x0000);
  EXPECT_EQ(gb.cpu.sp, 0x0000);
  EXPECT_EQ(gb.cpu.dbg_cycle_counter, 0u);
  EXPECT_EQ(gb.div_counter, 0u);
  EXPECT_EQ(gb.tima_counter, 0u);
  EXPECT_FALSE(gb.stopped);
  EXPECT_TRUE(gb.mem.boot_rom_mapped);
  EXPECT_FALSE(gb.mem.ime);
  EXPECT_FALSE(gb.mem.halted);
}

TEST(CpuState, SkippedBootRomStartsAtTheEntryWithSpStillZero) {
  TestState gb(TestSerial{}, TestAudio{});
  gb.skip_bootrom();
  EXPECT_EQ(gb.cpu.pc, 0x0100);
  EXPECT_EQ(gb.cpu.sp, 0x0000);
  EXPECT_FALSE(gb.mem.boot_rom_mapped);

  // A first PUSH lands on the last two bytes: high RAM, then IE.
  (*gb.mem.rom)[0x0100] = 0xC5;  // PUSH BC
  gb.cpu.set_pair(state::B, 0x1234);
  // exec_opcode runs the PUSH at pc 0x0100, and sp 0x0000 wraps when decremented: 0x12 goes to
  // 0xFFFF, which is ie, and 0x34 goes to 0xFFFE, leaving sp at 0xFFFE.
  opcodes::exec_opcode(gb);
  EXPECT_EQ(gb.cpu.sp, 0xFFFE);
  EXPECT_EQ(gb.mem.r(0xFFFE), 0x34);
  EXPECT_EQ(gb.mem.ie, 0x12);
}

TEST(CpuState, PairsAreAdjacentRegistersHighByteFirst) {
  state::CPU cpu;
  // r is indexed in pair order: B, C, D, E, H, L, A, F. So bc reads r[0] and r[1], and af reads
  // r[6] and r[7].
  cpu.r = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  EXPECT_EQ(cpu.bc(), 0x1234);
  EXPECT_EQ(cpu.de(), 0x5678);
  EXPECT_EQ(cpu.hl(), 0x9ABC);
  EXPECT_EQ(cpu.af(), 0xDEF0);
  // set_pair names the high register, and the low byte goes to the index after it, so D takes 0xBE
  // and E takes 0xEF.
  cpu.set_pair(state::D, 0xBEEF);
  EXPECT_EQ(cpu.r[state::D], 0xBE);
  EXPECT_EQ(cpu.r[state::E], 0xEF);
}

TEST(CpuState, DebugTextIsDecimal) {
  state::CPU cpu;
  cpu.pc = 0x0150;
  // pc 0x0150 prints as 336, and later sp 0xFFFE prints as 65534.
  EXPECT_EQ(cpu.debug_text(),
            "CPU { r: [0, 0, 0, 0, 0, 0, 0, 0], pc: 336, sp: 0, dbg_cycle_counter: 0 }");
  cpu.dbg_cycle_counter = 77777;
  cpu.r = {1, 2, 3, 4, 5, 6, 255, 16};
  cpu.sp = 0xFFFE;
  EXPECT_EQ(cpu.debug_text(),
            "CPU { r: [1, 2, 3, 4, 5, 6, 255, 16], pc: 336, sp: 65534, dbg_cycle_counter: 77777 }");
}

TEST(CpuState, DumpLineIsHexWithADecimalCount) {
  state::CPU cpu;
  cpu.r = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0A, 0xB0};
  cpu.pc = 0x0151;
  cpu.sp = 0xFFFE;
  cpu.dbg_cycle_counter = 1024;
  // A is r[6] and F is r[7], each shown as two lowercase hex digits, while pc, sp and the pairs
  // use four.
  EXPECT_EQ(cpu.dump_line(),
            "PC: 0x0151, SP: 0xfffe, A: 0x0a, BC: 0x0102, DE: 0x0304, HL: 0x0506, F: 0xb0. "
            "Since last dbg: 1024 cycles");
}

}  // namespace

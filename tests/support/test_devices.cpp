/*
 * Builds a test machine with a program already loaded, and compiles the instruction set for the
 * test devices once, matching the header's extern declaration.
 */
#include "support/test_devices.hpp"

#include "opcodes/opcodes_impl.hpp"

namespace test_support {

std::unique_ptr<TestState> machine_with_program(const std::vector<std::uint8_t>& program,
                                                std::uint16_t at) {
  auto gb = std::make_unique<TestState>(TestSerial{}, TestAudio{});
  gb->mem.boot_rom_mapped = false;
  for (std::size_t i = 0; i < program.size(); ++i) {
    // The cast wraps: with at 0xFFFF, byte 1 lands at 0x0000.
    const auto addr = static_cast<std::uint16_t>(at + i);
    if (addr < 0x8000) {
      (*gb->mem.rom)[addr] = program[i];
    } else {
      gb->mem.w(addr, program[i]);
    }
  }
  gb->cpu.pc = at;
  return gb;
}

}  // namespace test_support

template std::uint64_t opcodes::exec_opcode(test_support::TestState& gb);

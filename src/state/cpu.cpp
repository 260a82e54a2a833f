/*
 * Turns the register file into two log strings: debug_text lists every field in decimal, and
 * dump_line gives hex registers plus the cycles counted since the last dump reset.
 */
#include "state/cpu.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace state {

std::string CPU::debug_text() const {
  // Doubled braces are fmt's escape for literal braces.
  return fmt::format("CPU {{ r: [{}], pc: {}, sp: {}, dbg_cycle_counter: {} }}",
                     fmt::join(r, ", "), pc, sp, dbg_cycle_counter);
}

std::string CPU::dump_line() const {
  return fmt::format(
      "PC: 0x{:04x}, SP: 0x{:04x}, A: 0x{:02x}, BC: 0x{:04x}, DE: 0x{:04x}, HL: 0x{:04x}, "
      "F: 0x{:02x}. Since last dbg: {} cycles",
      pc, sp, r[A], bc(), de(), hl(), r[F], dbg_cycle_counter);
}

}  // namespace state

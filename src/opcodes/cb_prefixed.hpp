#pragma once
// The 0xCB-prefixed instructions: x picks shift/rotate, BIT, RES or SET, y the
// operation or bit, z the operand. An (HL) operand is read once and, except
// for BIT, written back once even when the value did not change, so a write
// side effect (a bank register, say) always happens.

#include <cstdint>

#include "opcodes/alu.hpp"
#include "opcodes/cycles.hpp"
#include "opcodes/operands.hpp"

namespace opcodes {

/// Runs the prefixed instruction whose second byte is at pc; returns the
/// cycles of the whole pair.
template <class S, class A>
std::uint64_t exec_cb_prefixed(state::GBState<S, A>& gb) {
  const std::uint8_t opcode = fetch8(gb);
  const unsigned x = opcode >> 6;
  const unsigned y = (opcode >> 3) & 7;
  const unsigned z = opcode & 7;
  const std::uint8_t value = read_operand(gb, z);
  const auto mask = static_cast<std::uint8_t>(1u << y);
  switch (x) {
    case 0: write_operand(gb, z, kShiftOps[y](gb.cpu, value)); break;
    case 1: test_bit(gb.cpu, y, value); break;
    case 2: write_operand(gb, z, static_cast<std::uint8_t>(value & ~mask)); break;
    default: write_operand(gb, z, static_cast<std::uint8_t>(value | mask)); break;
  }
  return kCbCycles[opcode];
}

}  // namespace opcodes

#pragma once
// Placeholder: the instruction set lands here.
#include "opcodes/opcodes.hpp"
namespace opcodes {
template <class S, class A>
std::uint64_t exec_opcode(state::GBState<S, A>& gb) {
  ++gb.cpu.pc;
  return 4;
}
}  // namespace opcodes

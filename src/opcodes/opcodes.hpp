#pragma once
// The SM83 instruction set: exec_opcode runs one instruction and returns its
// cycle count from this machine's own timing table.

#include <cstdint>

#include "state/gb_state.hpp"

namespace opcodes {

/// Executes the instruction at pc; returns its clock cycles (0 only for 0xD3).
template <class S, class A>
std::uint64_t exec_opcode(state::GBState<S, A>& gb);

}  // namespace opcodes

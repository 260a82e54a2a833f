#pragma once
// Clock cycles charged per opcode. This machine has its own timing: some
// entries are deliberately not the published ones (JP cc 12/8, INC/DEC (HL) 4,
// LD (HL),n 8, BIT n,(HL) 16). The decoder returns these and nothing else, and
// the tests read the same tables.

#include <array>
#include <cstdint>

namespace opcodes {

/// Cycles of each opcode; for a conditional one, the count when the condition
/// holds. 0xCB is 0 here because kCbCycles holds the whole prefixed count;
/// 0xD3 (register dump) is 0; the six opcodes without an instruction are 0.
inline constexpr std::array<std::uint8_t, 256> kCycles = {
    // x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
    4,  12, 8,  8,  4,  4,  8,  4,  20, 8,  8,  8,  4,  4,  8,  4,   // 0x
    4,  12, 8,  8,  4,  4,  8,  4,  12, 8,  8,  8,  4,  4,  8,  4,   // 1x
    12, 12, 8,  8,  4,  4,  8,  4,  12, 8,  8,  8,  4,  4,  8,  4,   // 2x
    12, 12, 8,  8,  4,  4,  8,  4,  12, 8,  8,  8,  4,  4,  8,  4,   // 3x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 4x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 5x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 6x
    8,  8,  8,  8,  8,  8,  4,  8,  4,  4,  4,  4,  4,  4,  8,  4,   // 7x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 8x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 9x
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // Ax
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // Bx
    20, 12, 12, 16, 24, 16, 8,  16, 20, 16, 12, 0,  24, 24, 8,  16,  // Cx
    20, 12, 12, 0,  24, 16, 8,  16, 20, 16, 12, 0,  24, 0,  8,  16,  // Dx
    12, 12, 8,  0,  24, 16, 8,  16, 16, 4,  16, 0,  24, 0,  8,  16,  // Ex
    12, 12, 8,  4,  24, 16, 8,  16, 12, 8,  16, 4,  24, 0,  8,  16,  // Fx
};

/// Cycles of a conditional opcode when its condition fails; 0 for every
/// opcode without a condition.
inline constexpr std::array<std::uint8_t, 256> kCyclesNotTaken = {
    // x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 0x
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 1x
    8,  0,  0,  0,  0,  0,  0,  0,  8,  0,  0,  0,  0,  0,  0,  0,   // 2x
    8,  0,  0,  0,  0,  0,  0,  0,  8,  0,  0,  0,  0,  0,  0,  0,   // 3x
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 4x
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 5x
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 6x
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 7x
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 8x
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 9x
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // Ax
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // Bx
    8,  0,  8,  0,  12, 0,  0,  0,  8,  0,  8,  0,  12, 0,  0,  0,   // Cx
    8,  0,  8,  0,  12, 0,  0,  0,  8,  0,  8,  0,  12, 0,  0,  0,   // Dx
    0,  0,  0,  0,  12, 0,  0,  0,  0,  0,  0,  0,  12, 0,  0,  0,   // Ex
    0,  0,  0,  0,  12, 0,  0,  0,  0,  0,  0,  0,  12, 0,  0,  0,   // Fx
};

/// Whole cycles of a 0xCB-prefixed instruction, indexed by its second byte.
inline constexpr std::array<std::uint8_t, 256> kCbCycles = {
    // x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 0x
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 1x
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 2x
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 3x
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 4x
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 5x
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 6x
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 7x
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 8x
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 9x
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // Ax
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // Bx
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // Cx
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // Dx
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // Ex
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // Fx
};

/// Count for a conditional opcode, by whether its condition held.
constexpr std::uint64_t branch_cycles(std::uint8_t opcode, bool taken) {
  return taken ? kCycles[opcode] : kCyclesNotTaken[opcode];
}

}  // namespace opcodes

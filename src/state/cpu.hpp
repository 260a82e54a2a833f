#pragma once
// The SM83 register file.

#include <array>
#include <cstdint>
#include <string>

namespace state {

/// Positions in `r`: the 8-bit registers in the order B, C, D, E, H, L, A, F.
enum Reg : std::uint8_t { B = 0, C = 1, D = 2, E = 3, H = 4, L = 5, A = 6, F = 7 };

inline constexpr std::uint8_t kFlagZ = 0x80;
inline constexpr std::uint8_t kFlagN = 0x40;
inline constexpr std::uint8_t kFlagH = 0x20;
inline constexpr std::uint8_t kFlagC = 0x10;

struct CPU {
  std::array<std::uint8_t, 8> r{};
  std::uint16_t pc = 0;
  std::uint16_t sp = 0;
  std::uint64_t dbg_cycle_counter = 0;

  /// Pair formed from r[first] (high byte) and r[first + 1].
  std::uint16_t pair(Reg first) const {
    return static_cast<std::uint16_t>(r[first] << 8 | r[first + 1]);
  }
  void set_pair(Reg first, std::uint16_t value) {
    r[first] = static_cast<std::uint8_t>(value >> 8);
    r[first + 1] = static_cast<std::uint8_t>(value);
  }
  std::uint16_t bc() const { return pair(B); }
  std::uint16_t de() const { return pair(D); }
  std::uint16_t hl() const { return pair(H); }
  std::uint16_t af() const { return pair(A); }

  bool flag(std::uint8_t mask) const { return (r[F] & mask) != 0; }

  /// "CPU { r: [..], pc: .., sp: .., dbg_cycle_counter: .. }", numbers in decimal.
  std::string debug_text() const;
  /// The register dump line of opcode 0xD3.
  std::string dump_line() const;
};

}  // namespace state

#pragma once
// Operand access shared by the decoders: the 3-bit register index, register
// pairs by p, conditions by y, immediate bytes and the stack. Every byte goes
// through Memory::r / Memory::w so banking and I/O side effects apply.

#include <array>
#include <cstdint>

#include "state/gb_state.hpp"

namespace opcodes {

/// The 3-bit operand index that names the byte at HL instead of a register.
inline constexpr unsigned kAtHl = 6;

// Position in CPU::r per 3-bit index; the entry at kAtHl is never used.
inline constexpr std::array<state::Reg, 8> kRegByIndex = {
    state::B, state::C, state::D, state::E, state::H, state::L, state::F, state::A};

// First register of each pair by p. p = 3 is SP for most instructions and AF
// for PUSH and POP, so only the latter read it from here.
inline constexpr std::array<state::Reg, 4> kPairByP = {state::B, state::D, state::H, state::A};

struct Condition {
  std::uint8_t flag;
  bool set;
};
// NZ, Z, NC, C by the low two bits of y; the upper bit is ignored on purpose,
// which turns E4 EC F4 FC into conditional calls.
inline constexpr std::array<Condition, 4> kConditions = {
    {{state::kFlagZ, false}, {state::kFlagZ, true}, {state::kFlagC, false}, {state::kFlagC, true}}};

inline bool condition_holds(const state::CPU& cpu, unsigned y) {
  const Condition condition = kConditions[y & 3];
  return cpu.flag(condition.flag) == condition.set;
}

template <class S, class A>
std::uint8_t fetch8(state::GBState<S, A>& gb) {
  const std::uint8_t value = gb.mem.r(gb.cpu.pc);
  gb.cpu.pc = static_cast<std::uint16_t>(gb.cpu.pc + 1);
  return value;
}

/// A 16-bit immediate, low byte first.
template <class S, class A>
std::uint16_t fetch16(state::GBState<S, A>& gb) {
  const std::uint8_t low = fetch8(gb);
  const std::uint8_t high = fetch8(gb);
  return static_cast<std::uint16_t>(high << 8 | low);
}

template <class S, class A>
std::int8_t fetch_signed(state::GBState<S, A>& gb) {
  return static_cast<std::int8_t>(fetch8(gb));
}

template <class S, class A>
std::uint8_t read_operand(state::GBState<S, A>& gb, unsigned index) {
  if (index == kAtHl) return gb.mem.r(gb.cpu.hl());
  return gb.cpu.r[kRegByIndex[index]];
}

template <class S, class A>
void write_operand(state::GBState<S, A>& gb, unsigned index, std::uint8_t value) {
  if (index == kAtHl) {
    gb.mem.w(gb.cpu.hl(), value);
    return;
  }
  gb.cpu.r[kRegByIndex[index]] = value;
}

/// BC, DE, HL or SP by p.
inline std::uint16_t read_pair(const state::CPU& cpu, unsigned p) {
  return p == 3 ? cpu.sp : cpu.pair(kPairByP[p]);
}

inline void write_pair(state::CPU& cpu, unsigned p, std::uint16_t value) {
  if (p == 3) {
    cpu.sp = value;
    return;
  }
  cpu.set_pair(kPairByP[p], value);
}

/// SP - 2, then the low byte at SP and the high byte at SP + 1, in that order.
template <class S, class A>
void push16(state::GBState<S, A>& gb, std::uint16_t value) {
  auto& cpu = gb.cpu;
  cpu.sp = static_cast<std::uint16_t>(cpu.sp - 2);
  gb.mem.w(cpu.sp, static_cast<std::uint8_t>(value));
  gb.mem.w(static_cast<std::uint16_t>(cpu.sp + 1), static_cast<std::uint8_t>(value >> 8));
}

template <class S, class A>
std::uint16_t pop16(state::GBState<S, A>& gb) {
  auto& cpu = gb.cpu;
  const std::uint8_t low = gb.mem.r(cpu.sp);
  const std::uint8_t high = gb.mem.r(static_cast<std::uint16_t>(cpu.sp + 1));
  cpu.sp = static_cast<std::uint16_t>(cpu.sp + 2);
  return static_cast<std::uint16_t>(high << 8 | low);
}

}  // namespace opcodes

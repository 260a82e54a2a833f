#pragma once
// Arithmetic, logic, rotates and shifts with this machine's flag rules.
// Bits 3-0 of F carry no flag but are kept: only ADD ADC SUB SBC AND XOR OR
// rewrite the whole register (clearing them); everything else, CP included,
// touches the four flag bits alone.

#include <array>
#include <cstdint>

#include "state/cpu.hpp"
#include "state/gb_state.hpp"

namespace opcodes {

constexpr std::uint8_t flag_bits(bool z, bool n, bool h, bool c) {
  return static_cast<std::uint8_t>((z ? state::kFlagZ : 0) | (n ? state::kFlagN : 0) |
                                   (h ? state::kFlagH : 0) | (c ? state::kFlagC : 0));
}

/// Sets Z N H C and keeps bits 3-0.
inline void set_flags(state::CPU& cpu, bool z, bool n, bool h, bool c) {
  cpu.r[state::F] = static_cast<std::uint8_t>((cpu.r[state::F] & 0x0F) | flag_bits(z, n, h, c));
}

inline unsigned carry_in(const state::CPU& cpu) { return cpu.flag(state::kFlagC) ? 1 : 0; }

// ---- 8-bit ALU on A; all but CP rewrite F whole ----

inline void add_a(state::CPU& cpu, std::uint8_t v) {
  const unsigned a = cpu.r[state::A];
  const unsigned sum = a + v;
  cpu.r[state::A] = static_cast<std::uint8_t>(sum);
  cpu.r[state::F] = flag_bits((sum & 0xFF) == 0, false, (a & 0x0F) + (v & 0x0F) > 0x0F, sum > 0xFF);
}

/// A <- A + v + C.
inline void adc(state::CPU& cpu, std::uint8_t v) {
  const unsigned a = cpu.r[state::A];
  const unsigned carry = carry_in(cpu);
  const unsigned sum = a + v + carry;
  cpu.r[state::A] = static_cast<std::uint8_t>(sum);
  cpu.r[state::F] =
      flag_bits((sum & 0xFF) == 0, false, (a & 0x0F) + (v & 0x0F) + carry > 0x0F, sum > 0xFF);
}

inline void sub_a(state::CPU& cpu, std::uint8_t v) {
  const unsigned a = cpu.r[state::A];
  const auto result = static_cast<std::uint8_t>(a - v);
  cpu.r[state::A] = result;
  cpu.r[state::F] = flag_bits(result == 0, true, (a & 0x0F) < (v & 0x0F), a < v);
}

/// A <- A - v - C; the borrow tests compare against v + C without wrapping.
inline void sbc(state::CPU& cpu, std::uint8_t v) {
  const unsigned a = cpu.r[state::A];
  const unsigned carry = carry_in(cpu);
  const auto result = static_cast<std::uint8_t>(a - v - carry);
  cpu.r[state::A] = result;
  cpu.r[state::F] =
      flag_bits(result == 0, true, (a & 0x0F) < (v & 0x0F) + carry, a < v + carry);
}

inline void and_a(state::CPU& cpu, std::uint8_t v) {
  cpu.r[state::A] &= v;
  cpu.r[state::F] = flag_bits(cpu.r[state::A] == 0, false, true, false);
}

inline void xor_a(state::CPU& cpu, std::uint8_t v) {
  cpu.r[state::A] ^= v;
  cpu.r[state::F] = flag_bits(cpu.r[state::A] == 0, false, false, false);
}

inline void or_a(state::CPU& cpu, std::uint8_t v) {
  cpu.r[state::A] |= v;
  cpu.r[state::F] = flag_bits(cpu.r[state::A] == 0, false, false, false);
}

inline void cp_a(state::CPU& cpu, std::uint8_t v) {
  const unsigned a = cpu.r[state::A];
  set_flags(cpu, a == v, true, (a & 0x0F) < (v & 0x0F), a < v);
}

using AluOp = void (*)(state::CPU&, std::uint8_t);
/// By y: ADD ADC SUB SBC AND XOR OR CP.
inline constexpr std::array<AluOp, 8> kAluOps = {add_a, adc, sub_a, sbc, and_a, xor_a, or_a, cp_a};

// ---- INC and DEC; for (HL) the caller passes the bytes read back ----

/// Z from `z_source`, H from `h_source`, N = 0, C kept.
inline void set_inc_flags(state::CPU& cpu, std::uint8_t z_source, std::uint8_t h_source) {
  set_flags(cpu, z_source == 0, false, (h_source & 0x0F) == 0, cpu.flag(state::kFlagC));
}

inline void set_dec_flags(state::CPU& cpu, std::uint8_t z_source, std::uint8_t h_source) {
  set_flags(cpu, z_source == 0, true, (h_source & 0x0F) == 0x0F, cpu.flag(state::kFlagC));
}

// ---- 16-bit adds ----

/// H looks at L plus the whole of rr, not just its low byte.
inline void add_hl(state::CPU& cpu, std::uint16_t rr) {
  const unsigned hl = cpu.hl();
  const unsigned low = cpu.r[state::L];
  cpu.set_pair(state::H, static_cast<std::uint16_t>(hl + rr));
  set_flags(cpu, cpu.flag(state::kFlagZ), false, low + rr >= 0x100, hl + rr >= 0x10000);
}

/// SP <- SP + e; Z is left alone.
inline void add_sp(state::CPU& cpu, std::int8_t e) {
  const int sp = cpu.sp;
  const int low = (sp & 0xFF) + e;
  const int sum = sp + e;
  cpu.sp = static_cast<std::uint16_t>(sum);
  set_flags(cpu, cpu.flag(state::kFlagZ), false, low < 0 || low > 0xFF, sum < 0 || sum > 0xFFFF);
}

// ---- A-register specials ----

/// Decimal adjust of A. The incoming carry is not consulted, and the 0x9F
/// test looks at A after the adjustment by 6.
inline void daa(state::CPU& cpu) {
  auto& a = cpu.r[state::A];
  const bool subtract = cpu.flag(state::kFlagN);
  const int step = subtract ? -1 : 1;
  if (cpu.flag(state::kFlagH) || (a & 0x0F) > 9) a = static_cast<std::uint8_t>(a + step * 0x06);
  const bool carry = a > 0x9F;
  if (carry) a = static_cast<std::uint8_t>(a + step * 0x60);
  set_flags(cpu, a == 0, subtract, false, carry);
}

inline void cpl(state::CPU& cpu) {
  cpu.r[state::A] = static_cast<std::uint8_t>(~cpu.r[state::A]);
  set_flags(cpu, cpu.flag(state::kFlagZ), true, true, cpu.flag(state::kFlagC));
}

inline void scf(state::CPU& cpu) { set_flags(cpu, cpu.flag(state::kFlagZ), false, false, true); }

inline void ccf(state::CPU& cpu) {
  set_flags(cpu, cpu.flag(state::kFlagZ), false, false, !cpu.flag(state::kFlagC));
}

// ---- Rotates and shifts (0xCB 00-3F, and RLCA RRCA RLA RRA on A) ----
// The four rotates clear Z even for a zero result, like the A-register forms,
// which therefore share them.

inline std::uint8_t rlc(state::CPU& cpu, std::uint8_t v) {
  const bool out = v & 0x80;
  set_flags(cpu, false, false, false, out);
  return static_cast<std::uint8_t>(v << 1 | (out ? 1 : 0));
}

inline std::uint8_t rrc(state::CPU& cpu, std::uint8_t v) {
  const bool out = v & 0x01;
  set_flags(cpu, false, false, false, out);
  return static_cast<std::uint8_t>(v >> 1 | (out ? 0x80 : 0));
}

inline std::uint8_t rl(state::CPU& cpu, std::uint8_t v) {
  const unsigned in = carry_in(cpu);
  set_flags(cpu, false, false, false, v & 0x80);
  return static_cast<std::uint8_t>(v << 1 | in);
}

inline std::uint8_t rr(state::CPU& cpu, std::uint8_t v) {
  const unsigned in = carry_in(cpu);
  set_flags(cpu, false, false, false, v & 0x01);
  return static_cast<std::uint8_t>(v >> 1 | in << 7);
}

inline std::uint8_t sla(state::CPU& cpu, std::uint8_t v) {
  const auto result = static_cast<std::uint8_t>(v << 1);
  set_flags(cpu, result == 0, false, false, v & 0x80);
  return result;
}

/// Arithmetic shift: bit 7 stays.
inline std::uint8_t sra(state::CPU& cpu, std::uint8_t v) {
  const auto result = static_cast<std::uint8_t>((v >> 1) | (v & 0x80));
  set_flags(cpu, result == 0, false, false, v & 0x01);
  return result;
}

inline std::uint8_t swap_nibbles(state::CPU& cpu, std::uint8_t v) {
  const auto result = static_cast<std::uint8_t>(v << 4 | v >> 4);
  set_flags(cpu, result == 0, false, false, false);
  return result;
}

inline std::uint8_t srl(state::CPU& cpu, std::uint8_t v) {
  const auto result = static_cast<std::uint8_t>(v >> 1);
  set_flags(cpu, result == 0, false, false, v & 0x01);
  return result;
}

using ShiftOp = std::uint8_t (*)(state::CPU&, std::uint8_t);
/// By y: RLC RRC RL RR SLA SRA SWAP SRL.
inline constexpr std::array<ShiftOp, 8> kShiftOps = {rlc, rrc, rl, rr, sla, sra, swap_nibbles, srl};

/// BIT y: Z = the bit is clear, N = 0, H = 1, C kept.
inline void test_bit(state::CPU& cpu, unsigned bit, std::uint8_t v) {
  set_flags(cpu, ((v >> bit) & 1) == 0, false, true, cpu.flag(state::kFlagC));
}

// ---- The same operations on the whole machine ----

template <class S, class A>
void adc(state::GBState<S, A>& gb, std::uint8_t value) {
  adc(gb.cpu, value);
}

template <class S, class A>
void sbc(state::GBState<S, A>& gb, std::uint8_t value) {
  sbc(gb.cpu, value);
}

template <class S, class A>
void daa(state::GBState<S, A>& gb) {
  daa(gb.cpu);
}

}  // namespace opcodes

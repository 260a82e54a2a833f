#pragma once
// The 0xCB-prefixed instructions: x picks shift/rotate, BIT, RES or SET, y the
// operation or bit, z the operand; each of the 256 is its own function,
// reached through a table by the second byte. An (HL) operand is read once
// and, except for BIT, written back once even when the value did not change,
// so a write side effect (a bank register, say) always happens.

#include <array>
#include <cstdint>
#include <utility>

#include "opcodes/alu.hpp"
#include "opcodes/cycles.hpp"
#include "opcodes/operands.hpp"

namespace opcodes {

namespace detail {

/// One prefixed instruction, its operation and operand fixed at compile time.
template <std::uint8_t Op, class S, class A>
std::uint64_t exec_cb_fixed(state::GBState<S, A>& gb) {
  constexpr unsigned x = Op >> 6;
  constexpr unsigned y = (Op >> 3) & 7;
  constexpr unsigned z = Op & 7;
  const std::uint8_t value = read_operand(gb, z);
  constexpr auto mask = static_cast<std::uint8_t>(1u << y);
  if constexpr (x == 0) {
    write_operand(gb, z, kShiftOps[y](gb.cpu, value));
  } else if constexpr (x == 1) {
    test_bit(gb.cpu, y, value);
  } else if constexpr (x == 2) {
    write_operand(gb, z, static_cast<std::uint8_t>(value & ~mask));
  } else {
    write_operand(gb, z, static_cast<std::uint8_t>(value | mask));
  }
  return kCbCycles[Op];
}

template <class S, class A>
using CbHandler = std::uint64_t (*)(state::GBState<S, A>&);

template <class S, class A, std::size_t... Ops>
constexpr std::array<CbHandler<S, A>, 256> make_cb_handlers(std::index_sequence<Ops...>) {
  return {&exec_cb_fixed<static_cast<std::uint8_t>(Ops), S, A>...};
}

template <class S, class A>
inline constexpr std::array<CbHandler<S, A>, 256> kCbHandlers =
    make_cb_handlers<S, A>(std::make_index_sequence<256>{});

}  // namespace detail

/// Runs the prefixed instruction whose second byte is at pc; returns the
/// cycles of the whole pair.
template <class S, class A>
std::uint64_t exec_cb_prefixed(state::GBState<S, A>& gb) {
  return detail::kCbHandlers<S, A>[fetch8(gb)](gb);
}

}  // namespace opcodes

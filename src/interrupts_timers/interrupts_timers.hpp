#pragma once
// Timers and interrupt dispatch, run by the driver after every step.
// DIV and TIMA each advance at most once per step; cycles beyond the first
// period are dropped, as the machine's timing model asks.

#include <array>
#include <cstdint>

#include "display/display.hpp"
#include "state/gb_state.hpp"

namespace interrupts_timers {

inline constexpr std::array<std::uint64_t, 4> kTimerPeriods = {1024, 16, 64, 256};
inline constexpr std::array<std::uint16_t, 5> kHandlers = {0x40, 0x48, 0x50, 0x58, 0x60};

inline constexpr std::uint8_t kVBlankBit = 0x01;
inline constexpr std::uint8_t kStatBit = 0x02;
inline constexpr std::uint8_t kTimerBit = 0x04;
inline constexpr std::uint8_t kSerialBit = 0x08;
inline constexpr std::uint8_t kJoypadBit = 0x10;

template <class S, class A>
void update_divider(state::GBState<S, A>& gb, std::uint64_t cycles) {
  if (gb.div_counter >= 256) {
    ++gb.mem.div;
    gb.div_counter = cycles;
    return;
  }
  gb.div_counter += cycles;
}

template <class S, class A>
void update_tima(state::GBState<S, A>& gb, std::uint64_t cycles) {
  auto& mem = gb.mem;
  if (mem.timer_enabled) {
    const std::uint64_t period = kTimerPeriods[mem.tac_clock & 3];
    if (gb.tima_counter >= period) {
      if (mem.tima == 0xFF) {
        mem.if_register() |= kTimerBit;
        mem.tima = mem.tma;
      } else {
        ++mem.tima;
      }
      gb.tima_counter %= period;
    }
  }
  gb.tima_counter += cycles;
}

template <class S, class A>
void update_timers(state::GBState<S, A>& gb, std::uint64_t cycles) {
  update_divider(gb, cycles);
  update_tima(gb, cycles);
}

inline std::uint8_t request_bits(display::DisplayInterrupt request) {
  switch (request) {
    case display::DisplayInterrupt::VBlank: return kVBlankBit;
    case display::DisplayInterrupt::Stat: return kStatBit;
    case display::DisplayInterrupt::VBlankAndStat: return kVBlankBit | kStatBit;
    case display::DisplayInterrupt::NoInterrupt: return 0;
  }
  return 0;
}

template <class S, class A>
void update_display_interrupts(state::GBState<S, A>& gb, std::uint64_t cycles) {
  gb.mem.if_register() |= request_bits(gb.mem.display->update_display(cycles));
}

/// Dispatches the highest-priority pending enabled interrupt, if any; costs no cycles.
template <class S, class A>
void check_interrupts(state::GBState<S, A>& gb) {
  auto& mem = gb.mem;
  if (!mem.ime) return;
  const std::uint8_t pending = mem.ie & mem.if_register() & 0x1F;
  if (pending == 0) return;
  const unsigned bit = static_cast<unsigned>(__builtin_ctz(pending));
  gb.cpu.sp = static_cast<std::uint16_t>(gb.cpu.sp - 2);
  mem.w(gb.cpu.sp, static_cast<std::uint8_t>(gb.cpu.pc));
  mem.w(static_cast<std::uint16_t>(gb.cpu.sp + 1), static_cast<std::uint8_t>(gb.cpu.pc >> 8));
  mem.ime = false;
  gb.cpu.pc = kHandlers[bit];
  mem.halted = false;
  mem.if_register() &= static_cast<std::uint8_t>(~(1u << bit));
}

}  // namespace interrupts_timers

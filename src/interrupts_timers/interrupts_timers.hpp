#pragma once
// Timers and interrupt dispatch, run by the driver after every step.
// DIV and TIMA each advance at most once per step; cycles beyond the first
// period are dropped, as the machine's timing model asks.

#include <algorithm>
#include <array>
#include <cstdint>

#include "display/display.hpp"
#include "logs/logs.hpp"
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

/// Steps of `k` cycles each, from now, whose entry count stays below
/// `threshold`: the steps that only add to the counter.
inline std::uint64_t steps_below(std::uint64_t counter, std::uint64_t threshold, std::uint64_t k) {
  if (counter >= threshold) return 0;
  return (threshold - counter + k - 1) / k;
}

/// How many further steps of `k` cycles change neither DIV nor TIMA.
template <class S, class A>
std::uint64_t quiet_timer_steps(const state::GBState<S, A>& gb, std::uint64_t k) {
  const std::uint64_t div_steps = steps_below(gb.div_counter, 256, k);
  if (!gb.mem.timer_enabled) return div_steps;
  return std::min(div_steps, steps_below(gb.tima_counter, kTimerPeriods[gb.mem.tac_clock & 3], k));
}

/// Advances the timers by `steps` quiet steps of `k` cycles (see quiet_timer_steps).
template <class S, class A>
void skip_quiet_timer_steps(state::GBState<S, A>& gb, std::uint64_t steps, std::uint64_t k) {
  gb.div_counter += steps * k;
  gb.tima_counter += steps * k;
}

/// True when check_interrupts would dispatch now.
template <class S, class A>
bool dispatch_pending(const state::GBState<S, A>& gb) {
  return gb.mem.ime && (gb.mem.ie & gb.mem.io[0x0F] & 0x1F) != 0;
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

/// Raises the display's requests; true when a frame has just ended, which the
/// driver logs for the busy-cycles benchmark.
template <class S, class A>
bool update_display_interrupts(state::GBState<S, A>& gb, std::uint64_t cycles) {
  const std::uint8_t request = request_bits(gb.mem.display->update_display(cycles));
  gb.mem.if_register() |= request;
  return (request & kVBlankBit) != 0;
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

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

/// Cycles from now during which every step that starts leaves DIV and TIMA
/// alone: their counters only grow, and the first step to start at or past
/// the end is the one that increments.
template <class S, class A>
std::uint64_t quiet_timer_cycles(const state::GBState<S, A>& gb) {
  const auto until = [](std::uint64_t counter, std::uint64_t threshold) {
    return counter >= threshold ? 0 : threshold - counter;
  };
  const std::uint64_t div = until(gb.div_counter, 256);
  if (!gb.mem.timer_enabled) return div;
  return std::min(div, until(gb.tima_counter, kTimerPeriods[gb.mem.tac_clock & 3]));
}

// A halted step lasts 4 cycles, which divides 256 and every timer period, so
// the increments over a stretch of halted steps can be counted in one go.
inline constexpr std::uint64_t kHaltedStepCycles = 4;

/// Increments over some halted steps, and the sub-counter after them.
struct TimerAdvance {
  std::uint64_t increments;
  std::uint64_t counter;
};

/// DIV over `steps` halted steps: the step that starts at 256 or more
/// increments it and restarts the sub-counter at its own 4 cycles.
inline TimerAdvance divider_after_halted_steps(std::uint64_t counter, std::uint64_t steps) {
  constexpr std::uint64_t q = kHaltedStepCycles;
  constexpr std::uint64_t period_steps = 256 / q;
  const std::uint64_t first = counter >= 256 ? 0 : (256 - counter + q - 1) / q;
  if (steps <= first) return {0, counter + q * steps};
  const std::uint64_t after_first = steps - 1 - first;
  return {1 + after_first / period_steps, q + q * (after_first % period_steps)};
}

/// TIMA's sub-counter at the start of the second halted step, and whether
/// the first one incremented. The first may start far past the period (after
/// a long instruction), where the modulo drops more than a period.
inline TimerAdvance tima_first_halted_step(std::uint64_t counter, std::uint64_t period) {
  if (counter < period) return {0, counter + kHaltedStepCycles};
  return {1, counter % period + kHaltedStepCycles};
}

/// TIMA increments over `steps` halted steps. After the first step the count
/// stays below twice the period, so each increment takes one period off and
/// the increments are the whole periods in the cycles counted before a step.
inline TimerAdvance tima_after_halted_steps(std::uint64_t counter, std::uint64_t period,
                                            std::uint64_t steps) {
  if (steps == 0) return {0, counter};
  const TimerAdvance first = tima_first_halted_step(counter, period);
  const std::uint64_t rest = steps - 1;
  if (rest == 0) return first;
  const std::uint64_t later = (first.counter + kHaltedStepCycles * (rest - 1)) / period;
  return {first.increments + later, first.counter + kHaltedStepCycles * rest - period * later};
}

/// The most halted steps with at most `increments` TIMA increments.
inline std::uint64_t halted_steps_within(std::uint64_t counter, std::uint64_t period,
                                         std::uint64_t increments) {
  const TimerAdvance first = tima_first_halted_step(counter, period);
  if (first.increments > increments) return 0;
  // Later increments stay within budget while the cycles counted before a
  // step stay below one period more than they may use.
  const std::uint64_t below = (increments - first.increments + 1) * period;
  if (below <= first.counter) return 1;
  return 1 + (below - first.counter + kHaltedStepCycles - 1) / kHaltedStepCycles;
}

/// How many further halted steps overflow no TIMA (DIV and TIMA may still count).
template <class S, class A>
std::uint64_t quiet_halted_timer_steps(const state::GBState<S, A>& gb) {
  if (!gb.mem.timer_enabled) return UINT64_MAX;
  return halted_steps_within(gb.tima_counter, kTimerPeriods[gb.mem.tac_clock & 3],
                             0xFFu - gb.mem.tima);
}

/// Advances the timers by `steps` halted steps that overflow no TIMA (see
/// quiet_halted_timer_steps), with the same effect as stepping them.
template <class S, class A>
void skip_halted_timer_steps(state::GBState<S, A>& gb, std::uint64_t steps) {
  auto& mem = gb.mem;
  const TimerAdvance div = divider_after_halted_steps(gb.div_counter, steps);
  mem.div = static_cast<std::uint8_t>(mem.div + div.increments);
  gb.div_counter = div.counter;
  if (!mem.timer_enabled) {
    gb.tima_counter += steps * kHaltedStepCycles;
    return;
  }
  const TimerAdvance tima =
      tima_after_halted_steps(gb.tima_counter, kTimerPeriods[mem.tac_clock & 3], steps);
  mem.tima = static_cast<std::uint8_t>(mem.tima + tima.increments);
  gb.tima_counter = tima.counter;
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

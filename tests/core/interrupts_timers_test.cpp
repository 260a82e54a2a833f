// Divider, timer and interrupt dispatch as the driver runs them after each step.
#include "interrupts_timers/interrupts_timers.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/test_devices.hpp"

namespace {

using namespace interrupts_timers;
using test_support::TestState;

// These tests drive the divider, the timer and interrupt dispatch through update_timers,
// quiet_halted_timer_steps, skip_halted_timer_steps and check_interrupts on a fresh state with the
// boot ROM unmapped, then read back the registers, sub-counters and IF bits. Each update_timers
// call adds its cycles to a sub-counter, but a threshold reached in one call only counts in the
// next, and there is at most one increment per call. The halted-timer test checks that skipping a
// stretch in one go matches stepping it call by call.
std::unique_ptr<TestState> fresh() {
  auto gb = std::make_unique<TestState>(test_support::TestSerial{}, test_support::TestAudio{});
  gb->mem.boot_rom_mapped = false;
  return gb;
}

// The threshold check uses the sub-counter from before this call's cycles are added, which is why
// the count lags by one call and the 8 cycles past 256 are lost.
TEST(Divider, IncrementsOneStepAfterReaching256AndDropsTheOvershoot) {
  auto gb = fresh();
  for (int i = 0; i < 10; ++i) update_timers(*gb, 24);  // 240
  EXPECT_EQ(gb->mem.div, 0);
  update_timers(*gb, 24);  // 264: reached, not yet counted
  EXPECT_EQ(gb->mem.div, 0);
  update_timers(*gb, 24);  // counted; the counter restarts at this step's 24
  EXPECT_EQ(gb->mem.div, 1);
  EXPECT_EQ(gb->div_counter, 24u);
}

TEST(Divider, WriteResetsTheRegisterButNotTheSubCounter) {
  auto gb = fresh();
  gb->mem.div = 9;
  gb->div_counter = 250;
  // The write clears DIV but leaves div_counter at 250, so 250 + 8 = 258 reaches the threshold and
  // the next call counts it, only 12 cycles after the write.
  gb->mem.w(0xFF04, 0x77);
  EXPECT_EQ(gb->mem.r(0xFF04), 0);
  update_timers(*gb, 8);
  update_timers(*gb, 4);
  EXPECT_EQ(gb->mem.div, 1);  // sooner than 256 cycles after the write
}

TEST(Timer, CountsAtMostOncePerStepAndKeepsTheRemainder) {
  auto gb = fresh();
  gb->mem.w(0xFF07, 0x05);  // running, 16-cycle clock
  gb->tima_counter = 15;
  update_timers(*gb, 24);  // 39
  EXPECT_EQ(gb->mem.tima, 0);
  update_timers(*gb, 24);  // one increment, 39 mod 16 = 7, then + 24
  EXPECT_EQ(gb->mem.tima, 1);
  EXPECT_EQ(gb->tima_counter, 31u);
  // The counter goes 31, 39, 31, 39 and so on, so it is at least 16 at the start of every call and
  // TIMA gains exactly one per call.
  for (int i = 0; i < 10; ++i) update_timers(*gb, 24);
  EXPECT_EQ(gb->mem.tima, 11) << "one increment per 24-cycle instruction, not one and a half";
}

TEST(Timer, OverflowReloadsAndRequestsInTheSameStep) {
  auto gb = fresh();
  gb->mem.w(0xFF07, 0x05);
  gb->mem.tima = 0xFF;
  gb->mem.tma = 0x80;
  // The sub-counter already stands at the 16-cycle threshold, so this call's increment overflows
  // 0xFF.
  gb->tima_counter = 16;
  update_timers(*gb, 4);
  EXPECT_EQ(gb->mem.tima, 0x80);
  EXPECT_EQ(gb->mem.io[0x0F] & kTimerBit, kTimerBit);
}

TEST(Timer, CounterGrowsWhileOffAndIsReducedWhenEnabled) {
  auto gb = fresh();
  gb->tima_counter = 10000;
  // While the timer was off the counter was never reduced. Enabling keeps 10000 mod 1024 = 784 and
  // gives one increment, not nine.
  gb->mem.w(0xFF07, 0x04);  // 1024-cycle clock
  update_timers(*gb, 8);
  EXPECT_EQ(gb->mem.tima, 1);
  EXPECT_EQ(gb->tima_counter, 784u + 8u);
}

TEST(HaltedTimers, CountedInOneGoAsSteppedOneByOne) {
  // Every timer clock, enabled or not, from sub-counters before, at and far
  // past their thresholds (a long instruction ran first), over stretches up to
  // the last step before TIMA overflows, and that step itself.
  std::mt19937 random(16);
  // Two machines for all trials: a fresh one costs megabytes of memory.
  auto start = fresh();
  // Both machines are reused and reset by set on every trial.
  auto stepped = fresh();
  for (int trial = 0; trial < 4000; ++trial) {
    const auto tac = static_cast<std::uint8_t>(random() % 8);
    const auto tima = static_cast<std::uint8_t>(random() % 4 == 0 ? 0xFF : random() % 256);
    const auto div = static_cast<std::uint8_t>(random());
    // Half the trials put div_counter within a few cycles of 256, either side, where an off-by-one
    // in the skip would show.
    const std::uint64_t div_counter = random() % 2 ? 250 + random() % 30 : random() % 280;
    const std::uint64_t tima_counter = random() % 1100;
    const auto set = [&](TestState& gb) {
      gb.mem.w(0xFF07, tac);
      gb.mem.tima = tima;
      gb.mem.div = div;
      gb.mem.if_register() = 0;
      gb.div_counter = div_counter;
      gb.tima_counter = tima_counter;
    };
    set(*start);
    // quiet is the number of halted steps that run before the step that overflows TIMA. steps
    // never exceeds it.
    const std::uint64_t quiet = quiet_halted_timer_steps(*start);
    const std::uint64_t steps = std::min<std::uint64_t>(quiet, random() % 3000);
    SCOPED_TRACE(testing::Message() << "trial " << trial << " steps " << steps << " quiet " << quiet);

    set(*stepped);
    for (std::uint64_t n = 0; n < steps; ++n) {
      update_timers(*stepped, kHaltedStepCycles);
      ASSERT_EQ(stepped->mem.if_register() & kTimerBit, 0) << "overflow inside the quiet stretch";
    }
    skip_halted_timer_steps(*start, steps);
    EXPECT_EQ(start->mem.div, stepped->mem.div);
    EXPECT_EQ(start->div_counter, stepped->div_counter);
    EXPECT_EQ(start->mem.tima, stepped->mem.tima);
    EXPECT_EQ(start->tima_counter, stepped->tima_counter);
    // When the whole quiet stretch is taken, the very next step must overflow, so quiet was not
    // too small.
    if (steps == quiet) {
      update_timers(*stepped, kHaltedStepCycles);
      EXPECT_NE(stepped->mem.if_register() & kTimerBit, 0) << "the stretch stopped short";
    }
  }
}

TEST(Dispatch, PriorityOrderOnePerStepOnlyWithIme) {
  auto gb = fresh();
  gb->cpu.pc = 0x1234;
  gb->cpu.sp = 0xD000;
  gb->mem.ie = 0xFF;
  // 0xE6 sets bits 1, 2, 5, 6 and 7. Bit 1 (LCD) outranks bit 2 (timer), so it goes first, to
  // 0x48.
  gb->mem.if_register() = 0xE6;  // LCD, timer, bits 5-7
  check_interrupts(*gb);
  EXPECT_EQ(gb->cpu.pc, 0x1234) << "nothing without IME";
  gb->mem.ime = true;
  check_interrupts(*gb);
  EXPECT_EQ(gb->cpu.pc, 0x48);
  EXPECT_EQ(gb->cpu.sp, 0xCFFE);
  // The return address is pushed high byte first, leaving the low byte at the lower address.
  EXPECT_EQ(gb->mem.r(0xCFFE), 0x34);
  EXPECT_EQ(gb->mem.r(0xCFFF), 0x12);
  EXPECT_FALSE(gb->mem.ime);
  EXPECT_EQ(gb->mem.if_register(), 0xE4);
  check_interrupts(*gb);
  EXPECT_EQ(gb->cpu.pc, 0x48) << "the next needs IME again";
  gb->mem.ime = true;
  check_interrupts(*gb);
  EXPECT_EQ(gb->cpu.pc, 0x50);
  EXPECT_EQ(gb->mem.if_register(), 0xE0) << "bits 5-7 are never dispatched nor cleared";
  gb->mem.ime = true;
  check_interrupts(*gb);
  EXPECT_EQ(gb->cpu.pc, 0x50);
}

TEST(Dispatch, HandlersByBit) {
  // Each bit from 0 to 4 jumps to 0x40 + 8 × bit, and dispatch also clears halted.
  for (unsigned bit = 0; bit < 5; ++bit) {
    auto gb = fresh();
    gb->cpu.sp = 0xD000;
    gb->mem.ime = true;
    gb->mem.halted = true;
    gb->mem.ie = 0x1F;
    gb->mem.if_register() = static_cast<std::uint8_t>(1u << bit);
    check_interrupts(*gb);
    EXPECT_EQ(gb->cpu.pc, 0x40 + 8 * bit);
    EXPECT_FALSE(gb->mem.halted);
  }
}

TEST(Dispatch, DisplayRequestsBecomeFlagBits) {
  // Display requests map to IF bit 0 (VBlank) and bit 1 (STAT), or both at once.
  EXPECT_EQ(request_bits(display::DisplayInterrupt::VBlank), 0x01);
  EXPECT_EQ(request_bits(display::DisplayInterrupt::Stat), 0x02);
  EXPECT_EQ(request_bits(display::DisplayInterrupt::VBlankAndStat), 0x03);
  EXPECT_EQ(request_bits(display::DisplayInterrupt::NoInterrupt), 0x00);
}

}  // namespace

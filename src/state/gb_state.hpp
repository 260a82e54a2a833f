#pragma once
// The whole emulated machine: registers, address space with every device in
// it, the timers' sub-counters and the stop flag.

#include <cstdint>
#include <utility>

#include "state/cpu.hpp"
#include "state/memory.hpp"

namespace state {

template <class S, class A>
struct GBState {
  CPU cpu;
  Memory<S, A> mem;
  std::uint64_t div_counter = 0;
  std::uint64_t tima_counter = 0;
  bool stopped = false;

  GBState(S serial, A audio) : mem(std::move(serial), std::move(audio)) {}

  /// Moves the machine's time on by `n` cycles: the clock the devices see
  /// and the processor's own count. Every way the driver steps moves time
  /// here and nowhere else; the devices are brought up to the clock after.
  void pass_time(std::uint64_t n) {
    mem.driver.clock += n;
    cpu.dbg_cycle_counter += n;
  }

  /// STOP: the driver ends the run after this step.
  void stop() {
    stopped = true;
    mem.driver.needs_full_step = true;
  }

  /// Start at the cartridge entry with the boot ROM unmapped.
  void skip_bootrom() {
    cpu.pc = 0x0100;
    mem.boot_rom_mapped = false;
  }
};

}  // namespace state

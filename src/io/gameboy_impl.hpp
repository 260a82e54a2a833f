/*
 * Drives an emulated machine in slices against the wall clock. run_until_next_sleep runs
 * instructions until emulated time passes real time, and sleep_and_draw sleeps off that lead and
 * hands over the latest frame. The lateness is kept in time_debt, in nanoseconds: negative while
 * emulation is behind and positive while it is ahead. Each run goes through advance, which either
 * skips quiet halt steps, runs a batch of quiet instructions, or takes a single full step that
 * ends in finish_step. The batched and skipped paths let the driver clock move ahead of
 * timers_clock and the devices' clock, and catch_up brings them level before anything reads them.
 */
#pragma once
// The driver's member functions (see gameboy.hpp): included by the one file
// that compiles each machine type, and by tests and benchmarks that build a
// machine from devices of their own.

#include <algorithm>
#include <cmath>
#include <thread>

#include "io/gameboy.hpp"
#include "logs/logs.hpp"
#include "opcodes/opcodes_impl.hpp"

namespace io {

template <class S, class A, class L>
inline Gameboy<S, A, L>::Gameboy(std::unique_ptr<Input> joypad, S serial, A audio, L storage, double speed_factor)
      : input(std::move(joypad)),
        load_save(std::move(storage)),
        state(std::make_unique<State>(std::move(serial), std::move(audio))),
        speed(speed_factor),
        cycle_nanos(kCycleNanos / speed_factor) {
  auto& mem = state->mem;
  load_save.load_bootrom(std::span(*mem.boot_rom));
  load_save.load_rom(std::span(*mem.rom));
  // A missing or unreadable save does not stop the machine: it starts with fresh external RAM.
  if (auto error = load_save.load_external_ram(std::span(*mem.external_ram))) {
    logs::log(logs::LogLevel::Infos,
              "Loading save failed ({}). Initializing new external ram.", *error);
  }
}

template <class S, class A, class L>
inline bool Gameboy<S, A, L>::run_until_next_sleep() {
  if (state->stopped) return close_link();
  // The last sleep was cut short to serve the window: sleep on.
  if (time_debt > 0.0) return true;
  poll_input();
  save_if_ram_disabled();
  // The slice ends at the first step that puts emulated time ahead; the debt
  // is added up once, from the cycles run.
  const u128 start = cycles;
  const double debt = time_debt;
  const std::uint64_t frames = state->mem.display->frames_completed;
  // With 250 ns cycles and a debt of -1000, the slice asks for 5 cycles. An instruction may
  // overshoot, so the new debt is worked out from the cycles actually run.
  bool running = advance_to(start + cycles_until_ahead(debt));
  const bool ahead = debt + static_cast<double>(cycles - start) * cycle_nanos > 0.0;
  // With frame pacing on, a slice that ends ahead without finishing a frame runs on to the frame's
  // end.
  if (running && frame_paced && ahead && state->mem.display->frames_completed == frames) {
    running = run_to_frame_end();
  }
  // Recomputed from the cycles actually run, including any run to the frame end.
  time_debt = debt + static_cast<double>(cycles - start) * cycle_nanos;
  return running;
}

template <class S, class A, class L>
inline bool Gameboy<S, A, L>::run_to(u128 target) {
  if (state->stopped) return close_link();
  poll_input();
  save_if_ram_disabled();
  // A target already passed runs nothing and reports the machine as still running.
  return cycles >= target || advance_to(target);
}

template <class S, class A, class L>
inline io::FramePtr Gameboy<S, A, L>::sleep_and_draw() {
  // Only a lead is slept off; a debt at or below zero goes straight to measuring.
  if (time_debt > 0.0) {
    const bool linked = state->mem.driver.serial_activity != SerialActivity::Quiet;
    // One sleep lasts at most kMaxSleepNanos, and whatever lead is left stays in the debt for the
    // next call. The minimum is a separate one while the serial port is active.
    const double debt =
        std::clamp(time_debt, linked ? kLinkedMinSleepNanos : kMinSleepNanos, kMaxSleepNanos);
    std::this_thread::sleep_for(std::chrono::nanoseconds(static_cast<std::int64_t>(debt)));
  }
  const auto now = Clock::now();
  // Wall time since the previous call, slept or not, is taken off the debt. A clock that goes
  // backwards counts as zero.
  const auto elapsed = non_negative(std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_sleep));
  time_debt -= static_cast<double>(elapsed.count());
  last_sleep = now;
  return take_frame();
}

template <class S, class A, class L>
inline void Gameboy<S, A, L>::set_speed(double speed_factor) {
  speed = speed_factor;
  cycle_nanos = kCycleNanos / speed_factor;
  // The old debt was counted in cycles of the old length, so it is dropped and the wall clock
  // restarts from now.
  time_debt = 0.0;
  last_sleep = Clock::now();
  // Only audio devices that have pace_changed are told, and the check is made at compile time.
  if constexpr (requires { io::device(state->mem.channels.audio).pace_changed(speed_factor); }) {
    io::device(state->mem.channels.audio).pace_changed(speed_factor);
  }
}

template <class S, class A, class L>
inline std::optional<std::string> Gameboy<S, A, L>::dump_state() {
  // A stopped machine does not overwrite an existing state file. With no file on disk, the state
  // is still saved.
  if (!state->stopped || !load_save.state_exists()) return save_state();
  logs::log(logs::LogLevel::Infos, "The machine has stopped: the state in \"{}\" is kept as it was",
            load_save.state_path);
  return std::nullopt;
}

template <class S, class A, class L>
inline std::optional<std::string> Gameboy<S, A, L>::load_state() {
  auto read = load_save.load_state();
  if (!read.machine) return read.refusal;
  // Snapshot of the running machine, to return to if the loaded one turns out to be stopped.
  std::vector<std::uint8_t> before = encode_state();
  // restore_state checks the whole state before writing anything, so a damaged one leaves the
  // machine as it was.
  if (auto reason = restore_state(*read.machine)) {
    return load_save.state_refusal(fmt::format("it is damaged ({})", *reason));
  }
  if (state->stopped) {
    restore_state(before);
    return load_save.state_refusal("it is of a machine that had stopped (POWER OFF)");
  }
  return std::nullopt;
}

template <class S, class A, class L>
inline std::vector<std::uint8_t> Gameboy<S, A, L>::encode_state() {
  state::StateWriter writer;
  // About 160 KiB, mostly the memories and the picture: one allocation.
  writer.bytes.reserve(192 * 1024);
  visit_state(writer);
  return std::move(writer.bytes);
}

template <class S, class A, class L>
inline std::optional<std::string> Gameboy<S, A, L>::restore_state(std::span<const std::uint8_t> bytes) {
  // The first pass only reads and checks; the machine changes only after the whole stream has
  // passed.
  state::StateReader check{bytes};
  visit_state(check);
  if (auto refusal = check.finish()) return refusal;
  // Done before the apply pass, while cycles still holds the running machine's count.
  align_sound_clock(bytes);
  state::StateReader apply{bytes, true};
  visit_state(apply);
  auto& mem = state->mem;
  // Changed makes the next update_serial decide whether the loaded port is quiet or busy.
  mem.driver.serial_activity = SerialActivity::Changed;
  // The driver clock restarts at the loaded total, truncated to 64 bits. Devices and timers are
  // marked level with it, so no lag from before the load is caught up.
  mem.driver.clock = static_cast<std::uint64_t>(cycles);
  mem.driver.devices_clock = mem.driver.clock;
  timers_clock = mem.driver.clock;
  // Dropped until the next poll gives a new replay stamp.
  next_input_event.reset();
  // The window shows the loaded picture at once, even while nothing runs.
  mem.display->ready_frame = std::make_unique<io::Frame>(*mem.display->frame);
  return std::nullopt;
}

template <class S, class A, class L>
inline u128 Gameboy<S, A, L>::sound_ticks(u128 cycle_count, std::uint64_t pending) {
  // Counts the ticks completed: the cycles minus those still pending toward the next tick. With
  // 32-cycle ticks, 100 cycles with 4 pending give 96 / 32 = 3.
  return (cycle_count - pending) / kCyclesPerAudioTick;
}

template <class S, class A, class L>
inline void Gameboy<S, A, L>::align_sound_clock(std::span<const std::uint8_t> bytes) {
  // Reads only the state's leading cycle total and pending audio cycles, into local variables.
  state::StateReader head{bytes, true};
  u128 loaded_cycles = 0;
  std::uint64_t loaded_pending = 0;
  head.field(loaded_cycles);
  head.field(loaded_pending);
  const u128 now = sound_ticks(cycles, state->mem.driver.audio_cycles);
  // When the running and loaded tick counts differ in parity, one extra tick gives the audio
  // device the loaded count's parity.
  if ((now & 1) != (sound_ticks(loaded_cycles, loaded_pending) & 1)) {
    io::device(state->mem.channels.audio).next();
  }
}

template <class S, class A, class L>
inline void Gameboy<S, A, L>::poll_input() {
  // The returned replay stamp lets advance and advance_to stop at it.
  next_input_event = input->update_events(cycles);
  const std::uint8_t action = input->get_action_gamepad_reg();
  const std::uint8_t direction = input->get_direction_gamepad_reg();
  auto& mem = state->mem;
  const std::uint8_t old = mem.joypad;
  // A joypad request needs a bit of the selected group to go from 1 (released) to 0 (held). For
  // example, old action nibble 0xF and new 0xE give 0xF & ~0xE & 0xF = 1.
  const bool pressed = mem.joypad_select_action ? ((old >> 4) & ~action & 0x0F) != 0
                                                : (old & ~direction & 0x0F) != 0;
  if (pressed) mem.if_register() |= interrupts_timers::kJoypadBit;
  // Both groups are stored, action in the high nibble, so the next poll can compare whichever
  // group is selected then.
  mem.joypad = static_cast<std::uint8_t>((action << 4) | (direction & 0x0F));
}

template <class S, class A, class L>
inline void Gameboy<S, A, L>::save_if_ram_disabled() {
  auto& mem = state->mem;
  // External RAM is written out when it was enabled, at the last poll or at any moment since, and
  // is disabled now.
  if ((was_ram_enabled || mem.ram_enable_seen) && !mem.ram_enabled) {
    if (auto error = load_save.save_external_ram(std::span(*mem.external_ram))) {
      logs::elog(logs::LogLevel::Error, "Failed to save external RAM ({})", *error);
    }
  }
  was_ram_enabled = mem.ram_enabled;
  mem.ram_enable_seen = false;
}

template <class S, class A, class L>
inline void Gameboy<S, A, L>::log_frame_end() const {
  // Returns before touching the state when debug logs are off.
  if (!logs::enabled(logs::LogLevel::Debug)) return;
  const auto& gb = *state;
  if (gb.mem.halted) {
    logs::log(logs::LogLevel::Debug, "Frame {} completed (halted for {} cycles) at cycle {}",
              gb.mem.display->frames_completed, halt_cycles, gb.cpu.dbg_cycle_counter);
  } else {
    logs::log(logs::LogLevel::Debug, "Frame {} completed (running) at cycle {}",
              gb.mem.display->frames_completed, gb.cpu.dbg_cycle_counter);
  }
}

template <class S, class A, class L>
inline void Gameboy<S, A, L>::log_halt_cycles() {
  if (logs::enabled(logs::LogLevel::HaltCycles)) {
    // The average speed is the total cycles divided by the wall seconds since start_time.
    const auto elapsed = non_negative(Clock::now() - start_time);
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
    const float seconds = static_cast<float>(secs.count()) +
                          static_cast<float>(nanos.count()) / 1000000000.0f;
    const float rate = static_cast<float>(cycles) / seconds;
    logs::log(logs::LogLevel::HaltCycles, "Halt cycles {} (system average speed: {}Hz)",
              halt_cycles, shortest_fixed(rate));
  }
  // The halt count restarts whether or not it was logged.
  halt_cycles = 0;
}

template <class S, class A, class L>
inline u128 Gameboy<S, A, L>::cycles_until_ahead(double debt) const {
  // The same test that run_until_next_sleep applies at the slice's end.
  const auto ahead = [&](std::uint64_t n) {
    return debt + static_cast<double>(n) * cycle_nanos > 0.0;
  };
  // With 250 ns cycles and a debt of -1000, the estimate is floor(4) + 1 = 5. Four cycles only
  // reach 0, which is not ahead, so 5 stands.
  const double estimate = std::floor(-debt / cycle_nanos) + 1.0;
  // The negated comparison also sends a NaN estimate to the cap.
  if (!(estimate < static_cast<double>(kMaxSliceCycles))) return kMaxSliceCycles;
  // The estimate is off by a rounding at most: settle it by the same sum
  // the slice's end will make.
  auto n = static_cast<std::uint64_t>(std::max(estimate, 1.0));
  while (n > 1 && ahead(n - 1)) --n;
  while (n < kMaxSliceCycles && !ahead(n)) ++n;
  return n;
}

template <class S, class A, class L>
inline bool Gameboy<S, A, L>::run_to_frame_end() {
  // While the serial port is not quiet, the slice ends as it is.
  if (state->mem.driver.serial_activity != SerialActivity::Quiet) return true;
  // The display's counts must be current before it is asked how far away the frame end is.
  catch_up();
  const std::uint64_t remaining = state->mem.display->cycles_to_frame_end();
  // UINT64_MAX from the display means there is no frame end to run to.
  if (remaining == UINT64_MAX) return true;
  // At least one cycle, so a display already at its frame end still moves.
  return advance_to(cycles + std::max<std::uint64_t>(remaining, 1));
}

template <class S, class A, class L>
inline bool Gameboy<S, A, L>::advance_to(u128 target) {
  while (true) {
    // Checked on every pass, since any step can stop the machine.
    if (state->stopped) return close_link();
    advance(target);
    if (cycles >= target) return true;
    // A due replay stamp is taken before the next instruction, as the slice
    // start takes it after the last step of a slice; so is one that an
    // instruction jumped past, which waiting for a slice start would tie to
    // the wall clock. Before the stamp a poll changes nothing: none is made.
    if (next_input_event && cycles >= *next_input_event) poll_input();
  }
}

template <class S, class A, class L>
inline void Gameboy<S, A, L>::advance(u128 limit) {
  const auto& mem = state->mem;
  // Requires a halt both now and at the previous step, so the step that enters halt goes through
  // step(), which records was_halted.
  if (mem.halted && was_halted) {
    // With fast_halt off, or no quiet steps available, a single step follows instead.
    if (const std::uint64_t quiet = fast_halt ? quiet_halt_steps(limit) : 0; quiet > 0) {
      skip_quiet_halt_steps(quiet);
      return;
    }
  } else if (event_driven && runs_quietly()) {
    // A replay stamp is polled after the first step that reaches it.
    const u128 end = next_input_event ? std::min(limit, *next_input_event) : limit;
    // When the stamp is already reached, a full step is taken instead.
    if (end > cycles) {
      const u128 budget = end - cycles;
      run_instructions(budget > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(budget));
      return;
    }
  }
  step();
}

template <class S, class A, class L>
inline bool Gameboy<S, A, L>::runs_quietly() const {
  const auto& gb = *state;
  const auto& mem = gb.mem;
  // A quiet run only executes instructions and counts time, so it needs no halt, no serial traffic
  // and no pending interrupt dispatch.
  if (mem.halted || was_halted || gb.stopped) return false;
  if (mem.driver.serial_activity != SerialActivity::Quiet) return false;
  return !interrupts_timers::dispatch_pending(gb);
}

template <class S, class A, class L>
inline void Gameboy<S, A, L>::run_instructions(std::uint64_t budget) {
  auto& gb = *state;
  auto& mem = gb.mem;
  const std::uint64_t start = mem.driver.clock;
  // The bounds saturate at UINT64_MAX instead of wrapping.
  const std::uint64_t end = start + std::min(budget, UINT64_MAX - start);
  // Any instruction that reaches the end of the display line ends the run with a full step.
  const std::uint64_t line_due = start + std::min(mem.display->cycles_to_line_end(), UINT64_MAX - start);
  // Until timers_due the timers only count, so instructions just pass time.
  std::uint64_t timers_due = start + interrupts_timers::quiet_timer_cycles(gb);
  // Cleared so that only a flag raised during this run forces a full step.
  mem.driver.needs_full_step = false;
  while (true) {
    const std::uint64_t stretch_end = std::min(end, timers_due);
    while (mem.driver.clock < stretch_end) {
      // The instruction's cycles are not passed yet: on the full-step path, finish_step passes
      // them itself.
      const std::uint64_t step_cycles = opcodes::exec_opcode(gb);
      if (mem.driver.needs_full_step || mem.driver.clock + step_cycles >= line_due) [[unlikely]] {
        return finish_run_with_full_step(start, step_cycles);
      }
      gb.pass_time(step_cycles);
    }
    if (mem.driver.clock >= end) break;
    // The instruction that crosses timers_due goes through timer_step, which updates the timers
    // for it.
    const std::uint64_t step_cycles = opcodes::exec_opcode(gb);
    if (mem.driver.needs_full_step || mem.driver.clock + step_cycles >= line_due) {
      return finish_run_with_full_step(start, step_cycles);
    }
    if (timer_step(step_cycles)) {
      // An overflow's request: the step ends with the interrupt check.
      settle_cycles(start);
      catch_up();
      interrupts_timers::check_interrupts(gb);
      return;
    }
    // The timers are quiet again, so the next stretch runs to their next due point.
    timers_due = mem.driver.clock + interrupts_timers::quiet_timer_cycles(gb);
  }
  settle_cycles(start);
  catch_up();
}

template <class S, class A, class L>
inline void Gameboy<S, A, L>::finish_run_with_full_step(std::uint64_t start,
                                                       std::uint64_t step_cycles) {
  settle_cycles(start);
  catch_up();
  finish_step(step_cycles);
}

template <class S, class A, class L>
inline bool Gameboy<S, A, L>::timer_step(std::uint64_t step_cycles) {
  auto& gb = *state;
  auto& mem = gb.mem;
  // The counters are first brought level with the clock from before this instruction.
  catch_up_timers();
  const std::uint8_t requests = mem.if_register();
  interrupts_timers::update_timers(gb, step_cycles);
  gb.pass_time(step_cycles);
  timers_clock = mem.driver.clock;
  // Any change in the interrupt flags means the timers raised a request.
  return mem.if_register() != requests;
}

template <class S, class A, class L>
inline void Gameboy<S, A, L>::catch_up() {
  catch_up_timers();
  state->mem.catch_up_devices();
}

template <class S, class A, class L>
inline void Gameboy<S, A, L>::catch_up_timers() {
  auto& gb = *state;
  // The cycles run since the timers were last level; the counters take them all at once.
  const std::uint64_t lag = gb.mem.driver.clock - timers_clock;
  timers_clock = gb.mem.driver.clock;
  gb.div_counter += lag;
  gb.tima_counter += lag;
}

template <class S, class A, class L>
inline std::uint64_t Gameboy<S, A, L>::halt_steps_until(u128 target) const {
  // A target already reached still yields one step.
  if (target <= cycles) return 1;
  // Rounded up: with 4-cycle steps, a gap of 10 cycles gives 3.
  const u128 steps = (target - cycles + kHaltStepCycles - 1) / kHaltStepCycles;
  return steps > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(steps);
}

template <class S, class A, class L>
inline std::uint64_t Gameboy<S, A, L>::quiet_halt_steps(u128 limit) const {
  const auto& gb = *state;
  // An active port that reports idle does not block the skip.
  const bool serial_quiet =
      gb.mem.driver.serial_activity == SerialActivity::Quiet || io::device(gb.mem.serial).idle();
  if (!serial_quiet) return 0;
  if (interrupts_timers::dispatch_pending(gb)) return 0;
  // The steps that end before the line does.
  const std::uint64_t to_line_end = gb.mem.display->cycles_to_line_end();
  // With the line ending 10 cycles away and 4-cycle steps, 2 steps fit. The step that ends the
  // line goes through step().
  const std::uint64_t display_quiet = to_line_end == 0 ? 0 : (to_line_end - 1) / kHaltStepCycles;
  std::uint64_t quiet = std::min({interrupts_timers::quiet_halted_timer_steps(gb), display_quiet,
                                  halt_steps_until(limit)});
  if (next_input_event) quiet = std::min(quiet, halt_steps_until(*next_input_event));
  // 0 sends advance to a single step.
  return quiet;
}

template <class S, class A, class L>
inline void Gameboy<S, A, L>::skip_quiet_halt_steps(std::uint64_t steps) {
  auto& gb = *state;
  auto& mem = gb.mem;
  const std::uint64_t skipped = steps * kHaltStepCycles;
  gb.pass_time(skipped);
  cycles += skipped;
  halt_cycles += skipped;
  // No line completes within: the display and the sound only count, as after a run.
  mem.catch_up_devices();
  interrupts_timers::skip_halted_timer_steps(gb, steps);
  // The timers are level after the skip, so catch_up_timers does not count it again.
  timers_clock = mem.driver.clock;
}

template <class S, class A, class L>
inline void Gameboy<S, A, L>::update_serial() {
  auto& mem = state->mem;
  // A quiet port is not polled at all.
  if (mem.driver.serial_activity == SerialActivity::Quiet) return;
  const bool request = io::device(mem.serial).update_serial(cycles);
  if (request) mem.if_register() |= interrupts_timers::kSerialBit;
  // Activity is worked out again after a request or a register change; a Busy port stays Busy
  // until it requests.
  if (request || mem.driver.serial_activity == SerialActivity::Changed) {
    mem.driver.serial_activity =
        io::device(mem.serial).idle() ? SerialActivity::Quiet : SerialActivity::Busy;
  }
}

template <class S, class A, class L>
inline void Gameboy<S, A, L>::step() {
  auto& gb = *state;
  auto& mem = gb.mem;
  // A halt stretch is logged on the first step after it ends.
  if (!mem.halted && was_halted) log_halt_cycles();
  was_halted = mem.halted;
  std::uint64_t step_cycles;
  if (mem.halted) {
    // A halted step costs kHaltStepCycles and runs no instruction.
    step_cycles = kHaltStepCycles;
    halt_cycles += kHaltStepCycles;
  } else {
    step_cycles = opcodes::exec_opcode(gb);
  }
  finish_step(step_cycles);
}

template <class S, class A, class L>
inline void Gameboy<S, A, L>::finish_step(std::uint64_t step_cycles) {
  auto& gb = *state;
  auto& mem = gb.mem;
  gb.pass_time(step_cycles);
  cycles += step_cycles;
  mem.driver.audio_cycles += step_cycles;
  // At most one audio tick per step; the remainder carries over in audio_cycles.
  if (mem.driver.audio_cycles >= kCyclesPerAudioTick) {
    mem.driver.audio_cycles -= kCyclesPerAudioTick;
    io::device(mem.channels.audio).next();
  }
  interrupts_timers::update_timers(gb, step_cycles);
  // A true result marks a completed frame.
  if (interrupts_timers::update_display_interrupts(gb, step_cycles)) [[unlikely]] log_frame_end();
  interrupts_timers::check_interrupts(gb);
  update_serial();
  // Everything has been updated for this step, so devices and timers are level with the clock, and
  // no later catch_up counts the step again.
  mem.driver.devices_clock = mem.driver.clock;
  timers_clock = mem.driver.clock;
  mem.driver.needs_full_step = false;
}

}  // namespace io

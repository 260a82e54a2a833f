#pragma once
// The driver: owns the machine, the joypad source and the storage, runs the
// instructions, brings the devices along, and paces the whole against a
// monotonic clock.
//
// Devices are caught up at their next event. Most steps change nothing in
// the timers, display or sound but their counters, so a run of instructions
// only adds up cycles until the first step that can do more: a DIV or TIMA
// increment, a line end, an interrupt to dispatch, link activity, a replay
// stamp or the slice's end. That step, and any step that touched an I/O
// register, IE, IME or the halt, gets every device update as before. A halt
// is skipped through in one go up to its next such step. With `event_driven`
// and `fast_halt` off, every step is a full one: the reference the
// event-driven driver is checked against.
//
// A run alternates two calls, made by the entry point:
//   run_until_next_sleep  poll the joypad, save the battery RAM if the game has
//                         just disabled it, then run until emulated time is
//                         ahead of real time (true) or the machine stopped (false)
//   sleep_and_draw        sleep off the lead, at most a frame's time at once,
//                         and hand back the finished frame
// The debt `time_debt` (ns) is what moves between the two: the cycles run add
// to it, measured wall-clock time takes it away. While the debt is still
// positive (a long lead at a very small speed), run_until_next_sleep runs
// nothing and the next sleep_and_draw sleeps on, so the caller serves the
// window at least once a frame however far ahead the machine is.
//
// A replay is polled where a recording polls: between one step's interrupt
// dispatch and the next instruction. A recording polls at slice starts only,
// so a replay stamp is always such a point, and a joypad interrupt its record
// raises is dispatched after the same instruction as in the recorded run.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "interrupts_timers/interrupts_timers.hpp"
#include "io/device.hpp"
#include "io/interfaces.hpp"
#include "logs/logs.hpp"
#include "opcodes/opcodes_impl.hpp"
#include "state/gb_state.hpp"
#include "state/machine_fields.hpp"
#include "state/state_archive.hpp"

namespace io {

/// Length of one clock cycle in nanoseconds (1e9 / 4194304).
inline constexpr double kCycleNanos = 238.4185791015625;
inline constexpr std::uint64_t kCyclesPerAudioTick = state::kCyclesPerSoundTick;
inline constexpr std::uint64_t kHaltStepCycles = interrupts_timers::kHaltedStepCycles;
/// Shortest sleep between two slices: four milliseconds of lag at most. A
/// wake-up costs tens of microseconds on a virtual machine, so 250 of them a
/// second stay well under a percent of a core, and a slice that is not frame
/// paced still reads the joypad four times a frame.
inline constexpr double kMinSleepNanos = 4'000'000.0;
/// The same with a link cable at work: each byte's answer waits for the next
/// wake-up, and a packet a frame takes several.
inline constexpr double kLinkedMinSleepNanos = 1'000'000.0;
/// Longest single sleep, a little over one frame at speed 1 (a frame-paced
/// slice leaves a frame's lead): the caller serves the window between two
/// sleeps, so a close is taken that soon whatever the lead.
inline constexpr double kMaxSleepNanos = 20'000'000.0;
/// Longest slice, one frame: when the host cannot keep up with the speed asked
/// for, the debt never turns positive, and without this bound one slice would
/// run on for good with the joypad, the battery save and the window unserved.
inline constexpr std::uint64_t kMaxSliceCycles = display::kCyclesPerFrame;

/// Shortest decimal text that reads back as the same float, never with an exponent.
std::string shortest_fixed(float value);

/// Seconds between two readings of a monotonic clock, never negative.
template <class Duration>
Duration non_negative(Duration d) {
  return d.count() < 0 ? Duration::zero() : d;
}

template <class S, class A, class L>
struct Gameboy {
  using Clock = std::chrono::steady_clock;
  using State = state::GBState<S, A>;
  using SerialActivity = typename state::Memory<S, A>::SerialActivity;

  std::unique_ptr<Input> input;
  std::optional<u128> next_input_event;
  u128 cycles = 0;
  L load_save;
  std::unique_ptr<State> state;
  double speed;
  double time_debt = 0.0;
  std::uint64_t halt_cycles = 0;
  /// The machine clock the timers' sub-counters were last brought up to.
  std::uint64_t timers_clock = 0;
  Clock::time_point last_sleep = Clock::now();
  Clock::time_point start_time = Clock::now();
  bool was_halted = false;
  bool was_ram_enabled = false;
  /// kCycleNanos / speed, divided once.
  double cycle_nanos;
  /// Skip through quiet stretches of a halt in one go; off only to check
  /// that skipping and stepping agree.
  bool fast_halt = true;
  /// Let the timers, display and sound catch up at their next event instead
  /// of after every instruction; off (with fast_halt) only to check that the
  /// event-driven driver and the instruction-by-instruction one agree.
  bool event_driven = true;
  /// Ahead of real time, run on to the step that completes the frame being
  /// drawn before sleeping. The next slice then starts, and reads the joypad,
  /// just before the game's vertical-blank work, and each frame reaches the
  /// window as soon as it is made: one wake-up a frame at speed 1 instead of
  /// one every few milliseconds. Off by default (a slice ends as soon as it is
  /// ahead); the program turns it on for play without a link cable, whose
  /// bytes are answered at wake-ups.
  bool frame_paced = false;

  Gameboy(std::unique_ptr<Input> joypad, S serial, A audio, L storage, double speed_factor)
      : input(std::move(joypad)),
        load_save(std::move(storage)),
        state(std::make_unique<State>(std::move(serial), std::move(audio))),
        speed(speed_factor),
        cycle_nanos(kCycleNanos / speed_factor) {
    auto& mem = state->mem;
    load_save.load_bootrom(std::span(*mem.boot_rom));
    load_save.load_rom(std::span(*mem.rom));
    if (auto error = load_save.load_external_ram(std::span(*mem.external_ram))) {
      logs::log(logs::LogLevel::Infos,
                "Loading save failed ({}). Initializing new external ram.", *error);
    }
  }

  bool run_until_next_sleep() {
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
    bool running = advance_to(start + cycles_until_ahead(debt));
    const bool ahead = debt + static_cast<double>(cycles - start) * cycle_nanos > 0.0;
    if (running && frame_paced && ahead && state->mem.display->frames_completed == frames) {
      running = run_to_frame_end();
    }
    time_debt = debt + static_cast<double>(cycles - start) * cycle_nanos;
    return running;
  }

  /// Runs unpaced to the first step boundary at or past `target`, taking
  /// replay stamps as a slice does; false once the machine has stopped.
  /// Lets a test hold two drivers at the same instruction boundaries.
  bool run_to(u128 target) {
    if (state->stopped) return close_link();
    poll_input();
    save_if_ram_disabled();
    return cycles >= target || advance_to(target);
  }

  /// Sleeps off the lead, at least kMinSleepNanos (kLinkedMinSleepNanos
  /// while the link port is busy): a slice usually ends a
  /// few microseconds ahead, and waking up that often would cost far more
  /// than the emulation itself. The next slice then runs the extra time.
  /// At most kMaxSleepNanos: what is left is slept by the next calls.
  /// Behind (a slice cut at its longest), it does not sleep at all.
  io::FramePtr sleep_and_draw() {
    if (time_debt > 0.0) {
      const bool linked = state->mem.serial_activity != SerialActivity::Quiet;
      const double debt =
          std::clamp(time_debt, linked ? kLinkedMinSleepNanos : kMinSleepNanos, kMaxSleepNanos);
      std::this_thread::sleep_for(std::chrono::nanoseconds(static_cast<std::int64_t>(debt)));
    }
    const auto now = Clock::now();
    const auto elapsed = non_negative(std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_sleep));
    time_debt -= static_cast<double>(elapsed.count());
    last_sleep = now;
    return take_frame();
  }

  /// A new pace from now on (fast-forward, or resuming after a pause). The
  /// lead or lag of the old pace is dropped, so nothing is slept off or caught
  /// up in a burst; the emulated result is the same at any pace.
  void set_speed(double speed_factor) {
    speed = speed_factor;
    cycle_nanos = kCycleNanos / speed_factor;
    time_debt = 0.0;
    last_sleep = Clock::now();
    if constexpr (requires { io::device(state->mem.channels.audio).pace_changed(speed_factor); }) {
      io::device(state->mem.channels.audio).pace_changed(speed_factor);
    }
  }

  /// Writes the whole machine to the storage's state file; the worded error
  /// on failure. Between slices only: a slice never stops mid-instruction.
  std::optional<std::string> save_state() { return load_save.save_state(encode_state()); }
  /// The last frame made and not yet shown, if any: after a slice, a rewind
  /// step or a loaded state.
  io::FramePtr take_frame() { return std::move(state->mem.display->ready_frame); }
  /// The state written when the run ends; the same file as save_state. A
  /// machine that has stopped (POWER OFF) is never written over a state
  /// file: it could only end again at once, and the file holds the state to
  /// resume from.
  std::optional<std::string> dump_state() {
    if (!state->stopped || !load_save.state_exists()) return save_state();
    logs::log(logs::LogLevel::Infos, "The machine has stopped: the state in \"{}\" is kept as it was",
              load_save.state_path);
    return std::nullopt;
  }
  /// Replaces the machine by the storage's state file. A refused state leaves
  /// the machine as it was and returns the worded refusal; so does the state
  /// of a machine that had stopped, which would end the run at once.
  std::optional<std::string> load_state() {
    auto read = load_save.load_state();
    if (!read.machine) return read.refusal;
    std::vector<std::uint8_t> before = encode_state();
    if (auto reason = restore_state(*read.machine)) {
      return load_save.state_refusal(fmt::format("it is damaged ({})", *reason));
    }
    if (state->stopped) {
      restore_state(before);
      return load_save.state_refusal("it is of a machine that had stopped (POWER OFF)");
    }
    return std::nullopt;
  }

  /// The driver's counters, then the machine (state/machine_fields.hpp).
  template <class Ar>
  void visit_state(Ar& ar) {
    state->mem.channels.settle();
    ar.field(cycles);
    ar.bounded(state->mem.audio_cycles, std::uint64_t{0}, kCyclesPerAudioTick - 1,
               "the sound clock");
    ar.field(halt_cycles);
    ar.field(was_halted);
    ar.field(was_ram_enabled);
    state::visit_machine(ar, *state);
  }

  /// The machine as state bytes, uncompressed.
  std::vector<std::uint8_t> encode_state() {
    state::StateWriter writer;
    // About 160 KiB, mostly the memories and the picture: one allocation.
    writer.bytes.reserve(192 * 1024);
    visit_state(writer);
    return std::move(writer.bytes);
  }

  /// Replaces the machine by `bytes` from encode_state; the reason when they
  /// are refused, and then nothing has changed.
  std::optional<std::string> restore_state(std::span<const std::uint8_t> bytes) {
    state::StateReader check{bytes};
    visit_state(check);
    if (auto refusal = check.finish()) return refusal;
    align_sound_clock(bytes);
    state::StateReader apply{bytes, true};
    visit_state(apply);
    auto& mem = state->mem;
    mem.serial_activity = SerialActivity::Changed;
    mem.clock = static_cast<std::uint64_t>(cycles);
    mem.devices_clock = mem.clock;
    timers_clock = mem.clock;
    next_input_event.reset();
    // The window shows the loaded picture at once, even while nothing runs.
    mem.display->ready_frame = std::make_unique<io::Frame>(*mem.display->frame);
    return std::nullopt;
  }

 private:
  /// The machine has stopped: the link cable is closed, so a partner
  /// waiting on it hears the end. False, for the callers to return.
  bool close_link() {
    io::device(state->mem.serial).close_serial();
    return false;
  }

  /// Sound ticks so far: the audio device has been asked for this many samples.
  static u128 sound_ticks(u128 cycle_count, std::uint64_t pending) {
    return (cycle_count - pending) / kCyclesPerAudioTick;
  }

  /// The audio device alternates left and right samples by the count of ticks
  /// it has seen. A state taken between the two of a pair gets one filler tick
  /// first, so the notes go on from where they were, on their own sides.
  void align_sound_clock(std::span<const std::uint8_t> bytes) {
    state::StateReader head{bytes, true};
    u128 loaded_cycles = 0;
    std::uint64_t loaded_pending = 0;
    head.field(loaded_cycles);
    head.field(loaded_pending);
    const u128 now = sound_ticks(cycles, state->mem.audio_cycles);
    if ((now & 1) != (sound_ticks(loaded_cycles, loaded_pending) & 1)) {
      io::device(state->mem.channels.audio).next();
    }
  }

  /// Slice start (and replay re-poll): joypad bytes, joypad interrupt. A
  /// state save is the run loop's business, between slices, whatever key or
  /// button asked for it: one place saves, one place reports.
  void poll_input() {
    next_input_event = input->update_events(cycles);
    const std::uint8_t action = input->get_action_gamepad_reg();
    const std::uint8_t direction = input->get_direction_gamepad_reg();
    auto& mem = state->mem;
    const std::uint8_t old = mem.joypad;
    const bool pressed = mem.joypad_select_action ? ((old >> 4) & ~action & 0x0F) != 0
                                                  : (old & ~direction & 0x0F) != 0;
    if (pressed) mem.if_register() |= interrupts_timers::kJoypadBit;
    mem.joypad = static_cast<std::uint8_t>((action << 4) | (direction & 0x0F));
  }

  /// The battery RAM is written when the game has disabled it since the last
  /// slice start. Enabling, writing and disabling within one slice counts too:
  /// at high speed a whole save fits in one slice and would otherwise be lost.
  void save_if_ram_disabled() {
    auto& mem = state->mem;
    if ((was_ram_enabled || mem.ram_enable_seen) && !mem.ram_enabled) {
      if (auto error = load_save.save_external_ram(std::span(*mem.external_ram))) {
        logs::elog(logs::LogLevel::Error, "Failed to save external RAM ({})", *error);
      }
    }
    was_ram_enabled = mem.ram_enabled;
    mem.ram_enable_seen = false;
  }

  /// A frame's end, with the cycles of the halt it falls in so far: the busy
  /// cycles benchmark splits halts that span frame ends with it.
  void log_frame_end() const {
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

  void log_halt_cycles() {
    if (logs::enabled(logs::LogLevel::HaltCycles)) {
      const auto elapsed = non_negative(Clock::now() - start_time);
      const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
      const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
      const float seconds = static_cast<float>(secs.count()) +
                            static_cast<float>(nanos.count()) / 1000000000.0f;
      const float rate = static_cast<float>(cycles) / seconds;
      logs::log(logs::LogLevel::HaltCycles, "Halt cycles {} (system average speed: {}Hz)",
                halt_cycles, shortest_fixed(rate));
    }
    halt_cycles = 0;
  }

  /// Ahead of time: the fewest cycles after which emulated time is ahead
  /// with the lead `debt` (ns, not positive), and at most a slice.
  u128 cycles_until_ahead(double debt) const {
    const auto ahead = [&](std::uint64_t n) {
      return debt + static_cast<double>(n) * cycle_nanos > 0.0;
    };
    const double estimate = std::floor(-debt / cycle_nanos) + 1.0;
    if (!(estimate < static_cast<double>(kMaxSliceCycles))) return kMaxSliceCycles;
    // The estimate is off by a rounding at most: settle it by the same sum
    // the slice's end will make.
    auto n = static_cast<std::uint64_t>(std::max(estimate, 1.0));
    while (n > 1 && ahead(n - 1)) --n;
    while (n < kMaxSliceCycles && !ahead(n)) ++n;
    return n;
  }

  /// Runs on to the step that completes the frame the display is drawing,
  /// unless a link transfer is under way or the LCD is off.
  bool run_to_frame_end() {
    if (state->mem.serial_activity != SerialActivity::Quiet) return true;
    catch_up();
    const std::uint64_t remaining = state->mem.display->cycles_to_frame_end();
    if (remaining == UINT64_MAX) return true;
    return advance_to(cycles + std::max<std::uint64_t>(remaining, 1));
  }

  /// Runs up to the first step boundary at or past `target`; false once stopped.
  bool advance_to(u128 target) {
    while (true) {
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

  /// One stretch that ends at `limit` at the latest: a run of instructions
  /// up to the next device event, a halt skipped through up to its next
  /// event, or one full step.
  void advance(u128 limit) {
    const auto& mem = state->mem;
    if (mem.halted && was_halted) {
      if (const std::uint64_t quiet = fast_halt ? quiet_halt_steps(limit) : 0; quiet > 0) {
        skip_quiet_halt_steps(quiet);
        return;
      }
    } else if (event_driven && runs_quietly()) {
      // A replay stamp is polled after the first step that reaches it.
      const u128 end = next_input_event ? std::min(limit, *next_input_event) : limit;
      if (end > cycles) {
        const u128 budget = end - cycles;
        run_instructions(budget > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(budget));
        return;
      }
    }
    step();
  }

  /// True when the next instructions leave the devices nothing to do but
  /// count, DIV and TIMA aside: no interrupt to dispatch, no link activity,
  /// no halt to enter or leave.
  bool runs_quietly() const {
    const auto& gb = *state;
    const auto& mem = gb.mem;
    if (mem.halted || was_halted || gb.stopped) return false;
    if (mem.serial_activity != SerialActivity::Quiet) return false;
    return !interrupts_timers::dispatch_pending(gb);
  }

  /// Executes instructions for at least `budget` cycles and stops at the
  /// first boundary past it, each step adding only its cycles. A step that
  /// starts at or past the timers' next increment gets its timer update and
  /// no more; a step that completes a line, or that left a mark for the
  /// devices (an I/O write, IME, HALT, STOP), is finished as a full step and
  /// ends the run, as does a timer overflow's interrupt request.
  void run_instructions(std::uint64_t budget) {
    auto& gb = *state;
    auto& mem = gb.mem;
    const std::uint64_t start = mem.clock;
    const std::uint64_t end = start + std::min(budget, UINT64_MAX - start);
    const std::uint64_t line_due = start + std::min(mem.display->cycles_to_line_end(), UINT64_MAX - start);
    std::uint64_t timers_due = start + interrupts_timers::quiet_timer_cycles(gb);
    mem.needs_full_step = false;
    while (true) {
      const std::uint64_t stretch_end = std::min(end, timers_due);
      while (mem.clock < stretch_end) {
        const std::uint64_t step_cycles = opcodes::exec_opcode(gb);
        if (mem.needs_full_step || mem.clock + step_cycles >= line_due) [[unlikely]] {
          return finish_run_with_full_step(start, step_cycles);
        }
        mem.clock += step_cycles;
        gb.cpu.dbg_cycle_counter += step_cycles;
      }
      if (mem.clock >= end) break;
      const std::uint64_t step_cycles = opcodes::exec_opcode(gb);
      if (mem.needs_full_step || mem.clock + step_cycles >= line_due) {
        return finish_run_with_full_step(start, step_cycles);
      }
      if (timer_step(step_cycles)) {
        // An overflow's request: the step ends with the interrupt check.
        cycles += mem.clock - start;
        catch_up();
        interrupts_timers::check_interrupts(gb);
        return;
      }
      timers_due = mem.clock + interrupts_timers::quiet_timer_cycles(gb);
    }
    cycles += mem.clock - start;
    catch_up();
  }

  void finish_run_with_full_step(std::uint64_t start, std::uint64_t step_cycles) {
    cycles += state->mem.clock - start;
    catch_up();
    finish_step(step_cycles);
  }

  /// The timers' update of a step that the devices otherwise only count;
  /// true when it raised an interrupt request.
  bool timer_step(std::uint64_t step_cycles) {
    auto& gb = *state;
    auto& mem = gb.mem;
    catch_up_timers();
    const std::uint8_t requests = mem.if_register();
    interrupts_timers::update_timers(gb, step_cycles);
    mem.clock += step_cycles;
    gb.cpu.dbg_cycle_counter += step_cycles;
    timers_clock = mem.clock;
    return mem.if_register() != requests;
  }

  /// Brings the timers, the display and the sound up to the machine clock.
  void catch_up() {
    catch_up_timers();
    state->mem.catch_up_devices();
  }

  void catch_up_timers() {
    auto& gb = *state;
    const std::uint64_t lag = gb.mem.clock - timers_clock;
    timers_clock = gb.mem.clock;
    gb.div_counter += lag;
    gb.tima_counter += lag;
  }

  /// Halted steps until the count reaches `target`; at least one.
  std::uint64_t halt_steps_until(u128 target) const {
    if (target <= cycles) return 1;
    const u128 steps = (target - cycles + kHaltStepCycles - 1) / kHaltStepCycles;
    return steps > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(steps);
  }

  /// Halted steps after which nothing but counters change: no TIMA overflow,
  /// no line end, no dispatch, no link activity; the last of them reaches
  /// `limit` or a replay stamp at most, which is then taken after them as
  /// after stepping them.
  std::uint64_t quiet_halt_steps(u128 limit) const {
    const auto& gb = *state;
    const bool serial_quiet =
        gb.mem.serial_activity == SerialActivity::Quiet || io::device(gb.mem.serial).idle();
    if (!serial_quiet) return 0;
    if (interrupts_timers::dispatch_pending(gb)) return 0;
    // The steps that end before the line does.
    const std::uint64_t to_line_end = gb.mem.display->cycles_to_line_end();
    const std::uint64_t display_quiet = to_line_end == 0 ? 0 : (to_line_end - 1) / kHaltStepCycles;
    std::uint64_t quiet = std::min({interrupts_timers::quiet_halted_timer_steps(gb), display_quiet,
                                    halt_steps_until(limit)});
    if (next_input_event) quiet = std::min(quiet, halt_steps_until(*next_input_event));
    return quiet;
  }

  /// Runs `steps` quiet halted steps at once, with the same effect as stepping them.
  void skip_quiet_halt_steps(std::uint64_t steps) {
    auto& gb = *state;
    auto& mem = gb.mem;
    const std::uint64_t skipped = steps * kHaltStepCycles;
    cycles += skipped;
    mem.clock += skipped;
    gb.cpu.dbg_cycle_counter += skipped;
    halt_cycles += skipped;
    // No line completes within: the display and the sound only count, as after a run.
    mem.catch_up_devices();
    interrupts_timers::skip_halted_timer_steps(gb, steps);
    timers_clock = mem.clock;
  }

  /// The link port's update, skipped while the port has said it is idle; it
  /// is asked again after a register write or a finished transfer.
  void update_serial() {
    auto& mem = state->mem;
    if (mem.serial_activity == SerialActivity::Quiet) return;
    const bool request = io::device(mem.serial).update_serial(cycles);
    if (request) mem.if_register() |= interrupts_timers::kSerialBit;
    if (request || mem.serial_activity == SerialActivity::Changed) {
      mem.serial_activity =
          io::device(mem.serial).idle() ? SerialActivity::Quiet : SerialActivity::Busy;
    }
  }

  /// One instruction (or halted step) with every device update after it.
  void step() {
    auto& gb = *state;
    auto& mem = gb.mem;
    if (!mem.halted && was_halted) log_halt_cycles();
    was_halted = mem.halted;
    std::uint64_t step_cycles;
    if (mem.halted) {
      step_cycles = kHaltStepCycles;
      halt_cycles += kHaltStepCycles;
    } else {
      step_cycles = opcodes::exec_opcode(gb);
    }
    finish_step(step_cycles);
  }

  /// The devices' part of a step, from devices that stand at its start.
  void finish_step(std::uint64_t step_cycles) {
    auto& gb = *state;
    auto& mem = gb.mem;
    cycles += step_cycles;
    mem.clock += step_cycles;
    gb.cpu.dbg_cycle_counter += step_cycles;
    mem.audio_cycles += step_cycles;
    if (mem.audio_cycles >= kCyclesPerAudioTick) {
      mem.audio_cycles -= kCyclesPerAudioTick;
      io::device(mem.channels.audio).next();
    }
    interrupts_timers::update_timers(gb, step_cycles);
    if (interrupts_timers::update_display_interrupts(gb, step_cycles)) [[unlikely]] log_frame_end();
    interrupts_timers::check_interrupts(gb);
    update_serial();
    mem.devices_clock = mem.clock;
    timers_clock = mem.clock;
    mem.needs_full_step = false;
  }
};

}  // namespace io

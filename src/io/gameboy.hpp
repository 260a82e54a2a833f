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

//
// This header declares the driver; its member functions, and through them the
// instruction set, are compiled where a machine is built from a pair of
// devices: gameboy_impl.hpp, included once per machine type (the program's in
// main/machine.cpp). Code that only runs a machine includes this header alone.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "interrupts_timers/interrupts_timers.hpp"
#include "io/device.hpp"
#include "io/interfaces.hpp"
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

  Gameboy(std::unique_ptr<Input> joypad, S serial, A audio, L storage, double speed_factor);

  bool run_until_next_sleep();

  /// Runs unpaced to the first step boundary at or past `target`, taking
  /// replay stamps as a slice does; false once the machine has stopped.
  /// Lets a test hold two drivers at the same instruction boundaries.
  bool run_to(u128 target);

  /// Sleeps off the lead, at least kMinSleepNanos (kLinkedMinSleepNanos
  /// while the link port is busy): a slice usually ends a
  /// few microseconds ahead, and waking up that often would cost far more
  /// than the emulation itself. The next slice then runs the extra time.
  /// At most kMaxSleepNanos: what is left is slept by the next calls.
  /// Behind (a slice cut at its longest), it does not sleep at all.
  io::FramePtr sleep_and_draw();

  /// A new pace from now on (fast-forward, or resuming after a pause). The
  /// lead or lag of the old pace is dropped, so nothing is slept off or caught
  /// up in a burst; the emulated result is the same at any pace.
  void set_speed(double speed_factor);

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
  std::optional<std::string> dump_state();
  /// Replaces the machine by the storage's state file. A refused state leaves
  /// the machine as it was and returns the worded refusal; so does the state
  /// of a machine that had stopped, which would end the run at once.
  std::optional<std::string> load_state();

  /// The driver's counters, then the machine (state/machine_fields.hpp).
  template <class Ar>
  void visit_state(Ar& ar) {
    state->mem.channels.settle();
    ar.field(cycles);
    ar.bounded(state->mem.driver.audio_cycles, std::uint64_t{0}, kCyclesPerAudioTick - 1,
               "the sound clock");
    ar.field(halt_cycles);
    ar.field(was_halted);
    ar.field(was_ram_enabled);
    state::visit_machine(ar, *state);
  }

  /// The machine as state bytes, uncompressed.
  std::vector<std::uint8_t> encode_state();

  /// Replaces the machine by `bytes` from encode_state; the reason when they
  /// are refused, and then nothing has changed.
  std::optional<std::string> restore_state(std::span<const std::uint8_t> bytes);

 private:
  /// The machine has stopped: the link cable is closed, so a partner
  /// waiting on it hears the end. False, for the callers to return.
  bool close_link() {
    io::device(state->mem.serial).close_serial();
    return false;
  }

  /// Sound ticks so far: the audio device has been asked for this many samples.
  static u128 sound_ticks(u128 cycle_count, std::uint64_t pending);

  /// The audio device alternates left and right samples by the count of ticks
  /// it has seen. A state taken between the two of a pair gets one filler tick
  /// first, so the notes go on from where they were, on their own sides.
  void align_sound_clock(std::span<const std::uint8_t> bytes);

  /// Slice start (and replay re-poll): joypad bytes, joypad interrupt. A
  /// state save is the run loop's business, between slices, whatever key or
  /// button asked for it: one place saves, one place reports.
  void poll_input();

  /// The battery RAM is written when the game has disabled it since the last
  /// slice start. Enabling, writing and disabling within one slice counts too:
  /// at high speed a whole save fits in one slice and would otherwise be lost.
  void save_if_ram_disabled();

  /// A frame's end, with the cycles of the halt it falls in so far: the busy
  /// cycles benchmark splits halts that span frame ends with it.
  void log_frame_end() const;

  void log_halt_cycles();

  /// Ahead of time: the fewest cycles after which emulated time is ahead
  /// with the lead `debt` (ns, not positive), and at most a slice.
  u128 cycles_until_ahead(double debt) const;

  /// Runs on to the step that completes the frame the display is drawing,
  /// unless a link transfer is under way or the LCD is off.
  bool run_to_frame_end();

  /// Runs up to the first step boundary at or past `target`; false once stopped.
  bool advance_to(u128 target);

  /// One stretch that ends at `limit` at the latest: a run of instructions
  /// up to the next device event, a halt skipped through up to its next
  /// event, or one full step.
  void advance(u128 limit);

  /// True when the next instructions leave the devices nothing to do but
  /// count, DIV and TIMA aside: no interrupt to dispatch, no link activity,
  /// no halt to enter or leave.
  bool runs_quietly() const;

  /// Executes instructions for at least `budget` cycles and stops at the
  /// first boundary past it, each step adding only its cycles. A step that
  /// starts at or past the timers' next increment gets its timer update and
  /// no more; a step that completes a line, or that left a mark for the
  /// devices (an I/O write, IME, HALT, STOP), is finished as a full step and
  /// ends the run, as does a timer overflow's interrupt request.
  void run_instructions(std::uint64_t budget);

  void finish_run_with_full_step(std::uint64_t start, std::uint64_t step_cycles);

  /// Brings `cycles` up to the clock, which stood at `start` when the run
  /// began. The driver's total follows the machine's time (GBState::pass_time)
  /// at the end of each stretch, a step adding its own and a run of
  /// instructions settling its sum once: adding to it at every instruction
  /// cost the busy loop 4% of its speed.
  void settle_cycles(std::uint64_t start) { cycles += state->mem.driver.clock - start; }

  /// The timers' update of a step that the devices otherwise only count;
  /// true when it raised an interrupt request.
  bool timer_step(std::uint64_t step_cycles);

  /// Brings the timers, the display and the sound up to the machine clock.
  void catch_up();

  void catch_up_timers();

  /// Halted steps until the count reaches `target`; at least one.
  std::uint64_t halt_steps_until(u128 target) const;

  /// Halted steps after which nothing but counters change: no TIMA overflow,
  /// no line end, no dispatch, no link activity; the last of them reaches
  /// `limit` or a replay stamp at most, which is then taken after them as
  /// after stepping them.
  std::uint64_t quiet_halt_steps(u128 limit) const;

  /// Runs `steps` quiet halted steps at once, with the same effect as stepping them.
  void skip_quiet_halt_steps(std::uint64_t steps);

  /// The link port's update, skipped while the port has said it is idle; it
  /// is asked again after a register write or a finished transfer.
  void update_serial();

  /// One instruction (or halted step) with every device update after it.
  void step();

  /// The devices' part of a step, from devices that stand at its start.
  void finish_step(std::uint64_t step_cycles);
};

}  // namespace io

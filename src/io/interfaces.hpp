#pragma once
// The host devices as the machine sees them. Each desktop device implements one
// of these; the core reaches the joypad and the storage through them and is a
// template over the serial and audio device types.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "io/types.hpp"

namespace state {
template <class S, class A>
struct GBState;
}

namespace io {

/// The joypad source. The driver calls the four operations together, in order.
struct Input {
  virtual ~Input() = default;
  /// Takes in what happened since the last call; a replay returns the stamp of
  /// its next record, every other source nothing.
  virtual std::optional<u128> update_events(u128 cycles) = 0;
  /// Bit 0 A, 1 B, 2 Select, 3 Start; 0 while held.
  virtual std::uint8_t get_action_gamepad_reg() = 0;
  /// Bit 0 Right, 1 Left, 2 Up, 3 Down; 0 while held.
  virtual std::uint8_t get_direction_gamepad_reg() = 0;
  /// True when the user asks for a state save through this source. The
  /// driver does not act on it: the desktop's keys and buttons ask through
  /// the host actions, which the run loop takes between slices.
  virtual bool save_state() = 0;
};

/// The link-cable port behind FF01/FF02.
struct Serial {
  virtual ~Serial() = default;
  virtual std::uint8_t read_data() = 0;
  virtual std::uint8_t read_control() = 0;
  virtual void write_data(std::uint8_t value) = 0;
  virtual void write_control(std::uint8_t value) = 0;
  /// Called after every instruction; true requests the serial interrupt.
  virtual bool update_serial(u128 cycles) = 0;
  /// Called once when the machine stops by itself.
  virtual void close_serial() = 0;
  /// True while `update_serial` would request nothing and change nothing for
  /// any cycle count, until the next register write. Lets the driver skip
  /// through long halts; a port with a cable says false.
  virtual bool idle() const { return false; }
};

/// A sample source; `right` selects the right sample of a stereo frame.
struct Wave {
  virtual ~Wave() = default;
  virtual std::optional<float> next(bool right) = 0;
  /// `out.size()` samples in a row, the first for the right side when
  /// `first_right`, then alternating; a missing sample is 0.
  virtual void next_samples(std::span<float> out, bool first_right) {
    bool right = first_right;
    for (float& sample : out) {
      sample = next(right).value_or(0.0f);
      right = !right;
    }
  }
  /// Moves on by `count` samples as `next_samples` would, without making
  /// them: a run with nothing to play keeps its notes where a player's are.
  virtual void skip(std::uint64_t count, bool first_right) {
    std::array<float, 64> scratch;
    while (count > 0) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, scratch.size()));
      next_samples(std::span(scratch).first(n), first_right);
      if (n % 2 == 1) first_right = !first_right;
      count -= n;
    }
  }
};

/// The sound output. `next` runs once per 32 emulated cycles on the machine thread.
struct Audio {
  virtual ~Audio() = default;
  virtual void attach_wave(std::unique_ptr<Wave> wave) = 0;
  virtual void next() = 0;
  /// `ticks` calls of `next` in one: the driver settles the ticks of a whole
  /// run of instructions at once.
  virtual void advance(std::uint64_t ticks) {
    for (; ticks > 0; --ticks) next();
  }
  /// The machine runs at a new pace from now on (fast-forward, or resuming
  /// after a pause at `speed`); playback follows it at once.
  virtual void pace_changed(double speed) { (void)speed; }
  /// Brings the notes up to every tick handed over so far. A device that
  /// plays nothing may keep its ticks until a sound register or a state
  /// needs the notes, which come before that.
  virtual void settle() {}
};

/// The picture output, owned by the entry point.
struct Window {
  virtual ~Window() = default;
  /// Hands a finished frame over; true when the user asked to close the window.
  virtual bool update(FramePtr frame) = 0;
  /// The run loop paused or resumed the machine; a window says so in its title.
  virtual void show_paused(bool paused) { (void)paused; }
  /// A short line for the player over the picture, never in the frame; a
  /// window without a picture drops it.
  virtual void show_message(std::string_view text) { (void)text; }
};

/// The message from the window side: the user asked to close the window.
struct WindowSignal {};

}  // namespace io

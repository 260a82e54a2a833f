#pragma once
// The host keys: what the player asks of the program itself rather than of the
// game (pause, fast-forward, save states, rewind). The window thread posts the
// keyboard's, the Gamepad (machine thread) the controller's; the run loop on
// the machine thread takes them between slices.
//
// Presses are queued in order, so a tap shorter than a slice is never lost.
// Holds are levels, kept per source so that the keyboard releasing Tab does
// not end a fast-forward that the pad's shoulder still holds.
//
// `actions_lock` guards everything below it; it is held only for one push,
// take or flag change.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace desktop {

/// One press, acted on once.
enum class HostAction : std::uint8_t {
  TogglePause,  // P, the pad's Guide
  SaveState,    // F5, the pad's North: into the chosen slot
  LoadState,    // F8, the pad's West: from the chosen slot
  SelectSlot,   // 1 to 9
  ToggleMute,   // M
};

/// The state slots: 1 is the state file itself, 2 to 9 files beside it.
inline constexpr int kFirstSlot = 1;
inline constexpr int kLastSlot = 9;

/// A press as queued: the action, and for SelectSlot the slot.
struct HostPress {
  HostAction action = HostAction::TogglePause;
  int slot = 0;
  HostPress() = default;
  // A plain action converts, so a press compares with the action it is.
  HostPress(HostAction pressed, int chosen_slot = 0) : action(pressed), slot(chosen_slot) {}
  bool operator==(const HostPress&) const = default;
};

/// Held for as long as the key or button is down.
enum class HostHold : std::uint8_t {
  FastForward,  // Tab, the pad's right shoulder
  Rewind,       // R, the pad's left shoulder
};
inline constexpr std::size_t kHostHoldCount = 2;

enum class HoldSource : std::uint8_t { Keyboard, Gamepad };

struct HostActions {
  void post(HostPress press);
  void set_held(HostHold hold, HoldSource source, bool held);
  /// Everything this source held is let go (the window closed, the pad left).
  void release_all(HoldSource source);

  /// The oldest press not yet taken; never waits.
  std::optional<HostPress> take();
  /// True while any source holds it.
  bool held(HostHold hold) const;
  /// Waits until a press is posted or `timeout` passes; for a paused loop,
  /// which has nothing else to do.
  void wait_for_press(std::chrono::milliseconds timeout);

  /// The window is minimised or another window has the keyboard: a level
  /// the window thread keeps, like a hold.
  void set_window_away(bool away);
  bool window_away() const;

 private:
  mutable std::mutex actions_lock_;
  std::condition_variable pressed_;
  std::deque<HostPress> presses_;
  std::array<std::uint8_t, kHostHoldCount> holders_{};  // a bit per HoldSource
  bool window_away_ = false;
};

}  // namespace desktop

#pragma once
// The last 30 seconds (or the length the settings choose) of play: every
// picture the machine made, packed, and a packed machine state every 10
// frames' worth of cycles to go on from, oldest first.
//
//   take_picture  after a slice that completed a frame
//   take          a state, when due: an interval after the last one taken,
//                 or at once when the count went backwards (a state was loaded)
//   step_back     the newest picture leaves, and with it the states taken
//                 after it; play would go on from the newest state left,
//                 which is at most an interval before that picture
//   resume        play goes on from that state: the pictures after it go
// The oldest state goes when the ring holds its length or its byte budget is
// spent, and with it the pictures that no state is left before.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "desktop/rewind/packed_picture.hpp"
#include "display/display.hpp"
#include "io/types.hpp"

namespace desktop {

inline constexpr std::uint64_t kRewindIntervalFrames = 10;
inline constexpr io::u128 kRewindIntervalCycles = kRewindIntervalFrames * display::kCyclesPerFrame;
inline constexpr int kRewindFramesPerSecond = 60;
/// How many states hold `seconds` of play: one more than the intervals, so
/// the oldest picture still has a state before it.
constexpr std::size_t rewind_states_for(int seconds) {
  return static_cast<std::size_t>(seconds) * kRewindFramesPerSecond / kRewindIntervalFrames + 1;
}
constexpr std::size_t rewind_pictures_for(int seconds) {
  return static_cast<std::size_t>(seconds) * kRewindFramesPerSecond;
}
inline constexpr int kRewindSeconds = 30;
inline constexpr std::size_t kRewindMaxBytes = 64 * 1024 * 1024;

struct RewindRing {
  struct State {
    /// Counts the states ever taken: which pictures came after which state.
    std::uint64_t serial = 0;
    io::u128 cycles = 0;
    std::vector<std::uint8_t> packed;
  };
  struct Picture {
    /// The newest state taken before it.
    std::uint64_t after_state = 0;
    PackedPicture shades{};
  };

  std::deque<State> states;
  std::deque<Picture> pictures;
  /// What the states and pictures hold.
  std::size_t bytes = 0;
  std::uint64_t states_taken = 0;
  std::optional<io::u128> last_taken;
  std::size_t max_states = rewind_states_for(kRewindSeconds);
  std::size_t max_pictures = rewind_pictures_for(kRewindSeconds);
  std::size_t max_bytes = kRewindMaxBytes;

  /// The length of play kept.
  void keep_seconds(int seconds);
  /// Whether the machine at `cycles` is due for a state.
  bool due(io::u128 cycles) const;
  /// Keeps a packed state taken at `cycles`, dropping the oldest over budget.
  void take(io::u128 cycles, std::vector<std::uint8_t> packed);
  /// Keeps the picture just completed; none before the first state.
  void take_picture(const io::Frame& frame);
  /// The newest picture, which leaves the ring with the states taken after
  /// it; nothing when no picture is left.
  std::optional<Picture> step_back();
  /// The state play goes on from after the last step back: the newest.
  const State* resume_point() const { return states.empty() ? nullptr : &states.back(); }
  /// Play goes on from the resume point: the pictures made after it go, and
  /// the next state is due an interval after it.
  void resume();

 private:
  void trim();
};

}  // namespace desktop

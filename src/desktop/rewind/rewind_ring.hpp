#pragma once
// The last 30 seconds (or the length the settings choose) of play as packed machine states, one every 15 frames'
// worth of cycles, newest last. Holding the rewind key walks back through
// them; play that goes on afterwards replaces what was walked over.
//
//   take   due when a state's interval has passed since the last one taken,
//          or when the count went backwards (a state was loaded)
//   step   the newest state is handed out and leaves the ring
// The oldest state goes when the ring holds 30 seconds or its byte budget is
// spent, whichever comes first.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "display/display.hpp"
#include "io/types.hpp"

namespace desktop {

inline constexpr std::uint64_t kRewindIntervalFrames = 15;
inline constexpr io::u128 kRewindIntervalCycles = kRewindIntervalFrames * display::kCyclesPerFrame;
/// How many states hold `seconds` of play at 60 frames a second.
constexpr std::size_t rewind_states_for(int seconds) {
  return static_cast<std::size_t>(seconds) * 60 / kRewindIntervalFrames;
}
/// 30 seconds unless the settings choose another length.
inline constexpr std::size_t kRewindStates = rewind_states_for(30);
inline constexpr std::size_t kRewindMaxBytes = 64 * 1024 * 1024;

struct RewindRing {
  struct Entry {
    io::u128 cycles = 0;
    std::vector<std::uint8_t> packed;
  };

  std::deque<Entry> entries;
  std::size_t bytes = 0;
  std::optional<io::u128> last_taken;
  std::size_t max_states = kRewindStates;
  std::size_t max_bytes = kRewindMaxBytes;

  /// Whether the machine at `cycles` is due for a state.
  bool due(io::u128 cycles) const;
  /// Keeps a packed state taken at `cycles`, dropping the oldest over budget.
  void take(io::u128 cycles, std::vector<std::uint8_t> packed);
  /// The newest state, which leaves the ring; nothing when it is empty.
  std::optional<Entry> step_back();
};

}  // namespace desktop

#include "desktop/rewind/rewind_ring.hpp"

#include <utility>

namespace desktop {

bool RewindRing::due(io::u128 cycles) const {
  if (!last_taken) return true;
  return cycles < *last_taken || cycles - *last_taken >= kRewindIntervalCycles;
}

void RewindRing::take(io::u128 cycles, std::vector<std::uint8_t> packed) {
  last_taken = cycles;
  bytes += packed.size();
  entries.push_back({cycles, std::move(packed)});
  while (!entries.empty() && (entries.size() > max_states || bytes > max_bytes)) {
    bytes -= entries.front().packed.size();
    entries.pop_front();
  }
}

std::optional<RewindRing::Entry> RewindRing::step_back() {
  if (entries.empty()) return std::nullopt;
  Entry newest = std::move(entries.back());
  entries.pop_back();
  bytes -= newest.packed.size();
  // The next state is due an interval after the one play goes on from.
  last_taken = newest.cycles;
  return newest;
}

}  // namespace desktop

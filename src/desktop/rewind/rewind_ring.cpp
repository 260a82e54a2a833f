/*
 * Keeps rewind's states and pictures in two deques tied together by state serial numbers. bytes
 * tracks what both deques hold, so every push and pop adjusts it by the same amount. Each method
 * that adds something calls trim, which enforces the count, picture and byte limits.
 */
#include "desktop/rewind/rewind_ring.hpp"

#include <utility>

namespace desktop {

void RewindRing::keep_seconds(int seconds) {
  // For 30 seconds this gives 181 states and 1,800 pictures.
  max_states = rewind_states_for(seconds);
  max_pictures = rewind_pictures_for(seconds);
  trim();
}

bool RewindRing::due(io::u128 cycles) const {
  if (!last_taken) return true;
  // A count below the last one taken means a state was loaded, so a new state is due at once.
  return cycles < *last_taken || cycles - *last_taken >= kRewindIntervalCycles;
}

void RewindRing::take(io::u128 cycles, std::vector<std::uint8_t> packed) {
  last_taken = cycles;
  bytes += packed.size();
  states.push_back({++states_taken, cycles, std::move(packed)});
  trim();
}

void RewindRing::take_picture(const io::Frame& frame) {
  if (states.empty()) return;
  pictures.push_back({states.back().serial, {}});
  pack_picture(frame, pictures.back().shades);
  bytes += kPackedPictureBytes;
  trim();
}

std::optional<RewindRing::Picture> RewindRing::step_back() {
  if (pictures.empty()) return std::nullopt;
  Picture newest = std::move(pictures.back());
  pictures.pop_back();
  bytes -= kPackedPictureBytes;
  // The state whose serial equals the picture's after_state stays; it is the one play goes on
  // from.
  while (!states.empty() && states.back().serial > newest.after_state) {
    bytes -= states.back().packed.size();
    states.pop_back();
  }
  return newest;
}

void RewindRing::resume() {
  if (states.empty()) return;
  while (!pictures.empty() && pictures.back().after_state >= states.back().serial) {
    bytes -= kPackedPictureBytes;
    pictures.pop_back();
  }
  // With last_taken set to this state's cycles, the next state becomes due one interval after it.
  last_taken = states.back().cycles;
}

void RewindRing::trim() {
  while (true) {
    // A picture is only shown with a state before it to go on from.
    while (!pictures.empty() &&
           (states.empty() || pictures.front().after_state < states.front().serial)) {
      bytes -= kPackedPictureBytes;
      pictures.pop_front();
    }
    if (pictures.size() > max_pictures) {
      bytes -= kPackedPictureBytes;
      pictures.pop_front();
      continue;
    }
    // Dropping a state can leave pictures with no state before them, so the loop goes round again
    // and drops those first.
    if (states.empty() || (states.size() <= max_states && bytes <= max_bytes)) return;
    bytes -= states.front().packed.size();
    states.pop_front();
  }
}

}  // namespace desktop

// The PUZZLE pages' solver: every way a page can be cleared with its pairs,
// played by the game's own rules (the cartridge's rules compiled for the
// host), so a count here is a count of what a player can do.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include "rules/puzzle.h"
#include "rules/well.h"
}

namespace puzzle_solver {

/// The pages in their records, as the game walks them.
const std::uint8_t* record_of(int puzzle);

/// Every distinct place where the pair entering `well` can come to rest,
/// reached as the joypad reaches it: turns (with their push off a wall),
/// slides, falls and the end-over-end flip in a one-column gap. Two places
/// are one when they leave the same two glyphs in the same cells.
std::vector<Pair> placements(const Well& well, std::uint8_t pivot, std::uint8_t partner);

/// Locks the pair and plays the turn out: settle, dissolve, settle again.
/// Returns the chain's length (rounds dissolved, 0 for none).
int play(Well& well, const Pair& pair);

/// Settles the page and dissolves until nothing is left to go.
int resolve(Well& well);

struct Count {
  std::uint64_t ways = 0;  ///< orders of places that leave the page empty
  std::uint64_t nodes = 0; ///< places tried
  bool capped = false;     ///< the search stopped at the cap: `ways` is a lower bound
};

/// Counts the ways to clear `page` with `pairs` (a way may leave pairs
/// unused: the page is cleared the moment it is empty), trying at most
/// `node_cap` places. `cut_hopeless` leaves out pages that can no longer be
/// cleared before trying their places (the count is the same, found sooner).
Count count_ways(const Well& page, const PuzzlePairs& pairs, std::uint64_t node_cap, bool cut_hopeless = true);

} // namespace puzzle_solver

// Candidate PUZZLE pages, built backwards from the chain that clears them:
// the last group first, each earlier group slipped in under the one after
// it, then the trigger and the setup pairs taken off the top. The solver
// then says how many ways each candidate has; the pages worth keeping are
// chosen by hand from what it prints.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include "rules/puzzle.h"
#include "rules/well.h"
}

namespace puzzle_solver {

struct DesignAsk {
  int links = 5;      ///< rounds of the chain the trigger sets off
  int pairs = 8;      ///< pairs to play, the trigger included
  int blots = 0;      ///< blots cleared along the way
  int groups = 1;     ///< groups a round may dissolve at most
  int biggest_group = 4; ///< glyphs in a group at most
  int max_height = 12; ///< rows the given page may fill
};

struct Design {
  Well page;
  PuzzlePairs pairs;
};

/// One candidate, or false when this try led nowhere (the caller tries again).
bool design_page(const DesignAsk& ask, std::mt19937& random, Design& design);

/// The page's record as source for puzzle_pages.c.
std::string page_source(const Design& design, const std::string& title);

/// Plays the stored places one after another as the joypad would (turn at
/// the top, slide, hard drop). Returns the chain of each pair, or an empty
/// list when a place cannot be reached. `well` is left as the last pair leaves it.
std::vector<int> play_solution(Well& well, const PuzzlePairs& pairs);

} // namespace puzzle_solver

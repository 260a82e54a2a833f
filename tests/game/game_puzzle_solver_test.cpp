// The PUZZLE pages' solver (tools/puzzles) over every page: how many ways
// each can be cleared, the later pages having fewer; the solver's moves are
// the joypad's; and the pages added after the first 24 are the hard kind
// they claim to be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "puzzle_design.hpp"
#include "puzzle_solver.hpp"

extern "C" {
#include "rules/dissolve.h"
}

namespace {

using puzzle_solver::count_ways;
using puzzle_solver::record_of;

/// Pages an older save may have marks for, in their places.
constexpr int kFirstPages = 24;

/// Places tried at most per page: the whole test stays within seconds.
/// Every page's count completes well inside it.
constexpr std::uint64_t kNodeCap = 500'000;

/// The solver's count for every page, first to last. The first 24 pages
/// keep their places for the saves' sake; from page 25 on, fewer ways come
/// later.
constexpr std::uint64_t kWays[] = {
    9, 51, 4, 22, 3, 1, 1, 4, 2, 3, 8, 14, 16, 1, 112, 1, 1, 2, 8, 1, 4, 56, 14, 1, // pages 1-24
    1320, 1122, 792, 622, 475, 392, 318, 315, 258, 180, 143, 136,                    // pages 25-36
    120, 54, 50, 48, 31, 28, 24, 14, 12, 7, 6, 2,                                    // pages 37-48
};

struct Unpacked {
  Well page;
  PuzzlePairs pairs;
};

Unpacked unpacked(int puzzle) {
  Unpacked unpacked;
  puzzle_unpack(record_of(puzzle), &unpacked.page, &unpacked.pairs);
  return unpacked;
}

TEST(PuzzleSolver, EveryPageHasItsCountAndLaterPagesHaveFewerWays) {
  static_assert(std::size(kWays) == PUZZLE_COUNT);
  for (int puzzle = 0; puzzle < PUZZLE_COUNT; ++puzzle) {
    SCOPED_TRACE("puzzle " + std::to_string(puzzle + 1));
    const Unpacked page = unpacked(puzzle);
    const auto count = count_ways(page.page, page.pairs, kNodeCap);
    ASSERT_FALSE(count.capped) << "the count needs more than " << kNodeCap << " places";
    EXPECT_EQ(count.ways, kWays[puzzle]);
    EXPECT_GE(count.ways, 1u);
    if (puzzle > kFirstPages) {
      EXPECT_LE(kWays[puzzle], kWays[puzzle - 1]) << "more ways than the page before";
    }
  }
}

// The first page by hand: its two suns on the floor in columns 2 and 3 and
// a pair of suns. Upright in columns 1 to 4, or side by side anywhere from
// columns 0-1 to 4-5, the four touch: 4 + 5 ways.
TEST(PuzzleSolver, TheFirstPageHasTheNineWaysCountedByHand) {
  const Unpacked page = unpacked(0);
  EXPECT_EQ(count_ways(page.page, page.pairs, kNodeCap).ways, 9u);
}

// Leaving out hopeless pages early must not change a count: every one of
// the first pages small enough to search without the cut (all but one) gives
// the same number with it.
TEST(PuzzleSolver, CuttingHopelessPagesChangesNoCount) {
  int compared = 0;
  for (int puzzle = 0; puzzle < kFirstPages; ++puzzle) {
    SCOPED_TRACE("puzzle " + std::to_string(puzzle + 1));
    const Unpacked page = unpacked(puzzle);
    const auto whole = count_ways(page.page, page.pairs, kNodeCap / 4, false);
    if (whole.capped) continue;
    const auto cut = count_ways(page.page, page.pairs, kNodeCap, true);
    EXPECT_EQ(cut.ways, whole.ways);
    EXPECT_LE(cut.nodes, whole.nodes);
    ++compared;
  }
  EXPECT_GE(compared, kFirstPages - 1);
}

/// The cells a settled page holds, as text, for comparing two pages.
std::string cells_of(const Well& well) { return std::string(well.cells, well.cells + WELL_CELLS); }

// The solver tries what the joypad can do: every stored place, played from
// the top, leaves a page that one of the solver's places leaves too.
TEST(PuzzleSolver, EveryStoredPlaceIsAmongTheSolversPlaces) {
  for (int puzzle = 0; puzzle < PUZZLE_COUNT; ++puzzle) {
    SCOPED_TRACE("puzzle " + std::to_string(puzzle + 1));
    Unpacked page = unpacked(puzzle);
    Well well = page.page;
    for (int i = 0; i < page.pairs.count; ++i) {
      PuzzlePairs one = page.pairs;
      one.count = 1;
      std::copy_n(page.pairs.pivots + i, 1, one.pivots);
      std::copy_n(page.pairs.partners + i, 1, one.partners);
      std::copy_n(page.pairs.solution_columns + i, 1, one.solution_columns);
      std::copy_n(page.pairs.solution_turns + i, 1, one.solution_turns);
      Well stored = well;
      ASSERT_EQ(puzzle_solver::play_solution(stored, one).size(), 1u) << "pair " << i + 1;
      bool found = false;
      for (const Pair& place : puzzle_solver::placements(well, one.pivots[0], one.partners[0])) {
        Well tried = well;
        puzzle_solver::play(tried, place);
        found = found || cells_of(tried) == cells_of(stored);
      }
      EXPECT_TRUE(found) << "pair " << i + 1;
      well = stored;
    }
  }
}

// Pages 25 on: six to ten pairs, the last of them setting off a chain of
// five or more that leaves the page empty; the page and the places between
// them use every column of the well.
TEST(PuzzleSolver, TheLaterPagesNeedLongSetupsAndLongChains) {
  for (int puzzle = kFirstPages; puzzle < PUZZLE_COUNT; ++puzzle) {
    SCOPED_TRACE("puzzle " + std::to_string(puzzle + 1));
    const Unpacked page = unpacked(puzzle);
    EXPECT_GE(page.pairs.count, 6);
    EXPECT_LE(page.pairs.count, 10);
    std::uint8_t columns = 0;
    for (int at = 0; at < WELL_CELLS; ++at) {
      if (page.page.cells[at] != CELL_EMPTY) columns |= static_cast<std::uint8_t>(1 << (at % WELL_COLUMNS));
    }
    for (int i = 0; i < page.pairs.count; ++i) {
      const int column = page.pairs.solution_columns[i];
      const int turn = page.pairs.solution_turns[i];
      const int partner = column + (turn == TURN_RIGHT ? 1 : turn == TURN_LEFT ? -1 : 0);
      columns |= static_cast<std::uint8_t>(1 << column | 1 << partner);
    }
    EXPECT_EQ(columns, 0xFF);
    Well well = page.page;
    const auto chains = puzzle_solver::play_solution(well, page.pairs);
    ASSERT_EQ(chains.size(), page.pairs.count);
    EXPECT_GE(chains.back(), 5);
    EXPECT_TRUE(puzzle_page_clear(&well));
  }
}

} // namespace

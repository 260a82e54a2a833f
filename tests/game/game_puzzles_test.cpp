// The PUZZLE pages (cartridge/game/rules/puzzle_pages.c), compiled for the
// host: each page is a fair start (at rest, no group yet, room for the pairs
// to enter), and the place stored with every pair, played as the joypad would
// play it with the rules' own moves, clears the page with its last pair and
// not before.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

extern "C" {
#include "rules/dissolve.h"
#include "rules/puzzle.h"
#include "rules/well.h"
}

namespace {

constexpr char kCellLetters[] = ".SPRMLx";

std::string drawn(const Well& well) {
  std::string text;
  for (int row = 0; row < WELL_ROWS; ++row) {
    for (int column = 0; column < WELL_COLUMNS; ++column) text += kCellLetters[well.cells[CELL_INDEX(column, row)]];
    text += '\n';
  }
  return text;
}

/// The records one after another, as the game walks them.
const std::uint8_t* record_of(int puzzle) {
  const std::uint8_t* record = puzzle_pages;
  for (int i = 0; i < puzzle; ++i) record += puzzle_record_bytes(*record);
  return record;
}

/// Settle, dissolve, settle again until nothing is left to dissolve: the
/// turn's resolution as the game runs it a frame at a time.
void resolve(Well& well) {
  while (true) {
    well_settle(&well);
    std::uint8_t marks[WELL_CELLS];
    Marking marking;
    well_mark_groups(&well, marks, &marking);
    if (marking.cells == 0) return;
    well_dissolve(&well, marks);
  }
}

/// One pair from its entry: A or B to turn, Left or Right a column at a
/// time, then Up. Returns what went wrong, or "" when the pair landed there.
std::string play_pair(Well& well, std::uint8_t pivot, std::uint8_t partner, std::uint8_t column,
                      std::uint8_t turn) {
  if (well_entry_blocked(&well)) return "the entry is blocked";
  Pair pair;
  pair_enter(&pair, pivot, partner);
  if (turn == TURN_LEFT) {
    if (!pair_rotate(&well, &pair, -1)) return "B does not turn it";
  } else {
    for (int i = 0; i < turn; ++i) {
      if (!pair_rotate(&well, &pair, 1)) return "A does not turn it";
    }
  }
  if (pair.turn != turn) return "the turn went elsewhere";
  while (pair.column != column) {
    if (!pair_shift(&well, &pair, pair.column < column ? 1 : -1)) return "it cannot slide there";
  }
  pair_hard_drop(&well, &pair);
  pair_lock(&well, &pair);
  resolve(well);
  return "";
}

TEST(GamePuzzles, TheCountMatchesTheRecordsAndEveryPageIsAFairStart) {
  static_assert(PUZZLE_COUNT >= 20);
  EXPECT_EQ(*record_of(PUZZLE_COUNT), 0) << "the end mark right after the last page";
  for (int puzzle = 0; puzzle < PUZZLE_COUNT; ++puzzle) {
    SCOPED_TRACE("puzzle " + std::to_string(puzzle + 1));
    const std::uint8_t* record = record_of(puzzle);
    ASSERT_LE(*record >> 4, PUZZLE_ROWS_MAX);
    ASSERT_GE(*record & 0x0F, 1);
    Well well;
    PuzzlePairs pairs;
    puzzle_unpack(record, &well, &pairs);
    Well settled = well;
    EXPECT_EQ(well_fall_step(&settled), 0) << "floating cells\n" << drawn(well);
    std::uint8_t marks[WELL_CELLS];
    Marking marking;
    well_mark_groups(&well, marks, &marking);
    EXPECT_EQ(marking.cells, 0) << "a group before any pair\n" << drawn(well);
    EXPECT_FALSE(puzzle_page_clear(&well));
    for (int cell = 0; cell < WELL_CELLS; ++cell) EXPECT_LE(well.cells[cell], CELL_BLOT);
    for (int i = 0; i < pairs.count; ++i) {
      EXPECT_GE(pairs.pivots[i], 1);
      EXPECT_LE(pairs.pivots[i], GLYPH_KINDS);
      EXPECT_GE(pairs.partners[i], 1);
      EXPECT_LE(pairs.partners[i], GLYPH_KINDS);
    }
  }
}

TEST(GamePuzzles, EveryPageIsClearedByItsPairsAtTheirStoredPlaces) {
  for (int puzzle = 0; puzzle < PUZZLE_COUNT; ++puzzle) {
    SCOPED_TRACE("puzzle " + std::to_string(puzzle + 1));
    Well well;
    PuzzlePairs pairs;
    puzzle_unpack(record_of(puzzle), &well, &pairs);
    for (int i = 0; i < pairs.count; ++i) {
      EXPECT_FALSE(puzzle_page_clear(&well)) << "cleared before pair " << i + 1 << " of " << +pairs.count;
      const std::string fault = play_pair(well, pairs.pivots[i], pairs.partners[i], pairs.solution_columns[i],
                                          pairs.solution_turns[i]);
      ASSERT_EQ(fault, "") << "pair " << i + 1 << "\n" << drawn(well);
    }
    EXPECT_TRUE(puzzle_page_clear(&well)) << "left after the last pair:\n" << drawn(well);
  }
}

// A fault in the unpacking would hide behind pages that happen to work: the
// first page, cell by cell.
TEST(GamePuzzles, TheFirstPageUnpacksAsDrawn) {
  Well well;
  PuzzlePairs pairs;
  puzzle_unpack(puzzle_pages, &well, &pairs);
  std::string expected(static_cast<std::size_t>(WELL_ROWS - 1) * (WELL_COLUMNS + 1), '.');
  for (std::size_t i = WELL_COLUMNS; i < expected.size(); i += WELL_COLUMNS + 1) expected[i] = '\n';
  expected += "..SS....\n";
  EXPECT_EQ(drawn(well), expected);
  ASSERT_EQ(pairs.count, 1);
  EXPECT_EQ(pairs.pivots[0], 1);
  EXPECT_EQ(pairs.partners[0], 1);
}

}  // namespace

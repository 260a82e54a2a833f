// The game's rules (cartridge/game/rules), compiled for the host: the pair's
// moves, gravity, groups and chains, scoring, levels and their pace, the glyph
// sequence and the demo player's choices. Pages are drawn as text, row 15 (the
// floor) last.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include "rules/advisor.h"
#include "rules/chain.h"
#include "rules/dissolve.h"
#include "rules/pace.h"
#include "rules/pilot.h"
#include "rules/scoring.h"
#include "rules/sequence.h"
#include "rules/well.h"
#include "engine/input.h"
}

namespace {

// A letter's position in this string is the cell value it stands for. page() looks a letter up to
// get its cell, and rows_of() indexes the string by cell to draw it, so '.' is 0 and 'x' is 6.
constexpr char kCellLetters[] = ".SPRMLx";  // empty, sun, spire, rose, moon, leaf, blot

/// A page from rows of 8 letters; the last row given is the floor.
Well page(const std::vector<std::string>& rows) {
  Well well;
  well_clear(&well);
  // Given rows are laid against the floor: three rows fill rows 13 to 15 of the 16, and every row
  // above stays empty from well_clear. An empty list gives an empty page.
  const std::size_t first = WELL_ROWS - rows.size();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < WELL_COLUMNS; ++c) {
      const std::string letters = kCellLetters;
      well.cells[(first + r) * WELL_COLUMNS + c] = static_cast<std::uint8_t>(letters.find(rows[r][c]));
    }
  }
  return well;
}

/// The lowest `count` rows of a page as text.
std::vector<std::string> rows_of(const Well& well, std::size_t count) {
  std::vector<std::string> rows;
  // The walk starts `count` rows above the bottom edge, so the text comes back top to bottom in
  // the same order page() takes it, and a page built with page() reads back unchanged.
  for (std::size_t r = WELL_ROWS - count; r < WELL_ROWS; ++r) {
    std::string row;
    for (std::size_t c = 0; c < WELL_COLUMNS; ++c) row += kCellLetters[well.cells[r * WELL_COLUMNS + c]];
    rows.push_back(row);
  }
  return rows;
}

// A sun pivot with a spire partner, entered the normal way and then set straight to the given
// column, row and turn with no check that it fits, so a case can start anywhere on the page.
Pair pair_at(std::uint8_t column, std::uint8_t row, std::uint8_t turn) {
  Pair pair;
  pair_enter(&pair, 1, 2);
  pair.column = column;
  pair.row = row;
  pair.turn = turn;
  return pair;
}

TEST(GameRulesPair, MovesStopAtWallsAndGlyphs) {
  // Moons fill column 0 in rows 13 to 15. Only the cases that start in row 14 are played on it;
  // the rest use an empty page.
  const Well wall_of_moons = page({"M.......", "M.......", "M......."});
  const struct {
    const char* name;
    Pair start;
    int shift;        // columns, or 0 to rotate clockwise instead
    bool moved;
    std::uint8_t column, row, turn;
  } cases[] = {
      {"shift right in open space", pair_at(3, 5, TURN_UP), 1, true, 4, 5, TURN_UP},
      {"shift left into the wall", pair_at(0, 5, TURN_UP), -1, false, 0, 5, TURN_UP},
      {"partner left of the pivot at the wall", pair_at(1, 5, TURN_LEFT), -1, false, 1, 5, TURN_LEFT},
      {"shift right off the far edge", pair_at(7, 5, TURN_UP), 1, false, 7, 5, TURN_UP},
      {"shift into a glyph", pair_at(1, 14, TURN_UP), -1, false, 1, 14, TURN_UP},
      {"turn in open space", pair_at(3, 5, TURN_UP), 0, true, 3, 5, TURN_RIGHT},
      {"turn at the right wall pushes left", pair_at(7, 5, TURN_UP), 0, true, 6, 5, TURN_RIGHT},
      {"turn onto the floor pushes up", pair_at(3, 15, TURN_RIGHT), 0, true, 3, 14, TURN_DOWN},
      {"turn against a glyph pushes away from it", pair_at(1, 14, TURN_DOWN), 0, true, 2, 14, TURN_LEFT},
  };
  for (const auto& c : cases) {
    const bool near_moons = c.start.row == 14;
    Well well = near_moons ? wall_of_moons : page({});
    Pair pair = c.start;
    // A shift of zero stands for one clockwise turn. Both calls return nonzero only when the pair
    // really moved, and a failed move must leave column, row and turn as they were.
    const std::uint8_t moved = c.shift ? pair_shift(&well, &pair, static_cast<std::int8_t>(c.shift))
                                       : pair_rotate(&well, &pair, 1);
    EXPECT_EQ(moved != 0, c.moved) << c.name;
    EXPECT_EQ(pair.column, c.column) << c.name;
    EXPECT_EQ(pair.row, c.row) << c.name;
    EXPECT_EQ(pair.turn, c.turn) << c.name;
  }
}

TEST(GameRulesPair, TurnBlockedOnBothSidesStaysPut) {
  // Moons in columns 0 and 2 flank the upright pair in column 1. A clockwise turn would put the
  // partner into column 2, and the push away from it would put the pivot into column 0, so neither
  // fits.
  Well well = page({"M.M.....", "M.M.....", "M.M....."});
  Pair pair = pair_at(1, 14, TURN_UP);
  EXPECT_FALSE(pair_rotate(&well, &pair, 1));
  EXPECT_EQ(pair.turn, TURN_UP);
  EXPECT_EQ(pair.column, 1);
}

TEST(GameRulesPair, FallsUntilItLandsThenLocksAndTheOverhangDrops) {
  Well well = page({"S.......", "S......."});
  Pair pair = pair_at(0, 1, TURN_RIGHT);  // pivot over column 0, partner over column 1
  int rows = 0;
  while (pair_fall(&well, &pair)) ++rows;
  EXPECT_EQ(rows, 12);  // rests on the two suns: row 13
  pair_lock(&well, &pair);
  // Locking writes both halves where they stand, leaving the spire hanging over the empty column
  // 1. Settling then drops it two rows to the floor, while the sun stays on the two suns in column
  // 0.
  well_settle(&well);
  EXPECT_EQ(rows_of(well, 3), (std::vector<std::string>{"S.......", "S.......", "SP......"}));
}

TEST(GameRulesPair, EntryIsBlockedOnlyByTheTwoEntryCells) {
  Well well = page({});
  EXPECT_FALSE(well_entry_blocked(&well));
  // A glyph beside the entry in row 0 does not count; only the entry column's cells in rows 0 and
  // 1 block, and each is checked alone below.
  well.cells[CELL_INDEX(ENTRY_COLUMN + 1, 0)] = 1;
  EXPECT_FALSE(well_entry_blocked(&well));
  for (std::uint8_t row : {0, 1}) {
    Well taken = page({});
    taken.cells[CELL_INDEX(ENTRY_COLUMN, row)] = CELL_BLOT;
    EXPECT_TRUE(well_entry_blocked(&taken)) << "row " << int(row);
  }
}

TEST(GameRulesPair, DangerIsAStackWithinThreeRowsOfTheTopInAnyColumn) {
  /// A column filled from the floor up to `top`, with kinds that form no group.
  const auto stack = [](std::uint8_t column, std::uint8_t top, std::uint8_t kind) {
    Well well = page({});
    for (std::uint8_t row = top; row < WELL_ROWS; ++row) {
      // Even rows take a blot and odd rows the kind, so no two touching cells in the column share
      // a kind and no group can form.
      well.cells[CELL_INDEX(column, row)] = static_cast<std::uint8_t>(row % 2 ? kind : CELL_BLOT);
    }
    return well;
  };
  const struct {
    const char* name;
    Well well;
    bool danger;
  } cases[] = {
      {"an empty page", page({}), false},
      {"a full page but the top four rows", stack(0, 4, 1), false},
      {"a wall column with three rows left above it", stack(0, 3, 2), true},
      {"the far column up to the top row", stack(7, 0, 3), true},
      {"the entry column a row below the entry", stack(ENTRY_COLUMN, ENTRY_ROW + 1, 4), true},
      {"a blot alone in row 3", [] {
         Well well = page({});
         // A single blot with nothing under it is enough: the page need not be settled for the
         // danger to show.
         well.cells[CELL_INDEX(5, DANGER_ROWS - 1)] = CELL_BLOT;
         return well;
       }(),
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(well_in_danger(&c.well) != 0, c.danger) << c.name;
  // The danger passes once the stack falls back below the top four rows.
  Well falling = stack(2, 3, 5);
  // Emptying the top cell of a stack that reached row 3 leaves its highest glyph in row 4, as in
  // the second case, so the same column is out of danger.
  falling.cells[CELL_INDEX(2, 3)] = CELL_EMPTY;
  EXPECT_FALSE(well_in_danger(&falling));
}

TEST(GameRulesGravity, AStackOverAGapFallsOneRowPerStep) {
  // Column 0, rows 11 to 15: a rose on a spire, then two empty rows, then a sun on the floor.
  Well well = page({"R.......", "P.......", "........", "........", "S......."});
  // One step moves each cell with an empty cell beneath it down a single row, the rose and spire
  // together. Two steps close the two-row gap, and the third reports that nothing moved.
  EXPECT_TRUE(well_fall_step(&well));
  EXPECT_EQ(rows_of(well, 5), (std::vector<std::string>{"........", "R.......", "P.......", "........", "S......."}));
  EXPECT_TRUE(well_fall_step(&well));
  EXPECT_FALSE(well_fall_step(&well));
  EXPECT_EQ(rows_of(well, 3), (std::vector<std::string>{"R.......", "P.......", "S......."}));
  // Height counts rows from the floor up to the column's top glyph: the three stacked cells give
  // 3, and the empty column gives 0.
  EXPECT_EQ(well_height(&well, 0), 3);
  EXPECT_EQ(well_height(&well, 1), 0);
}

TEST(GameRulesGroups, FourOrMoreTouchingOfOneKindAreMarked) {
  const struct {
    const char* name;
    std::vector<std::string> rows;
    std::uint8_t cells, groups;
  } cases[] = {
      {"four in a row", {"SSSS...."}, 4, 1},
      {"four in a column", {"M.......", "M.......", "M.......", "M......."}, 4, 1},
      {"an L of five", {"L.......", "L.......", "LLL....."}, 5, 1},
      {"three are not enough", {"SSS.PPP."}, 0, 0},
      {"corners do not touch", {"S.......", ".S......", "..S.....", "...S...."}, 0, 0},
      {"two kinds side by side", {"SSPP....", "SSPP...."}, 8, 2},
      {"one kind in two places", {"RRRR.RRR", ".......R"}, 8, 2},
      {"blots never group", {"xxxxxx..", "xxxxxx.."}, 0, 0},
      {"a blot splits a line", {"SSxSS..."}, 0, 0},
  };
  for (const auto& c : cases) {
    const Well well = page(c.rows);
    std::array<std::uint8_t, WELL_CELLS> marks{};
    Marking marking;
    well_mark_groups(&well, marks.data(), &marking);
    EXPECT_EQ(marking.cells, c.cells) << c.name;
    EXPECT_EQ(marking.groups, c.groups) << c.name;
    int marked = 0;
    // The number of MARKED entries in the array must agree with marking.cells, so no cell is
    // marked without being counted.
    for (auto m : marks) marked += m == MARKED;
    EXPECT_EQ(marked, c.cells) << c.name;
  }
}

TEST(GameRulesGroups, DissolvingClearsTheGroupAndOnlyTheBlotsBesideIt) {
  Well well = page({"x.......", ".x.....x", "SSSSx..x"});
  std::array<std::uint8_t, WELL_CELLS> marks{};
  Marking marking;
  // The blot in row 13 sits above an empty cell, and the two in column 7 touch no sun, so only two
  // of the five blots go. Nothing settles afterwards, so the top-left blot is left hanging.
  well_mark_groups(&well, marks.data(), &marking);
  EXPECT_EQ(well_dissolve(&well, marks.data()), 2);  // above the second sun, right of the fourth
  EXPECT_EQ(rows_of(well, 3), (std::vector<std::string>{"x.......", ".......x", ".......x"}));
}

/// Resolves a page the way a turn does; returns the chain length and the points.
std::pair<int, std::uint32_t> resolve(Well& well) {
  std::array<std::uint8_t, WELL_CELLS> marks{};
  int chain = 0;
  std::uint32_t points = 0;
  while (true) {
    // Settling before every search lets glyphs left hanging by the last dissolve land and form the
    // next link. The first search that finds nothing ends the loop, so a page with no group
    // returns a chain of 0 and no points.
    well_settle(&well);
    Marking marking;
    well_mark_groups(&well, marks.data(), &marking);
    if (!marking.cells) return {chain, points};
    ++chain;
    // The step is counted before scoring, so the first round pays at step 1.
    points += dissolve_points(&marking, static_cast<std::uint8_t>(chain));
    well_dissolve(&well, marks.data());
  }
}

TEST(GameRulesChains, FallingGlyphsSetOffTheNextRound) {
  // The four moons go first; the suns above them come down beside the third
  // sun's group and dissolve as the second link of the chain.
  Well well = page({"S.......", "S.......", "S.......", "MS......", "MMMP...."});
  const auto [chain, points] = resolve(well);
  EXPECT_EQ(chain, 2);
  // Each link pays cells times ten times the step's factor: 40 for the four moons at step 1 and 80
  // for the four suns at step 2. Only the spire is left on the floor.
  EXPECT_EQ(points, 4u * 10 * 1 + 4u * 10 * 2);
  EXPECT_EQ(rows_of(well, 1), (std::vector<std::string>{"...P...."}));
}

TEST(GameRulesScoring, ChainsAreWorthMoreAndSendBlots) {
  const struct {
    // Points are cells times ten times the step's factor, plus 50 for each group after the first.
    // Eight glyphs in two groups at step 1 make 80 + 50 = 130. Step 20 pays as step 8 with factor
    // 32, so four glyphs make 4 · 10 · 32 = 1280.
    std::uint8_t cells, groups, chain;
    std::uint32_t points;
    std::uint8_t blots;
  } cases[] = {
      {4, 1, 1, 40, 0},    {5, 1, 1, 50, 1},   {8, 2, 1, 130, 0},
      {4, 1, 2, 80, 3},    {4, 1, 3, 160, 6},  {6, 1, 4, 480, 11},
      {4, 1, 20, 1280, 24},  // the factor and the blots stop growing
  };
  for (const auto& c : cases) {
    const Marking marking{c.cells, c.groups, 0};
    EXPECT_EQ(dissolve_points(&marking, c.chain), c.points) << int(c.cells) << " in chain " << int(c.chain);
    EXPECT_EQ(dissolve_blots(&marking, c.chain), c.blots) << int(c.cells) << " in chain " << int(c.chain);
  }
}

// --- The pair in the player's hands: lock delay, quick turn, steering -----------

/// A pair under the rules' control, one frame at a time, with the joypad's
/// autorepeat worked out as the cartridge does it.
struct Piloted {
  Well well;
  Pair pair;
  Pilot pilot{};
  std::uint8_t level;
  // The buttons held on the previous frame; a button counts as pressed only on the frame it goes
  // from up to down.
  std::uint8_t held_before = 0;
  // Frames left before a held direction repeats. It is armed with INPUT_REPEAT_DELAY on a fresh
  // press and with INPUT_REPEAT_EVERY after each repeat.
  int repeat_timer = 0;
  int frames = 0;

  // With `puzzle` set, the pilot starts in puzzle mode, where the pair waits at the entry instead
  // of falling.
  Piloted(const std::vector<std::string>& rows, Pair start, std::uint8_t at_level, bool puzzle = false)
      : well(page(rows)), pair(start), level(at_level) {
    pilot_start(&pilot, &pair, level, puzzle ? 1 : 0);
  }

  /// One frame with `held` down; returns the PILOT_ bits.
  std::uint8_t frame(std::uint8_t held = 0) {
    const std::uint8_t pressed = held & ~held_before;
    std::uint8_t repeated = pressed;
    constexpr std::uint8_t kDirections = PILOT_LEFT | PILOT_RIGHT | PILOT_UP | PILOT_DOWN;
    // Only directions repeat. Letting go of every direction, or pressing a new one, restarts the
    // delay. While a direction stays held, the timer counts down; on reaching zero it re-arms and
    // adds the held directions to this frame's repeated set. A and B appear in `repeated` only on
    // the frame they are pressed.
    if (!(held & kDirections) || (pressed & kDirections)) {
      repeat_timer = INPUT_REPEAT_DELAY;
    } else if (--repeat_timer == 0) {
      repeat_timer = INPUT_REPEAT_EVERY;
      repeated |= held & kDirections;
    }
    held_before = held;
    ++frames;
    return pilot_frame(&pilot, &well, &pair, level, pressed, repeated, held);
  }
  /// Frames with `held` down until the pair locks (at most `limit`); returns
  /// the frames run, the locking one included.
  int until_locked(std::uint8_t held = 0, int limit = 2000) {
    // Runs start at 1 so the locking frame is counted; -1 means no lock within the limit.
    for (int run = 1; run <= limit; ++run) {
      if (frame(held) & PILOT_LOCKED) return run;
    }
    return -1;
  }
  /// Frames with nothing held until the pair is on the ground.
  int until_grounded(int limit = 2000) {
    // Grounding is checked before each frame, so a pair already on the ground gives 0 and the
    // result is the frames it took to land. Any lock on the way fails the test.
    for (int run = 0; run <= limit; ++run) {
      if (pilot_grounded(&well, &pair)) return run;
      EXPECT_FALSE(frame() & PILOT_LOCKED) << "locked in the air";
    }
    return -1;
  }
};

TEST(GameRulesPilot, APairLocksHalfASecondAfterTouchingDownAtEveryLevel) {
  for (std::uint8_t level = 1; level <= LEVEL_TOP; ++level) {
    Piloted drive({}, pair_at(ENTRY_COLUMN, ENTRY_ROW, TURN_UP), level);
    int fall = 0;
    // Each row has its own fall time, so the frames to land are the sum over every row the pivot
    // leaves, from the entry row down to row 14, the last above the floor.
    for (std::uint8_t row = ENTRY_ROW; row < WELL_ROWS - 1; ++row) fall += pace_fall_frames(level, row);
    EXPECT_EQ(drive.until_grounded(), fall) << "level " << int(level);
    // Once landed, the lock takes exactly LOCK_FRAMES more frames, the same at every level.
    EXPECT_EQ(drive.until_locked(), LOCK_FRAMES) << "level " << int(level);
    EXPECT_EQ(drive.pair.row, WELL_ROWS - 1) << "level " << int(level);
  }
}

TEST(GameRulesPilot, MovesAndTurnsThatSucceedRestartTheLockTimeUpToALimit) {
  // The pair stands on the floor in column 3 from the first frame; each case
  // presses one button on the given frames (counted from 1) and says on
  // which frame it locks.
  const struct {
    const char* name;
    std::vector<std::string> rows;
    Pair start;
    std::uint8_t button;
    std::vector<int> press_frames;
    int locks_on;
  } cases[] = {
      {"left alone", {}, pair_at(3, 15, TURN_UP), 0, {}, LOCK_FRAMES},
      {"a slide restarts the time", {}, pair_at(3, 15, TURN_UP), PILOT_LEFT, {20}, 20 + LOCK_FRAMES},
      {"a turn restarts the time", {}, pair_at(3, 15, TURN_UP), PILOT_A, {20}, 20 + LOCK_FRAMES},
      {"a slide into the wall does not", {}, pair_at(0, 15, TURN_UP), PILOT_LEFT, {20}, LOCK_FRAMES},
      {"a slide into a glyph does not", {"..S....."}, pair_at(3, 15, TURN_UP), PILOT_LEFT, {20}, LOCK_FRAMES},
      {"Down on the ground locks at once", {}, pair_at(3, 15, TURN_UP), PILOT_DOWN, {5}, 5},
      {"Up drops and locks in the frame", {}, pair_at(3, 15, TURN_UP), PILOT_UP, {7}, 7},
  };
  for (const auto& c : cases) {
    Piloted drive(c.rows, c.start, 1);
    int locked = -1;
    // Frames are counted from 1, so a press listed as 20 happens on the twentieth frame; the loop
    // stops at the first lock.
    for (int frame = 1; frame <= 200 && locked < 0; ++frame) {
      const bool press = std::find(c.press_frames.begin(), c.press_frames.end(), frame) != c.press_frames.end();
      // A slide or turn that succeeds on frame 20 restarts the lock time, so the lock comes
      // LOCK_FRAMES after it. A blocked slide changes nothing. Down on the ground and Up both lock
      // on the frame they are pressed.
      if (drive.frame(press ? c.button : 0) & PILOT_LOCKED) locked = frame;
    }
    EXPECT_EQ(locked, c.locks_on) << c.name;
  }
}

TEST(GameRulesPilot, TheRestartsRunOutAndTheNextMoveOnTheGroundLocksAtOnce) {
  // Left and right in turn every ten frames, never letting the time run out.
  Piloted drive({}, pair_at(3, 15, TURN_UP), 1);
  int moves = 0;
  int locked_after_moves = -1;
  for (int frame = 1; frame <= 1000 && locked_after_moves < 0; ++frame) {
    std::uint8_t button = 0;
    // Moves alternate left then right, so the pair only swaps between columns 2 and 3 and no slide
    // is ever stopped by a wall.
    if (frame % 10 == 0) button = moves % 2 ? PILOT_RIGHT : PILOT_LEFT;
    const std::uint8_t events = drive.frame(button);
    // Only slides that happened are counted, so `moves` at the lock tells how many restarts were
    // spent first.
    if (events & PILOT_MOVED) ++moves;
    if (events & PILOT_LOCKED) locked_after_moves = moves;
  }
  EXPECT_EQ(locked_after_moves, LOCK_RESETS + 1) << "fifteen restarts, then the sixteenth move locks";
  // The bound shows the lock came once the restarts ran out, a press every ten frames, rather than
  // after a long wait.
  EXPECT_LT(drive.frames, (LOCK_RESETS + 2) * 10);

  // Turning against the floor every four frames lifts the pair a row now and
  // then (the floor pushes it up), but every turn on the ground counts: it
  // no longer stays up for ever.
  for (std::uint8_t level : {std::uint8_t{1}, std::uint8_t{10}, std::uint8_t{LEVEL_TOP}}) {
    Piloted turning({}, pair_at(3, 15, TURN_UP), level);
    // A turns on every fourth frame. The lock must come within 240 of the 600 frames allowed, even
    // though the turns keep succeeding and lifting the pair.
    int frame = 1;
    while (frame < 600 && !(turning.frame(frame % 4 == 0 ? PILOT_A : 0) & PILOT_LOCKED)) ++frame;
    EXPECT_LE(frame, 240) << "level " << int(level);
  }
}

TEST(GameRulesPilot, ASlideOffALedgeFallsOnAndLocksWhereItLands) {
  // On a one-glyph ledge in column 3; left of it the floor is two rows lower.
  Piloted drive({"...S....", "...S...."}, pair_at(3, 13, TURN_UP), 1);
  ASSERT_TRUE(pilot_grounded(&drive.well, &drive.pair));
  // Ten frames on the ledge with nothing pressed must not lock it.
  for (int frame = 0; frame < 10; ++frame) ASSERT_FALSE(drive.frame() & PILOT_LOCKED);
  ASSERT_TRUE(drive.frame(PILOT_LEFT) & PILOT_MOVED);
  EXPECT_FALSE(pilot_grounded(&drive.well, &drive.pair));
  // The slide into column 2 takes the pair off the ledge, and it falls through rows 13 and 14 to
  // the floor. It lands one frame short of those two rows' fall time.
  const int fall = pace_fall_frames(1, 13) + pace_fall_frames(1, 14);
  EXPECT_EQ(drive.until_grounded(), fall - 1);
  // The lock time after the new landing is the whole LOCK_FRAMES, not what was left from the
  // ledge.
  EXPECT_EQ(drive.until_locked(), LOCK_FRAMES);
  EXPECT_EQ(drive.pair.column, 2);
  EXPECT_EQ(drive.pair.row, 15);
}

TEST(GameRulesPilot, TwoQuickTurnsInAOneColumnGapFlipThePairEndOverEnd) {
  // Column 3 between two walls of moons: no turn fits and none can push.
  const std::vector<std::string> gap = {"MMM.MMMM", "MMM.MMMM", "MMM.MMMM", "MMM.MMMM"};
  const struct {
    const char* name;
    std::vector<std::string> rows;
    std::uint8_t first, second;  // buttons
    int apart;                   // frames from the first press to the second
    bool flipped;
  } cases[] = {
      {"A twice, quickly", gap, PILOT_A, PILOT_A, 6, true},
      {"B twice, quickly", gap, PILOT_B, PILOT_B, 2, true},
      {"A then B, quickly", gap, PILOT_A, PILOT_B, QUICK_TURN_FRAMES - 1, true},
      {"A twice, too slowly", gap, PILOT_A, PILOT_A, QUICK_TURN_FRAMES + 1, false},
  };
  for (const auto& c : cases) {
    // Upright in row 13, the pivot sits in the gap with the partner above it in row 12. Either
    // quarter turn would put the partner into a moon.
    Piloted drive(c.rows, pair_at(3, 13, TURN_UP), 1);
    EXPECT_FALSE(drive.frame(c.first) & PILOT_TURNED) << c.name << ": the first turn is blocked";
    // The first press takes one frame and apart − 1 idle frames follow, so the second press comes
    // `apart` frames after the first.
    for (int frame = 1; frame < c.apart; ++frame) drive.frame();
    const std::uint8_t events = drive.frame(c.second);
    EXPECT_EQ((events & PILOT_TURNED) != 0, c.flipped) << c.name;
    // A flip swaps the halves in place: the pivot moves up to row 12, and turned down, the partner
    // sits under it in row 13.
    const Pair expected = c.flipped ? pair_at(3, 12, TURN_DOWN) : pair_at(3, 13, TURN_UP);
    EXPECT_EQ(drive.pair.column, expected.column) << c.name;
    EXPECT_EQ(drive.pair.row, expected.row) << c.name;
    EXPECT_EQ(drive.pair.turn, expected.turn) << c.name;
    // The same two cells: the partner's glyph is now the lower one.
    EXPECT_EQ(pair_partner_row(&drive.pair), c.flipped ? 13 : 12) << c.name;
  }
  // In the open, two quick turns are two ordinary quarter turns.
  Piloted open({}, pair_at(3, 5, TURN_UP), 1);
  open.frame(PILOT_A);
  open.frame();
  open.frame(PILOT_A);
  EXPECT_EQ(open.pair.turn, TURN_DOWN);
  EXPECT_EQ(open.pair.column, 3);
  EXPECT_EQ(open.pair.row, 5);
}

TEST(GameRulesPilot, TurnsAndSlidesPressedWithAHardDropComeFirst) {
  const struct {
    const char* name;
    std::uint8_t buttons;
    std::uint8_t column, row, turn;
  } cases[] = {
      {"Up alone", PILOT_UP, 3, 15, TURN_UP},
      {"Up and Left", PILOT_UP | PILOT_LEFT, 2, 15, TURN_UP},
      {"Up and Right", PILOT_UP | PILOT_RIGHT, 4, 15, TURN_UP},
      {"Up and A", PILOT_UP | PILOT_A, 3, 15, TURN_RIGHT},
      {"Up, B and Left", PILOT_UP | PILOT_B | PILOT_LEFT, 2, 15, TURN_LEFT},
  };
  for (const auto& c : cases) {
    // Every case starts at the entry and presses all its buttons together on the first frame.
    Piloted drive({}, pair_at(ENTRY_COLUMN, ENTRY_ROW, TURN_UP), 1);
    const std::uint8_t events = drive.frame(c.buttons);
    // The turn or slide happens before the drop in the same frame, so each case locks on the floor
    // in its new column and turn. The pivot falls 14 rows each time, because a lying partner rests
    // on the same row.
    EXPECT_TRUE(events & PILOT_LOCKED) << c.name;
    EXPECT_EQ(drive.pair.column, c.column) << c.name;
    EXPECT_EQ(drive.pair.row, c.row) << c.name;
    EXPECT_EQ(drive.pair.turn, c.turn) << c.name;
    EXPECT_EQ(drive.pilot.hard_rows, 14) << c.name;
  }
}

TEST(GameRulesPilot, AtTheTopLevelAHeldDirectionReachesEitherWallBeforeTheLock) {
  const struct {
    const char* name;
    std::uint8_t held;
    std::uint8_t turn;
    std::uint8_t wall_column;
  } cases[] = {
      {"upright, to the left wall", PILOT_LEFT, TURN_UP, 0},
      {"upright, to the right wall", PILOT_RIGHT, TURN_UP, WELL_COLUMNS - 1},
      {"lying, partner to the right, to the right wall", PILOT_RIGHT, TURN_RIGHT, WELL_COLUMNS - 2},
      {"lying, partner to the left, to the left wall", PILOT_LEFT, TURN_LEFT, 1},
  };
  for (const auto& c : cases) {
    // Starting at the entry at the top level, the direction is held every frame, so after the
    // first press only autorepeat moves the pair.
    Piloted drive({}, pair_at(ENTRY_COLUMN, ENTRY_ROW, c.turn), LEVEL_TOP);
    const int frames = drive.until_locked(c.held);
    // A pair lying with its partner to the right can take its pivot no further than column 6. With
    // the partner to the left, the pivot gets no nearer than column 1, the partner then standing
    // against the wall.
    EXPECT_EQ(drive.pair.column, c.wall_column) << c.name << ", locked after " << frames << " frames";
    EXPECT_EQ(drive.pair.row, WELL_ROWS - 1 - (c.turn == TURN_DOWN)) << c.name;
  }
}

TEST(GameRulesPilot, APuzzlesPairWaitsUntilItIsDropped) {
  // In puzzle mode the pair waits: 600 idle frames report no event, and it never leaves the entry
  // row.
  Piloted drive({}, pair_at(ENTRY_COLUMN, ENTRY_ROW, TURN_UP), 1, true);
  for (int frame = 0; frame < 600; ++frame) ASSERT_EQ(drive.frame(), 0) << "frame " << frame;
  EXPECT_EQ(drive.pair.row, ENTRY_ROW);
  const int soft = drive.until_locked(PILOT_DOWN);
  EXPECT_EQ(drive.pair.row, WELL_ROWS - 1);
  // Down held soft-drops the 14 rows from the entry to the floor at SOFT_DROP_FRAMES frames each,
  // and one more frame locks it.
  EXPECT_EQ(soft, (WELL_ROWS - 1 - ENTRY_ROW) * SOFT_DROP_FRAMES + 1) << "a row every two frames, then locked";
}

// --- Pace, hard drops and chain counting ---------------------------------------

TEST(GameRulesPace, FallFramesPerLevelSpeedUpToTwoFramesARowAtTheTop) {
  const struct {
    std::uint8_t level, row, frames;
  } cases[] = {
      {1, 1, 32},  {1, 2, 32},  {2, 1, 28},  {9, 1, 10},  {14, 1, 5},  {14, 2, 5},
      {15, 1, 5},  {15, 2, 4},  {16, 1, 4},  {16, 2, 4},  {17, 1, 4},  {17, 2, 3},
      {18, 1, 3},  {19, 1, 3},  {19, 2, 2},  {20, 1, 2},  {20, 2, 2},
      {0, 1, 32},                               // no level yet counts as level 1
      {LEVEL_TOP + 1, 1, 2},  {255, 2, 2},      // past the top stays at the top
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pace_fall_frames(c.level, c.row), c.frames) << "level " << int(c.level) << " row " << int(c.row);
  }
  // The first fourteen levels keep the pace they always had, on every row.
  constexpr std::array<std::uint8_t, 14> kFirstFourteen = {32, 28, 24, 21, 18, 16, 14, 12, 10, 9, 8, 7, 6, 5};
  // Levels 1 to 14 do not depend on the row: every row of the page falls at the one pace listed.
  for (std::uint8_t level = 1; level <= kFirstFourteen.size(); ++level) {
    for (std::uint8_t row = 0; row < WELL_ROWS; ++row) {
      EXPECT_EQ(pace_fall_frames(level, row), kFirstFourteen[level - 1u]) << "level " << int(level);
    }
  }
  // Over any two rows, every level is faster than the one below it.
  const auto two_rows = [](std::uint8_t level) { return pace_fall_frames(level, 4) + pace_fall_frames(level, 5); };
  for (std::uint8_t level = 2; level <= LEVEL_TOP; ++level) {
    EXPECT_LT(two_rows(level), two_rows(level - 1)) << "level " << int(level);
  }
  EXPECT_EQ(two_rows(LEVEL_TOP), 4);
}

TEST(GameRulesPace, LevelRisesFromTheStartEveryTwentyGlyphsAndStopsAtTheTop) {
  const struct {
    std::uint8_t start;
    std::uint16_t cleared;
    std::uint8_t level;
  } cases[] = {
      {1, 0, 1},    {1, 19, 1},   {1, 20, 2},    {1, 280, 15},   {1, 300, 16},  {1, 380, 20},
      {1, 400, 20}, {1, 65535, 20},                                              // no wrap at the top
      {10, 0, 10},  {10, 39, 11}, {10, 200, 20}, {20, 0, 20},   {20, 1000, 20},
      {0, 0, 1},    {0, 20, 2},   {LEVEL_TOP + 1, 0, LEVEL_TOP}, {255, 65535, LEVEL_TOP},
  };
  // The level is the start plus one for every twenty glyphs cleared, capped at LEVEL_TOP. From 10
  // after 39 glyphs that is 10 + 1 = 11. A start of 0 counts as 1, and a start past the top counts
  // as the top.
  for (const auto& c : cases) {
    EXPECT_EQ(pace_level(c.start, c.cleared), c.level) << "from " << int(c.start) << " after " << c.cleared;
  }
  // Every count below LEVEL_TOP · LEVEL_GLYPHS is checked against 1 + cleared / 20, so no step of
  // the rise is skipped or doubled.
  for (std::uint16_t cleared = 0; cleared < LEVEL_TOP * LEVEL_GLYPHS; ++cleared) {
    ASSERT_EQ(pace_level(1, cleared), 1 + cleared / 20) << cleared << " glyphs from level 1";
  }
}

TEST(GameRulesScoring, HardDropFallsToRestAndPaysPerRowDropped) {
  const struct {
    const char* name;
    std::vector<std::string> rows;
    Pair start;
    std::uint8_t rows_dropped;
    std::uint8_t row_after;
  } cases[] = {
      {"from the entry to the floor", {}, pair_at(ENTRY_COLUMN, ENTRY_ROW, TURN_UP), 14, 15},
      {"partner below lands first", {}, pair_at(ENTRY_COLUMN, ENTRY_ROW, TURN_DOWN), 13, 14},
      {"onto a stack", {"...S....", "...S....", "...M...."}, pair_at(3, 1, TURN_UP), 11, 12},
      {"the partner's column is taller", {"....M...", "....M...", "...PM..."}, pair_at(3, 1, TURN_RIGHT), 11, 12},
      {"already resting", {"...S...."}, pair_at(3, 14, TURN_UP), 0, 14},
  };
  for (const auto& c : cases) {
    // In the taller-column case, the pivot hangs over column 3's single spire and the partner over
    // column 4's three moons. The partner stops in row 12 on the moons, so the pair drops only 11
    // rows from row 1, though column 3 has room lower.
    const Well well = page(c.rows);
    Pair pair = c.start;
    // The drop returns the rows fallen and moves only the pair's row. A further one-row fall must
    // then fail, showing the pair rests.
    const std::uint8_t rows = pair_hard_drop(&well, &pair);
    EXPECT_EQ(rows, c.rows_dropped) << c.name;
    EXPECT_EQ(pair.row, c.row_after) << c.name;
    EXPECT_EQ(pair.column, c.start.column) << c.name;
    EXPECT_EQ(pair.turn, c.start.turn) << c.name;
    EXPECT_FALSE(pair_fall(&well, &pair)) << c.name << ": nothing left to fall";
    // At level 1 a hard drop pays two points a row and a soft drop one. 255 rows paying 510 shows
    // the sum is not cut to eight bits.
    EXPECT_EQ(score_hard_drop(rows, 1), rows * 2u) << c.name;
  }
  const struct {
    std::uint8_t rows;
    std::uint16_t soft, hard;
  } points[] = {{0, 0, 0}, {1, 1, 2}, {14, 14, 28}, {255, 255, 510}};
  for (const auto& p : points) {
    EXPECT_EQ(score_soft_drop(p.rows, 1), p.soft) << int(p.rows) << " rows, as soft drops always paid at level 1";
    EXPECT_EQ(score_hard_drop(p.rows, 1), p.hard) << int(p.rows) << " rows";
  }
}

// Every kind of points grows with the level by the same factor: half the
// level, rounded up.
TEST(GameRulesScoring, PointsGrowWithTheLevel) {
  // Four glyphs in one group, and nine in two groups so that the 50-point extra for a second group
  // is scaled too.
  const Marking group{4, 1, 0};
  const Marking two_groups{9, 2, 0};
  const struct {
    std::uint8_t level;
    std::uint8_t factor;
    std::uint16_t soft_row, hard_14_rows;
    std::uint32_t group_alone, chain_step_3, two_groups_step_2;
  } cases[] = {
      // level factor  soft  hard14  group  chain3  two groups in step 2
      {1, 1, 1, 28, 40, 160, 230},
      {2, 1, 1, 28, 40, 160, 230},
      {3, 2, 2, 56, 80, 320, 460},
      {10, 5, 5, 140, 200, 800, 1150},
      {15, 8, 8, 224, 320, 1280, 1840},
      {20, 10, 10, 280, 400, 1600, 2300},
      {0, 1, 1, 28, 40, 160, 230},                    // no level yet counts as level 1
      {LEVEL_TOP + 1, 10, 10, 280, 400, 1600, 2300},  // past the top pays as the top
  };
  // The factor is half the level rounded up, so level 15 gives 8. Each column is its level-1 value
  // times the factor: 1 for a soft row, 28 for 14 hard rows, 40 for the lone group, 4 · 10 · 4 =
  // 160 for it at step 3, and 9 · 10 · 2 + 50 = 230 for the two groups at step 2.
  for (const auto& c : cases) {
    const std::string at = "level " + std::to_string(c.level);
    EXPECT_EQ(score_level_factor(c.level), c.factor) << at;
    EXPECT_EQ(score_soft_drop(1, c.level), c.soft_row) << at;
    EXPECT_EQ(score_hard_drop(14, c.level), c.hard_14_rows) << at;
    EXPECT_EQ(score_round_at_level(dissolve_points(&group, 1), c.level), c.group_alone) << at;
    EXPECT_EQ(score_round_at_level(dissolve_points(&group, 3), c.level), c.chain_step_3) << at;
    EXPECT_EQ(score_round_at_level(dissolve_points(&two_groups, 2), c.level), c.two_groups_step_2) << at;
  }
  for (std::uint8_t level = 2; level <= LEVEL_TOP; ++level) {
    EXPECT_GE(score_level_factor(level), score_level_factor(level - 1)) << "level " << int(level);
  }
  // The biggest round the game can score still fits, even at the top.
  const Marking page{WELL_CELLS, 1, 0};
  // A full page of WELL_CELLS glyphs at step 255 pays at the step-8 factor of 32: 128 · 10 · 32 =
  // 40,960 points. Ten times that, 409,600, needs more than 16 bits, and the exact product must
  // come back.
  EXPECT_EQ(score_round_at_level(dissolve_points(&page, 255), LEVEL_TOP), 10u * dissolve_points(&page, 255));
}

TEST(GameRulesChains, StepsCountWithinATurnAndTheBestLastsTheGame) {
  // 'r' a round dissolves, 't' the next pair enters, 'g' a new game starts.
  const struct {
    char event;
    std::uint8_t step, best;
  } script[] = {
      {'r', 1, 1}, {'r', 2, 2}, {'r', 3, 3}, {'t', 0, 3}, {'r', 1, 3}, {'r', 2, 3}, {'t', 0, 3},
      {'t', 0, 3}, {'r', 1, 3}, {'r', 2, 3}, {'r', 3, 3}, {'r', 4, 4}, {'g', 0, 0}, {'r', 1, 1},
  };
  Chain chain;
  chain_start_game(&chain);
  EXPECT_EQ(chain.step, 0);
  EXPECT_EQ(chain.best, 0);
  int index = 0;
  // chain_count_round returns the step it has just counted, which must also be what the struct
  // holds.
  for (const auto& s : script) {
    if (s.event == 'r') {
      EXPECT_EQ(chain_count_round(&chain), s.step) << "event " << index;
    }
    // A new turn zeroes the step but keeps the best; a new game zeroes both.
    if (s.event == 't') chain_start_turn(&chain);
    if (s.event == 'g') chain_start_game(&chain);
    EXPECT_EQ(chain.step, s.step) << "event " << index;
    EXPECT_EQ(chain.best, s.best) << "event " << index;
    ++index;
  }
  chain_start_game(&chain);
  for (int i = 0; i < 300; ++i) chain_count_round(&chain);
  EXPECT_EQ(chain.step, 255) << "a runaway chain stops counting instead of wrapping to 0";
  EXPECT_EQ(chain.best, 255);
}

TEST(GameRulesBlots, DropIntoTheTopRowAndFallToRest) {
  Well well = page({"SSSSSSSS"});
  well.cells[CELL_INDEX(2, 0)] = 1;  // a column full to the top takes none
  // With 1 as the last argument, the three blots land in columns 1, 3 and 4. Column 2 is passed
  // over because its top cell holds the sun set above, and the count returned is the blots placed.
  EXPECT_EQ(well_drop_blots(&well, 3, 1), 3);
  EXPECT_EQ(well.cells[CELL_INDEX(1, 0)], CELL_BLOT);
  EXPECT_EQ(well.cells[CELL_INDEX(3, 0)], CELL_BLOT);
  EXPECT_EQ(well.cells[CELL_INDEX(4, 0)], CELL_BLOT);
  // After the first drop the top row has columns 1 to 4 taken, so only columns 0 and 5 to 7 can
  // take a blot: four of the twenty.
  EXPECT_EQ(well_drop_blots(&well, 20, 0), 4);  // one row at most
  well_settle(&well);
  // Settling brings the blots and the sun from column 2's top cell down onto the floor row's suns,
  // so row 14 reads blot, blot, sun, then blots.
  EXPECT_EQ(rows_of(well, 2)[0], "xxSxxxxx");
}

TEST(GameRulesSequence, OneSeedGivesOneOrderWithEveryKind) {
  Sequence a, b, c;
  // Two sequences with one seed must agree on every draw. A third with another seed must differ on
  // more than half of 200 draws.
  sequence_start(&a, 0x1234);
  sequence_start(&b, 0x1234);
  sequence_start(&c, 0x4321);
  std::set<int> kinds;
  int differences = 0;
  for (int i = 0; i < 200; ++i) {
    const std::uint8_t x = sequence_next(&a);
    EXPECT_EQ(x, sequence_next(&b));
    differences += x != sequence_next(&c);
    EXPECT_GE(x, 1);
    EXPECT_LE(x, GLYPH_KINDS);
    kinds.insert(x);
  }
  EXPECT_EQ(kinds.size(), static_cast<std::size_t>(GLYPH_KINDS));
  EXPECT_GT(differences, 100);
  Sequence zero;
  sequence_start(&zero, 0);
  // A zero seed must still give a glyph, not 0.
  EXPECT_NE(sequence_next(&zero), 0) << "a zero seed must not stick";
}

TEST(GameRulesAdvisor, PutsAGlyphWhereItCompletesAGroup) {
  const Well well = page({"LLL....."});
  Pair pair;
  pair_enter(&pair, 5, 1);  // pivot leaf, partner sun
  Placement choice;
  // By the plain search's weights, this place is worth 12 + 15 for the leaf touching a leaf in row
  // 15, plus 15 for the sun: 42. That beats the 41 for standing the sun upright on the leaf in
  // column 3.
  advisor_choose(&well, &pair, &choice);
  EXPECT_EQ(choice.column, 3) << "the leaf beside the three leaves";
  EXPECT_EQ(choice.turn, TURN_RIGHT) << "the sun out of the way, low on the floor";
}

TEST(GameRulesAdvisor, NeverChoosesAPlaceThePairCannotTake) {
  Well well = page({"........"});
  for (std::uint8_t column = 0; column < WELL_COLUMNS; ++column) {
    // Blots fill row 1 in every column but the entry's, so at the entry row the pair can neither
    // slide nor lie down. Only the entry column, upright or flipped, fits.
    if (column != ENTRY_COLUMN) well.cells[CELL_INDEX(column, 1)] = CELL_BLOT;
  }
  Pair pair;
  pair_enter(&pair, 1, 2);
  Placement choice;
  advisor_choose(&well, &pair, &choice);
  EXPECT_EQ(choice.column, ENTRY_COLUMN);
  EXPECT_TRUE(choice.turn == TURN_UP || choice.turn == TURN_DOWN);
}

// The cartridge's fast forms of the group search, dissolving, scoring and
// the advisor against slow, obvious ones on seeded pages.

/// A page of random cells, each taken with the chance `fill` in 256; with
/// `settle`, everything is dropped to rest the way play leaves a page.
Well random_page(std::mt19937& random, unsigned fill, bool settle) {
  Well well;
  well_clear(&well);
  for (auto& cell : well.cells) {
    // A cell is filled when a byte drawn from the generator is below `fill`, so 256 fills every
    // cell and 0 none. A filled cell is a blot one time in eight, otherwise a glyph kind from 1 to
    // GLYPH_KINDS.
    if (random() % 256 >= fill) continue;
    cell = static_cast<std::uint8_t>(random() % 8 == 0 ? CELL_BLOT : 1 + random() % GLYPH_KINDS);
  }
  // Unsettled pages can leave glyphs floating; the callers mix both kinds of page.
  if (settle) well_settle(&well);
  return well;
}

struct ReferenceGroups {
  std::array<std::uint8_t, WELL_CELLS> marks{};
  int cells = 0, groups = 0;
  // One bit for each row that holds a marked cell, row r as bit r; the page's sixteen rows fit the
  // 16 bits.
  std::uint16_t rows = 0;
};

void collect_group(const Well& well, int at, std::uint8_t kind, std::array<bool, WELL_CELLS>& seen,
                   std::vector<int>& group) {
  // Only cells of the group's own kind are marked seen, so a cell of another kind can still start
  // its own group later, and each cell joins at most one group.
  if (seen[at] || well.cells[at] != kind) return;
  seen[at] = true;
  group.push_back(at);
  const int column = at % WELL_COLUMNS, row = at / WELL_COLUMNS;
  // Four neighbours only, the game's touching rule, so corners do not join.
  if (column > 0) collect_group(well, at - 1, kind, seen, group);
  if (column < WELL_COLUMNS - 1) collect_group(well, at + 1, kind, seen, group);
  if (row > 0) collect_group(well, at - WELL_COLUMNS, kind, seen, group);
  if (row < WELL_ROWS - 1) collect_group(well, at + WELL_COLUMNS, kind, seen, group);
}

ReferenceGroups reference_groups(const Well& well) {
  ReferenceGroups result;
  std::array<bool, WELL_CELLS> seen{};
  for (int at = 0; at < WELL_CELLS; ++at) {
    const std::uint8_t kind = well.cells[at];
    // Empty cells and blots, whose values lie above GLYPH_KINDS, start no group.
    if (kind == CELL_EMPTY || kind > GLYPH_KINDS) continue;
    std::vector<int> group;
    collect_group(well, at, kind, seen, group);
    // A group too small to dissolve stays marked seen, so none of its cells is searched again from
    // another start.
    if (group.size() < GROUP_MINIMUM) continue;
    for (int cell : group) {
      result.marks[cell] = MARKED;
      result.rows = static_cast<std::uint16_t>(result.rows | 1u << (cell / WELL_COLUMNS));
    }
    result.cells += static_cast<int>(group.size());
    ++result.groups;
  }
  return result;
}

TEST(GameRulesFastForms, GroupSearchMarksWhatAPlainFloodFillMarksInEverySliceSize) {
  std::mt19937 random(20261216);
  for (int trial = 0; trial < 400; ++trial) {
    // The fill rises through 64, 128, 192 and 256 in 256 over four trials, and every other page is
    // settled.
    const Well well = random_page(random, 64 + trial % 4 * 64, trial % 2 == 0);
    const ReferenceGroups expected = reference_groups(well);
    // The search runs in slices of 1, 3, 16 and 255 steps, and every slicing must end with the
    // same marks, counts and row bits.
    for (std::uint8_t steps : {1, 3, 16, 255}) {
      std::array<std::uint8_t, WELL_CELLS> marks;
      // Filling with 0xAA checks that the search rewrites every entry, unmarked ones included.
      marks.fill(0xAA);  // stale marks from the round before
      GroupSearch search;
      group_search_start(&search, marks.data());
      int slices = 1;
      while (!group_search_step(&search, &well, marks.data(), steps)) ++slices;
      ASSERT_EQ(marks, expected.marks) << "trial " << trial << ", " << int(steps) << " a slice";
      ASSERT_EQ(search.marking.cells, expected.cells) << "trial " << trial;
      ASSERT_EQ(search.marking.groups, expected.groups) << "trial " << trial;
      ASSERT_EQ(search.marking.rows, expected.rows) << "trial " << trial;
      // The bound allows two steps per cell plus two slices: for 16 steps a slice, 2 · 128 / 16 +
      // 2 = 18 slices.
      ASSERT_LE(slices, 2 * WELL_CELLS / steps + 2) << "every step looks at a cell";
    }
    std::array<std::uint8_t, WELL_CELLS> marks{};
    Marking marking;
    // The whole-page form must agree with the flood fill as well.
    well_mark_groups(&well, marks.data(), &marking);
    ASSERT_EQ(marks, expected.marks) << "trial " << trial;
    ASSERT_EQ(marking.cells, expected.cells) << "trial " << trial;
  }
}

TEST(GameRulesFastForms, DissolvingClearsWhatThePlainRuleClears) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 300; ++trial) {
    Well well = random_page(random, 200, trial % 2 == 0);
    std::array<std::uint8_t, WELL_CELLS> marks{};
    for (int at = 0; at < WELL_CELLS; ++at) {
      const std::uint8_t cell = well.cells[at];
      // A third of the glyph cells are marked at random with no regard to groups, so dissolving is
      // checked on whatever is marked.
      marks[at] = cell != CELL_EMPTY && cell <= GLYPH_KINDS && random() % 3 == 0 ? MARKED : 0;
    }
    Well expected = well;
    int blots = 0;
    std::uint16_t rows = 0;
    // Each cleared cell sets its row's bit, the same record the well keeps in changed_rows.
    auto clear = [&](int at) {
      expected.cells[at] = CELL_EMPTY;
      rows = static_cast<std::uint16_t>(rows | 1u << (at / WELL_COLUMNS));
    };
    for (int at = 0; at < WELL_CELLS; ++at) {
      if (!marks[at]) continue;
      clear(at);
      const int column = at % WELL_COLUMNS, row = at / WELL_COLUMNS;
      for (auto [dc, dr] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
        if (column + dc < 0 || column + dc >= WELL_COLUMNS || row + dr < 0 || row + dr >= WELL_ROWS) continue;
        const int beside = at + dc + dr * WELL_COLUMNS;
        // The check reads the page being built, so a blot already cleared beside an earlier marked
        // cell is empty now and is not counted twice.
        if (expected.cells[beside] != CELL_BLOT) continue;
        clear(beside);
        ++blots;
      }
    }
    // Zeroed first, so only the rows this dissolve touches are compared.
    well.changed_rows = 0;
    ASSERT_EQ(well_dissolve(&well, marks.data()), blots) << "trial " << trial;
    ASSERT_TRUE(std::equal(std::begin(well.cells), std::end(well.cells), std::begin(expected.cells)))
        << "trial " << trial;
    ASSERT_EQ(well.changed_rows, rows) << "trial " << trial;
  }
}

TEST(GameRulesFastForms, PointsAndBlotsMatchTheRuleInWideArithmetic) {
  // Step factors for steps 1 to 8. Step 0 pays like step 1, and every step past 8 pays like step
  // 8.
  const std::uint32_t factors[] = {1, 2, 4, 8, 12, 16, 24, 32};
  for (unsigned cells = 0; cells <= WELL_CELLS; ++cells) {
    for (unsigned groups = 0; groups <= cells / GROUP_MINIMUM; ++groups) {
      for (unsigned chain = 0; chain <= 10; ++chain) {
        const Marking marking{static_cast<std::uint8_t>(cells), static_cast<std::uint8_t>(groups), 0};
        const std::uint32_t factor = factors[chain == 0 ? 0 : std::min(chain, 8u) - 1];
        // Every glyph count on the page, with every number of groups it could hold, is compared
        // with this plain form at steps 0 to 10.
        const std::uint32_t points = cells * 10 * factor + (groups > 1 ? (groups - 1) * 50 : 0);
        ASSERT_EQ(dissolve_points(&marking, static_cast<std::uint8_t>(chain)), points)
            << cells << " glyphs, " << groups << " groups, chain " << chain;
      }
    }
  }
}

/// The advisor's choice the plain way: every column and turn, both halves
/// dropped, the same weights, the first best kept.
Placement reference_choice(const Well& well, const Pair& pair) {
  // Cells off the page read as empty, so neighbours beyond a wall add nothing to a weight.
  auto cell = [&](int column, int row) -> int {
    if (column < 0 || column >= WELL_COLUMNS || row < 0 || row >= WELL_ROWS) return CELL_EMPTY;
    return well.cells[row * WELL_COLUMNS + column];
  };
  auto landing = [&](int column) {
    // The landing row is the one above the column's first occupied cell from the top: 15 for an
    // empty column, -1 when row 0 is taken.
    int row = 0;
    while (row < WELL_ROWS && cell(column, row) == CELL_EMPTY) ++row;
    return row - 1;  // -1: full
  };
  auto rest = [&](int kind, int column, int row) {
    // A half earns 12 for each touching glyph of its kind, plus its row so lower is better, less
    // 60 within a column of the entry in rows 0 to 4. Neighbours are read from the page before the
    // pair lands, so the other half never counts here.
    const int touching = (cell(column - 1, row) == kind) + (cell(column + 1, row) == kind) +
                         (cell(column, row - 1) == kind) + (cell(column, row + 1) == kind);
    const bool near_entry = column >= ENTRY_COLUMN - 1 && column <= ENTRY_COLUMN + 1 && row < 5;
    return touching * 12 + row - (near_entry ? 60 : 0);
  };
  // The pair's own place starts with a value below any weight, so the first place that fits
  // replaces it; if none fits, the pair stays where it entered.
  Placement best{pair.column, pair.turn};
  int best_value = -32768;
  for (std::uint8_t turn = 0; turn < 4; ++turn) {
    for (std::uint8_t column = 0; column < WELL_COLUMNS; ++column) {
      Pair trial = pair;
      trial.turn = turn;
      trial.column = column;
      trial.row = ENTRY_ROW;
      if (!pair_fits(&well, &trial)) continue;
      const int partner_column = pair_partner_column(&trial);
      int value;
      // Lying, each half drops alone down its own column. Two halves of one kind in the same row
      // touch each other and earn another 12.
      if (partner_column != column) {
        const int pivot_row = landing(column), partner_row = landing(partner_column);
        if (pivot_row < 0 || partner_row < 0) continue;  // a full column never fits the entry
        value = rest(pair.pivot_kind, column, pivot_row) + rest(pair.partner_kind, partner_column, partner_row);
        if (pair.pivot_kind == pair.partner_kind && pivot_row == partner_row) value += 12;
      } else {
        const int row = landing(column);
        // Upright needs two free rows, so a column with only row 0 left is skipped.
        if (row <= 0) continue;
        const int below = turn == TURN_UP ? pair.pivot_kind : pair.partner_kind;
        const int above = turn == TURN_UP ? pair.partner_kind : pair.pivot_kind;
        value = rest(below, column, row) + rest(above, column, row - 1) + (below == above ? 12 : 0);
      }
      // Only a strictly higher value wins, so among equal places the first in turn-then-column
      // order is kept.
      if (value <= best_value) continue;
      best_value = value;
      best = {column, turn};
    }
  }
  return best;
}

TEST(GameRulesFastForms, AdvisorChoosesWhatThePlainSearchChoosesInEverySliceSize) {
  std::mt19937 random(1989);
  for (int trial = 0; trial < 500; ++trial) {
    const Well well = random_page(random, 40 + trial % 6 * 40, true);
    // Pages with the entry blocked are skipped.
    if (well_entry_blocked(&well)) continue;
    Pair pair;
    pair_enter(&pair, static_cast<std::uint8_t>(1 + random() % GLYPH_KINDS),
               static_cast<std::uint8_t>(1 + random() % GLYPH_KINDS));
    const Placement expected = reference_choice(well, pair);
    // The advisor weighs 1, 4 or 32 places per step, and its choice must not depend on the slice
    // size.
    for (std::uint8_t places : {1, 4, 32}) {
      AdvisorSearch search;
      advisor_start(&search, &well, &pair);
      while (!advisor_step(&search, &well, &pair, places)) {
      }
      ASSERT_EQ(search.best.column, expected.column) << "trial " << trial << ", " << int(places);
      ASSERT_EQ(search.best.turn, expected.turn) << "trial " << trial << ", " << int(places);
    }
  }
}

}  // namespace

namespace {

// Pages for the fast forms of falling: any fill, and some with only their
// lowest rows filled or nothing at all, where the walk ends early.
Well falling_page(std::mt19937& random, int trial) {
  Well well = random_page(random, 16 + trial % 8 * 32, false);
  // Every fifth trial empties a random number of top rows, from none to all 16, so some pages have
  // only their lowest rows filled and some nothing at all.
  const int empty_rows = trial % 5 == 0 ? static_cast<int>(random() % (WELL_ROWS + 1)) : 0;
  std::fill(well.cells, well.cells + empty_rows * WELL_COLUMNS, CELL_EMPTY);
  return well;
}

TEST(GameRulesFastForms, AFallStepMovesWhatThePlainRuleMoves) {
  std::mt19937 random(20261217);
  for (int trial = 0; trial < 600; ++trial) {
    Well well = falling_page(random, trial);
    // Every cell with a gap under it drops a row, the lowest first.
    Well expected = well;
    std::uint16_t rows = 0;
    // The pass runs from row 14 up, so a cell that drops leaves a gap the one above drops into on
    // the same pass. A stack over a gap moves a row together, and each cell moves at most once.
    for (int row = WELL_ROWS - 2; row >= 0; --row) {
      for (int column = 0; column < WELL_COLUMNS; ++column) {
        std::uint8_t& cell = expected.cells[CELL_INDEX(column, row)];
        std::uint8_t& below = expected.cells[CELL_INDEX(column, row + 1)];
        if (cell == CELL_EMPTY || below != CELL_EMPTY) continue;
        below = cell;
        cell = CELL_EMPTY;
        // A move changes two rows, the one left and the one entered: a cell leaving row 13 sets
        // bits 13 and 14.
        rows = static_cast<std::uint16_t>(rows | 3u << row);
      }
    }
    // Zeroed so only this step's rows are compared.
    well.changed_rows = 0;
    // The step must report movement exactly when the plain rule moved something.
    ASSERT_EQ(well_fall_step(&well), rows != 0) << "trial " << trial;
    ASSERT_TRUE(std::equal(std::begin(well.cells), std::end(well.cells), std::begin(expected.cells)))
        << "trial " << trial;
    ASSERT_EQ(well.changed_rows, rows) << "trial " << trial;
  }
}

TEST(GameRulesFastForms, AHardDropLandsWhereFallingRowByRowLands) {
  std::mt19937 random(17);
  int drops = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const Well well = falling_page(random, trial);
    for (std::uint8_t turn = 0; turn < 4; ++turn) {
      for (std::uint8_t row = 0; row < WELL_ROWS; ++row) {
        for (std::uint8_t column = 0; column < WELL_COLUMNS; ++column) {
          // Every column, row and turn where a pair fits is tried, with a sun pivot and a spire
          // partner.
          Pair pair{column, row, turn, 1, 2};
          if (!pair_fits(&well, &pair)) continue;
          Pair stepped = pair;
          int rows = 0;
          while (pair_fall(&well, &stepped)) ++rows;
          ASSERT_EQ(pair_hard_drop(&well, &pair), rows) << "trial " << trial;
          ASSERT_EQ(pair.row, stepped.row) << "trial " << trial;
          ++drops;
        }
      }
    }
  }
  // More than 10,000 fitting places must have been compared, so the result does not rest on a
  // handful of pages.
  EXPECT_GT(drops, 10000);
}

}  // namespace

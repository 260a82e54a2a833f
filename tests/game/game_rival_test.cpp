// The VS CPU rival's mind (cartridge/game/rules/rival.c) on the host: the
// place it picks on small fixed pages at each skill, and that whatever it
// picks, its own buttons take the pair there through the real pilot.
// Pages are drawn as text, the floor last.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

extern "C" {
#include "rules/pilot.h"
#include "rules/rival.h"
#include "rules/well.h"
}

namespace {

struct Place {
  std::uint8_t column, turn;
};

constexpr char kCells[] = ".SPRMLx";  // empty, sun, spire, rose, moon, leaf, blot
constexpr std::uint8_t kSun = 1, kSpire = 2, kMoon = 4;
constexpr std::uint8_t kLevel1Row = 32; // frames a row at level 1

Well page_of(const std::vector<std::string>& rows) {
  Well well;
  well_clear(&well);
  const std::size_t top = WELL_ROWS - rows.size();
  for (std::size_t row = 0; row < rows.size(); ++row) {
    for (std::size_t column = 0; column < WELL_COLUMNS; ++column) {
      well.cells[(top + row) * WELL_COLUMNS + column] =
          static_cast<std::uint8_t>(std::string(kCells).find(rows[row][column]));
    }
  }
  return well;
}

/// A ladder rival's style without its blunders: the choice it makes when it
/// does weigh the places.
RivalStyle weighing(int rival) {
  RivalStyle style = rival_styles[rival];
  style.blunders = 0;
  return style;
}

Place choose(const RivalStyle& style, const Well& well, std::uint8_t pivot, std::uint8_t partner,
                 std::uint8_t next_kind, std::uint8_t blots_waiting) {
  RivalMind mind;
  rival_begin(&mind, &style, 1);
  Pair pair;
  pair_enter(&pair, pivot, partner);
  rival_choose(&mind, &well, &pair, next_kind, next_kind, blots_waiting, kLevel1Row);
  return {mind.target_column, mind.target_turn};
}

// Three suns in column 0, two moons in column 7.
const std::vector<std::string> kClearOrBuild = {
    "S.......",
    "S......M",
    "S......M",
};

struct Case {
  const char* name;
  int rival;
  std::vector<std::string> rows;
  std::uint8_t pivot, partner, next_kind, blots_waiting;
  Place expected;
};

const Case kCases[] = {
    // A quick clearer lays the pair on the floor, the sun (the partner, on
    // the left) beside the three suns: four of them go.
    {"pip_clears_the_suns", 1, kClearOrBuild, kMoon, kSun, kSpire, 0, {2, TURN_LEFT}},
    {"briar_clears_the_suns", 2, kClearOrBuild, kMoon, kSun, kSpire, 0, {2, TURN_LEFT}},
    // A chain builder lays the moon beside the two moons instead, three of
    // them kept for later, more so when the next pair brings a moon.
    {"quill_builds_three_moons_for_the_next_pair", 3, kClearOrBuild, kMoon, kSun, kMoon, 0, {6, TURN_LEFT}},
    {"vesper_builds_three_moons", 5, kClearOrBuild, kMoon, kSun, kSpire, 0, {6, TURN_LEFT}},
    // With blots on their way, it clears to cancel them.
    {"vesper_answers_blots_by_clearing", 5, kClearOrBuild, kMoon, kSun, kSpire, 6, {2, TURN_LEFT}},
    // The entry column full to the top: no place is in reach, the pair
    // stays where it entered.
    {"nothing_in_reach_stays_at_the_entry", 5,
     {"...S....", "...P....", "...S....", "...P....", "...S....", "...P....", "...S....", "...P....",
      "...S....", "...P....", "...S....", "...P....", "...S....", "...P...."},
     kSun, kSpire, kSpire, 0, {ENTRY_COLUMN, TURN_UP}},
};

TEST(GameRival, PicksThePlaceItsStyleWeighsBest) {
  for (const Case& test : kCases) {
    const RivalStyle style = weighing(test.rival);
    const Place chosen = choose(style, page_of(test.rows), test.pivot, test.partner, test.next_kind,
                                    test.blots_waiting);
    EXPECT_EQ(chosen.column, test.expected.column) << test.name;
    EXPECT_EQ(chosen.turn, test.expected.turn) << test.name;
  }
}

/// Plays the mind's buttons through the pilot until the pair locks; the
/// pair as it locked.
Pair play_pair(RivalMind& mind, const Well& well, std::uint8_t pivot, std::uint8_t partner) {
  Pair pair;
  pair_enter(&pair, pivot, partner);
  Pilot pilot;
  pilot_start(&pilot, &pair, 1, 0);
  rival_start(&mind, &well, &pair, kSun, kSun, 0, kLevel1Row);
  for (int frame = 0; frame < 2000; ++frame) {
    const std::uint8_t buttons = rival_buttons(&mind, &pair);
    if (pilot_frame(&pilot, &well, &pair, 1, buttons, buttons, buttons) & PILOT_LOCKED) return pair;
  }
  ADD_FAILURE() << "the pair never locked";
  return pair;
}

/// A page of random glyphs and blots, settled, `height` rows high at most.
Well random_page(std::mt19937& random, int height) {
  Well well;
  well_clear(&well);
  for (int column = 0; column < WELL_COLUMNS; ++column) {
    const int rows = std::uniform_int_distribution<int>(0, height)(random);
    for (int row = WELL_ROWS - rows; row < WELL_ROWS; ++row) {
      well.cells[row * WELL_COLUMNS + column] = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(1, 6)(random));
    }
  }
  return well;
}

TEST(GameRival, EveryRivalTakesItsPairWhereItChoseAndNeverMakesAnIllegalMove) {
  std::mt19937 random(2026);
  std::vector<int> dropped_where_entered(RIVALS, 0);
  constexpr int kTrials = 300;
  for (int rival = 0; rival < RIVALS; ++rival) {
    RivalMind mind;
    rival_begin(&mind, &rival_styles[rival], 77);
    for (int trial = 0; trial < kTrials; ++trial) {
      const Well well = random_page(random, trial % 2 ? 13 : 7);
      if (well_entry_blocked(&well)) continue;
      const auto pivot = static_cast<std::uint8_t>(1 + trial % 5);
      const auto partner = static_cast<std::uint8_t>(1 + trial / 5 % 5);
      const Pair locked = play_pair(mind, well, pivot, partner);
      ASSERT_TRUE(pair_fits(&well, &locked)) << "rival " << rival << ", trial " << trial;
      EXPECT_EQ(locked.column, mind.target_column) << "rival " << rival << ", trial " << trial;
      EXPECT_EQ(locked.turn, mind.target_turn) << "rival " << rival << ", trial " << trial;
      if (locked.column == ENTRY_COLUMN && locked.turn == TURN_UP) ++dropped_where_entered[rival];
    }
  }
  // The gentlest drops most of its pairs where they enter; the hardest only
  // when that is the best place it can reach.
  EXPECT_GT(dropped_where_entered[0], kTrials * 3 / 5);
  EXPECT_LT(dropped_where_entered[RIVALS - 1], dropped_where_entered[0] / 3);
}

}  // namespace

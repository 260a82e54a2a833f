#include "puzzle_design.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "puzzle_solver.hpp"

extern "C" {
#include "rules/dissolve.h"
}

namespace puzzle_solver {

namespace {

/// The page as stacks, floor first: a settled page has no gaps, so a
/// column is all there is to it.
using Stacks = std::array<std::vector<std::uint8_t>, WELL_COLUMNS>;

Well well_of(const Stacks& stacks) {
  Well well;
  well_clear(&well);
  for (int column = 0; column < WELL_COLUMNS; ++column) {
    const auto& stack = stacks[column];
    for (std::size_t height = 0; height < stack.size(); ++height) {
      well.cells[CELL_INDEX(column, WELL_ROWS - 1 - height)] = stack[height];
    }
  }
  return well;
}

bool same_cells(const Well& a, const Well& b) { return std::equal(a.cells, a.cells + WELL_CELLS, b.cells); }

Marking marking_of(const Well& well, std::uint8_t marks[WELL_CELLS]) {
  Marking marking;
  well_mark_groups(&well, marks, &marking);
  return marking;
}

bool has_group(const Stacks& stacks) {
  std::uint8_t marks[WELL_CELLS];
  return marking_of(well_of(stacks), marks).cells != 0;
}

int tallest(const Stacks& stacks) {
  std::size_t height = 0;
  for (const auto& stack : stacks) height = std::max(height, stack.size());
  return static_cast<int>(height);
}

int pick(std::mt19937& random, int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

/// Slips one group of `size` glyphs of `kind` into the page: upright in one column, or
/// spread over two to four neighbouring columns around one row. Blots may
/// go beside it, to be taken along when it dissolves.
Stacks with_group(const Stacks& stacks, std::uint8_t kind, int size, int blots, std::mt19937& random) {
  Stacks grown = stacks;
  // Mostly wide, and mostly over a column still empty, so the chain
  // spreads over the whole well.
  const int width = pick(random, 0, 9) == 0 ? 1 : pick(random, 2, 4);
  int first = pick(random, 0, WELL_COLUMNS - width);
  std::vector<int> empty_columns;
  for (int column = 0; column < WELL_COLUMNS; ++column) {
    if (stacks[column].empty()) empty_columns.push_back(column);
  }
  if (!empty_columns.empty()) {
    const int column = empty_columns[pick(random, 0, static_cast<int>(empty_columns.size()) - 1)];
    first = std::clamp(column - pick(random, 0, width - 1), 0, WELL_COLUMNS - width);
  }
  std::array<int, 4> counts{1, 1, 1, 1};
  for (int left = size - width; left > 0; --left) ++counts[pick(random, 0, width - 1)];
  const int row = pick(random, 0, tallest(stacks));
  for (int i = 0; i < width; ++i) {
    auto& stack = grown[first + i];
    const int at = std::min(row, static_cast<int>(stack.size()));
    stack.insert(stack.begin() + at, counts[i], kind);
    for (int b = 0; b < blots && i == width - 1; ++b) {
      // Right on top of the group's last column: the dissolve takes it.
      stack.insert(stack.begin() + at + counts[i], CELL_BLOT);
      blots = 0;
    }
  }
  return grown;
}

/// A whole chain of `links` rounds that leaves the page empty, built from
/// its last round back.
bool chain_page(const DesignAsk& ask, std::mt19937& random, Stacks& stacks) {
  stacks = {};
  int blots_left = ask.blots;
  std::uint8_t last_kind = 0;
  std::array<int, GLYPH_KINDS + 1> uses{};
  for (int link = ask.links; link > 0; --link) {
    bool placed = false;
    for (int attempt = 0; attempt < 400 && !placed; ++attempt) {
      // The kinds used least so far: a kind in one group only must make
      // that group exactly, which keeps a page tight. Groups of one round
      // are of different kinds, so they cannot run into each other.
      const int groups = pick(random, 1, ask.groups);
      Stacks grown = stacks;
      std::array<bool, GLYPH_KINDS + 1> in_round{};
      int blots = 0;
      int cells = 0;
      for (int group = 0; group < groups; ++group) {
        std::uint8_t kind = 0;
        int least = 1 << 20;
        for (int k = 1; k <= GLYPH_KINDS; ++k) {
          if (!in_round[k] && k != last_kind) least = std::min(least, uses[k]);
        }
        do {
          kind = static_cast<std::uint8_t>(pick(random, 1, GLYPH_KINDS));
        } while (kind == last_kind || in_round[kind] || uses[kind] > least);
        in_round[kind] = true;
        const int blot = blots_left - blots > 0 && pick(random, 0, 2) == 0 ? 1 : 0;
        const int size = pick(random, GROUP_MINIMUM, ask.biggest_group);
        grown = with_group(grown, kind, size, blot, random);
        blots += blot;
        cells += size;
      }
      if (tallest(grown) > ask.max_height + 1) continue;
      Well before = well_of(grown);
      std::uint8_t marks[WELL_CELLS];
      const Marking marking = marking_of(before, marks);
      if (marking.cells != cells || marking.groups != groups) continue;
      well_dissolve(&before, marks);
      well_settle(&before);
      if (!same_cells(before, well_of(stacks))) continue;
      stacks = grown;
      for (int k = 1; k <= GLYPH_KINDS; ++k) uses[k] += in_round[k] ? 1 : 0;
      blots_left -= blots;
      last_kind = 0;
      for (int k = 1; k <= GLYPH_KINDS; ++k) last_kind = in_round[k] ? static_cast<std::uint8_t>(k) : last_kind;
      placed = true;
    }
    if (!placed) return false;
  }
  return blots_left == 0;
}

struct Taken {
  int column;
  bool upright;
};

/// The places a pair can be taken off the top: the two top glyphs of a
/// column, or the tops of two neighbouring columns.
std::vector<Taken> takeable(const Stacks& stacks) {
  std::vector<Taken> found;
  auto glyph = [](std::uint8_t cell) { return cell != CELL_EMPTY && cell != CELL_BLOT; };
  for (int column = 0; column < WELL_COLUMNS; ++column) {
    const auto& stack = stacks[column];
    if (stack.size() >= 2 && glyph(stack.back()) && glyph(stack[stack.size() - 2])) found.push_back({column, true});
    if (column + 1 < WELL_COLUMNS && !stack.empty() && !stacks[column + 1].empty() && glyph(stack.back()) &&
        glyph(stacks[column + 1].back())) {
      found.push_back({column, false});
    }
  }
  return found;
}

/// Takes the pair off and writes how it goes back: which glyph is the
/// pivot, and the place (column and turn) it is dropped at.
void take(Stacks& stacks, const Taken& taken, bool turned, PuzzlePairs& pairs, int index) {
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  if (taken.upright) {
    second = stacks[taken.column].back(); // the upper
    stacks[taken.column].pop_back();
    first = stacks[taken.column].back();
    stacks[taken.column].pop_back();
  } else {
    first = stacks[taken.column].back(); // the left
    second = stacks[taken.column + 1].back();
    stacks[taken.column].pop_back();
    stacks[taken.column + 1].pop_back();
  }
  // Upright: the pivot below (turn up) or above (turn down). Side by side:
  // the pivot left (turn right) or right (turn left).
  const bool pivot_first = !turned;
  pairs.pivots[index] = pivot_first ? first : second;
  pairs.partners[index] = pivot_first ? second : first;
  if (taken.upright) {
    pairs.solution_columns[index] = static_cast<std::uint8_t>(taken.column);
    pairs.solution_turns[index] = pivot_first ? TURN_UP : TURN_DOWN;
  } else {
    pairs.solution_columns[index] = static_cast<std::uint8_t>(pivot_first ? taken.column : taken.column + 1);
    pairs.solution_turns[index] = pivot_first ? TURN_RIGHT : TURN_LEFT;
  }
}

} // namespace

std::vector<int> play_solution(Well& well, const PuzzlePairs& pairs) {
  std::vector<int> chains;
  for (int i = 0; i < pairs.count; ++i) {
    if (well_entry_blocked(&well)) return {};
    Pair pair;
    pair_enter(&pair, pairs.pivots[i], pairs.partners[i]);
    const int turn = pairs.solution_turns[i];
    if (turn == TURN_LEFT) {
      if (!pair_rotate(&well, &pair, -1)) return {};
    } else {
      for (int t = 0; t < turn; ++t) {
        if (!pair_rotate(&well, &pair, 1)) return {};
      }
    }
    if (pair.turn != turn) return {};
    while (pair.column != pairs.solution_columns[i]) {
      if (!pair_shift(&well, &pair, pair.column < pairs.solution_columns[i] ? 1 : -1)) return {};
    }
    pair_hard_drop(&well, &pair);
    chains.push_back(play(well, pair));
  }
  return chains;
}

bool design_page(const DesignAsk& ask, std::mt19937& random, Design& design) {
  Stacks stacks;
  if (!chain_page(ask, random, stacks)) return false;
  for (const auto& stack : stacks) {
    if (stack.empty()) return false;
  }
  PuzzlePairs& pairs = design.pairs;
  pairs = {};
  pairs.count = static_cast<std::uint8_t>(ask.pairs);
  // The trigger first, then the setup from the last pair back; each page in
  // between is one the player sees at rest, so it holds no group.
  for (int index = ask.pairs - 1; index >= 0; --index) {
    std::vector<Taken> choices = takeable(stacks);
    std::shuffle(choices.begin(), choices.end(), random);
    bool taken = false;
    for (const Taken& choice : choices) {
      Stacks fewer = stacks;
      take(fewer, choice, pick(random, 0, 1) == 1, pairs, index);
      if (has_group(fewer)) continue;
      stacks = fewer;
      taken = true;
      break;
    }
    if (!taken) return false;
  }
  // The whole width of the well in play, and most of it given.
  int given_columns = 0;
  for (const auto& stack : stacks) given_columns += stack.empty() ? 0 : 1;
  if (given_columns < WELL_COLUMNS - 3) return false;
  if (tallest(stacks) > ask.max_height) return false;
  design.page = well_of(stacks);
  Well after = design.page;
  const std::vector<int> chains = play_solution(after, pairs);
  if (chains.size() != static_cast<std::size_t>(ask.pairs)) return false;
  for (int i = 0; i + 1 < ask.pairs; ++i) {
    if (chains[i] != 0) return false;
  }
  return chains.back() >= ask.links && puzzle_page_clear(&after);
}

std::string page_source(const Design& design, const std::string& title) {
  static constexpr const char* kNames[] = {"_", "S", "P", "R", "M", "L", "X"};
  static constexpr const char* kTurns[] = {"TURN_UP", "TURN_RIGHT", "TURN_DOWN", "TURN_LEFT"};
  int top = WELL_ROWS;
  for (int at = 0; at < WELL_CELLS; ++at) {
    if (design.page.cells[at] != CELL_EMPTY) {
      top = at / WELL_COLUMNS;
      break;
    }
  }
  std::string text = "    /* " + title + " */\n";
  text += "    PAGE(" + std::to_string(WELL_ROWS - top) + ", " + std::to_string(design.pairs.count) + "),\n";
  for (int row = top; row < WELL_ROWS; ++row) {
    text += "    ROW(";
    for (int column = 0; column < WELL_COLUMNS; ++column) {
      text += kNames[design.page.cells[CELL_INDEX(column, row)]];
      text += column + 1 < WELL_COLUMNS ? ", " : "),\n";
    }
  }
  for (int i = 0; i < design.pairs.count; ++i) {
    text += std::string("    PAIR(") + kNames[design.pairs.pivots[i]] + ", " + kNames[design.pairs.partners[i]] +
            "), AT(" + std::to_string(design.pairs.solution_columns[i]) + ", " +
            kTurns[design.pairs.solution_turns[i]] + "),\n";
  }
  return text;
}

} // namespace puzzle_solver

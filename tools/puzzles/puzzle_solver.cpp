#include "puzzle_solver.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

extern "C" {
#include "rules/dissolve.h"
}

namespace puzzle_solver {

const std::uint8_t* record_of(int puzzle) {
  const std::uint8_t* record = puzzle_pages;
  for (int i = 0; i < puzzle; ++i) record += puzzle_record_bytes(*record);
  return record;
}

namespace {

constexpr int kStates = WELL_COLUMNS * WELL_ROWS * 4;

int state_of(const Pair& pair) { return (pair.row * WELL_COLUMNS + pair.column) * 4 + pair.turn; }

/// The row a glyph comes to rest in, dropped into `column` of a settled page
/// with `below` glyphs of the same drop already under it.
int landing_row(const Well& well, int column, int below) {
  return WELL_ROWS - 1 - well_height(&well, static_cast<std::uint8_t>(column)) - below;
}

/// What a place leaves on the page: both cells and their kinds, lowest first.
std::uint32_t outcome_of(const Well& well, const Pair& pair) {
  const int pivot_column = pair.column;
  const int partner_column = pair_partner_column(&pair);
  int pivot_row = 0;
  int partner_row = 0;
  if (pivot_column != partner_column) {
    pivot_row = landing_row(well, pivot_column, 0);
    partner_row = landing_row(well, partner_column, 0);
  } else if (pair.turn == TURN_UP) {
    pivot_row = landing_row(well, pivot_column, 0);
    partner_row = pivot_row - 1;
  } else {
    partner_row = landing_row(well, pivot_column, 0);
    pivot_row = partner_row - 1;
  }
  std::uint32_t a = static_cast<std::uint32_t>(CELL_INDEX(pivot_column, pivot_row)) << 3 | pair.pivot_kind;
  std::uint32_t b = static_cast<std::uint32_t>(CELL_INDEX(partner_column, partner_row)) << 3 | pair.partner_kind;
  if (a > b) std::swap(a, b);
  return a << 11 | b;
}

/// The quick double turn's flip: the partner's cell takes the pivot.
Pair flipped(const Pair& pair) {
  Pair flip = pair;
  flip.column = pair_partner_column(&pair);
  flip.row = pair_partner_row(&pair);
  flip.turn = static_cast<std::uint8_t>((pair.turn + 2) & 3);
  return flip;
}

} // namespace

namespace {

/// Every resting place the pair reaches, before two that leave the same
/// glyphs in the same cells are taken as one.
std::vector<Pair> resting_places(const Well& well, std::uint8_t pivot, std::uint8_t partner) {
  std::vector<Pair> found;
  Pair entry;
  pair_enter(&entry, pivot, partner);
  if (!pair_fits(&well, &entry)) return found;
  std::array<bool, kStates> seen{};
  std::array<Pair, kStates> queue;
  int head = 0;
  int tail = 0;
  auto visit = [&](const Pair& pair) {
    const int state = state_of(pair);
    if (seen[state]) return;
    seen[state] = true;
    queue[tail++] = pair;
  };
  visit(entry);
  while (head < tail) {
    const Pair at = queue[head++];
    for (const int columns : {-1, 1}) {
      Pair moved = at;
      if (pair_shift(&well, &moved, static_cast<std::int8_t>(columns))) visit(moved);
    }
    bool turn_fails = false;
    for (const int direction : {-1, 1}) {
      Pair moved = at;
      if (pair_rotate(&well, &moved, static_cast<std::int8_t>(direction))) {
        visit(moved);
      } else {
        turn_fails = true;
      }
    }
    if (turn_fails) visit(flipped(at));
    Pair moved = at;
    if (pair_fall(&well, &moved)) {
      visit(moved);
      continue;
    }
    found.push_back(at); // at rest: Down or Up locks it here
  }
  return found;
}

std::vector<Pair> distinct(const Well& well, const std::vector<Pair>& places, std::uint8_t pivot,
                           std::uint8_t partner) {
  std::vector<Pair> found;
  std::vector<std::uint32_t> outcomes;
  for (Pair place : places) {
    place.pivot_kind = pivot;
    place.partner_kind = partner;
    const std::uint32_t outcome = outcome_of(well, place);
    if (std::find(outcomes.begin(), outcomes.end(), outcome) != outcomes.end()) continue;
    outcomes.push_back(outcome);
    found.push_back(place);
  }
  return found;
}

/// A settled page is its columns' heights: where a pair can go depends on
/// nothing else, so the search asks the joypad's way there once per outline.
std::uint64_t outline_of(const Well& well) {
  std::uint64_t outline = 0;
  for (int column = 0; column < WELL_COLUMNS; ++column) {
    outline = outline << 5 | well_height(&well, static_cast<std::uint8_t>(column));
  }
  return outline;
}

} // namespace

std::vector<Pair> placements(const Well& well, std::uint8_t pivot, std::uint8_t partner) {
  return distinct(well, resting_places(well, pivot, partner), pivot, partner);
}

int resolve(Well& well) {
  int rounds = 0;
  while (true) {
    well_settle(&well);
    std::uint8_t marks[WELL_CELLS];
    Marking marking;
    well_mark_groups(&well, marks, &marking);
    if (marking.cells == 0) return rounds;
    well_dissolve(&well, marks);
    ++rounds;
  }
}

int play(Well& well, const Pair& pair) {
  pair_lock(&well, &pair);
  return resolve(well);
}

namespace {

struct Key {
  std::uint64_t low, high;
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  std::size_t operator()(const Key& key) const { return key.low ^ (key.high * 0x9E3779B97F4A7C15ULL); }
};

/// Two independent 64-bit hashes of the page and the pairs used: a collision
/// of both is far less likely than anything else going wrong.
Key key_of(const Well& well, int next) {
  std::uint64_t low = 0xCBF29CE484222325ULL ^ static_cast<std::uint64_t>(next);
  std::uint64_t high = 0x84222325CBF29CE4ULL + static_cast<std::uint64_t>(next) * 31;
  for (const std::uint8_t cell : well.cells) {
    low = (low ^ cell) * 0x100000001B3ULL;
    high = (high + cell + 1) * 0xFF51AFD7ED558CCDULL;
    high ^= high >> 29;
  }
  return {low, high};
}

struct Search {
  const PuzzlePairs& pairs;
  std::uint64_t node_cap;
  bool cut_hopeless;
  std::uint64_t nodes = 0;
  bool capped = false;
  std::unordered_map<Key, std::uint64_t, KeyHash> known;
  std::unordered_map<std::uint64_t, std::vector<Pair>> reachable;

  /// A page that can no longer be cleared, whatever the pairs left do: a
  /// kind with one to three glyphs left in all, or a kind whose glyphs must
  /// make one group (fewer than two groups' worth left) but lie in columns
  /// too far apart for the pairs left to join (glyphs never change column).
  bool hopeless(const Well& well, int next) const {
    std::array<int, GLYPH_KINDS + 1> on_page{};
    std::array<int, GLYPH_KINDS + 1> to_come{};
    std::array<int, GLYPH_KINDS + 1> leftmost;
    std::array<int, GLYPH_KINDS + 1> rightmost{};
    std::array<std::uint8_t, GLYPH_KINDS + 1> columns{};
    leftmost.fill(WELL_COLUMNS);
    for (int at = 0; at < WELL_CELLS; ++at) {
      const int kind = well.cells[at];
      if (kind == CELL_EMPTY || kind > GLYPH_KINDS) continue;
      const int column = at % WELL_COLUMNS;
      ++on_page[kind];
      leftmost[kind] = std::min(leftmost[kind], column);
      rightmost[kind] = std::max(rightmost[kind], column);
      columns[kind] |= static_cast<std::uint8_t>(1 << column);
    }
    for (int i = next; i < pairs.count; ++i) {
      ++to_come[pairs.pivots[i]];
      ++to_come[pairs.partners[i]];
    }
    for (int kind = 1; kind <= GLYPH_KINDS; ++kind) {
      const int all = on_page[kind] + to_come[kind];
      if (all > 0 && all < GROUP_MINIMUM) return true;
      if (on_page[kind] == 0 || all >= 2 * GROUP_MINIMUM) continue;
      const int gaps = rightmost[kind] - leftmost[kind] + 1 - __builtin_popcount(columns[kind]);
      if (gaps > to_come[kind]) return true;
    }
    return false;
  }

  std::uint64_t ways_from(const Well& well, int next) {
    if (puzzle_page_clear(&well)) return 1;
    if (next == pairs.count || well_entry_blocked(&well) || (cut_hopeless && hopeless(well, next))) return 0;
    const Key key = key_of(well, next);
    if (const auto found = known.find(key); found != known.end()) return found->second;
    std::uint64_t ways = 0;
    const bool capped_before = capped;
    auto [reach, fresh] = reachable.try_emplace(outline_of(well));
    if (fresh) reach->second = resting_places(well, pairs.pivots[next], pairs.partners[next]);
    for (const Pair& place : distinct(well, reach->second, pairs.pivots[next], pairs.partners[next])) {
      if (nodes >= node_cap) {
        capped = true;
        break;
      }
      ++nodes;
      Well after = well;
      play(after, place);
      ways += ways_from(after, next + 1);
    }
    if (capped == capped_before) known.emplace(key, ways);
    return ways;
  }
};

} // namespace

Count count_ways(const Well& page, const PuzzlePairs& pairs, std::uint64_t node_cap, bool cut_hopeless) {
  Search search{pairs, node_cap, cut_hopeless, 0, false, {}, {}};
  Well well = page;
  resolve(well);
  Count count;
  count.ways = search.ways_from(well, 0);
  count.nodes = search.nodes;
  count.capped = search.capped;
  return count;
}

} // namespace puzzle_solver

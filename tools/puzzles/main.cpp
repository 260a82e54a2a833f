// puzzle_solver: how many ways each PUZZLE page can be cleared, or, with
// --design, candidate pages for puzzle_pages.c with their counts.
#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include <chrono>
#include <random>

#include "puzzle_design.hpp"
#include "puzzle_solver.hpp"

namespace {

// The default for --cap: how many places count_ways may try on one page before it stops and
// reports its count as only a lower bound.
constexpr std::uint64_t kNodeCap = 2'000'000;

// For each stored page, unpacks its record, counts the ways to clear it, and replays the stored
// places on a copy. Each printed row gives the page number counted from one, the pair count, the
// chain of the last pair, the ways (">=" when capped) and the places tried.
int count_pages(std::uint64_t node_cap) {
  fmt::print("page pairs chain ways nodes\n");
  for (int puzzle = 0; puzzle < PUZZLE_COUNT; ++puzzle) {
    Well page;
    PuzzlePairs pairs;
    puzzle_unpack(puzzle_solver::record_of(puzzle), &page, &pairs);
    const auto count = puzzle_solver::count_ways(page, pairs, node_cap);
    // The chain the stored places set off with the last pair.
    Well played = page;
    // play_solution returns an empty list when a stored place cannot be reached, so the chain
    // column then shows 0.
    const std::vector<int> chains = puzzle_solver::play_solution(played, pairs);
    // The unary plus promotes the pair count to int before it is formatted.
    fmt::print("{:4} {:5} {:5} {}{} {}\n", puzzle + 1, +pairs.count, chains.empty() ? 0 : chains.back(),
               count.capped ? ">=" : "", count.ways, count.nodes);
  }
  return 0;
}

// All tries draw from one generator seeded once, so the same seed and options build the same
// candidates. A try that design_page rejects is skipped uncounted, and the rest are printed as
// source titled with seed, try, ways, nodes and seconds.
int design_pages(const puzzle_solver::DesignAsk& ask, unsigned seed, int tries, std::uint64_t node_cap,
                 std::uint64_t most_ways) {
  std::mt19937 random(seed);
  int shown = 0;
  int capped = 0;
  int too_many = 0;
  for (int attempt = 0; attempt < tries; ++attempt) {
    puzzle_solver::Design design;
    if (!puzzle_solver::design_page(ask, random, design)) continue;
    const auto started = std::chrono::steady_clock::now();
    const auto count = puzzle_solver::count_ways(design.page, design.pairs, node_cap);
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A capped count is only a lower bound, so it cannot show that the page stays within
    // most_ways.
    if (count.capped) {
      ++capped;
      continue;
    }
    if (count.ways > most_ways) {
      ++too_many;
      continue;
    }
    ++shown;
    fmt::print("{}", puzzle_solver::page_source(
                         design, fmt::format("seed {} try {}: {} ways, {} nodes, {:.2f} s", seed, attempt,
                                             count.ways, count.nodes, took)));
  }
  // Tries rejected by design_page fall in none of these tallies, so the three can sum to less than
  // tries.
  fmt::print("/* {} shown; {} with their count capped, {} with more ways */\n", shown, capped, too_many);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  CLI::App app{"Counts the ways to clear each PUZZLE page, or designs candidate pages."};
  std::uint64_t node_cap = kNodeCap;
  bool design = false;
  puzzle_solver::DesignAsk ask;
  unsigned seed = 1;
  int tries = 100;
  std::uint64_t most_ways = 20;
  app.add_option("--cap", node_cap, "Places tried at most per page");
  app.add_flag("--design", design, "Print candidate pages instead of counting the game's");
  // CLI::Range rejects an out-of-range value while parsing, and CLI11_PARSE then returns from main
  // with an error.
  app.add_option("--links", ask.links, "Design: rounds of the chain")->check(CLI::Range(1, 12));
  app.add_option("--pairs", ask.pairs, "Design: pairs to play")->check(CLI::Range(1, PUZZLE_PAIRS_MAX));
  app.add_option("--groups", ask.groups, "Design: groups a round may dissolve at most")->check(CLI::Range(1, 4));
  app.add_option("--group-size", ask.biggest_group, "Design: glyphs in a group at most")->check(CLI::Range(4, 7));
  app.add_option("--blots", ask.blots, "Design: blots to clear")->check(CLI::Range(0, 12));
  app.add_option("--height", ask.max_height, "Design: rows the page may fill")->check(CLI::Range(1, PUZZLE_ROWS_MAX));
  app.add_option("--seed", seed, "Design: random seed");
  app.add_option("--tries", tries, "Design: candidates to build");
  app.add_option("--most-ways", most_ways, "Design: show only candidates with at most this many ways");
  CLI11_PARSE(app, argc, argv);
  // The design options are parsed either way, but only design_pages reads them.
  if (design) return design_pages(ask, seed, tries, node_cap, most_ways);
  return count_pages(node_cap);
}

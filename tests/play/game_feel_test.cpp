// How the game plays, seen from outside: the built program under the
// developer runner, driven by input records, read back from screenshots. The
// pair falls as fast as the pace table says at the level chosen before the
// game, a press held for one frame always moves it, and a landing pair never
// leaves the screen.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/game_script.hpp"
#include "support/process.hpp"
#include "support/screen_text.hpp"

extern "C" {
#include "rules/advisor.h"
#include "rules/dissolve.h"
#include "rules/pace.h"
#include "rules/puzzle.h"
#include "rules/sequence.h"
#include "rules/well.h"
}

namespace {

using test_support::InputScript;

constexpr double kFrameSeconds = 70224.0 / test_support::kCyclesPerSecond;
constexpr int kWellLeft = 1;  // screen column of the well's column 0
constexpr int kWellTop = 1;   // screen row of the well's row 0
constexpr int kEntryColumn = 3;
constexpr std::uint32_t kBlank = 0xE0F8D0;  // the lightest shade, an empty cell

double at_frame(int frame) { return frame * kFrameSeconds; }

/// Title, menu, 1 PLAYER, ENDLESS: the start-level screen.
InputScript to_start_level() {
  InputScript script;
  script.press(7, "Start").press(8, "A").press(8.5, "A");
  return script;
}

/// On to a game at level 1: the first pair enters at about frame 600.
InputScript one_player() { return to_start_level().press(9, "A"); }

/// Which cells of the well show something (a glyph, on the background or as
/// the falling pair's sprites), row by row.
struct Well {
  std::vector<std::vector<bool>> taken;

  int count() const {
    int cells = 0;
    for (const auto& row : taken) {
      for (const bool cell : row) cells += cell;
    }
    return cells;
  }
  /// The lowest row showing something in `column`, -1 for none.
  int lowest(int column) const {
    for (int row = WELL_ROWS - 1; row >= 0; --row) {
      if (taken[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]) return row;
    }
    return -1;
  }
  std::vector<int> columns_taken() const {
    std::vector<int> columns;
    for (int column = 0; column < WELL_COLUMNS; ++column) {
      if (lowest(column) >= 0) columns.push_back(column);
    }
    return columns;
  }
};

struct Shooter {
  std::string dir = test_support::make_temp_dir();

  /// The last completed frame `frame` of a run of `record`, as a PNG file.
  std::string shot(const std::string& record, int frame) const {
    const std::string png = dir + "/frame" + std::to_string(frame) + ".png";
    run(record, frame, png, {});
    return png;
  }

  /// Frames `from` to `to` of one run of `record` as PNG files, frame f's
  /// named `numbered(png, f)`; returns png.
  std::string shots(const std::string& record, int from, int to) const {
    const std::string png = dir + "/range.png";
    run(record, to, png, {"--screenshots-from", std::to_string(from)});
    return png;
  }
  static std::string numbered(const std::string& png, int frame) {
    return png.substr(0, png.size() - 4) + "." + std::to_string(frame) + ".png";
  }

 private:
  void run(const std::string& record, int frames, const std::string& png, std::vector<std::string> more) const {
    test_support::ProcessOptions options;
    options.working_dir = dir;
    options.timeout = std::chrono::seconds(120);
    std::vector<std::string> args = {"--headless", "--speed", "100000", "--replay-input", record,
                                     "--frames", std::to_string(frames), "--screenshot", png};
    args.insert(args.end(), more.begin(), more.end());
    const auto result = test_support::run_process(test_support::dev_runner_path(), args, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
  }

 public:

  /// The well in the last completed frame `frame` of a run of `record`.
  Well well_at(const std::string& record, int frame) const { return read_well(shot(record, frame)); }

  static Well read_well(const std::string& path) {
    Well well;
    well.taken.assign(WELL_ROWS, std::vector<bool>(WELL_COLUMNS, false));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return well;
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return well;
    const auto pixel = [&](int x, int y) {
      const std::size_t at = (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 3;
      return static_cast<std::uint32_t>(bytes[at] << 16 | bytes[at + 1] << 8 | bytes[at + 2]);
    };
    for (int row = 0; row < WELL_ROWS; ++row) {
      for (int column = 0; column < WELL_COLUMNS; ++column) {
        bool shows = false;
        for (int y = 0; y < 8 && !shows; ++y) {
          for (int x = 0; x < 8 && !shows; ++x) {
            shows = pixel((kWellLeft + column) * 8 + x, (kWellTop + row) * 8 + y) != kBlank;
          }
        }
        well.taken[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = shows;
      }
    }
    return well;
  }

  /// The first frame in [from, to) at which the first pair's pivot has reached
  /// `row`, by bisection: the pair only ever moves down.
  int frame_reaching(const std::string& record, int row, int from, int to) const {
    while (from < to) {
      const int middle = from + (to - from) / 2;
      if (well_at(record, middle).lowest(kEntryColumn) >= row) {
        to = middle;
      } else {
        from = middle + 1;
      }
    }
    return from;
  }
};

/// 1 PLAYER, then the start-level screen stepped down to 1 and on to `level`
/// (Up adds five, Right one) and A; returns the script and the frame of that A.
std::pair<InputScript, int> game_at_level(int level) {
  InputScript script = to_start_level();
  double at = 9.0;
  // The screen offers the level last chosen, kept in the save: down to 1 first.
  for (int down = 0; down < LEVEL_TOP / 5; ++down, at += 0.3) script.press(at, "Down");
  for (int up = 0; up < (level - 1) / 5; ++up, at += 0.3) script.press(at, "Up");
  for (int right = 0; right < (level - 1) % 5; ++right, at += 0.3) script.press(at, "Right");
  script.press(at, "A");
  return {script, static_cast<int>(at / kFrameSeconds)};
}

// Up with a direction or a turn in the same frame: the pair moves or turns
// first, then drops (it used to drop where it was, the rest lost).
TEST(GameFeel, ATurnOrSlidePressedWithAHardDropComesFirst) {
  const Shooter shooter;
  const struct {
    const char* buttons;
    std::vector<int> columns;  // on the floor once it has landed
  } cases[] = {
      {"Up+Left", {kEntryColumn - 1}},
      {"Up+Right", {kEntryColumn + 1}},
      {"Up+A", {kEntryColumn, kEntryColumn + 1}},
  };
  for (const auto& c : cases) {
    auto script = one_player();
    script.press(at_frame(640), c.buttons, kFrameSeconds);
    const Well well = shooter.well_at(script.write(shooter.dir, std::string(c.buttons) + ".rec"), 646);
    std::vector<int> on_the_floor;
    for (int column = 0; column < WELL_COLUMNS; ++column) {
      if (well.taken[WELL_ROWS - 1][static_cast<std::size_t>(column)]) on_the_floor.push_back(column);
    }
    EXPECT_EQ(on_the_floor, c.columns) << c.buttons;
  }
}

// Between a lock and the next pair (about sixteen frames on an empty page) a
// press is kept for the next pair, and a turn or direction still held when
// it appears applies at once.
TEST(GameFeel, APressBetweenTwoPairsActsOnTheNext) {
  const Shooter shooter;
  const struct {
    const char* name;
    const char* buttons;
    double hold;
    std::vector<int> columns;  // the first pair dropped in the entry column, the next above
  } cases[] = {
      {"Left tapped", "Left", kFrameSeconds, {kEntryColumn - 1, kEntryColumn}},
      {"Right tapped", "Right", kFrameSeconds, {kEntryColumn, kEntryColumn + 1}},
      {"A held", "A", 40 * kFrameSeconds, {kEntryColumn, kEntryColumn + 1}},
  };
  for (const auto& c : cases) {
    auto script = one_player();
    script.press(at_frame(640), "Up", kFrameSeconds);
    script.press(at_frame(647), c.buttons, c.hold);
    const Well well = shooter.well_at(script.write(shooter.dir, std::string(c.name) + ".rec"), 690);
    EXPECT_EQ(well.columns_taken(), c.columns) << c.name;
    EXPECT_EQ(well.lowest(kEntryColumn), WELL_ROWS - 1) << c.name << ": the first pair";
    int next = 0;
    for (int row = 0; row < 4; ++row) {
      for (int column = 0; column < WELL_COLUMNS; ++column) next += well.taken[row][column];
    }
    EXPECT_EQ(next, 2) << c.name << ": the next pair near the top";
  }
}

// The half-speed fault showed here: 64 frames a row where the table asks for
// 32. Level 20 falls a row every frame, so a tick that runs late shows too.
TEST(GameFeel, ThePairFallsAtThePaceOfTheLevelChosenBeforeTheGame) {
  const Shooter shooter;
  constexpr int kFromRow = 4;
  constexpr int kRows = 4;
  for (const int level : {1, 10, LEVEL_TOP}) {
    const auto [script, started] = game_at_level(level);
    const auto record = script.write(shooter.dir, "fall" + std::to_string(level) + ".rec");
    int expected = 0;
    for (int row = kFromRow; row < kFromRow + kRows; ++row) {
      expected += pace_fall_frames(static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(row));
    }
    const int search_end = started + 200 + (kFromRow + kRows) * 2 * expected;
    const int first = shooter.frame_reaching(record, kFromRow, started, search_end);
    const int last = shooter.frame_reaching(record, kFromRow + kRows, first, search_end);
    ASSERT_LT(last, search_end) << "level " << level << ": the pair never got that far";
    EXPECT_EQ(last - first, expected) << "level " << level << ", from row " << kFromRow << " to row "
                                      << kFromRow + kRows;
  }
}

TEST(GameFeel, OneFrameTapsDuringPlayMoveThePairEveryTime) {
  const Shooter shooter;
  // Eight taps, each alone in its own run and one frame later than the last,
  // so that every phase of the game's frame work is hit once.
  for (int phase = 0; phase < 8; ++phase) {
    const int tap = 640 + phase;
    auto script = one_player();
    script.press(at_frame(tap), "Right", kFrameSeconds);
    const auto record = script.write(shooter.dir, "tap" + std::to_string(phase) + ".rec");
    const Well well = shooter.well_at(record, tap + 3);
    EXPECT_EQ(well.columns_taken(), std::vector<int>{kEntryColumn + 1}) << "a one-frame tap at frame " << tap;
  }
}

TEST(GameFeel, TheLandingShowsThePairOnEveryFrameUntilTheNextPair) {
  const Shooter shooter;
  auto script = one_player();
  script.press(at_frame(660), "Down", at_frame(100));
  const auto record = script.write(shooter.dir, "landing.rec");
  // Held Down, the pair lands in about 25 frames and the next one enters a
  // few frames after that: every frame on the way shows two glyphs or more.
  int locked_from = -1;
  const std::string shots = shooter.shots(record, 660, 719);
  for (int frame = 660; frame < 720; ++frame) {
    const Well well = Shooter::read_well(Shooter::numbered(shots, frame));
    if (locked_from < 0 && well.lowest(kEntryColumn) == WELL_ROWS - 1) locked_from = frame;
    EXPECT_GE(well.count(), 2) << "frame " << frame;
    if (locked_from >= 0) {
      EXPECT_EQ(well.lowest(kEntryColumn), WELL_ROWS - 1) << "frame " << frame;
    }
  }
  EXPECT_GE(locked_from, 0) << "the pair never reached the floor";
}

/// Title, menu, 1 PLAYER, TIME ATTACK, level 1; then every four seconds a
/// pair slid to the next column of a walk over the page and hard-dropped,
/// which keeps the page open past two minutes.
InputScript walked_time_attack() {
  InputScript script;
  script.press(7, "Start").press(8, "A").press(8.5, "Down").press(9, "A").press(10, "A");
  const int walk[] = {0, 7, 1, 6, 2, 5, 4, 3};
  int pair = 0;
  for (double at = 11.5; at < 130; at += 4, ++pair) {
    const int shift = walk[pair % 8] - kEntryColumn;
    script.repeat(at, shift > 0 ? "Right" : "Left", shift > 0 ? shift : -shift);
    script.press(at + 1.2, "Up");
  }
  return script;
}

// TIME ATTACK's clock counts ticks of play: its seconds are 60 frames each
// only when every frame runs its tick, busy ones included (it used to lose
// about one frame in a hundred, and two minutes took about 2:01).
TEST(GameFeel, TimeAttacksClockKeepsToTheFrames) {
  const Shooter shooter;
  const auto record = walked_time_attack().write(shooter.dir, "time_attack.rec");
  const auto clock_at = [&](int frame) {
    return test_support::screen_text(test_support::read_png(shooter.shot(record, frame)), 13, 15, 4);
  };
  // The first frame showing `clock`, by bisection: the clock only counts down.
  const auto first_showing = [&](const std::string& clock, int from, int to) {
    const int seconds = (clock[0] - '0') * 60 + std::stoi(clock.substr(2));
    while (from < to) {
      const int middle = from + (to - from) / 2;
      const std::string shown = clock_at(middle);
      const bool reached = shown[1] == ':' && (shown[0] - '0') * 60 + std::stoi(shown.substr(2)) <= seconds;
      if (reached) {
        to = middle;
      } else {
        from = middle + 1;
      }
    }
    return from;
  };
  const int one_fifty_nine = first_showing("1:59", 600, 900);
  const int none_left = first_showing("0:00", one_fifty_nine + 7000, one_fifty_nine + 7600);
  EXPECT_EQ(none_left - one_fifty_nine, 119 * 60);
}

// --- The page on screen is always one the well really held -------------------

/// What a cell of the well shows: empty, a glyph or blot kind, or the sparkle
/// of a group about to dissolve.
constexpr int kSparkle = 100;
using Cells = std::vector<int>;  // row by row

Cells cells_of(const ::Well& well, const std::uint8_t* marks = nullptr) {
  Cells cells(well.cells, well.cells + WELL_CELLS);
  if (marks) {
    for (int at = 0; at < WELL_CELLS; ++at) {
      if (marks[at]) cells[static_cast<std::size_t>(at)] = kSparkle;
    }
  }
  return cells;
}

/// A page the rules pass through, and the row that the chain's pop-up ("2
/// CHAIN") covers while its groups sparkle, or -1.
struct Resolution {
  std::vector<Cells> states;
  std::vector<int> popup_rows;
};

/// Every page the rules pass through once the last pair of PUZZLE page
/// `puzzle` (from 0) is dropped, each pair where the page's solution puts
/// it: each fall step, each group sparkling, each dissolve, to the empty page.
Resolution resolution_of(int puzzle) {
  const std::uint8_t* record = puzzle_pages;
  for (int i = 0; i < puzzle; ++i) record += puzzle_record_bytes(*record);
  ::Well well;
  PuzzlePairs pairs;
  puzzle_unpack(record, &well, &pairs);
  Resolution resolution;
  bool recording = false;
  const auto add = [&](int popup_row) {
    if (!recording) return;
    resolution.states.push_back(cells_of(well));
    resolution.popup_rows.push_back(popup_row);
  };
  for (int index = 0; index < pairs.count; ++index) {
    Pair pair;
    pair_enter(&pair, pairs.pivots[index], pairs.partners[index]);
    pair.column = pairs.solution_columns[index];
    pair.turn = pairs.solution_turns[index];
    pair_hard_drop(&well, &pair);
    pair_lock(&well, &pair);
    recording = index == pairs.count - 1;
    add(-1);
    for (int round = 1;; ++round) {
      while (well_fall_step(&well)) add(-1);
      std::uint8_t marks[WELL_CELLS];
      Marking marking;
      well_mark_groups(&well, marks, &marking);
      if (!marking.cells) break;
      int top = 0;
      while (!(marking.rows & ROW_BIT(top))) ++top;
      if (recording) {
        resolution.states.push_back(cells_of(well, marks));
        resolution.popup_rows.push_back(round > 1 ? std::max(top - 1, 0) : -1);
      }
      well_dissolve(&well, marks);
      add(-1);
    }
  }
  return resolution;
}

/// A version-2 save with the first 23 PUZZLE pages cleared, so all 24 are open.
std::string save_with_puzzles_open() {
  std::string record;
  for (int place = 0; place < 5; ++place) record += std::string("---\0\0\0\0", 7);
  record += std::string("\x01\x01\0\0\0\0\0\0", 8);  // music, effects, games, wins, losses
  record += std::string("\0\0\0", 3);                   // tune, no contests
  record += std::string("\xff\xff\x7f\0", 4);           // puzzles 1 to 23
  for (int place = 0; place < 5; ++place) record += std::string("---\0\0\0\0", 7);
  std::string data = "VELM";
  data += '\x02';
  data += static_cast<char>(record.size());
  data += record;
  unsigned first = 0, second = 0;
  for (const char byte : data) {
    first = (first + static_cast<unsigned char>(byte)) % 255;
    second = (second + first) % 255;
  }
  data += static_cast<char>(first);
  data += static_cast<char>(second);
  data.resize(32768, '\0');
  return data;
}

/// The pixels of each cell of the well in a screenshot, row by row.
std::vector<std::vector<std::uint32_t>> cell_pixels_of(const std::string& png) {
  const auto picture = test_support::read_png(png);
  std::vector<std::vector<std::uint32_t>> cells;
  if (picture.width != 160) return cells;
  for (int row = 0; row < WELL_ROWS; ++row) {
    for (int column = 0; column < WELL_COLUMNS; ++column) {
      std::vector<std::uint32_t> pixels;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          pixels.push_back(picture.pixels[static_cast<std::size_t>(((kWellTop + row) * 8 + y) * 160 +
                                                                   (kWellLeft + column) * 8 + x)]);
        }
      }
      cells.push_back(pixels);
    }
  }
  return cells;
}

// Page 12 ends with a stack of three falling three rows, four rows changing
// at every step, and page 24 with a chain of five. Every frame from the last
// drop to the empty page must show a page the rules passed through, each
// kind always with the same look: the well used to be redrawn three rows a
// frame, so a change of more rows showed half done (a stack torn as it fell,
// a group flashing a row late).
void expect_every_frame_true_to_the_well(int puzzle);

TEST(GameFeel, EveryFrameOfAChainShowsAPageTheWellHeld) {
  for (const int puzzle : {11, 23}) {
    SCOPED_TRACE("page " + std::to_string(puzzle + 1));
    expect_every_frame_true_to_the_well(puzzle);
  }
}

/// Plays PUZZLE page `puzzle` (from 0) by its solution and looks at every
/// frame from the last drop on.
void expect_every_frame_true_to_the_well(int puzzle) {
  const Shooter shooter;
  std::ofstream(shooter.dir + "/vellumar.sav", std::ios::binary) << save_with_puzzles_open();
  InputScript script;
  script.press(7, "Start").press(8, "A").press(8.5, "Down").press(9, "Down").press(9.5, "A");
  script.repeat(10.5, "Down", puzzle / 4, 0.2).repeat(11.7, "Right", puzzle % 4, 0.2).press(12.6, "A");
  const std::uint8_t* page = puzzle_pages;
  for (int i = 0; i < puzzle; ++i) page += puzzle_record_bytes(*page);
  ::Well unused;
  PuzzlePairs pairs;
  puzzle_unpack(page, &unused, &pairs);
  // A pair every five seconds: each page's chain is long over by then.
  double seconds = 14;
  for (int index = 0; index < pairs.count; ++index, seconds += 5) {
    if (pairs.solution_turns[index] != TURN_UP) {
      script.repeat(seconds, "A", pairs.solution_turns[index], 0.2);
    }
    const int shift = pairs.solution_columns[index] - kEntryColumn;
    if (shift) script.repeat(seconds + 1, shift > 0 ? "Right" : "Left", shift > 0 ? shift : -shift, 0.2);
    script.press(seconds + 2.5, "Up");
  }
  const auto record = script.write(shooter.dir, "page.rec");
  const Resolution resolution = resolution_of(puzzle);
  const std::vector<Cells>& states = resolution.states;
  ASSERT_GE(states.size(), 5u) << "a chain to look at";

  // From the page coming up (the pair waits at the top) to the drop, then
  // every frame to the empty page, all from one run.
  // The runner's frames leave out those with the screen off between
  // screens, so the drop comes somewhat before its time in the script. Until
  // then the pair waits at the top, which no page of the chain shows.
  const int drop_by_the_script = static_cast<int>((seconds - 5 + 2.5) / kFrameSeconds);
  const int first_shot = drop_by_the_script - 248, last_shot = drop_by_the_script + 430;
  const std::string shots = shooter.shots(record, first_shot, last_shot);
  const auto shot = [&](int frame) {
    EXPECT_TRUE(frame >= first_shot && frame <= last_shot) << "frame " << frame << " was not shot";
    return cell_pixels_of(Shooter::numbered(shots, frame));
  };
  const std::vector<std::uint32_t> blank(64, kBlank);
  std::map<int, std::vector<std::uint32_t>> look = {{CELL_EMPTY, blank}};  // what each kind looks like
  // The state a frame shows, or -1; learns the look of kinds met first. The
  // pop-up's row is left out while it may be up: the sparkle and the flash
  // off between two sparkles.
  const auto match = [&](const std::vector<std::vector<std::uint32_t>>& cells) {
    for (std::size_t index = 0; index < states.size(); ++index) {
      const int popup_here = resolution.popup_rows[index];
      const int popup_next = index + 1 < states.size() ? resolution.popup_rows[index + 1] : -1;
      auto learned = look;
      bool fits = cells.size() == static_cast<std::size_t>(WELL_CELLS);
      for (std::size_t at = 0; fits && at < cells.size(); ++at) {
        const int row = static_cast<int>(at) / WELL_COLUMNS;
        if (row == popup_here || row == popup_next) continue;
        const int kind = states[index][at];
        const auto known = learned.find(kind);
        if (known == learned.end()) {
          for (const auto& [other, pixels] : learned) fits = fits && pixels != cells[at];
          learned[kind] = cells[at];
        } else {
          fits = known->second == cells[at];
        }
      }
      if (fits) {
        look = learned;
        return static_cast<int>(index);
      }
    }
    return -1;
  };
  int frame = drop_by_the_script - 240;
  while (frame < drop_by_the_script + 30 && match(shot(frame)) < 0) frame += 8;
  ASSERT_LT(frame, drop_by_the_script + 30) << "the last pair never came down where the page's solution puts it";
  frame -= 8;
  while (match(shot(frame)) != 0) ++frame;
  int last = 0;
  for (int end = frame + 400; frame < end && last != static_cast<int>(states.size()) - 1; ++frame) {
    const int shown = match(shot(frame));
    ASSERT_GE(shown, 0) << "frame " << frame << " shows a page the well never held (after state " << last << ")";
    // A flash off shows the page as it was before the groups were found.
    EXPECT_GE(shown, last - 1) << "frame " << frame << " went back";
    last = std::max(last, shown);
  }
  EXPECT_EQ(last, static_cast<int>(states.size()) - 1) << "the page never came out empty";
}

// --- The level-up banner --------------------------------------------------------

/// A solo game planned on the host: the glyph order is found from what the
/// screen shows, each pair's place chosen by the rules' own search, and the
/// game's course worked out with the same rules.
struct PlannedGame {
  static constexpr int kSlotFrames = 120;  // a pair every two seconds
  static constexpr int kFirstSlot = 720;  // the first pair's drop, by the script's clock
  std::vector<std::pair<int, int>> places;  // column, turn of each pair; -1 column: dropped where it enters
  int quick_pair = -1;                      // this pair is dropped as soon as it enters

  static int slot(int pair) { return kFirstSlot + pair * kSlotFrames; }

  InputScript script() const {
    InputScript script = one_player();
    for (int pair = 0; pair < static_cast<int>(places.size()); ++pair) {
      if (pair == quick_pair) {
        // Up every four frames from half a second after the last drop: the
        // pair comes down within a few frames of appearing.
        for (int frame = slot(pair - 1) + 30; frame < slot(pair - 1) + 62; frame += 4) {
          script.press(at_frame(frame), "Up", kFrameSeconds);
        }
        continue;
      }
      const auto [column, turn] = places[static_cast<std::size_t>(pair)];
      int frame = slot(pair) - 40;
      for (int i = 0; i < turn; ++i, frame += 3) script.press(at_frame(frame), "A", kFrameSeconds);
      const int shift = column - kEntryColumn;
      for (int i = 0; i < std::abs(shift); ++i, frame += 3) {
        script.press(at_frame(frame), shift > 0 ? "Right" : "Left", kFrameSeconds);
      }
      script.press(at_frame(slot(pair)), "Up", kFrameSeconds);
    }
    return script;
  }
};

/// What the screen shows of a cell at screen pixel (x, y): its two darker
/// shades, as the well and the panel behind it differ in the lighter ones.
std::vector<std::uint32_t> look_at(const test_support::Picture& picture, int x, int y) {
  std::vector<std::uint32_t> pixels;
  for (int dy = 0; dy < 8; ++dy) {
    for (int dx = 0; dx < 8; ++dx) {
      const std::uint32_t shade = picture.pixels[static_cast<std::size_t>((y + dy) * 160 + x + dx)];
      pixels.push_back(shade == 0x081820u || shade == 0x346856u ? shade : 0);
    }
  }
  return pixels;
}

/// The game's course on the host: glyphs cleared after each pair.
struct HostGame {
  ::Well well;
  Sequence sequence;
  std::uint8_t next_pivot = 0, next_partner = 0;
  int cleared = 0;

  explicit HostGame(std::uint16_t seed) {
    well_clear(&well);
    sequence_start(&sequence, seed);
    next_pivot = sequence_next(&sequence);
    next_partner = sequence_next(&sequence);
  }
  /// Drops the next pair at `column` (-1: where it enters) and turn; returns
  /// the chain's length.
  int play(int column, int turn) {
    Pair pair;
    pair_enter(&pair, next_pivot, next_partner);
    next_pivot = sequence_next(&sequence);
    next_partner = sequence_next(&sequence);
    if (column >= 0) {
      pair.turn = static_cast<std::uint8_t>(turn);
      pair.column = static_cast<std::uint8_t>(column);
    }
    pair_hard_drop(&well, &pair);
    pair_lock(&well, &pair);
    int rounds = 0;
    while (true) {
      well_settle(&well);
      std::uint8_t marks[WELL_CELLS];
      Marking marking;
      well_mark_groups(&well, marks, &marking);
      if (!marking.cells) return rounds;
      cleared += marking.cells;
      ++rounds;
      well_dissolve(&well, marks);
    }
  }
  Pair next_pair() const {
    Pair pair;
    pair_enter(&pair, next_pivot, next_partner);
    return pair;
  }
};

// A level-up puts "LEVEL 2" over the middle of the well for about a second.
// A pair landing while it was up used to leave it there for the rest of the
// game, hiding the glyphs under it, and no later level-up showed its own.
TEST(GameFeel, TheLevelUpBannerGoesAfterASecondEvenWhenAPairLandsUnderIt) {
  const Shooter shooter;
  const auto shoot = [&](const InputScript& script, int frame) {
    return test_support::read_png(shooter.shot(script.write(shooter.dir, "banner.rec"), frame));
  };
  // The first six pairs go to the sides while their glyphs and the next
  // ones are read off the screen, as looks: which kind is which does not
  // matter, only which glyphs are alike. Fourteen glyphs tell the seed: twelve
  // fit two seeds now and then.
  constexpr int kLooked = 6;
  const int first_places[kLooked] = {0, 7, 1, 6, 2, 5};
  PlannedGame plan;
  plan.places.push_back({first_places[0], TURN_UP});
  // The runner's frames leave out those with the screen off between screens:
  // its count is behind the script's by the frame the first pair lands.
  const std::vector<std::uint32_t> empty(64, 0);
  const auto landed = [&](int frame) {
    return look_at(shoot(plan.script(), frame), kWellLeft * 8, (kWellTop + WELL_ROWS - 1) * 8) != empty;
  };
  int from = PlannedGame::slot(0) - 200, to = PlannedGame::slot(0) + 10;
  while (from < to) {
    const int middle = from + (to - from) / 2;
    if (landed(middle)) {
      to = middle;
    } else {
      from = middle + 1;
    }
  }
  const int behind = PlannedGame::slot(0) + 1 - from;
  ASSERT_GT(behind, 0);
  plan.places.clear();
  std::vector<std::vector<std::uint32_t>> looks;  // pivot, partner, pivot, partner...
  for (int pair = 0; pair < kLooked; ++pair) {
    // Half way between the last drop and this pair's steering.
    const auto picture = shoot(plan.script(), PlannedGame::slot(pair) - 45 - behind);
    ASSERT_EQ(picture.width, 160);
    if (pair == 0) {
      // The first pair, upright on its way down the empty well.
      int row = WELL_ROWS - 1;
      while (row > 0 && look_at(picture, (kWellLeft + kEntryColumn) * 8, (kWellTop + row) * 8) == empty) --row;
      ASSERT_GT(row, 0) << "the first pair is not in the entry column";
      looks.push_back(look_at(picture, (kWellLeft + kEntryColumn) * 8, (kWellTop + row) * 8));
      looks.push_back(look_at(picture, (kWellLeft + kEntryColumn) * 8, (kWellTop + row - 1) * 8));
    }
    looks.push_back(look_at(picture, 112, 72));  // NEXT: the pivot under the partner
    looks.push_back(look_at(picture, 112, 64));
    plan.places.push_back({first_places[pair], TURN_UP});
  }
  std::vector<std::uint16_t> seeds;
  for (unsigned seed = 1; seed < 0x10000; ++seed) {
    Sequence sequence;
    sequence_start(&sequence, static_cast<std::uint16_t>(seed));
    std::vector<std::uint8_t> kinds;
    for (std::size_t i = 0; i < looks.size(); ++i) kinds.push_back(sequence_next(&sequence));
    bool alike = true;
    for (std::size_t i = 0; i < looks.size() && alike; ++i) {
      for (std::size_t j = 0; j < i && alike; ++j) alike = (kinds[i] == kinds[j]) == (looks[i] == looks[j]);
    }
    if (alike) seeds.push_back(static_cast<std::uint16_t>(seed));
  }
  ASSERT_EQ(seeds.size(), 1u) << "the glyphs seen fit " << seeds.size() << " seeds";

  // On the host: the first pairs where they went, then the rules' own choice
  // until 20 glyphs are cleared and the level goes up; the pair after that
  // is dropped as soon as it appears, under the banner.
  HostGame game(seeds[0]);
  for (const auto& [column, turn] : plan.places) game.play(column, turn);
  // The demo's choice when it sets off no chain (a chain would outlast the
  // slot), else the place that clears most and stays lowest without one.
  const auto choose = [](const HostGame& now) {
    Placement advised;
    const Pair pair = now.next_pair();
    advisor_choose(&now.well, &pair, &advised);
    std::pair<int, int> best = {-1, 0};
    int best_value = -100000;
    for (int turn = 0; turn < 4; ++turn) {
      for (int column = 0; column < WELL_COLUMNS; ++column) {
        Pair placed = pair;
        placed.column = static_cast<std::uint8_t>(column);
        placed.turn = static_cast<std::uint8_t>(turn);
        if (!pair_fits(&now.well, &placed)) continue;
        HostGame after = now;
        if (after.play(column, turn) > 1) continue;
        int tallest = 0;
        for (int c = 0; c < WELL_COLUMNS; ++c) tallest = std::max<int>(tallest, well_height(&after.well, static_cast<std::uint8_t>(c)));
        const bool demo = column == advised.column && turn == advised.turn;
        const int value = (after.cleared - now.cleared) * 100 + (demo ? 50 : 0) - tallest;
        if (value > best_value) {
          best_value = value;
          best = {column, turn};
        }
      }
    }
    return best;
  };
  ::Well before_level_up = game.well;
  while (game.cleared < LEVEL_GLYPHS) {
    ASSERT_LT(plan.places.size(), 60u) << "no level-up in sight";
    before_level_up = game.well;
    const auto place = choose(game);
    ASSERT_GE(place.first, 0) << "pair " << plan.places.size() << " has no place";
    game.play(place.first, place.second);
    plan.places.push_back(place);
  }
  const int level_up_pair = static_cast<int>(plan.places.size()) - 1;
  plan.quick_pair = level_up_pair + 1;
  game.play(-1, TURN_UP);
  plan.places.push_back({-1, TURN_UP});

  const InputScript script = plan.script();
  const int drop = PlannedGame::slot(level_up_pair);
  // The game on screen went the way worked out on the host, up to that pair
  // (on its way down from the entry, above row 5 by then).
  const Well shown = Shooter::read_well(shooter.shot(script.write(shooter.dir, "banner.rec"), drop - 50 - behind));
  for (int row = 5; row < WELL_ROWS; ++row) {
    for (int column = 0; column < WELL_COLUMNS; ++column) {
      ASSERT_EQ(shown.taken[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)],
                before_level_up.cells[CELL_INDEX(column, row)] != CELL_EMPTY)
          << "the game left the plan: row " << row << ", column " << column << " before pair " << level_up_pair;
    }
  }
  // Under way: the banner is up over rows 5 to 7 of the well (screen row 7
  // holds the words).
  const auto up = shoot(script, drop + 30 - behind);
  ASSERT_EQ(up.width, 160);
  EXPECT_EQ(test_support::screen_text(up, kWellLeft, 7, 7), "LEVEL 2") << "the banner at the level-up";
  EXPECT_EQ(test_support::screen_text(up, 13, 5, 2), " 2") << "the panel's level";
  // Two seconds on, the next pair landed long ago, and the banner is gone.
  const auto later = shoot(script, drop + 130 - behind);
  EXPECT_EQ(test_support::screen_text(later, 13, 5, 2), " 2") << "the panel's level";
  EXPECT_NE(test_support::screen_text(later, kWellLeft, 7, 5), "LEVEL") << "the banner stuck";
}

}  // namespace

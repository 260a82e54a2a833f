// How the game plays, seen from outside: the built program under the
// developer runner, driven by input records, read back from screenshots. The
// pair falls as fast as the pace table says at the level chosen before the
// game, a press held for one frame always moves it, and a landing pair never
// leaves the screen.
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/game_script.hpp"
#include "support/process.hpp"
#include "support/screen_text.hpp"

extern "C" {
#include "rules/pace.h"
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

  /// The well in the last completed frame `frame` of a run of `record`.
  Well well_at(const std::string& record, int frame) const {
    const std::string png = dir + "/frame" + std::to_string(frame) + ".png";
    test_support::ProcessOptions options;
    options.working_dir = dir;
    options.timeout = std::chrono::seconds(120);
    const auto result = test_support::run_process(
        test_support::dev_runner_path(),
        {"--headless", "--speed", "100000", "--replay-input", record, "--frames", std::to_string(frame),
         "--screenshot", png},
        options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return read_well(png);
  }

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

/// 1 PLAYER, then the start-level screen stepped from 1 to `level` (Up adds
/// five, Right one) and A; returns the script and the frame of that A.
std::pair<InputScript, int> game_at_level(int level) {
  InputScript script = to_start_level();
  double at = 9.0;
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
  for (int frame = 660; frame < 720; ++frame) {
    const Well well = shooter.well_at(record, frame);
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
    const std::string png = shooter.dir + "/clock.png";
    test_support::ProcessOptions options;
    options.working_dir = shooter.dir;
    options.timeout = std::chrono::seconds(120);
    const auto result = test_support::run_process(
        test_support::dev_runner_path(),
        {"--headless", "--speed", "100000", "--replay-input", record, "--frames", std::to_string(frame),
         "--screenshot", png},
        options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return test_support::screen_text(test_support::read_png(png), 13, 15, 4);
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

}  // namespace

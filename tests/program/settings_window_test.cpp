// The settings file as a player meets it: the program started in a real
// window under a private X server, with XDG_CONFIG_HOME pointing at a folder
// that holds settings.toml. The window opens at the chosen scale in the chosen
// palette; rebound keys slide and turn the falling pair of a game (resumed
// from a state the developer runner saved), read from the window's picture as
// the player sees it; a bad value is logged with its file and line while the
// rest of the file still applies.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/game_script.hpp"
#include "support/process.hpp"
#include "support/screen_text.hpp"
#include "support/window_x11.hpp"

namespace {

using namespace std::chrono_literals;
using window_test::eventually;
using window_test::Screenshot;

constexpr const char* kTitle = "Vellumar";

/// Focus comes and goes through a window manager, as on a desktop.
const bool kPrivateDisplay =
    window_test::use_private_display(__FILE__, {.window_manager = true});

/// The joypad bytes of the newest 18-byte record (16-byte stamp, action, direction).
std::pair<int, int> last_bytes(const std::string& path) {
  const std::string bytes = test_support::read_file(path);
  if (bytes.size() < 18) return {-1, -1};
  const std::size_t at = (bytes.size() / 18 - 1) * 18;
  return {static_cast<std::uint8_t>(bytes[at + 16]), static_cast<std::uint8_t>(bytes[at + 17])};
}

/// The program with a settings file, in a window, recording its joypad.
struct SettingsWindow : testing::Test {
  std::string dir = test_support::make_temp_dir();
  std::string settings = dir + "/config/vellumar/settings.toml";
  std::string record = dir + "/keys.rec";
  window_test::XClient x;
  std::future<test_support::ProcessResult> run;
  Window window{};

  void TearDown() override { std::filesystem::remove_all(dir); }

  /// Starts the program once the file holds `text`, with `args`; returns
  /// when the machine has polled the joypad.
  void start(const std::string& text, std::vector<std::string> args = {}) {
    std::filesystem::create_directories(dir + "/config/vellumar");
    std::ofstream(settings) << text;
    test_support::ProcessOptions options;
    options.working_dir = dir;
    options.env = {{"XDG_CONFIG_HOME", dir + "/config"},
                   {"SDL_AUDIODRIVER", "dummy"},
                   {"LSAN_OPTIONS", "detect_leaks=0"}};
    options.timeout = 90s;
    args.insert(args.end(), {"--record-input", record});
    run = std::async(std::launch::async, [args, options] {
      return test_support::run_emulator(args, options);
    });
    window = x.wait_for(kTitle);
    ASSERT_TRUE(eventually([&] { return last_bytes(record) == std::pair{0x0F, 0x0F}; }, 30s))
        << "the machine never polled the joypad";
  }

  /// Closes the window; the run's outcome.
  test_support::ProcessResult finish() {
    x.request_close(window);
    EXPECT_EQ(run.wait_for(60s), std::future_status::ready);
    test_support::ProcessResult result = run.get();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result;
  }

  /// A press held long enough for a machine that a loaded host slows down,
  /// and let go as long, so that the game sees the next press as one.
  void tap(KeySym key) {
    x.send_key(window, key, true);
    std::this_thread::sleep_for(300ms);
    x.send_key(window, key, false);
    std::this_thread::sleep_for(300ms);
  }

  /// A state of a game of ENDLESS from level 1 as its first pair enters the
  /// well: Start, then A for 1 PLAYER, ENDLESS and the level, replayed by the
  /// developer runner, which saves the state when its frames are done.
  std::string game_state() {
    test_support::InputScript script;
    script.press(7, "Start").press(8, "A").press(8.5, "A").press(9, "A");
    const std::string state = dir + "/game.state";
    test_support::ProcessOptions options;
    options.working_dir = dir;
    const auto made = test_support::run_process(
        test_support::dev_runner_path(),
        {"--headless", "--replay-input", script.write(dir, "game.rec"), "--frames", "615",
         "--stop-dump-state", "--state-file", state},
        options);
    EXPECT_EQ(made.exit_code, 0) << made.err;
    return state;
  }
};

/// The grey palette's shades, lightest first, and the machine's own.
constexpr std::uint32_t kGrey[] = {0xFFFFFF, 0xAAAAAA, 0x555555, 0x000000};
constexpr std::uint32_t kGreen[] = {0xE0F8D0, 0x88C070, 0x346856, 0x081820};

/// The picture in the window at scale 2 in the grey palette, in the
/// machine's own shades (which the game's font is read in); empty while a
/// line over the picture is shown.
std::optional<test_support::Picture> game_picture(window_test::XClient& x, Window window) {
  const std::optional<Screenshot> shot = x.capture(window);
  if (!shot) return std::nullopt;
  std::vector<std::uint32_t> pixels = window_test::picture(*shot, 2, 0, 0);
  if (pixels.empty()) return std::nullopt;
  for (std::uint32_t& pixel : pixels) {
    const auto* shade = std::find(std::begin(kGrey), std::end(kGrey), pixel);
    if (shade == std::end(kGrey)) return std::nullopt;
    pixel = kGreen[shade - std::begin(kGrey)];
  }
  return test_support::Picture{160, 144, std::move(pixels)};
}

/// Whether a row of the screen reads `text` somewhere.
bool shows(const test_support::Picture& picture, int row, const std::string& text) {
  return test_support::screen_text(picture, 0, row, 20).find(text) != std::string::npos;
}

/// The columns of the well (1 to 7, between its walls) that hold the falling
/// pair: the only cells drawn in anything but the lightest shade while the
/// well is empty (a pair of two pale glyphs has none of the darkest).
std::set<int> pair_columns(const test_support::Picture& picture) {
  std::set<int> columns;
  for (int column = 1; column <= 7; ++column) {
    for (int y = 8; y < 136 && !columns.contains(column); ++y) {
      for (int x = column * 8; x < column * 8 + 8; ++x) {
        if (picture.pixels[static_cast<std::size_t>(y * 160 + x)] != kGreen[0]) {
          columns.insert(column);
          break;
        }
      }
    }
  }
  return columns;
}

std::set<int> shifted(const std::set<int>& columns, int by) {
  std::set<int> moved;
  for (const int column : columns) moved.insert(column + by);
  return moved;
}

TEST_F(SettingsWindow, BindingsScaleAndPaletteFromTheFileReachTheWindowAndTheGame) {
  // At half speed the pair takes some 18 s to fall: time for every press.
  start("volume = 101\n"
        "scale = 2\n"
        "palette = \"grey\"\n"
        "[keys]\n"
        "left = \"J\"\n"
        "a = [\"K\"]\n",
        {"--speed", "0.5", "--state-file", game_state(), "--load-state"});
  const auto written = std::filesystem::last_write_time(settings);

  // Scale 2, and only the grey palette's shades once the line about the
  // bad volume has faded.
  std::optional<Screenshot> shot;
  std::vector<std::uint32_t> pixels;
  ASSERT_TRUE(eventually([&] {
    shot = x.capture(window);
    if (!shot) return false;
    pixels = window_test::picture(*shot, 2, 0, 0);
    return !pixels.empty() && std::count(pixels.begin(), pixels.end(), 0xFFFFFFu) > 0;
  }, 15s)) << "no clean picture in the grey palette at scale 2";
  EXPECT_EQ(shot->width, 320);
  EXPECT_EQ(shot->height, 288);
  const std::set<std::uint32_t> grey(std::begin(kGrey), std::end(kGrey));
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(),
                          [&](std::uint32_t p) { return grey.contains(p); }));

  std::optional<test_support::Picture> seen;
  const auto until_seen = [&](auto check) {
    return eventually([&] {
      seen = game_picture(x, window);
      return seen && check(*seen);
    });
  };
  /// After a press that must do nothing: the pair where it was.
  const auto still = [&](const std::set<int>& columns) {
    std::this_thread::sleep_for(500ms);
    return until_seen([](const auto&) { return true; }) && pair_columns(*seen) == columns;
  };
  ASSERT_TRUE(until_seen([](const auto& p) {
    return shows(p, 1, "SCORE") && !pair_columns(p).empty();
  })) << "no game with a pair in the well";
  const std::set<int> entry = pair_columns(*seen);

  // J is Left now: the pair slides a column at each press.
  tap(XK_j);
  EXPECT_TRUE(until_seen([&](const auto& p) { return pair_columns(p) == shifted(entry, -1); }))
      << "J did not slide the pair left";
  tap(XK_j);
  EXPECT_TRUE(until_seen([&](const auto& p) { return pair_columns(p) == shifted(entry, -2); }))
      << "J did not slide the pair left again";
  // The Left arrow and the A key, which the file moved to J and K, do
  // nothing: A, which turns the pair, has K alone.
  tap(XK_Left);
  EXPECT_TRUE(still(shifted(entry, -2))) << "the Left arrow still slides the pair";
  tap(XK_a);
  EXPECT_TRUE(still(shifted(entry, -2))) << "the A key still turns the pair";
  // A turn stands the pair in one column where it lay in two, or the other
  // way round.
  tap(XK_k);
  EXPECT_TRUE(until_seen([&](const auto& p) { return pair_columns(p).size() != entry.size(); }))
      << "K did not turn the pair";
  // X, B's second key out of the box, stays: the file did not name B.
  tap(XK_x);
  EXPECT_TRUE(until_seen([&](const auto& p) { return pair_columns(p).size() == entry.size(); }))
      << "X, which the file left alone, no longer turns the pair";

  const test_support::ProcessResult result = finish();
  EXPECT_NE(result.err.find("[Error] Settings file " + settings +
                            ":1: \"volume\" must be 0 to 100, not 101; using 100"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(std::filesystem::last_write_time(settings), written) << "the file was written";
}

TEST_F(SettingsWindow, PlayGoesOnWhileAwayWhenTheFileSaysSo) {
  start("pause_when_away = false\n");
  x.focus(window);
  std::this_thread::sleep_for(300ms);
  x.focus_nowhere();
  x.hide(window);
  // Out of the box the title reads "Vellumar (paused)" within moments.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(x.name_of(window), kTitle) << "play stood still although the file said not to";
  x.show(window);
  const test_support::ProcessResult result = finish();
  EXPECT_EQ(result.err.find("[Error]"), std::string::npos) << result.err;
}

}  // namespace

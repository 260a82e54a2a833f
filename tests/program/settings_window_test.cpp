// The settings file as a player meets it: the program started in a real
// window under a private X server, with XDG_CONFIG_HOME pointing at a folder
// that holds settings.toml. Rebound keys reach the game (read from a record
// file, which the recorder stamps at each change of the joypad bytes), the
// window opens at the chosen scale in the chosen palette, and a bad value is
// logged with its file and line while the rest of the file still applies.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "support/window_x11.hpp"

namespace {

using namespace std::chrono_literals;
using window_test::eventually;
using window_test::Screenshot;
using window_test::XClient;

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

TEST(SettingsWindow, BindingsScaleAndPaletteFromTheFileReachTheWindowAndTheGame) {
  const std::string dir = test_support::make_temp_dir();
  std::filesystem::create_directories(dir + "/config/vellumar");
  const std::string settings = dir + "/config/vellumar/settings.toml";
  std::ofstream(settings) << "volume = 101\n"
                             "scale = 2\n"
                             "palette = \"grey\"\n"
                             "[keys]\n"
                             "left = \"J\"\n"
                             "a = [\"K\"]\n";
  const auto written = std::filesystem::last_write_time(settings);
  const std::string record = dir + "/keys.rec";

  test_support::ProcessOptions options;
  options.working_dir = dir;
  options.env = {{"XDG_CONFIG_HOME", dir + "/config"},
                 {"SDL_AUDIODRIVER", "dummy"},
                 {"LSAN_OPTIONS", "detect_leaks=0"}};
  options.timeout = 45s;
  auto run = std::async(std::launch::async, [&] {
    return test_support::run_emulator({"--record-input", record}, options);
  });
  XClient x;
  const Window window = x.wait_for(kTitle);
  ASSERT_TRUE(eventually([&] { return last_bytes(record) == std::pair{0x0F, 0x0F}; }, 30s))
      << "the machine never polled the joypad";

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
  const std::set<std::uint32_t> grey = {0xFFFFFF, 0xAAAAAA, 0x555555, 0x000000};
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(),
                          [&](std::uint32_t p) { return grey.contains(p); }));

  // J is Left now, and the Left arrow, which the file moved, does nothing.
  x.send_key(window, XK_j, true);
  EXPECT_TRUE(eventually([&] { return last_bytes(record) == std::pair{0x0F, 0x0D}; }))
      << "J did not press Left";
  x.send_key(window, XK_j, false);
  x.send_key(window, XK_Left, true);
  x.send_key(window, XK_a, true);  // A's old key: the file gave A only K
  x.send_key(window, XK_k, true);
  EXPECT_TRUE(eventually([&] { return last_bytes(record) == std::pair{0x0E, 0x0F}; }))
      << "K did not press A alone";
  x.send_key(window, XK_k, false);
  x.send_key(window, XK_a, false);
  x.send_key(window, XK_Left, false);
  // X, B's second key out of the box, stays: the file did not name B.
  x.send_key(window, XK_x, true);
  EXPECT_TRUE(eventually([&] { return last_bytes(record) == std::pair{0x0D, 0x0F}; }))
      << "X, which the file left alone, is no longer B";
  x.send_key(window, XK_x, false);

  x.request_close(window);
  ASSERT_EQ(run.wait_for(60s), std::future_status::ready);
  const auto result = run.get();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.err.find("[Error] Settings file " + settings +
                            ":1: \"volume\" must be 0 to 100, not 101; using 100"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(std::filesystem::last_write_time(settings), written) << "the file was written";
  std::filesystem::remove_all(dir);
}

TEST(SettingsWindow, PlayGoesOnWhileAwayWhenTheFileSaysSo) {
  const std::string dir = test_support::make_temp_dir();
  std::filesystem::create_directories(dir + "/config/vellumar");
  std::ofstream(dir + "/config/vellumar/settings.toml") << "pause_when_away = false\n";
  const std::string record = dir + "/keys.rec";
  test_support::ProcessOptions options;
  options.working_dir = dir;
  options.env = {{"XDG_CONFIG_HOME", dir + "/config"},
                 {"SDL_AUDIODRIVER", "dummy"},
                 {"LSAN_OPTIONS", "detect_leaks=0"}};
  options.timeout = 45s;
  auto run = std::async(std::launch::async, [&] {
    return test_support::run_emulator({"--record-input", record}, options);
  });
  XClient x;
  const Window window = x.wait_for(kTitle);
  ASSERT_TRUE(eventually([&] { return last_bytes(record) == std::pair{0x0F, 0x0F}; }, 30s));
  x.focus(window);
  std::this_thread::sleep_for(300ms);
  x.focus_nowhere();
  x.hide(window);
  // Out of the box the title reads "Vellumar (paused)" within moments.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(x.name_of(window), kTitle) << "play stood still although the file said not to";
  x.show(window);
  x.request_close(window);
  ASSERT_EQ(run.wait_for(60s), std::future_status::ready);
  const auto result = run.get();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err.find("[Error]"), std::string::npos) << result.err;
  std::filesystem::remove_all(dir);
}

}  // namespace

// Save states and rewind as a player meets them: the game in its window under
// a private Xvfb, F5 saving, R held taking the machine back, F8 refusing a
// broken state file while play goes on and then loading a good one.
//
// Where the machine is shows in the state files F5 writes: their machine
// bytes start with the cycle count.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cartridge/images.hpp"
#include "desktop/load_save/state_file.hpp"
#include "support/game_script.hpp"
#include "support/process.hpp"
#include "support/window_x11.hpp"

namespace {

using testing::HasSubstr;
using window_test::eventually;

constexpr const char* kTitle = "Vellumar";
constexpr double kCyclesPerSecond = 4194304.0;

const bool kPrivateDisplay = window_test::use_private_display(__FILE__);

/// The emulated seconds a state file was taken at; negative when it is no state.
double seconds_in(const std::string& path) {
  const std::string bytes = test_support::read_file(path);
  const desktop::UnpackedState state = desktop::unpack_state(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
      desktop::cartridge_id(cartridge::game()));
  if (!state.machine || state.machine->size() < 8) return -1.0;
  std::uint64_t cycles = 0;
  std::memcpy(&cycles, state.machine->data(), sizeof cycles);
  return static_cast<double>(cycles) / kCyclesPerSecond;
}

struct StateKeysInTheWindow : testing::Test {
  std::string dir = test_support::make_temp_dir();
  std::string state = dir + "/play.state";
  window_test::XClient x;

  std::future<test_support::ProcessResult> start(const std::vector<std::string>& args) {
    test_support::ProcessOptions options;
    options.working_dir = dir;
    options.env = {{"SDL_AUDIODRIVER", "dummy"}, {"LSAN_OPTIONS", "detect_leaks=0"}};
    options.timeout = std::chrono::seconds(60);
    return std::async(std::launch::async, [args, options] {
      return test_support::run_process(test_support::dev_runner_path(), args, options);
    });
  }

  /// A press held long enough for a machine that a loaded host slows down.
  void tap(Window window, KeySym key) {
    x.send_key(window, key, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x.send_key(window, key, false);
  }

  /// Holds F5 until the state file changes; the seconds it was taken at.
  double save(Window window) {
    const std::string before = test_support::read_file(state);
    x.send_key(window, XK_F5, true);
    EXPECT_TRUE(eventually([&] { return test_support::read_file(state) != before; }))
        << "F5 saved nothing";
    x.send_key(window, XK_F5, false);
    // The keyboard is read as the machine runs, which it does not while R
    // is held: a release must be seen before the next key goes down.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return seconds_in(state);
  }
};

TEST_F(StateKeysInTheWindow, F5SavesRHeldRewindsAndF8LoadsOrRefuses) {
  auto run = start({"--speed", "6", "--state-file", state});
  const Window window = x.wait_for(kTitle);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double saved = save(window);
  ASSERT_GT(saved, 4.0) << "the game was not running";

  // Each frame held is a step of 2 frames back: 2.4 s is about 4.8 s, less
  // what ran in the pause after the save (1.2 s at speed 6).
  x.send_key(window, XK_r, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(2400));
  x.send_key(window, XK_r, false);
  const double rewound = save(window);
  EXPECT_LT(rewound, saved - 1.5) << "R did not take the machine back";
  EXPECT_GT(rewound, 0.0);

  // A cut file is refused and left alone; the machine plays on.
  const std::string whole = test_support::read_file(state);
  const std::string broken = whole.substr(0, whole.size() / 2);
  { std::ofstream(state, std::ios::binary) << broken; }
  tap(window, XK_F8);
  EXPECT_EQ(test_support::read_file(state), broken);
  const double played_on = save(window);
  EXPECT_GT(played_on, rewound);

  // A good one takes the machine back to it.
  const std::string good = test_support::read_file(state);
  // Two seconds on at speed 6 are 12 emulated; after the load, the save
  // follows within one.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  tap(window, XK_F8);
  const double loaded = save(window);
  EXPECT_LT(loaded, played_on + 6.0) << "F8 did not load the state";

  x.request_close(window);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const test_support::ProcessResult result = run.get();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("[Infos] Rewound "));
  EXPECT_THAT(result.err, HasSubstr("[Error] Couldn't load the state from \"" + state +
                                    "\": it is truncated"));
  EXPECT_THAT(result.out, HasSubstr("[Infos] State loaded from \"" + state + "\""));
}

TEST_F(StateKeysInTheWindow, F8WhilePausedShowsTheLoadedPicture) {
  auto run = start({"--speed", "6", "--state-file", state});
  const Window window = x.wait_for(kTitle);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_GT(save(window), 4.0) << "the game was not running";
  // Start leaves the title for the menu: another picture than the state's.
  tap(window, XK_Return);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  tap(window, XK_p);
  ASSERT_TRUE(eventually([&] { return x.name_of(window) == "Vellumar (paused)"; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::optional<window_test::Screenshot> paused = x.capture(window);
  ASSERT_TRUE(paused);

  tap(window, XK_F8);
  EXPECT_TRUE(eventually([&] {
    const auto shot = x.capture(window);
    return shot && shot->pixels != paused->pixels;
  })) << "the window still shows the picture from before the load";
  EXPECT_EQ(x.name_of(window), "Vellumar (paused)") << "loading resumed play";

  x.request_close(window);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const test_support::ProcessResult result = run.get();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("[Infos] State loaded from \"" + state + "\""));
}

TEST_F(StateKeysInTheWindow, WhileRecordingRewindAndLoadAreRefusedAndPlayGoesOn) {
  auto run = start({"--speed", "6", "--state-file", state, "--record-input", "play.rec"});
  const Window window = x.wait_for(kTitle);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  tap(window, XK_F8);
  x.send_key(window, XK_r, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  x.send_key(window, XK_r, false);
  x.request_close(window);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const test_support::ProcessResult result = run.get();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr("[Error] Loading a state is refused while input is recorded "
                                    "or replayed: a record file is one timeline"));
  EXPECT_THAT(result.err, HasSubstr("[Error] Rewinding is refused while input is recorded or "
                                    "replayed: a record file is one timeline"));
  EXPECT_THAT(result.out, testing::Not(HasSubstr("Rewound")));
}

}  // namespace

// The window closed while frames are still queued for it, in-process and
// through the built program at high speed. The close must reach the machine,
// the window thread must end promptly, and the queued frames must go with it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "desktop/window/desktop_window.hpp"
#include "display/display.hpp"
#include "logs/logs.hpp"
#include "support/process.hpp"
#include "support/window_x11.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using window_test::eventually;
using window_test::XClient;

constexpr const char* kTitle = "Vellumar";

const bool kPrivateDisplay = window_test::use_private_display(__FILE__);

io::FramePtr frame_with_shade(int n) {
  auto frame = std::make_unique<io::Frame>();
  frame->fill(display::kShades[n % 4]);
  return frame;
}

struct QueuedFramesAtClose : testing::TestWithParam<bool> {
  void SetUp() override {
    logs::reset_log_level_for_tests();
    logs::set_log_level("none");
  }
  XClient x;
};

TEST_P(QueuedFramesAtClose, TheCloseArrivesAndTheWindowGoesPromptly) {
  const bool hidden = GetParam();
  auto window = std::make_unique<desktop::DesktopWindow>(kTitle);
  const Window x_window = x.wait_for(kTitle);
  if (hidden) {
    x.hide(x_window);
    ASSERT_TRUE(eventually([&] { return !x.viewable(x_window); }));
  }
  // A burst far faster than any redraw: 300 frames, 27 MB, queued at once.
  for (int i = 0; i < 300; ++i) window->update(frame_with_shade(i));
  x.request_close(x_window);
  bool closed = false;
  EXPECT_TRUE(eventually([&] { return closed = window->update(frame_with_shade(0)); }, 10s));
  const auto start = Clock::now();
  window.reset();
  EXPECT_LT(Clock::now() - start, 5s) << "the window thread did not end promptly";
  EXPECT_FALSE(x.find(kTitle).has_value());
}

INSTANTIATE_TEST_SUITE_P(Window, QueuedFramesAtClose, testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Hidden" : "Shown"; });

/// Runs the program at `speed` in a real window, closes the window after
/// half a second and expects a normal end.
void expect_normal_end_on_close(const std::string& speed) {
  XClient x;
  test_support::ProcessOptions options;
  options.working_dir = test_support::make_temp_dir();
  // The window code's own leaks are checked in-process above; here the GL
  // driver's blocks at exit (see the environment) cannot be told apart.
  options.env = {{"SDL_AUDIODRIVER", "dummy"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  options.timeout = 60s;
  auto run = std::async(std::launch::async, [options, speed] {
    return test_support::run_emulator({"--speed", speed}, options);
  });
  const Window x_window = x.wait_for(kTitle);
  std::this_thread::sleep_for(500ms);
  x.request_close(x_window);
  ASSERT_EQ(run.wait_for(20s), std::future_status::ready) << "the program did not end";
  const auto result = run.get();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

class ProgramAtHighSpeed : public testing::TestWithParam<const char*> {};

// At 50 the machine finishes frames far faster than they are shown; at 10000000
// it cannot keep up at all and stays behind for good, which must not stop it
// from taking the close.
TEST_P(ProgramAtHighSpeed, EndsNormallyWhenItsWindowIsClosed) {
  expect_normal_end_on_close(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Speed, ProgramAtHighSpeed, testing::Values("50", "10000000"),
                         [](const auto& test) { return std::string("x") + test.param; });

// At 1e-9 one instruction lasts a thousand seconds: the lead is slept in
// pieces with the window served between them, so the close is still taken.
TEST(ProgramAtTinySpeed, EndsNormallyWhenItsWindowIsClosed) { expect_normal_end_on_close("1e-9"); }

// Without an X or Wayland display SDL falls back to a video driver that shows
// nothing. The program must say so and stop, not play its sound unseen; a
// driver the user chose on purpose is theirs to use.
struct NoDisplayCase {
  const char* name;
  const char* video_driver;  // SDL_VIDEODRIVER, or null for none
  bool refused;
};

void PrintTo(const NoDisplayCase& c, std::ostream* out) { *out << c.name; }

class ProgramWithoutDisplay : public testing::TestWithParam<NoDisplayCase> {};

TEST_P(ProgramWithoutDisplay, StopsUnlessTheUserChoseADriverWithoutScreen) {
  const NoDisplayCase c = GetParam();
  std::vector<std::string> args = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                   "SDL_VIDEODRIVER"};
  if (c.video_driver) args.push_back(std::string("SDL_VIDEODRIVER=") + c.video_driver);
  args.push_back(EMULATOR_PATH);
  test_support::ProcessOptions options;
  options.working_dir = test_support::make_temp_dir();
  options.env = {{"SDL_AUDIODRIVER", "dummy"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  // A run that is not refused goes on until the game stops, which it never does.
  options.timeout = c.refused ? 60s : 3s;
  const auto result = test_support::run_process("/usr/bin/env", args, options);
  if (!c.refused) {
    EXPECT_TRUE(result.timed_out) << result.err;
    EXPECT_THAT(result.err, testing::Not(testing::HasSubstr("Window could not be opened")));
    return;
  }
  EXPECT_EQ(result.exit_code, 101) << result.err;
  EXPECT_THAT(result.err, testing::HasSubstr("\nWindow could not be opened: no display available "
                                             "(SDL fell back to its \"offscreen\" video driver"));
}

INSTANTIATE_TEST_SUITE_P(Drivers, ProgramWithoutDisplay,
                         testing::Values(NoDisplayCase{"NoneChosen", nullptr, true},
                                         NoDisplayCase{"OffscreenChosen", "offscreen", false},
                                         NoDisplayCase{"DummyChosen", "dummy", false}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

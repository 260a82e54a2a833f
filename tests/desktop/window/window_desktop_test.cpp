// The desktop window as a user meets it: a real X window, looked at through
// the X server. Every process runs its own Xvfb (see window_x11.hpp).

#include <SDL2/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "desktop/input/gamepad.hpp"
#include "desktop/input/keyboard.hpp"
#include "desktop/window/desktop_window.hpp"
#include "desktop/window/presenter.hpp"
#include "display/display.hpp"
#include "logs/logs.hpp"
#include "support/virtual_pad.hpp"
#include "support/window_x11.hpp"

// No leak check under the address sanitizer: the GL driver that renders under
// Xvfb leaks from libraries it has unloaded again by the end, where no
// suppression can name them. Memory errors are still caught.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace {

using ::testing::HasSubstr;
using window_test::eventually;
using window_test::Screenshot;
using window_test::Size;
using window_test::XClient;

// Tests find the window on the X server by this title.
constexpr const char* kTitle = "Vellumar";
// This error is logged when `update` hands a frame to a window whose thread has already ended.
constexpr std::string_view kSendFailed =
    "[Error] Framebuffer channel send failed with error: sending on a closed channel";

// One private X server serves the whole test program. It is started before the first test and
// stopped after the last, and SDL is shut down first while the server is still there.
struct XServerEnvironment : ::testing::Environment {
  void SetUp() override { server.start(); }
  void TearDown() override {
    // The program's devices only stop the SDL parts they started; what SDL
    // keeps for the whole process (hints, its D-Bus link) goes here.
    SDL_Quit();
    server.stop();
  }
  window_test::PrivateXServer server;
};
// The environment is registered during static initialisation, before the tests run.
const auto* const kXServer = ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

/// A picture that shows every shade and where each pixel came from.
io::FramePtr pattern_frame(int seed) {
  // The shade changes every 8 columns and every 4 rows, shifted by `seed`. So x=8, y=0, seed=1
  // gives shade (1+0+1)%4 = 2. A pixel drawn from the wrong place, at the wrong scale or from
  // another seed differs from its neighbours.
  auto frame = std::make_unique<io::Frame>();
  for (int y = 0; y < io::kScreenHeight; ++y) {
    for (int x = 0; x < io::kScreenWidth; ++x) {
      (*frame)[y * io::kScreenWidth + x] = display::kShades[(x / 8 + y / 4 + seed) % 4];
    }
  }
  return frame;
}

/// Counts the window pixels that differ from `frame` scaled by `scale` and
/// centred on black.
int mismatches(const Screenshot& shot, const io::Frame& frame, int scale) {
  // The border width on each side. For a 1000-pixel-wide window at scale 4 it is (1000-640)/2 =
  // 180.
  const int left = (shot.width - scale * io::kScreenWidth) / 2;
  const int top = (shot.height - scale * io::kScreenHeight) / 2;
  int wrong = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      // Pixels left of or above the picture map to -1. Integer division truncates toward zero, so
      // (x-left)/scale would send offsets -1 to -3 to column 0 and count part of the border as
      // picture.
      const int fx = (x - left) >= 0 ? (x - left) / scale : -1;
      const int fy = (y - top) >= 0 ? (y - top) / scale : -1;
      const bool inside = fx >= 0 && fx < io::kScreenWidth && fy >= 0 && fy < io::kScreenHeight;
      // Everything outside the picture must be the whole word 0, black with a zero top byte.
      const std::uint32_t expected = inside ? frame[fy * io::kScreenWidth + fx] : 0;
      if (shot.at(x, y) != expected) ++wrong;
    }
  }
  return wrong;
}

// Each test logs only errors. `x` is a separate X client used to find, inspect and drive the
// window.
class DesktopWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logs::reset_log_level_for_tests();
    logs::set_log_level("errors");
  }

  /// Keeps handing `frame` over until the window shows it at `scale`.
  bool shows(desktop::DesktopWindow& window, Window x_window, const io::Frame& frame,
             int scale) {
    return eventually([&] {
      // `update` takes ownership, so each try hands over a new copy. The window keeps receiving
      // the picture until a capture shows it.
      window.update(std::make_unique<io::Frame>(frame));
      const auto shot = x.capture(x_window);
      return shot && mismatches(*shot, frame, scale) == 0;
    });
  }

  XClient x;
};

// `draw` turns each 32-bit word into R, G and B bytes taken from the low three bytes, with alpha
// 0xFF. Setting both the first and the last word checks that the conversion reaches the very end
// of the buffer.
TEST(DrawTest, WordsBecomeOpaqueRgbaBytes) {
  struct Case {
    const char* name;
    std::uint32_t word;
    std::array<std::uint8_t, 4> bytes;
  };
  const Case cases[] = {
      {"lightest shade", 0x00E0F8D0, {0xE0, 0xF8, 0xD0, 0xFF}},
      {"darkest shade", 0x00081820, {0x08, 0x18, 0x20, 0xFF}},
      {"zero is opaque black", 0x00000000, {0x00, 0x00, 0x00, 0xFF}},
      {"top byte ignored", 0xAB123456, {0x12, 0x34, 0x56, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    io::Frame frame{};
    frame.front() = c.word;
    frame.back() = c.word;
    desktop::RgbaPixels pixels{};
    desktop::draw(pixels, frame);
    EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), pixels.begin()));
    EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), pixels.end() - 4));
  }
}

TEST_F(DesktopWindowTest, OpensTitledAtFourTimesThePictureAndShowsBlackFirst) {
  desktop::DesktopWindow window(kTitle);
  const Window x_window = x.wait_for(kTitle);
  // The window opens at four times the picture in each direction, and it may not be made smaller.
  EXPECT_EQ(x.size_of(x_window), (Size{640, 576}));
  EXPECT_EQ(x.minimum_size(x_window), (Size{640, 576}));
  EXPECT_EQ(x.icon_size(x_window), (Size{16, 16}));
  // Before any frame is handed over, the window must show all black.
  const io::Frame black{};
  EXPECT_TRUE(eventually([&] {
    const auto shot = x.capture(x_window);
    return shot && mismatches(*shot, black, 4) == 0;
  }));
}

TEST_F(DesktopWindowTest, ShowsTheNewestOfTenQueuedFramesScaledByFour) {
  desktop::DesktopWindow window(kTitle);
  const Window x_window = x.wait_for(kTitle);
  // Nine frames are queued and then a tenth. Only the newest has to appear, and it is sent as a
  // copy so `tenth` remains for the comparison.
  for (int seed = 0; seed < 9; ++seed) window.update(pattern_frame(seed));
  const io::FramePtr tenth = pattern_frame(9);
  window.update(std::make_unique<io::Frame>(*tenth));
  EXPECT_TRUE(eventually([&] {
    const auto shot = x.capture(x_window);
    return shot && mismatches(*shot, *tenth, 4) == 0;
  }));
}

TEST_F(DesktopWindowTest, ResizedWindowShowsTheLargestWholeScaleCentred) {
  struct Case {
    Size window;
    int scale;
  };
  const Case cases[] = {
      {{1000, 700}, 4},  // 6.25 across, 4.86 down
      {{800, 900}, 5},   // exactly 5 across: no side borders
      {{1000, 1000}, 6},
      {{640, 576}, 4},
  };
  desktop::DesktopWindow window(kTitle);
  const Window x_window = x.wait_for(kTitle);
  const io::FramePtr frame = pattern_frame(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.window.width << "x" << c.window.height);
    x.resize(x_window, c.window.width, c.window.height);
    EXPECT_TRUE(shows(window, x_window, *frame, c.scale));
  }
}

// The window draws only a changed picture: one that it lost while hidden
// must come back when it is shown again, with no new frame to prompt it.
TEST_F(DesktopWindowTest, AStillPictureComesBackWhenTheWindowIsShownAgain) {
  desktop::DesktopWindow window(kTitle);
  const Window x_window = x.wait_for(kTitle);
  const io::FramePtr frame = pattern_frame(3);
  ASSERT_TRUE(shows(window, x_window, *frame, 4));
  // A second round checks that the picture returns on every show, not only the first.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    x.hide(x_window);
    // Waiting until the window is no longer viewable keeps the show from reaching the server
    // before the hide has taken effect.
    ASSERT_TRUE(eventually([&] { return !x.viewable(x_window); }));
    x.show(x_window);
    EXPECT_TRUE(eventually([&] {
      const auto shot = x.capture(x_window);
      return x.viewable(x_window) && shot && mismatches(*shot, *frame, 4) == 0;
    }));
  }
}

TEST_F(DesktopWindowTest, CloseRequestMakesUpdateTrueExactlyOnce) {
  desktop::DesktopWindow window(kTitle);
  const Window x_window = x.wait_for(kTitle);
  x.request_close(x_window);
  // `update` keeps returning false until the window thread has seen the close request.
  EXPECT_TRUE(eventually([&] { return window.update(pattern_frame(0)); }));
  EXPECT_TRUE(eventually([&] { return !x.find(kTitle); })) << "the window stays open";

  testing::internal::CaptureStderr();
  // Once closed, `update` reports false again, and the frame it could not send is logged as an
  // error.
  const bool again = window.update(pattern_frame(0));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(again);
  EXPECT_THAT(err, HasSubstr(kSendFailed));
}

TEST_F(DesktopWindowTest, DroppingTheWindowClosesItAndASecondOneOpens) {
  const io::FramePtr frame = pattern_frame(2);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      desktop::DesktopWindow window(kTitle);
      const Window x_window = x.wait_for(kTitle);
      EXPECT_TRUE(shows(window, x_window, *frame, 4));
    }
    EXPECT_TRUE(eventually([&] { return !x.find(kTitle); })) << "the window stays open";
  }
}

TEST_F(DesktopWindowTest, KeysPressedInTheWindowReachTheKeyboard) {
  struct Case {
    KeySym key;
    std::uint8_t action;
    std::uint8_t direction;
  };
  // Each register idles at 0x0F. In this table a pressed key clears one bit: a, b, BackSpace and
  // Return clear bits 0 to 3 of the action byte, and Right, Left, Up and Down clear bits 0 to 3 of
  // the direction byte. The last three keys must change nothing.
  const Case cases[] = {
      {XK_a, 0x0E, 0x0F},         {XK_b, 0x0D, 0x0F},    {XK_BackSpace, 0x0B, 0x0F},
      {XK_Return, 0x07, 0x0F},    {XK_Right, 0x0F, 0x0E}, {XK_Left, 0x0F, 0x0D},
      {XK_Up, 0x0F, 0x0B},        {XK_Down, 0x0F, 0x07},  {XK_KP_Enter, 0x0F, 0x0F},
      {XK_KP_Left, 0x0F, 0x0F},   {XK_space, 0x0F, 0x0F},
  };
  desktop::DesktopWindow window(kTitle);
  const Window x_window = x.wait_for(kTitle);
  // The keyboard reads the key events that the window forwards through `keys()`.
  desktop::Keyboard keyboard(window.keys());
  const auto bytes_are = [&](std::uint8_t action, std::uint8_t direction) {
    return eventually([&] {
      keyboard.update_events(0);
      return keyboard.get_action_gamepad_reg() == action &&
             keyboard.get_direction_gamepad_reg() == direction;
    }, std::chrono::seconds(3));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(XKeysymToString(c.key));
    x.send_key(x_window, c.key, true);
    // A key without effect changes nothing, so give it time to arrive first.
    const bool no_effect = c.action == 0x0F && c.direction == 0x0F;
    if (no_effect) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(bytes_are(c.action, c.direction));
    x.send_key(x_window, c.key, false);
    // Releasing the key must bring both bytes back to 0x0F before the next case, so cases cannot
    // mix.
    EXPECT_TRUE(bytes_are(0x0F, 0x0F));
  }
}

TEST_F(DesktopWindowTest, TheGamepadWorksBesideTheWindow) {
  desktop::DesktopWindow window(kTitle);
  x.wait_for(kTitle);
  desktop::Gamepad pad;
  test_support::VirtualPad plugged;
  ASSERT_TRUE(plugged.ok()) << SDL_GetError();
  plugged.set(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  // The window keeps pumping its events meanwhile; the pad is read here alone.
  EXPECT_TRUE(eventually([&] {
    pad.update_events(0);
    // Pad up is expected to clear the same direction bit as the Up key.
    return pad.get_direction_gamepad_reg() == 0x0B;
  }, std::chrono::seconds(3)));
}

TEST_F(DesktopWindowTest, FramesDoNotPileUpWhileTheWindowIsHidden) {
  // If the allocator reports zero bytes in use, its statistics mean nothing here, so the test is
  // skipped.
  if (mallinfo2().uordblks == 0) GTEST_SKIP() << "allocation statistics unavailable here";
  desktop::DesktopWindow window(kTitle);
  const Window x_window = x.wait_for(kTitle);
  x.hide(x_window);
  ASSERT_TRUE(eventually([&] { return !x.viewable(x_window); }));
  // The sum covers small blocks on the heap and large blocks mapped on their own, however frames
  // happen to be allocated.
  const auto in_use = [] { return mallinfo2().uordblks + mallinfo2().hblkhd; };
  const auto send_frames = [&](int count) {
    // 300 per second: 92 kB each, 28 MB per second if none were released.
    for (int i = 0; i < count; ++i) {
      window.update(pattern_frame(i));
      std::this_thread::sleep_for(std::chrono::microseconds(3333));
    }
  };
  send_frames(100);  // the first ones find the window thread's buffers still to be made
  const std::size_t before = in_use();
  send_frames(500);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // If all 500 frames of about 92 kB each were kept, use would grow by about 46 MB. The 5 MB bound
  // allows only a few to be held.
  EXPECT_LT(in_use(), before + 5'000'000);
}

// Going by the cases, a screenless driver is refused unless SDL_VIDEODRIVER chooses it. A choice
// matches a whole entry of a comma-separated list, regardless of case. An empty value chooses
// nothing, and "offscreens" does not choose "offscreen".
TEST(VideoDriver, OnesWithoutScreenAreRefusedUnlessChosen) {
  const struct {
    const char* driver;
    const char* chosen;  // SDL_VIDEODRIVER
    bool refused;
  } cases[] = {
      {"x11", nullptr, false},           {"wayland", nullptr, false},
      {"offscreen", nullptr, true},      {"dummy", nullptr, true},
      {"offscreen", "", true},           {"offscreen", "x11", true},
      {"dummy", "offscreen", true},      {"offscreen", "offscreens", true},
      {"offscreen", "offscreen", false}, {"offscreen", "OffScreen", false},
      {"offscreen", "x11,offscreen", false}, {"dummy", "dummy", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop::refuses_video_driver(c.driver, c.chosen), c.refused)
        << c.driver << " with SDL_VIDEODRIVER=" << (c.chosen ? c.chosen : "(unset)");
  }
}

TEST_F(DesktopWindowTest, AWindowThatCannotOpenLeavesTheMachineRunning) {
  ::setenv("SDL_VIDEODRIVER", "no_such_driver", 1);
  testing::internal::CaptureStderr();
  bool closed = true;
  {
    desktop::DesktopWindow window(kTitle);
    // A window that never opened reports no close request. It logs why it failed, and logs every
    // frame it can no longer pass on.
    closed = window.update(pattern_frame(0));
  }
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("SDL_VIDEODRIVER");
  EXPECT_FALSE(closed);
  EXPECT_THAT(err, HasSubstr("Window could not be opened: "));
  EXPECT_THAT(err, HasSubstr(kSendFailed));
}

}  // namespace

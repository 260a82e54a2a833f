// The host keys in the real window under a private X server: P pauses and
// resumes, F12 writes the frame on screen, F11 and Alt+Enter go full screen
// and back, Tab fast-forwards with sound through SDL's disk driver.
//
// The machine's progress is read from a record file: the recorder writes a
// record, stamped with the machine's cycle count, at the first poll after a
// joypad key changes, and a paused machine polls nothing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <future>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "io/types.hpp"
#include "support/process.hpp"
#include "support/window_x11.hpp"

namespace {

using namespace std::chrono_literals;
using window_test::eventually;
using window_test::Screenshot;
using window_test::Size;
using window_test::XClient;

constexpr const char* kTitle = "Vellumar";
constexpr const char* kPausedTitle = "Vellumar (paused)";
constexpr double kCyclesPerSecond = 4194304.0;

/// A full screen is the window manager's to grant, as on a desktop.
const bool kPrivateDisplay =
    window_test::use_private_display(__FILE__, {.window_manager = true});

struct Record {
  io::u128 stamp = 0;
  int action = 0;
  int direction = 0;
};

/// 18-byte records: a 16-byte little-endian stamp, then the two joypad bytes.
std::vector<Record> records(const std::string& path) {
  const std::string bytes = test_support::read_file(path);
  std::vector<Record> seen;
  for (std::size_t at = 0; at + 18 <= bytes.size(); at += 18) {
    Record r;
    for (int i = 15; i >= 0; --i) r.stamp = r.stamp << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    r.action = static_cast<std::uint8_t>(bytes[at + 16]);
    r.direction = static_cast<std::uint8_t>(bytes[at + 17]);
    seen.push_back(r);
  }
  return seen;
}

bool black_outside(const Screenshot& shot, int left, int top, int width, int height) {
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const bool inside = x >= left && x < left + width && y >= top && y < top + height;
      if (!inside && shot.at(x, y) != 0) return false;
    }
  }
  return true;
}

/// Pixels of a PNG as 0x00RRGGBB, with its size; empty when unreadable.
std::vector<std::uint32_t> read_png(const std::string& path, Size& size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  size = {static_cast<int>(image.width), static_cast<int>(image.height)};
  std::vector<std::uint32_t> pixels;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    pixels.push_back(static_cast<std::uint32_t>(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]));
  }
  return pixels;
}

/// vellumar-YYYYMMDD-HHMMSS, then -N for a later shot in the same second,
/// then -4x for the large copy, then .png.
bool screenshot_name(std::string name) {
  const auto digits = [&](std::size_t at, std::size_t count) {
    return name.size() >= at + count &&
           std::all_of(name.begin() + at, name.begin() + at + count, ::isdigit);
  };
  if (!name.starts_with("vellumar-") || !digits(9, 8) || name[17] != '-' || !digits(18, 6) ||
      !name.ends_with(".png")) {
    return false;
  }
  name = name.substr(24, name.size() - 28);
  if (name.ends_with("-4x")) name.resize(name.size() - 3);
  return name.empty() || (name.size() > 1 && name[0] == '-' &&
                          std::all_of(name.begin() + 1, name.end(), ::isdigit));
}

std::vector<std::string> screenshots_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (name.starts_with("vellumar-") && name.ends_with(".png")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class HostKeysWindow : public ::testing::Test {
 protected:
  std::future<test_support::ProcessResult> start(std::vector<std::string> args,
                                                 const char* audio_driver = "dummy") {
    test_support::ProcessOptions options;
    options.working_dir = dir;
    options.env = {{"SDL_AUDIODRIVER", audio_driver},
                   {"SDL_DISKAUDIOFILE", dir + "/speakers.raw"},
                   {"LSAN_OPTIONS", "detect_leaks=0"}};
    // Ends a run that a failed test left open.
    options.timeout = 45s;
    return std::async(std::launch::async,
                      [args, options] { return test_support::run_emulator(args, options); });
  }

  void tap(Window window, KeySym key) {
    x.send_key(window, key, true);
    x.send_key(window, key, false);
  }

  /// Waits until the last record holds these bytes (the machine polled them).
  bool last_record_is(int action, int direction, std::chrono::milliseconds timeout = 30s) {
    return eventually([&] {
      const auto seen = records(record);
      return !seen.empty() && seen.back().action == action && seen.back().direction == direction;
    }, timeout);
  }

  test_support::ProcessResult close(Window window, std::future<test_support::ProcessResult>& run) {
    x.request_close(window);
    EXPECT_EQ(run.wait_for(60s), std::future_status::ready);
    return run.get();
  }

  std::string dir = test_support::make_temp_dir();
  std::string record = dir + "/keys.rec";
  XClient x;
};

TEST_F(HostKeysWindow, PauseStopsTheMachineAndF12WritesTheFrameOnScreen) {
  auto run = start({"--record-input", record});
  const Window window = x.wait_for(kTitle);
  ASSERT_TRUE(last_record_is(0x0F, 0x0F)) << "the machine never polled the joypad";

  tap(window, XK_p);
  ASSERT_TRUE(eventually([&] { return x.name_of(window) == kPausedTitle; })) << x.name_of(window);
  // A key held while paused reaches no machine: nothing polls it...
  x.send_key(window, XK_b, true);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(records(record).size(), 1u) << "the machine polled while paused";

  // ... and the picture stands still, so the shot is the frame on screen,
  // once the "Paused" line over it has gone.
  std::optional<Screenshot> shot;
  ASSERT_TRUE(eventually([&] {
    return (shot = x.capture(window)) && !picture(*shot, 4, 0, 0).empty();
  })) << "a line stayed over the picture";
  std::vector<std::string> shots;
  // Each file is written after its name is claimed: wait until all read whole.
  const auto written = [&](std::size_t count) {
    shots = screenshots_in(dir);
    return shots.size() == count && std::all_of(shots.begin(), shots.end(), [&](const std::string& s) {
      Size size;
      return !read_png(dir + "/" + s, size).empty();
    });
  };
  tap(window, XK_F12);
  ASSERT_TRUE(eventually([&] { return written(2); })) << shots.size() << " files";
  // A second shot at once, most likely in the same second. (Not before the
  // first is taken: SDL reads a release and a press of the same key waiting
  // together as the keyboard's auto-repeat.)
  tap(window, XK_F12);
  ASSERT_TRUE(eventually([&] { return written(4); })) << shots.size() << " files";
  for (const std::string& s : shots) EXPECT_TRUE(screenshot_name(s)) << s;
  const auto on_screen = picture(*shot, 4, 0, 0);
  ASSERT_FALSE(on_screen.empty());
  for (const std::string& s : shots) {
    Size size;
    const auto pixels = read_png(dir + "/" + s, size);
    if (s.ends_with("-4x.png")) {
      EXPECT_EQ(size, (Size{640, 576})) << s;
      EXPECT_EQ(pixels, shot->pixels) << s;
    } else {
      EXPECT_EQ(size, (Size{160, 144})) << s;
      EXPECT_EQ(pixels, on_screen) << s;
    }
  }

  tap(window, XK_p);
  EXPECT_TRUE(eventually([&] { return x.name_of(window) == kTitle; })) << x.name_of(window);
  EXPECT_TRUE(last_record_is(0x0D, 0x0F)) << "B never reached the resumed machine";
  x.send_key(window, XK_b, false);
  const auto result = close(window, run);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err.find("[Error]"), std::string::npos) << result.err;
  for (const std::string& s : shots) {
    if (!s.ends_with("-4x.png")) {
      EXPECT_NE(result.out.find("[Infos] Screenshot saved: " + s), std::string::npos) << result.out;
    }
  }
}

TEST_F(HostKeysWindow, PlayStandsStillWhileTheWindowIsAwayAndNotOverALink) {
  // Alone: the keyboard going elsewhere or the window being minimised pauses
  // play until it comes back; a pause with P outlasts the window's return.
  {
    auto run = start({"--record-input", record});
    const Window window = x.wait_for(kTitle);
    ASSERT_TRUE(last_record_is(0x0F, 0x0F)) << "the machine never polled the joypad";
    x.focus(window);
    std::this_thread::sleep_for(300ms);
    x.focus_nowhere();
    EXPECT_TRUE(eventually([&] { return x.name_of(window) == kPausedTitle; })) << "focus lost";
    x.focus(window);
    EXPECT_TRUE(eventually([&] { return x.name_of(window) == kTitle; })) << "focus back";
    x.hide(window);
    EXPECT_TRUE(eventually([&] { return x.name_of(window) == kPausedTitle; })) << "hidden";
    x.show(window);
    EXPECT_TRUE(eventually([&] { return x.name_of(window) == kTitle; })) << "shown again";
    tap(window, XK_p);
    x.focus_nowhere();
    std::this_thread::sleep_for(300ms);
    x.focus(window);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(x.name_of(window), kPausedTitle) << "the window's return ended the player's pause";
    const auto result = close(window, run);
    EXPECT_EQ(result.exit_code, 0) << result.err;
  }
  // Over a link cable the partner would wait, so play goes on.
  const std::string in = dir + "/in.fifo", out = dir + "/out.fifo";
  ASSERT_EQ(::mkfifo(in.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
  auto run = start({"--fifo-input", in, "--fifo-output", out});
  const int writer = ::open(in.c_str(), O_RDWR);
  const int reader = ::open(out.c_str(), O_RDWR);
  const Window window = x.wait_for(kTitle);
  x.focus(window);
  std::this_thread::sleep_for(300ms);
  x.focus_nowhere();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(x.name_of(window), kTitle) << "a linked game paused with the window away";
  const auto result = close(window, run);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  ::close(writer);
  ::close(reader);
}

TEST_F(HostKeysWindow, F11AndAltEnterToggleAFullScreenAtAWholeScaleAndAPausedRunCloses) {
  auto run = start({});
  const Window window = x.wait_for(kTitle);
  std::optional<Screenshot> shot;
  // The private X server's screen is 1280 x 1024: scale 7 (1120 x 1008) at (80, 8).
  tap(window, XK_F11);
  EXPECT_TRUE(eventually([&] {
    shot = x.capture(window);
    return shot && shot->width == 1280 && shot->height == 1024 && shot->at(80, 8) != 0 &&
           !picture(*shot, 7, 80, 8).empty() && black_outside(*shot, 80, 8, 1120, 1008);
  })) << "no full screen at scale 7";

  x.send_key(window, XK_Alt_L, true);
  tap(window, XK_Return);
  x.send_key(window, XK_Alt_L, false);
  EXPECT_TRUE(eventually([&] {
    shot = x.capture(window);
    return shot && shot->width == 640 && shot->height == 576 && !picture(*shot, 4, 0, 0).empty();
  })) << "not back in the window at scale 4";
  // A paused machine still hears the window close.
  tap(window, XK_p);
  EXPECT_TRUE(eventually([&] { return x.name_of(window) == kPausedTitle; }));
  const auto result = close(window, run);
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

TEST_F(HostKeysWindow, HoldingTabRunsFasterWithABoundedSoundQueue) {
  auto run = start({"--record-input", record, "--verbosity", "infos,errors,audio_latency"}, "disk");
  const Window window = x.wait_for(kTitle);
  ASSERT_TRUE(last_record_is(0x0F, 0x0F)) << "the machine never polled the joypad";
  // Emulated seconds between pressing and releasing A, `wall` apart.
  const auto emulated_seconds = [&](std::chrono::milliseconds wall) {
    x.send_key(window, XK_a, true);
    EXPECT_TRUE(last_record_is(0x0E, 0x0F));
    const auto pressed = records(record).back().stamp;
    std::this_thread::sleep_for(wall);
    x.send_key(window, XK_a, false);
    EXPECT_TRUE(last_record_is(0x0F, 0x0F));
    return static_cast<double>(records(record).back().stamp - pressed) / kCyclesPerSecond;
  };
  const double normal = emulated_seconds(500ms);
  x.send_key(window, XK_Tab, true);
  std::this_thread::sleep_for(100ms);
  const double forward = emulated_seconds(500ms);
  x.send_key(window, XK_Tab, false);
  std::this_thread::sleep_for(100ms);
  const double after = emulated_seconds(500ms);
  std::printf("emulated seconds in half a second: %.3f, fast-forward %.3f, after %.3f\n", normal,
              forward, after);
  // Eight times at most; at least one and a half times even on a slow,
  // shared host under the sanitizers.
  EXPECT_GT(forward, 1.5 * normal) << normal << " s, then " << forward << " s";
  EXPECT_LT(forward, 8.0 * 0.75) << "above the ceiling";
  // Back at speed 1, with no burst to catch up on the fast-forward.
  EXPECT_LT(after, 0.75) << after << " s in half a second";

  const auto result = close(window, run);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err.find("[Error]"), std::string::npos) << result.err;
  // Each block logs the queued sound; the queue is cut back from 582 blocks (72.75 ms).
  const std::string prefix = "[AudioLatency] audio sink latency: ";
  double longest = 0;
  std::size_t lines = 0;
  for (std::size_t at = result.out.find(prefix); at != std::string::npos;
       at = result.out.find(prefix, at + 1), ++lines) {
    longest = std::max(longest, std::stod(result.out.substr(at + prefix.size(), 12)));
  }
  EXPECT_GT(lines, 8192u) << "too little sound was made";
  EXPECT_LE(longest, 72.75);
  EXPECT_GT(std::filesystem::file_size(dir + "/speakers.raw"), 0u);
}

}  // namespace

// The built program with its window, the way a player meets it: the boot
// logo on screen, resizing, keys, closing. Every process runs its own Xvfb
// (see window_x11.hpp); sound goes to SDL's silent driver.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/window_x11.hpp"

namespace {

using window_test::eventually;
using window_test::Screenshot;
using window_test::Size;
using window_test::XClient;

constexpr const char* kTitle = "Vellumar";
constexpr std::uint32_t kDarkest = 0x081820;
const std::set<std::uint32_t> kShadesAndBlack = {0xE0F8D0, 0x88C070, 0x346856, kDarkest, 0};

const bool kPrivateDisplay = window_test::use_private_display(__FILE__);

/// Rows 1-7 of the boot logo as the boot ROM draws them, each row twice.
std::vector<std::string> boot_logo() {
  std::ifstream file(std::string(SOURCE_DIR) + "/cartridge/boot/logo.txt");
  std::vector<std::string> rows;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == ';') continue;
    rows.push_back(line);
  }
  std::vector<std::string> screen_rows;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    screen_rows.push_back(rows[r]);
    screen_rows.push_back(rows[r]);
  }
  return screen_rows;
}

/// True when the darkest pixels of the picture hold the logo somewhere.
bool shows_logo(const std::vector<std::uint32_t>& pixels, const std::vector<std::string>& logo) {
  const int height = static_cast<int>(logo.size()), width = static_cast<int>(logo[0].size());
  for (int top = 0; top + height <= 144; ++top) {
    for (int left = 0; left + width <= 160; ++left) {
      bool match = true;
      for (int r = 0; r < height && match; ++r) {
        for (int c = 0; c < width && match; ++c) {
          match = (pixels[(top + r) * 160 + left + c] == kDarkest) == (logo[r][c] == '#');
        }
      }
      if (match) return true;
    }
  }
  return false;
}

bool only_shades_and_black(const Screenshot& shot) {
  for (std::uint32_t pixel : shot.pixels) {
    if (!kShadesAndBlack.count(pixel)) return false;
  }
  return true;
}

/// True when everything outside the picture's rectangle is black.
bool black_around(const Screenshot& shot, int left, int top, int width, int height) {
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const bool inside = x >= left && x < left + width && y >= top && y < top + height;
      if (!inside && shot.at(x, y) != 0) return false;
    }
  }
  return true;
}

class WindowedRun : public ::testing::Test {
 protected:
  std::future<test_support::ProcessResult> start(std::vector<std::string> args) {
    test_support::ProcessOptions options;
    options.working_dir = dir;
    // Under the address sanitizer the GL driver's leaks would end every run
    // with a failure (see window_desktop_test.cpp).
    options.env = {{"SDL_AUDIODRIVER", "dummy"}, {"LSAN_OPTIONS", "detect_leaks=0"}};
    options.timeout = std::chrono::seconds(60);
    return std::async(std::launch::async,
                      [args, options] { return test_support::run_emulator(args, options); });
  }

  std::string dir = test_support::make_temp_dir();
  XClient x;
};

TEST_F(WindowedRun, ShowsTheBootLogoScaledByFourAndEndsWithZeroWhenClosed) {
  auto run = start({});
  const Window window = x.wait_for(kTitle);
  EXPECT_EQ(x.size_of(window), (Size{640, 576}));

  const auto logo = boot_logo();
  ASSERT_EQ(logo.size(), 14u);
  std::optional<Screenshot> shot;
  EXPECT_TRUE(eventually([&] {
    shot = x.capture(window);
    if (!shot || !only_shades_and_black(*shot)) return false;
    const auto pixels = picture(*shot, 4, 0, 0);
    return !pixels.empty() && shows_logo(pixels, logo);
  })) << "no boot logo at scale 4";
  ASSERT_TRUE(shot);
  EXPECT_TRUE(only_shades_and_black(*shot));

  x.resize(window, 1000, 700);
  EXPECT_TRUE(eventually([&] {
    shot = x.capture(window);
    if (!shot || shot->width != 1000 || shot->height != 700) return false;
    // Scale 4 fits (6.25 across, 4.86 down): 640 x 576 at (180, 62).
    return only_shades_and_black(*shot) && black_around(*shot, 180, 62, 640, 576) &&
           !picture(*shot, 4, 180, 62).empty() && shot->at(180, 62) != 0;
  })) << "not scale 4, centred, after a resize";

  x.request_close(window);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(40)), std::future_status::ready);
  const auto result = run.get();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_FALSE(x.find(kTitle));
  EXPECT_EQ(result.err.find("[Error]"), std::string::npos) << result.err;
}

/// The joypad bytes of every record so far: 18-byte records, a 16-byte
/// stamp, then the action and direction bytes.
std::vector<std::pair<int, int>> recorded_bytes(const std::string& path) {
  const std::string bytes = test_support::read_file(path);
  std::vector<std::pair<int, int>> seen;
  for (std::size_t at = 0; at + 18 <= bytes.size(); at += 18) {
    seen.emplace_back(static_cast<std::uint8_t>(bytes[at + 16]),
                      static_cast<std::uint8_t>(bytes[at + 17]));
  }
  return seen;
}

TEST_F(WindowedRun, KeysPressedInTheWindowReachTheMachine) {
  const std::string record = dir + "/keys.rec";
  auto run = start({"--record-input", record});
  const Window window = x.wait_for(kTitle);
  // The recorder writes each change at once, so the file shows what the
  // machine has polled so far; a slow build polls late, so wait for each.
  const auto last_record_is = [&](std::pair<int, int> bytes) {
    return eventually([&] {
      const auto seen = recorded_bytes(record);
      return !seen.empty() && seen.back() == bytes;
    }, std::chrono::seconds(30));
  };
  ASSERT_TRUE(last_record_is({0x0F, 0x0F})) << "the machine never polled the joypad";
  x.send_key(window, XK_a, true);
  EXPECT_TRUE(last_record_is({0x0E, 0x0F}));
  x.send_key(window, XK_a, false);
  EXPECT_TRUE(last_record_is({0x0F, 0x0F}));
  x.send_key(window, XK_Right, true);
  EXPECT_TRUE(last_record_is({0x0F, 0x0E}));
  x.send_key(window, XK_Right, false);
  EXPECT_TRUE(last_record_is({0x0F, 0x0F}));
  x.request_close(window);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(40)), std::future_status::ready);
  EXPECT_EQ(run.get().exit_code, 0);
  const std::vector<std::pair<int, int>> expected = {
      {0x0F, 0x0F}, {0x0E, 0x0F}, {0x0F, 0x0F}, {0x0F, 0x0E}, {0x0F, 0x0F}};
  EXPECT_EQ(recorded_bytes(record), expected);
}

TEST_F(WindowedRun, RestartOnStopOpensANewWindowAfterAClose) {
  auto run = start({"--restart-on-stop"});
  const Window first = x.wait_for(kTitle);
  x.watch_top_level();
  x.request_close(first);
  ASSERT_TRUE(x.wait_for_destroy(first));
  std::optional<Window> second;
  // The run ends at the machine's next frame, which a slow build (sanitizers)
  // may take a while to reach.
  EXPECT_TRUE(eventually([&] { return (second = x.find(kTitle)).has_value(); },
                         std::chrono::seconds(40)))
      << "no second window";
  // The program has no exit of its own now; end it as a user would, by
  // signal, which stops the run as a close does but starts no other.
  const long pid = second ? x.process_of(*second) : 0;
  ASSERT_GT(pid, 0);
  ::kill(static_cast<pid_t>(pid), SIGTERM);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(40)), std::future_status::ready);
  EXPECT_EQ(run.get().exit_code, 0);
}

}  // namespace

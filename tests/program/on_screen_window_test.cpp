// What the window writes over the picture, read back from the window's own
// pixels under a private Xvfb: the line each host key shows, the keys panel
// of F1, and that none of it reaches an F12 screenshot.
//
// The lines are read with the program's font at the place the overlay puts
// them: the window opens at four times the picture, so an overlay pixel is
// 2 x 2 pixels of the window, and a letter is drawn in the lightest shade
// on its dark box.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/window/bitmap_font.hpp"
#include "desktop/window/on_screen.hpp"
#include "desktop/window/text_overlay.hpp"
#include "support/game_script.hpp"
#include "support/process.hpp"
#include "support/screen_text.hpp"
#include "support/window_x11.hpp"

namespace {

using testing::HasSubstr;
using testing::StartsWith;
using window_test::eventually;

constexpr const char* kTitle = "Vellumar";
constexpr int kWindowScale = 4;
constexpr int kPixelsPerOverlayPixel = kWindowScale / desktop::kOverlayScale;
constexpr std::uint32_t kLetter = 0xE0F8D0;
constexpr std::uint32_t kShades[] = {0xE0F8D0, 0x88C070, 0x346856, 0x081820};

const bool kPrivateDisplay = window_test::use_private_display(__FILE__);

/// Anything with pixels 0x00RRGGBB at 640 x 576: the window, or the 4x PNG.
struct Pixels {
  int width = 0;
  const std::vector<std::uint32_t>* pixels = nullptr;
  std::uint32_t at(int x, int y) const {
    return (*pixels)[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)];
  }
};

/// The letter whose glyph is lit at exactly these pixels; '?' for none.
char letter_at(const Pixels& shot, int left, int top) {
  for (int code = desktop::kFirstGlyph; code <= desktop::kLastGlyph; ++code) {
    const desktop::Glyph& glyph = desktop::glyph_of(static_cast<char>(code));
    bool same = true;
    for (int row = 0; row < desktop::kGlyphHeight && same; ++row) {
      for (int column = 0; column < desktop::kGlyphWidth && same; ++column) {
        const bool lit = (glyph[row] >> (desktop::kGlyphWidth - 1 - column)) & 1;
        const std::uint32_t pixel = shot.at((left + column) * kPixelsPerOverlayPixel,
                                            (top + row) * kPixelsPerOverlayPixel);
        same = lit == (pixel == kLetter);
      }
    }
    if (same) return static_cast<char>(code);
  }
  return '?';
}

/// The `letters` of the line `index` (of `count`) in a box placed as the
/// overlay places it, read letter by letter.
std::string read_line(const Pixels& shot, std::size_t letters, desktop::Placement placement,
                      int index = 0, int count = 1) {
  using namespace desktop;
  const int width = static_cast<int>(letters) * kCellWidth - 1 + 2 * kBoxPadding;
  const int height = count * kLineHeight - 2 + 2 * kBoxPadding;
  const int left = (kOverlayWidth - width) / 2 + kBoxPadding;
  const int box_top = placement == Placement::Bottom ? kOverlayHeight - 4 - height
                                                     : (kOverlayHeight - height) / 2;
  const int top = box_top + kBoxPadding + index * kLineHeight;
  std::string text;
  for (std::size_t i = 0; i < letters; ++i) {
    text += letter_at(shot, left + static_cast<int>(i) * kCellWidth, top);
  }
  return text;
}

bool is_shade(std::uint32_t pixel) {
  return std::find(std::begin(kShades), std::end(kShades), pixel) != std::end(kShades);
}

/// Whether a one-line box for `letters` starts where the picture ends: the
/// box darkens what lies under it into no shade of the picture.
bool box_edge_at(const Pixels& shot, std::size_t letters) {
  using namespace desktop;
  const int width = static_cast<int>(letters) * kCellWidth - 1 + 2 * kBoxPadding;
  const int left = (kOverlayWidth - width) / 2;
  // The box's top padding, where no letter is drawn.
  const int height = kLineHeight - 2 + 2 * kBoxPadding;
  const int y = (kOverlayHeight - 4 - height + 1) * kPixelsPerOverlayPixel;
  return !is_shade(shot.at(left * kPixelsPerOverlayPixel, y)) &&
         is_shade(shot.at(left * kPixelsPerOverlayPixel - 1, y));
}

/// The message along the bottom, if one is there whole: read at the length
/// whose box edge is there, where every cell holds a letter.
std::optional<std::string> read_message(const Pixels& shot) {
  for (std::size_t letters = 1; letters <= desktop::kLineLetters; ++letters) {
    if (!box_edge_at(shot, letters)) continue;
    const std::string text = read_line(shot, letters, desktop::Placement::Bottom);
    if (text.find('?') == std::string::npos) return text;
  }
  return std::nullopt;
}

struct OnScreenLines : testing::Test {
  std::string dir = test_support::make_temp_dir();
  std::string state = dir + "/play.state";
  window_test::XClient x;
  Window window{};
  std::optional<window_test::Screenshot> last_shot;

  std::future<test_support::ProcessResult> start(const std::vector<std::string>& args,
                                                 const std::string& config_home = "") {
    test_support::ProcessOptions options;
    options.working_dir = dir;
    options.env = {{"SDL_AUDIODRIVER", "dummy"}, {"LSAN_OPTIONS", "detect_leaks=0"}};
    if (!config_home.empty()) options.env["XDG_CONFIG_HOME"] = config_home;
    options.timeout = std::chrono::seconds(60);
    auto run = std::async(std::launch::async, [args, options] {
      return test_support::run_process(test_support::dev_runner_path(), args, options);
    });
    window = x.wait_for(kTitle);
    return run;
  }

  void tap(KeySym key) {
    x.send_key(window, key, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    x.send_key(window, key, false);
  }

  std::optional<std::string> message_now() {
    last_shot = x.capture(window);
    if (!last_shot || last_shot->width != 640 || last_shot->height != 576) return std::nullopt;
    return read_message(Pixels{last_shot->width, &last_shot->pixels});
  }

  /// Waits for the line to show whole; what was read last when it does not.
  std::string wait_for_message(const std::string& expected) {
    std::string seen;
    eventually([&] {
      seen = message_now().value_or("");
      return seen == expected;
    });
    return seen;
  }

  void close(std::future<test_support::ProcessResult>& run, test_support::ProcessResult& result) {
    x.request_close(window);
    ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    result = run.get();
    EXPECT_EQ(result.exit_code, 0) << result.err;
  }
};

std::vector<std::string> screenshots_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("vellumar-") && name.ends_with(".png") && !name.ends_with("-4x.png")) {
      names.push_back(name);
    }
  }
  return names;
}

TEST_F(OnScreenLines, EachStateKeyAndF12ShowTheirLineAndTheScreenshotHoldsNone) {
  auto run = start({"--state-file", state});
  std::this_thread::sleep_for(std::chrono::seconds(1));

  tap(XK_F5);
  EXPECT_EQ(wait_for_message("State 1 saved"), "State 1 saved");

  // A screenshot taken while a line shows: the files hold the game's picture alone.
  tap(XK_2);
  EXPECT_EQ(wait_for_message("State slot 2 (empty)"), "State slot 2 (empty)");
  tap(XK_F12);
  std::vector<std::string> shots;
  ASSERT_TRUE(eventually([&] { return !(shots = screenshots_in(dir)).empty(); }));
  const std::string shown = "Screenshot saved: " + shots.front();
  EXPECT_EQ(wait_for_message(shown), shown);
  const std::string scaled = shots.front().substr(0, shots.front().size() - 4) + "-4x.png";
  test_support::Picture frame, large;
  ASSERT_TRUE(eventually([&] {
    frame = test_support::read_png(dir + "/" + shots.front());
    large = test_support::read_png(dir + "/" + scaled);
    return frame.width == 160 && large.width == 640;
  }));
  for (const test_support::Picture* picture : {&frame, &large}) {
    for (const std::uint32_t pixel : picture->pixels) {
      ASSERT_THAT(kShades, testing::Contains(pixel)) << "a colour of no shade: the overlay";
    }
  }
  EXPECT_EQ(read_message(Pixels{large.width, &large.pixels}), std::nullopt);

  tap(XK_1);
  tap(XK_F8);
  EXPECT_EQ(wait_for_message("State 1 loaded"), "State 1 loaded");

  // A cut state is refused with its reason, short.
  const std::string whole = test_support::read_file(state);
  { std::ofstream(state, std::ios::binary) << whole.substr(0, whole.size() / 2); }
  tap(XK_F8);
  std::string refused;
  eventually([&] {
    refused = message_now().value_or("");
    return refused.starts_with("State 1 not loaded");
  });
  EXPECT_THAT(refused, StartsWith("State 1 not loaded: it is truncated ("));

  tap(XK_p);
  EXPECT_EQ(wait_for_message("Paused"), "Paused");
  tap(XK_p);

  // The holds say so while held, and rewinding how far it went.
  x.send_key(window, XK_Tab, true);
  EXPECT_EQ(wait_for_message("Fast-forward (up to 8x)"), "Fast-forward (up to 8x)");
  x.send_key(window, XK_Tab, false);
  x.send_key(window, XK_r, true);
  EXPECT_EQ(wait_for_message("Rewinding"), "Rewinding");
  x.send_key(window, XK_r, false);
  std::string rewound;
  eventually([&] { return (rewound = message_now().value_or("")).starts_with("Rewound "); });
  EXPECT_THAT(rewound, testing::MatchesRegex("Rewound [0-9]+\\.[0-9][0-9] seconds"));

  // Lines go after about two seconds, and the picture is the game's alone again.
  EXPECT_TRUE(eventually([&] {
    const auto shot = x.capture(window);
    return shot && !window_test::picture(*shot, kWindowScale, 0, 0).empty();
  }, std::chrono::seconds(5)));

  test_support::ProcessResult result;
  close(run, result);
  // The log says what it always said.
  EXPECT_THAT(result.out, HasSubstr("[Infos] State saved to \"" + state + "\""));
  EXPECT_THAT(result.out, HasSubstr("[Infos] Screenshot saved: " + shots.front()));
  EXPECT_THAT(result.err, HasSubstr("[Error] Couldn't load the state from \"" + state +
                                    "\": it is truncated"));
}

TEST_F(OnScreenLines, ASettingsFaultShowsAtStartAndMMutesAndUnmutes) {
  std::filesystem::create_directories(dir + "/config/vellumar");
  std::ofstream(dir + "/config/vellumar/settings.toml") << "# mine\nscale = 9\n";
  auto run = start({}, dir + "/config");
  const std::string fault = "settings.toml:2: \"scale\" must be 1 to 8, not 9";
  EXPECT_EQ(wait_for_message(fault), fault);
  tap(XK_m);
  EXPECT_EQ(wait_for_message("Sound muted"), "Sound muted");
  tap(XK_m);
  EXPECT_EQ(wait_for_message("Sound on"), "Sound on");
  test_support::ProcessResult result;
  close(run, result);
  EXPECT_THAT(result.err, HasSubstr("[Error] Settings file " + dir +
                                    "/config/vellumar/settings.toml:2: \"scale\" must be 1 to 8, "
                                    "not 9; using 4"));
}

TEST_F(OnScreenLines, F1ShowsTheKeysUntilPressedAgain) {
  auto run = start({});
  const auto lines = desktop::keys_help();
  std::size_t widest = 0;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), desktop::kLineLetters) << line << ": cut on screen";
    widest = std::max(widest, line.size());
  }
  const auto panel_line = [&](int index) {
    const auto shot = x.capture(window);
    if (!shot) return std::string();
    // Lines are drawn from the box's left edge: read each at the widest's width.
    const std::string text = read_line(Pixels{shot->width, &shot->pixels}, widest,
                                       desktop::Placement::Centre, index,
                                       static_cast<int>(lines.size()));
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_NE(panel_line(0), lines[0]);

  tap(XK_F1);
  EXPECT_TRUE(eventually([&] { return panel_line(0) == lines[0]; })) << panel_line(0);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(panel_line(static_cast<int>(i)), lines[i]);
  }
  // It stays while the game plays on.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(panel_line(0), lines[0]);

  tap(XK_F1);
  EXPECT_TRUE(eventually([&] {
    const auto shot = x.capture(window);
    return shot && !window_test::picture(*shot, kWindowScale, 0, 0).empty();
  })) << "the panel stayed";

  test_support::ProcessResult result;
  close(run, result);
}

}  // namespace

// The host keys away from the window: the keys' table, the set of host
// actions between two threads, screenshot files and playback following a new
// pace.

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "desktop/audio/latency_control.hpp"
#include "desktop/input/host_actions.hpp"
#include "desktop/input/keyboard.hpp"
#include "desktop/settings/settings.hpp"
#include "desktop/window/on_screen.hpp"
#include "desktop/window/text_overlay.hpp"
#include "desktop/window/screenshot_file.hpp"
#include "support/process.hpp"

namespace {

using desktop::HoldSource;
using desktop::HostAction;
using desktop::HostActions;
using desktop::HostHold;

// Each default binding is checked against the built-in table, so these calls take no key map;
// presses and holds come from separate lookups.
TEST(HostKeysTest, KeysMapToTheirHostActions) {
  EXPECT_EQ(desktop::host_action_for_key(SDL_SCANCODE_P), HostAction::TogglePause);
  EXPECT_EQ(desktop::host_action_for_key(SDL_SCANCODE_F5), HostAction::SaveState);
  EXPECT_EQ(desktop::host_action_for_key(SDL_SCANCODE_F8), HostAction::LoadState);
  EXPECT_EQ(desktop::host_hold_for_key(SDL_SCANCODE_TAB), HostHold::FastForward);
  EXPECT_EQ(desktop::host_hold_for_key(SDL_SCANCODE_R), HostHold::Rewind);
  // The digit row chooses the state slot, 1 to 9.
  EXPECT_EQ(desktop::host_action_for_key(SDL_SCANCODE_1),
            desktop::HostPress(HostAction::SelectSlot, 1));
  EXPECT_EQ(desktop::host_action_for_key(SDL_SCANCODE_5),
            desktop::HostPress(HostAction::SelectSlot, 5));
  EXPECT_EQ(desktop::host_action_for_key(SDL_SCANCODE_9),
            desktop::HostPress(HostAction::SelectSlot, 9));
  // The joypad's keys and the window's own keys are no host actions; nor is
  // 0, which names no slot.
  for (SDL_Scancode key : {SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_RETURN, SDL_SCANCODE_UP,
                           SDL_SCANCODE_F1, SDL_SCANCODE_F11, SDL_SCANCODE_F12, SDL_SCANCODE_0,
                           SDL_SCANCODE_KP_1}) {
    // Streaming the key into the failure message names which scancode broke the expectation.
    EXPECT_FALSE(desktop::host_action_for_key(key)) << key;
    EXPECT_FALSE(desktop::host_hold_for_key(key)) << key;
  }
  // And the host keys are no joypad buttons.
  desktop::HeldKeys held;
  // F1, F11 and F12 are added to the host keys here, so the window's own keys are also shown to
  // press no joypad button.
  for (SDL_Scancode key : {SDL_SCANCODE_P, SDL_SCANCODE_F5, SDL_SCANCODE_F8, SDL_SCANCODE_TAB,
                           SDL_SCANCODE_R, SDL_SCANCODE_F1, SDL_SCANCODE_F11, SDL_SCANCODE_F12,
                           SDL_SCANCODE_1, SDL_SCANCODE_9}) {
    held.set(key);
  }
  // A nibble of 0x0F means no button is pressed: each pressed button clears its own bit, as the
  // rebinding cases below show.
  EXPECT_EQ(desktop::joypad_bytes(held).action, 0x0F);
  EXPECT_EQ(desktop::joypad_bytes(held).direction, 0x0F);
}

// Presses queue first in, first out; holds are tracked per source and stay on while any source
// still holds them.
TEST(HostKeysTest, PressesComeInOrderAndHoldsLastWhileAnySourceHolds) {
  HostActions actions;
  // An empty queue yields a false value rather than blocking.
  EXPECT_FALSE(actions.take());
  actions.post(HostAction::TogglePause);
  // The slot number travels with the press and must come out unchanged.
  actions.post({HostAction::SelectSlot, 3});
  actions.post(HostAction::SaveState);
  actions.post(HostAction::TogglePause);
  EXPECT_EQ(actions.take(), HostAction::TogglePause);
  EXPECT_EQ(actions.take(), desktop::HostPress(HostAction::SelectSlot, 3));
  EXPECT_EQ(actions.take(), HostAction::SaveState);
  EXPECT_EQ(actions.take(), HostAction::TogglePause);
  EXPECT_FALSE(actions.take());

  actions.set_held(HostHold::FastForward, HoldSource::Keyboard, true);
  actions.set_held(HostHold::FastForward, HoldSource::Gamepad, true);
  // The keyboard letting go does not end the hold, because the gamepad's own flag for the same
  // hold is still set.
  actions.set_held(HostHold::FastForward, HoldSource::Keyboard, false);
  EXPECT_TRUE(actions.held(HostHold::FastForward)) << "the pad still holds it";
  EXPECT_FALSE(actions.held(HostHold::Rewind));
  actions.set_held(HostHold::Rewind, HoldSource::Gamepad, true);
  // Releasing one source drops every hold it owns at once, fast-forward and rewind alike.
  actions.release_all(HoldSource::Gamepad);
  EXPECT_FALSE(actions.held(HostHold::FastForward));
  EXPECT_FALSE(actions.held(HostHold::Rewind));
}

// A press posted on another thread must wake a waiter blocked in wait_for_press.
TEST(HostKeysTest, APressFromAnotherThreadEndsTheWait) {
  HostActions actions;
  const auto start = std::chrono::steady_clock::now();
  std::thread window([&] {
    // The delay makes the waiter very likely to be blocked already when the press arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    actions.post(HostAction::TogglePause);
  });
  // Far longer than the press takes to come: the wait must end with it.
  actions.wait_for_press(std::chrono::seconds(30));
  // Joining first guarantees the post has happened before the queue is read.
  window.join();
  // Twenty seconds sits well below the thirty-second timeout, so passing shows the wait ended on
  // the press and not on the timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(actions.take(), HostAction::TogglePause);
}

/// Width, height and 0x00RRGGBB pixels of a PNG; empty when unreadable.
struct Picture {
  unsigned width = 0, height = 0;
  // Row-major, width times height entries, top row first.
  std::vector<std::uint32_t> pixels;
};
Picture read_png(const std::string& path) {
  png_image image{};
  // The simplified libpng API requires the version field to be set before any read.
  image.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
  // Asking for plain RGB makes libpng drop any alpha and expand palettes, giving three bytes per
  // pixel.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  // A row stride of 0 lets libpng use the packed stride that PNG_IMAGE_SIZE allowed for.
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return picture;
  picture.width = image.width;
  picture.height = image.height;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    // Packs each triple into 0x00RRGGBB, the same layout as the frame's pixels, so the two can be
    // compared directly.
    picture.pixels.push_back(static_cast<std::uint32_t>(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]));
  }
  return picture;
}

io::Frame test_frame() {
  io::Frame frame{};
  constexpr std::uint32_t kShades[] = {0xE0F8D0, 0x88C070, 0x346856, 0x081820};
  // The index pattern makes neighbouring pixels differ and shifts each row: i=0 gives shade 0, i=1
  // gives (7)%4=3, i=160 gives (1120+1)%4=1. A scaled copy that sampled the wrong source pixel
  // would therefore show up.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = kShades[(i * 7 + i / 160) % 4];
  return frame;
}

std::tm noon() {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from zero, so 11 prints as 12 in the file names below.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 16;
  t.tm_hour = 12;
  t.tm_min = 3;
  t.tm_sec = 9;
  return t;
}

TEST(ScreenshotFileTest, WritesTheFrameAndAFourTimesCopyUnderFreeNames) {
  const std::string dir = test_support::make_temp_dir();
  const io::Frame frame = test_frame();
  // Someone else's file under the first name is left alone.
  std::ofstream(dir + "/vellumar-20261216-120309.png") << "not ours";

  // Both calls use the same time, so the second can only succeed by choosing a later free suffix.
  const auto first = desktop::write_screenshot(frame, noon(), dir);
  const auto second = desktop::write_screenshot(frame, noon(), dir);
  ASSERT_EQ(first.error, "");
  ASSERT_EQ(second.error, "");
  // The foreign file holds the bare name, so the first shot moves to suffix -2, and its fourfold
  // copy shares that suffix.
  EXPECT_EQ(first.names.frame, "vellumar-20261216-120309-2.png");
  EXPECT_EQ(first.names.scaled, "vellumar-20261216-120309-2-4x.png");
  EXPECT_EQ(second.names.frame, "vellumar-20261216-120309-3.png");
  EXPECT_EQ(test_support::read_file(dir + "/vellumar-20261216-120309.png"), "not ours");

  const Picture small = read_png(dir + "/" + first.names.frame);
  ASSERT_EQ(small.width, 160u);
  ASSERT_EQ(small.height, 144u);
  EXPECT_TRUE(std::equal(small.pixels.begin(), small.pixels.end(), frame.begin()));
  const Picture large = read_png(dir + "/" + first.names.scaled);
  ASSERT_EQ(large.width, 640u);
  ASSERT_EQ(large.height, 576u);
  for (unsigned y = 0; y < 576; ++y) {
    for (unsigned x = 0; x < 640; ++x) {
      // Nearest-neighbour scaling: pixel (5,9) must equal frame[9/4*160 + 5/4] = frame[321].
      ASSERT_EQ(large.pixels[y * 640 + x], frame[y / 4 * 160 + x / 4]) << x << "," << y;
    }
  }
}

TEST(ScreenshotFileTest, AFolderThatTakesNoFileLeavesNothingAndSaysWhy) {
  const std::string dir = test_support::make_temp_dir();
  // A symbolic link under the second name is never followed nor replaced.
  std::filesystem::create_symlink(dir + "/elsewhere.png", dir + "/vellumar-20261216-120309-4x.png");
  const auto shot = desktop::write_screenshot(test_frame(), noon(), dir);
  ASSERT_EQ(shot.error, "");
  // Because the pair cannot both be written under the bare stamp, neither is, and the whole pair
  // moves to suffix -2.
  EXPECT_EQ(shot.names.frame, "vellumar-20261216-120309-2.png");
  EXPECT_FALSE(std::filesystem::exists(dir + "/vellumar-20261216-120309.png"));
  // The missing target stays missing, showing nothing was written through the link.
  EXPECT_FALSE(std::filesystem::exists(dir + "/elsewhere.png"));

  const auto missing = desktop::write_screenshot(test_frame(), noon(), dir + "/no-such-folder");
  // The error carries the system's own message for a missing folder, so only its text is matched.
  EXPECT_NE(missing.error.find("No such file or directory"), std::string::npos) << missing.error;
}

struct CountingQueue : desktop::PlaybackQueue {
  // Starts with 256 items queued; skip_one removes one at a time and length reports what is left.
  std::size_t queued = 256;
  // Records every speed the control sets, so the latest is speeds.back().
  std::vector<float> speeds;
  void append(const desktop::StreamBuffer&) override {}
  std::size_t length() override { return queued; }
  void skip_one() override { --queued; }
  void set_speed(float speed) override { speeds.push_back(speed); }
};

TEST(PaceTest, PlaybackTakesANewPaceAtOnce) {
  using namespace std::chrono_literals;
  // The control is built with the clock's epoch as its start.
  desktop::LatencyControl control(desktop::AudioClock::time_point{});
  CountingQueue queue;
  auto now = desktop::AudioClock::time_point{} + 10s;
  // Five seconds of blocks at real time...
  for (int i = 0; i < 40960; ++i) {
    control.hand_over({}, now, queue);
    now += std::chrono::nanoseconds(122070);
  }
  EXPECT_NEAR(queue.speeds.back(), 1.0f, 0.01f);
  // ... then fast-forward: the very next block plays eight times faster,
  // not after seconds of sliding over the old stamps.
  control.restart(now, 8.0);
  // 15258 ns is about an eighth of the 122070 ns spacing, so a block arriving that soon after the
  // restart reads as eight times real time.
  control.hand_over({}, now + 15258ns, queue);
  EXPECT_NEAR(queue.speeds.back(), 8.0f, 0.05f);
  // And a pause of a minute, then a resume at speed 1: no drawl.
  now += 60s;
  control.restart(now, 1.0);
  // After the minute-long gap the restart discards the old stamps, so one normal spacing already
  // measures speed 1.
  control.hand_over({}, now + 122070ns, queue);
  EXPECT_NEAR(queue.speeds.back(), 1.0f, 0.01f);
}

}  // namespace

TEST(HostKeysTest, BindingsFromTheSettingsMoveButtonsAndHostKeys) {
  // A settings file that moves A to J and Space, pause to Escape, rewind to
  // Backspace (so Select loses it), and mute to nothing.
  const desktop::SettingsRead read = desktop::parse_settings(
      "[keys]\na = [\"J\", \"Space\"]\npause = \"Escape\"\nrewind = \"Backspace\"\nmute = []\n",
      "f.toml");
  ASSERT_TRUE(read.messages.empty());
  // Rebound keys replace a button's defaults rather than adding to them: P no longer pauses and R
  // no longer rewinds.
  const desktop::KeyMap keys(read.settings.keys);
  EXPECT_EQ(desktop::host_action_for_key(SDL_SCANCODE_ESCAPE, keys), HostAction::TogglePause);
  EXPECT_FALSE(desktop::host_action_for_key(SDL_SCANCODE_P, keys));
  EXPECT_FALSE(desktop::host_action_for_key(SDL_SCANCODE_M, keys));
  EXPECT_EQ(desktop::host_hold_for_key(SDL_SCANCODE_BACKSPACE, keys), HostHold::Rewind);
  // Binding mute to an empty list leaves M with no action at all.
  EXPECT_FALSE(desktop::host_hold_for_key(SDL_SCANCODE_R, keys));
  // The slots stay on the digit row whatever the file says.
  EXPECT_EQ(desktop::host_action_for_key(SDL_SCANCODE_4, keys),
            desktop::HostPress(HostAction::SelectSlot, 4));

  // One set of held keys with the action and direction nibbles expected for it.
  struct Case {
    std::vector<SDL_Scancode> held;
    std::uint8_t action, direction;
  };
  // Worked values: J alone clears bit 0 (0x0E); Space for A plus X for B clears bits 0 and 1
  // (0x0C); Down and Return each clear bit 3 of their nibble (0x07).
  for (const Case& c : std::vector<Case>{
           {{SDL_SCANCODE_J}, 0x0E, 0x0F},
           {{SDL_SCANCODE_SPACE, SDL_SCANCODE_X}, 0x0C, 0x0F},
           // A's old keys and the host keys press nothing.
           {{SDL_SCANCODE_A, SDL_SCANCODE_Z, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_BACKSPACE}, 0x0F,
            0x0F},
           {{SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN}, 0x07, 0x07},
       }) {
    desktop::HeldKeys held;
    for (SDL_Scancode key : c.held) held.set(key);
    EXPECT_EQ(desktop::joypad_bytes(held, keys).action, c.action);
    EXPECT_EQ(desktop::joypad_bytes(held, keys).direction, c.direction);
  }
}

TEST(HostKeysTest, MIsTheMuteKeyOutOfTheBox) {
  EXPECT_EQ(desktop::host_action_for_key(SDL_SCANCODE_M), HostAction::ToggleMute);
}

TEST(HostKeysTest, TheKeysPanelShowsTheBindingsInUse) {
  // The panel is a list of fixed-column lines, so matching compares whole lines exactly.
  const auto has = [](const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  const std::vector<std::string> defaults = desktop::keys_help();
  // With all four directions on their defaults, one joypad line stands for the arrows.
  EXPECT_TRUE(has(defaults, "Joypad               arrows       d-pad"));
  EXPECT_TRUE(has(defaults, "A                    A, Z         East"));
  EXPECT_TRUE(has(defaults, "Start                Enter        Start"));
  EXPECT_TRUE(has(defaults, "Mute                 M"));

  const desktop::SettingsRead read = desktop::parse_settings(
      "[keys]\nup = [\"W\", \"Up\"]\na = \"Space\"\npause = []\n", "f.toml");
  ASSERT_TRUE(read.messages.empty());
  const std::vector<std::string> rebound = desktop::keys_help(desktop::KeyMap(read.settings.keys));
  // Rebinding one direction splits the combined line into one line per direction.
  EXPECT_FALSE(has(rebound, "Joypad               arrows       d-pad"));
  EXPECT_TRUE(has(rebound, "Up                   W, Up        d-pad"));
  EXPECT_TRUE(has(rebound, "Left                 Left         d-pad"));
  EXPECT_TRUE(has(rebound, "A                    Space        East"));
  // A host key bound to nothing shows a dash in the key column while its pad button stays listed.
  EXPECT_TRUE(has(rebound, "Pause                -            Guide"));
  // Every line must fit the overlay's width, even with longer key names.
  for (const std::string& line : rebound) EXPECT_LE(line.size(), desktop::kLineLetters) << line;

  const desktop::SettingsRead pad = desktop::parse_settings(
      "[buttons]\nup = [\"dpad_up\", \"north\"]\nmute = \"right_stick\"\nrewind = []\n"
      "b = [\"south\", \"dpad_left\"]\n",
      "f.toml");
  ASSERT_TRUE(pad.messages.empty());
  const std::vector<std::string> buttons =
      desktop::keys_help(desktop::default_key_map(), pad.settings.buttons);
  EXPECT_TRUE(has(buttons, "Up                   Up           d-pad, North"));
  // Giving dpad_left to B takes it away from Left, which then lists no pad button.
  EXPECT_TRUE(has(buttons, "Left                 Left"));
  EXPECT_TRUE(has(buttons, "B                    B, X         South, d-pad left"));
  EXPECT_TRUE(has(buttons, "Save state           F5"));
  EXPECT_TRUE(has(buttons, "Rewind (hold)        R"));
  EXPECT_TRUE(has(buttons, "Mute                 M            R stick"));
}

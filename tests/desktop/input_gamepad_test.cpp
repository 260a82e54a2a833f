// The gamepad through SDL's virtual controllers: no hardware and no window,
// the way a headless run meets it.

#include <SDL2/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "desktop/input/gamepad.hpp"
#include "desktop/input/host_actions.hpp"
#include "desktop/settings/settings.hpp"
#include "logs/logs.hpp"
#include "support/sdl_test_process.hpp"
#include "support/virtual_pad.hpp"

namespace {

using test_support::VirtualPad;

using ::testing::HasSubstr;
using ::testing::Not;

class GamepadTest : public ::testing::Test {
 protected:
  // Sets the log level to "infos,errors" so that Info lines such as "Gamepad connected" reach
  // stdout, where the connection tests capture them.
  void SetUp() override {
    logs::reset_log_level_for_tests();
    logs::set_log_level("infos,errors");
  }

  /// Polls twice: once to see the pad, once to read its new state. The pad
  /// asks SDL at most once per interval, so each poll waits one out first.
  static void poll(desktop::Gamepad& pad) {
    for (int i = 0; i < 2; ++i) {
      std::this_thread::sleep_for(desktop::Gamepad::kPollInterval);
      pad.update_events(0);
    }
  }
};

// The virtual pad exists before the Gamepad is built, and stdout is captured around the
// constructor alone. The connect line must therefore come from construction itself, with no poll
// in between.
TEST_F(GamepadTest, PadPresentAtStartIsTakenAtOnce) {
  VirtualPad virtual_pad;
  ASSERT_TRUE(virtual_pad.ok()) << SDL_GetError();
  testing::internal::CaptureStdout();
  desktop::Gamepad pad;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr(fmt::format("[Infos] Gamepad connected: {}\n", virtual_pad.id())));
  EXPECT_THAT(out, Not(HasSubstr("No gamepad found")));
}

TEST_F(GamepadTest, ButtonsMapByPositionOntoTheJoypadBytes) {
  struct Case {
    const char* name;
    SDL_GameControllerButton button;
    std::uint8_t action;
    std::uint8_t direction;
  };
  // Both bytes are active-low: 0x0F means nothing is pressed, and each button clears one bit. A
  // clears bit 0 (0x0E), B bit 1 (0x0D), Select bit 2 (0x0B) and Start bit 3 (0x07); Right, Left,
  // Up and Down clear the same bits in the direction byte. The mapping goes by position, so SDL's
  // east button B gives the joypad A and SDL's south button A gives the joypad B.
  const Case cases[] = {
      {"East is A", SDL_CONTROLLER_BUTTON_B, 0x0E, 0x0F},
      {"South is B", SDL_CONTROLLER_BUTTON_A, 0x0D, 0x0F},
      {"Select", SDL_CONTROLLER_BUTTON_BACK, 0x0B, 0x0F},
      {"Start", SDL_CONTROLLER_BUTTON_START, 0x07, 0x0F},
      {"pad right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0F, 0x0E},
      {"pad left", SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0F, 0x0D},
      {"pad up", SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0F, 0x0B},
      {"pad down", SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0F, 0x07},
      {"West does nothing", SDL_CONTROLLER_BUTTON_X, 0x0F, 0x0F},
      {"North is no joypad button", SDL_CONTROLLER_BUTTON_Y, 0x0F, 0x0F},
      {"shoulder does nothing", SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0F, 0x0F},
  };
  VirtualPad virtual_pad;
  ASSERT_TRUE(virtual_pad.ok()) << SDL_GetError();
  desktop::Gamepad pad;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    virtual_pad.set(c.button, true);
    poll(pad);
    EXPECT_EQ(pad.get_action_gamepad_reg(), c.action);
    EXPECT_EQ(pad.get_direction_gamepad_reg(), c.direction);
    // The button is released and polled again before the next case, so every case starts from 0x0F
    // and a stale press cannot leak into the next expected byte.
    virtual_pad.set(c.button, false);
    poll(pad);
    EXPECT_EQ(pad.get_action_gamepad_reg(), 0x0F);
    EXPECT_EQ(pad.get_direction_gamepad_reg(), 0x0F);
  }
}

// Buttons the settings file bound: several to an action, a host action on a
// button that was a joypad one, and the old buttons of a moved action free.
TEST_F(GamepadTest, ButtonsFromTheSettingsFileActAsBound) {
  using desktop::HostAction;
  // Binds joypad A to both south and north, save_state to back and mute to east. By default North
  // saves, Back is Select and East is A, so each of these bindings must also free the button's old
  // meaning.
  const desktop::SettingsRead read = desktop::parse_settings(
      "[buttons]\na = [\"south\", \"north\"]\nsave_state = \"back\"\nmute = \"east\"\n", "f.toml");
  // Any parse message fails the test before the bindings are used.
  ASSERT_TRUE(read.messages.empty());
  VirtualPad virtual_pad;
  ASSERT_TRUE(virtual_pad.ok()) << SDL_GetError();
  // The HostActions queue is shared with the pad so the test can take the presses the pad posts.
  auto actions = std::make_shared<desktop::HostActions>();
  desktop::Gamepad pad(actions, nullptr, read.settings.buttons);
  struct Case {
    const char* name;
    SDL_GameControllerButton button;
    std::uint8_t action_byte;
    std::optional<HostAction> posted;
  };
  const Case cases[] = {
      {"South is A", SDL_CONTROLLER_BUTTON_A, 0x0E, std::nullopt},
      {"North is A too, and saves no more", SDL_CONTROLLER_BUTTON_Y, 0x0E, std::nullopt},
      {"Back saves, and is no Select", SDL_CONTROLLER_BUTTON_BACK, 0x0F, HostAction::SaveState},
      {"East mutes, and is no A", SDL_CONTROLLER_BUTTON_B, 0x0F, HostAction::ToggleMute},
      {"West still loads", SDL_CONTROLLER_BUTTON_X, 0x0F, HostAction::LoadState},
      {"Start as before", SDL_CONTROLLER_BUTTON_START, 0x07, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    virtual_pad.set(c.button, true);
    poll(pad);
    EXPECT_EQ(pad.get_action_gamepad_reg(), c.action_byte);
    // take() yields one pending press. Joypad-only buttons must post nothing, so their expected
    // value is nullopt rather than a HostPress.
    EXPECT_EQ(actions->take(), c.posted ? std::optional<desktop::HostPress>(*c.posted)
                                        : std::nullopt);
    virtual_pad.set(c.button, false);
    poll(pad);
    // Releasing a button posts nothing, so the queue stays empty after the release poll.
    EXPECT_FALSE(actions->take());
  }
}

TEST_F(GamepadTest, OppositeDirectionsHeldTogetherBothCount) {
  VirtualPad virtual_pad;
  ASSERT_TRUE(virtual_pad.ok()) << SDL_GetError();
  desktop::Gamepad pad;
  virtual_pad.set(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  virtual_pad.set(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  virtual_pad.set(SDL_CONTROLLER_BUTTON_A, true);
  virtual_pad.set(SDL_CONTROLLER_BUTTON_B, true);
  poll(pad);
  // Opposite directions do not cancel: Left (0x0D) and Right (0x0E) together clear both bits,
  // giving 0x0C. In the same way, SDL's A and B give joypad B and A, and the action byte is also
  // 0x0C.
  EXPECT_EQ(pad.get_direction_gamepad_reg(), 0x0C);
  EXPECT_EQ(pad.get_action_gamepad_reg(), 0x0C);
}

// North and West reach the run loop as host presses, the way F5 and F8 do:
// one press each, however long the button is held, and nothing through the
// joypad's own save request.
TEST_F(GamepadTest, NorthSavesAndWestLoadsOncePerPress) {
  using desktop::HostAction;
  VirtualPad virtual_pad;
  ASSERT_TRUE(virtual_pad.ok()) << SDL_GetError();
  auto actions = std::make_shared<desktop::HostActions>();
  desktop::Gamepad pad(actions);
  const struct {
    SDL_GameControllerButton button;
    HostAction action;
  } buttons[] = {{SDL_CONTROLLER_BUTTON_Y, HostAction::SaveState},
                 {SDL_CONTROLLER_BUTTON_X, HostAction::LoadState}};
  for (const auto& b : buttons) {
    SCOPED_TRACE(static_cast<int>(b.action));
    // Held, held, held, released, pressed again.
    const bool held[] = {false, true, true, true, false, true};
    // A press is posted only on the poll where the button goes from up to down, at steps 1 and 5.
    // The three-poll hold and the release post nothing.
    const bool posted[] = {false, true, false, false, false, true};
    for (std::size_t i = 0; i < std::size(held); ++i) {
      SCOPED_TRACE(i);
      virtual_pad.set(b.button, held[i]);
      poll(pad);
      if (posted[i]) {
        EXPECT_EQ(actions->take(), b.action);
      }
      // A second take() after the expected one must be empty, so each edge yields exactly one
      // press. save_state() stays false throughout, because saving goes through the host queue
      // alone.
      EXPECT_FALSE(actions->take());
      EXPECT_FALSE(pad.save_state());
    }
    // Releasing the button leaves the pad idle, so the next button's sequence starts from up.
    virtual_pad.set(b.button, false);
    poll(pad);
  }
  EXPECT_EQ(pad.get_action_gamepad_reg(), 0x0F) << "North and West are no joypad buttons";
}

// With no pad present at construction, the Gamepad logs "No gamepad found" and reports everything
// released. A pad that appears later is picked up by a poll.
TEST_F(GamepadTest, HotPlugIsLoggedAndAPadArrivingLateWorks) {
  testing::internal::CaptureStdout();
  desktop::Gamepad pad;
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("[Infos] No gamepad found\n"));
  EXPECT_EQ(pad.get_action_gamepad_reg(), 0x0F);

  {
    VirtualPad virtual_pad;
    ASSERT_TRUE(virtual_pad.ok()) << SDL_GetError();
    virtual_pad.set(SDL_CONTROLLER_BUTTON_B, true);
    // North is a host button, so only East (joypad A) shows in the action byte, as 0x0E.
    virtual_pad.set(SDL_CONTROLLER_BUTTON_Y, true);
    testing::internal::CaptureStdout();
    poll(pad);
    out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr(fmt::format("[Infos] Gamepad connected: {}\n", virtual_pad.id())));
    EXPECT_EQ(pad.get_action_gamepad_reg(), 0x0E);

    // The pad is unplugged while the VirtualPad object still lives, so its id() can be formatted
    // into the expected disconnect line.
    virtual_pad.unplug();
    testing::internal::CaptureStdout();
    poll(pad);
    out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out,
                HasSubstr(fmt::format("[Infos] Gamepad disconnected: {}\n", virtual_pad.id())));
  }
  // Nothing is pressed once the pad is gone.
  EXPECT_EQ(pad.get_action_gamepad_reg(), 0x0F);
  EXPECT_EQ(pad.get_direction_gamepad_reg(), 0x0F);
}

TEST_F(GamepadTest, HostButtonsPauseOncePerPressAndHoldWhileDown) {
  using desktop::HostAction;
  using desktop::HostHold;
  VirtualPad virtual_pad;
  ASSERT_TRUE(virtual_pad.ok()) << SDL_GetError();
  auto actions = std::make_shared<desktop::HostActions>();
  desktop::Gamepad pad(actions);
  // A first poll with nothing pressed must post nothing.
  poll(pad);
  EXPECT_FALSE(actions->take());

  virtual_pad.set(SDL_CONTROLLER_BUTTON_GUIDE, true);
  poll(pad);
  EXPECT_EQ(actions->take(), HostAction::TogglePause);
  EXPECT_FALSE(actions->take()) << "Guide held is one press";
  virtual_pad.set(SDL_CONTROLLER_BUTTON_GUIDE, false);
  // The release is seen through poll_host_buttons, so the next Guide press counts as a new edge
  // even without a full poll.
  pad.poll_host_buttons();
  // A paused loop polls only the host buttons: Guide resumes all the same.
  virtual_pad.set(SDL_CONTROLLER_BUTTON_GUIDE, true);
  pad.poll_host_buttons();
  EXPECT_EQ(actions->take(), HostAction::TogglePause);

  // The shoulder buttons are held states, not queued presses: right is FastForward and left is
  // Rewind. Each stays true only while its button is down.
  virtual_pad.set(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
  virtual_pad.set(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
  poll(pad);
  EXPECT_TRUE(actions->held(HostHold::FastForward));
  EXPECT_TRUE(actions->held(HostHold::Rewind));
  EXPECT_EQ(pad.get_action_gamepad_reg(), 0x0F) << "host buttons are no joypad buttons";
  EXPECT_EQ(pad.get_direction_gamepad_reg(), 0x0F);
  virtual_pad.set(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false);
  poll(pad);
  EXPECT_TRUE(actions->held(HostHold::FastForward));
  EXPECT_FALSE(actions->held(HostHold::Rewind));

  // A pad unplugged while held holds nothing any more.
  testing::internal::CaptureStdout();
  virtual_pad.unplug();
  poll(pad);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(actions->held(HostHold::FastForward));
}

}  // namespace

// The keyboard's key table and the combiner that merges joypad sources.

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "desktop/input/input_combiner.hpp"
#include "desktop/input/key_set.hpp"
#include "desktop/input/keyboard.hpp"

namespace {

// Each case builds a fresh KeySet and Keyboard, so no key carries over between cases. Because the
// bytes are active-low, holding all eight keys clears every bit and gives 0x00. Z and X alias A
// and B, while the keypad Enter and keypad digits stay unmapped.
TEST(KeyboardTest, HeldKeysBecomeTheJoypadBytes) {
  struct Case {
    const char* name;
    std::initializer_list<SDL_Scancode> keys;
    std::uint8_t action;
    std::uint8_t direction;
  };
  const Case cases[] = {
      {"nothing held", {}, 0x0F, 0x0F},
      {"A", {SDL_SCANCODE_A}, 0x0E, 0x0F},
      {"B", {SDL_SCANCODE_B}, 0x0D, 0x0F},
      {"Backspace is Select", {SDL_SCANCODE_BACKSPACE}, 0x0B, 0x0F},
      {"Enter is Start", {SDL_SCANCODE_RETURN}, 0x07, 0x0F},
      {"Right", {SDL_SCANCODE_RIGHT}, 0x0F, 0x0E},
      {"Left", {SDL_SCANCODE_LEFT}, 0x0F, 0x0D},
      {"Up", {SDL_SCANCODE_UP}, 0x0F, 0x0B},
      {"Down", {SDL_SCANCODE_DOWN}, 0x0F, 0x07},
      {"A and B", {SDL_SCANCODE_A, SDL_SCANCODE_B}, 0x0C, 0x0F},
      {"Left and Right both count", {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT}, 0x0F, 0x0C},
      {"keypad Enter does nothing", {SDL_SCANCODE_KP_ENTER}, 0x0F, 0x0F},
      {"keypad arrows do nothing",
       {SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_6, SDL_SCANCODE_KP_8},
       0x0F,
       0x0F},
      {"Z and X are A and B too", {SDL_SCANCODE_Z, SDL_SCANCODE_X}, 0x0C, 0x0F},
      {"other keys do nothing", {SDL_SCANCODE_SPACE, SDL_SCANCODE_Q, SDL_SCANCODE_M}, 0x0F, 0x0F},
      {"all eight",
       {SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_RETURN,
        SDL_SCANCODE_RIGHT, SDL_SCANCODE_LEFT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN},
       0x00,
       0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto keys = std::make_shared<desktop::KeySet>();
    for (SDL_Scancode key : c.keys) keys->press(key);
    desktop::Keyboard keyboard(keys);
    // The keyboard reads the key set only in update_events, so it must be polled before its bytes
    // are read.
    keyboard.update_events(0);
    EXPECT_EQ(keyboard.get_action_gamepad_reg(), c.action);
    EXPECT_EQ(keyboard.get_direction_gamepad_reg(), c.direction);
    // The keyboard never asks for a state save.
    EXPECT_FALSE(keyboard.save_state());
  }
}

// The Keyboard copies the shared KeySet only when polled. Between polls, its bytes keep the last
// copy, whatever has changed in the set since.
TEST(KeyboardTest, ReadsTheSetAtEachPollOnly) {
  auto keys = std::make_shared<desktop::KeySet>();
  desktop::Keyboard keyboard(keys);
  keys->press(SDL_SCANCODE_A);
  keys->press(SDL_SCANCODE_A);  // a repeated press changes nothing
  // A nullopt return means the keyboard asks for no particular cycle for its next poll.
  EXPECT_EQ(keyboard.update_events(0), std::nullopt);
  EXPECT_EQ(keyboard.get_action_gamepad_reg(), 0x0E);
  keys->release(SDL_SCANCODE_A);
  EXPECT_EQ(keyboard.get_action_gamepad_reg(), 0x0E) << "changed before the next poll";
  keyboard.update_events(0);
  EXPECT_EQ(keyboard.get_action_gamepad_reg(), 0x0F);

  keys->press(SDL_SCANCODE_UP);
  keys->press(SDL_SCANCODE_B);
  // release_all() drops Up and B before any poll sees them, so presses made between polls are not
  // latched: the next poll reads everything released.
  keys->release_all();
  keyboard.update_events(0);
  EXPECT_EQ(keyboard.get_action_gamepad_reg(), 0x0F);
  EXPECT_EQ(keyboard.get_direction_gamepad_reg(), 0x0F);
}

TEST(KeySetTest, CodesOutsideTheScanCodeRangeAreIgnored) {
  desktop::KeySet keys;
  // Out-of-range codes are dropped. Here -1 and 0 fall below the accepted range, and 512 and
  // 100000 are at or above SDL_NUM_SCANCODES. The check on the last valid code shows that the
  // upper bound is exclusive.
  for (int code : {-1, 0, 512, 100000}) keys.press(code);
  EXPECT_TRUE(keys.snapshot().none());
  keys.press(SDL_NUM_SCANCODES - 1);
  EXPECT_TRUE(keys.snapshot().test(SDL_NUM_SCANCODES - 1));
}

/// The fixed answers of one joypad source.
struct Source {
  // One source's fixed answers. next is the cycle at which the source wants its next poll, or
  // nullopt if it wants none.
  std::uint8_t action;
  std::uint8_t direction;
  bool save;
  std::optional<io::u128> next;
};

/// A joypad source with fixed answers that counts how often it is asked.
struct FixedInput final : io::Input {
  explicit FixedInput(Source source) : answers(source) {}
  std::optional<io::u128> update_events(io::u128 cycles) override {
    ++polls;
    last_cycles = cycles;
    return answers.next;
  }
  std::uint8_t get_action_gamepad_reg() override { return answers.action; }
  std::uint8_t get_direction_gamepad_reg() override { return answers.direction; }
  bool save_state() override {
    ++save_questions;
    return answers.save;
  }
  Source answers;
  int polls = 0;
  int save_questions = 0;
  io::u128 last_cycles = 0;
};

TEST(InputCombinerTest, MergesItsSourcesInOrder) {
  struct Case {
    const char* name;
    std::vector<Source> sources;
    std::uint8_t action;
    std::uint8_t direction;
    bool save;
    std::optional<io::u128> next;
  };
  // The combiner ANDs the active-low bytes, so a button pressed on either source counts: 0x0E &
  // 0x0D = 0x0C. With no sources, the AND starts from and stays at 0xFF. save_state is true if any
  // source says yes. The next cycle is the smallest wanted one (700 over 900), but a source
  // returning nullopt makes the whole result nullopt.
  const Case cases[] = {
      {"no sources", {}, 0xFF, 0xFF, false, std::nullopt},
      {"one source passes through", {{0x0E, 0x07, true, std::nullopt}}, 0x0E, 0x07, true,
       std::nullopt},
      {"pressed on either side counts",
       {{0x0E, 0x0F, false, std::nullopt}, {0x0D, 0x0B, false, std::nullopt}},
       0x0C, 0x0B, false, std::nullopt},
      {"released only when both release",
       {{0x0E, 0x0F, false, std::nullopt}, {0x0E, 0x0F, false, std::nullopt}},
       0x0E, 0x0F, false, std::nullopt},
      {"a save request from the last source",
       {{0x0F, 0x0F, false, std::nullopt}, {0x0F, 0x0F, true, std::nullopt}},
       0x0F, 0x0F, true, std::nullopt},
      {"earliest wanted cycle", {{0x0F, 0x0F, false, 900}, {0x0F, 0x0F, false, 700}}, 0x0F,
       0x0F, false, 700},
      {"a source wanting nothing wins",
       {{0x0F, 0x0F, false, 900}, {0x0F, 0x0F, false, std::nullopt}}, 0x0F, 0x0F, false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<io::Input>> inputs;
    std::vector<FixedInput*> fixed;
    for (const Source& s : c.sources) {
      auto input = std::make_unique<FixedInput>(s);
      fixed.push_back(input.get());
      inputs.push_back(std::move(input));
    }
    desktop::InputCombiner combiner(std::move(inputs));
    EXPECT_EQ(combiner.update_events(1234), c.next);
    EXPECT_EQ(combiner.get_action_gamepad_reg(), c.action);
    EXPECT_EQ(combiner.get_direction_gamepad_reg(), c.direction);
    EXPECT_EQ(combiner.save_state(), c.save);
    // Every source is polled exactly once per combiner poll, with the same cycle count the
    // combiner received.
    for (const FixedInput* input : fixed) {
      EXPECT_EQ(input->polls, 1);
      EXPECT_TRUE(input->last_cycles == 1234);
    }
  }
}

// Asking for a save does not short-circuit: the second source is still asked once, although the
// first has already said yes.
TEST(InputCombinerTest, AsksEverySourceForASaveEvenAfterAYes) {
  std::vector<std::unique_ptr<io::Input>> inputs;
  auto first = std::make_unique<FixedInput>(Source{0x0F, 0x0F, true, std::nullopt});
  auto second = std::make_unique<FixedInput>(Source{0x0F, 0x0F, false, std::nullopt});
  FixedInput* second_seen = second.get();
  inputs.push_back(std::move(first));
  inputs.push_back(std::move(second));
  desktop::InputCombiner combiner(std::move(inputs));
  EXPECT_TRUE(combiner.save_state());
  EXPECT_EQ(second_seen->save_questions, 1);
}

}  // namespace

// State slots and the pad's state buttons as the run loop applies them: the
// real machine with the game, a virtual controller posting to the host
// actions, the run loop's HostControl and StateControl, and state files in a
// folder of their own. The window only collects the lines it is asked to show.

#include <SDL2/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/input/gamepad.hpp"
#include "desktop/input/host_actions.hpp"
#include "desktop/load_save/static_rom.hpp"
#include "io/gameboy_impl.hpp"
#include "logs/logs.hpp"
#include "main/host_control.hpp"
#include "main/state_control.hpp"
#include "support/no_buttons.hpp"
#include "support/process.hpp"
#include "support/sdl_test_process.hpp"
#include "support/test_devices.hpp"
#include "support/virtual_pad.hpp"

namespace {

using testing::ElementsAre;
using testing::StartsWith;

using Machine =
    io::Gameboy<test_support::TestSerial, test_support::TestAudio, desktop::StaticRom>;

using test_support::NoButtons;

/// Keeps the lines the run loop shows.
struct ShownLines final : io::Window {
  std::vector<std::string> lines;
  bool update(io::FramePtr) override { return false; }
  void show_message(std::string_view text) override { lines.emplace_back(text); }
};

struct StateSlots : testing::Test {
  std::string dir = test_support::make_temp_dir();
  std::string first = dir + "/play.state";
  std::shared_ptr<desktop::HostActions> actions = std::make_shared<desktop::HostActions>();
  ShownLines window;
  app::HostControl host{*actions, window};
  app::StateControl<Machine> states;
  std::unique_ptr<Machine> machine;

  void SetUp() override {
    logs::reset_log_level_for_tests();
    logs::set_log_level("none");
    desktop::StaticRom storage(dir + "/play.sav");
    storage.state_path = first;
    storage.guarded = {{dir + "/play.sav", "the battery save file"},
                       {dir + "/moves.rec", "the input record file"}};
    machine = std::make_unique<Machine>(std::make_unique<NoButtons>(), test_support::TestSerial{},
                                        test_support::TestAudio{}, std::move(storage), 1e9);
  }
  void TearDown() override { logs::reset_log_level_for_tests(); }

  /// Runs the machine on by about `cycles`.
  void run_on(io::u128 cycles) {
    const io::u128 end = machine->cycles + cycles;
    while (machine->cycles < end) {
      machine->time_debt = -static_cast<double>(end - machine->cycles) * machine->cycle_nanos;
      machine->run_until_next_sleep();
    }
  }

  /// One turn of the run loop's key handling.
  void turn() {
    host.apply(*machine);
    states.apply(host, *machine);
  }

  void press(desktop::HostPress press) {
    actions->post(press);
    turn();
  }

  static std::string read(const std::string& path) { return test_support::read_file(path); }
};

TEST_F(StateSlots, EachSlotKeepsItsOwnStateAndSlotOneIsTheStateFile) {
  run_on(2'000'000);
  press(desktop::HostAction::SaveState);
  const std::string slot_one = read(first);
  ASSERT_FALSE(slot_one.empty());
  const io::u128 in_slot_one = machine->cycles;

  run_on(2'000'000);
  press({desktop::HostAction::SelectSlot, 2});
  press(desktop::HostAction::SaveState);
  const io::u128 in_slot_two = machine->cycles;
  EXPECT_FALSE(read(dir + "/play.2.state").empty());

  run_on(3'000'000);
  press(desktop::HostAction::LoadState);
  EXPECT_TRUE(machine->cycles == in_slot_two) << "slot 2 did not load its own state";
  EXPECT_EQ(read(first), slot_one) << "slot 1 was written while slot 2 was chosen";

  press({desktop::HostAction::SelectSlot, 1});
  press(desktop::HostAction::LoadState);
  EXPECT_TRUE(machine->cycles == in_slot_one);

  press({desktop::HostAction::SelectSlot, 9});
  press(desktop::HostAction::LoadState);
  EXPECT_TRUE(machine->cycles == in_slot_one) << "an empty slot changed the machine";

  EXPECT_THAT(window.lines,
              ElementsAre("State 1 saved", "State slot 2 (empty)", "State 2 saved",
                          "State 2 loaded", "State slot 1", "State 1 loaded",
                          "State slot 9 (empty)", StartsWith("State 9 not loaded: ")));

  // The end of the run dumps to the state file itself, whatever slot is chosen.
  states.select_first_slot(*machine);
  EXPECT_EQ(machine->load_save.state_path, first);
}

TEST_F(StateSlots, ASlotThatIsAGuardedFileIsNeverWritten) {
  const std::string record = dir + "/moves.rec";
  { std::ofstream(record) << "the moves"; }
  std::filesystem::create_symlink(record, dir + "/play.4.state");
  run_on(1'000'000);
  press({desktop::HostAction::SelectSlot, 4});
  press(desktop::HostAction::SaveState);
  EXPECT_EQ(read(record), "the moves");
  EXPECT_THAT(window.lines.back(), StartsWith("State 4 not saved: it is the input record file"));
}

TEST_F(StateSlots, ARefusedStateShowsItsReasonAndChangesNothing) {
  run_on(1'000'000);
  press({desktop::HostAction::SelectSlot, 3});
  press(desktop::HostAction::SaveState);
  const std::string whole = read(dir + "/play.3.state");
  { std::ofstream(dir + "/play.3.state", std::ios::binary) << whole.substr(0, whole.size() / 2); }
  run_on(1'000'000);
  const io::u128 before = machine->cycles;
  press(desktop::HostAction::LoadState);
  EXPECT_TRUE(machine->cycles == before);
  EXPECT_THAT(window.lines.back(), StartsWith("State 3 not loaded: it is truncated ("));
}

// The pad's North and West take the same road as F5 and F8: into the run
// loop's host actions, acting on the chosen slot.
TEST_F(StateSlots, WestLoadsWhatNorthSaved) {
  test_support::VirtualPad virtual_pad;
  ASSERT_TRUE(virtual_pad.ok()) << SDL_GetError();
  desktop::Gamepad pad(actions);
  const auto poll_pad = [&] {
    for (int i = 0; i < 2; ++i) {
      std::this_thread::sleep_for(desktop::Gamepad::kPollInterval);
      pad.update_events(0);
    }
  };
  const auto tap = [&](SDL_GameControllerButton button) {
    virtual_pad.set(button, true);
    poll_pad();
    virtual_pad.set(button, false);
    poll_pad();
    turn();
  };
  run_on(2'000'000);
  press({desktop::HostAction::SelectSlot, 5});
  tap(SDL_CONTROLLER_BUTTON_Y);
  const io::u128 saved_at = machine->cycles;
  run_on(2'000'000);
  tap(SDL_CONTROLLER_BUTTON_X);
  EXPECT_TRUE(machine->cycles == saved_at) << "West did not load what North saved";
  EXPECT_FALSE(read(dir + "/play.5.state").empty());
  EXPECT_THAT(window.lines, ElementsAre("State slot 5 (empty)", "State 5 saved", "State 5 loaded"));
}

}  // namespace

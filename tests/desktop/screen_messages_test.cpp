// The devices that tell the player what happened, through the window's board
// of lines: a controller plugged in and pulled out (SDL's virtual
// controller), a link cable made and lost (real sockets on loopback, real
// FIFOs), and a battery save that could not be written. The log lines stay as they were;
// these come in addition.

#include <SDL2/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/input/gamepad.hpp"
#include "desktop/load_save/static_rom.hpp"
#include "desktop/screen_messages.hpp"
#include "desktop/serial/descriptors.hpp"
#include "desktop/serial/fifo_serial.hpp"
#include "desktop/serial/tcp_serial.hpp"
#include "desktop/serial/tcp_sockets.hpp"
#include "logs/logs.hpp"
#include "support/process.hpp"
#include "support/sdl_test_process.hpp"
#include "support/virtual_pad.hpp"

namespace {

using testing::ElementsAre;
using testing::StartsWith;

struct Board {
  std::shared_ptr<desktop::ScreenMessages> messages = std::make_shared<desktop::ScreenMessages>();
  std::vector<std::string> lines;

  /// Waits for a line that starts with `start`; every line taken is kept.
  bool wait_for(const std::string& start) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      for (std::string& line : messages->take()) lines.push_back(std::move(line));
      for (const std::string& line : lines) {
        if (line.starts_with(start)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

struct ScreenMessagesTest : testing::Test {
  void SetUp() override {
    logs::reset_log_level_for_tests();
    logs::set_log_level("none");
  }
  void TearDown() override { logs::reset_log_level_for_tests(); }
};

TEST_F(ScreenMessagesTest, AControllerPluggedInAndPulledOutIsSaid) {
  Board board;
  desktop::Gamepad pad(nullptr, board.messages);
  EXPECT_TRUE(board.messages->take().empty()) << "no pad, nothing to say";
  {
    test_support::VirtualPad virtual_pad;
    ASSERT_TRUE(virtual_pad.ok()) << SDL_GetError();
    // Without a pad the Gamepad looks for one only now and then.
    std::this_thread::sleep_for(desktop::Gamepad::kSearchInterval);
    pad.update_events(0);
    ASSERT_TRUE(board.wait_for("Gamepad connected: "));
    virtual_pad.unplug();
    std::this_thread::sleep_for(desktop::Gamepad::kPollInterval);
    pad.update_events(0);
  }
  ASSERT_TRUE(board.wait_for("Gamepad removed: "));
  EXPECT_THAT(board.lines, ElementsAre("Gamepad connected: Virtual pad", "Gamepad removed: Virtual pad"));
}

TEST_F(ScreenMessagesTest, ALinkMadeAndLostIsSaidOnBothEnds) {
  Board listening, connecting;
  desktop::UniqueFd listener(desktop::bind_listener(0));
  const std::string address = "127.0.0.1:" + std::to_string(desktop::bound_port(listener.get()));
  auto host = desktop::TcpSerial::new_listener(desktop::duplicate_listener(listener.get()), false,
                                               listening.messages);
  auto guest = desktop::TcpSerial::connect(address, false, connecting.messages);
  EXPECT_TRUE(listening.wait_for("Link cable connected: 127.0.0.1"));
  EXPECT_TRUE(connecting.wait_for("Link cable connected: " + address));

  // The guest's machine powers off: the host hears the cable go.
  guest->close_serial();
  guest.reset();
  EXPECT_TRUE(listening.wait_for("Link cable lost"));
  EXPECT_THAT(connecting.lines, ElementsAre(StartsWith("Link cable connected: ")))
      << "the end that closed the link has nothing more to say";
}

TEST_F(ScreenMessagesTest, AFifoLinkMadeAndLostIsSaid) {
  Board here, there;
  const std::string dir = test_support::make_temp_dir();
  const std::string to_here = dir + "/to-here", to_there = dir + "/to-there";
  ASSERT_EQ(::mkfifo(to_here.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(to_there.c_str(), 0600), 0);
  auto near = std::make_unique<desktop::FIFOSerial>(to_here, to_there, false, here.messages);
  auto far = std::make_unique<desktop::FIFOSerial>(to_there, to_here, false, there.messages);
  EXPECT_TRUE(here.wait_for("Link cable connected: " + to_there));
  // Only a pipe that had its writer can be lost: the far end's output must be
  // open before it goes, or this end never had a partner to lose.
  EXPECT_TRUE(there.wait_for("Link cable connected: " + to_here));
  far->close_serial();
  far.reset();
  EXPECT_TRUE(here.wait_for("Link cable lost"));
}

TEST_F(ScreenMessagesTest, ABatterySaveThatFailsIsSaid) {
  Board board;
  const std::string dir = test_support::make_temp_dir();
  desktop::StaticRom storage(dir + "/no-such-folder/vellumar.sav");
  storage.messages = board.messages;
  const std::vector<std::uint8_t> ram(32768, 7);
  ASSERT_TRUE(storage.save_external_ram(ram).has_value());
  EXPECT_THAT(board.messages->take(), ElementsAre(StartsWith("The game's save failed: ")));

  storage.save_path = dir + "/vellumar.sav";
  EXPECT_FALSE(storage.save_external_ram(ram).has_value());
  EXPECT_TRUE(board.messages->take().empty()) << "a save that worked is no news";
}

}  // namespace

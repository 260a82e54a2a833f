// The event-driven driver against the instruction-by-instruction one on the
// game itself, from the boot ROM on (lockstep_harness.hpp): the attract mode,
// and a scripted one-player game. Long runs: label "cartridge".
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "cartridge/images.hpp"
#include "desktop/serial/unconnected_serial.hpp"
#include "support/lockstep_harness.hpp"

namespace {

using lockstep::MemoryReplay;

constexpr double kCyclesPerSecond = 4194304.0;

/// Presses on a time line of emulated seconds, each held for a twentieth.
struct Script {
  std::vector<MemoryReplay::Record> records{{0, 0x0F, 0x0F}};
  Script& press(double seconds, std::uint8_t action, std::uint8_t direction = 0) {
    const auto at = static_cast<io::u128>(seconds * kCyclesPerSecond);
    records.push_back({at, static_cast<std::uint8_t>(0x0F & ~action),
                       static_cast<std::uint8_t>(0x0F & ~direction)});
    records.push_back({at + static_cast<io::u128>(0.05 * kCyclesPerSecond), 0x0F, 0x0F});
    return *this;
  }
};

constexpr std::uint8_t kA = 0x01, kB = 0x02, kStart = 0x08;
constexpr std::uint8_t kRight = 0x01, kLeft = 0x02, kUp = 0x04, kDown = 0x08;

lockstep::Build game(std::vector<MemoryReplay::Record> records) {
  return [records] {
    auto replay = std::make_unique<MemoryReplay>(records);
    MemoryReplay& input = *replay;
    const auto image = cartridge::game();
    return lockstep::Rig{
        std::make_unique<lockstep::Machine>(
            std::move(replay), std::make_unique<desktop::UnconnectedSerial>(), lockstep::RecordingAudio{},
            lockstep::MemoryStorage{cartridge::boot_rom(), {image.begin(), image.end()}, {}}, 1.0),
        {lockstep::snapshot_of(input)}};
  };
}

using LockstepGame = lockstep::QuietTest;

TEST_F(LockstepGame, AttractMode) {
  // The demo starts after about 20 s on the title; a few hundred frames of it.
  const lockstep::Verdict verdict = lockstep::run(game({}), {1500, {}});
  EXPECT_EQ(verdict.divergence, "");
  EXPECT_EQ(verdict.frames, 1500u);
}

TEST_F(LockstepGame, AScriptedOnePlayerGame) {
  // Title, 1 PLAYER, ENDLESS, the first level; then move, turn and drop.
  Script script;
  script.press(7, kStart).press(8, kA).press(8.5, kA).press(9, kA);
  double at = 10;
  for (int pair = 0; pair < 12; ++pair) {
    script.press(at, 0, pair % 3 == 0 ? kLeft : kRight).press(at + 0.2, pair % 2 ? kA : kB);
    script.press(at + 0.4, 0, pair % 4 == 0 ? kUp : kDown);
    at += 0.8;
  }
  script.press(at, kStart).press(at + 1, kStart);  // pause and go on
  const lockstep::Verdict verdict = lockstep::run(game(script.records), {1260, {}});
  EXPECT_EQ(verdict.divergence, "");
  EXPECT_EQ(verdict.frames, 1260u);
}

}  // namespace

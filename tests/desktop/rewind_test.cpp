// Rewind: the ring keeps every picture of the length asked for and a state to
// go on from before each; holding the key shows the game's own pictures
// backwards, every other one, and play goes on from a state at or before the
// last picture shown.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <vector>

#include "desktop/audio/headless_audio.hpp"
#include "desktop/load_save/static_rom.hpp"
#include "desktop/rewind/packed_picture.hpp"
#include "desktop/rewind/rewinder.hpp"
#include "desktop/serial/unconnected_serial.hpp"
#include "display/display.hpp"
#include "logs/logs.hpp"
#include "main/desktop_gameboy.hpp"
#include "support/no_buttons.hpp"

namespace {

using desktop::RewindRing;

/// A frame whose pixels all have one shade, but for one pixel of another.
io::Frame marked_frame(std::size_t mark) {
  io::Frame frame;
  frame.fill(display::kShades[0]);
  frame[mark % frame.size()] = display::kShades[1 + mark % 3];
  return frame;
}

TEST(PackedPicture, EveryShadeOfEveryPixelComesBack) {
  io::Frame frame;
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = display::kShades[(i * 7 + i / 160) % 4];
  desktop::PackedPicture packed;
  desktop::pack_picture(frame, packed);
  io::Frame back{};
  desktop::unpack_picture(packed, back);
  EXPECT_EQ(back, frame);
}

/// `seconds` of play into `ring` as the rewinder feeds it: a picture every
/// frame, a state when due (its bytes are the frame number).
void play(RewindRing& ring, std::uint64_t first_frame, std::uint64_t frames) {
  for (std::uint64_t f = first_frame; f < first_frame + frames; ++f) {
    ring.take_picture(marked_frame(f));
    const io::u128 cycles = io::u128{f} * display::kCyclesPerFrame;
    if (ring.due(cycles)) ring.take(cycles, std::vector<std::uint8_t>(1000, static_cast<std::uint8_t>(f)));
  }
}

io::Frame unpacked(const RewindRing::Picture& picture) {
  io::Frame frame;
  desktop::unpack_picture(picture.shades, frame);
  return frame;
}

TEST(RewindRing, KeepsEveryPictureOfItsLengthAndAStateBeforeEach) {
  RewindRing ring;
  play(ring, 0, 60 * 40);
  EXPECT_EQ(ring.pictures.size(), 60u * 30) << "30 seconds of pictures by default";
  EXPECT_EQ(ring.states.size(), 181u) << "one state every 10 frames, and one before the oldest picture";
  EXPECT_EQ(ring.bytes, ring.pictures.size() * desktop::kPackedPictureBytes + ring.states.size() * 1000);
  EXPECT_EQ(unpacked(ring.pictures.front()), marked_frame(60 * 10));
  EXPECT_LE(ring.states.front().serial, ring.pictures.front().after_state);

  ring.keep_seconds(5);
  EXPECT_EQ(ring.pictures.size(), 300u);
  EXPECT_EQ(ring.states.size(), 31u);

  ring.max_bytes = 100'000;
  play(ring, 60 * 40, 1);
  EXPECT_LE(ring.bytes, ring.max_bytes) << "the budget holds whatever the length";
  EXPECT_FALSE(ring.pictures.empty());
  EXPECT_LE(ring.states.front().serial, ring.pictures.front().after_state);
}

TEST(RewindRing, NoPictureIsKeptBeforeTheFirstState) {
  RewindRing ring;
  ring.take_picture(marked_frame(1));
  EXPECT_TRUE(ring.pictures.empty());
  EXPECT_FALSE(ring.step_back());
}

TEST(RewindRing, StepsBackNewestFirstAndGoesOnFromTheStateBeforeThePicture) {
  RewindRing ring;
  play(ring, 0, 100);  // states at frames 0, 10, ..., 90
  for (std::uint64_t f = 99; f >= 85; --f) {
    const auto picture = ring.step_back();
    ASSERT_TRUE(picture);
    EXPECT_EQ(unpacked(*picture), marked_frame(f));
    ASSERT_TRUE(ring.resume_point());
    // Frame f's picture is taken before the state of frame f.
    const std::uint64_t state_frame = (f - 1) / 10 * 10;
    EXPECT_EQ(ring.resume_point()->packed[0], static_cast<std::uint8_t>(state_frame)) << f;
  }
  // The last picture shown was frame 85; play goes on from frame 80's state,
  // whose later pictures (81 to 84) are gone, and the next state is due in 10.
  ring.resume();
  EXPECT_EQ(unpacked(ring.pictures.back()), marked_frame(80));
  EXPECT_FALSE(ring.due(io::u128{89} * display::kCyclesPerFrame));
  EXPECT_TRUE(ring.due(io::u128{90} * display::kCyclesPerFrame));
  EXPECT_TRUE(ring.due(5)) << "a loaded state earlier than the last one taken";
  while (ring.step_back()) {
  }
  EXPECT_EQ(ring.bytes, ring.states.size() * 1000);
}

using test_support::NoButtons;

using Machine =
    io::Gameboy<std::unique_ptr<io::Serial>, std::unique_ptr<io::Audio>, desktop::StaticRom>;

/// The game's own machine, playing its attract mode, and what the window was shown.
struct RewindingTheGame : testing::Test {
  std::unique_ptr<Machine> machine;
  desktop::Rewinder<Machine> rewinder;
  /// Every picture of play, in order.
  std::vector<io::Frame> played;

  void SetUp() override {
    logs::reset_log_level_for_tests();
    logs::set_log_level("none");
    machine = std::make_unique<Machine>(
        std::make_unique<NoButtons>(), std::make_unique<desktop::UnconnectedSerial>(),
        std::make_unique<desktop::HeadlessAudio>(), desktop::StaticRom("/nonexistent/rewind.sav"),
        1.0);
    machine->state->mem.display->completed_frame = std::make_unique<io::Frame>();
  }

  /// Plays `frames` frames, slice by slice as the run loop does.
  void play(int frames, bool keep_pictures) {
    const auto& display = *machine->state->mem.display;
    const std::uint64_t until = display.frames_completed + static_cast<std::uint64_t>(frames);
    while (display.frames_completed < until) {
      machine->time_debt = -static_cast<double>(display::kCyclesPerFrame) * io::kCycleNanos;
      while (!(machine->time_debt > 0.0)) {
        const std::uint64_t before = display.frames_completed;
        ASSERT_TRUE(machine->run_until_next_sleep());
        rewinder.after_slice(*machine, before);
        if (keep_pictures && display.frames_completed != before) {
          played.push_back(*display.completed_frame);
        }
      }
    }
  }
};

TEST_F(RewindingTheGame, ShowsThePicturesOfPlayBackwardsThirtyForEachSecond) {
  play(60 * 20, false);  // into the demo game, where the pairs fall
  play(60 * 3, true);
  const io::u128 cycles_played = machine->cycles;
  auto now = std::chrono::steady_clock::time_point{};
  std::vector<io::Frame> shown;
  constexpr int kSteps = 60;  // a second of wall-clock time
  for (int step = 0; step < kSteps; ++step) {
    rewinder.hold(*machine, now);
    now += desktop::kRewindStepTime;
    if (auto frame = machine->take_frame()) shown.push_back(*frame);
  }
  ASSERT_EQ(shown.size(), static_cast<std::size_t>(kSteps)) << "a picture every frame";
  for (std::size_t k = 0; k < shown.size(); ++k) {
    ASSERT_EQ(shown[k], played[played.size() - 2 - 2 * k]) << "picture " << k << " shown";
  }
  // Two seconds of play gone back (120 pictures), and the game moved: most
  // pictures shown differ, a count of at least 30 a second of play.
  const std::set<io::Frame> distinct(shown.begin(), shown.end());
  EXPECT_GE(distinct.size(), 60u * 3 / 4);
  const double seconds_of_play = 2.0 * static_cast<double>(shown.size()) / 60.0;
  EXPECT_GE(static_cast<double>(shown.size()) / seconds_of_play, 30.0);

  // Let go: play goes on from a state at most 10 frames before the last
  // picture shown, and shows where it stands.
  const auto seconds = rewinder.release(*machine);
  ASSERT_TRUE(seconds);
  EXPECT_GE(*seconds, 2.0);
  EXPECT_LE(*seconds, 2.0 + 11.0 / 60.0);
  EXPECT_LT(machine->cycles, cycles_played);
  const auto resumed = machine->take_frame();
  ASSERT_TRUE(resumed);
  EXPECT_EQ(*resumed, *machine->state->mem.display->frame);

  // Played on and rewound again: the new pictures first, then the old ones
  // from before the state play went on from.
  play(30, false);
  const std::size_t kept = rewinder.ring.pictures.size();
  EXPECT_GE(kept, 60u * 3 - 120 - 10 + 30 - 1);
  now += std::chrono::seconds(1);
  for (int step = 0; step < 30; ++step) {
    rewinder.hold(*machine, now);
    now += desktop::kRewindStepTime;
    ASSERT_TRUE(machine->take_frame());
  }
  EXPECT_EQ(rewinder.ring.pictures.size(), kept - 60);
}

}  // namespace
